// The shape record reader and decoder on DefineShape tags and glyph outlines written by the
// SWF writer: stored record layout, style groups, counts, corruption and the style readers.
#include <cstring>

#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace shapetest;
using ShapeReader = ShapeTest;

TEST_F(ShapeReader, ASquareIsStoredWithItsCountsAndDecodesBack) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 255})};
    s.records = Square(100, 200, 400, 1);
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 2, s));
    // A null shape means the tag failed to load, so the log is printed with the failure.
    ASSERT_NE(shape, nullptr) << h->log->All();
    const uint8_t* r = shape->GetRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0] & 0x07, 0x05);  // fill count present, extended counts, no line count
    uint32_t layers, paths;
    shape->GetCounts(&layers, &paths);
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(paths, 1u);
    uint32_t fills;
    ASSERT_NE(shape->GetFillStyles(&fills), nullptr);
    EXPECT_EQ(fills, 1u);
    const std::vector<GmvPathElement> el = Elements(*shape);
    ASSERT_EQ(el.size(), 7u);
    EXPECT_EQ(el[0].Type, GmvPathElement::Kind_Start);
    // The start element carries the move-to point: Square(100, 200, 400, 1) begins at (100, 200).
    EXPECT_EQ(el[0].Cx, 100.0f);
    EXPECT_EQ(el[0].Cy, 200.0f);
    // The square's fill index 1 lands on the Fill1 side and Fill0 stays 0, meaning no fill.
    EXPECT_EQ(el[0].Fill1, 1);
    EXPECT_EQ(el[0].Fill0, 0);
    // Element 2 is the end of the second edge, 400 along each axis from the start: (100 + 400, 200
    // + 400) = (500, 600).
    EXPECT_EQ(el[2].Ax, 500.0f);
    EXPECT_EQ(el[2].Ay, 600.0f);
    // The element list has 7 entries: one start, four edges, the path end and the shape end.
    EXPECT_EQ(el[5].Type, GmvPathElement::Kind_EndPath);
    EXPECT_EQ(el[6].Type, GmvPathElement::Kind_EndShape);
    GRect<float> b;
    shape->GetBounds(&b);
    // The stored bounds are the tag's rectangle and are not computed from the edges. The edges
    // reach only 500, yet the right side reads 2000.
    EXPECT_EQ(b.right, 2000.0f);
}

TEST_F(ShapeReader, AShapeInsideASpriteIsReadButNotRegistered) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 255})};
    s.records = Square(0, 0, 100, 1);
    // Shape 6 is defined inside sprite 5, and shape 7 is defined at the top level. Both use the
    // same body.
    GmvMovieLoadData* d = Load({swf::DefineSprite(5, {ShapeTag(6, 3, s), swf::ShowFrameTag()}), ShapeTag(7, 3, s)});
    // The shape inside the sprite must not break the load.
    EXPECT_EQ(h->State(), GmvMovieLoadData::Load_Loaded) << h->log->All();
    // Only top-level definitions are reachable by id. The inner shape is parsed but never added.
    EXPECT_EQ(Shape(d, 6), nullptr);
    EXPECT_NE(Shape(d, 7), nullptr);
}

TEST_F(ShapeReader, TheFillCountExtensionDependsOnTheTag) {
    struct Case {
        int version;
        size_t fills;
    };
    // A DefineShape (version 1) fill count is a single byte, so 255 is its largest count. Version
    // 2 can reach 300, which needs the extended count form.
    for (const Case& c : {Case{1, 255}, Case{2, 300}}) {
        swf::Shape s;
        s.fills.assign(c.fills, swf::FillStyle::Solid({1, 2, 3, 255}));
        s.records = Square(0, 0, 100, uint32_t(c.fills));
        GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, c.version, s));
        ASSERT_NE(shape, nullptr) << c.version;
        uint32_t n;
        shape->GetFillStyles(&n);
        EXPECT_EQ(n, c.fills) << c.version;
        // The square uses the last fill index, so with 300 fills the decoder must carry an index
        // above 255 back out intact.
        EXPECT_EQ(Elements(*shape)[0].Fill1, int32_t(c.fills)) << c.version;
        // Bit 0x04 of the record header is set only when the tag allows extended counts, that is,
        // only for versions above 1.
        EXPECT_EQ(shape->GetRecord()[0] & 0x04, c.version > 1 ? 0x04 : 0) << c.version;
    }
}

