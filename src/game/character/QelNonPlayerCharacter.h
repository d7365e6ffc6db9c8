#pragma once
// Every character the zone server announces that is not a player: townsfolk, monsters,
// summoned creatures, doors and props. The factory picks the kind by proto; the base here
// loads it in the player's three stages: the placeholder and the queued request on the game
// thread, the model built from the proto row's resource record on the character loader's
// thread while the node is out of the scene, the completion on the game thread.
//
// Ownership: the character owns its body effect (when its model file is an effect) and, as
// every character, its nodes; the zone owns the character. A queued request holds the
// character by a counted handle, so a character deleted while it waits is parked by the
// zone's deleter until the request lets go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "engine/scene/QelNodeRef.h"
#include "game/character/QelBaseCharacter.h"

class QelCharacterOptionList;
class QelFxUserController;
class QelRscEvent;
class QelZoneObjectLookup;
class SfBDRow;

class QelNonPlayerCharacter : public QelBaseCharacter {
public:
    // The name pad's height and the model of a character whose row names no model.
    static constexpr float kDefaultNamePadHeight = 16.0f;
    static constexpr const char16_t* kDefaultModel = u"dummy_pc_m.mmf";
    // The named effect of loot objects.
    static constexpr int32_t kLootEffectId = 10;

    QelNonPlayerCharacter();
    ~QelNonPlayerCharacter() override;

    // ---- Operations of the base the NPC fills ----
    // Marks the sound data as set up; the monster sounds come with the game sound tables.
    void InitSoundData() override;
    // The effects of the proto row's resource record, then the fixed table.
    void RegisterNamedEffects() override;
    void RegisterNamedEffects(const SfBDRow* row);
    // Queues the model's build on the character loader (the node cut out of the scene), or,
    // with false or without the loader, builds it at once on the calling thread.
    void LoadCharacterData(bool background) override;
    // Binds the character to its node: the node's lock, its animation controller, the
    // "SoundNode" child, and the row's move speed, action time and life-bar flag.
    void InitCharacter(QelSceneNode* node) override;
    // The placeholder: "DUMMY_MODEL" below the node, drawn blended at alpha 80.
    virtual void InitDummyModel(QelSceneNode* node);
    // The common steps of the loader's call, with the kind's own steps between them.
    void PostBGLoading(QelRscEvent* request) override;
    // The per-frame completion, one character of each kind per frame inside the zone.
    virtual void UpdateFrame();
    virtual void CompleteLoadCharacter();
    // False when the placement record has flag 0x100 or 0x200; true without the table, the
    // record or either bit. The zone asks it before its default action on a target.
    virtual bool CanTakeTargetAction();

    // ---- The NPC's own operations ----
    // The model's build: the model, bone file, body effect, named effects and option file
    // of the proto row (loader thread, or the caller's on the synchronous paths).
    void LoadCharacterData(QelRscEvent* request);
    // The model name and the dead mesh and bone names derived from it.
    virtual void BuildDeadModelNames();
    // The first model file of an NPC row's model list (resource record, mesh list), or the
    // empty text when it names none.
    static MoString RowModelName(const SfBDRow* row);
    // The effect file an NPC row plays where the NPC enters view: its appear effect when its
    // appear type is 2 or 3, else the empty text.
    static MoString RowAppearEffect(const SfBDRow* row);
    // A narrow text field of a row (code page 949), as wide text.
    static MoString RowText(const SfBDRow& row, uint32_t offset, uint32_t bytes);
    // The files of an NPC row's effect links (resource record, effect links), in link order.
    static std::vector<MoString> RowEffectFiles(const SfBDRow* row);
    virtual void SetModelFileName(const MoString&) {}
    // Every kind shows its name pad its own way; the name pads come with the world texts.
    virtual void UpdateNamePad(bool) {}
    // The zone's placement record (table 0x6600) of the NPC; each kind takes what it shows.
    virtual void SetStore(uint32_t) {}
    virtual void SetStoreExtra(uint32_t) {}
    // The placement's priority keeps the model loaded, its flag 0x800 leaves no death model.
    void ApplyPlacementFlags(const SfBDRow& placement);
    // The placement's text, and its title (local text) before the name as the first pad line.
    void ApplyPlacementTitle(const SfBDRow& placement);
    const MoString* GetNpcSetText() const { return &m_strNpcSetText; }
    virtual void UpdateNameColor() {}
    // The option entry of that name applied to the character: textures, scale, effect
    // scale, move-animation speed, always effects and knock-back.
    static void LoadNonPlayerOptionFile(const MoString& optionName, QelNonPlayerCharacter* character);
    // The option list the NPCs read: the zone's, else the one a tool gave.
    static QelCharacterOptionList* OptionList();
    static void SetFallbackOptionList(QelCharacterOptionList* list);

