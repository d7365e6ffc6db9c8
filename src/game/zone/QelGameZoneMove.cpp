// Zone moves: the old zone cleared, its resources released and its data unmounted, the new
// zone's data mounted and loaded behind the loading screen (pumped by the move itself, since
// the main loop does not run meanwhile), the local player bound again, and the zone faded in.
#include <cmath>

#include "common/log/QelLog.h"
#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelClientProperty.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelZoneLoadControl.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelZonePlan.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace {

// Bound for wrapping the camera turn in ApplyFacing: the turn is brought into the range from minus
// two pi to two pi before it is applied.
constexpr float kPi = 3.14159265f;
// Camera distance that _MoveZoneClearOldZone sets at every move, whatever distance the player had
// chosen in the old zone.
constexpr float kCameraDistanceAfterMove = 500.0f;

// Can return null; each caller in this file checks the result before using it.
QelGame* Game() { return QelGame::Instance(); }

// Null when the window manager is absent, so every movie call in the move is skipped rather than
// failing.
QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

// Prefix for archive paths; without client properties it is a default-constructed MoString, and
// the archive name is then used alone.
MoString DataPath() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    return properties ? properties->GetDataPath() : MoString();
}

// Sets the loading bar's target and its speed, while PumpLoading moves the bar itself; for
// example, Target(70.0f, 0.5f) approaches 70 percent at half the default speed.
void Target(float percent, float speed = 1.0f) {
    if (QelGame* game = Game()) game->SetLoadProgress(percent, speed);
}

// The loader registered under kCommonLoader; MoveZone turns its throttle off for the load and back
// on after the loading screen closes.
QelBaseBgLoader* CommonLoader() {
    const QelLibMain* engine = QelLibMain::GetInstance();
    return engine ? engine->FindBgLoader(QelZoneLoadControl::kCommonLoader) : nullptr;
}

// The render switches a zone's display is made of, and the five a new load clears first.
void SetZoneDisplay(QelWorld* world, uint8_t on) {
    // Eight render flags and the vegetation level are set together: 0 when the old zone is
    // cleared, 1 once the new zone is loaded and faded in.
    if (!world) return;
    world->m_bTerrain = world->m_bObject = world->m_bExtraScene = world->m_bWorldText = on;
    world->m_bNamePad = world->m_bSky = world->m_bWater = world->m_bNodeShadow = on;
    world->m_nVegetation = on;
}

void ClearLoadDisplay(QelWorld* world) {
    if (!world) return;
    // Only terrain, objects, sky, water and vegetation are cleared here; extra scene, world text,
    // name pads and node shadows keep their state until SetZoneDisplay switches them.
    world->m_bTerrain = world->m_bObject = world->m_bSky = world->m_bWater = 0;
    world->m_nVegetation = 0;
}

// The managers the zone's new load releases after the terrain's two, in this order.
void ReleaseManagers(std::initializer_list<QelRscMgr*> managers) {
    // Managers are released in the order given; a null instance is skipped.
    for (QelRscMgr* manager : managers)
        if (manager) manager->ReleaseAll();
}

// The loaded zone's fog, sky and water: fog on, the world keeping the device's fog colour,
// the dome placed over the view before the first frame, and the water updated and drawn
// from now on (the extra scene manager starts with its first water-off flag set, so that
// no lake pass runs before a zone is there).
void ShowLoadedSkyAndWater(QelWorld* world, QelTerrainSceneMgr* terrain) {
    // The fog is enabled before its colour is read, and the world copies the colour so its fog
    // matches the device's.
    QelRender* render = QelRender::GetInstance();
    if (render) render->SetFogEnable(true);
    if (world && render) {
        const uint32_t fog = render->GetFogColor();
        // The packed colour is read as alpha, red, green, blue from the high byte down; for
        // example, 0xFF804020 gives red 0.502, green 0.251, blue 0.125 and alpha 1.0.
        world->m_FogColour = {float((fog >> 16) & 0xff) / 255.0f, float((fog >> 8) & 0xff) / 255.0f,
                              float(fog & 0xff) / 255.0f, float((fog >> 24) & 0xff) / 255.0f};
    }
    // The dome is placed before the first frame of the new zone, so the sky is not drawn at a
    // stale position.
    if (terrain) terrain->PlaceSkyDome();
    // Clearing this flag lets the water passes run from the next frame.
    if (QelExtSceneMgr* ext = world ? world->GetExtSceneMgr() : nullptr) ext->m_bWaterOff1 = 0;
}

}  // namespace