// A DefineShape3 body of one solid fill and one line style followed by `records` bytes of
// vertical edges (2 bytes each) and the end record.
swf::Tag BodyOfRecordBytes(uint32_t recordBytes) {
    // The body holds the shape id, the bounds, one fill style and one line style. Both style lists
    // are written in the DefineShape3 form.
    swf::BitWriter w;
    w.U16(1);
    swf::WriteRect(w, {0, 100, 0, 100});
    swf::WriteFillStyles(w, {swf::FillStyle::Solid({0, 0, 0, 255})}, 3);
    swf::WriteLineStyles(w, {swf::LineStyle{}}, 3);
    w.U8(0x00);  // no index bits
    // Each edge is 1+1+4+1+1+8 = 16 bits, or 2 bytes. With recordBytes = 200 there are 99 edges.
    // The index byte, 198 edge bytes and the aligned end byte add up to exactly 200.
    for (uint32_t i = 0; i < (recordBytes - 2) / 2; ++i) {
        w.UB(1, 1);  // edge
        w.UB(1, 1);  // straight
        // The 4-bit field stores the delta width minus 2, so 6 means 8-bit deltas.
        w.UB(4, 6);  // 8-bit deltas
        w.UB(1, 0);  // not general
        w.UB(1, 1);  // vertical
        // A vertical edge stores only dy, here +5.
        w.SB(8, 5);
    }
    w.UB(6, 0);  // end
    w.Align();
    return swf::RawTag(swf::code::DefineShape3, w.Take());
}

TEST_F(ShapeReader, TheLengthFieldGrowsWithTheRecordSize) {
    struct Case {
        uint32_t records;
        unsigned lengthBytes;
    };
    for (const Case& c : {Case{200, 1}, Case{250, 2}}) {
        // The header keeps the length-field size minus one in bits 3-4.
        GmvRecordShapeWithStyles* shape = LoadShape(BodyOfRecordBytes(c.records));
        ASSERT_NE(shape, nullptr);
        const uint8_t* r = shape->GetRecord();
        EXPECT_EQ(((r[0] >> 3) & 3) + 1u, c.lengthBytes) << c.records;
        // header, length, two counts, the records, a 1-byte trailer pair
        EXPECT_EQ(shape->GetRecordLength(), 1 + c.lengthBytes + 4 + c.records + 2) << c.records;
        uint32_t layers, paths;
        shape->GetCounts(&layers, &paths);
        EXPECT_EQ(paths, 1u);
        EXPECT_EQ(layers, 1u);
    }
}

TEST_F(ShapeReader, ThreeHundredPathsGiveTwoByteTrailerCounts) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    // A single style record selects fill 1 on the Fill1 side. Every later Move then starts a new
    // path under that same style.
    s.records.push_back(swf::ShapeRecord::Style(std::nullopt, 1u, std::nullopt));
    for (int i = 0; i < 300; ++i) {
        s.records.push_back(swf::ShapeRecord::Move(i * 10, 0));
        s.records.push_back(swf::ShapeRecord::Line(5, 5));
    }
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 2, s));
    ASSERT_NE(shape, nullptr);
    // Header bits 5-6 hold the trailer count width. A value of 1 here follows from 300 paths,
    // which cannot fit in one byte.
    EXPECT_EQ((shape->GetRecord()[0] >> 5) & 3, 1);
    uint32_t layers, paths;
    shape->GetCounts(&layers, &paths);
    EXPECT_EQ(paths, 300u);
    EXPECT_EQ(layers, 1u);
    // The trailer agrees with a full decode.
    GmvShapeRecordDecoder d;
    // The second Init argument is false, as in every decode below. The decoder then walks the
    // whole record, path by path, until Kind_End.
    d.Init(shape->GetRecord(), false);
    while (d.GetKind() != GmvShapeRecordDecoder::Kind_End) d.NextPath();
    EXPECT_EQ(d.GetPathCount(), 300u);
    EXPECT_EQ(d.GetLayerCount(), 1u);
}

