#pragma once
// How the segments of an input-method composition look, one style per segment kind, with a
// mask of the kinds that were set.
#include <cstdint>

#include "movieplayer/text/GmvTextHighlighter.h"

class GASObjectInterface;

struct GmvTextCompositionStyle {
    uint32_t BackgroundColor = 0;
    uint32_t TextColor = 0;
    uint32_t UnderlineColor = 0;
    uint8_t Flags = 0;  // as GmvTextHighlightRange::Flags

    // Puts the style's colours and flags onto a highlight range.
    void ApplyTo(GmvTextHighlightRange* range) const;
};

struct GmvTextCompositionStyles {
    enum Kind : uint32_t {
        Kind_Composition = 0, Kind_Clause = 1, Kind_Converted = 2, Kind_PhraseLengthAdj = 3, Kind_LowConfidence = 4,
        Kind_Count = 5, Kind_Unknown = 5,
    };

    GmvTextCompositionStyle Styles[Kind_Count];
    uint32_t Mask = 0;

    void InitDefaults();
    // The kind a segment name stands for; names compare exactly, others are Kind_Unknown.
    static Kind SegmentKind(const char* name);
    bool Set(uint32_t kind, const GmvTextCompositionStyle& style);
    // Takes over every style `other` has set.
    void SetStyles(const GmvTextCompositionStyles& other);
    // The styles of a text field or the TextField prototype: its own, else those of the
    // first TextField prototype up its chain that has them; null for none.
    static const GmvTextCompositionStyles* Find(GASObjectInterface* object);
};
