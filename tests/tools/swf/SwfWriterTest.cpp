/*
 * Pins the SWF writer's bytes for the bit-packed RECT, MATRIX and CXFORM records, strings and
 * colours, and tag headers. It covers movie headers in plain, zlib-compressed and GFX forms, and
 * the bodies of shape, place, button, edit-text, lossless and JPEG tags. Goldens are hex strings,
 * or space-separated bit strings that Bits packs into bytes, compared through ToHex so a failure
 * shows both sides. RecordBytes, EncodedTag and BuildMovie each run one writer entry point and
 * fail the test on its error. WalkedMovie also puts tags into a one-frame movie that the
 * independent walker must accept, which is how tags without a golden are checked.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "TestWalker.h"
#include "swf/Bitmaps.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"

using namespace swf;
using swftest::Bits;
using swftest::Hex;
using swftest::ToHex;

namespace {

// Runs one record writer on a fresh BitWriter and returns its bytes; a writer error fails the
// test, but the bytes still come back.
std::vector<uint8_t> RecordBytes(const std::function<void(BitWriter&)>& write) {
    BitWriter w;
    write(w);
    EXPECT_TRUE(w.Ok()) << w.Error();
    return w.Take();
}

// The header plus body of one tag, as a movie would hold it.
std::vector<uint8_t> EncodedTag(const Tag& t) {
    std::vector<uint8_t> out;
    std::string error;
    AppendTags(out, {t}, error);
    EXPECT_EQ(error, "");
    return out;
}

std::vector<uint8_t> BuildMovie(const Movie& m) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(m.Build(out, error)) << error;
    return out;
}

// A movie holding the tags and one ShowFrame, checked by the independent walker.
std::vector<uint8_t> WalkedMovie(std::vector<Tag> tags, Signature sig = Signature::FWS) {
    Movie m;
    m.signature = sig;
    for (Tag& t : tags) m.Add(std::move(t));
    m.Add(ShowFrameTag());
    std::vector<uint8_t> bytes = BuildMovie(m);
    // A walker failure is reported, but the bytes are still returned so callers can keep checking.
    const swftest::WalkResult w = swftest::WalkMovie(bytes);
    EXPECT_TRUE(w.ok) << w.error;
    return bytes;
}

// A closed square of the given side, using fill style 1, the only fill.
Shape Square(int32_t side) {
    Shape s;
    s.fills.push_back(FillStyle::Solid({255, 0, 0, 255}));
    ShapeRecord start = ShapeRecord::Move(0, 0);
    start.fill1 = 1;
    s.records = {start, ShapeRecord::Line(side, 0), ShapeRecord::Line(0, side), ShapeRecord::Line(-side, 0),
                 ShapeRecord::Line(0, -side)};
    return s;
}

}  // namespace

TEST(SwfRecords, WidthHelpers) {
    struct Case {
        int32_t v;
        int signedBits;
    };
    // SignedBits counts magnitude bits plus a sign bit: 255 needs 8 + 1 = 9, -256 still fits in 9,
    // -257 needs 10, and 0 needs none.
    const Case cases[] = {{0, 0}, {-1, 1}, {1, 2}, {-2, 2}, {2, 3}, {255, 9}, {-256, 9}, {-257, 10},
                          {1073741823, 31}, {-1073741824, 31}, {1073741824, 32}, {INT32_MIN, 32}};
    for (const Case& c : cases) EXPECT_EQ(SignedBits(c.v), c.signedBits) << c.v;
    EXPECT_EQ(UnsignedBits(0), 0);
    EXPECT_EQ(UnsignedBits(1), 1);
    // UnsignedBits has no sign bit, so the full 32-bit maximum needs exactly 32.
    EXPECT_EQ(UnsignedBits(0xFFFFFFFFu), 32);
}

TEST(SwfRecords, RectGoldens) {
    struct Case {
        Rect rect;
        const char* bits;
    };
    // Each golden is the 5-bit width, then xmin, xmax, ymin and ymax at that width, which is the
    // largest SignedBits of the four; 16000 needs 15 bits, written 01111.
    const Case cases[] = {
        {{0, 0, 0, 0}, "00000"},
        {{-1, -1, -1, -1}, "00001 1 1 1 1"},
        {{0, 1, 0, 1}, "00010 00 01 00 01"},
        {{0, 16000, 0, 12000}, "01111 000000000000000 011111010000000 000000000000000 010111011100000"},
        // The widest field: the largest and smallest 31-bit values.
        {{1073741823, -1073741824, 0, -1},
         "11111 0111111111111111111111111111111 1000000000000000000000000000000 "
         "0000000000000000000000000000000 1111111111111111111111111111111"},
        // A forced width wider than the values need.
        {{0, 1, 0, 0, 4}, "00100 0000 0001 0000 0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(RecordBytes([&](BitWriter& w) { WriteRect(w, c.rect); })), ToHex(Bits(c.bits))) << c.bits;
    // The same 5 + 4 × 15 = 65 bits round up to 9 bytes, the default stage seen in the movie
    // header golden.
    EXPECT_EQ(ToHex(RecordBytes([&](BitWriter& w) { WriteRect(w, {0, 16000, 0, 12000}); })),
              "78 00 07 D0 00 00 17 70 00");
    BitWriter w;
    // 2^30 needs 32 signed bits, beyond the 31 that a 5-bit width field can name, so the writer
    // sets its error instead.
    WriteRect(w, {0, 1073741824, 0, 0});
    EXPECT_FALSE(w.Ok());
}

TEST(SwfRecords, MatrixGoldens) {
    Matrix rotate;
    rotate.hasRotate = true;
    rotate.rotateSkew0 = -1;
    rotate.rotateSkew1 = 0;
    Matrix wide = Matrix::Translate(1073741823, -1073741824);
    Matrix forced = Matrix::Translate(0, 0);
    forced.translateBits = 3;
    // In `both`, 0x10000 needs 18 bits (10010), the skews 1 and -2 need 2, and the translations 20
    // and -20 need 6; each group carries its own width.
    Matrix both = Matrix::Scale(0x10000, -0x10000, 20, -20);
    both.hasRotate = true;
    both.rotateSkew0 = 1;
    both.rotateSkew1 = -2;
    struct Case {
        Matrix m;
        const char* bits;
    };
    // A matrix is a scale flag with an optional width and two values, a rotate flag in the same
    // form, then the translate width and pair, which are always written.
    const Case cases[] = {
        {Matrix(), "0 0 00000"},
        {Matrix::Translate(1, -1), "0 0 00010 01 11"},
        {Matrix::Translate(-1, 0), "0 0 00001 1 0"},
        {Matrix::Scale(0x10000, 0x10000), "1 10010 010000000000000000 010000000000000000 0 00000"},
        {rotate, "0 1 00001 1 0 00000"},
        {wide, "0 0 11111 0111111111111111111111111111111 1000000000000000000000000000000"},
        {forced, "0 0 00011 000 000"},
        {both, "1 10010 010000000000000000 110000000000000000 1 00010 01 10 00110 010100 101100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(RecordBytes([&](BitWriter& w) { WriteMatrix(w, c.m); })), ToHex(Bits(c.bits))) << c.bits;
}

TEST(SwfRecords, CxFormGoldens) {
    CxForm mult;
    // Mult terms left at their default are 256 (01 0000 0000), which needs 10 bits.
    mult.hasMult = true;
    CxForm add;
    add.hasAdd = true;
    add.add[0] = -1;
    add.add[1] = 0;
    add.add[2] = 1;
    add.add[3] = 99;  // not written without alpha
    CxForm edge;
    // 16383 and -16384 are the limits of 15 bits, the most a 4-bit width field can name; 16384
    // further down needs 16 and sets the error.
    edge.hasAdd = true;
    edge.add[0] = 16383;
    edge.add[1] = -16384;
    edge.add[2] = 0;
    edge.add[3] = -1;
    CxForm forced;
    forced.hasMult = true;
    forced.bits = 15;
    struct Case {
        CxForm c;
        bool alpha;
        const char* bits;
    };
    // A CxForm is the add flag, the mult flag, one 4-bit width shared by every term, then the mult
    // terms and the add terms, with alpha terms only when requested.
    const Case cases[] = {
        {CxForm(), false, "0 0 0000"},
        {CxForm(), true, "0 0 0000"},
        {mult, true, "0 1 1010 0100000000 0100000000 0100000000 0100000000"},
        {add, false, "1 0 0010 11 00 01"},
        {edge, true, "1 0 1111 011111111111111 100000000000000 000000000000000 111111111111111"},
        {forced, false, "0 1 1111 000000100000000 000000100000000 000000100000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(RecordBytes([&](BitWriter& w) { WriteCxForm(w, c.c, c.alpha); })), ToHex(Bits(c.bits)))
            << c.bits;
    CxForm tooWide;
    tooWide.hasAdd = true;
    tooWide.add[0] = 16384;
    BitWriter w;
    WriteCxForm(w, tooWide, false);
    EXPECT_FALSE(w.Ok());
}

TEST(SwfRecords, StringsAndColours) {
    // String appends a zero unless told not to, LengthString writes a 1-byte length first, and
    // WriteRgb drops the alpha that WriteRgba keeps.
    EXPECT_EQ(ToHex(RecordBytes([](BitWriter& w) {
                  w.String("ab");
                  w.String("c", false);
                  w.LengthString("xy");
                  WriteRgb(w, {1, 2, 3, 4});
                  WriteRgba(w, {1, 2, 3, 4});
              })),
              "61 62 00 63 02 78 79 01 02 03 01 02 03 04");
    BitWriter w;
    // 256 characters can't be counted in the 1-byte length, so the writer flags an error.
    w.LengthString(std::string(256, 'x'));
    EXPECT_FALSE(w.Ok());
}

TEST(SwfTags, HeaderForms) {
    struct Case {
        Tag tag;
        const char* header;
    };
    Tag t62 = RawTag(9, std::vector<uint8_t>(62, 0));
    Tag t63 = RawTag(9, std::vector<uint8_t>(63, 0));
    Tag forced = RawTag(1, {});
    forced.forceLong = true;
    Tag negative = RawTag(9, {});
    negative.length = -1;
    // An explicit length is written as given in the short form: 9 << 6 | 5 gives 45 02, while only
    // the two body bytes follow.
    Tag wrongShort = RawTag(9, {1, 2});
    wrongShort.length = 5;
    // A short header is code << 6 | length, little-endian, so 9 << 6 | 62 = 0x27E gives 7E 02.
    // Lengths of 63 or more, forceLong and a negative length put 3F in the low bits and add a
    // 32-bit length.
    const Case cases[] = {
        {t62, "7E 02"},
        {t63, "7F 02 3F 00 00 00"},
        {forced, "7F 00 00 00 00 00"},
        {negative, "7F 02 FF FF FF FF"},
        {wrongShort, "45 02"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = EncodedTag(c.tag);
        const std::vector<uint8_t> header = Hex(c.header);
        // Whatever the header says, the encoded tag holds the body bytes unchanged after it.
        ASSERT_EQ(bytes.size(), header.size() + c.tag.body.size()) << c.header;
        EXPECT_EQ(ToHex({bytes.begin(), bytes.begin() + long(header.size())}), ToHex(header));
    }
    std::vector<uint8_t> out;
    std::string error;
    // 1024 doesn't fit the 10 code bits left above the 6 length bits.
    AppendTags(out, {RawTag(1024, {})}, error);
    EXPECT_NE(error, "");
}

TEST(SwfMovie, HeaderGolden) {
    Movie m;
    m.Add(ShowFrameTag());
    // The default movie is FWS, version 8, and length 0x19 = 25 (8 header, 9 RECT, 2 rate, 2
    // count, 2 ShowFrame, 2 End), with the 16000 × 12000 stage, a rate of 24.0 as 00 18, and one
    // frame.
    EXPECT_EQ(ToHex(BuildMovie(m)),
              "46 57 53 08 19 00 00 00 78 00 07 D0 00 00 17 70 00 00 18 01 00 40 00 00 00");
    m.version = 6;
    m.frameRate = 0x0C80;  // 12.5 frames per second
    m.stage = {0, 0, 0, 0};
    // A zero stage shrinks the RECT to one byte, so the length drops to 17, and 0x0C80 is written
    // low byte first as 80 0C.
    EXPECT_EQ(ToHex(BuildMovie(m)), "46 57 53 06 11 00 00 00 00 80 0C 01 00 40 00 00 00");
}

TEST(SwfMovie, CompressedInflatesToPlain) {
    Movie m;
    m.Add(SetBackgroundColor({10, 20, 30, 255}));
    m.Add(FrameLabel("start"));
    m.Add(ShowFrameTag());
    m.Add(ShowFrameTag());
    const std::vector<uint8_t> plain = BuildMovie(m);
    m.signature = Signature::CWS;
    const std::vector<uint8_t> packed = BuildMovie(m);
    ASSERT_GT(packed.size(), 8u);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 3), "CWS");
    // Compression leaves the version and the length field alone; the length still counts the
    // uncompressed file.
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 3, packed.begin() + 8),
              std::vector<uint8_t>(plain.begin() + 3, plain.begin() + 8));
    const uint32_t length = uint32_t(packed[4] | packed[5] << 8 | packed[6] << 16 | packed[7] << 24);
    EXPECT_EQ(length, plain.size());
    std::vector<uint8_t> inflated(plain.size() - 8);
    uLongf size = uLongf(inflated.size());
    // Everything after the 8-byte header is one zlib stream, and it must inflate to exactly the
    // plain size.
    ASSERT_EQ(uncompress(inflated.data(), &size, packed.data() + 8, uLong(packed.size() - 8)), Z_OK);
    EXPECT_EQ(size, inflated.size());
    EXPECT_EQ(inflated, std::vector<uint8_t>(plain.begin() + 8, plain.end()));
    EXPECT_TRUE(swftest::WalkMovie(packed).ok);
    EXPECT_EQ(BuildMovie(m), packed);  // the same description gives the same bytes
}

TEST(SwfMovie, GfxCarriesTheExporterRecord) {
    Movie m;
    m.signature = Signature::GFX;
    m.exporter.version = 0x0401;
    m.exporter.flags = 0x12;
    m.exporter.bitmapFormat = 11;
    m.exporter.prefix = "p";
    m.exporter.swfName = "n";
    m.Add(ShowFrameTag());
    const std::vector<uint8_t> bytes = BuildMovie(m);
    const swftest::WalkResult w = swftest::WalkMovie(bytes);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.signature, "GFX");
    // Tag 1000 follows the 8-byte header, the 9-byte RECT, rate and count.
    const size_t at = 8 + 9 + 4;
    // Tag code 1000 with a 12-byte body gives 1000 << 6 | 12 = 0xFA0C, written 0C FA; the last two
    // bytes are the ShowFrame header 40 00.
    EXPECT_EQ(ToHex({bytes.begin() + long(at), bytes.begin() + long(at) + 16}),
              "0C FA 01 04 12 00 00 00 0B 00 70 00 6E 00 40 00");
    Movie old = m;
    old.exporter.version = 0x0109;  // no flags field before 0x010A
    const std::vector<uint8_t> oldBytes = BuildMovie(old);
    // Without the four flag bytes the body shrinks from 12 to 8, so the header reads 08 FA.
    EXPECT_EQ(ToHex({oldBytes.begin() + long(at), oldBytes.begin() + long(at) + 12}),
              "08 FA 09 01 0B 00 70 00 6E 00 40 00");
    // The compressed form of the same movie must walk too.
    m.signature = Signature::CFX;
    EXPECT_TRUE(swftest::WalkMovie(BuildMovie(m)).ok);
}

TEST(SwfTags, OneRectangleDefineShapeGolden) {
    ShapeTag s;
    s.id = 1;
    s.bounds = {0, 200, 0, 200};
    s.shape = Square(200);
    // The body is the id, a RECT of 9-bit fields (200 needs 9), a count of one solid FF 00 00
    // fill, no lines, then 10 for 1 fill-index bit and 0 line-index bits.
    const std::vector<uint8_t> expectedBody = [] {
        std::vector<uint8_t> b = Hex("01 00");
        for (uint8_t x : Bits("01001 000000000 011001000 000000000 011001000")) b.push_back(x);
        for (uint8_t x : Hex("01 00 FF 00 00 00 10")) b.push_back(x);
        // A style change with zero-width move deltas selects fill 1. Four edges follow, each 11,
        // then 0111 (9-bit deltas stored minus 2), the axis flags, and 200 or -200 in 9 bits. The
        // 6-bit end record closes the shape.
        for (uint8_t x : Bits("0 00101 00000 1"
                              "11 0111 0 0 011001000"
                              "11 0111 0 1 011001000"
                              "11 0111 0 0 100111000"
                              "11 0111 0 1 100111000"
                              "000000"))
            b.push_back(x);
        return b;
    }();
    const Tag t = DefineShape(s);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(expectedBody.size(), 26u);
    // DefineShape is code 2 with a 26-byte body, so the short header is 2 << 6 | 26 = 0x9A.
    EXPECT_EQ(ToHex(EncodedTag(t)), "9A 00 " + ToHex(expectedBody));
    WalkedMovie({t});
}

TEST(SwfTags, PlaceObject2WithNameAndMatrixGolden) {
    PlaceTag p;
    p.depth = 1;
    p.characterId = 1;
    p.matrix = Matrix::Translate(1, -1);
    p.name = "a";
    // Code 26 with 9 body bytes gives 89 06. The flags 26 mark name, matrix and character, and the
    // matrix 04 E0 is the Translate(1, -1) golden padded to two bytes.
    EXPECT_EQ(ToHex(EncodedTag(PlaceObject2(p, 8))), "89 06 26 01 00 01 00 04 E0 61 00");
}

TEST(SwfTags, DefineButton2WithTwoConditionActionsGolden) {
    ButtonTag b;
    b.id = 3;
    b.records.push_back({});
    b.records[0].characterId = 1;
    b.conditions.push_back({0x0008, {0x06, 0x00}, {}});
    b.conditions.push_back({0x0001, {0x07, 0x00}, {}});
    const Tag t = DefineButton(b);
    // The action offset 0A at byte 3 points 10 bytes on, to the first condition at 13. Its size 06
    // 00 covers its 4-byte header and two action bytes, and the last condition's size is 0.
    EXPECT_EQ(ToHex(EncodedTag(t)),
              "99 08 03 00 00 0A 00 0F 01 00 01 00 00 00 00 06 00 08 00 06 00 00 00 01 00 07 00");
    WalkedMovie({t});
}

TEST(SwfTags, DefineEditTextWithEveryFlagGolden) {
    EditTextTag e;
    e.id = 2;
    e.wordWrap = e.multiline = e.password = e.readOnly = true;
    e.autoSize = e.noSelect = e.border = e.wasStatic = e.html = e.useOutlines = true;
    e.hasFontClass = true;
    e.fontClass = "F";
    e.fontId = 1;
    e.fontHeight = 240;
    e.textColor = Rgba{1, 2, 3, 4};
    e.maxLength = 10;
    e.layout = EditTextLayout{2, 20, 40, -20, 5};
    e.variableName = "v";
    e.initialText = "t";
    EXPECT_EQ(ToHex(EncodedTag(DefineEditText(e))),
              "5E 09 02 00 00 FF FF 01 00 46 00 F0 00 01 02 03 04 0A 00 02 14 00 28 00 EC FF 05 00 76 00 74 00");
    EditTextTag none;
    none.id = 2;
    // With no options, only the id, bounds, zero flags and the empty variable name's terminator
    // remain: 6 bytes.
    EXPECT_EQ(ToHex(EncodedTag(DefineEditText(none))), "46 09 02 00 00 00 00 00");
}

TEST(SwfTags, ShapeFormsWalk) {
    std::vector<Tag> tags;
    // Each version adds what only it may hold: new styles inside a style change from 2, a focal
    // gradient (0x13) from 3, and a line style filled with a gradient at 4.
    for (int version = 1; version <= 4; ++version) {
        ShapeTag s;
        s.id = uint16_t(version);
        s.version = version;
        s.bounds = {-100, 100, -100, 100};
        s.edgeBounds = s.bounds;
        s.shape = Square(100);
        s.shape.fills.push_back(FillStyle::Gradient(0x10, Matrix::Scale(0x8000, 0x8000),
                                                    {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 128}}}));
        s.shape.fills.push_back(FillStyle::Bitmap(0x41, 9, Matrix::Scale(20 << 16, 20 << 16)));
        if (version >= 3) {
            FillStyle focal = FillStyle::Gradient(0x13, Matrix(), {{0, {1, 2, 3, 4}}});
            focal.focalPoint = -128;
            s.shape.fills.push_back(focal);
        }
        LineStyle l;
        l.width = 40;
        l.join = 2;
        l.startCap = 1;
        l.endCap = 2;
        l.miterLimit = 0x300;
        s.shape.lines.push_back(l);
        if (version == 4) {
            LineStyle filled;
            filled.fill = FillStyle::Gradient(0x12, Matrix(), {{0, {9, 9, 9, 255}}});
            s.shape.lines.push_back(filled);
        }
        ShapeRecord restyle = ShapeRecord::Style(0, 2, 1);
        if (version >= 2) {
            restyle.newStyles = true;
            restyle.fills = {FillStyle::Solid({0, 255, 0, 255})};
            restyle.lines = {LineStyle()};
        }
        s.shape.records.push_back(restyle);
        s.shape.records.push_back(ShapeRecord::Curve(50, 0, 0, 50));
        s.shape.records.push_back(ShapeRecord::Line(-50, -50));
        const Tag t = DefineShape(s);
        EXPECT_EQ(t.error, "") << version;
        tags.push_back(t);
    }
    WalkedMovie(tags);
}

TEST(SwfTags, EveryOtherTagWalks) {
    std::vector<Tag> tags;
    MorphShapeTag morph;
    morph.id = 20;
    morph.startBounds = {0, 100, 0, 100};
    morph.endBounds = {0, 200, 0, 200};
    MorphFillStyle mf;
    mf.startColor = {255, 0, 0, 255};
    mf.endColor = {0, 0, 255, 255};
    morph.fills.push_back(mf);
    MorphFillStyle mg;
    mg.type = 0x13;
    mg.startGradient = {{0, {0, 0, 0, 255}}, {255, {255, 0, 0, 255}}};
    mg.endGradient = mg.startGradient;
    mg.startFocal = 64;
    mg.endFocal = -64;
    morph.fills.push_back(mg);
    morph.lines.push_back({});
    ShapeRecord first = ShapeRecord::Move(0, 0);
    first.fill0 = 1;
    morph.startEdges = {first, ShapeRecord::Line(100, 100)};
    morph.endEdges = {ShapeRecord::Move(0, 0), ShapeRecord::Line(200, 200)};
    tags.push_back(DefineMorphShape(morph));
    morph.id = 21;
    morph.version = 2;
    morph.lines[0].join = 2;
    morph.lines[0].fill = mf;
    tags.push_back(DefineMorphShape(morph));

    ButtonTag b1;
    b1.id = 30;
    b1.version = 1;
    b1.records.push_back({});
    b1.actions = {0x06, 0x00};
    tags.push_back(DefineButton(b1));
    ButtonTag b2;
    b2.id = 31;
    ButtonRecord rec;
    rec.filters = {Filter::Blur(0x20000, 0x20000, 2), Filter::Glow({1, 2, 3, 4}, 0x10000, 0x10000, 0x100)};
    rec.blendMode = 3;
    b2.records = {rec, rec};
    b2.trackAsMenu = true;
    b2.conditions = {{0x0101 | (13 << 9), {0x07, 0x00}, {}}};
    tags.push_back(DefineButton(b2));

    TextTag text;
    text.id = 40;
    text.version = 2;
    TextRecord tr;
    tr.fontId = 50;
    tr.color = Rgba{1, 2, 3, 255};
    tr.xOffset = -20;
    tr.yOffset = 200;
    tr.glyphs = {{0, 200}, {3, -10}};
    text.records = {tr, TextRecord{}};
    text.records[1].glyphs = {{1, 100}};
    tags.push_back(DefineText(text));
    tags.push_back(CSMTextSettings(40, 1, 2, 0.5f, -1.0f));

    PlaceTag p3;
    p3.characterId = 20;
    p3.depth = 2;
    p3.cxform = CxForm{};
    p3.ratio = 0x8000;
    p3.clipDepth = 5;
    p3.filters = std::vector<Filter>{Filter::DropShadow({0, 0, 0, 128}, 0x40000, 0x40000, 0xC90F, 0x40000, 0x100)};
    p3.blendMode = 14;
    p3.cacheAsBitmap = 1;
    p3.clipActions = ClipActions{{}, {{0x1, 0, {0x06, 0x00}, {}}, {0x20000, 13, {0x07, 0x00}, {}}}, true};
    tags.push_back(PlaceObject3(p3));
    PlaceTag p2;
    p2.depth = 3;
    p2.move = true;
    p2.clipActions = ClipActions{{}, {{0x4, 0, {0x07, 0x00}, {}}}, true};
    tags.push_back(PlaceObject2(p2, 8));
    tags.push_back(PlaceObject(20, 4, Matrix::Translate(20, 20), CxForm{}));
    tags.push_back(RemoveObject(20, 4));
    tags.push_back(RemoveObject2(3));
    tags.push_back(DoAction({0x06, 0x00}));
    tags.push_back(DoInitAction(60, {0x07, 0x00}));
    tags.push_back(DefineSprite(60, {DoAction({0x07, 0x00}), ShowFrameTag()}));
    tags.push_back(Protect());
    tags.push_back(Protect(std::string("hash")));
    tags.push_back(FileAttributes(0x08));
    tags.push_back(Metadata("<rdf/>"));
    tags.push_back(DefineScalingGrid(60, {20, 180, 20, 180}));
    tags.push_back(SetTabIndex(2, 7));
    tags.push_back(ExportAssets({{60, "clip"}}));
    tags.push_back(ImportAssets("lib.swf", {{70, "x"}}));
    tags.push_back(ImportAssets2("lib.swf", {}));
    tags.push_back(DefineExternalImage(80, 11, 64, 32, "img", "img.png"));
    tags.push_back(DefineExternalImage2(0x12345, 11, 64, 32, "", "img.dds"));
    tags.push_back(DefineExternalGradientImage(1, 11, 256, "grad.png"));
    tags.push_back(ImageRegion(81, 80, 0, 0, 16, 16));
    FontTextureInfoTag fti;
    fti.textureId = 0x60090;
    fti.fileName = "font.tga";
    fti.glyphs = {{0, 0, 0.5f, 0.5f, 0.1f, 0.4f}};
    fti.fonts = {{50, {{0, 0}, {1, 5}}}};
    tags.push_back(FontTextureInfo(fti));
    tags.push_back(RawTag(code::DefineGradientMap, {1, 2, 3}));
    // Each builder reports problems in the tag's error, and the code is printed so a failing tag
    // can be found.
    for (const Tag& t : tags) EXPECT_EQ(t.error, "") << t.code;
    WalkedMovie(tags);
    // The same tags must also walk inside a CFX file.
    WalkedMovie(tags, Signature::CFX);
}

TEST(SwfTags, PlaceObject2EventWordsFollowTheVersion) {
    PlaceTag p;
    p.clipActions = ClipActions{{}, {{0x0001, 0, {0x00}, {}}}, true};
    // Flags 0x80, depth, reserved word, all-events, one record, end.
    EXPECT_EQ(ToHex(PlaceObject2(p, 5).body), "80 01 00 00 00 01 00 01 00 01 00 00 00 00 00 00");
    // From version 6 the all-events word, each record's events and the end marker grow to 32 bits,
    // which makes 22 bytes.
    EXPECT_EQ(ToHex(PlaceObject2(p, 6).body),
              "80 01 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00");
    p.clipActions->events[0].events = 0x20000;
    p.clipActions->events[0].keyCode = 65;
    // Event 0x20000 adds a key-code byte, 41 for 65, before the actions, so the record length
    // becomes 2.
    EXPECT_EQ(ToHex(PlaceObject2(p, 6).body),
              "80 01 00 00 00 00 00 02 00 00 00 02 00 02 00 00 00 41 00 00 00 00 00");
}

TEST(SwfBitmaps, LosslessFormats) {
    LosslessBitmap mapped;
    mapped.id = 1;
    mapped.format = 3;
    mapped.width = 3;
    mapped.height = 2;
    mapped.palette = {{255, 0, 0, 255}, {0, 0, 255, 128}};
    mapped.indices = {0, 1, 0, 1, 0, 1};
    for (int version : {1, 2}) {
        mapped.version = version;
        const Tag t = DefineBitsLossless(mapped);
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(t.code, version == 2 ? code::DefineBitsLossless2 : code::DefineBitsLossless);
        ASSERT_GT(t.body.size(), 8u);
        // Id 1, format 3, width 3, height 2, then the colour table size 01 for two palette
        // entries.
        EXPECT_EQ(ToHex({t.body.begin(), t.body.begin() + 8}), "01 00 03 03 00 02 00 01");
        // 64 bytes is ample room for the inflated data; uncompress fails if the stream inflates to
        // more.
        std::vector<uint8_t> plain(64);
        uLongf size = uLongf(plain.size());
        ASSERT_EQ(uncompress(plain.data(), &size, t.body.data() + 8, uLong(t.body.size() - 8)), Z_OK);
        plain.resize(size);
        // Rows of three indexes padded to four bytes.
        const std::string table = version == 2 ? "FF 00 00 FF 00 00 FF 80" : "FF 00 00 00 00 FF";
        EXPECT_EQ(ToHex(plain), table + " 00 01 00 00 01 00 01 00");
    }
    LosslessBitmap direct;
    direct.id = 2;
    direct.width = 1;
    direct.height = 2;
    direct.pixels = {{255, 255, 255, 255}, {16, 32, 64, 128}};
    for (uint8_t format : {uint8_t(4), uint8_t(5)}) {
        direct.format = format;
        direct.version = 2;
        const Tag t = DefineBitsLossless(direct);
        ASSERT_EQ(t.error, "");
        std::vector<uint8_t> plain(64);
        uLongf size = uLongf(plain.size());
        // Direct formats have no table-size byte, so the zlib data starts at 7, not 8.
        ASSERT_EQ(uncompress(plain.data(), &size, t.body.data() + 7, uLong(t.body.size() - 7)), Z_OK);
        plain.resize(size);
        // Format 4 packs each pixel into 2 bytes and format 5 into 4 with alpha first; each
        // 1-pixel row is padded to 4 bytes.
        EXPECT_EQ(ToHex(plain), format == 4 ? "FF 7F 00 00 88 08 00 00" : "FF FF FF FF 80 10 20 40");
    }
    direct.format = 6;
    // Format 6 is refused with an error instead of a body.
    EXPECT_NE(DefineBitsLossless(direct).error, "");
}

TEST(SwfBitmaps, JpegTags) {
    RgbImage img;
    img.width = 8;
    img.height = 8;
    for (int i = 0; i < 64; ++i) {
        img.rgb.push_back(uint8_t(i * 4));
        img.rgb.push_back(0x80);
        img.rgb.push_back(uint8_t(255 - i * 4));
    }
    std::vector<uint8_t> whole, tables, image;
    std::string error;
    ASSERT_TRUE(EncodeJpeg(img, 80, whole, error)) << error;
    // The split form yields a tables stream and an image stream; the image is expected to be
    // smaller than the whole file, with the tables moved out.
    ASSERT_TRUE(EncodeJpegSplit(img, 80, tables, image, error)) << error;
    auto startsWith = [](const std::vector<uint8_t>& v, std::initializer_list<uint8_t> p) {
        return v.size() >= p.size() && std::equal(p.begin(), p.end(), v.begin());
    };
    EXPECT_TRUE(startsWith(whole, {0xFF, 0xD8}));
    EXPECT_TRUE(startsWith(tables, {0xFF, 0xD8, 0xFF, 0xDB}));  // tables only: SOI then DQT
    EXPECT_TRUE(startsWith(image, {0xFF, 0xD8}));
    EXPECT_LT(image.size(), whole.size());
    const std::vector<uint8_t> alpha(64, 0x80);
    const Tag j3 = DefineBitsJpeg3(3, whole, alpha);
    // DefineBitsJpeg3 holds a 32-bit offset after the 2-byte id equal to the JPEG length, so the
    // zlib alpha, one byte per pixel (64), starts at 6 + that length.
    EXPECT_EQ(uint32_t(j3.body[2] | j3.body[3] << 8 | j3.body[4] << 16 | j3.body[5] << 24), whole.size());
    std::vector<uint8_t> plain(64);
    uLongf size = uLongf(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &size, j3.body.data() + 6 + whole.size(), uLong(j3.body.size() - 6 - whole.size())), Z_OK);
    EXPECT_EQ(size, 64u);
    // JpegTables comes before DefineBits, which carries the split image stream.
    WalkedMovie({JpegTables(tables), DefineBits(1, image), DefineBitsJpeg2(2, whole), j3});
    RgbImage bad;
    // A default-constructed image fails to encode.
    EXPECT_FALSE(EncodeJpeg(bad, 80, whole, error));
}