// ---- The move ---------------------------------------------------------------------------

bool QelGameZone::MoveZone(uint32_t zoneProto, const Vector3& position, uint16_t channel, bool admin) {
    // The monitor hears of every requested move, including moves that fail just below.
    QelGameZoneMonitor* monitor = GetMonitor();
    if (monitor) monitor->OnMove(zoneProto, position, channel, admin);
    if (m_pQuestEventMgr) m_pQuestEventMgr->CloseQuestTalk();
    // The row first: a proto without one changes nothing, and the old zone stays shown with
    // its loaders attached.
    QelZonePlan plan;
    // A proto without a plan row returns before anything is detached or cleared, so the old zone
    // keeps running.
    if (!QelZonePlan::Make(zoneProto, &plan)) {
        QelLogWriteError(u"QelGameZone::MoveZone", __LINE__, u"Invalid ulZoneProto !!");
        if (monitor) monitor->OnMoveFailed(zoneProto);
        return false;
    }
    QelGame* game = Game();
    QelLibMain* engine = QelLibMain::GetInstance();
    // Background loaders are detached before the old zone's managers are released; StartLoading
    // attaches them again.
    if (engine && !engine->GetBgLoaders().empty()) engine->DetachAllBgLoader();
    QelLogPrintf(u"[QelGameZone::MoveZone] After DetachAllBgLoader");
    if (QelFlashMovie* movie = MainMovie()) {
        const QelClientProperty* properties = QelClientProperty::Instance();
        movie->InvokeArgs("SetNowLocaleInfo", "%d", properties ? properties->textLanguage : 0);
    }
    m_bAdminMove = admin ? 1 : 0;
    m_bZoneLoaded = 0;
    // The previous proto is taken from m_nCurZoneProto before that member is overwritten with the
    // new proto further down.
    s_nCurZoneProto = zoneProto;
    s_nPrevZoneProto = m_nCurZoneProto;
    QelLogPrintf(u"[QelGameZone::MoveZone] Move Zone Start %d (%s)", int32_t(zoneProto),
                 Cp949ToWide(plan.nameKey.c_str()));
    m_bRaidZone = plan.raid ? 1 : 0;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("SetCurRaidZone", "%b", int32_t(m_bRaidZone));
    QelTerrainSceneMgr* terrain = GetTerrain();
    // Sets the terrain's wide-view flag from the plan.
    if (terrain) terrain->m_bMinViewNine = plan.wideView ? 1 : 0;
    // Start of the timed load; the log further down divides the elapsed milliseconds by 1000, so
    // 4200 ms prints as 4.20 seconds.
    const uint32_t startTime = plat::TimeGetTime();
    if (QelFlashMovie* movie = MainMovie()) {
        movie->Invoke("MinimapcheckPoint");
        movie->Invoke("ZoneMapcheckPoint");
        movie->Invoke("MinimapVisibleOn");
    }
    // The old zone's environment sounds go with their nodes.
    if (terrain) terrain->ClearEnvSounds();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After ClearEnvSceneNode");
    // Every sound resource is released, not only the old zone's environment sounds.
    if (QelSoundRscMgr* sounds = QelSoundRscMgr::GetInstance()) sounds->ReleaseAll();
    m_nMoveArgument = channel;
    // Set before StartLoading, whose release pass runs only while this member is non-zero.
    m_nCurZoneProto = zoneProto;

    // The old zone is cleared first, then loading starts, then data is mounted, and the loading
    // bar is pumped between the heavy steps because the main loop is not running.
    _MoveZoneClearOldZone();
    StartLoading(zoneProto);
    // Unthrottled so the loader works at full rate while the loading screen covers the zone.
    if (QelBaseBgLoader* loader = CommonLoader()) loader->SetThrottle(false);
    PumpLoading(5.0f);
    Target(10.0f);
    // Unmounts the previous archive before mounting the new one, which leaves at most one zone
    // archive mounted.
    MountZoneData(zoneProto);
    Target(35.0f);

    s_strZoneFolder = plan.zoneFolder;
    MountTrees(plan);
    PumpLoading(20.0f);
    // The terrain is given its data folder, arrival point and progress callback before SetZone and
    // LoadZoneInfo read them.
    if (terrain) terrain->m_strDataFolder = DataPath();
    Target(70.0f, 0.5f);
    m_bIndoor = plan.indoor ? 1 : 0;
    if (terrain) {
        terrain->m_vStartMapPos = position;
        // A static member function is used so the terrain can report progress without holding a
        // zone pointer; it reaches the zone through g_pGameZone.
        terrain->m_pfnProgress = &QelGameZone::TerrainProgress;
        terrain->SetZone(plan.terrainName, m_bIndoor != 0);
        terrain->LoadZoneInfo(plan.archive, MoString(), true);
    }
    PumpLoading(80.0f);
    PumpLoading(85.0f);
    // Runs after LoadZoneInfo because it writes mask kinds into the terrain that was just set up.
    LoadZoneMapData(zoneProto);
    Target(80.0f);
    // No sky textures are passed on when the terrain or its loaded TZone handle is missing.
    if (const QelRscHandle<QelTZone> zone = terrain ? terrain->GetTZoneRef() : QelRscHandle<QelTZone>())
        if (QelZoneLoadControl* control = QelZoneLoadControl::Instance())
            control->SetSkyDome(zone->m_strSkyTexture1, zone->m_strSkyTexture2, zone->m_strSkyTexture3);
    Target(85.0f);
    PumpLoading(87.0f);
    // StartLoading released the character, so it is set up again before a position is given to it.
    InitMyCharacter();
    if (QelMyCharacter* me = MyCharacter()) me->m_Position = position;
    PumpLoading(90.0f);
    PreloadNpcEffects(plan.number);
    // The preload list is emptied once the NPC effects are preloaded.
    m_PreloadProtos.clear();
    Target(90.0f);
    if (QelZoneLoadControl* control = QelZoneLoadControl::Instance()) control->BeginLoadStep();
    QelLogPrintf(u"(!)Zone Loaded : %5.2f Second\n", double(plat::TimeGetTime() - startTime) * 0.001);
    // Points are rebuilt from scratch; CollectZoneMapPoints needs both the patches from
    // LoadZoneInfo and the mask kinds from LoadZoneMapData.
    m_ZoneMapPoints.clear();
    PumpLoading(91.0f);
    CollectZoneMapPoints();
    if (game) game->m_bZoneFlag = 1;
    PumpLoading(92.0f);
    ShowLoadedSkyAndWater(GetWorld(), terrain);
    if (QelMyCharacter* me = MyCharacter()) {
        me->ResetKeyMove();
        // The player stands on the ground at its arrival point.
        Vector3 ground = me->m_Position;
        // Without a terrain, the arrival point is used unchanged as the ground point.
        if (terrain) terrain->GetGroundPos(me->m_Position, &ground);
        // The server position matches the ground point, so the first update has no difference to
        // correct.
        me->m_ServerPos = ground;
        me->SetCharPosition(ground, true);
        me->RequestStay(true);
        me->SetKnockedFlag(false);
    }
    // The fade's end sends the game-start request again, because _MoveZoneClearOldZone cleared
    // m_bGameStarted.
    StartZoneFade();
    m_nZoneMoveFinishedTime = int32_t(plat::TimeGetTime());
    PumpLoading(95.0f);
    if (game) game->m_bLoaded = 1;
    Target(100.0f);
    PumpLoading(96.0f);
    // Switches on every display flag, including the four that ClearLoadDisplay left untouched.
    SetZoneDisplay(GetWorld(), 1);
    PumpLoading(100.0f);
    // Hides the loading screen, finishes loading and shows totems, in that order.
    ShowLoadingOff();
    // The throttle is restored only after the loading screen is gone.
    if (QelBaseBgLoader* loader = CommonLoader()) loader->SetThrottle(true);
    if (QelMyCharacter* me = MyCharacter()) me->RequestStay(true);
    if (QelFlashMovie* movie = MainMovie()) {
        movie->Invoke("NpcTalkBGClose");
        // Passes 2 where _MoveZoneClearOldZone passed 0 to the same movie call.
        movie->InvokeArgs("IsVisible", "%d", 2);
    }
    // Facing is applied after the character has been placed on the ground, so the heading applies
    // to its final position.
    ApplyFacing(plan.number, position);
    // The zone's trees, placed while its patches loaded: the forest built, its wind reset and
    // a refresh asked for.
    if (m_bTreesMounted)
        if (QelWorld* world = GetWorld())
            if (Dendra::CDendraRenderer* trees = world->GetDendraRenderer()) {
                // Runs only when MountTrees succeeded; the forest cleared in _MoveZoneClearOldZone
                // is rebuilt here.
                trees->BuildForest();
                trees->ResetWind();
                trees->RequestRefresh();
            }
    // The zone counts as loaded only at this point, after the fade has started and the display is
    // on.
    m_bZoneLoaded = 1;
    m_nZoneId = m_nCurZoneProto;
    m_nZoneNumber = plan.number;
    // Outdoors the sky's night decides, which comes with the day and night cycle.
    m_bSunSet = m_bIndoor;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("IsSunSet", "%b", int32_t(m_bSunSet));
    // Only a successful move reaches OnLoaded; a failed one reported OnMoveFailed instead.
    if (monitor) monitor->OnLoaded(zoneProto);
    return true;
}

