/*
 * Reads the fields of placement tags straight from the body bytes stored behind each tag object; a
 * field that lies past the body's length reads as 0.
 */
#include "movieplayer/load/GmvControlTags.h"

#include <cstring>

#include "movieplayer/load/GmvStream.h"

void GmvPlaceObjectTag::SetUp() {
    GmvDataBitReader reader(GetData(), length_, 4);
    GMatrix2D m;
    reader.ReadMatrix(&m);
    reader.Align();
    // The colour transform counts as present only when the matrix read without failing and stopped
    // before the body's last byte.
    hasCxform_ = !reader.HasFailed() && length_ >= 1 && reader.GetBytePosition() < length_ - 1;
}

uint16_t GmvPlaceObjectTag::GetCharacterId() const {
    return length_ >= 2 ? uint16_t(GetData()[0] | GetData()[1] << 8) : 0;
}

uint16_t GmvPlaceObjectTag::GetDepth() const {
    return length_ >= 4 ? uint16_t(GetData()[2] | GetData()[3] << 8) : 0;
}

uint16_t GmvPlaceObject2Tag::GetDepth() const {
    // With clip actions the 4-byte slot sits between the flags and the depth, so a PlaceObject2
    // depth moves from byte 1 to byte 5 and a PlaceObject3 depth from byte 2 to byte 6.
    const uint32_t at = DepthOffset() + (HasClipActions() ? kClipActionSlotSize : 0);
    return at + 2 <= length_ ? uint16_t(GetData()[at] | GetData()[at + 1] << 8) : 0;
}

uint32_t GmvPlaceObject2Tag::GetClipActionSlot() const {
    if (!HasClipActions() || length_ < 1 + kClipActionSlotSize) return 0;
    uint32_t v;
    // The slot starts at byte 1, so it is copied rather than read through a pointer; it keeps host
    // byte order, unlike the fields read byte by byte.
    std::memcpy(&v, GetData() + 1, sizeof v);
    return v;
}

void GmvPlaceObject2Tag::SetClipActionSlot(uint32_t index) {
    if (!HasClipActions() || length_ < 1 + kClipActionSlotSize) return;
    std::memcpy(GetData() + 1, &index, sizeof index);
}
