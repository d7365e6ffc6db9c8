/*
 * Writes the shared movie records bit by bit through a BitWriter. Each writer picks a field width,
 * either the forced value or the widest value it must hold, checks it against the limit of its
 * width field through FieldBits, and writes the width before the values. A failure is recorded on
 * the writer, and writing goes on with a clamped width or a truncated count, so the stream keeps
 * its layout. WriteShapeWithStyle writes the style arrays, then WriteShapeRecords works out the
 * index widths of each style group before writing its records.
 */
#include "swf/Records.h"

#include <algorithm>

namespace swf {

namespace {

// Starts at 0 and takes the largest SignedBits result, so a group of fields shares the width of
// its widest member.
int Widest(std::initializer_list<int32_t> values) {
    int n = 0;
    for (int32_t v : values) n = std::max(n, SignedBits(v));
    return n;
}

// Chooses the width of a signed field group, checking it against the width field's limit.
int FieldBits(BitWriter& w, int forced, int natural, int limit, const char* what) {
    // A choice that is too wide fails but returns the limit, so the width written into the 5- or
    // 4-bit field that follows stays in range.
    const int n = forced >= 0 ? forced : natural;
    if (n > limit) {
        w.Fail(std::string(what) + " needs " + std::to_string(n) + " bits, more than " +
               std::to_string(limit));
        return limit;
    }
    return n;
}

void WriteStyleCount(BitWriter& w, size_t n, int version, bool extendedOnVersion1,
                     const char* what) {
    // Counts below 255 fit one byte; the byte 0xFF is kept as the escape that announces a 16-bit
    // count.
    if (n < 255) {
        w.U8(uint8_t(n));
    } else if (version >= 2) {
        // Counts over 65535 fail but still write their low 16 bits, so the record keeps its
        // length.
        if (n > 0xFFFF) w.Fail(std::string(what) + " count beyond 65535");
        w.U8(0xFF);
        w.U16(uint16_t(n));
    } else if (n == 255 && extendedOnVersion1) {
        w.U8(0xFF);
    } else {
        // Example: 300 styles on version 1 fail and write the low byte 44.
        w.Fail(std::string(what) + " count " + std::to_string(n) + " does not fit the first shape form");
        w.U8(uint8_t(n));
    }
}

}  // namespace

void WriteRgb(BitWriter& w, const Rgba& c) {
    w.U8(c.r);
    w.U8(c.g);
    w.U8(c.b);
}

void WriteRgba(BitWriter& w, const Rgba& c) {
    WriteRgb(w, c);
    w.U8(c.a);
}

void WriteRect(BitWriter& w, const Rect& r) {
    // Each bit record here starts on a byte boundary, hence the Align; the 5-bit width field caps
    // the coordinates at 31 bits.
    w.Align();
    const int n = FieldBits(w, r.bits, Widest({r.xMin, r.xMax, r.yMin, r.yMax}), 31, "RECT");
    w.UB(5, uint32_t(n));
    w.SB(n, r.xMin);
    w.SB(n, r.xMax);
    w.SB(n, r.yMin);
    w.SB(n, r.yMax);
}

void WriteMatrix(BitWriter& w, const Matrix& m) {
    w.Align();
    // Each optional part is announced by its flag. The translate part has no flag and always
    // writes its width, and a width of 0 writes no coordinates.
    w.Flag(m.hasScale);
    if (m.hasScale) {
        const int n = FieldBits(w, m.scaleBits, Widest({m.scaleX, m.scaleY}), 31, "MATRIX scale");
        w.UB(5, uint32_t(n));
        w.SB(n, m.scaleX);
        w.SB(n, m.scaleY);
    }
    w.Flag(m.hasRotate);
    if (m.hasRotate) {
        const int n =
            FieldBits(w, m.rotateBits, Widest({m.rotateSkew0, m.rotateSkew1}), 31, "MATRIX rotate");
        w.UB(5, uint32_t(n));
        w.SB(n, m.rotateSkew0);
        w.SB(n, m.rotateSkew1);
    }
    const int n =
        FieldBits(w, m.translateBits, Widest({m.translateX, m.translateY}), 31, "MATRIX translate");
    w.UB(5, uint32_t(n));
    if (n > 0) {
        w.SB(n, m.translateX);
        w.SB(n, m.translateY);
    }
}

void WriteCxForm(BitWriter& w, const CxForm& c, bool withAlpha) {
    w.Align();
    const int channels = withAlpha ? 4 : 3;
    // The width covers only the channels and term groups that are written: a three-channel
    // add-only transform ignores every multiply term and the alpha add term.
    int natural = 0;
    for (int i = 0; i < channels; ++i) {
        if (c.hasMult) natural = std::max(natural, SignedBits(c.mult[i]));
        if (c.hasAdd) natural = std::max(natural, SignedBits(c.add[i]));
    }
    // The flags go add before multiply, while the values go multiply before add.
    w.Flag(c.hasAdd);
    w.Flag(c.hasMult);
    // The width field has 4 bits, hence the limit of 15.
    const int n = FieldBits(w, c.bits, natural, 15, "CXFORM");
    w.UB(4, uint32_t(n));
    if (c.hasMult)
        for (int i = 0; i < channels; ++i) w.SB(n, c.mult[i]);
    if (c.hasAdd)
        for (int i = 0; i < channels; ++i) w.SB(n, c.add[i]);
}

Filter Filter::DropShadow(Rgba c, int32_t blurX, int32_t blurY, int32_t angle, int32_t distance,
                          uint16_t strength, uint8_t passes) {
    // The type numbers set by the three factories match the cases of WriteFilterList.
    Filter f;
    f.type = 0;
    f.color = c;
    f.blurX = blurX;
    f.blurY = blurY;
    f.angle = angle;
    f.distance = distance;
    f.strength = strength;
    f.passes = passes;
    return f;
}

Filter Filter::Blur(int32_t blurX, int32_t blurY, uint8_t passes) {
    Filter f;
    f.type = 1;
    f.blurX = blurX;
    f.blurY = blurY;
    f.passes = passes;
    return f;
}

Filter Filter::Glow(Rgba c, int32_t blurX, int32_t blurY, uint16_t strength, uint8_t passes) {
    Filter f;
    f.type = 2;
    f.color = c;
    f.blurX = blurX;
    f.blurY = blurY;
    f.strength = strength;
    f.passes = passes;
    return f;
}

void WriteFilterList(BitWriter& w, const std::vector<Filter>& filters, std::optional<uint8_t> count) {
    // An override skips this check. Without one, more than 255 filters fail, and the byte holds
    // the low eight bits of the size, so 256 filters write 0.
    if (!count && filters.size() > 255) w.Fail("more than 255 filters");
    w.U8(count.value_or(uint8_t(filters.size())));
    for (const Filter& f : filters) {
        w.U8(f.type);
        // Inner, knockout and composite take the top three bits and the pass count the low five,
        // so passes above 31 lose their high bits; blur writes the passes in the top five bits
        // instead.
        const uint8_t shadowFlags = uint8_t((f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) |
                                            (f.compositeSource ? 0x20 : 0) | (f.passes & 0x1F));
        switch (f.type) {
        case 0:
            WriteRgba(w, f.color);
            w.I32(f.blurX);
            w.I32(f.blurY);
            w.I32(f.angle);
            w.I32(f.distance);
            w.U16(f.strength);
            w.U8(shadowFlags);
            break;
        case 1:
            w.I32(f.blurX);
            w.I32(f.blurY);
            w.U8(uint8_t((f.passes & 0x1F) << 3));
            break;
        case 2:
            WriteRgba(w, f.color);
            w.I32(f.blurX);
            w.I32(f.blurY);
            w.U16(f.strength);
            w.U8(shadowFlags);
            break;
        default:
            // Any other type writes its `raw` bytes verbatim after the type byte.
            w.Raw(f.raw);
            break;
        }
    }
}

void WriteFillStyle(BitWriter& w, const FillStyle& f, int version) {
    // The type bits pick the body: 0x00 solid, any type with 0x10 set a gradient, any with 0x40
    // set but not 0x10 a bitmap, and the rest only the type byte. A type such as 0x50 is written
    // as a gradient because 0x10 is tested first.
    w.U8(f.type);
    if (f.type == 0x00) {
        // Colours carry alpha from version 3 on, here and in the gradient records.
        if (version >= 3)
            WriteRgba(w, f.color);
        else
            WriteRgb(w, f.color);
    } else if (f.type & 0x10) {
        WriteMatrix(w, f.matrix);
        if (f.gradient.size() > 15) w.Fail("a gradient holds at most 15 records");
        // Spread takes bits 7-6, interpolation bits 5-4 and the record count the low four bits, so
        // 17 records fail and write a count of 1.
        w.U8(uint8_t((f.spread & 3) << 6 | (f.interpolation & 3) << 4 | (f.gradient.size() & 0x0F)));
        for (const GradientRecord& g : f.gradient) {
            w.U8(g.ratio);
            if (version >= 3)
                WriteRgba(w, g.color);
            else
                WriteRgb(w, g.color);
        }
        // Only type 0x13 adds the focal point after the records.
        if (f.type == 0x13) w.I16(f.focalPoint);
    } else if (f.type & 0x40) {
        w.U16(f.bitmapId);
        WriteMatrix(w, f.matrix);
    }
}

void WriteLineStyle(BitWriter& w, const LineStyle& l, int version) {
    w.U16(l.width);
    if (version >= 4) {
        // First flag byte: startCap in bits 7-6, join in 5-4, then the fill, noHScale, noVScale
        // and pixelHinting flags in bits 3 to 0. The second byte holds noClose in bit 2 and endCap
        // in bits 1-0.
        w.U8(uint8_t((l.startCap & 3) << 6 | (l.join & 3) << 4 | (l.fill ? 0x08 : 0) |
                     (l.noHScale ? 0x04 : 0) | (l.noVScale ? 0x02 : 0) | (l.pixelHinting ? 0x01 : 0)));
        w.U8(uint8_t((l.noClose ? 0x04 : 0) | (l.endCap & 3)));
        // The miter limit appears only for join 2, and a fill style, when present, replaces the
        // colour.
        if (l.join == 2) w.U16(l.miterLimit);
        if (l.fill)
            WriteFillStyle(w, *l.fill, version);
        else
            WriteRgba(w, l.color);
    } else if (version == 3) {
        WriteRgba(w, l.color);
    } else {
        WriteRgb(w, l.color);
    }
}

void WriteFillStyles(BitWriter& w, const std::vector<FillStyle>& fills, int version,
                     std::optional<uint16_t> count) {
    // An override count is written as is, while every style in the vector still follows it.
    WriteStyleCount(w, count ? *count : fills.size(), version, true, "fill style");
    for (const FillStyle& f : fills) WriteFillStyle(w, f, version);
}

void WriteLineStyles(BitWriter& w, const std::vector<LineStyle>& lines, int version,
                     std::optional<uint16_t> count) {
    // Unlike fill styles, line styles have no lone 0xFF form on version 1.
    WriteStyleCount(w, count ? *count : lines.size(), version, false, "line style");
    for (const LineStyle& l : lines) WriteLineStyle(w, l, version);
}

void WriteShapeRecords(BitWriter& w, const std::vector<ShapeRecord>& records, int version,
                       size_t fillCount, size_t lineCount, bool endShape, int fillBits,
                       int lineBits) {
    // Index widths of the group that starts at record `from`: they hold the group's style
    // counts and every index written with them, up to and including the next new-styles record.
    auto groupBits = [&](size_t from, size_t fills, size_t lines, int& fb, int& lb) {
        // Starts from the group's style counts and raises them to the largest index used. Example:
        // 2 fills and a record with fill1 = 5 give UnsignedBits(5) instead of UnsignedBits(2).
        uint32_t maxFill = uint32_t(fills), maxLine = uint32_t(lines);
        for (size_t i = from; i < records.size(); ++i) {
            const ShapeRecord& r = records[i];
            if (r.kind != ShapeRecord::Kind::StyleChange) continue;
            if (r.fill0) maxFill = std::max(maxFill, *r.fill0);
            if (r.fill1) maxFill = std::max(maxFill, *r.fill1);
            if (r.line) maxLine = std::max(maxLine, *r.line);
            // The new-styles record's own indexes are still written with the old widths, so it is
            // scanned before stopping.
            if (r.newStyles) break;
        }
        fb = UnsignedBits(maxFill);
        lb = UnsignedBits(maxLine);
    };

    int fb = 0, lb = 0;
    groupBits(0, fillCount, lineCount, fb, lb);
    // Forced widths apply to the first group only; each new-styles group recomputes its own.
    if (fillBits >= 0) fb = fillBits;
    if (lineBits >= 0) lb = lineBits;
    // Widths over 15 fail, but they are still written through the 4-bit fields.
    if (fb > 15 || lb > 15) w.Fail("style index width beyond 15 bits");
    w.Align();
    w.UB(4, uint32_t(fb));
    w.UB(4, uint32_t(lb));

    for (size_t i = 0; i < records.size(); ++i) {
        const ShapeRecord& r = records[i];
        switch (r.kind) {
        case ShapeRecord::Kind::StyleChange: {
            // A style-change record is a 0 type bit and five flags; with no flag set, these six
            // zero bits match the end record written after the loop.
            w.UB(1, 0);
            w.Flag(r.newStyles);
            w.Flag(r.line.has_value());
            w.Flag(r.fill1.has_value());
            w.Flag(r.fill0.has_value());
            w.Flag(r.hasMove);
            if (r.hasMove) {
                const int n = FieldBits(w, r.bits, Widest({r.moveX, r.moveY}), 31, "move");
                w.UB(5, uint32_t(n));
                w.SB(n, r.moveX);
                w.SB(n, r.moveY);
            }
            if (r.fill0) w.UB(fb, *r.fill0);
            if (r.fill1) w.UB(fb, *r.fill1);
            if (r.line) w.UB(lb, *r.line);
            if (r.newStyles) {
                // New style arrays take their counts from their vectors, with no override. The
                // widths of the following group are computed from the next record on.
                WriteFillStyles(w, r.fills, version);
                WriteLineStyles(w, r.lines, version);
                groupBits(i + 1, r.fills.size(), r.lines.size(), fb, lb);
                if (fb > 15 || lb > 15) w.Fail("style index width beyond 15 bits");
                w.UB(4, uint32_t(fb));
                w.UB(4, uint32_t(lb));
            }
            break;
        }
        case ShapeRecord::Kind::Line: {
            w.UB(1, 1);
            w.UB(1, 1);
            // When both deltas are non-zero, the general form writes two values; otherwise one
            // value follows a vertical flag. A zero-length line (0, 0) is written as horizontal
            // with dx 0.
            const bool general = r.dx != 0 && r.dy != 0;
            const bool vertical = r.dx == 0 && r.dy != 0;
            int natural = general ? Widest({r.dx, r.dy}) : SignedBits(vertical ? r.dy : r.dx);
            // The width field holds n - 2 in four bits, so widths run from 2 to 17; n = 5 writes
            // 3.
            natural = std::max(natural, 2);
            int n = FieldBits(w, r.bits, natural, 17, "edge");
            // A forced width below 2 fails and is raised to 2, so n - 2 stays non-negative.
            if (n < 2) {
                w.Fail("edge width below 2 bits");
                n = 2;
            }
            w.UB(4, uint32_t(n - 2));
            w.Flag(general);
            if (general) {
                w.SB(n, r.dx);
                w.SB(n, r.dy);
            } else {
                w.Flag(vertical);
                w.SB(n, vertical ? r.dy : r.dx);
            }
            break;
        }
        case ShapeRecord::Kind::Curve: {
            w.UB(1, 1);
            w.UB(1, 0);
            // A curve's four deltas share one width, with the same 2-to-17 range as lines.
            int n = FieldBits(w, r.bits, std::max(2, Widest({r.dx, r.dy, r.adx, r.ady})), 17, "curve");
            if (n < 2) {
                w.Fail("curve width below 2 bits");
                n = 2;
            }
            w.UB(4, uint32_t(n - 2));
            w.SB(n, r.dx);
            w.SB(n, r.dy);
            w.SB(n, r.adx);
            w.SB(n, r.ady);
            break;
        }
        }
    }
    // Six zero bits form the end record; the final Align pads the last byte.
    if (endShape) w.UB(6, 0);
    w.Align();
}

void WriteShapeWithStyle(BitWriter& w, const Shape& s, int version) {
    // The counts written may come from the overrides, but the index widths follow the real vector
    // sizes.
    WriteFillStyles(w, s.fills, version, s.fillCount);
    WriteLineStyles(w, s.lines, version, s.lineCount);
    WriteShapeRecords(w, s.records, version, s.fills.size(), s.lines.size(), s.endShape, s.fillBits,
                      s.lineBits);
}

}  // namespace swf
