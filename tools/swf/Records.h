#pragma once
// The records that movie tags share: rectangles, matrices, colour transforms, colours, filters,
// fill and line styles and shape records. Each field width is the smallest that holds the
// values unless a width is forced (a forced width too small for a value writes its low bits,
// which is how tests write records the reader must cope with).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/BitWriter.h"

namespace swf {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
inline bool operator==(const Rgba& x, const Rgba& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

void WriteRgb(BitWriter& w, const Rgba& c);
void WriteRgba(BitWriter& w, const Rgba& c);

// Rectangle in twips.
struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int bits = -1;  // forced field width, -1 for the smallest
};
void WriteRect(BitWriter& w, const Rect& r);

// Scale and rotate-skew terms are 16.16 fixed point; the translation is in twips. The first
// rotate-skew term is the skew from x (row 2, column 1), the second the skew from y.
struct Matrix {
    bool hasScale = false;
    int32_t scaleX = 0x10000, scaleY = 0x10000;
    bool hasRotate = false;
    int32_t rotateSkew0 = 0, rotateSkew1 = 0;
    int32_t translateX = 0, translateY = 0;
    int scaleBits = -1, rotateBits = -1, translateBits = -1;

    static Matrix Translate(int32_t x, int32_t y) {
        Matrix m;
        m.translateX = x;
        m.translateY = y;
        return m;
    }
    static Matrix Scale(int32_t sx, int32_t sy, int32_t x = 0, int32_t y = 0) {
        Matrix m = Translate(x, y);
        m.hasScale = true;
        m.scaleX = sx;
        m.scaleY = sy;
        return m;
    }
};
void WriteMatrix(BitWriter& w, const Matrix& m);

// Multiply terms are 8.8 fixed point (256 = 1.0), add terms colour units; channel order red,
// green, blue, alpha. Without alpha only the first three of each are written.
struct CxForm {
    bool hasMult = false, hasAdd = false;
    int32_t mult[4] = {256, 256, 256, 256};
    int32_t add[4] = {0, 0, 0, 0};
    int bits = -1;
};
void WriteCxForm(BitWriter& w, const CxForm& c, bool withAlpha);

// One entry of a filter list. Blur sizes, angle (radians) and distance (pixels) are 16.16 fixed
// point, the strength 8.8. Types other than drop shadow (0), blur (1) and glow (2) write `raw`
// as their body.
struct Filter {
    uint8_t type = 0;
    Rgba color;
    int32_t blurX = 0x40000, blurY = 0x40000;
    int32_t angle = 0, distance = 0;
    uint16_t strength = 0x100;
    bool inner = false, knockout = false, compositeSource = true;
    uint8_t passes = 1;
    std::vector<uint8_t> raw;

    static Filter DropShadow(Rgba c, int32_t blurX, int32_t blurY, int32_t angle, int32_t distance,
                             uint16_t strength, uint8_t passes = 1);
    static Filter Blur(int32_t blurX, int32_t blurY, uint8_t passes = 1);
    static Filter Glow(Rgba c, int32_t blurX, int32_t blurY, uint16_t strength, uint8_t passes = 1);
};
// A count byte then the filters; `count` replaces the count written.
void WriteFilterList(BitWriter& w, const std::vector<Filter>& filters,
                     std::optional<uint8_t> count = std::nullopt);

struct GradientRecord {
    uint8_t ratio = 0;
    Rgba color;
};

// Fill types: 0x00 solid, 0x10 linear, 0x12 radial, 0x13 focal radial, 0x40 to 0x43 bitmaps.
struct FillStyle {
    uint8_t type = 0x00;
    Rgba color;
    Matrix matrix;
    uint8_t spread = 0, interpolation = 0;
    std::vector<GradientRecord> gradient;
    int16_t focalPoint = 0;  // 8.8
    uint16_t bitmapId = 0;

