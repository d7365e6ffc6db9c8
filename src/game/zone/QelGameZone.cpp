// The zone object: its process-wide values, its character maps with their lookups under the
// zone lock, the resolver the background loader's requests use, and the one deleter. The
// zone's life is in QelGameZoneLife.cpp, its moves in QelGameZoneMove.cpp and the start of
// the game in QelGameZoneStart.cpp.
#include "game/zone/QelGameZone.h"

#include <optional>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelLibMain.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelMyCharacter.h"
#include "game/shell/QelGame.h"
#include "platform/sync/Sync.h"
#include "platform/text/Format.h"

// Until this is set, MessageHook answers false.
QelGameZone* g_pGameZone = nullptr;

uint32_t QelGameZone::s_nCurZoneProto = 0;
uint32_t QelGameZone::s_nPrevZoneProto = 0;
int32_t QelGameZone::s_nShownPlayerLimit = 0;
MoString QelGameZone::s_strZoneFolder;
MoString QelGameZone::s_strMyName;

QelUINamePadContainer* QelGameZone::NamePads() {
    const QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    return root ? root->GetNamePadContainer() : nullptr;
}

// The array is indexed by GroupNode, so this order must follow the enum's.
const char16_t* const QelGameZone::kGroupNodeNames[kGroupNodes] = {
    u"PlayerNode", u"NPCNode", u"FlyObjNode", u"SummonPetNode", u"LootingNode", u"WorldEffectNode", u"DummyNode",
};

namespace {

// Installed by SetMonitor; the zone never deletes it.
QelGameZoneMonitor* g_monitor = nullptr;

// The game object's local player, read each time (the zone keeps no pointer of its own);
// inline, as every lookup asks first.
inline QelMyCharacter* CurrentMyCharacter() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

// The lock of a lookup. The zone's own steps look characters up with the zone lock held:
// entering a re-entrant lock again would only count, so a lookup that finds it held by its
// thread takes it no second time, and runs under it all the same.
class LookupLock {
public:
    LookupLock(QelThreadLock& lock, const char* file, int line) {
        // When the current thread already holds the lock, guard_ stays empty and the lookup runs
        // under the caller's entry.
        if (!lock.Section().IsHeldByCurrentThread()) guard_.emplace(lock, file, line);
    }

private:
    // This holds the lock only when the constructor took it.
    std::optional<QelAutoLock> guard_;
};

}  // namespace

void QelGameZone::SetMonitor(QelGameZoneMonitor* monitor) { g_monitor = monitor; }

QelGameZoneMonitor* QelGameZone::GetMonitor() { return g_monitor; }

// The caller owns the new zone.
QelGameFlow* QelGameZone::Create() { return new QelGameZone; }

bool QelGameZone::MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    // The global is read once, so the null test and the call see the same zone.
    QelGameZone* zone = g_pGameZone;
    return zone && zone->OnWindowMessage(hwnd, message, wParam, lParam);
}

QelMyCharacter* QelGameZone::MyCharacter() { return CurrentMyCharacter(); }

// ---- Lookups ----------------------------------------------------------------------------

QelBaseCharacter* QelGameZone::FindIn(const CharacterMap& map, uint32_t key) {
    // A binary search in the sorted map; null when the key is absent.
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
}

QelBaseCharacter* QelGameZone::FindPlayer(uint32_t key) {
    LookupLock lock(*this, __FILE__, __LINE__);
    QelMyCharacter* me = CurrentMyCharacter();
    // The local player lives in the game object, never in the maps, so it is matched before any
    // map is searched.
    if (me && me->m_NetKey == key) return me;
    if (m_PlayerMap.empty()) return nullptr;
    return FindIn(m_PlayerMap, key);
}

QelBaseCharacter* QelGameZone::FindNonPlayer(uint32_t key) {
    LookupLock lock(*this, __FILE__, __LINE__);
    return FindIn(m_NpcMap, key);
}