void QelGameZone::MoveZone(uint8_t adminLevel) {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    // Notice text is cleared before the move, and again inside _MoveZoneClearOldZone when a notice
    // exists.
    if (windows && windows->GetNotice())
        if (QelFlashMovie* movie = MainMovie()) movie->Invoke("ClearGameNoticeText");
    QelGame* game = Game();
    QelMyCharacter* me = MyCharacter();
    // With no game the proto is 0, and QelZonePlan::Make decides whether that has a row.
    const uint32_t proto = game ? game->m_nCurrentZoneProto : 0;
    const Vector3 position = me ? me->m_Position : Vector3{0.0f, 0.0f, 0.0f};
    // Always channel 0. The result is not checked, so the resets below run whether the move
    // succeeded or failed.
    MoveZone(proto, position, 0, game && game->m_bAdminMoveFlag);
    QelLogPrintf(u"QelGameZone::MoveZone( BYTE eAddminLevel )::Move Zone Proto %dn", int32_t(proto));
    if (me) me->m_AuthorityLevel = adminLevel;
    // Pause, mouse drag, input flags and camera mode are reset, so no state carries over from the
    // old zone.
    m_bPaused = 0;
    m_MouseDrag[0] = m_MouseDrag[1] = 0;
    m_InputFlags[0] = m_InputFlags[1] = m_InputFlags[2] = 0;
    m_bFreeCamera = 0;
    m_nCameraMode = 0;
    // Overwrites the finish time that MoveZone recorded before its fade.
    m_nZoneMoveFinishedTime = int32_t(plat::TimeGetTime());
}