TEST_F(ShapeReader, NewStyleGroupsContinueTheStyleIndicesAndLeaveTheRecords) {
    swf::Shape s;
    s.fills.assign(5, swf::FillStyle::Solid({10, 20, 30, 255}));
    // The first square uses fill 2 of the five fills in the first group.
    s.records = Square(0, 0, 100, 2);
    swf::ShapeRecord more;
    more.newStyles = true;
    more.fills.assign(3, swf::FillStyle::Solid({40, 50, 60, 255}));
    more.lines = {swf::LineStyle{}};
    s.records.push_back(more);
    // The second square uses fill 3 of the new group, whose three fills follow the first five.
    for (const swf::ShapeRecord& r : Square(500, 0, 100, 3)) s.records.push_back(r);
    // The record six from the end is the second square's style record, because a Square is one
    // style record, one move and four lines. This line gives it line style 1 of the new group.
    s.records[s.records.size() - 6].line = 1u;
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 2, s));
    ASSERT_NE(shape, nullptr) << h->log->All();
    uint32_t fills, lines;
    const GmvShapeFillStyle* f = shape->GetFillStyles(&fills);
    shape->GetLineStyles(&lines);
    ASSERT_EQ(fills, 8u);
    EXPECT_EQ(lines, 1u);
    // f[7] is the last new fill. The color is packed ARGB: 40, 50, 60 at alpha 255 gives
    // 0xFF28323C.
    EXPECT_EQ(f[7].Color, 0xFF28323Cu);
    const std::vector<GmvPathElement> el = Elements(*shape);
    std::vector<int32_t> fill1s, lineStyles;
    for (const GmvPathElement& e : el) {
        if (e.Type != GmvPathElement::Kind_Start) continue;
        fill1s.push_back(e.Fill1);
        lineStyles.push_back(e.Line);
    }
    EXPECT_EQ(fill1s, (std::vector<int32_t>{2, 8}));
    EXPECT_EQ(lineStyles, (std::vector<int32_t>{0, 1}));
    // The first square is still open when the new styles come: it is closed by them and
    // counts in the second group, so the first group holds no path and is no layer.
    uint32_t layers, paths;
    shape->GetCounts(&layers, &paths);
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(paths, 2u);
    GmvShapeRecordDecoder d;
    d.Init(shape->GetRecord(), false);
    while (d.GetKind() != GmvShapeRecordDecoder::Kind_End) d.NextPath();
    EXPECT_EQ(d.GetLayerCount(), 1u);
    EXPECT_EQ(d.GetPathCount(), 2u);
    // Only the counts and bit widths of the new styles stay: 3 solid RGB fills (4 bytes each)
    // and one line (5 bytes) are cut out.
    swf::BitWriter w;
    swf::WriteShapeRecords(w, s.records, 2, 5, 0);
    // The expected length re-encodes the same records independently and subtracts the 17 style
    // bytes removed from the stored record.
    EXPECT_EQ(shape->GetRecordLength(), 1 + 1 + 2 + (w.Take().size() - 12 - 5) + 2);
}

TEST_F(ShapeReader, AFillIndexWithoutIndexBitsIsIgnored) {
    swf::Shape s;
    // With zero fill index bits, the square's fill index 1 cannot be written.
    s.fillBits = 0;
    s.records = Square(0, 0, 100, 1);
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 1, s));
    ASSERT_NE(shape, nullptr);
    const std::vector<GmvPathElement> el = Elements(*shape);
    ASSERT_FALSE(el.empty());
    EXPECT_EQ(el[0].Fill1, 0);
}

