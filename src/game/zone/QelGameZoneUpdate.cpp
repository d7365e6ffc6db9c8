// The zone's tick: once per 10 ms game tick the zone moves every character it holds, retires
// the characters that left view through the fading and deletion queues, keeps the number of
// other players drawn within the limit, gives characters their level of detail and shadow,
// and runs its timers (keep-alive, game clock, doors, away, rebirth countdown).
//
// Times are readings of the platform clock compared as unsigned differences, so that a clock
// that wraps still gives the time that passed.
#include <algorithm>
#include <optional>

#include "common/log/QelLog.h"
#include "common/network/QeIoBase.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelMyCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "platform/time/Clock.h"

uint32_t QelGameZone::s_nLastLimitPass = 0;

namespace {

constexpr uint32_t kMoveFinishMs = 10;
constexpr uint32_t kOneSecondMs = 1000;
constexpr float kFocusAhead = 5.0f;
constexpr float kFocusAbove = 10.0f;
constexpr float kFocusRadius = 150.0f;
constexpr int32_t kShadowQualityCulling = 3;
constexpr int32_t kRebirthChatType = 19;

QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

// A crowd of characters is far larger than the caches: while the walk stands at one, the
// ones a few places ahead are fetched, so that their loads overlap instead of queueing.
constexpr ptrdiff_t kPrefetchDistance = 4;

void PrefetchAhead(QelCharacterMap::const_iterator at, QelCharacterMap::const_iterator end) {
    if (end - at <= kPrefetchDistance) return;
    if (const QelBaseCharacter* ahead = at[kPrefetchDistance].second.get()) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(&ahead->m_Position);
    }
}

float GroundDistanceSq(const plat::d3dx::Vector3& a, const plat::d3dx::Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

float DistanceSq(const plat::d3dx::Vector3& a, const plat::d3dx::Vector3& b) {
    const float dy = a.y - b.y;
    return GroundDistanceSq(a, b) + dy * dy;
}

}  // namespace

// ---- The tick ---------------------------------------------------------------------------

void QelGameZone::UpdateFrame() {
    const uint32_t now = plat::TimeGetTime();
    if (m_bShowAfterMove && m_pFadeListener && m_nZoneMoveFinishedTime != -1 &&
        uint32_t(now - uint32_t(m_nZoneMoveFinishedTime)) > kMoveFinishMs) {
        if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("IsVisible", "%d", 1);
        m_nZoneMoveFinishedTime = -1;
        FadeFinished();
    }
    if (!m_bGameStarted || m_bPaused) return;

    const QelGame* game = QelGame::Instance();
    m_fKeepAlive += game ? game->GetFrameTimeStep() : 0.0f;
    if (m_fKeepAlive > kKeepAliveSeconds) {
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendGameReady();
        m_fKeepAlive = 0.0f;
    } else {
        QeIoBase::PostWakeUp();
    }

    // The clock runs from its first tick on (or from the time the server's clock arrived).
    const uint32_t tick = plat::GetTickCount();
    if (m_nGameClockTick != 0) m_nGameClock += tick - m_nGameClockTick;
    m_nGameClockTick = tick != 0 ? tick : 1;
    if (QelLightMgr* environment = QelLightMgr::GetInstance(); environment && !environment->m_bSunFrozen)
        environment->UpdateSun(m_nGameClock);

    QelMyCharacter* me = MyCharacter();
    if (me) {
        const Vector2 ahead = me->GetDirection2D();
        if (QelRender* render = QelRender::GetInstance()) {
            render->m_FocusPoint[0] = me->m_Position.x + ahead.x * kFocusAhead;
            render->m_FocusPoint[1] = me->m_Position.y + kFocusAbove;
            render->m_FocusPoint[2] = me->m_Position.z + ahead.y * kFocusAhead;
            render->m_FocusPoint[3] = kFocusRadius;
        }
        if (Dendra::CDendraRenderer* trees = m_pWorld ? m_pWorld->GetDendraRenderer() : nullptr) {
            trees->m_afGrassCentre[0] = me->m_Position.x;
            trees->m_afGrassCentre[1] = me->m_Position.y;
            trees->m_afGrassCentre[2] = me->m_Position.z;
        }
    }
    if (uint32_t(now - m_nOneSecondTime) > kOneSecondMs) {
        m_bOneSecond = 1;
        m_nOneSecondTime = now;
    }
    if (me) me->UpdateCharacter();
    UpdatePlayer();
    UpdateNonPlayer();
    UpdateSummonPet();
    UpdateLootObject();
    UpdateWorldEffects();
    UpdateFadingQueue();
    UpdateDeleteCharQueue();
    m_bOneSecond = 0;
    if (QelRender* render = QelRender::GetInstance()) render->WaitForUpdateJobs();
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->Update();
    if (me) UpdateDistanceBlending();
    UpdateDoorTimers();
    UpdateLOD_Shadow();
    UpdateQuestMarks();
    if (QelMssMgr* sound = QelMssMgr::GetInstance()) {
        if (me) sound->m_vListenerPos = me->m_Position;
        sound->m_bListenerValid = me ? 1 : 0;
    }
    if (const QelLightMgr* environment = QelLightMgr::GetInstance();
        environment && !m_bSunSetLock && environment->m_bNight != m_bSunSet)
        SetSunSet(environment->m_bNight != 0);
    CollectDoorLodNodes();
    UpdateAwayTimer();
    UpdateRebirthCountdown();
}