QelBaseCharacter* QelGameZone::FindSummonPet(uint32_t key) {
    LookupLock lock(*this, __FILE__, __LINE__);
    if (m_SummonPetMap.empty()) return nullptr;
    return FindIn(m_SummonPetMap, key);
}

QelBaseCharacter* QelGameZone::FindLootObject(uint32_t key) {
    LookupLock lock(*this, __FILE__, __LINE__);
    return FindIn(m_LootMap, key);
}

QelBaseCharacter* QelGameZone::FindCharacter(uint32_t key) {
    LookupLock lock(*this, __FILE__, __LINE__);
    QelMyCharacter* me = CurrentMyCharacter();
    // The loot map is not indexed, so a loot object's key is never found here.
    if (me && me->m_NetKey == key) return me;
    // The index answers as the player, NPC and summon-pet maps would, in that order.
    return m_CharacterIndex.Find(key);
}

QelRscPin QelGameZone::ResolveCharacter(uint32_t key) {
    // The pin is taken before the lock is left: the deleter, which takes the same lock,
    // then sees it. The lookup is FindCharacter's, under this one entry of the lock.
    LookupLock lock(*this, __FILE__, __LINE__);
    QelMyCharacter* me = CurrentMyCharacter();
    // The same rule as FindCharacter, inlined so that the pin below is taken under this lookup's
    // entry of the lock.
    QelBaseCharacter* found = me && me->m_NetKey == key ? me : m_CharacterIndex.Find(key);
    // An empty pin when no character has the key.
    return found ? found->Pin() : QelRscPin();
}

QelCharacterIndex::Kind QelGameZone::IndexKindOf(const CharacterMap& map) const {
    // Maps are told apart by address. Any map other than these three, the loot map included,
    // answers kKinds, which means "not indexed".
    if (&map == &m_PlayerMap) return QelCharacterIndex::kPlayer;
    if (&map == &m_NpcMap) return QelCharacterIndex::kNonPlayer;
    if (&map == &m_SummonPetMap) return QelCharacterIndex::kSummonPet;
    return QelCharacterIndex::kKinds;
}

QelBaseCharacter* QelGameZone::FindPlayerByName(const MoString& name) {
    // Both sides are compared in shown form, so a wanted name with the prefix matches the shown
    // name.
    const MoString wanted = QelBaseCharacter::ShownName(name);
    QelMyCharacter* me = MyCharacter();
    // The local player is compared before the lock is taken, since the zone's maps do not hold it.
    if (me && me->m_strDisplayName == wanted) return me;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // A linear walk in key order; the first player with the name wins.
    for (const auto& [key, player] : m_PlayerMap)
        if (player->m_strDisplayName == wanted) return player.get();
    return nullptr;
}

QelGameZone::Vector3 QelGameZone::GetGroundPos(float x, float y) {
    const QelTerrainSceneMgr* terrain = GetTerrain();
    Vector3 ground{0.0f, 0.0f, 0.0f};
    // Missing terrain and a failed mapping both answer the zero vector, not a partly written one.
    if (!terrain || !terrain->MapToGroundPos({x, y, 0.0f}, &ground)) return {0.0f, 0.0f, 0.0f};
    return ground;
}

QelTerrainSceneMgr* QelGameZone::GetTerrain() const { return m_pWorld ? m_pWorld->GetTerrainSceneMgr() : nullptr; }

// ---- The maps and the deleter ---------------------------------------------------------

QelBaseCharacter* QelGameZone::Insert(CharacterMap& map, std::unique_ptr<QelBaseCharacter> character) {
    // A null character answers null without taking the lock.
    if (!character) return nullptr;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    const uint32_t key = character->m_NetKey;
    // The existing character keeps the key. The newcomer goes through the one deleter, which takes
    // this lock again as a second entry.
    if (map.count(key)) {
        DestroyCharacter(std::move(character));
        return nullptr;
    }
    // The pointer is read before the move. emplace cannot refuse here, because the key was checked
    // under the same lock.
    QelBaseCharacter* placed = character.get();
    map.emplace(key, std::move(character));
    // The index changes in the same locked step as the map, so FindCharacter never sees one
    // without the other.
    if (const QelCharacterIndex::Kind kind = IndexKindOf(map); kind != QelCharacterIndex::kKinds)
        m_CharacterIndex.Set(key, kind, placed);
    return placed;
}