TEST_F(ShapeReader, StraightEdgesCarryOneOrTwoDeltas) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    // The path starts at (10, 10) and draws a closed triangle: down 50, right 70, then back
    // diagonally.
    s.records = {swf::ShapeRecord::Style(1u, std::nullopt, std::nullopt), swf::ShapeRecord::Move(10, 10),
                 swf::ShapeRecord::Line(0, 50), swf::ShapeRecord::Line(70, 0), swf::ShapeRecord::Line(-70, -50)};
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 1, s));
    ASSERT_NE(shape, nullptr);
    GmvShapeRecordDecoder d;
    d.Init(shape->GetRecord(), false);
    int32_t raw[4];
    // Each straight edge gives back two raw deltas. The axis an edge does not move along reads as
    // 0.
    ASSERT_EQ(d.ReadEdgeRaw(raw), 2u);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 50);
    ASSERT_EQ(d.ReadEdgeRaw(raw), 2u);
    EXPECT_EQ(raw[0], 70);
    EXPECT_EQ(raw[1], 0);
    ASSERT_EQ(d.ReadEdgeRaw(raw), 2u);
    EXPECT_EQ(raw[0], -70);
    EXPECT_EQ(raw[1], -50);
    // The three deltas cancel out: 10 + 0 + 70 - 70 = 10. After the last edge the decoder reports
    // the end.
    EXPECT_EQ(d.GetX(), 10.0f);
    EXPECT_EQ(d.GetKind(), GmvShapeRecordDecoder::Kind_End);
}

TEST_F(ShapeReader, ABodyThatRunsPastItsLengthBecomesTheEmptyRecordWithItsBounds) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    s.records = Square(0, 0, 100, 1);
    // Without its end record and the last byte of its last edge, the body's records run on
    // past its end.
    s.endShape = false;
    // The rectangle is given as xmin, xmax, ymin, ymax. That is why 1234 and 567 come back as
    // right and bottom.
    swf::Tag tag = ShapeTag(1, 3, s, {0, 1234, 0, 567});
    tag.body.pop_back();
    GmvRecordShapeWithStyles* shape = LoadShape(swf::RawTag(tag.code, tag.body));
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(h->log->Has(LogKind_Warning, "Error: Corrupted shape detected in file movie.swf\n")) << h->log->All();
    // A corrupted body is replaced by the 6-byte kEmptyRecord. The tag's bounds and its fill
    // styles are still kept.
    EXPECT_EQ(shape->GetRecordLength(), 6u);
    EXPECT_EQ(std::memcmp(shape->GetRecord(), GmvShapeRecordData::kEmptyRecord, 6), 0);
    GRect<float> b;
    shape->GetBounds(&b);
    EXPECT_EQ(b.right, 1234.0f);
    EXPECT_EQ(b.bottom, 567.0f);
    uint32_t fills;
    shape->GetFillStyles(&fills);
    EXPECT_EQ(fills, 1u);
    // The empty record decodes to a single element.
    EXPECT_EQ(Elements(*shape).size(), 1u);
    // The corruption is only a warning, and the movie still loads.
    EXPECT_EQ(h->State(), GmvMovieLoadData::Load_Loaded);
}

TEST_F(ShapeReader, TheStrokeExtentFollowsTheWidestLine) {
    swf::Shape s;
    swf::LineStyle thin, wide;
    thin.width = 40;
    wide.width = 100;
    s.lines = {thin, wide};
    s.records = {swf::ShapeRecord::Style(std::nullopt, std::nullopt, 2u), swf::ShapeRecord::Move(0, 0),
                 swf::ShapeRecord::Line(100, 0)};
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 2, s));
    ASSERT_NE(shape, nullptr);
    // The extent is the widest line width times 0.1: 100 twips gives 10. The thinner line of 40
    // twips plays no part.
    EXPECT_FLOAT_EQ(shape->GetStrokeExtent(), 10.0f);
    GmvRecordShape bare;
    // A shape with no line styles reports a default extent of 100.
    EXPECT_FLOAT_EQ(bare.GetStrokeExtent(), 100.0f);
}

TEST_F(ShapeReader, BoundsTakeTheCurveExtremeAndNotTheControlPoint) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    s.records = {swf::ShapeRecord::Style(1u, std::nullopt, std::nullopt), swf::ShapeRecord::Move(0, 0),
                 swf::ShapeRecord::Curve(10, 20, 10, -20), swf::ShapeRecord::Line(-20, 0)};
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 1, s));
    ASSERT_NE(shape, nullptr);
    GRect<float> b;
    shape->ComputeBounds(&b);
    EXPECT_FLOAT_EQ(b.left, 0);
    EXPECT_FLOAT_EQ(b.right, 20);
    EXPECT_FLOAT_EQ(b.top, 0);
    // The curve peaks at t = 0.5, where y = 2 · 0.5 · 0.5 · 20 = 10. The control point's y of 20
    // does not count.
    EXPECT_FLOAT_EQ(b.bottom, 10);
    GmvRecordShape empty;
    empty.ComputeBounds(&b);
    // With nothing to measure, the bounds stay at their inverted start values of ±1e10.
    EXPECT_EQ(b.left, 1e10f);
    EXPECT_EQ(b.top, 1e10f);
    EXPECT_EQ(b.right, -1e10f);
    EXPECT_EQ(b.bottom, -1e10f);
}

