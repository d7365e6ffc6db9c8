#pragma once
// Keyboard focus: the characters Tab walks through (the tab list), the request one key
// press builds against it, and the navigation memory that keeps a column or row across
// repeated arrow presses. The movie root owns one of each (GmvFocus.cpp).
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GMatrix2D.h"

class GmvScriptCharacter;

// What CollectTabbables fills: characters in collection order. Once a character with a tab
// index above 0 is met, only such characters are kept.
class GmvTabbableList {
public:
    std::vector<GmvScriptCharacter*> items;  // counted
    bool tabIndexMode = false;
    // Characters that accept focus but are not tab-enabled are collected too.
    bool includeFocusEnabled = false;

    GmvTabbableList() = default;
    GmvTabbableList(const GmvTabbableList&) = delete;
    GmvTabbableList& operator=(const GmvTabbableList&) = delete;
    ~GmvTabbableList() { Clear(); }

    // Adds a character (one reference), switching to tab-index mode at the first one with
    // an index above 0.
    void Add(GmvScriptCharacter* character);
    void Clear();
    // Tab-index order (stable: equal indexes keep collection order), else reading order.
    void Sort();
    // Reading order: rows whose top, bottom and centre all differ by more than 20 twips
    // go from the top; within a row from the left. Bounds in world twips.
    static bool ReadsBefore(const GRect<float>& a, const GRect<float>& b);
};

// The navigation memory and one key press's request.
struct GmvFocusRequest {
    GmvScriptCharacter* focused = nullptr;  // not counted: lives for the request
    int32_t index = -1;
    uint16_t lastKey = 0;
    GRect<float> reference;
    bool includeAll = false;
    bool prepared = false;
    // The key moved the request (it was Tab, or an arrow the focus rectangle allows).
    bool stepped = false;
    GmvScriptCharacter* result = nullptr;
};

// The world bounds of a character's focus area in twips.
GRect<float> Gmv_FocusWorldBounds(GmvScriptCharacter* character);