std::unique_ptr<QelBaseCharacter> QelGameZone::Take(CharacterMap& map, uint32_t key) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    const auto it = map.find(key);
    if (it == map.end()) return nullptr;
    // Ownership leaves the entry before erase shifts the vector's later entries.
    std::unique_ptr<QelBaseCharacter> taken = std::move(it->second);
    map.erase(it);
    // Only this kind's pointer is cleared; another kind under the same key stays findable.
    if (const QelCharacterIndex::Kind kind = IndexKindOf(map); kind != QelCharacterIndex::kKinds)
        m_CharacterIndex.Set(key, kind, nullptr);
    return taken;
}

QelBaseCharacter* QelGameZone::InsertPlayer(std::unique_ptr<QelBaseCharacter> character) {
    return Insert(m_PlayerMap, std::move(character));
}

QelBaseCharacter* QelGameZone::InsertNonPlayer(std::unique_ptr<QelBaseCharacter> character) {
    return Insert(m_NpcMap, std::move(character));
}

QelBaseCharacter* QelGameZone::InsertLootObject(std::unique_ptr<QelBaseCharacter> character) {
    return Insert(m_LootMap, std::move(character));
}

QelBaseCharacter* QelGameZone::InsertSummonPet(uint32_t ownerKey, std::unique_ptr<QelBaseCharacter> character) {
    // The lock is held across Insert and the owner entry, so the two maps change together.
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // The key is read before the character is moved into Insert.
    const uint32_t key = character ? character->m_NetKey : 0;
    QelBaseCharacter* placed = Insert(m_SummonPetMap, std::move(character));
    // Only a placed pet gets an owner entry; the multimap lets one owner keep several pets.
    if (placed) m_PetOwnerMap.emplace(ownerKey, key);
    return placed;
}

std::unique_ptr<QelBaseCharacter> QelGameZone::TakePlayer(uint32_t key) { return Take(m_PlayerMap, key); }

std::unique_ptr<QelBaseCharacter> QelGameZone::TakeNonPlayer(uint32_t key) { return Take(m_NpcMap, key); }

std::unique_ptr<QelBaseCharacter> QelGameZone::TakeLootObject(uint32_t key) { return Take(m_LootMap, key); }

std::unique_ptr<QelBaseCharacter> QelGameZone::TakeSummonPet(uint32_t key) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // Every owner entry naming the pet goes, even when the pet map does not hold it.
    for (auto it = m_PetOwnerMap.begin(); it != m_PetOwnerMap.end();) {
        if (it->second == key)
            it = m_PetOwnerMap.erase(it);
        else
            ++it;
    }
    return Take(m_SummonPetMap, key);
}

std::vector<uint32_t> QelGameZone::GetPetsOfOwner(uint32_t ownerKey) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    std::vector<uint32_t> pets;
    // The keys are copied under the lock, in the order they were added for that owner.
    const auto [first, last] = m_PetOwnerMap.equal_range(ownerKey);
    for (auto it = first; it != last; ++it) pets.push_back(it->second);
    return pets;
}

void QelGameZone::DestroyCharacter(std::unique_ptr<QelBaseCharacter> character) {
    if (!character) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // A pin is taken only under this lock, and pins and handles only count down from here
    // on: a character held by none stays so.
    if (!character->IsHeld()) {
        character.reset();
        return;
    }
    // It stays here until DestroyParkedCharacters finds it held by none.
    m_DeletionQueue.push_back(std::move(character));
}

void QelGameZone::DestroyParkedCharacters() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto it = m_DeletionQueue.begin(); it != m_DeletionQueue.end();) {
        // erase destroys the character and answers the next entry; held ones keep their queue
        // order.
        if (!(*it)->IsHeld())
            it = m_DeletionQueue.erase(it);
        else
            ++it;
    }
}