void QelGameZone::_MoveZoneClearOldZone() {
    QelGame* game = Game();
    // Actions queued for other characters are dropped, so none reach the new zone.
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->ClearOtherActionQueue();
    // The next fade's end sends the start request again.
    m_bGameStarted = 0;
    // Cleared together with m_bGameStarted, so the first update after the fade runs its
    // first-update path.
    m_bFirstUpdate = 0;
    m_InputFlags[0] = m_InputFlags[1] = m_InputFlags[2] = 0;
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After Event_End");
    if (game) game->SetCursorType(1);
    if (QelRender* render = QelRender::GetInstance()) render->SetScreenBrightness(1.0f);
    // -1 means no target; RefreshTargetMarker looks up a player only for values of 0 or more.
    m_nTargetKey = -1;
    if (m_pCamera) m_pCamera->SetDistance(kCameraDistanceAfterMove);
    // The old zone's pending battle messages, talk balloons and name plates go.
    if (QelUINamePadContainer* pads = NamePads()) pads->ClearOverlays();
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (QelFlashMovie* movie = MainMovie()) {
        movie->InvokeArgs("IsVisible", "%d", 0);
        if (windows && windows->GetNotice()) movie->Invoke("ClearGameNoticeText");
    }
    if (QelMyCharacter* me = MyCharacter()) me->ClearPendingStates();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After ClearAllMessages");
    // All eight display switches and vegetation go off before the characters and effects are
    // deleted.
    SetZoneDisplay(GetWorld(), 0);
    // Non-players and world effects are cleared here, and StartLoading clears them again in its
    // release pass.
    ClearNonPlayer();
    ClearWorldEffects();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After delete NonPlayer");
    m_SelectedTargetList.clear();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After m_SelectedTargetList clear");
    if (QelGuiWindowMgr* manager = g_spGuiWindowMgr) manager->CloseAllWindows();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After CloseAllInventory");
    if (QelWorld* world = GetWorld())
        if (Dendra::CDendraRenderer* trees = world->GetDendraRenderer()) trees->ClearForest();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After ClearDendra");
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After GetWorldMap Close");
    JoinPathThread();
    QelLogPrintf(u"[QelGameZone::_MoveZoneClearOldZone] After ClearServerCtrlObject");
    // All-ones id in the first field, with both other fields zero.
    m_FocusRequest = {0xFFFFFFFFu, 0, 0};
}

