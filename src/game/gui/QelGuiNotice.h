#pragma once
// The notice window (the window manager's row 3, "GameNotice"): the game-notice line at the
// top of the screen, the flickering warning line and the announcement banner, all drawn by
// the main movie. It keeps no notice state and takes no commands; without a window manager
// or main movie every operation does nothing. Colours are ARGB with the alpha ignored.
#include <cstdint>

#include "common/string/MoString.h"
#include "game/gui/QelGuiBaseWindow.h"

class QelGuiNotice : public QelGuiBaseWindow {
public:
    static constexpr int32_t kNoticeSize = 18;
    static constexpr int32_t kEmphasisedSize = 25;

    explicit QelGuiNotice(QelGuiWindowMgr* owner = nullptr);

    // Only the loaded flag.
    void Init() override { m_bInit = 1; }
    // The notice line is never hidden through the window.
    void SetVisible(bool) override {}
    void OnActionScriptCallback(const MoString&, const char*) override {}

    void ShowGameNotice(const MoString& text, uint32_t colour, int32_t size);
    // An empty text clears the flickering line.
    void SetFlickeringNoticeText(const MoString& text);
    // Shows the text as an announcement in the ARGB colour.
    virtual void ShowAnnouncement(const MoString& text, uint32_t colour);
    void ClearGameNoticeText();

    // The notice line's HTML of the text in the colour and size.
    static MoString NoticeHtml(const MoString& text, uint32_t colour, int32_t size);

private:
    QelFlashMovie* NoticeMovie() const;
};