// ---- The character walks ----------------------------------------------------------------

int32_t QelGameZone::ShownPlayerLimit(int32_t level, bool highCapacity) {
    const int32_t product = level * (highCapacity ? 20 : 15);
    return std::max(0, product) + (highCapacity ? 40 : 30);
}

uint32_t QelGameZone::LimitHoldTime(size_t players, int32_t limit) {
    const int64_t over = int64_t(players) - int64_t(limit);
    return uint32_t(std::max<int64_t>(0, over) * 100) + kLimitHoldMs;
}

void QelGameZone::UpdatePlayer() {
    // The players are walked without the zone lock: only the game thread changes the map.
    m_LoadTokens[0] = 1;
    m_nShownPlayers = 0;
    m_LimitPass.clear();
    const uint32_t tick = plat::GetTickCount();
    const bool passDue = uint32_t(tick - s_nLastLimitPass) > kLimitPassMs;
    QelMyCharacter* me = MyCharacter();
    QelMyParty* party = me ? me->GetMyParty() : nullptr;
    const Vector3 centre = me ? me->m_Position : Vector3{0.0f, 0.0f, 0.0f};
    for (auto it = m_PlayerMap.begin(); it != m_PlayerMap.end(); ++it) {
        const auto& [key, player] = *it;
        if (!player) {
            QelLogPrintf(u"[QelGameZone::UpdatePlayer()] pi->second is NULL");
            continue;
        }
        PrefetchAhead(it, m_PlayerMap.end());
        if (!player->IsBgLoadingState()) player->UpdateCharacter();
        LimitEntry entry{};
        entry.removeReady = player->IsRemoveReady() ? 1 : 0;
        if (!entry.removeReady) ++m_nShownPlayers;
        if (passDue) {
            entry.player = player->AsPlayerCharacter();
            // Whether the player can change between shown and hidden: its model is there, or
            // its first load still runs; no reload is under way; the hold time is asked later.
            entry.member = party && party->GetPlayer(key) ? 1 : 0;
            entry.ready = player->IsModelReady() || (!player->IsLoadedState() && player->IsBgLoadingState());
            entry.reloading = player->IsVisibleReady() ? 1 : 0;
            entry.lastChange = player->GetLastUpdateTick();
            entry.distanceSq = GroundDistanceSq(player->m_Position, centre);
        }
        m_LimitPass.push_back(entry);
    }
    const uint32_t hold = LimitHoldTime(m_LimitPass.size(), s_nShownPlayerLimit);
    const QelGameOption* options = QelGameOption::Instance();
    const QelRender* render = QelRender::GetInstance();
    // The option's word read as signed: a level below 0 counts as none.
    s_nShownPlayerLimit =
        ShownPlayerLimit(options ? int16_t(options->groupQuality) : 0, render && render->m_bHighCapacity);
    if (!passDue) return;

    const auto before = [](const LimitEntry& a, const LimitEntry& b) {
        return a.member != b.member ? a.member > b.member : a.distanceSq < b.distanceSq;
    };
    // Only the players that can be inside need their order; the rest only need to be after.
    const size_t inside = std::min(m_LimitPass.size(), size_t(s_nShownPlayerLimit) + 1);
    if (inside < m_LimitPass.size())
        std::nth_element(m_LimitPass.begin(), m_LimitPass.begin() + inside, m_LimitPass.end(), before);
    std::sort(m_LimitPass.begin(), m_LimitPass.begin() + inside, before);

    // Most players stay as they are: what the walk read decides that without touching the
    // player again.
    const auto mayChange = [hold, tick](const LimitEntry& entry) {
        return entry.ready && !entry.reloading && uint32_t(tick - entry.lastChange) > hold;
    };
    int32_t kept = 0;
    for (const LimitEntry& entry : m_LimitPass) {
        if (kept <= s_nShownPlayerLimit) {
            ++kept;
            if (entry.removeReady && entry.player && mayChange(entry)) {
                entry.player->ShowByLimit();
                ++m_nShownPlayers;
            }
        } else if (!entry.removeReady && entry.player && mayChange(entry)) {
            entry.player->HideByLimit();
            --m_nShownPlayers;
        }
    }
    s_nLastLimitPass = tick;
}