size_t QelGameZone::GetPlayerCount() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // A count at the moment of the call; it may change once the lock is left.
    return m_PlayerMap.size();
}

size_t QelGameZone::GetParkedCount() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return m_DeletionQueue.size();
}

size_t QelGameZone::GetFadingCount() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return m_FadingQueue.size();
}

bool QelGameZone::IsStillLoading(QelBaseCharacter& character) {
    // A visible-ready character counts as still loading too.
    return character.IsBgLoadingState() || character.IsAdditionalLoadingState() || character.IsVisibleReady();
}

void QelGameZone::ClearMap(CharacterMap& map, const char16_t* nullLine, const char16_t* loadingLine) {
    // The caller holds the zone lock, and the index kind is fixed once for the whole walk.
    const QelCharacterIndex::Kind kind = IndexKindOf(map);
    for (auto& [key, character] : map) {
        // The index entry goes first, even for a null map entry, so no lookup answers a character
        // leaving the map.
        if (kind != QelCharacterIndex::kKinds) m_CharacterIndex.Set(key, kind, nullptr);
        if (!character) {
            QelLogPrintf(plat::RuntimeFormat(nullLine));
            continue;
        }
        if (IsStillLoading(*character)) {
            // Only the players' line names its character.
            QelLogPrintf(plat::RuntimeFormat(loadingLine), character->m_strName);
            // A loading character is parked without the held check; DestroyParkedCharacters
            // decides later.
            m_DeletionQueue.push_back(std::move(character));
            continue;
        }
        DestroyCharacter(std::move(character));
    }
    // The map is cleared only after the walk, which leaves moved-from entries behind; clearing
    // inside the loop would break the iteration.
    map.clear();
}

void QelGameZone::ClearNonPlayer() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelLogPrintf(u"[QelGameZone::ClearNonPlayer]");
    std::deque<std::unique_ptr<QelBaseCharacter>> fading;
    // The fading queue is emptied by the swap before any character is handled, so the loop walks a
    // local copy.
    fading.swap(m_FadingQueue);
    for (std::unique_ptr<QelBaseCharacter>& character : fading) {
        if (IsStillLoading(*character)) {
            QelLogPrintf(u"[QelGameZone::ClearNonPlayer] basecharacter Is Loading... invalid delete");
            m_DeletionQueue.push_back(std::move(character));
        } else {
            DestroyCharacter(std::move(character));
        }
    }
    ClearMap(m_PlayerMap, u"[QelGameZone::ClearNonPlayer] NULL PC Pointer",
             u"[QelGameZone::ClearNonPlayer] player Is Loading... invalid delete %s");
    ClearMap(m_NpcMap, u"[QelGameZone::ClearNonPlayer] NULL NPC Pointer",
             u"[QelGameZone::ClearNonPlayer] nonplayer Is Loading... invalid delete");
    ClearMap(m_LootMap, u"[QelGameZone::ClearNonPlayer] NULL NPC Pointer",
             u"[QelGameZone::ClearNonPlayer] nonplayer Is Loading... invalid delete");
    ClearMap(m_SummonPetMap, u"[QelGameZone::ClearNonPlayer] NULL NPC Pointer",
             u"[QelGameZone::ClearNonPlayer] pSummonPet Is Loading... invalid delete");
    // The owner entries go with the pets they name.
    m_PetOwnerMap.clear();
    const QelLibMain* engine = QelLibMain::GetInstance();
    // While background loader 0 is alive, parked characters stay for a later
    // DestroyParkedCharacters.
    if (engine && engine->FindBgLoader(0)) {
        QelLogPrintf(u"[QelGameZone::ClearNonPlayer] BGLoader is alive");
        return;
    }
    DestroyParkedCharacters();
}

void QelGameZone::SetGroundTargetRadius(float radius) {
    // The radius is stored even without a marker node.
    m_fGroundTargetRadius = radius;
    // For example, a radius of 25 gives the marker a scale of 2.0.
    if (m_pTerrainTargetNode) m_pTerrainTargetNode->SetScale(radius * 0.08f);
}