void QelGameZone::StartLoading(uint32_t proto) {
    QelWorld* world = GetWorld();
    // Without a world nothing happens: no release, no game StartLoading, and no loader attached.
    if (!world) return;
    // The local character is released before the display and resources, and MoveZone sets it up
    // again later.
    if (QelMyCharacter* me = MyCharacter()) me->ReleaseCharacter();
    QelLogPrintf(u"[QelGame::StartLoading] After m_pMyCharacter clear");
    ClearLoadDisplay(world);
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    // The release pass runs only for a non-zero current proto.
    if (m_nCurZoneProto != 0) {
        if (terrain) terrain->ResetRoot();
        if (QelZoneLoadControl* control = QelZoneLoadControl::Instance()) control->ClearSkyDome();
        // The terrain's root is reset and the sky dome cleared before terrain textures and TZones
        // are released.
        ReleaseManagers({QelTerrainTxtrMgr::GetInstance(), QelTZoneMgr::GetInstance()});
        ClearNonPlayer();
        ClearWorldEffects();
        // These six group nodes lose their entities before mesh, animation, effect, texture and
        // sound resources are released.
        for (GroupNode node : {kNpcNode, kPlayerNode, kSummonPetNode, kDummyNode, kLootingNode, kWorldEffectNode})
            if (m_pGroupNodes[node]) m_pGroupNodes[node]->ClearEntities();
        ReleaseManagers({QelMeshMgr::GetInstance(), QelMeshTxtrMgr::GetInstance(), QelBipDataMgr::GetInstance(),
                         QelAniDataMgr::GetInstance(), QelFxRscMgr::GetInstance(), QelFxTxtrMgr::GetInstance(),
                         FrkTxtrMgr::GetInstance(), QelSoundRscMgr::GetInstance()});
        QelLogPrintf(u"****************** First Delete All Rsc Complete ***************");
        // What the first pass left held goes now.
        ReleaseAllResources();
        m_ZoneMapPoints.clear();
    }
    QelGame* game = Game();
    if (game) game->StartLoading(proto);
    const QelClientProperty* properties = QelClientProperty::Instance();
    if (QelLibMain* engine = QelLibMain::GetInstance())
        engine->AttachBgLoader(properties ? properties->backgroundLoading : 1);
    if (QelZoneLoadControl* control = QelZoneLoadControl::Instance()) {
        control->SetLoadMode(0);
        control->SetLoaderThreadNormal();
        control->SetRequestSorting(false);
    }
    // The terrain's view patch count is set to the loading value until the load finishes.
    if (terrain) terrain->SetViewPatchCnt(kLoadingViewPatchCount);
}

void QelGameZone::PumpLoading(float percent) {
    // Kept so MountZoneData can pump the bar again at the same percentage without moving it
    // forward.
    m_fLastPump = percent;
    if (QelGame* game = Game()) game->ProgressBarMove(percent);
}

// ---- The zone's data ----------------------------------------------------------------------

void QelGameZone::MountZoneData(uint32_t proto) {
    // Any previous zone archive and tree archive are removed first.
    UnmountZoneData();
    // Recorded before the plan check, so a later UnmountZoneData runs even when this plan lookup
    // fails.
    m_nMountedZoneProto = proto;
    PumpLoading(m_fLastPump);
    QelZonePlan plan;
    if (!QelZonePlan::Make(proto, &plan)) {
        QelLogPrintf(u"error ZoneProto ");
        return;
    }
    m_bSpecialZone = plan.special ? 1 : 0;
    // The cube texture is set even when no archive gets mounted.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) shaders->SetEnvCubeTextureName(plan.cubeTexture);
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    // With no archive named, nothing is mounted and m_strMountedArchive stays empty, so
    // UnmountZoneData skips the folder step.
    if (!disks || plan.archive.empty()) return;
    const MoString path = DataPath() + plan.archive;
    const std::shared_ptr<MoVDFile> archive = disks->AddVDisk(path);
    // Without the archive no folder is given: the same texts would name plain folders.
    if (!archive) return;
    // Only the file name is kept; UnmountZoneData finds the disk again through FindVDisk with this
    // name.
    m_strMountedArchive = GetFileName(path);
    // Each folder row adds the archive to its manager's search list; UnmountZoneData walks the
    // same rows to undo it.
    for (const QelZoneFolder& row : QelZoneFolders())
        if (QelRscMgr* manager = QelDataFolderManager(row.manager)) manager->AddSearchDir(archive, row.folder);
}

