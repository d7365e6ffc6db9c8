// Each malformation knob writes exactly the fault it names: the knobbed bytes are the normal
// bytes with the listed edits and nothing else, and the independent walker sees the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TestWalker.h"
#include "swf/Bitmaps.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"

using namespace swf;
using swftest::Hex;
using swftest::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

// One splice on the normal bytes: drop `remove` bytes at `offset`, then insert the hex bytes of
// `insert` there; every offset refers to the unedited input.
struct Edit {
    size_t offset;
    size_t remove;
    const char* insert;
};

// Returns an empty vector when any edit reaches past the end, so a bad offset shows up as a
// mismatch instead of an out-of-range erase.
Bytes Apply(Bytes b, std::vector<Edit> edits) {
    for (const Edit& e : edits)
        if (e.offset + e.remove > b.size()) return {};
    // Applying edits from the highest offset down keeps the earlier offsets valid. For the
    // unterminated label, removing byte 4 first leaves byte 0 in place for its C3-to-C2 change.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& c) { return a.offset > c.offset; });
    for (const Edit& e : edits) {
        const Bytes ins = Hex(e.insert);
        b.erase(b.begin() + long(e.offset), b.begin() + long(e.offset + e.remove));
        b.insert(b.begin() + long(e.offset), ins.begin(), ins.end());
    }
    return b;
}

// Encodes one tag with its record header; an AppendTags error fails the running test, but the
// bytes are still returned.
Bytes TagBytes(const Tag& t) {
    Bytes out;
    std::string error;
    AppendTags(out, {t}, error);
    EXPECT_EQ(error, "");
    return out;
}

// Builds the whole file, header included; a failed Build fails the running test.
Bytes MovieBytes(const Movie& m) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(m.Build(out, error)) << error;
    return out;
}

// A closed 200-unit square whose first record selects fill style 1, the only fill, so the shape is
// well formed before any knob is applied.
Shape Square() {
    Shape s;
    s.fills.push_back(FillStyle::Solid({255, 0, 0, 255}));
    ShapeRecord start = ShapeRecord::Move(0, 0);
    start.fill1 = 1;
    s.records = {start, ShapeRecord::Line(200, 0), ShapeRecord::Line(0, 200), ShapeRecord::Line(-200, 0),
                 ShapeRecord::Line(0, -200)};
    return s;
}

// Two condition records with two action bytes each; the cases below change the first record's size
// field, which starts at body byte 13.
ButtonTag TwoConditionButton() {
    ButtonTag b;
    b.id = 3;
    b.records.push_back({});
    b.conditions = {{0x08, {0x06, 0x00}, {}}, {0x01, {0x07, 0x00}, {}}};
    return b;
}

PlaceTag ClipPlace() {
    PlaceTag p;
    // One clip event with a two-byte action list, terminated, so the end marker exists for the
    // knob to remove.
    p.clipActions = ClipActions{{}, {{0x1, 0, {0x06, 0x00}, {}}}, true};
    return p;
}

FontTag SmallFont() {
    FontTag f;
    f.id = 5;
    // Two glyphs without outlines and one kerning pair, so DefineFont2 ends with a kerning count
    // and a single record.
    f.glyphs = {{65, {}, 500, {}}, {66, {}, 600, {}}};
    f.kerning = {{65, 66, -20}};
    return f;
}

// make writes the same description twice, once plainly and once with one knob set; the edits must
// turn the first into the second.
struct KnobCase {
    const char* name;
    std::function<std::pair<Bytes, Bytes>()> make;  // normal bytes, knobbed bytes
    std::vector<Edit> edits;
    const char* walkerError;  // what the walker says of the knobbed file, or nullptr
};

// A movie of one ShowFrame whose tags are `tags`, so the walker can judge it.
Movie OneFrame(std::vector<Tag> tags) {
    Movie m;
    // A zero stage RECT takes one byte, which is what makes the first tag start at byte 13.
    m.stage = {0, 0, 0, 0};
    for (Tag& t : tags) m.Add(std::move(t));
    m.Add(ShowFrameTag());
    return m;
}

}  // namespace

