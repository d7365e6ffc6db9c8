// The zone's life: construction, enter (the scene's nodes, the local player's node, the first
// zone move), leave (in its fixed order, under the zone lock), destruction, and the flow's
// smaller operations: the view range, the three loading notices and the end of a zone fade.
#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRender.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelEffectList.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelKeyMap.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelZoneLoadControl.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelZonePlan.h"
#include "platform/sync/Sync.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

constexpr int32_t kFadeMs = 1000;
constexpr uint32_t kVolumeRampMs = 1500;
constexpr float kLoadingTargetAfterView = 95.0f;

QelGame* Game() { return QelGame::Instance(); }

QelRender* Render() { return QelRender::GetInstance(); }

QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

QelBaseBgLoader* CommonLoader() {
    const QelLibMain* engine = QelLibMain::GetInstance();
    return engine ? engine->FindBgLoader(QelZoneLoadControl::kCommonLoader) : nullptr;
}

}  // namespace

// The zone-fade callback object: the end of a fade-out is the zone's FadeFinished.
class QelGameZone::FadeListener : public QelScreenFadeListener {
public:
    explicit FadeListener(QelGameZone* zone) : zone_(zone) {}
    void OnFadeInFinished() override {}
    void OnFadeOutFinished() override { zone_->FadeFinished(); }

private:
    QelGameZone* zone_;
};

QelGameZone::QelGameZone() {
    g_pGameZone = this;
    s_nCurZoneProto = 0;
    s_nPrevZoneProto = 0;
    m_PreloadProtos.reserve(30);
    m_pFadeListener = std::make_unique<FadeListener>(this);
    m_pPathRequest = std::make_unique<PathRequest>();
    m_pQuestEventMgr = std::make_unique<QelQuestEventMgr>(this);
    // The spare player the game keeps for the zone.
    if (QelGame* game = QelGame::Instance()) game->SetSparePlayer(std::make_unique<QelPlayerCharacter>());
}

QelGameZone::~QelGameZone() {
    if (g_pGameZone == this) g_pGameZone = nullptr;
    m_nZoneMoveFinishedTime = int32_t(plat::TimeGetTime());
    Leave();
    // The zone's archives and their folders go with it: a zone made later (after the return
    // to the character list) mounts its own, and none stays registered past the game.
    UnmountZoneData();
    // What is still counted by a request that could not be stopped stays allocated: a
    // leak is logged, but nothing is freed under the loader.
    const auto destroy = [](std::unique_ptr<QelBaseCharacter>& character) {
        if (!character) return;
        if (character->IsHeld()) {
            QelLogPrintf(u"[QelGameZone::~QelGameZone] character %u still referenced", character->m_NetKey);
            (void)character.release();
            return;
        }
        character.reset();
    };
    m_CharacterIndex.Clear();
    for (CharacterMap* map : {&m_PlayerMap, &m_NpcMap, &m_LootMap, &m_SummonPetMap})
        for (auto& [key, character] : *map) destroy(character);
    for (auto& character : m_FadingQueue) destroy(character);
    for (auto& character : m_DeletionQueue) destroy(character);
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnDestroyed();
}

// ---- Enter ------------------------------------------------------------------------------

void QelGameZone::SetupCamera() {
    QelGame* game = Game();
    m_pWorld = game ? game->GetWorld() : nullptr;
    m_pSceneMgr = m_pWorld ? m_pWorld->GetSceneMgr() : nullptr;
    m_pCamera = game ? game->GetGameCamera() : nullptr;
}