TEST_F(ShapeReader, TheSameShapeReadTwiceHashesAndComparesEqual) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    s.records = Square(0, 0, 300, 1);
    swf::Shape other = s;
    // The copy differs from the original in one edge delta only.
    other.records[3].dy = 301;
    GmvMovieLoadData* d = Load({ShapeTag(1, 2, s), ShapeTag(2, 2, s), ShapeTag(3, 2, other)});
    GmvRecordShapeWithStyles* a = Shape(d, 1);
    GmvRecordShapeWithStyles* b = Shape(d, 2);
    GmvRecordShapeWithStyles* c = Shape(d, 3);
    ASSERT_TRUE(a && b && c);
    // The two loads keep separate record buffers, yet they hash and compare equal by content.
    EXPECT_NE(a->GetRecord(), b->GetRecord());
    EXPECT_EQ(a->GetHash(), b->GetHash());
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_EQ(a->HashPaths(), b->HashPaths());
    EXPECT_TRUE(a->EqualsPaths(*b));
    EXPECT_FALSE(a->Equals(*c));
    EXPECT_FALSE(a->EqualsPaths(*c));
    EXPECT_NE(a->HashPaths(), c->HashPaths());
}

TEST_F(ShapeReader, DefineShape4SkipsItsFlagsByteAndReadsEdgeBounds) {
    swf::ShapeTag t;
    t.id = 1;
    t.version = 4;
    t.bounds = {0, 100, 0, 100};
    t.edgeBounds = {10, 90, 10, 90};
    // Bit 0x04 of the DefineShape4 flags byte is skipped, so Flag_NonZero stays clear.
    t.flags = 0x04;  // non-zero winding asked for
    t.shape.fills = {swf::FillStyle::Solid({0, 0, 0, 255})};
    t.shape.records = Square(10, 10, 80, 1);
    GmvRecordShapeWithStyles* shape = LoadShape(swf::DefineShape(t));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Flags & GmvShape::Flag_NonZero, 0);
    // Bounds come from the shape rectangle, and SecondBounds from the edge rectangle.
    EXPECT_EQ(shape->Bounds.right, 100.0f);
    EXPECT_EQ(shape->SecondBounds.left, 10.0f);
    EXPECT_EQ(Elements(*shape).size(), 7u);
}

TEST_F(ShapeReader, GlyphOutlinesReadWithoutStylesAndInTwentiethsForDefineFont3) {
    const std::vector<uint8_t> records = GlyphRecords(Square(200, 400, 1000, 1));
    // Tag 48 is DefineFont2 and tag 75 is DefineFont3. Only DefineFont3 coordinates are in
    // twentieths.
    for (uint32_t tag : {48u, 75u}) {
        GmvRecordShape* glyph = LoadGlyph(records, tag);
        ASSERT_NE(glyph, nullptr);
        EXPECT_TRUE(GlyphCapture::Result);
        // DefineFont3 values are scaled by 1/20. The move to 200 reads as 10, and the edge end at
        // 200 + 1000 reads as 60.
        const float scale = tag == 75 ? 0.05f : 1.0f;
        EXPECT_EQ((glyph->Flags & GmvShape::Flag_UnitsOf20) != 0, tag == 75);
        const std::vector<GmvPathElement> el = Elements(*glyph);
        ASSERT_EQ(el.size(), 7u);
        EXPECT_FLOAT_EQ(el[0].Cx, 200 * scale);
        EXPECT_FLOAT_EQ(el[1].Ax, 1200 * scale);
        // Glyph records have no style counts, so header bits 0-1 are clear.
        EXPECT_EQ(glyph->GetRecord()[0] & 0x03, 0);
    }
}