TEST(SwfKnobs, EachKnobWritesExactlyItsFault) {
    // Offsets into a OneFrame movie: 8 header bytes, a 1-byte RECT, rate and count, then tags.
    const size_t firstTag = 13;
    const KnobCase cases[] = {
        {"tag length too long",
         [] {
             Tag t = FrameLabel("ab");
             Tag k = t;
             // The short header keeps the length in the low six bits of its first byte, so 3
             // becomes 6 and C3 becomes C6 while the body stays 3 bytes.
             k.length = 6;
             return std::pair{TagBytes(t), TagBytes(k)};
         },
         {{0, 1, "C6"}}, nullptr},
        {"long tag header",
         [] {
             Tag t = FrameLabel("ab");
             Tag k = t;
             // The long form replaces the 2-byte header with 3F in the low length bits, followed
             // by a 32-bit length of 3.
             k.forceLong = true;
             return std::pair{TagBytes(t), TagBytes(k)};
         },
         {{0, 2, "FF 0A 03 00 00 00"}}, nullptr},
        {"negative tag length",
         [] {
             Movie a = OneFrame({FrameLabel("ab")});
             // Forcing the long header gives the length a 32-bit field, the only place -1 can be
             // written; that field sits after the 2-byte code word.
             a.tags[0].forceLong = true;
             Movie b = a;
             b.tags[0].length = -1;
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{firstTag + 2, 4, "FF FF FF FF"}}, "negative tag length"},
        {"tag running past the end of the file",
         [] {
             Movie a = OneFrame({});
             // After the 2-byte ShowFrame at 13, DoAction's long header starts at 15 and its
             // length field at 17, which is firstTag + 4.
             a.Add(DoAction({0x06, 0x00}));
             a.tags.back().forceLong = true;
             Movie b = a;
             b.tags.back().length = 100;
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{firstTag + 4, 4, "64 00 00 00"}}, "runs past its end"},
        {"more ShowFrames than the header counts",
         [] {
             Movie a = OneFrame({ShowFrameTag()});
             Movie b = a;
             // Two ShowFrames are written, but the header's frame count at bytes 11 and 12 claims
             // one.
             b.frameCount = 1;
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{11, 2, "01 00"}}, "frame count differs"},
        {"signature bytes",
         [] {
             Movie a = OneFrame({});
             Movie b = a;
             b.signatureBytes = "FFX";
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{0, 3, "46 46 58"}}, "unknown signature"},
        {"file length field",
         [] {
             Movie a = OneFrame({});
             Movie b = a;
             b.fileLength = 0x1234;
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{4, 4, "34 12 00 00"}}, "length field differs"},
        {"no End tag",
         [] {
             Movie a = OneFrame({});
             Movie b = a;
             b.appendEnd = false;
             // Keeping the normal file's length field means the removal of the two End bytes is
             // the only difference.
             b.fileLength = uint32_t(MovieBytes(a).size());
             return std::pair{MovieBytes(a), MovieBytes(b)};
         },
         {{firstTag + 2, 2, ""}}, "no End tag"},
        {"string without its terminator",
         [] { return std::pair{TagBytes(FrameLabel("ab")), TagBytes(FrameLabel("ab", false))}; },
         {{0, 1, "C2"}, {4, 1, ""}}, nullptr},
        {"asset name without its terminator",
         [] {
             // The body holds a 2-byte count and a 2-byte id before the name, so the terminator
             // removed is byte 5.
             return std::pair{ExportAssets({{1, "a"}}).body, ExportAssets({{1, "a", false}}).body};
         },
         {{5, 1, ""}}, nullptr},
        {"CondActionSize 1",
         [] {
             ButtonTag k = TwoConditionButton();
             // The first record's size, normally 6 (its 4-byte header and two action bytes),
             // becomes 1.
             k.conditions[0].size = 1;
             return std::pair{DefineButton(TwoConditionButton()).body, DefineButton(k).body};
         },
         {{13, 2, "01 00"}}, nullptr},
        {"CondActionSize 3 in a file",
         [] {
             ButtonTag k = TwoConditionButton();
             k.conditions[0].size = 3;
             // Inside a file the body starts two bytes after firstTag, past the short tag header,
             // hence firstTag + 2 + 13.
             return std::pair{MovieBytes(OneFrame({DefineButton(TwoConditionButton())})),
                              MovieBytes(OneFrame({DefineButton(k)}))};
         },
         {{firstTag + 2 + 13, 2, "03 00"}}, "CondActionSize below 4"},
        {"button action offset",
         [] {
             ButtonTag k = TwoConditionButton();
             k.actionOffset = 0;
             return std::pair{DefineButton(TwoConditionButton()).body, DefineButton(k).body};
         },
         {{3, 2, "00 00"}}, nullptr},
        {"button records without their terminator",
         [] {
             ButtonTag b;
             b.version = 1;
             b.records.push_back({});
             b.actions = {0x00};
             ButtonTag k = b;
             // Only the zero byte that ends the records, at 9, disappears; for version 1 the
             // action bytes come straight after it.
             k.terminateRecords = false;
             return std::pair{DefineButton(b).body, DefineButton(k).body};
         },
         {{9, 1, ""}}, nullptr},
        {"shape without its end record",
         [] {
             ShapeTag s;
             s.bounds = {0, 200, 0, 200};
             s.shape = Square();
             ShapeTag k = s;
             // The style change and four 17-bit edges fill exactly 80 bits, so the 6-bit end
             // record sits alone in byte 25, and dropping it leaves the edges untouched.
             k.shape.endShape = false;
             return std::pair{DefineShape(s).body, DefineShape(k).body};
         },
         {{25, 1, ""}}, nullptr},
        {"fill style count",
         [] {
             ShapeTag s;
             s.shape = Square();
             ShapeTag k = s;
             // Only the count byte changes; the one fill style after it is still written once, so
             // the count no longer matches the styles.
             k.shape.fillCount = 5;
             return std::pair{DefineShape(s).body, DefineShape(k).body};
         },
         {{3, 1, "05"}}, nullptr},
        {"clip actions without their end",
         [] {
             PlaceTag k = ClipPlace();
             // Version 6 writes the clip-actions end marker as four zero bytes, and all four go.
             k.clipActions->terminate = false;
             return std::pair{PlaceObject2(ClipPlace(), 6).body, PlaceObject2(k, 6).body};
         },
         {{18, 4, ""}}, nullptr},
        {"clip action length",
         [] {
             PlaceTag k = ClipPlace();
             // The first record's 32-bit length at 13 becomes 40, far more than its two action
             // bytes.
             k.clipActions->events[0].length = 40;
             return std::pair{PlaceObject2(ClipPlace(), 6).body, PlaceObject2(k, 6).body};
         },
         {{13, 4, "28 00 00 00"}}, nullptr},
        {"text records without their end",
         [] {
             TextTag t;
             t.records.push_back({});
             t.records[0].glyphs = {{1, 10}};
             TextTag k = t;
             // The byte removed at 9 is the zero that ends the text records.
             k.terminate = false;
             const Bytes a = DefineText(t).body;
             return std::pair{a, DefineText(k).body};
         },
         {{9, 1, ""}}, nullptr},
        {"text glyph count",
         [] {
             TextTag t;
             t.records.push_back({});
             t.records[0].glyphs = {{1, 10}};
             TextTag k = t;
             k.records[0].glyphCount = 9;
             return std::pair{DefineText(t).body, DefineText(k).body};
         },
         {{7, 1, "09"}}, nullptr},
        {"filter count",
         [] {
             PlaceTag p;
             p.filters = std::vector<Filter>{Filter::Blur(0x10000, 0x10000)};
             PlaceTag k = p;
             // Only the count byte changes; one blur filter is still written after it.
             k.filterCount = 4;
             return std::pair{PlaceObject3(p).body, PlaceObject3(k).body};
         },
         {{4, 1, "04"}}, nullptr},
        {"export count",
         [] { return std::pair{ExportAssets({{1, "a"}}).body, ExportAssets({{1, "a"}}, 3).body}; },
         {{0, 2, "03 00"}}, nullptr},
        {"sprite frame count",
         [] {
             // The frame count follows the 2-byte sprite id.
             return std::pair{DefineSprite(7, {ShowFrameTag()}).body, DefineSprite(7, {ShowFrameTag()}, 4).body};
         },
         {{2, 2, "04 00"}}, nullptr},
        {"sprite without its End tag",
         [] {
             // The id, the frame count and the ShowFrame take bytes 0 to 5, so the End tag removed
             // is bytes 6 and 7.
             return std::pair{DefineSprite(7, {ShowFrameTag()}).body,
                              DefineSprite(7, {ShowFrameTag()}, std::nullopt, false).body};
         },
         {{6, 2, ""}}, nullptr},
        {"font kerning count",
         [] {
             FontTag k = SmallFont();
             // The edit offset counts back from the body end over the 2-byte kerning count and its
             // one 4-byte record.
             k.kerningCount = 7;
             const Bytes a = DefineFont2(SmallFont()).body;
             return std::pair{a, DefineFont2(k).body};
         },
         {{DefineFont2(SmallFont()).body.size() - 6, 2, "07 00"}}, nullptr},
        {"font code table offset",
         [] {
             FontTag k = SmallFont();
             k.codeTableOffset = 0x99;
             return std::pair{DefineFont2(SmallFont()).body, DefineFont2(k).body};
         },
         {{11, 2, "99 00"}}, nullptr},
        {"JPEG3 alpha data offset",
         [] {
             // The fourth argument replaces the 32-bit offset with 9; that offset is normally the
             // JPEG data length, 2.
             return std::pair{DefineBitsJpeg3(1, {1, 2}, {3}).body, DefineBitsJpeg3(1, {1, 2}, {3}, 9).body};
         },
         {{2, 4, "09 00 00 00"}}, nullptr},
        {"colour table size",
         [] {
             LosslessBitmap b;
             b.format = 3;
             b.width = b.height = 1;
             b.palette = {{}};
             b.indices = {0};
             LosslessBitmap k = b;
             // The id, format, width and height take bytes 0 to 6, so the table-size byte at 7 is
             // the one rewritten, to C8 (200).
             k.colorTableSize = 200;
             return std::pair{DefineBitsLossless(b).body, DefineBitsLossless(k).body};
         },
         {{7, 1, "C8"}}, nullptr},
        {"morph end-edge offset",
         [] {
             MorphShapeTag m;
             m.startEdges = {ShapeRecord::Line(20, 20)};
             m.endEdges = {ShapeRecord::Line(40, 40)};
             MorphShapeTag k = m;
             // The 32-bit end-edge offset at 4 is replaced by 0xFFFF.
             k.offset = 0xFFFF;
             return std::pair{DefineMorphShape(m).body, DefineMorphShape(k).body};
         },
         {{4, 4, "FF FF 00 00"}}, nullptr},
    };
    for (const KnobCase& c : cases) {
        const auto [normal, knobbed] = c.make();
        // Comparing hex strings makes a failure print both byte sequences; an Apply with an
        // out-of-range edit shows up here as an empty string.
        EXPECT_EQ(ToHex(knobbed), ToHex(Apply(normal, c.edits))) << c.name;
        // Only whole files are walked. Cases with a walker message first show that the normal file
        // passes, then that the knobbed one fails with that message.
        if (c.walkerError) {
            EXPECT_TRUE(swftest::WalkMovie(normal).ok) << c.name << ": " << swftest::WalkMovie(normal).error;
            const swftest::WalkResult w = swftest::WalkMovie(knobbed);
            EXPECT_FALSE(w.ok) << c.name;
            EXPECT_NE(w.error.find(c.walkerError), std::string::npos) << c.name << ": " << w.error;
        }
    }
}