void QelGameZone::CreateSceneNodes() {
    QelSceneNode* root = m_pSceneMgr ? m_pSceneMgr->GetRoot() : nullptr;
    if (!root) return;
    for (int32_t i = 0; i < kGroupNodes; ++i) {
        if (i == kDummyNode && !m_bDummyNode) continue;
        m_pGroupNodes[i] = MakeChildNode(root, kGroupNodeNames[i]);
        // A group spreads over the whole zone: its box never culls what it holds.
        if (m_pGroupNodes[i]) m_pGroupNodes[i]->SetCulled(false);
    }
    m_pPickPointNode = MakeChildNode(root, u"PickPoint");
    m_pTargetPointNode = MakeChildNode(root, u"TargetPoint");
    m_pTargetPointUnderNode = MakeChildNode(root, u"TargetPointUnder");
    m_pTerrainTargetNode = MakeChildNode(root, u"TerrainTarget");
    // The target markers hang in the scene only while a target is shown.
    root->DetachChildNode(u"TargetPoint");
    root->DetachChildNode(u"TargetPointUnder");
    m_pQuestArrowNode = MakeChildNode(root, u"BookMark");
    if (m_pQuestArrowNode) {
        m_pQuestArrowNode->SetCulled(false);
        m_pQuestArrowNode->SetPosition(0.0f, 0.0f, 0.0f);
    }
}

bool QelGameZone::Initialize() {
    if (!m_pQuestEventMgr) m_pQuestEventMgr = std::make_unique<QelQuestEventMgr>(this);
    SetupCamera();
    QelGame* game = Game();
    const QelGameOption* options = QelGameOption::Instance();
    const QelRender* render = Render();
    s_nShownPlayerLimit = ShownPlayerLimit(options ? int16_t(options->groupQuality) : 0, render && render->m_bHighCapacity);
    if (!m_pFadeListener) m_pFadeListener = std::make_unique<FadeListener>(this);
    m_pKeyMap = QelKeyMap::Instance();
    if (!m_pKeyMap) {
        m_pOwnKeyMap = std::make_unique<QelKeyMap>();
        m_pKeyMap = m_pOwnKeyMap.get();
    }
    CreateSceneNodes();
    m_pCharacterOptionList = std::make_unique<QelCharacterOptionList>();
    m_bEntered = 1;

    QelMyCharacter* me = MyCharacter();
    m_bMyCharacterBound = me ? 1 : 0;
    if (me && m_pSceneMgr) {
        const MoString name = plat::FormatW(u"%s_%u", me->m_strName, me->m_NetKey);
        me->InitCharacter(MakeChildNode(m_pSceneMgr->GetRoot(), name));
    }
    const Vector3 position = me ? me->m_Position : Vector3{0.0f, 0.0f, 0.0f};
    MoveZone(game ? game->m_nCurrentZoneProto : 0, position, 0, game && game->m_bAdminMoveFlag);

    if (QelRender* device = Render()) {
        device->SetTextColor(0.8f, 0.8f, 0.8f, 1.0f);
        device->SetFirstTextRect({10, 100, 1024, 768});
    }
    if (m_pWorld) {
        m_pFirstPersonCamera = m_pWorld->GetFreeCamera(u"FirstPerson Camera");
        if (m_pFirstPersonCamera) m_pFirstPersonCamera->SetPosition({0.0f, 0.0f, 0.0f});
    }
    if (QelFlashMovie* movie = MainMovie())
        movie->InvokeArgs("OptionLvActive", "%d", render ? render->m_nGraphicQuality : 0);
    if (game) game->UpdateQuestShortcutPos();
    // Outdoors the sky's night decides, which comes with the day and night cycle.
    m_bSunSet = m_bIndoor;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("IsSunSet", "%b", int32_t(m_bSunSet));
    return true;
}

// ---- Leave ------------------------------------------------------------------------------

void QelGameZone::JoinPathThread() {
    if (!m_pPathThread) return;
    // The terrain's path finder stops its search at its abort flag.
    if (QelTerrainSceneMgr* terrain = GetTerrain()) terrain->AbortPathFind();
    if (m_pPathThread->Wait(plat::kInfinite) != plat::kWaitObject0) QelLogPrintf(u"WaitForSigleObject Error");
    m_nPathResult.exchange(0);
    m_pPathThread.reset();
}

void QelGameZone::SetPathThread(std::unique_ptr<plat::Thread> thread) {
    JoinPathThread();
    m_pPathThread = std::move(thread);
}