    bool IsLoadCompletePending() const { return m_bLoadCompletePending.load() != 0; }
    void SetLoadCompletePending(bool on) { m_bLoadCompletePending.store(on ? 1 : 0); }
    bool IsNodeCutOut() const { return m_bNodeCutOut.load() != 0; }
    // Where the loader's requests find this character by key: the zone when none is set.
    void SetLoadOwner(QelZoneObjectLookup* owner) { m_pLoadOwner = owner; }
    QelZoneObjectLookup* GetLoadOwner() const;
    QelSceneNode* GetSoundNode() const { return m_pSoundNode; }
    QelFxUserController* GetModelEffect() const { return m_pModelEffect; }
    // The request names' process-wide counter.
    static uint32_t NextRequestId();

    // ---- Members the NPC adds ----
    MoString m_strNpcSetText;
    // The placement record (table 0x6600); its low 16 bits are the lookup key.
    uint32_t m_dwNpcSetId = 0;
    uint32_t m_bGiant = 0;

    // ---- What the stages write ----
    MoString m_strModelName;
    MoString m_strDeadMeshName;
    MoString m_strDeadBoneName;
    MoString m_strLongDistEffect;
    float m_fBaseMoveSpeed = 0.0f;
    float m_fNamePadHeight = 0.0f;
    float m_fEffectScale = 1.0f;
    float m_fMoveAniSpeed = 1.0f;
    float m_fKnockBackDeadAni = 0.3f;
    float m_fKnockBackSpeed = 1.0f;
    float m_fRadius = 0.0f;
    std::vector<MoString> m_AlwaysEffects;
    uint16_t m_wRowValue = 0;
    uint8_t m_bNoLifeBar = 0;
    uint8_t m_bLootObject = 0;
    uint8_t m_bBodyIsEffect = 0;
    uint8_t m_bLoadFirst = 0;
    uint8_t m_bKeepLoaded[2] = {};
    uint8_t m_bNoDeathModel = 0;
    uint8_t m_bSoundDataReady = 0;
    // The replay of the completion's animation step, recorded for the animation code.
    uint16_t m_nReplayAnimId = 0;
    uint8_t m_bReplayLoop = 0;

protected:
    // The kind's steps of the loader's call, after the build step.
    virtual void PostBuildSteps() {}
    // The kind's name in the loader's log lines.
    virtual const char16_t* LoaderTag() const { return u"QelNonPlayerCharacter"; }
    // The parent the node was cut out of, or null.
    QelNode* CutOutParent() const { return m_CutParent.Get(); }
    void ReleaseModelEffect();

    QelFxUserController* m_pModelEffect = nullptr;
    QelSceneNode* m_pSoundNode = nullptr;
    QelZoneObjectLookup* m_pLoadOwner = nullptr;
    QelNodeRef m_CutParent;
    std::atomic<uint8_t> m_bLoadCompletePending{0};
    std::atomic<uint8_t> m_bNodeCutOut{0};
};
