#pragma once
// The net effect of the place and remove tags of a range of frames, kept per depth, so that
// a goto changes the display list once instead of creating and unloading the characters
// that the skipped frames place and take away again.
#include <cstdint>
#include <vector>

class GmvExecuteTag;
class GmvSprite;

struct GmvSnapshotEntry {
    enum Kind : uint8_t { Kind_Place = 0, Kind_Move = 1, Kind_Replace = 2, Kind_Remove = 3 };
    enum Flags : uint8_t { Flag_Updated = 0x1, Flag_Removed = 0x2 };
    // The base place tag, then the tag that last set each property, in the order of the
    // place record's presence bits (kind, id, matrix, colour transform, ratio, filters,
    // clip depth, blend mode).
    static constexpr uint32_t kTagSlots = 9;

    uint32_t createFrame = 0;
    int32_t depth = 0;
    GmvExecuteTag* tags[kTagSlots] = {};
    uint8_t kind = Kind_Place;
    uint8_t flags = 0;
};

class GmvTimelineSnapshot {
public:
    // Absolute: built from frame 0 for a backward goto; relative: the frames a forward goto
    // skips, where removals must reach characters placed before the range.
    enum Mode { Mode_Absolute, Mode_Relative };

    GmvTimelineSnapshot(GmvSprite* sprite, Mode mode) : sprite_(sprite), mode_(mode) { entries_.reserve(50); }

    Mode GetMode() const { return mode_; }
    GmvSprite* GetSprite() const { return sprite_; }

    // A place tag's record. `placeKind` is -1 for the first kind of place tag, which has no
    // mode; `carried` holds the place record's presence bits of the properties it gives.
    void AddPlace(GmvExecuteTag* tag, uint32_t frame, int32_t depth, int placeKind, uint32_t carried);
    void AddRemove(int32_t depth);

    // Plays the net changes into the sprite's display list in depth order.
    void Apply();

    const std::vector<GmvSnapshotEntry>& GetEntries() const { return entries_; }

private:
    // The last entry at the depth, or -1.
    int32_t Find(int32_t depth) const;
    GmvSnapshotEntry& Insert(int32_t depth);
    bool PlacesWithUnloadHandler(const GmvSnapshotEntry& entry) const;

    GmvSprite* sprite_;
    Mode mode_;
    std::vector<GmvSnapshotEntry> entries_;  // sorted by depth; equal depths in order of adding
};
