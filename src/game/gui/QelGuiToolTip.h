#pragma once
// The tooltip builder: one object the window manager makes with itself. A window resets it,
// sets its owner place, hint and flags, and shows a text; the builder turns the text into the
// movie's HTML (with the right-click hint lines) and shows or hides the tooltip on the main
// movie. It remembers what it shows (the shown flag and item key) and a saved skill tooltip
// whose recast line is refreshed while it stays up.
#include <cstdint>

#include "common/string/MoString.h"

class QelGuiWindowMgr;
class QelItem;

class QelGuiToolTip {
public:
    static constexpr uint32_t kDefaultMaximum = 8192;
    static constexpr int32_t kDefaultSize = 12;
    static constexpr int32_t kItemTextSize = 14;
    static constexpr int32_t kDefaultWidth = 300;
    static constexpr uint32_t kDefaultColour = 0xFFFFFF;

    explicit QelGuiToolTip(QelGuiWindowMgr* owner) : m_pOwner(owner) {}

    // The settings every window starts a tooltip from.
    void Reset();
    // Shows the HTML: a sub-tooltip beside the main one ("SetToolTip2"), else the main tooltip
    // ("SetTooltip"), which then counts as shown.
    void Show(const MoString& html, int32_t kind, bool flagB, bool flagC);
    void ShowText(int32_t subIndex, const MoString& text, int32_t kind, bool flag);
    // A plain text in size 14 (kind 1 when it holds a ";"). The item tooltip comes with the
    // item tooltip texts: with an item nothing is shown yet.
    void ShowItem(QelItem* item, const MoString& text, bool showExtra, bool flag);
    void ReshowItem(QelItem* item);
    void Hide();
    // "OnTooltipHide": the movie hid it.
    void OnHidden();
    bool IsShownFor(uint32_t itemKey) const { return m_bShown && m_nShownItemKey == itemKey; }
    void SetShown(bool shown) { m_bShown = shown ? 1 : 0; }
    bool IsShown() const { return m_bShown != 0; }
    // The text as tooltip HTML, with the hint lines; cut at the maximum length.
    void BuildHtml(const MoString& text, MoString& output) const;
    MoString BuildHtml(const MoString& text) const {
        MoString output;
        BuildHtml(text, output);
        return output;
    }

    uint8_t m_nReserved0 = 0;
    // The third number of "SetTooltip".
    uint8_t m_nVariant = 0;
    uint8_t m_nReserved1 = 0;
    uint32_t m_nMaxLength = kDefaultMaximum;
    int32_t m_nFontSize = kDefaultSize;
    int32_t m_nSubIndex = 0;
    // A narrow text key such as "$rclick_use", "skip" for the no-action hint, or null.
    const char* m_pHint = nullptr;
    const char* m_pTitle = nullptr;
    int32_t m_nWidth = kDefaultWidth;
    uint32_t m_nColour = kDefaultColour;
    // 0 plain text, 1 item, 3 skill, 5 monster.
    int32_t m_nKind = 0;
    uint32_t m_nShownItemKey = 0;
    uint8_t m_bLast = 0;
    uint8_t m_bShown = 0;
    // The place of the window that showed it: that window's close hides it.
    int32_t m_nOwnerPlace = -1;
    uint8_t m_bPeepWallLine = 1;
    // The saved skill tooltip.
    MoString m_strSkillText;
    uint32_t m_nSkillProto = 0;
    uint32_t m_bSkillPresent = 0;
    const char* m_pSkillHint = nullptr;

private:
    QelGuiWindowMgr* m_pOwner;
};