void QelGameZone::UpdateNonPlayer() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    m_LoadTokens[2] = 1;
    for (auto& [key, npc] : m_NpcMap) {
        if (!npc) {
            QelLogPrintf(u"[QelGameZone::UpdateNonPlayer] ni->second is NULL");
            continue;
        }
        if (!npc->IsBgLoadingState()) npc->UpdateCharacter();
    }
}

void QelGameZone::UpdateSummonPet() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    m_LoadTokens[1] = 1;
    for (auto& [key, pet] : m_SummonPetMap) {
        if (!pet) {
            QelLogPrintf(u"[QelGameZone::UpdateSummonPet()] si->second is NULL");
            continue;
        }
        if (!pet->IsBgLoadingState()) pet->UpdateCharacter();
        // The pet's following of its owner comes with the summon pets.
    }
}

void QelGameZone::UpdateLootObject() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto& [key, loot] : m_LootMap) {
        if (loot && !loot->IsBgLoadingState()) loot->UpdateCharacter();
    }
}

// ---- The removal pipeline -----------------------------------------------------------------

void QelGameZone::PushFadingQueue(std::unique_ptr<QelBaseCharacter> character) {
    if (!character) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    m_FadingQueue.push_back(std::move(character));
}

void QelGameZone::PushDeleteQueue(std::unique_ptr<QelBaseCharacter> character) {
    if (!character) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    m_DeletionQueue.push_back(std::move(character));
}

void QelGameZone::UpdateFadingQueue() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto it = m_FadingQueue.begin(); it != m_FadingQueue.end(); ++it) {
        QelBaseCharacter& character = **it;
        if (!character.m_bDisappearing) {
            character.UpdateCharacter();
            continue;
        }
        const uint32_t key = character.m_NetKey;
        m_DeletionQueue.push_back(std::move(*it));
        m_FadingQueue.erase(it);
        // A loot object left for the corpse goes with it.
        if (std::unique_ptr<QelBaseCharacter> loot = TakeLootObject(key)) {
            loot->Disappear();
            if (int32_t(key) == m_nTargetKey) m_nTargetKey = -1;
            m_FadingQueue.push_back(std::move(loot));
        }
        return;
    }
}

void QelGameZone::UpdateDeleteCharQueue() {
    if (m_DeletionQueue.empty()) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // Nothing goes while a zone loads: the loaders may still build any of them.
    if (!m_bZoneLoaded) return;
    uint32_t destroyed = 0;
    for (auto it = m_DeletionQueue.begin(); it != m_DeletionQueue.end() && destroyed < kDeletionsPerTick;) {
        QelBaseCharacter& character = **it;
        if (IsStillLoading(character) || character.IsHeld()) {
            ++it;
            continue;
        }
        if (character.GetCharKind() == QelBaseCharacter::kCharKindPlayer)
            QelLogPrintf(u"UpdateDeleteCharQueue CharKey : %d", int32_t(character.m_NetKey));
        std::unique_ptr<QelBaseCharacter> leaving = std::move(*it);
        it = m_DeletionQueue.erase(it);
        // Nothing holds it (asked above, under the lock the holders take): the deleter
        // destroys it at once.
        DestroyCharacter(std::move(leaving));
        ++destroyed;
    }
}

// ---- Distance, doors, levels of detail ------------------------------------------------------

void QelGameZone::UpdateDistanceBlending() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (CharacterMap* map : {&m_PlayerMap, &m_NpcMap, &m_SummonPetMap})
        for (auto& [key, character] : *map)
            if (character) character->CalculateDistanceBlending();
}

void QelGameZone::AddDoorTimer(uint32_t key, bool open, uint32_t delayMs) {
    m_DoorTimers.push_back({key, uint8_t(open ? 1 : 0), plat::GetTickCount(), delayMs});
}

void QelGameZone::UpdateDoorTimers() {
    const uint32_t tick = plat::GetTickCount();
    // The door's own opening and its terrain state come with the NPC kinds' doors: the timer
    // ends here.
    std::erase_if(m_DoorTimers, [tick](const DoorTimer& door) { return uint32_t(tick - door.start) >= door.delay; });
}

