#pragma once
// The pieces a player's body is drawn from: one part per slot (weapons, shield, armour
// pieces, costume overlays, face and hair). A part remembers which mesh it put on each of
// its two scene nodes, keeps the mesh entities that mesh made, tints them, shows and hides
// them, and carries the enchant effects of the item it shows. The two weapon parts also put
// the weapon meshes into the hand nodes and keep the sword-trace entities of both hands.
//
// Ownership: the player owns its parts and destroys them before itself, so a part's player
// pointer never dangles. The part owns its part effects and its enchant effects; the nodes
// are the player's model's.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"

class QelFxUserController;
class QelMeshEntity;
struct QelMeshEntityGroup;
class QelPlayerCharacter;
class QelSceneNode;
class QelTraceEntity;
class SfBDRow;

// The tint of one part node: the result and the three factors that multiply into it.
struct QelPartColorSet {
    using Colour = std::array<float, 4>;
    Colour result{1.0f, 1.0f, 1.0f, 1.0f};
    Colour factor[3] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};

    // result = factor 1 x factor 2 x factor 3, component by component.
    void Combine();
    // The third factor, shown at once.
    void SetBaseColor(const Colour& colour) { result = factor[2] = colour; }
};

// One "Enchant" element of an enchant file.
struct QelEnchantRecord {
    MoString effectName;
    MoString boneName;
    plat::d3dx::Vector3 position{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 scale{1.0f, 1.0f, 1.0f};
    // x, y and z are Euler angles in degrees; w is read and not used.
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// The enchant records of a file by level; several records may share one.
using QelEnchantData = std::map<int32_t, std::vector<QelEnchantRecord>>;

// Reads an enchant file's text: any root element, its "Enchant" children (name and
// attributes matched without regard to case) with their "level", and in each the children
// "Bone", "Effect", "Pos", "Rot" and "Scale" (exact names; a later one overwrites an
// earlier one). False when the text does not parse into a document with a root element.
bool ParseEnchantText(const MoString& text, QelEnchantData* out);
// The records an enchant level shows: those of the highest level at or below it (none below
// level 0); end() when there is none.
QelEnchantData::const_iterator ChooseEnchantLevel(const QelEnchantData& data, int32_t level);

class QelPlayerPart {
public:
    // The slots the player's parts are kept in.
    static constexpr int32_t kPartSlots = 33;
    static constexpr uint16_t kSlotWeapon = 0;
    static constexpr uint16_t kSlotShield = 1;
    static constexpr uint16_t kSlotFace = 30;
    static constexpr uint16_t kSlotHair = 31;
    static constexpr uint16_t kSlotSecondWeapon = 32;
    // The face rows: a 16-bit face index to a mesh file name.
    static constexpr uint16_t kFaceTable = 0x6e00;
    // What the weapons and shields draw in.
    static constexpr int32_t kWeaponRenderGroup = 9;
    // The alpha of a part that is shown but not visible.
    static constexpr uint16_t kHiddenAlpha = 128;
    static constexpr uint16_t kShownAlpha = 255;

    QelPlayerPart(QelPlayerCharacter* player, uint16_t partType);
    virtual ~QelPlayerPart();
    QelPlayerPart(const QelPlayerPart&) = delete;
    QelPlayerPart& operator=(const QelPlayerPart&) = delete;

    // Back to the empty part: no nodes, no mesh names, shown and enabled, no entities, no
    // part or enchant effects.
    virtual void Reset();
    // Nothing for a part that holds no weapon.
    virtual void SetTraceScale(const plat::d3dx::Vector3& scale, bool rightHand) {}
    // Forgets the node's entities and takes the mesh named for it (and its detail variants)
    // off the node.
    virtual void DetachMesh(int32_t nodeIndex);
    // Stores the flag; an enabled part with a live player draws its nodes opaque (visible)
    // or translucent at alpha 128, and shows each node by its show flag.
    virtual void UpdateVisibleState(bool visible);
    // Each node's colour record combined and given to the node's entities, except those that
    // keep their own colour.
    virtual void ApplyColor();

    // The face row of a 16-bit face index; null without the table or the row.
    static const SfBDRow* FindPartRow(uint16_t key);
    // The mesh file name of a face row (code page 949); empty for a row without one.
    static MoString FaceMeshName(const SfBDRow& row);

    // Node 1, at once: detached first when asked, the name stored (an empty name ends
    // there), the mesh loaded and its entities stamped with the part type.
    void AttachMeshBasicNode(const MoString& meshName, bool detachFirst);
    // Node 0: a non-empty name detaches the old mesh first; the name stored (an empty name
    // ends there). With a player, background asked and the character loader there, a part
    // load "%d_%d_100" is queued (entered in the player's request map first) and the mesh's
    // nodes and entities are made without textures, which the load brings with its detail
    // level; otherwise the mesh loads at once. The entities are stamped with the part type.
    void AttachMeshBasicNode(const MoString& meshName, QelPlayerCharacter* player, bool background,
                             int32_t loadOption, uint32_t requestFlag, int32_t lodOption);
    // A detail level the loader made merged into node 0 (nothing for the level already shown).
    void AttachMeshBasicNodeLOD(QelMeshEntityGroup* mesh);
    // Colours, visibility, and render group 9 on both nodes of the weapon and shield slots.
    void RefreshNodes();
    // When enabled: both nodes shown or hidden, the flags stored, the enchant effects alike.
    void SetShowState(bool show);
    // A ".cfx" effect attached to the node, started and kept until ClearPartEffects.
    void AttachPartEffect(QelSceneNode* node, const MoString& effectName);
    // Every part effect stopped, detached and freed.
    void ClearPartEffects();
    // The third factor of both colour records, shown at once.
    void SetBaseColor(const QelPartColorSet::Colour& colour);

    // The enchant steps: the proto's enchant model ("x.mbf") as the node's skeleton, then
    // its file ("x.xml") loaded and applied. True when an enchant file was loaded and
    // applied.
    bool SetPartsEnchantData(bool rightHand);
    // "vdisk root\enchant\" + name from "Script.mvd" into the enchant data.
    bool LoadEnchantData(const MoString& fileName);
    // The effects of the highest level at or below the enchant level, under "Enchant" child
    // nodes of their bones.
    void ApplyEnchantEffects(int32_t nodeIndex);
    // The "Enchant" child of every bone of the node's skeleton deleted; the part's enchant
    // effects are stopped and freed first.
    void RemoveEnchantNodes(int32_t nodeIndex);
    // The records and the enchant effects go.
    void ClearEnchantData();

    uint16_t GetPartType() const { return m_usPartType; }
    QelSceneNode* GetNode(int32_t index) const { return m_pNode[index]; }
    void SetNode(int32_t index, QelSceneNode* node) { m_pNode[index] = node; }
    const MoString& GetMeshName(int32_t index) const { return m_strMeshName[index]; }
    const std::vector<QelMeshEntity*>& GetEntities(int32_t index) const { return m_Entities[index]; }
    QelPartColorSet& GetColor(int32_t index) { return m_Color[index]; }
    bool IsEnabled() const { return m_bEnabled != 0; }
    void SetEnabled(bool on) { m_bEnabled = on ? 1 : 0; }
    bool IsVisible() const { return m_bVisible != 0; }
    bool GetShow(int32_t index) const { return m_bShow[index] != 0; }
    uint32_t GetProto() const { return m_dwProto; }
    void SetProto(uint32_t proto) { m_dwProto = proto; }
    int32_t GetEnchantLevel() const { return m_nEnchantLevel; }
    void SetEnchantLevel(int32_t level) { m_nEnchantLevel = level; }
    const QelEnchantData& GetEnchantData() const { return m_EnchantData; }
    size_t GetEnchantEffectCount() const { return m_EnchantEffects.size(); }
    QelFxUserController* GetEnchantEffect(size_t i) const { return m_EnchantEffects[i].get(); }
    size_t GetPartEffectCount() const { return m_PartEffects.size(); }
    QelThreadLock& GetLock() { return m_Lock; }

protected:
    // Collects the mesh entities the node's load made into the node's list, stamped.
    void CollectEntities(int32_t nodeIndex);
    // Stops, detaches and frees each effect of the list and empties it.
    static void ReleaseEffects(std::vector<std::unique_ptr<QelFxUserController>>& effects);

    QelPlayerCharacter* m_pPlayer;
    QelThreadLock m_Lock;
    uint32_t m_dwProto = 0;
    uint8_t m_bVisible = 1;
    int32_t m_nEnchantLevel = 0;
    QelEnchantData m_EnchantData;
    std::vector<std::unique_ptr<QelFxUserController>> m_EnchantEffects;
    uint8_t m_bEnabled = 1;
    QelSceneNode* m_pNode[2] = {nullptr, nullptr};
    MoString m_strMeshName[2];
    std::vector<std::unique_ptr<QelFxUserController>> m_PartEffects;
    std::vector<QelMeshEntity*> m_Entities[2];
    QelPartColorSet m_Color[2];
    uint8_t m_bShow[2] = {1, 1};
    uint16_t m_usPartType;
};

// The four slots with a type of their own.
class QelPlayerPartShield : public QelPlayerPart {
public:
    using QelPlayerPart::QelPlayerPart;
    ~QelPlayerPartShield() override = default;
};
class QelPlayerPartArmor : public QelPlayerPart {
public:
    using QelPlayerPart::QelPlayerPart;
    ~QelPlayerPartArmor() override = default;
};
class QelPlayerPartGlove : public QelPlayerPart {
public:
    using QelPlayerPart::QelPlayerPart;
    ~QelPlayerPartGlove() override = default;
};
class QelPlayerPartBoots : public QelPlayerPart {
public:
    using QelPlayerPart::QelPlayerPart;
    ~QelPlayerPartBoots() override = default;
};

// A weapon slot (0 and 32): node 0 is the right-hand node, node 1 the left-hand node.
class QelPlayerPartWeapon : public QelPlayerPart {
public:
    // Weapon kinds with hand rules of their own.
    static constexpr uint32_t kKindLeftOnly = 5;
    static constexpr uint32_t kKindBothHands = 15;
    static constexpr uint32_t kKindLeftItem = 4;
    static constexpr uint32_t kKindNone = 0;
    static constexpr uint32_t kKindClearsLeft = 7;

    using QelPlayerPart::QelPlayerPart;
    ~QelPlayerPartWeapon() override;

    void Reset() override;
    // The hand's trace, when present, gets the weapon mesh's trace points scaled.
    void SetTraceScale(const plat::d3dx::Vector3& scale, bool rightHand) override;
    // Every mesh entity of the hand node detached.
    void DetachMesh(int32_t nodeIndex) override;
    // The base's, then the traces switched off.
    void UpdateVisibleState(bool visible) override;
    // Each hand node tinted with its record's current colour, the left hand first.
    void ApplyColor() override;

    void AttachMeshNodeRight(const MoString& meshName);
    void AttachMeshNodeLeft(const MoString& meshName);
    // Kind 5 in the left hand only, kind 15 in both, any other in the right; traces off.
    void AttachWeapon(const MoString& meshName, uint32_t weaponKind);
    // Kind 4 in the left hand; traces off.
    void AttachLeftHandWeapon(const MoString& meshName, uint32_t weaponKind);
    void ClearWeapons();
    void ClearLeftWeapon();
    // Unless `keep`, the flag is stored; both traces shown or hidden.
    void ShowTraces(bool show, bool keep);
    // The stored flag given to both traces again.
    void ReapplyTraces();

    uint32_t GetWeaponKind() const { return m_nWeaponKind; }
    void SetWeaponKind(uint32_t kind) { m_nWeaponKind = kind; }
    QelTraceEntity* GetTrace(bool right) const { return right ? m_pRightTrace : m_pLeftTrace; }
    const MoString& GetTraceKind() const { return m_strTraceKind; }
    void SetTraceKind(const MoString& kind) { m_strTraceKind = kind; }
    const MoString& GetWeaponMesh() const { return m_strWeaponMesh; }
    bool IsTraceOn() const { return m_bTraceOn != 0; }

private:
    void AttachHand(int32_t nodeIndex, const MoString& meshName);
    // The part effects and enchant effects forgotten, the hand's meshes and trace taken off.
    void ClearHand(int32_t nodeIndex);
    void RemoveTrace(int32_t nodeIndex);

    uint32_t m_nWeaponKind = 0;
    QelTraceEntity* m_pRightTrace = nullptr;
    QelTraceEntity* m_pLeftTrace = nullptr;
    MoString m_strTraceKind;
    MoString m_strWeaponMesh;
    uint8_t m_bTraceOn = 0;
};