// The writer keeps an out-of-range fill index instead of clamping it, and the records parse the
// same apart from that index.
TEST(SwfKnobs, OutOfRangeStyleIndexIsWrittenAsGiven) {
    ShapeTag s;
    s.shape = Square();
    ShapeTag k = s;
    k.shape.records[0].fill1 = 6;  // one fill style, index 6
    // Skips the id, the bounds RECT and the style arrays by fixed sizes that hold only for this
    // shape with one solid fill and no lines.
    auto walk = [](const Tag& t) {
        swftest::BitReader r(t.body);
        r.U16();
        swftest::ReadRect(r);
        r.Skip(5);  // one solid fill
        r.Skip(1);  // no lines
        return swftest::WalkShapeRecords(r, 1);
    };
    const swftest::ShapeWalk a = walk(DefineShape(s)), b = walk(DefineShape(k));
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.edges, b.edges);
    EXPECT_EQ(a.styleChanges, b.styleChanges);
    EXPECT_EQ(a.fillIndices, std::vector<uint32_t>{1});
    EXPECT_EQ(b.fillIndices, std::vector<uint32_t>{6});
    EXPECT_EQ(b.end, DefineShape(k).body.size());
}

TEST(SwfKnobs, ThirdSpriteNestingLevel) {
    Movie m;
    // Sprites nested three deep; the walker follows them, reports depth 3 and rejects the nesting.
    m.Add(DefineSprite(1, {DefineSprite(2, {DefineSprite(3, {ShowFrameTag()}), ShowFrameTag()}), ShowFrameTag()}));
    m.Add(ShowFrameTag());
    const swftest::WalkResult w = swftest::WalkMovie(MovieBytes(m));
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.maxDepth, 3);
    EXPECT_EQ(w.error, "sprite nested in a sprite");
    Movie two;
    // A lone top-level sprite is accepted, so the rejection above comes from the nesting alone.
    two.Add(DefineSprite(1, {ShowFrameTag()}));
    two.Add(ShowFrameTag());
    EXPECT_TRUE(swftest::WalkMovie(MovieBytes(two)).ok);
}