TEST_F(ShapeReader, NewStylesInAGlyphAreReportedAndTheirCountsConsumed) {
    std::vector<swf::ShapeRecord> rec = Square(0, 0, 100, 1);
    swf::ShapeRecord more;
    more.newStyles = true;
    more.fills = {};
    rec.push_back(more);
    for (const swf::ShapeRecord& r : Square(200, 0, 100, 0)) rec.push_back(r);
    std::vector<uint8_t> bytes = GlyphRecords(rec);
    // Two fill styles announced but none there: the error, then the records read on.
    GmvRecordShape* glyph = LoadGlyph(bytes, 48);
    ASSERT_NE(glyph, nullptr);
    uint32_t layers, paths;
    glyph->GetCounts(&layers, &paths);
    // Both squares still count as paths despite the failed style read.
    EXPECT_EQ(paths, 2u);

    swf::BitWriter w;
    // The glyph header byte keeps the fill index bits in its high nibble and the line index bits
    // in its low nibble.
    w.U8(0x10);  // one fill bit
    // Flag 0x10 is the new-styles bit, so this record has no move and no style index.
    w.UB(6, 0x10 | 0);  // style change: new styles only
    w.Align();
    w.U8(2);  // two fill styles into a shape without styles
    // A line style count of zero.
    w.U8(0);
    // New index bit widths of zero for fills and lines.
    w.U8(0x00);
    w.UB(6, 0);
    w.Align();
    glyph = LoadGlyph(w.Take(), 48);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(h->log->Has(LogKind_Error,
                            "Error: Gmv_ReadFillStyles, trying to read 2 fillstyles into no-style shape\n"))
        << h->log->All();
}

TEST_F(ShapeReader, FillAndLineStylesFollowTheTag) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 128})};
    swf::FillStyle gradient = swf::FillStyle::Gradient(0x12, swf::Matrix{},
                                                       {{0, {0, 0, 255, 255}}, {255, {255, 255, 255, 255}}});
    gradient.spread = 1;
    // The info byte packs spread into bits 6-7, interpolation into bits 4-5 and the stop count
    // into the low bits. Spread 1, interpolation 1 and 2 stops give 0x52.
    gradient.interpolation = 1;  // the info byte 0x52
    s.fills.push_back(gradient);
    swf::FillStyle focal = swf::FillStyle::Gradient(0x13, swf::Matrix{}, {{0, {0, 0, 0, 255}}, {255, {9, 9, 9, 255}}});
    // The focal point is 8.8 fixed point, so 0xFF80 = -128 / 256 = -0.5.
    focal.focalPoint = int16_t(0xFF80);
    s.fills.push_back(focal);
    swf::LineStyle miter;
    miter.join = 2;
    // The miter limit is 8.8 fixed point, so 0x0300 is 3.0.
    miter.miterLimit = 0x0300;
    miter.startCap = 2;
    miter.endCap = 1;
    miter.color = {1, 2, 3, 255};
    swf::LineStyle filled;
    filled.fill = swf::FillStyle::Gradient(0x10, swf::Matrix{}, {{0, {7, 8, 9, 200}}, {255, {0, 0, 0, 255}}});
    s.lines = {miter, filled};
    s.records = Square(0, 0, 100, 1);
    for (int version : {2, 3, 4}) {
        GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, version, s));
        ASSERT_NE(shape, nullptr) << version;
        uint32_t nf, nl;
        const GmvShapeFillStyle* f = shape->GetFillStyles(&nf);
        const GmvShapeLineStyle* l = shape->GetLineStyles(&nl);
        ASSERT_EQ(nf, 3u);
        ASSERT_EQ(nl, 2u);
        // DefineShape2 colors are RGB, so alpha is forced to 0xFF. Version 3 and later keep the
        // alpha of 0x80.
        EXPECT_EQ(f[0].Color, version == 2 ? 0xFFFF0000u : 0x80FF0000u) << version;
        EXPECT_EQ((f[0].Flags & GmvShapeFillStyle::Flag_Transparent) != 0, version > 2) << version;
        ASSERT_NE(f[1].GetGradient(), nullptr);
        EXPECT_EQ(f[1].GetGradient()->GetCount(), 2u);
        EXPECT_TRUE(f[1].GetGradient()->IsLinearRgb());
        EXPECT_EQ(f[1].Flags & GmvShapeFillStyle::Flag_LinearRgb, GmvShapeFillStyle::Flag_LinearRgb);
        ASSERT_NE(f[2].GetGradient(), nullptr);
        EXPECT_FLOAT_EQ(f[2].GetGradient()->FocalPoint, -0.5f);
        EXPECT_NE(shape->Flags & GmvShape::Flag_NonSolidFill, 0);
        if (version == 4) {
            EXPECT_EQ(l[0].GetJoin(), GmvShapeLineStyle::Join_Miter);
            EXPECT_EQ(l[0].GetStartCap(), GmvShapeLineStyle::Cap_Square);
            EXPECT_EQ(l[0].GetEndCap(), GmvShapeLineStyle::Cap_None);
            EXPECT_FLOAT_EQ(l[0].MiterFactor, 3.0f);
            ASSERT_NE(l[1].GetFill(), nullptr);
            // A line with a fill takes its color from the gradient's first stop: (7, 8, 9) at
            // alpha 200 gives 0xC8070809.
            EXPECT_EQ(l[1].Color, 0xC8070809u);
            EXPECT_FLOAT_EQ(shape->GetStrokeExtent(), 6.0f);  // 20 twips x 3.0 x 0.1
        } else {
            // Before DefineShape4 there are no join or cap fields, so the flags are zero and the
            // miter factor is 1.
            EXPECT_EQ(l[0].Flags, 0);
            EXPECT_FLOAT_EQ(l[0].MiterFactor, 1.0f);
            EXPECT_EQ(l[0].Color, 0xFF010203u);
        }
    }
}

