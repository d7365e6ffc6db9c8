#pragma once
// The NPC kinds the factory makes: talk NPCs, monsters, summoned NPCs and dummy NPCs (props
// and doors). Each answers its character kind, logs the loader's requests for another
// character under its own name and scales its node after the build as its kind does;
// the talk NPC keeps its standing animations looping.
#include <cstdint>
#include <map>
#include <vector>

#include "common/string/MoString.h"
#include "game/character/QelNonPlayerCharacter.h"

class QelFxUserController;

// A talk NPC also carries a head effect over its name pad: its own placement effect (1) or
// the quest mark of its quests (2 finished, 3 in progress, 4 available).
class QelTalkNpc : public QelNonPlayerCharacter {
public:
    static constexpr uint32_t kHeadPlacement = 1;
    static constexpr uint32_t kHeadQuestDone = 2;
    static constexpr uint32_t kHeadQuestRunning = 3;
    static constexpr uint32_t kHeadQuestOffered = 4;
    // The head node stands this far above the name pad.
    static constexpr float kHeadAbovePad = 2.5f;

    // Stops, detaches and deletes every head effect.
    ~QelTalkNpc() override;
    uint8_t GetCharKind() override { return kCharKindTalkNpc; }
    void CompleteLoadCharacter() override;

    // The mark of a quest state: 4 offered, 5 and 6 running (the NPC then has a quest),
    // 7 done, anything else the placement effect. The quest effects are registered on the
    // first call.
    void SetQuestMark(uint32_t state);
    // The mark of the quest-mark list's lowest quest state; the placement effect when empty.
    void RefreshQuestMark();
    // A head effect under the id, once; only ".cfx" files make an effect, any other file
    // keeps an empty entry.
    void AddHeadEffect(uint32_t id, const MoString& file);
    // The current effect stopped and detached; the id's effect attached to the head node and
    // started. An id without an entry leaves none current.
    void ShowHeadEffect(uint32_t id);

    // The placement record: its flags, its text, and the title before the name.
    void SetStore(uint32_t npcSetProto) override;
    // The placement's head effect, shown as effect 1 unless a quest mark stands.
    void SetStoreExtra(uint32_t npcSetProto) override;

    uint32_t GetCurHeadEffect() const { return m_nCurHeadEffect; }
    QelSceneNode* GetHeadEffectNode() const { return m_pHeadEffectNode; }

    uint32_t m_nCurHeadEffect = 0;
    std::map<uint32_t, QelFxUserController*> m_HeadEffects;
    // Bits 16 to 23 of an entry hold its quest state.
    std::vector<uint32_t> m_QuestMarks;
    uint8_t m_bQuestEffectsRegistered = 0;
    uint8_t m_bHasQuest = 0;

protected:
    const char16_t* LoaderTag() const override { return u"QelTalkNPC"; }
    // The head node placed over the name pad.
    void PostBuildSteps() override;

private:
    // "HeadEffectNode" under the character node, made when missing; null without one.
    QelSceneNode* HeadNode();
    // The head effect a quest state shows; 0 for a state that names none.
    static uint32_t MarkOfState(uint32_t state);

    QelSceneNode* m_pHeadEffectNode = nullptr;
};

class QelMonsterNPC : public QelNonPlayerCharacter {
public:
    // A giant monster's node doubles and its move animation slows to 0.6 before the factor
    // every monster gets.
    static constexpr float kGiantScale = 2.0f;
    static constexpr float kGiantMoveFactor = 0.6f;
    static constexpr float kMoveFactor = 1.25f;

    uint8_t GetCharKind() override { return kCharKindMonster; }
    // Only the placement's flags.
    void SetStore(uint32_t npcSetProto) override;

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelMonsterNPC"; }
};

class QelSummonNPC : public QelNonPlayerCharacter {
public:
    static constexpr float kScale = 1.5f;

    uint8_t GetCharKind() override { return kCharKindSummonedNpc; }
    uint32_t m_dwSummonValue = 0;

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelSummonNPC"; }
};

class QelDummyNPC : public QelNonPlayerCharacter {
public:
    // Dummy types: 1 a door, 0, 2 and 3 special props, 4 every other prop.
    static constexpr uint32_t kTypeDoor = 1;
    static constexpr uint32_t kTypeProp = 4;
    static constexpr float kScale = 1.5f;

    explicit QelDummyNPC(uint32_t dummyType) : m_nDummyType(dummyType) {}
    uint8_t GetCharKind() override { return kCharKindDummyNpc; }
    uint32_t GetDummyType() const { return m_nDummyType; }
    // As a talk NPC's, except that a door always keeps its model loaded and has no name,
    // title or text.
    void SetStore(uint32_t npcSetProto) override;

    uint32_t m_nDummyType = kTypeProp;
    uint8_t m_bDoorOpen = 0;
    uint8_t m_bDoorChanged = 0;

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelDummyNPC"; }
};
