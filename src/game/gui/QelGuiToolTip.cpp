/*
 * Turns a window's tooltip text into HTML for the main movie and drives the movie's tooltip calls.
 * A window calls Reset and sets the hint, title, kind or sub-index fields. It then calls ShowText
 * or ShowItem, which build the HTML through BuildHtml and pass it to Show. BuildHtml writes a font
 * tag, appends the right-click hint lines to the text and hands it to guimarkup::Convert. Show
 * picks the sub-tooltip or main-tooltip call by m_nSubIndex. Hide asks the movie to hide the
 * tooltip, and OnHidden clears the flags once the movie reports it.
 */
#include "game/gui/QelGuiToolTip.h"

#include <string>

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"

namespace {

// The interface text of the key, or the fallback when it has none.
MoString FlashText(const std::string& key, const MoString& fallback) {
    // Without a game object, or when the key has no text, the fallback is returned; the callers'
    // fallbacks keep the key form so that something still shows.
    const QelGame* game = QelGame::Instance();
    MoString text = game ? game->GetStringFlashText(key.c_str()) : MoString();
    return text.empty() ? fallback : text;
}

}  // namespace

// The shown flag, the last flag, the shown item key and the saved skill fields are left as they
// are, so a reset for a new window does not forget what is on screen.
void QelGuiToolTip::Reset() {
    m_nVariant = 0;
    m_nMaxLength = kDefaultMaximum;
    m_nFontSize = kDefaultSize;
    m_nColour = kDefaultColour;
    m_nSubIndex = 0;
    m_pHint = nullptr;
    m_pTitle = nullptr;
    m_nWidth = kDefaultWidth;
    m_nReserved1 = 0;
    m_nKind = 0;
    m_bPeepWallLine = 1;
    m_nOwnerPlace = -1;
}

void QelGuiToolTip::Show(const MoString& html, int32_t kind, bool flagB, bool flagC) {
    QelFlashMovie* main = m_pOwner ? m_pOwner->GetMainMovie() : nullptr;
    // A non-zero sub-index sends the sub-tooltip call, with the sub-index where the variant would
    // go, and returns early: m_bShown and m_bLast are not touched by it.
    if (m_nSubIndex != 0) {
        if (main) main->InvokeArgs("SetToolTip2", "%d,%ls,%d,%b,%b", kind, html.c_str(), m_nSubIndex, flagB, flagC);
        return;
    }
    if (main)
        main->InvokeArgs("SetTooltip", "%d,%ls,%d,%b,%b", kind, html.c_str(), static_cast<int32_t>(m_nVariant), flagB,
                         flagC);
    // This is recorded even without a main movie, so the flag of the last main tooltip is kept for
    // ReshowItem.
    m_bLast = flagC ? 1 : 0;
    m_bShown = 1;
}

void QelGuiToolTip::ShowText(int32_t subIndex, const MoString& text, int32_t kind, bool flag) {
    m_nKind = kind;
    // Both are stored before building because BuildHtml reads m_nKind for the ';' separator and
    // Show reads m_nSubIndex to pick the movie call; they stay set until the next Reset or
    // ShowText.
    m_nSubIndex = subIndex;
    Show(BuildHtml(text), kind, false, flag);
}

void QelGuiToolTip::ShowItem(QelItem* item, const MoString& text, bool, bool flag) {
    // An item's tooltip text comes with the item tooltip texts.
    if (item || text.empty()) return;
    // The size is raised only for this build and put back to kDefaultSize afterwards, which also
    // replaces any size a window had set.
    m_nFontSize = kItemTextSize;
    // For example, "Sword;+5" is shown with kind 1 and "Sword" with kind 0; the current sub-index
    // is kept.
    ShowText(m_nSubIndex, text, text.find(u';') != MoString::npos ? 1 : 0, flag);
    m_nFontSize = kDefaultSize;
}

void QelGuiToolTip::ReshowItem(QelItem* item) { ShowItem(item, MoString(), true, m_bLast != 0); }

void QelGuiToolTip::Hide() {
    if (QelFlashMovie* main = m_pOwner ? m_pOwner->GetMainMovie() : nullptr) main->Invoke("HideToolTip");
}

// Only the flags are cleared; the saved skill text and proto stay.
void QelGuiToolTip::OnHidden() {
    m_bShown = 0;
    m_bSkillPresent = 0;
}

void QelGuiToolTip::BuildHtml(const MoString& text, MoString& output) const {
    output.clear();
    if (text.empty()) return;
    // The colour is printed as six hex digits, so 0xFFFFFF with size 12 gives color='#FFFFFF' size
    // ='12'.
    output = FormatString(u"<font face='$NormalFont' color='#%06X' size ='%d'>", m_nColour, m_nFontSize);
    MoString source = text;
    if (m_pHint && *m_pHint) {
        // "skip" becomes the "$rclick_none" key. A leading '$' is stripped for the lookup while
        // the fallback keeps the key as written, so "$rclick_use" looks up "rclick_use" and falls
        // back to "$rclick_use".
        const std::string hint = std::string(m_pHint) == "skip" ? "$rclick_none" : m_pHint;
        const MoString hintFallback = Utf8ToWide(hint.c_str());
        const MoString hintText = FlashText(hint[0] == '$' ? hint.substr(1) : hint, hintFallback);
        const MoString rclick = FlashText("rclick", u"$rclick");
        MoString line;
        if (m_bPeepWallLine) {
            const MoString view = FlashText("viewpeepwall", u"$viewpeepwall");
            const MoString click = FlashText("peepwallviewclick_1", u"$peepwallviewclick_1");
            line = FormatString(u"@E[%s] %s\n[%s] %s", rclick, hintText, click, view);
        } else {
            line = FormatString(u"@E[%s] %s", rclick, hintText);
        }
        // For any kind but 0 a ';' separates the text from the hint unless one already ends it:
        // kind 1 "Sword" becomes "Sword;@E[...] ...".
        if (m_nKind != 0 && (source.empty() || source.back() != u';')) source += u';';
        source += line;
    }
    guimarkup::Options options;
    options.defaultColour = m_nColour;
    options.maximum = m_nMaxLength;
    options.tooltip = true;
    options.size = m_nFontSize;
    options.title = m_pTitle;
    guimarkup::Convert(source, options, output);
}
