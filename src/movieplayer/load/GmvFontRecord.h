#pragma once
// A font the movie defines: its id, the font read from its tag (a reference held) and the
// binding index its resource takes in every binding. Records live in the movie's tag-data
// memory and are listed in file order; the link is published with release order because
// bindings walk the list on other threads while the load run appends to it.
#include <atomic>
#include <cstdint>

class GmvFont;

struct GmvFontRecord {
    uint32_t FontId = 0;
    GmvFont* Font = nullptr;
    uint32_t BindIndex = 0;
    std::atomic<GmvFontRecord*> Next{nullptr};
};