void QelGameZone::SetNodeLod(QelNode* node, int32_t level) {
    if (!node) return;
    if (auto* scene = dynamic_cast<QelSceneNode*>(node)) {
        for (const auto& [name, entity] : scene->GetEntities())
            if (auto* mesh = dynamic_cast<QelMeshEntity*>(entity)) mesh->SetDetailLevel(level);
    }
    for (const auto& [name, child] : node->GetChildMap()) {
        std::optional<QelAutoLock> lock;
        if (QelThreadLock* childLock = child->GetLock()) lock.emplace(*childLock, __FILE__, __LINE__);
        SetNodeLod(child, level);
    }
}

void QelGameZone::UpdateLOD_Shadow() {
    if (m_pCamera) UpdateLOD_Shadow(m_pCamera->GetPosition());
}

void QelGameZone::UpdateLOD_Shadow(const Vector3& eye) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelMyCharacter* me = MyCharacter();
    const QelRender* render = QelRender::GetInstance();
    const bool culling = render && render->m_nShadowMode == kShadowQualityCulling;
    const auto apply = [&](QelBaseCharacter& character) {
        if (character.IsBgLoadingState()) return;
        const float d2 = DistanceSq(eye, character.m_Position);
        const int32_t level = d2 > kLodFarSq ? 2 : d2 > kLodMiddleSq ? 1 : 0;
        QelSceneNode* node = character.GetCharNode();
        if (node && level != character.m_nLodLevel) {
            SetNodeLod(node, level);
            character.m_nLodLevel = level;
        }
        if (!culling) return;
        const bool culled = me && &character != me && DistanceSq(me->m_Position, character.m_Position) > kShadowCullSq;
        if (uint8_t(culled) == character.m_bShadowCulled) return;
        character.m_bShadowCulled = culled ? 1 : 0;
        if (node) node->SetShadowCaster(!culled);
    };
    if (me) apply(*me);
    for (CharacterMap* map : {&m_PlayerMap, &m_NpcMap, &m_SummonPetMap})
        for (auto& [key, character] : *map)
            if (character) apply(*character);
}

void QelGameZone::CollectDoorLodNodes() {
    if (!m_pWorld) return;
    m_pWorld->m_DoorLodNodes.clear();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto& [key, npc] : m_NpcMap) {
        if (!npc || npc->GetCharKind() != QelBaseCharacter::kCharKindDummyNpc || npc->IsBgLoadingState()) continue;
        QelSceneNode* node = npc->GetCharNode();
        if (node && node->HasLodMeshes()) m_pWorld->m_DoorLodNodes.push_back(node);
    }
}

// ---- Quest marks, sun set, away, rebirth ------------------------------------------------------

void QelGameZone::SetQuestMark(uint32_t npcKey, uint8_t mark) { m_QuestMarks[npcKey] = {mark, 1}; }

void QelGameZone::UpdateQuestMarks() {
    for (auto& [key, entry] : m_QuestMarks) {
        if (!entry.dirty) continue;
        QelBaseCharacter* npc = FindCharacter(key);
        // The mark's head effect on the talk NPC comes with the NPC kinds; the entry is
        // taken once the NPC stands loaded.
        if (npc && npc->GetCharKind() == QelBaseCharacter::kCharKindTalkNpc && !npc->IsBgLoadingState())
            entry.dirty = 0;
    }
}

void QelGameZone::SetSunSet(bool sunSet) {
    m_bSunSet = sunSet ? 1 : 0;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("IsSunSet", "%b", int32_t(m_bSunSet));
}

void QelGameZone::UpdateAwayTimer() {
    if (m_nAwayStart == 0) return;
    QelMyCharacter* me = MyCharacter();
    if (!me || me->m_bAway || uint32_t(plat::TimeGetTime() - m_nAwayStart) <= kAwayMs) return;
    me->RequestAFK(true, MoString());
}

void QelGameZone::UpdateRebirthCountdown() {
    if (m_nRebirthStart == 0) return;
    const uint32_t seconds = uint32_t(plat::TimeGetTime() - m_nRebirthStart) / 1000;
    // Signed: the count stops at 0 instead of going on with wrapped numbers.
    const int64_t left = int64_t(kRebirthSeconds) - int64_t(seconds);
    if (seconds <= m_nRebirthAnnounced || left < 0) return;
    m_nRebirthAnnounced = seconds;
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (QelGuiChatWindowMgr* chat = windows ? windows->GetChatWindowMgr() : nullptr)
        chat->AddChatByIdArgs(u"IDS_REBIRTHT_MSG", kRebirthChatType, int32_t(left));
}
