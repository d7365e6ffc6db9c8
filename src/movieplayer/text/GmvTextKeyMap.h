#pragma once
// The text editor's key map (state 25): key events to editor actions, kept sorted by key
// code with the most recently added binding of a key first, so that a binding with
// modifiers added after the plain one wins when its modifiers are down.
#include <cstdint>

#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvStateRefBase.h"

enum GmvTextKeyAction : int32_t {
    KeyAct_None = 0,
    KeyAct_EnterSelectionMode = 2,
    KeyAct_LeaveSelectionMode = 3,
    KeyAct_Left = 4,
    KeyAct_Right = 5,
    KeyAct_Up = 6,
    KeyAct_Down = 7,
    KeyAct_PageUp = 8,
    KeyAct_PageDown = 9,
    KeyAct_LineStart = 10,
    KeyAct_LineEnd = 11,
    KeyAct_PageStart = 12,
    KeyAct_PageEnd = 13,
    KeyAct_DocumentStart = 14,
    KeyAct_DocumentEnd = 15,
    KeyAct_Backspace = 16,
    KeyAct_Delete = 17,
    KeyAct_NewLine = 18,
    KeyAct_Copy = 19,
    KeyAct_Paste = 20,
    KeyAct_Cut = 21,
    KeyAct_SelectAll = 22,
};

struct GmvTextKeyMapEntry {
    enum : uint32_t { Mod_Shift = 1, Mod_Ctrl = 2 };
    enum : uint32_t { Event_KeyDown = 0, Event_KeyUp = 1 };
    int32_t Action = KeyAct_None;
    int32_t KeyCode = 0;
    uint32_t ModifierMask = 0;
    uint32_t Event = Event_KeyDown;
};

class GmvTextKeyMap : public GmvStateRefBase {
public:
    GmvTextKeyMap();

    GmvTextKeyMap* InitDefaults();
    bool AddEntry(const GmvTextKeyMapEntry& entry);
    // The first binding of the key for the event whose modifiers are all down; null when none.
    const GmvTextKeyMapEntry* FindEntry(int32_t keyCode, uint32_t modifiers, uint32_t event) const;
    size_t GetCount() const { return entries_.GetSize(); }
    const GmvTextKeyMapEntry& GetEntry(size_t i) const { return entries_[i]; }

private:
    size_t LowerBound(int32_t keyCode) const;

    GmvArrayStorage<GmvTextKeyMapEntry> entries_;
};
