// The loading screen: while a zone loads on the main thread, the zone's loading code calls
// ProgressBarMove between its steps, which draws one frame and keeps the connection alive
// with the ready ping. The screen is two interface movies of the world: the background
// "progressback" and the bar "progressbar", which shows the zone's picture, message and
// number, a guide tip and the progress. Without the movies loading goes on unseen.
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/core/QelLibMain.h"
#include "engine/render/QelRender.h"
#include "engine/world/QelFlashMovie.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "platform/crt/Random.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// The zone rows of the game data, their flags byte and the flag of a loading message.
constexpr uint16_t kZoneTable = 0x300;
constexpr uint32_t kZoneFlagsOffset = 54;
constexpr uint8_t kZoneLoadingMessage = 0x10;
constexpr uint32_t kReadyPingPauseMs = 500;
// The group byte of a zone's proto id in the game data.
constexpr uint32_t kZoneGroup = 0x03;
// The bar's settings: its view option and draw group, and the background's.
constexpr int32_t kBarViewOption = 1;
constexpr int32_t kBarDrawGroup = 2;
constexpr int32_t kBackViewOption = 2;
constexpr int32_t kBackDrawGroup = 1;

// The two small locks of the tips and the progress, made on first use for the process.
QelThreadLock& GuideTipLock() {
    static QelThreadLock* lock = new QelThreadLock;
    return *lock;
}
QelThreadLock& ProgressLock() {
    static QelThreadLock* lock = new QelThreadLock;
    return *lock;
}

}  // namespace

void QelGame::InitLoading() {
    // Only the bar: the background is released with it when the screen is switched off.
    ReleaseInterfaceMovie(progressBar_);
    QelLibMain* engine = GetEngine();
    if (engine && !engine->GetBgLoaders().empty()) engine->DetachAllBgLoader();
}

void QelGame::ShowLoading(bool on) {
    if (on) {
        QelLogPrintf(u"[QelGame::ShowLoading] ON");
        ShowLoadingBackground(LoadInterfaceMovie("progressback", this, false));
        ShowLoadingBar(LoadInterfaceMovie("progressbar", this, false));
        return;
    }
    QelLogPrintf(u"[QelGame::ShowLoading] OFF");
    if (!progressBar_) return;
    ReleaseInterfaceMovie(progressBar_);
    ReleaseInterfaceMovie(progressBack_);
}

void QelGame::ShowLoadingBackground(QelFlashMovie* movie) {
    if (!movie) return;
    progressBack_ = movie;
    progressBack_->SetScaleMode(kBackViewOption);
    progressBack_->SetDrawGroup(kBackDrawGroup);
    progressBack_->SetHideBackground(1);
}

void QelGame::ShowLoadingBar(QelFlashMovie* movie) {
    if (!movie) {
        QelLogPrintf(u"  m_pProgressMain is NULL ");
        return;
    }
    progressBar_ = movie;
    progressBar_->SetScaleMode(kBarViewOption);
    progressBar_->SetDrawGroup(kBarDrawGroup);
    progressBar_->SetHideBackground(1);
    progressBar_->InvokeArgs("SetVisible", "%b", 1);
}

MoString QelGame::LoadingImageUrl(uint16_t zone) const {
    const MoString picture = excelData_ ? excelData_->GetLoadingImage(zone) : MoString();
    return MakeIconUrlFromInfo(picture, u"img://lodingimage\\ger\\", true);
}

MoString QelGame::LoadingImageMessage(uint16_t zone) const {
    const SfBDRow* row = SfBaseCtrl::FindRow(zone, kZoneTable);
    if (!row || !(row->U8(kZoneFlagsOffset) & kZoneLoadingMessage)) return MoString();
    const MoString key = plat::FormatW(u"IDS_LOADING_IMAGE_MESSAGE_%d", int32_t(zone));
    const MoString text = GetGameMessage(key);
    // An untranslated message shows nothing.
    return text == key ? MoString() : text;
}

void QelGame::SetLoadingImage(uint16_t zone) {
    const MoString url = LoadingImageUrl(zone);
    const MoString message = BuildFontHtml(LoadingImageMessage(zone), 0xFFFFFF, 14);
    if (!progressBar_) return;
    progressBar_->Invoke("SetUnloadImage");
    progressBar_->InvokeArgs("SetLoadingImage", "%ls", url.c_str());
    progressBar_->InvokeArgs("SetLodingMsg", "%ls", message.c_str());
    progressBar_->InvokeArgs("SetMoveZone", "%d", int32_t(zone));
    // The new picture shows at once, not with the next frame.
    progressBar_->Advance(plat::TimeGetTime(), 0);
}

void QelGame::StartLoading(uint32_t zoneKey) {
    ShowLoading(true);
    QelLogPrintf(u"[QelGame::StartLoading] After ShowLoading");
    loadFinished_ = 0;
    UpdateGuideTip(0);
    QelLogPrintf(u"[QelGame::StartLoading] After UpdateGuideTip");
    if ((zoneKey >> 24) == kZoneGroup) {
        if (const SfBDRow* zone = GetBaseData(zoneKey)) SetLoadingImage(zone->Key());
    }
    QelLogPrintf(u"[QelGame::StartLoading] After SetLoadingImage");
    SetLoadProgress(0.0f, 1.0f);
    QelLogPrintf(u"[QelGame::StartLoading] After SetLoadProgress");
    ProgressBarMove(0.0f);
    QelLogPrintf(u"[QelGame::StartLoading] After ProgressBarMove");
}

bool QelGame::UpdateGuideTip(uint32_t intervalMs) {
    QelAutoLock lock(GuideTipLock(), __FILE__, __LINE__);
    const uint32_t now = plat::TimeGetTime();
    if (now - lastGuideTipTime_ < intervalMs) return false;
    const QelClientProperty* properties = QelClientProperty::Instance();
    const MoString* tip =
        excelData_ ? excelData_->GetRandomGuideTip(uint32_t(properties ? properties->textLanguage : 0)) : nullptr;
    if (!tip || tip->empty()) return false;
    // Without the bar the tip would go to the chat of a low-level player, which comes with
    // the zone's chat.
    if (progressBar_) progressBar_->InvokeArgs("SetTipText", "%ls", tip->c_str());
    lastGuideTipTime_ = now;
    return true;
}

void QelGame::SetLoadProgress(float value, float scale) {
    if (QelGameZoneMonitor* monitor = QelGameZone::GetMonitor()) monitor->OnLoadProgress(value, scale);
    QelAutoLock lock(ProgressLock(), __FILE__, __LINE__);
    loadProgress_ = value;
    loadScale_ = scale;
}

void QelGame::ProgressBarMove(float percent) {
    if (QelGameZoneMonitor* monitor = QelGameZone::GetMonitor()) monitor->OnProgressBarMove(percent);
    if (progressBar_) progressBar_->InvokeArgs("SetProgPercent", "%f", double(percent));
    if (QelRender* render = GetRender()) {
        render->m_bLoadingDraw = 1;
        QelApp::Render();
        render->m_bLoadingDraw = 0;
    }
    const uint32_t now = plat::TimeGetTime();
    // A next-ping time in the future has not passed: compared as a signed difference.
    if (int32_t(now - nextReadyPingTime_) > int32_t(kReadyPingPauseMs)) {
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendGameReady();
        nextReadyPingTime_ = now + uint32_t(plat::CrtRand() % 500);
    }
}