void QelGameZone::MountTrees(const QelZonePlan& plan) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    const MoString path = DataPath() + plan.treeArchive;
    // No tree set, or no archive found by TestVDisk, means no trees: m_bTreesMounted stays 0 and
    // no forest is built.
    if (!disks || plan.treeSet.empty() || !disks->TestVDisk(path)) return;
    const std::shared_ptr<MoVDFile> archive = disks->AddVDisk(path);
    if (!archive) return;
    // Paired with UnregisterVDisk in UnmountZoneData.
    RegisterVDisk(archive);
    if (QelMeshMgr* meshes = QelMeshMgr::GetInstance()) meshes->AddSearchDir(archive, plan.treeFolder);
    m_strTreeArchive = GetFileName(path);
    m_bTreesMounted = 1;
    if (QelGame* game = Game()) {
        // The forest name is passed on in lossy UTF-8.
        const std::string narrow = plat::Utf16ToUtf8Lossy(plan.treeSet);
        game->LoadZoneForest(narrow.c_str());
    }
}

void QelGameZone::UnmountZoneData() {
    // Zero means no zone data is mounted.
    if (m_nMountedZoneProto == 0) return;
    QelZonePlan plan;
    if (!QelZonePlan::Make(m_nMountedZoneProto, &plan)) QelLogPrintf(u"error ZoneProto ");
    m_nMountedZoneProto = 0;
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    // Meshes drop the tree archive from their search list before the disk is unregistered and
    // removed; RemoveVDisk runs even when FindVDisk finds nothing.
    if (m_bTreesMounted) {
        if (const std::shared_ptr<MoVDFile> trees = disks->FindVDisk(m_strTreeArchive)) {
            if (QelMeshMgr* meshes = QelMeshMgr::GetInstance()) meshes->ClearTempSearchList(trees.get());
            UnregisterVDisk(trees.get());
        }
        disks->RemoveVDisk(m_strTreeArchive);
        m_bTreesMounted = 0;
        m_strTreeArchive.clear();
    }
    if (m_strMountedArchive.empty()) return;
    // Exactly the folders the mount gave: every manager forgets the archive's folders.
    if (const std::shared_ptr<MoVDFile> archive = disks->FindVDisk(m_strMountedArchive)) {
        for (const QelZoneFolder& row : QelZoneFolders())
            if (QelRscMgr* manager = QelDataFolderManager(row.manager)) manager->ClearTempSearchList(archive.get());
    }
    // The disk is removed by name whether or not FindVDisk found it.
    disks->RemoveVDisk(m_strMountedArchive);
    m_strMountedArchive.clear();
}

void QelGameZone::ShowLoadingOff() {
    QelGame* game = Game();
    if (!game) return;
    game->ShowLoading(false);
    game->FinishLoading();
    game->ShowTotems();
}

void QelGameZone::TerrainProgress(float percent) {
    // With no current zone in g_pGameZone, terrain progress is ignored.
    if (g_pGameZone) g_pGameZone->LoadingPulse(percent);
}

void QelGameZone::LoadingPulse(float percent) {
    const uint32_t now = plat::GetTickCount();
    // The first pulse always pumps the bar; later pulses pump at most once every kLoadingPulseMs.
    // Unsigned subtraction survives tick wrap: a last tick of 0xFFFFFFF0 and a current tick of
    // 0x10 give 0x20 elapsed.
    if (m_bPulsed && now - m_nLastPulse < kLoadingPulseMs) return;
    m_bPulsed = 1;
    m_nLastPulse = now;
    PumpLoading(percent);
}