void QelGameZone::ReleaseAllResources() {
    // The order of the zone's leave; the particle-effect manager joins with the particle
    // effects of the engine.
    QelRscMgr* const managers[] = {
        QelTerrainTxtrMgr::GetInstance(), QelTZoneMgr::GetInstance(),  QelMeshMgr::GetInstance(),
        QelMeshTxtrMgr::GetInstance(),    QelBipDataMgr::GetInstance(), QelAniDataMgr::GetInstance(),
        QelFxRscMgr::GetInstance(),       QelFxTxtrMgr::GetInstance(),  FrkTxtrMgr::GetInstance(),
        QelSoundRscMgr::GetInstance(),
    };
    for (QelRscMgr* manager : managers)
        if (manager) manager->ReleaseAll();
}

void QelGameZone::ReleaseSceneNodes() {
    // The detached target markers are the zone's own; the others go with the scene.
    for (QelSceneNode** marker : {&m_pTargetPointNode, &m_pTargetPointUnderNode}) {
        if (*marker && !(*marker)->GetParent()) {
            (*marker)->ClearEntities();
            delete *marker;
        }
        *marker = nullptr;
    }
    if (m_pSceneMgr) m_pSceneMgr->ResetRoot();
    if (QelTerrainSceneMgr* terrain = GetTerrain()) terrain->ResetRoot();
    for (QelSceneNode*& node : m_pGroupNodes) node = nullptr;
    m_pPickPointNode = m_pTerrainTargetNode = m_pQuestArrowNode = nullptr;
}

void QelGameZone::Leave() {
    const bool entered = m_bEntered != 0;
    if (entered) {
        QelLibMain* engine = QelLibMain::GetInstance();
        if (engine && !engine->GetBgLoaders().empty()) engine->DetachAllBgLoader();
    }
    QelAutoLock lock(*this, __FILE__, __LINE__);
    JoinPathThread();
    // No fade of this zone may call it once its listener is gone.
    if (QelScreenFade* fade = QelScreenFade::Instance();
        fade && (entered || fade->GetListener() == m_pFadeListener.get()))
        fade->Reset();
    m_StatusMap.clear();
    if (QelGame* game = QelGame::Instance(); game && game->GetEffectList()) game->GetEffectList()->Clear();
    if (QelMyCharacter* me = m_bMyCharacterBound ? MyCharacter() : nullptr) me->ReleaseCharacter();
    m_bMyCharacterBound = 0;
    ClearNonPlayer();
    ClearWorldEffects();
    m_SelectionSet.clear();
    // The zone's trees go before the scenes they stood in.
    if (entered && m_pWorld)
        if (Dendra::CDendraRenderer* trees = m_pWorld->GetDendraRenderer()) trees->ClearForest();
    if (entered) ReleaseSceneNodes();
    if (entered) {
        ReleaseAllResources();
        if (QelRender* render = Render(); render && render->GetDevice()) render->GetDevice()->EvictManagedResources();
    }
    m_pFadeListener.reset();
    m_pQuestEventMgr.reset();
    if (m_pCharacterOptionList) m_pCharacterOptionList->Clear();
    m_pCharacterOptionList.reset();
    if (entered) {
        if (QelFlashMovie* movie = MainMovie()) movie->Invoke("AttackEnemyClose");
    }
    m_pOwnKeyMap.reset();
    m_pKeyMap = nullptr;
    m_nPathResult.exchange(0);
    m_OptionBytes[0] = m_OptionBytes[1] = 1;
    m_bEntered = 0;
    m_pWorld = nullptr;
    m_pSceneMgr = nullptr;
    m_pCamera = nullptr;
    m_pFirstPersonCamera = nullptr;
    if (entered) {
        if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnLeave();
    }
}

// ---- View range and the loading notices --------------------------------------------------

void QelGameZone::ApplyViewRange() {
    if (!m_pWorld) return;
    if (QelZoneLoadControl* control = QelZoneLoadControl::Instance()) {
        control->SetLoadMode(1);
        control->SetRequestSorting(true);
    }
    const QelRender* render = Render();
    const int32_t option = render ? render->m_nPatchSizeOption : 2;
    if (QelTerrainSceneMgr* terrain = GetTerrain()) {
        terrain->SetViewPatchCnt(uint32_t(QelGame::GetNormalPatchSize(option)));
        terrain->m_fPatchFarDist = option == 3 ? 6000.0f : 2000.0f;
        // The view's refresh: every patch makes the placed objects still pending in it.
        terrain->FinishAllPatches();
        terrain->m_bActive = 1;
    }
    if (QelGame* game = Game()) game->SetLoadProgress(kLoadingTargetAfterView, 1.0f);
}

