#include "game/shell/QelZoneLoadControl.h"

#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameFlow.h"

namespace {

QelZoneLoadControl* g_control = nullptr;

QelGameFlow* CurrentFlow() {
    QelGame* game = QelGame::Instance();
    return game ? game->GetCurrentFlow() : nullptr;
}

}  // namespace

QelZoneLoadControl::QelZoneLoadControl() { g_control = this; }

QelZoneLoadControl::~QelZoneLoadControl() {
    ClearSkyDome();
    if (g_control == this) g_control = nullptr;
}

QelZoneLoadControl* QelZoneLoadControl::Instance() { return g_control; }

QelBaseBgLoader* QelZoneLoadControl::FindLoader(uint32_t slot) {
    QelLibMain* engine = QelLibMain::GetInstance();
    return engine ? engine->FindBgLoader(slot) : nullptr;
}

QelBaseBgLoader* QelZoneLoadControl::ReadyCommonLoader() {
    QelBaseBgLoader* loader = FindLoader(kCommonLoader);
    if (!loader || !loader->IsThreaded() || loader->IsTerminating() || !loader->IsAccepting()) return nullptr;
    return loader;
}

void QelZoneLoadControl::SetLoadMode(int32_t mode) {
    const QelClientProperty* properties = QelClientProperty::Instance();
    mode_ = properties && properties->backgroundLoading ? mode : 0;
    QelLibMain* engine = QelLibMain::GetInstance();
    if (!engine) return;
    for (const auto& [slot, loader] : engine->GetBgLoaders())
        if (loader) loader->SetAccepting(mode_ == 1);
}

void QelZoneLoadControl::BeginLoadStep() {
    if (mode_ == 1) {
        // The loader's preload request reports with WM_USER + 40 once the loads queued before
        // it are done.
        if (QelBaseBgLoader* loader = ReadyCommonLoader()) loader->PushSMemEvent();
        return;
    }
    if (QelGameFlow* flow = CurrentFlow()) flow->OnLoadingNotice1();
}

void QelZoneLoadControl::RequestLoadRange(float distance) {
    if (mode_ == 1) {
        // WM_USER + 48 once the loads within the distance are done.
        if (QelBaseBgLoader* loader = ReadyCommonLoader()) loader->ArmNearbyNotify(distance);
        return;
    }
    if (QelGameFlow* flow = CurrentFlow()) flow->OnLoadingNotice3();
}

void QelZoneLoadControl::SetRequestSorting(bool on) {
    if (QelBaseBgLoader* loader = FindLoader(kCommonLoader)) loader->SetSortEnabled(on ? 1 : 0);
}

void QelZoneLoadControl::SetLoaderThreadNormal() {
    if (QelBaseBgLoader* loader = FindLoader(kNormalPriorityLoader)) loader->ResetPriority();
}

void QelZoneLoadControl::SetSkyDome(const MoString&, const MoString&, const MoString&) {
    // The sky dome is made on the world's terrain scene manager, which the world does not
    // have yet: without it no dome is made and the textures go nowhere.
}

void QelZoneLoadControl::ClearSkyDome() {
    // The sky to release is the terrain scene manager's; without it the made mark stays.
}
