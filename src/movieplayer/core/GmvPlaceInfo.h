#pragma once
// A placement as a PlaceObject tag or a duplication describes it: which fields are given,
// the depth and character, the transforms, the name and the clip-event handlers parsed
// from the tag.
#include <cstdint>

#include "movieplayer/core/GmvFilterList.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvColorTransform.h"

class GmvClipActionArray;

struct GmvPlaceInfo {
    enum Present : uint32_t {
        Has_PlaceKind = 0x1,
        Has_CharacterId = 0x2,
        Has_Matrix = 0x4,
        Has_ColorTransform = 0x8,
        Has_Ratio = 0x10,
        Has_Filters = 0x20,
        Has_ClipDepth = 0x40,
        Has_BlendMode = 0x80,
    };
    enum PlaceKind : uint32_t {
        Place_Add = 0,
        Place_Move = 1,
        Place_Replace = 2,
    };

    uint32_t flags = 0;
    // Internal depth: tags give 16 bits, script placements reach 0x7EFFFFFD.
    int32_t depth = 0;
    uint32_t characterId = 0;  // scripts place the built-in ids 65537 and up
    GMatrix2D matrix;
    GmvColorTransform colorTransform;
    float ratio = 0.0f;
    // Inside the stored tag body, NUL-terminated; null when the tag names nothing.
    const char* name = nullptr;
    uint16_t clipDepth = 0;
    uint8_t blendMode = 0;
    // PlaceObject3 only.
    GCountedRef<GmvFilterList> filters;
    // The handler records the tag object parsed and keeps; null when none.
    const GmvClipActionArray* clipActions = nullptr;
    uint32_t placeKind = Place_Add;

    GmvPlaceInfo() = default;
    // The place record of a duplication: no filters; the presence flags say which of the
    // optional parts were given, while ratio and clip depth are stored without flags.
    GmvPlaceInfo(uint32_t id, int32_t atDepth, bool hasColorTransform, const GmvColorTransform& cxform,
                 bool hasMatrix, const GMatrix2D& m, float placeRatio, uint16_t placeClipDepth, bool hasBlendMode,
                 uint8_t mode)
        : depth(atDepth), characterId(id), ratio(placeRatio), clipDepth(placeClipDepth) {
        if (hasMatrix) {
            flags |= Has_Matrix;
            matrix = m;
        }
        if (hasColorTransform) {
            flags |= Has_ColorTransform;
            colorTransform = cxform;
        }
        if (hasBlendMode) {
            flags |= Has_BlendMode;
            blendMode = mode;
        }
    }
};