float QelGameZone::TerrainExtent() const {
    const QelTerrainSceneMgr* terrain = GetTerrain();
    const QelRscHandle<QelTZone> zone = terrain ? terrain->GetTZoneRef() : QelRscHandle<QelTZone>();
    return zone ? QelZonePlan::Extent(*zone.GetPtr()) : 0.0f;
}

void QelGameZone::UpdateEnvEffectRange() {
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnNotice(1);
    // In background loading the loader reports once the range around the player is loaded;
    // otherwise the control runs notice 3 at once.
    if (QelZoneLoadControl* control = QelZoneLoadControl::Instance()) control->RequestLoadRange(TerrainExtent() * 1.5f);
}

void QelGameZone::ResetScreenFade() {
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnNotice(2);
    if (QelScreenFade* fade = QelScreenFade::Instance()) fade->Reset();
    if (QelBaseBgLoader* loader = CommonLoader()) loader->SetExtraSleep(1);
}

void QelGameZone::ResetMyCharacterPosition() {
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnNotice(3);
    QelMyCharacter* me = MyCharacter();
    if (!me) return;
    // The player goes back onto the ground under it.
    Vector3 ground{0.0f, 0.0f, 0.0f};
    if (const QelTerrainSceneMgr* terrain = GetTerrain(); terrain && terrain->GetGroundPos(me->m_Position, &ground))
        me->m_Position = ground;
    // The overlays measure their display range from the local player.
    if (QelUINamePadContainer* pads = NamePads()) pads->SetReferencePos(me->m_Position);
    if (QelBaseBgLoader* loader = CommonLoader()) loader->SetExtraSleep(1);
    ApplyViewRange();
}

// ---- The end of a zone fade --------------------------------------------------------------

void QelGameZone::StartZoneFade() {
    QelScreenFade* fade = QelScreenFade::Instance();
    if (!fade) return;
    // A move that comes while the last move's fade-in still runs would otherwise wait for a
    // fade-out that never starts, and never send its start request: the running fade gives
    // way (the loading screen covered it anyway).
    if (fade->GetMode() != QelScreenFade::kIdle) fade->Reset();
    fade->SetListener(m_pFadeListener.get());
    fade->StartFade(QelScreenFade::kFadeOut, kFadeMs);
    if (QelRender* render = Render()) render->SetScreenBrightness(1.0f);
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnFade(QelScreenFade::kFadeOut, kFadeMs);
}

void QelGameZone::FirstZoneReady() {
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnReady();
    QelGame* game = Game();
    if (game) game->m_bInputEnabled = 1;
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendStartGame();
    m_bFirstUpdate = 1;
    m_nZoneMoveFinishedTime = -1;
}

void QelGameZone::FadeFinished() {
    QelScreenFade* fade = QelScreenFade::Instance();
    if (fade) fade->Reset();
    if (!m_bFirstUpdate) FirstZoneReady();
    if (fade && fade->GetMode() == QelScreenFade::kIdle) {
        fade->StartFade(QelScreenFade::kFadeIn, kFadeMs);
        if (QelRender* render = Render()) render->SetScreenBrightness(0.0f);
        if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnFade(QelScreenFade::kFadeIn, kFadeMs);
    }
    const QelGame* game = Game();
    QelGameDirectMgr* direct = game ? game->GetDirectMgr() : nullptr;
    auto* fader = direct ? dynamic_cast<QelVolumeFader*>(direct->Find(QelVolumeFader::kName)) : nullptr;
    const QelGameOption* options = QelGameOption::Instance();
    if (fader && options) {
        const uint32_t now = plat::TimeGetTime();
        fader->SetFade(now, now + kVolumeRampMs, 0, options->backgroundMusicVolume);
        fader->Run();
    }
}
