#pragma once
// The control tags the loaders keep for a frame: placements (their bodies kept as bytes and
// decoded when the frame plays), removals, the background colour and the import tag that
// runs an imported movie's init actions. They live in the movie's tag-data memory, their
// stored bytes right behind them; the sprite machinery gives them their execute, snapshot
// and trace operations.
#include <cstdint>

#include "movieplayer/core/GmvExecuteTag.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/kernel/GColor.h"

class GmvCharDefinition;

// PlaceObject: CharacterId, Depth, MATRIX and an optional CXFORM, as in the file.

class GmvPlaceObjectTag : public GmvExecuteTag {
public:
    explicit GmvPlaceObjectTag(uint32_t length) : length_(length) {}
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) override;
    bool GetPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite) override;
    bool ReadPlaceInfo(GmvPlaceInfo* out) const;
    // Finds whether a colour transform follows the matrix: it does when the matrix that
    // starts at byte 4 ends at least two bytes before the body's end.
    void SetUp();
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint8_t* GetData() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint32_t GetLength() const { return length_; }
    bool HasColorTransform() const { return hasCxform_; }
    // Kind, character and matrix, and the colour transform when there is one.
    uint32_t GetPlaceFlags() const { return hasCxform_ ? 15u : 7u; }
    uint16_t GetCharacterId() const;
    uint16_t GetDepth() const;

private:
    uint32_t length_;
    bool hasCxform_ = false;
};

// PlaceObject2 and PlaceObject3 bodies. With clip actions (bit 7 of the flags byte) the
// flags byte is followed by a 32-bit slot before the rest of the body; the slot holds the
// index of the parsed clip actions in the definition's table of them (0: not parsed yet).
class GmvPlaceObject2Tag : public GmvExecuteTag {
public:
    static constexpr uint32_t kClipActionSlotSize = 4;
    explicit GmvPlaceObject2Tag(uint32_t length) : length_(length) {}
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) override;
    bool GetPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite) override { return ReadPlaceInfo(out, sprite); }
    // Reads the stored body with its bounds; the clip actions are parsed once into the
    // sprite's definition. False when the body is cut before the depth.
    bool ReadPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite);
    // 0 place, 1 move, 2 replace.
    uint32_t GetPlaceType() const;
    virtual bool IsPlaceObject3() const { return false; }
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint8_t* GetData() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint32_t GetLength() const { return length_; }
    // The first flags byte as stored.
    uint8_t GetFlagsByte() const { return length_ ? GetData()[0] : 0; }
    bool HasClipActions() const { return (GetFlagsByte() & 0x80) != 0; }
    // The parts the record gives, as the place record's presence flags: the flags byte
    // without the name and clip-action bits (PlaceObject3 adds its second byte's).
    virtual uint32_t GetPlaceFlags() const { return GetFlagsByte() & ~0xA0u; }
    // Byte 1, or byte 5 behind the slot.
    uint16_t GetDepth() const;
    uint32_t GetClipActionSlot() const;
    void SetClipActionSlot(uint32_t index);
    // The width of clip-event flags the shared place code reads: 3 for files before
    // version 6 (16-bit flags), 6 from version 6 (32-bit flags).
    virtual uint32_t GetVersionClass() const { return 6; }

protected:
    // Where the depth lies in a body without the slot.
    virtual uint32_t DepthOffset() const { return 1; }

private:
    uint32_t length_;
};

// The PlaceObject2 record of files before version 6.
class GmvPlaceObject2TagV3 : public GmvPlaceObject2Tag {
public:
    using GmvPlaceObject2Tag::GmvPlaceObject2Tag;
    uint32_t GetVersionClass() const override { return 3; }
};

// PlaceObject3: a second flags byte follows the first, so the depth lies one byte later.
class GmvPlaceObject3Tag : public GmvPlaceObject2Tag {
public:
    using GmvPlaceObject2Tag::GmvPlaceObject2Tag;
    bool IsPlaceObject3() const override { return true; }
    // The second byte's filters bit as 0x20, its further bits from 0x80 up (blend mode 0x80).
    uint32_t GetPlaceFlags() const override;

protected:
    uint32_t DepthOffset() const override { return 2; }
};

// The placement an image loaded as a movie carries in its only frame: the image's shape
// definition placed as the timeline places it, with no name and no clip actions.
class GmvPlaceImageTag : public GmvExecuteTag {
public:
    // Takes a reference to the definition.
    GmvPlaceImageTag(GmvCharDefinition* resource, uint16_t characterId, int32_t depth);
    ~GmvPlaceImageTag() override;
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) override;
    bool GetPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite) override;

private:
    GmvCharDefinition* resource_;
    GmvPlaceInfo place_;
};

class GmvRemoveObjectTag : public GmvExecuteTag {
public:
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) override;
    uint16_t CharacterId = 0;
    uint16_t Depth = 0;
};

class GmvRemoveObject2Tag : public GmvExecuteTag {
public:
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) override;
    uint16_t Depth = 0;
};

class GmvSetBackgroundColorTag : public GmvExecuteTag {
public:
    // Level 0's root only, and only the first time a movie gives a colour.
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    GColor Color;
};

// Runs the init actions of the imported movie at an import index of the executing movie;
// the second form skips the import when it is the executing movie itself.
class GmvImportExecuteTag : public GmvExecuteTag {
public:
    GmvImportExecuteTag(uint32_t importIndex, bool skipOwnBinding)
        : ImportIndex(importIndex), SkipOwnBinding(skipOwnBinding) {}
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    uint32_t ImportIndex;
    bool SkipOwnBinding;
};
