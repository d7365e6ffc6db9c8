/*
 * Tests the ActionScript compiler and the swfc command-line driver end to end. Script tests
 * compile source through CompileScript and then do one of three things: compare the Disassemble
 * listing with exact text, check the error string with its file:line:column prefix, or walk the
 * produced action bytes with the test walker. The SwfcTest fixture gives each test its own
 * temporary directory and writes the input files there. It then runs RunSwfc with an argument list
 * and inspects the written movie through WalkMovie, mostly as the ordered list of top-level tag
 * codes. The results SwfcWritten, SwfcCompileError and SwfcUsageError tell the three outcomes of a
 * run apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "TestWalker.h"
#include "swf/ActionDisassembler.h"
#include "swf/ScriptCompiler.h"
#include "swf/SwfcDriver.h"

using namespace swf;

namespace {

// Compiles with the given SWF version under the name "t.as" and returns the disassembled listing.
// A failed compile is reported as a test failure carrying the compiler's error, but a listing is
// still returned, so the comparison that follows also shows the difference.
std::string Listing(const std::string& source, uint8_t version = 8) {
    CompileOptions o;
    o.swfVersion = version;
    o.fileName = "t.as";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(CompileScript(source, o, bytes, error)) << error;
    return Disassemble(bytes);
}

// Counterpart of Listing for sources that must be refused. It requires failure and an empty byte
// vector, so a refused compile must leave no partial output, and it returns the error text for
// exact comparison.
std::string CompileError(const std::string& source, uint8_t version = 8) {
    CompileOptions o;
    o.swfVersion = version;
    o.fileName = "t.as";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(CompileScript(source, o, bytes, error)) << source;
    EXPECT_TRUE(bytes.empty());
    return error;
}

// One table row: a source text and its complete expected listing, from the ConstantPool through
// the final End.
struct ListingCase {
    const char* source;
    const char* listing;
};

}  // namespace

TEST(ScriptCompiler, ConstructsCompileToTheirActions) {
    // Worked cases: gotoAndStop(5) becomes GotoFrame 4 because the action's frame numbers start at
    // zero. loadMovie with "post" gives GetURL2 66, that is 0x40 for a clip plus method 2, and
    // loadVariables with "GET" gives 193 = 0x80 + 0x40 + 1. Unary minus is 0 - y (Push 0, "y",
    // Subtract), and ~z is z BitXor -1. In every row the pool lists strings in order of first use.
    const ListingCase cases[] = {
        {"trace(\"hi\");",
         "ConstantPool \"hi\"\nPush \"hi\"\nTrace\nEnd\n"},
        // && keeps the left value when it is false and evaluates the right side only otherwise.
        {"a && b();",
         "ConstantPool \"a\" \"b\"\nPush \"a\"\nGetVariable\nPushDuplicate\nNot\nIf L0\nPop\nPush 0, \"b\"\n"
         "CallFunction\nL0:\nPop\nEnd\n"},
        {"x = a || 5;",
         "ConstantPool \"x\" \"a\"\nPush \"x\", \"a\"\nGetVariable\nPushDuplicate\nIf L0\nPop\nPush 5\nL0:\n"
         "SetVariable\nEnd\n"},
        // for-in takes names until the null marker that Enumerate2 leaves under them.
        {"for (var k in o) { trace(k); }",
         "ConstantPool \"o\" \"k\"\nPush \"o\"\nGetVariable\nEnumerate2\nL0:\nStoreRegister 0\nPush null\nEquals2\n"
         "If L2\nPush \"k\", r:0\nSetVariable\nPush \"k\"\nGetVariable\nTrace\nJump L0\nL1:\nPush null\nEquals2\n"
         "Not\nIf L1\nL2:\nEnd\n"},
        // The function is defined before the call that precedes it in the source.
        {"f(1); function f(a) { return a * 2; }",
         "ConstantPool \"a\" \"f\"\nDefineFunction \"f\" (\"a\") {\n    Push \"a\"\n    GetVariable\n    Push 2\n"
         "    Multiply\n    Return\n}\nPush 1, 1, \"f\"\nCallFunction\nPop\nEnd\n"},
        {"fscommand(\"quit\", \"now\"); fscommand(cmd);",
         "ConstantPool \"FSCommand:\" \"cmd\" \"\"\nGetURL \"FSCommand:quit\" \"now\"\nPush \"FSCommand:\", \"cmd\"\n"
         "GetVariable\nAdd2\nPush \"\"\nGetURL2 0\nEnd\n"},
        {"o.n += 2;",
         "ConstantPool \"o\" \"n\"\nPush \"o\"\nGetVariable\nPush \"n\", \"o\"\nGetVariable\nPush \"n\"\nGetMember\n"
         "Push 2\nAdd2\nSetMember\nEnd\n"},
        {"x -= 3;",
         "ConstantPool \"x\"\nPush \"x\", \"x\"\nGetVariable\nPush 3\nSubtract\nSetVariable\nEnd\n"},
        // Post-increment yields the old value and stores the new one.
        {"y = i++;",
         "ConstantPool \"y\" \"i\"\nPush \"y\", \"i\"\nGetVariable\nPushDuplicate\nIncrement\nPush \"i\"\nStackSwap\n"
         "SetVariable\nSetVariable\nEnd\n"},
        {"i++;",
         "ConstantPool \"i\"\nPush \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\nEnd\n"},
        {"if (a < 3) stop(); else play();",
         "ConstantPool \"a\"\nPush \"a\"\nGetVariable\nPush 3\nLess2\nNot\nIf L0\nStop\nJump L1\nL0:\nPlay\nL1:\nEnd\n"},
        {"gotoAndStop(5); gotoAndPlay(\"menu\"); getTimer(); nextFrame(); prevFrame();",
         "GotoFrame 4\nGoToLabel \"menu\"\nPlay\nGetTime\nPop\nNextFrame\nPreviousFrame\nEnd\n"},
        // URL loads: GetURL2 flags 0x40 for clips, 0x80 for variables, the method in bits 0-1.
        {"loadMovieNum(\"a.swf\", 1); loadMovie(\"b.swf\", mc, \"post\"); loadVariablesNum(\"v.txt\", n);"
         "loadVariables(\"v.txt\", \"_root.t\", \"GET\"); unloadMovie(mc); unloadMovieNum(2); getURL(\"u\");",
         "ConstantPool \"a.swf\" \"_level1\" \"b.swf\" \"mc\" \"v.txt\" \"_level\" \"n\" \"_root.t\" \"\" \"_level2\" "
         "\"u\"\nPush \"a.swf\", \"_level1\"\nGetURL2 0\nPush \"b.swf\", \"mc\"\nGetVariable\nGetURL2 66\n"
         "Push \"v.txt\", \"_level\", \"n\"\nGetVariable\nAdd2\nGetURL2 128\nPush \"v.txt\", \"_root.t\"\n"
         "GetURL2 193\nPush \"\", \"mc\"\nGetVariable\nGetURL2 64\nPush \"\", \"_level2\"\nGetURL2 0\n"
         "Push \"u\", \"\"\nGetURL2 0\nEnd\n"},
        {"var o = {a: 1, b: [2, 3]}; o.m(4); var d = new Date();",
         "ConstantPool \"o\" \"a\" \"b\" \"m\" \"d\" \"Date\"\nPush \"o\", \"a\", 1, \"b\", 3, 2, 2\nInitArray\nPush 2\n"
         "InitObject\nDefineLocal\nPush 4, 1, \"o\"\nGetVariable\nPush \"m\"\nCallMethod\nPop\nPush \"d\", 0, \"Date\"\n"
         "NewObject\nDefineLocal\nEnd\n"},
        {"r = typeof x == \"number\" ? 1 : -1;",
         "ConstantPool \"r\" \"x\" \"number\"\nPush \"r\", \"x\"\nGetVariable\nTypeOf\nPush \"number\"\nEquals2\nIf L0\n"
         "Push -1\nJump L1\nL0:\nPush 1\nL1:\nSetVariable\nEnd\n"},
        {"_root.win.list.visible = b instanceof C && x !== null;",
         "ConstantPool \"_root\" \"win\" \"list\" \"visible\" \"b\" \"C\" \"x\"\nPush \"_root\"\nGetVariable\nPush \"win\"\n"
         "GetMember\nPush \"list\"\nGetMember\nPush \"visible\", \"b\"\nGetVariable\nPush \"C\"\nGetVariable\nInstanceOf\n"
         "PushDuplicate\nNot\nIf L0\nPop\nPush \"x\"\nGetVariable\nPush null\nStrictEquals\nNot\nL0:\nSetMember\nEnd\n"},
        {"var n = 0; while (n < 2) { n++; if (n == 1) continue; break; } do { n--; } while (n > 0);",
         "ConstantPool \"n\"\nPush \"n\", 0\nDefineLocal\nL0:\nPush \"n\"\nGetVariable\nPush 2\nLess2\nNot\nIf L2\n"
         "Push \"n\", \"n\"\nGetVariable\nIncrement\nSetVariable\nPush \"n\"\nGetVariable\nPush 1\nEquals2\nNot\nIf L1\n"
         "Jump L0\nL1:\nJump L2\nJump L0\nL2:\nPush \"n\", \"n\"\nGetVariable\nDecrement\nSetVariable\nPush \"n\"\n"
         "GetVariable\nPush 0\nGreater\nIf L2\nEnd\n"},
        {"for (var i = 0; i <= 9; i += 1) { f = function (p) { var q; return; }; }",
         "ConstantPool \"i\" \"f\" \"q\"\nPush \"i\", 0\nDefineLocal\nL0:\nPush \"i\"\nGetVariable\nPush 9\nGreater\nNot\n"
         "Not\nIf L1\nPush \"f\"\nDefineFunction \"\" (\"p\") {\n    Push \"q\"\n    DefineLocal2\n    Push undefined\n"
         "    Return\n}\nSetVariable\nPush \"i\", \"i\"\nGetVariable\nPush 1\nAdd2\nSetVariable\nJump L0\nL1:\nEnd\n"},
        {"x = 1.5 + -y + ~z + 0x10;",
         "ConstantPool \"x\" \"y\" \"z\"\nPush \"x\", 1.5, 0, \"y\"\nGetVariable\nSubtract\nAdd2\nPush \"z\"\n"
         "GetVariable\nPush -1\nBitXor\nAdd2\nPush 16\nAdd2\nSetVariable\nEnd\n"},
    };
    // Streaming the source into the failure message names the failing row, since all the rows
    // share one test.
    for (const ListingCase& c : cases) EXPECT_EQ(Listing(c.source), c.listing) << c.source;
}

// StoreRegister 0 saves the returned k, and the L1 loop then pops names until the null marker, so
// Enumerate2's leftovers leave the stack before Return. Push r:0 brings the saved value back for
// the Return.
TEST(ScriptCompiler, ReturnInsideForInDropsTheRemainingNames) {
    EXPECT_EQ(Listing("function f(o) { for (var k in o) { return k; } }"),
              "ConstantPool \"o\" \"k\"\nDefineFunction \"f\" (\"o\") {\n    Push \"o\"\n    GetVariable\n"
              "    Enumerate2\nL0:\n    StoreRegister 0\n    Push null\n    Equals2\n    If L3\n    Push \"k\", r:0\n"
              "    DefineLocal\n    Push \"k\"\n    GetVariable\n    StoreRegister 0\n    Pop\nL1:\n    Push null\n"
              "    Equals2\n    Not\n    If L1\n    Push r:0\n    Return\n    Jump L0\nL2:\n    Push null\n"
              "    Equals2\n    Not\n    If L2\n}\nL3:\nEnd\n");
}

// Each row gives a source, a SWF version and the exact expected message. Lines and columns count
// from 1: in "x = y,\nz;" the comma sits at 1:6, and in "x = 1;\n  try" the keyword sits at 2:3.
TEST(ScriptCompiler, ErrorsCarryLineAndColumn) {
    struct Case {
        std::string source;
        uint8_t version;
        const char* error;
    };
    const Case cases[] = {
        {"class A {}", 8, "t.as:1:1: 'class' is not supported"},
        {"x = 1;\n  try { }", 8, "t.as:2:3: 'try' is not supported"},
        {"switch (x) {}", 8, "t.as:1:1: 'switch' is not supported"},
        {"with (o) {}", 8, "t.as:1:1: 'with' is not supported"},
        {"x = y,\nz;", 8, "t.as:1:6: the comma operator is not supported"},
        {"return 1;", 8, "t.as:1:1: 'return' outside a function"},
        {"if (a) {\n  break;\n}", 8, "t.as:2:3: 'break' outside a loop"},
        {"trace(\"caf\xC3\xA9\");", 5, "t.as:1:7: text outside ASCII needs SWF 6 or later"},
        {"x = ;", 8, "t.as:1:5: unexpected ';'"},
        {"s = \"abc", 8, "t.as:1:5: string without its closing quote"},
        {"f(1 2);", 8, "t.as:1:5: expected ',' or ')' before '2'"},
        {"3 = x;", 8, "t.as:1:3: cannot assign to this expression"},
        {"f() += 1;", 8, "t.as:1:5: cannot assign to this expression"},
        {"a[f()] += 1;", 8, "t.as:1:8: compound assignment to this target is not supported"},
        {"var x:Number = 1;", 8, "t.as:1:6: type annotations are not supported"},
        {"/* never closed", 8, "t.as:1:1: comment without its end"},
        {"x = 1 # 2;", 8, "t.as:1:7: unexpected character"},
        {"if (x) {", 8, "t.as:1:9: expected '}' at the end of the file"},
    };
    for (const Case& c : cases) EXPECT_EQ(CompileError(c.source, c.version), c.error) << c.source;
    // The same non-ASCII string that version 5 refuses compiles at version 6, and its UTF-8 bytes
    // pass unchanged into both the pool and the Push.
    EXPECT_EQ(Listing("trace(\"caf\xC3\xA9\");", 6), "ConstantPool \"caf\xC3\xA9\"\nPush \"caf\xC3\xA9\"\nTrace\nEnd\n");
}

// 6000 calls inside one while body make the jump around that body longer than a 16-bit branch
// offset can hold. The error points at the while keyword at 1:1.
TEST(ScriptCompiler, BlockBeyondSixteenBitOffsetsIsRefused) {
    std::string source = "while (a) {\n";
    for (int i = 0; i < 6000; ++i) source += "  trace(\"x\");\n";
    source += "}\n";
    const std::string error = CompileError(source);
    // rfind with start position 0 can only match at the front, so this checks that the message
    // begins with the location.
    EXPECT_EQ(error.rfind("t.as:1:1: ", 0), 0u) << error;
    EXPECT_NE(error.find("beyond 16 bits"), std::string::npos) << error;
}

TEST(ScriptCompiler, LongPushesAreSplit) {
    // Each string is 1000 bytes; 100 of them in one array literal pass one Push record's limit.
    std::string source = "a = [";
    // Letters cycle every 26 and digits every 10. Since lcm(26, 10) = 130 exceeds 100, all 100
    // strings differ and none can be shared; for example, i = 27 gives 999 'B's followed by '7'.
    for (int i = 0; i < 100; ++i) source += std::string(i ? ", " : "") + "\"" + std::string(999, char('A' + i % 26)) + std::to_string(i % 10) + "\"";
    source += "];";
    CompileOptions o;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(CompileScript(source, o, bytes, error)) << error;
    std::vector<swftest::ActionRecord> recs;
    ASSERT_TRUE(swftest::WalkActions(bytes.data(), bytes.size(), &recs, error)) << error;
    int pushes = 0;
    // 0x96 is the Push action code. At least two Push records means the values were split instead
    // of going into one oversized record.
    for (const auto& r : recs) pushes += r.code == 0x96;
    EXPECT_GE(pushes, 2);
}

// Two compiles of the same source with default options must give identical bytes, so pool order
// and code layout cannot depend on anything that varies between runs.
TEST(ScriptCompiler, OutputIsDeterministic) {
    const std::string source = "function f(a, b) { return a + b; }\nvar o = {x: f(1, 2), y: [\"s\", 2.5]};\n"
                               "for (var k in o) trace(o[k]);";
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(CompileScript(source, {}, a, error)) << error;
    ASSERT_TRUE(CompileScript(source, {}, b, error)) << error;
    EXPECT_EQ(a, b);
}

TEST(ScriptCompiler, DamagedSourcesNeverCrash) {
    const std::string source =
        "function f(a, b) { var s = 0; for (var i = 0; i < a; i++) { s += i * b; } return s; }\n"
        "var o = {n: 1, list: [1, \"two\", null, undefined, true]};\n"
        "for (var k in o) { if (typeof o[k] == \"number\") trace(k); else continue; }\n"
        "do { o.n <<= 1; } while (o.n < 100 && !(o.n & 64) || f(1, 2) >= 3);\n"
        "fscommand(\"cmd\", o.n); gotoAndPlay(o.n ? 2 : \"x\"); x = new o.C(1).m(2)[3];\n";
    // The fixed seed 5 makes the 3000 damaged variants the same on every run. Odd rounds cut the
    // source to a random length from 0 up to its full size; even rounds flip one to three random
    // bits.
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        std::string s = source;
        if (round % 2)
            s.resize(rng() % (s.size() + 1));
        else
            for (int k = 0; k < 1 + int(rng() % 3); ++k) s[rng() % s.size()] ^= char(1u << (rng() % 8));
        std::vector<uint8_t> out;
        std::string error;
        // A source that still compiles must yield action bytes the walker accepts. A refused one
        // must leave no output, and its error must start with "script.as:", the name used when the
        // options are left at their defaults.
        if (CompileScript(s, {}, out, error)) {
            std::string walkError;
            EXPECT_TRUE(swftest::WalkActions(out.data(), out.size(), nullptr, walkError)) << walkError;
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(error.rfind("script.as:", 0), 0u) << error;
        }
    }
}

namespace {

// Fixture that gives each test an empty directory of its own for input files and output movies.
class SwfcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins gtest's random seed and the test name, so tests in one run
        // never share files. remove_all first clears anything left by an earlier run with the same
        // seed.
        dir_ = std::filesystem::temp_directory_path() /
               ("swfc-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Writes in binary mode so bytes such as PPM samples are stored unchanged, and returns the
    // full path for use as a command-line argument.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Reads the whole file in binary mode; a file that cannot be opened gives an empty vector.
    std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The codes of the movie's tags outside sprites, in order.
    std::vector<uint16_t> TopLevelCodes(const std::string& path) {
        const swftest::WalkResult w = swftest::WalkMovie(Read(path));
        // A movie the walker rejects fails the calling test, but the tag list is still scanned and
        // returned.
        EXPECT_TRUE(w.ok) << w.error;
        std::vector<uint16_t> codes;
        for (const auto& t : w.tags)
            if (t.depth == 0) codes.push_back(t.code);
        return codes;
    }
    std::filesystem::path dir_;
};

// The two scripts give two frames, each a DoAction (12) followed by ShowFrame (1). The symbol adds
// DefineSprite 39, ExportAssets 56 and DoInitAction 59 ahead of the frames.
TEST_F(SwfcTest, WritesFramesSymbolsAndOptions) {
    const std::string a = Write("a.as", "trace(\"one\");");
    const std::string b = Write("b.asm", "Push \"two\"\nTrace\nEnd\n");
    const std::string sym = Write("sym.as", "_global.Made = true;");
    const std::string out = (dir_ / "out.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--swf-version", "7", "--frame-rate", "12.5", "--size", "640x480", "--symbol",
                       "Thing=" + sym, "-o", out, a, b},
                      messages),
              SwfcWritten)
        << messages;
    const std::vector<uint8_t> file = Read(out);
    const swftest::WalkResult w = swftest::WalkMovie(file);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.version, 7);
    // The frame rate is 8.8 fixed point, so 12.5 × 256 = 3200 = 0x0C80. Stage sizes are in twips,
    // 20 per pixel, so 640 becomes 12800.
    EXPECT_EQ(w.frameRate, 0x0C80);
    EXPECT_EQ(w.stage.xMax, 640 * 20);
    EXPECT_EQ(w.stage.yMax, 480 * 20);
    EXPECT_EQ(w.frameCount, 2);
    std::vector<uint16_t> codes;
    for (const auto& t : w.tags)
        if (t.depth == 0) codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{39, 56, 59, 12, 1, 12, 1, 0}));
    // The same command line gives the same file; --compress gives CWS, and version 8 starts
    // with FileAttributes.
    ASSERT_EQ(RunSwfc({"-o", out, "--compress", a}, messages), SwfcWritten) << messages;
    // The first compressed file is kept and compared with a second run's output, showing that
    // identical arguments give identical bytes.
    const std::vector<uint8_t> packed = Read(out);
    ASSERT_EQ(RunSwfc({"-o", out, "--compress", a}, messages), SwfcWritten);
    EXPECT_EQ(Read(out), packed);
    const swftest::WalkResult p = swftest::WalkMovie(packed);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.signature, "CWS");
    // Without options the movie takes version 8, 24 frames per second (stored as 24 << 8) and an
    // 800-pixel width. Tag 69 is FileAttributes.
    EXPECT_EQ(p.version, 8);
    EXPECT_EQ(p.frameRate, 24 << 8);
    EXPECT_EQ(p.stage.xMax, 800 * 20);
    EXPECT_EQ(p.tags[0].code, 69);
}

// Labels may be given in any order. Each becomes a FrameLabel tag 43 at the start of its
// zero-based frame, so "0=first" lands before the first frame's DoAction.
TEST_F(SwfcTest, LabelsNameTheFramesOfTheirScripts) {
    const std::string a = Write("a.as", "stop();");
    const std::string out = (dir_ / "labels.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--swf-version", "7", "--label", "1=second", "--label", "0=first", "-o", out, a, a}, messages),
              SwfcWritten)
        << messages;
    const swftest::WalkResult w = swftest::WalkMovie(Read(out));
    ASSERT_TRUE(w.ok) << w.error;
    std::vector<uint16_t> codes;
    for (const auto& t : w.tags)
        if (t.depth == 0) codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{43, 12, 1, 43, 12, 1, 0}));
    // With two frames, index 2 is past the end; "x=name", "1=" and "noequals" fail to parse. Each
    // is a usage error.
    for (const std::string bad : {"2=past", "x=name", "1=", "noequals"}) {
        messages.clear();
        EXPECT_EQ(RunSwfc({"--label", bad, "-o", out, a, a}, messages), SwfcUsageError) << bad;
    }
}

TEST_F(SwfcTest, BitmapsFromPpmImagesAreExportedBeforeTheSymbols) {
    const std::string a = Write("a.as", "stop();");
    const std::string sym = Write("sym.as", "_global.Made = true;");
    // A binary P6 image with a comment line, 2 × 1 pixels and maxval 255, followed by 2 × 1 × 3 =
    // 6 sample bytes.
    const std::string ppm = Write("pic.ppm", std::string("P6\n# a comment\n2 1\n255\n") + "\x0A\x14\x1E\x28\x32\x3C");
    const std::string out = (dir_ / "bitmap.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--swf-version", "7", "--symbol", "Thing=" + sym, "--bitmap", "Pic=" + ppm, "-o", out, a},
                      messages),
              SwfcWritten)
        << messages;
    const std::vector<uint8_t> file = Read(out);
    const swftest::WalkResult w = swftest::WalkMovie(file);
    ASSERT_TRUE(w.ok) << w.error;
    std::vector<uint16_t> codes;
    for (const auto& t : w.tags)
        if (t.depth == 0) codes.push_back(t.code);
    // The bitmap's DefineBitsLossless 20 and its ExportAssets 56 come first, then the symbol's
    // sprite, its export and its init action.
    EXPECT_EQ(codes, (std::vector<uint16_t>{20, 56, 39, 56, 59, 12, 1, 0}));
    // The bitmap's own tag: id 1, format 5, 2 × 1.
    const size_t header = w.tags[0].offset;
    // The low six bits of a tag header's first byte hold the short length. The value 0x3F marks a
    // long header with a 4-byte length after the 2-byte code word, so the body starts 6 bytes in
    // instead of 2.
    const size_t body = header + ((file[header] & 0x3F) == 0x3F ? 6 : 2);
    ASSERT_GE(file.size(), body + 7);
    // The 16-bit fields are little-endian, hence the zero byte after the id 1, the width 2 and the
    // height 1.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(body), file.begin() + long(body + 7)),
              (std::vector<uint8_t>{1, 0, 5, 2, 0, 1, 0}));

    // Rejected inputs: a P5 greyscale image, a 16-bit maxval of 65535, and a P6 image with only 3
    // of its 6 sample bytes. Each gives a compile error with the same single message.
    for (const std::string& bad : {std::string("P5\n2 1\n255\n\x01\x02"), std::string("P6\n2 1\n65535\n"),
                                  std::string("P6\n2 1\n255\n\x01\x02\x03")}) {
        const std::string file = Write("bad.ppm", bad);
        messages.clear();
        EXPECT_EQ(RunSwfc({"--bitmap", "Bad=" + file, "-o", out, a}, messages), SwfcCompileError) << bad;
        EXPECT_EQ(messages, "swfc: " + file + ": not a binary PPM image with 8-bit samples\n");
    }
    messages.clear();
    // A --bitmap argument without '=' is a usage error, not a compile error.
    EXPECT_EQ(RunSwfc({"--bitmap", "NoFile", "-o", out, a}, messages), SwfcUsageError);
}

TEST_F(SwfcTest, RectanglesBecomeShapesAfterTheSymbols) {
    const std::string a = Write("a.as", "stop();");
    const std::string sym = Write("sym.as", "_global.Made = true;");
    const std::string out = (dir_ / "rects.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--swf-version", "7", "--symbol", "S=" + sym, "--rect", "100x50", "--rect", "3x4", "-o", out, a},
                      messages),
              SwfcWritten)
        << messages;
    // Each --rect becomes a DefineShape tag 32, placed after the symbol's three tags and before
    // the frame.
    EXPECT_EQ(TopLevelCodes(out), (std::vector<uint16_t>{39, 56, 59, 32, 32, 12, 1, 0}));
    // "100" lacks a height, "0x5" asks for a zero width, and "ax3" has a width that is not a
    // number.
    for (const std::string bad : {"100", "0x5", "ax3"}) {
        messages.clear();
        EXPECT_EQ(RunSwfc({"--rect", bad, "-o", out, a}, messages), SwfcUsageError) << bad;
    }
}

TEST_F(SwfcTest, FieldsAreInputTextFieldsPlacedInTheFirstFrame) {
    const std::string a = Write("a.as", "stop();");
    const std::string out = (dir_ / "fields.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--rect", "5x5", "--field", "name=200x20", "--field", "age=50x20", "-o", out, a}, messages),
              SwfcWritten)
        << messages;
    const swftest::WalkResult w = swftest::WalkMovie(Read(out));
    ASSERT_TRUE(w.ok) << w.error;
    std::vector<uint16_t> codes;
    for (const auto& t : w.tags)
        if (t.depth == 0) codes.push_back(t.code);
    // Version 8 by default, so FileAttributes 69 comes first, then the rectangle's shape. Each
    // field follows as DefineEditText 37 with its PlaceObject2 26, all before the only frame.
    EXPECT_EQ(codes, (std::vector<uint16_t>{69, 32, 37, 26, 37, 26, 12, 1, 0}));
    // Refused field forms: no size, an empty name, a missing height, a zero width and a
    // non-numeric height.
    for (const std::string bad : {"name", "=10x10", "name=10", "name=0x5", "name=10xz"}) {
        messages.clear();
        EXPECT_EQ(RunSwfc({"--field", bad, "-o", out, a}, messages), SwfcUsageError) << bad;
    }
}

TEST_F(SwfcTest, TextsBecomeStaticTextsPlacedOnTheFirstFrame) {
    const std::string a = Write("a.as", "stop();");
    const std::string b = Write("b.as", "play();");
    const std::string out = (dir_ / "texts.swf").string();
    std::string messages;
    ASSERT_EQ(RunSwfc({"--swf-version", "7", "--rect", "2x2", "--text", "10,20=Hi|there", "--text", "0,0=x", "-o", out,
                       a, b},
                      messages),
              SwfcWritten)
        << messages;
    // The rectangle, the font, each text with its placement, then the frames.
    EXPECT_EQ(TopLevelCodes(out), (std::vector<uint16_t>{32, 48, 33, 26, 33, 26, 12, 1, 12, 1, 0}));
    const std::string tooLong = "1,2=" + std::string(300, 'x');
    // Texts take the form "x,y=text". Refused here: no '=', a non-numeric x, empty text, a single
    // coordinate, a tab inside the text and a 300-character text.
    for (const std::string& bad : {std::string("1,2"), std::string("a,2=x"), std::string("1,2="), std::string("1=x"),
                                   std::string("1,2=tab\there"), tooLong}) {
        messages.clear();
        EXPECT_EQ(RunSwfc({"--text", bad, "-o", out, a}, messages), SwfcUsageError) << bad;
    }
}

TEST_F(SwfcTest, ErrorsLeaveNoFile) {
    const std::string good = Write("good.as", "stop();");
    const std::string bad = Write("bad.as", "stop();\nvar = 3;");
    const std::string out = (dir_ / "out.swf").string();
    std::string messages;
    EXPECT_EQ(RunSwfc({"-o", out, good, bad}, messages), SwfcCompileError);
    EXPECT_EQ(messages, bad + ":2:5: expected a variable name before '='\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    messages.clear();
    // An assembly file with a bare Push reports column 5, just after the mnemonic.
    const std::string badAsm = Write("bad.asm", "Push\n");
    EXPECT_EQ(RunSwfc({"-o", out, badAsm}, messages), SwfcCompileError);
    EXPECT_EQ(messages, badAsm + ":1:5: expected a value\n");
    // A missing input file counts as a compile error, not a usage error.
    EXPECT_EQ(RunSwfc({"-o", out, (dir_ / "missing.as").string()}, messages), SwfcCompileError);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Usage errors: no arguments, no -o, -o with no inputs, -o without its value, a size without
    // 'x', a zero frame rate, a non-numeric version, a symbol without '=' and an unknown option.
    // Each prints the usage text.
    const std::vector<std::vector<std::string>> usages = {
        {}, {good}, {"-o", out}, {"-o"}, {"--size", "12", "-o", out, good}, {"--frame-rate", "0", "-o", out, good},
        {"--swf-version", "x", "-o", out, good}, {"--symbol", "noequals", "-o", out, good}, {"--bogus", "-o", out, good}};
    for (const auto& args : usages) {
        messages.clear();
        EXPECT_EQ(RunSwfc(args, messages), SwfcUsageError) << messages;
        EXPECT_NE(messages.find("usage: swfc"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