void QelGameZone::LoadZoneMapData(uint32_t proto) {
    // Marks and mask kinds are reset even when the plan lookup fails, which leaves the mark count
    // at 0.
    m_ZoneMapMarks.clear();
    QelTerrainSceneMgr* terrain = GetTerrain();
    if (terrain) {
        terrain->ResetMaskKinds();
        terrain->m_nZoneMapMarkCount = 0;
    }
    QelZonePlan plan;
    if (!QelZonePlan::Make(proto, &plan)) return;
    // The plan's marks are moved into m_ZoneMapMarks, because the local plan is discarded
    // afterwards.
    m_ZoneMapMarks = std::move(plan.marks);
    if (!terrain) return;
    // Each mark is the mask-kind row of its index: the name as the row holds it (code page
    // 949), the flag word, and the value as the door id.
    for (const QelZoneMark& mark : m_ZoneMapMarks)
        terrain->SetMaskKind(mark.index, mark.index, mark.rowName, mark.flags, mark.value);
    // The count matches the marks just registered.
    terrain->m_nZoneMapMarkCount = uint32_t(m_ZoneMapMarks.size());
}

void QelGameZone::CollectZoneMapPoints() {
    QelTerrainSceneMgr* terrain = GetTerrain();
    const QelRscHandle<QelTZone> zone = terrain ? terrain->GetTZoneRef() : QelRscHandle<QelTZone>();
    if (!zone) return;
    // Cells per patch, used to turn patch and cell indices into global cell coordinates.
    const uint32_t cells = zone->GetCellsPerPatch();
    for (uint32_t patchRow = 0; patchRow < zone->m_nPatchRows; ++patchRow)
        for (uint32_t patchColumn = 0; patchColumn < zone->m_nPatchCols; ++patchColumn) {
            const QelPatch* patch = terrain->GetPatchByIndex(patchColumn, patchRow);
            // Patches that are not loaded, or that have no grid, add no points.
            if (!patch || !patch->m_pMHGrid) continue;
            for (uint32_t row = 0; row < cells; ++row)
                for (uint32_t column = 0; column < cells; ++column) {
                    const uint8_t index = patch->GetMask(row, column);
                    const QelTerrainSceneMgr::MaskKind* mark = terrain->GetMaskKind(index);
                    // Only mask kinds carrying kZoneMapPointFlag become map points.
                    if (!mark || !(mark->flags & kZoneMapPointFlag)) continue;
                    Vector2 at{0.0f, 0.0f};
                    // Global cell index is the patch index times cells plus the cell index: with
                    // 16 cells, patch row 2 and cell row 3 give row 35.
                    terrain->CellCenterToWorld(int32_t(patchRow * cells + row), int32_t(patchColumn * cells + column),
                                               &at.x, &at.y);
                    // A zone's marked cells mostly carry one door id, in a rising order:
                    // the hint at the end places such a point without a walk of the map
                    // (a point goes after the others of its id either way).
                    m_ZoneMapPoints.emplace_hint(m_ZoneMapPoints.end(), mark->doorId, at);
                }
        }
}

// ---- Facing -----------------------------------------------------------------------------

void QelGameZone::ApplyFacing(uint16_t zoneNumber, const Vector3& position) {
    // Facing for this zone and arrival point, taken from the plan and the terrain's extent.
    const Vector2 facing = QelZonePlan::FacingAt(zoneNumber, position.x, position.y, TerrainExtent());
    // A zero or non-finite facing leaves the character unchanged.
    if (QelMyCharacter* me = MyCharacter(); me && std::isfinite(facing.x) && std::isfinite(facing.y) &&
                                            (facing.x != 0.0f || facing.y != 0.0f)) {
        // The player turns to the facing at once.
        me->m_MoveDir = facing;
        // Makes the heading take effect at once instead of turning over several frames.
        me->m_bInstantTurnRequest = 1;
        me->SetHeading(facing.x, facing.y, 0);
        me->UpdateRotation();
        m_MyFacing = facing;
    }
    if (!m_pCamera) return;
    // The camera turns by the angle between its view on the ground and the facing.
    const Vector3 view = m_pCamera->GetDirection();
    // The camera's angle on the ground is measured from its x and z components, and the facing's y
    // plays the role of z.
    const float viewAngle = std::atan2(view.x, view.z);
    const float facingAngle = std::atan2(facing.x, facing.y);
    // For example, a view along +x gives pi/2 and a facing along +y gives 0, so the camera turns
    // by pi/2.
    float turn = viewAngle - facingAngle;
    // A non-finite facing makes the turn non-finite, and the camera is left unchanged.
    if (!std::isfinite(turn)) return;
    while (turn > 2.0f * kPi) turn -= 2.0f * kPi;
    while (turn < -2.0f * kPi) turn += 2.0f * kPi;
    m_pCamera->RotateYaw(turn);
}
