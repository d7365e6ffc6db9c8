/*
 * Holds key bindings sorted by key code and finds the action for a key event. InitDefaults loads
 * the built-in table through AddEntry. FindEntry searches only the entries with the event's key
 * code, newest first, and takes the first one whose event matches and whose modifiers are all
 * held.
 */
#include "movieplayer/text/GmvTextKeyMap.h"

#include <cstring>

GmvTextKeyMap::GmvTextKeyMap() : GmvStateRefBase(State_TextKeyBindings) {}

GmvTextKeyMap* GmvTextKeyMap::InitDefaults() {
    using E = GmvTextKeyMapEntry;
    // Order matters: an entry added later with the same key code is found first. So Ctrl with the
    // PageUp code finds PageStart, whereas PageUp, whose empty modifier mask fits any modifiers,
    // would otherwise catch it.
    static const GmvTextKeyMapEntry kDefaults[] = {
        {KeyAct_EnterSelectionMode, 16, 0, E::Event_KeyDown},
        {KeyAct_LeaveSelectionMode, 16, 0, E::Event_KeyUp},
        {KeyAct_Up, 38, 0, E::Event_KeyDown},
        {KeyAct_Down, 40, 0, E::Event_KeyDown},
        {KeyAct_Left, 37, 0, E::Event_KeyDown},
        {KeyAct_Right, 39, 0, E::Event_KeyDown},
        {KeyAct_PageUp, 33, 0, E::Event_KeyDown},
        {KeyAct_PageDown, 34, 0, E::Event_KeyDown},
        {KeyAct_LineStart, 36, 0, E::Event_KeyDown},
        {KeyAct_LineEnd, 35, 0, E::Event_KeyDown},
        {KeyAct_PageStart, 33, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_PageEnd, 34, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_DocumentStart, 36, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_DocumentEnd, 35, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_Backspace, 8, 0, E::Event_KeyDown},
        {KeyAct_Delete, 46, 0, E::Event_KeyDown},
        {KeyAct_NewLine, 13, 0, E::Event_KeyDown},
        {KeyAct_Copy, 67, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_Copy, 45, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_Paste, 86, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_Paste, 45, E::Mod_Shift, E::Event_KeyDown},
        {KeyAct_Cut, 88, E::Mod_Ctrl, E::Event_KeyDown},
        {KeyAct_Cut, 46, E::Mod_Shift, E::Event_KeyDown},
        {KeyAct_SelectAll, 65, E::Mod_Ctrl, E::Event_KeyDown},
    };
    // An entry that cannot be stored is skipped silently; returning this lets the call be chained.
    for (const GmvTextKeyMapEntry& e : kDefaults) AddEntry(e);
    return this;
}

size_t GmvTextKeyMap::LowerBound(int32_t keyCode) const {
    size_t lo = 0, hi = entries_.GetSize();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (entries_[mid].KeyCode < keyCode)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The lower bound places the entry before existing ones with its key code, which is why the newest
// wins.
bool GmvTextKeyMap::AddEntry(const GmvTextKeyMapEntry& entry) {
    const size_t at = LowerBound(entry.KeyCode);
    const size_t n = entries_.GetSize();
    if (!entries_.Resize(n + 1)) return false;
    GmvTextKeyMapEntry* data = entries_.GetData();
    std::memmove(data + at + 1, data + at, (n - at) * sizeof(GmvTextKeyMapEntry));
    data[at] = entry;
    return true;
}

// Held modifiers beyond the entry's mask do not prevent a match.
const GmvTextKeyMapEntry* GmvTextKeyMap::FindEntry(int32_t keyCode, uint32_t modifiers, uint32_t event) const {
    for (size_t i = LowerBound(keyCode); i < entries_.GetSize() && entries_[i].KeyCode == keyCode; ++i) {
        const GmvTextKeyMapEntry& e = entries_[i];
        if (e.Event == event && (modifiers & e.ModifierMask) == e.ModifierMask) return &e;
    }
    return nullptr;
}
