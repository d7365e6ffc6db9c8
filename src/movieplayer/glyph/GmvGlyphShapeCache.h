#pragma once
// Synthetic styles of glyph outlines, for fonts without a bold or italic face: faux bold
// widens the outline sideways, faux italic shears it. Outlines are in font units of a
// 1024-unit em with y growing downwards.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"

class GmvFlattenedShape;
class GmvStroker;

class GmvGlyphShapeCache {
public:
    static constexpr float kDefaultBoldRatio = 0.055f;
    static constexpr float kDefaultItalicAngle = 0.3f;
    // The outline is stretched this much vertically while it is offset, so that the offset
    // moves vertical edges by its full amount and horizontal ones by a thousandth of it.
    static constexpr float kBoldStretch = 1000.0f;

    // x' = x + tan(-angle) * y: points above the baseline (negative y) lean right.
    static GMatrix2D MakeItalicShear(float angle);

    // The sign that makes a positive offset grow the glyph: that of the contour reaching
    // furthest out (the last one to widen the running bounds), by its shoelace sum.
    static float OutlineSign(const GmvFlattenedShape& outline);

    // Replaces `out` with the styled copy of `outline`: widened by boldRatio x 1024 units in
    // all when `bold`, then sheared by the italic matrix when `italic`.
    static void BuildStyledOutline(const GmvFlattenedShape& outline, bool bold, bool italic, float boldRatio,
                                   const GMatrix2D& shear, GmvStroker* stroker, GmvFlattenedShape* out);
};