    static FillStyle Solid(Rgba c) {
        FillStyle f;
        f.color = c;
        return f;
    }
    static FillStyle Gradient(uint8_t type, const Matrix& m, std::vector<GradientRecord> records) {
        FillStyle f;
        f.type = type;
        f.matrix = m;
        f.gradient = std::move(records);
        return f;
    }
    static FillStyle Bitmap(uint8_t type, uint16_t id, const Matrix& m) {
        FillStyle f;
        f.type = type;
        f.bitmapId = id;
        f.matrix = m;
        return f;
    }
};

// Caps: 0 round, 1 none, 2 square; joins: 0 round, 1 bevel, 2 miter. The second form (shapes
// of version 4) writes the flags, the miter limit (8.8) for miter joins, and the fill when one
// is given instead of the colour.
struct LineStyle {
    uint16_t width = 20;
    Rgba color;
    uint8_t startCap = 0, endCap = 0, join = 0;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    uint16_t miterLimit = 3 << 8;
    std::optional<FillStyle> fill;
};

// Shape records. Move and edge coordinates are in twips; edges are relative to the pen.
struct ShapeRecord {
    enum class Kind { StyleChange, Line, Curve } kind = Kind::StyleChange;
    bool hasMove = false;
    int32_t moveX = 0, moveY = 0;
    std::optional<uint32_t> fill0, fill1, line;
    bool newStyles = false;
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    int32_t dx = 0, dy = 0;    // line delta, or curve control delta
    int32_t adx = 0, ady = 0;  // curve anchor delta
    int bits = -1;             // forced coordinate width (move, or edge)

    static ShapeRecord Move(int32_t x, int32_t y) {
        ShapeRecord r;
        r.hasMove = true;
        r.moveX = x;
        r.moveY = y;
        return r;
    }
    static ShapeRecord Style(std::optional<uint32_t> f0, std::optional<uint32_t> f1,
                             std::optional<uint32_t> ln) {
        ShapeRecord r;
        r.fill0 = f0;
        r.fill1 = f1;
        r.line = ln;
        return r;
    }
    static ShapeRecord Line(int32_t dx, int32_t dy) {
        ShapeRecord r;
        r.kind = Kind::Line;
        r.dx = dx;
        r.dy = dy;
        return r;
    }
    static ShapeRecord Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        ShapeRecord r;
        r.kind = Kind::Curve;
        r.dx = cdx;
        r.dy = cdy;
        r.adx = adx;
        r.ady = ady;
        return r;
    }
};

// Style arrays and records of a shape. `version` is the DefineShape number (1 to 4): it picks
// RGB or RGBA colours, the extended counts and the second line-style form. Glyph and morph
// edges are written by WriteShapeRecords alone.
struct Shape {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<ShapeRecord> records;
    bool endShape = true;                          // false leaves out the end record
    std::optional<uint16_t> fillCount, lineCount;  // replace the counts written
    int fillBits = -1, lineBits = -1;              // forced index widths of the first group
};

void WriteFillStyle(BitWriter& w, const FillStyle& f, int version);
void WriteLineStyle(BitWriter& w, const LineStyle& l, int version);
void WriteFillStyles(BitWriter& w, const std::vector<FillStyle>& fills, int version,
                     std::optional<uint16_t> count = std::nullopt);
void WriteLineStyles(BitWriter& w, const std::vector<LineStyle>& lines, int version,
                     std::optional<uint16_t> count = std::nullopt);
// The 4-bit index widths, the records and the end record. The index widths of each group hold
// its style counts and every index its records use, so out-of-range indexes are written as given.
void WriteShapeRecords(BitWriter& w, const std::vector<ShapeRecord>& records, int version,
                       size_t fillCount, size_t lineCount, bool endShape = true, int fillBits = -1,
                       int lineBits = -1);
// Style arrays then records.
void WriteShapeWithStyle(BitWriter& w, const Shape& s, int version);

}  // namespace swf