// Damaged bodies of every shape tag and of glyph outlines: the reader ends cleanly, with a
// record the decoder walks to its end.
TEST_F(ShapeReader, TruncatedAndFlippedBodiesNeverReadOutside) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 128}),
               swf::FillStyle::Gradient(0x13, swf::Matrix{}, {{0, {0, 0, 0, 255}}, {255, {9, 9, 9, 255}}})};
    swf::LineStyle line;
    line.join = 2;
    s.lines = {line};
    s.records = Square(0, 0, 100, 1);
    swf::ShapeRecord more;
    more.newStyles = true;
    more.fills = {swf::FillStyle::Solid({1, 1, 1, 255})};
    more.lines = {line};
    s.records.push_back(more);
    s.records.push_back(swf::ShapeRecord::Style(1u, std::nullopt, 1u));
    s.records.push_back(swf::ShapeRecord::Curve(5, 5, 5, -5));
    // The fixed seed and this linear congruential step make every run damage the same bytes.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int version = 1; version <= 5; ++version) {
        // Version 5 stands for a DefineFont glyph outline built from the same records, including
        // the new-styles record.
        swf::Tag tag = version <= 4 ? ShapeTag(1, version, s) : swf::RawTag(10, GlyphRecords(s.records, 2));
        for (int round = 0; round < 120; ++round) {
            std::vector<uint8_t> body = tag.body;
            if (round % 2 == 0) {
                // Even rounds cut the body to a random length from empty up to its full size.
                body.resize(size_t(next()) % (body.size() + 1));
            } else {
                // Odd rounds flip three random single bits.
                for (int k = 0; k < 3; ++k) body[size_t(next()) % body.size()] ^= uint8_t(1u << (next() % 8));
            }
            GmvRecordShape* shape = nullptr;
            if (version <= 4) {
                shape = LoadShape(swf::RawTag(tag.code, body));
            } else {
                // Half of the odd glyph rounds read as DefineFont3, which tests the twentieths
                // path on damaged input too.
                shape = LoadGlyph(body, round % 4 == 1 ? 75 : 48);
            }
            // Refusing the body is an accepted outcome. Any shape that does load must be fully
            // walkable.
            if (!shape) continue;
            GRect<float> b;
            shape->ComputeBounds(&b);
            // The cap on the element count checks that decoding stops on damaged input instead of
            // running away.
            EXPECT_LE(Elements(*shape).size(), 100000u);
            GmvFlattenedShape flat;
            // Flattening has to walk the damaged record to its end as well.
            shape->Flatten(&flat, 1.0f);
        }
    }
}

}  // namespace
