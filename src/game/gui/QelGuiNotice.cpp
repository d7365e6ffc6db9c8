/*
 * Formats notice text as font HTML and passes it, or the raw announcement text, to named functions
 * of the main movie. Each public call looks up the movie again through NoticeMovie and does
 * nothing when there is none.
 */
#include "game/gui/QelGuiNotice.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiWindowMgr.h"

QelGuiNotice::QelGuiNotice(QelGuiWindowMgr* owner) : QelGuiBaseWindow(owner) { m_strWindowName = u"GameNotice"; }

QelFlashMovie* QelGuiNotice::NoticeMovie() const {
    // Without an owner, the global window manager is used.
    const QelGuiWindowMgr* windows = m_pOwner ? m_pOwner : g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

MoString QelGuiNotice::NoticeHtml(const MoString& text, uint32_t colour, int32_t size) {
    // Only the low three bytes are used: 0xFF3232 becomes "#ff3232".
    return FormatString(u"<font color='#%02x%02x%02x' size = '%d'>%s</font>", int((colour >> 16) & 0xFF),
                        int((colour >> 8) & 0xFF), int(colour & 0xFF), size, text);
}

void QelGuiNotice::ShowGameNotice(const MoString& text, uint32_t colour, int32_t size) {
    if (QelFlashMovie* main = NoticeMovie())
        main->InvokeArgs("SetGameNoticeText", "%ls", NoticeHtml(text, colour, size).c_str());
}

void QelGuiNotice::SetFlickeringNoticeText(const MoString& text) {
    QelFlashMovie* main = NoticeMovie();
    if (!main) return;
    // The warning is drawn in that red at the emphasised size.
    const MoString html = text.empty() ? MoString() : NoticeHtml(text, 0xFF3232, kEmphasisedSize);
    main->InvokeArgs("SetFlickeringNoticeText", "%ls", html.c_str());
}

void QelGuiNotice::ShowAnnouncement(const MoString& text, uint32_t colour) {
    // The announcement gets the raw text with no HTML, and the colour as a signed int.
    if (QelFlashMovie* main = NoticeMovie())
        main->InvokeArgs("mc_noticemessge2.AnnouncementMessageShow", "%ls,%d", text.c_str(),
                         static_cast<int32_t>(colour));
}

void QelGuiNotice::ClearGameNoticeText() {
    if (QelFlashMovie* main = NoticeMovie()) main->Invoke("ClearGameNoticeText");
}
