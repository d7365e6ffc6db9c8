/*
 * Drives the worldtext tool in process through worldtext::Run, capturing its output, its error
 * text and its exit code, and checks several of its subcommands: ttx encode, decode and info on a
 * system font, cursor make and info, pad geometry and render textures. Pad output is read as
 * lines: scale, lowering and a billboard matrix, then one line per drawn item giving its texture
 * size, measured text width, four corners and a colour. Exit code 2 marks a bad command line and 1
 * a file or font the tool could not handle. A seeded loop also feeds damaged cursor bytes to the
 * platform cursor loader.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "engine/gui/QelUIFontMgr.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/render/ImageCodec.h"
#include "platform/text/FaceAlias.h"
#include "platform/window/Cursor.h"
#include "worldtext/WorldText.h"

namespace {

// Exit code and the two captured streams of one in-process run of the tool.
struct Result {
    int code;
    std::string out, err;
};

// Runs worldtext::Run with string streams in place of the console, so tests read its output
// without starting a child process.
Result RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = worldtext::Run(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(WorldText, TtxEncodeDecodeAndInfo) {
    fstest::TempDir dir;
    // Path of the DejaVu Sans font file on this system; the tests below need that font installed.
    const std::string font = plat::NativeFontFileOfFamily("DejaVu Sans");
    ASSERT_FALSE(font.empty());
    const std::string ttx = dir.NativeString("f.ttx"), back = dir.NativeString("f.ttf");
    // Encoding and then decoding must give back the font's bytes exactly, which are compared below
    // with the file read straight from disk.
    ASSERT_EQ(RunTool({"ttx", "encode", font, ttx}).code, 0);
    ASSERT_EQ(RunTool({"ttx", "decode", ttx, back}).code, 0);
    EXPECT_EQ(dir.ReadFile("f.ttf"), [&] {
        std::ifstream in(font, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    // The first four bytes differ between the .ttx and the font, so encoding changes the bytes
    // rather than copying them.
    EXPECT_NE(dir.ReadFile("f.ttx").substr(0, 4), dir.ReadFile("f.ttf").substr(0, 4));
    const Result info = RunTool({"ttx", "info", ttx});
    ASSERT_EQ(info.code, 0) << info.err;
    // Info prints the face count, family and style before the glyph count, whose value is left
    // unchecked.
    EXPECT_NE(info.out.find("faces 1\nfamily DejaVu Sans\nstyle Book\nglyphs "), std::string::npos) << info.out;
    // A file that is no font after unscrambling.
    dir.MakeFile("bad.ttx", "not a font at all");
    const Result bad = RunTool({"ttx", "info", dir.NativeString("bad.ttx")});
    // Exit code 1 marks a file the tool could not handle, and the error text names that file.
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("bad.ttx"), std::string::npos);
}

TEST(WorldText, CursorMakeAndInfo) {
    fstest::TempDir dir;
    for (const char* name : {"a.png", "b.png"}) {
        const auto png = fixtures::MakePng(fixtures::Gradient(16, 16));
        dir.MakeFile(name, std::string(png.begin(), png.end()));
    }
    const std::string out = dir.NativeString("c.ani");
    // Two 16×16 frames at 6 jiffies each with hotspot (3,4); info then reports each frame with
    // that size and hotspot and the sequence 0 1.
    ASSERT_EQ(RunTool({"cursor", "make", out, "--rate", "6", "--hotspot", "3,4", dir.NativeString("a.png"),
                       dir.NativeString("b.png")})
                  .code,
              0);
    const Result info = RunTool({"cursor", "info", out});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out,
              "frames 2\nframe 0 16x16 hotspot 3,4\nframe 1 16x16 hotspot 3,4\nrates 6 6\nsequence 0 1\n");
}

TEST(WorldText, DamagedCursorsAreRefusedWithoutACrash) {
    // A valid one-frame 8×8 cursor is built by worldtext and parsed once, so the damage below
    // starts from bytes known to read.
    const std::vector<uint8_t> good = worldtext::MakeAnimatedCursor({fixtures::Gradient(8, 8)}, 4, 0, 0);
    plat::AnimatedCursor cursor;
    std::string error;
    ASSERT_TRUE(plat::ReadAnimatedCursor(good.data(), good.size(), &cursor, &error)) << error;
    // The fixed seed makes the 400 damaged inputs the same on every run.
    std::mt19937 rng(67);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> bytes = good;
        // Odd rounds cut the bytes to a random shorter length: rng() % size is always below size
        // and may be 0. Even rounds flip four random bits.
        if (i % 2)
            bytes.resize(rng() % bytes.size());
        else
            for (int f = 0; f < 4; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        const plat::HCURSOR handle = plat::CreateIconFromResource(bytes.data(), uint32_t(bytes.size()), false, 0x00030000);
        // Each damaged input must either load, in which case its handle is destroyed, or fail with
        // last error 13. A crash fails the test.
        if (handle) {
            plat::DestroyCursor(handle);
        } else {
            EXPECT_EQ(plat::GetLastError(), 13u);
        }
    }
    // A truncated file names its cause.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    // Forty bytes are too few for the cursor, and the reader must put a reason in the error
    // string.
    EXPECT_FALSE(plat::ReadAnimatedCursor(cut.data(), cut.size(), &cursor, &error));
    EXPECT_FALSE(error.empty());
    // The same valid bytes with the third argument set to true give no handle.
    EXPECT_EQ(plat::CreateIconFromResource(good.data(), uint32_t(good.size()), true, 0x00030000), 0u);
}

TEST(WorldText, CommandLines) {
    // Help exits 0. No arguments, an unknown ttx action, an extra operand and a non-numeric rate
    // all exit 2.
    EXPECT_EQ(RunTool({"--help"}).code, 0);
    EXPECT_EQ(RunTool({}).code, 2);
    EXPECT_EQ(RunTool({"ttx", "shuffle", "a", "b"}).code, 2);
    EXPECT_EQ(RunTool({"ttx", "info", "a", "x"}).code, 2);
    EXPECT_EQ(RunTool({"cursor", "make", "o", "--rate", "x", "--hotspot", "1,1", "a.png"}).code, 2);
    // A missing input file exits 1, and the error message carries its path.
    const Result missing = RunTool({"ttx", "encode", "/nonexistent/in.ttf", "/tmp/out.ttx"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("/nonexistent/in.ttf"), std::string::npos);
}

// worldtext pad and worldtext render on Debian's fonts: the printed geometry against numbers
// worked out from the pad's line table, and the rendered textures read back as PNG.

std::vector<std::string> Lines(const std::string& text) {
    // Splits the output into lines without their newlines; a trailing newline adds no empty entry.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string Latin() { return plat::NativeFontFileOfFamily("DejaVu Sans"); }

// The words of the printed line that starts with the name.
std::vector<std::string> LineOf(const Result& r, const std::string& name) {
    // rfind at position 0 is a starts-with test, and the trailing space keeps a name from matching
    // a longer one. The words are split on whitespace, so words[0] is the name itself, and an
    // empty vector means no line matched.
    for (const std::string& line : Lines(r.out))
        if (line.rfind(name + " ", 0) == 0) {
            std::vector<std::string> words;
            std::istringstream in(line);
            for (std::string w; in >> w;) words.push_back(w);
            return words;
        }
    return {};
}

// Distance 520 gives scale 1 and no lowering. The output is three header lines, then nick, guild,
// title and hp in that order.
TEST(WorldTextPad, ScaleLoweringAndTheLinesInOrder) {
    const Result r = RunTool({"pad", "--distance", "520", "--guild", "G", "--title", "T", "--hp", "0.5", "--font",
                              Latin(), "Ab"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "scale 1.0000");
    EXPECT_EQ(lines[1], "lowering 0.0000");
    // The camera looks along +z from 520 units: the billboard is the identity.
    EXPECT_EQ(lines[2], "matrix 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 "
                        "0.0000 0.0000 0.0000 1.0000");
    const char* order[] = {"nick", "guild", "title", "hp"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[3 + i].rfind(std::string(order[i]) + " ", 0), 0u) << lines[3 + i];
    // The nick: a 128 × 64 texture at k = 0.04, raised by 2.56 − 0.3 − 1.28 with a guild,
    // centred on (W − w) × k.
    const auto nick = LineOf(r, "nick");
    // The twelve words are the name, the texture size, the measured text width, four x,y corners
    // from top left round to bottom left, and a hex colour.
    ASSERT_EQ(nick.size(), 12u);
    EXPECT_EQ(nick[1], "128x64");
    const float w = std::stof(nick[2]);
    EXPECT_GT(w, 10.0f);
    // The centre x is (128 − w) × 0.04, the half width is 128 × 0.04 = 5.12 and the half height is
    // 64 × 0.04 = 2.56. So the top sits at 2.56 + 0.98 and the bottom at −2.56 + 0.98, where 0.98
    // = 2.56 − 0.3 − 1.28.
    const float x = (128.0f - w) * 0.04f;
    EXPECT_NEAR(std::stof(nick[3]), x - 5.12f, 1e-3f);
    EXPECT_NEAR(std::stof(nick[4]), 2.56f + 0.98f, 1e-3f);
    EXPECT_NEAR(std::stof(nick[5]), x + 5.12f, 1e-3f);
    EXPECT_NEAR(std::stof(nick[8]), -2.56f + 0.98f, 1e-3f);
    EXPECT_EQ(nick[11], "FFFFFF00");
    // The guild at k = 0.03 lowered by 0.96; the title raised by 1.92 + 2.5 − 0.96.
    EXPECT_NEAR(std::stof(LineOf(r, "guild")[4]), 1.92f - 0.96f, 1e-3f);
    // Each top y is the half height 1.92 plus the raise: for the guild 1.92 − 0.96 = 0.96, and for
    // the title 1.92 + 3.46 = 5.38.
    EXPECT_NEAR(std::stof(LineOf(r, "title")[4]), 1.92f + 3.46f, 1e-3f);
    // The gauge: 128 × 16 at k = 0.04, lowered by 2 × 0.64 + 0.8, white.
    EXPECT_EQ(lines[6], "hp 128x16 0 -5.1200 -1.4400 5.1200 -1.4400 5.1200 -2.7200 -5.1200 -2.7200 FFFFFFFF");
}

TEST(WorldTextPad, DistanceIconsEnemyAndMarket) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> expected;  // the printed lines from the fourth on, cut at the first space
        std::string scale, lowering;
    };
    // Distance 260 scales to 1.125, and distance 35 lowers by 1. Icons take four comma-separated
    // slots, A to D, and empty slots draw nothing. --enemy puts an enemy line where the nick was.
    // An empty scale or lowering string leaves that header unchecked.
    const Case cases[] = {
        {{"--distance", "260"}, {"nick"}, "scale 1.1250", "lowering 0.0000"},
        {{"--distance", "35"}, {"nick"}, "", "lowering 1.0000"},
        {{"--distance", "100", "--icons", "star.png,shield.png,,"}, {"nick", "iconA", "iconB"}, "", ""},
        {{"--distance", "100", "--icons", ",,star.png,shield.png"}, {"nick", "iconC", "iconD"}, "", ""},
        {{"--distance", "100", "--enemy", "--icons", ",,star.png,"}, {"enemy", "iconC"}, "", ""},
        // A market text stands alone: no gauge.
        {{"--distance", "100", "--market", "cheap potions", "--hp", "1"}, {"market"}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pad"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--font", Latin(), "Ab"});
        const Result r = RunTool(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto lines = Lines(r.out);
        std::vector<std::string> names;
        // Keeps only the leading name of each item line, starting from the fourth line, after
        // scale, lowering and matrix.
        for (size_t i = 3; i < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(' ')));
        EXPECT_EQ(names, c.expected) << r.out;
        if (!c.scale.empty()) {
            EXPECT_EQ(lines[0], c.scale);
        }
        if (!c.lowering.empty()) {
            EXPECT_EQ(lines[1], c.lowering);
        }
    }
    // The enemy mark beside icon C: x 1.48, dy −0.1 without a guild, half 1.28.
    const Result enemy = RunTool({"pad", "--distance", "100", "--enemy", "--icons", ",,star.png,", "--font", Latin(),
                                  "Ab"});
    // The mark spans x 0.2 to 2.76, which is 1.48 ± 1.28, and y 1.18 to −1.38, which is −0.1 ±
    // 1.28.
    EXPECT_EQ(Lines(enemy.out)[3], "enemy 32x32 0 0.2000 1.1800 2.7600 1.1800 2.7600 -1.3800 0.2000 -1.3800 FFFFFFFF");
    // Icon A after a nick of known width: x = (−10 − L) × 0.04 with icon A alone.
    const Result a = RunTool({"pad", "--distance", "100", "--icons", "star.png,,,", "--font", Latin(), "Ab"});
    const float L = std::stof(LineOf(a, "nick")[2]);
    // Word 3 is icon A's left edge: its centre minus the half width 1.28, where L is the nick's
    // measured width.
    EXPECT_NEAR(std::stof(LineOf(a, "iconA")[3]), (-10.0f - L) * 0.04f - 1.28f, 1e-3f);
}

TEST(WorldTextRender, TexturesOfEachDrawer) {
    fstest::TempDir dir;
    struct Case {
        const char* kind;
        const char* text;
        const char* texture;
    };
    // Each kind has its own texture size, and the first printed line reports it.
    const Case cases[] = {{"nick", "Ab", "texture 128x64"},
                          {"market", "cheap potions", "texture 512x128"},
                          {"battle", "1234", "texture 256x64"},
                          {"balloon", "hi", "texture 128x64"}};
    for (const Case& c : cases) {
        const std::string png = dir.NativeString(std::string(c.kind) + ".png");
        const Result r = RunTool({"render", "--font", Latin(), "--kind", c.kind, c.text, png});
        ASSERT_EQ(r.code, 0) << c.kind << ": " << r.err;
        const auto lines = Lines(r.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.texture) << c.kind;
        // The second line, past its first six characters, holds a positive number. Balloon prints
        // one line more than the other kinds.
        EXPECT_GT(std::stoi(lines[1].substr(6)), 0) << c.kind;
        EXPECT_EQ(lines.size(), std::string(c.kind) == "balloon" ? 3u : 2u);
        // The PNG holds the texture's level 0 with the text's white and outline pixels.
        std::ifstream in(png, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        plat::d3dx::DecodedImage decoded;
        ASSERT_FALSE(plat::d3d::Failed(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &decoded))) << c.kind;
        plat::d3d::RgbaImage image;
        ASSERT_TRUE(decoded.LevelRgba(0, 0, &image)) << c.kind;
        // The decoded PNG's level-0 size must match the texture size the tool printed.
        EXPECT_EQ("texture " + std::to_string(image.width) + "x" + std::to_string(image.height), c.texture);
        size_t opaque = 0;
        // Alpha is every fourth byte starting at index 3. At least one fully opaque pixel shows
        // that text was drawn.
        for (size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
        EXPECT_GT(opaque, 0u) << c.kind;
    }
}

TEST(WorldTextRender, AHangulNickFromAKoreanTtx) {
    fstest::TempDir dir;
    std::ifstream in(plat::NativeFontFileOfFamily("NanumGothic"), std::ios::binary);
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(font.empty());
    // The NanumGothic bytes go through QelUIFontMgr::ScrambleFontBytes to make a .ttx, which
    // render must read as a font.
    QelUIFontMgr::ScrambleFontBytes(font);
    dir.MakeFile("kor.ttx", std::string(font.begin(), font.end()));
    const Result r = RunTool({"render", "--font", dir.NativeString("kor.ttx"), "--lang", "0", "--kind", "nick",
                              "가나다", dir.NativeString("kor.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out)[0], "texture 128x64") << "42 × 3 characters raised to 128";
    EXPECT_GT(std::stoi(Lines(r.out)[1].substr(6)), 40);
}

TEST(WorldTextPad, CommandLinesAndFiles) {
    fstest::TempDir dir;
    dir.MakeFile("bad.ttf", "not a font");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Code 2 covers a missing distance, font or nick, a bad distance, lang 11, a two-slot icon
    // list, --kind on pad, the title kind and a missing output path on render. Code 1 covers a
    // font that is not a font, a missing font file and an unwritable PNG path.
    const Case cases[] = {
        {{"pad", "--font", Latin(), "Ab"}, 2},                                         // no distance
        {{"pad", "--distance", "100", "Ab"}, 2},                                       // no font
        {{"pad", "--distance", "100", "--font", Latin()}, 2},                          // no nick
        {{"pad", "--distance", "x", "--font", Latin(), "Ab"}, 2},
        {{"pad", "--distance", "100", "--lang", "11", "--font", Latin(), "Ab"}, 2},
        {{"pad", "--distance", "100", "--icons", "a,b", "--font", Latin(), "Ab"}, 2},
        {{"pad", "--distance", "100", "--kind", "nick", "--font", Latin(), "Ab"}, 2},
        {{"render", "--font", Latin(), "--kind", "title", "Ab", "x.png"}, 2},
        {{"render", "--font", Latin(), "--kind", "nick", "Ab"}, 2},
        {{"pad", "--distance", "100", "--font", dir.NativeString("bad.ttf"), "Ab"}, 1},
        {{"render", "--font", dir.NativeString("missing.ttf"), "--kind", "nick", "Ab", dir.NativeString("o.png")}, 1},
        {{"render", "--font", Latin(), "--kind", "nick", "Ab", "/nonexistent/o.png"}, 1},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        if (c.code == 1) {
            // Failures with code 1 start their message with the tool's name.
            EXPECT_NE(r.err.find("worldtext: "), std::string::npos);
        }
    }
}

}  // namespace
