/*
 * Exercises QelGameOption's two files: the binary "option" file of tagged chunks and the
 * graphic.ini text file, plus the account list, resolution and preview helpers. Image and
 * AccountChunk build expected file images with ByteWriter, so tests can compare saved bytes
 * exactly or load hand-cut, oversized or damaged images. The fixture points QelClientProperty's
 * base folder at a fresh temporary directory before each test, so SaveGameOption and
 * LoadGameOption write and read there. The load tests pin down how the reader treats chunk sizes,
 * value ranges, unknown tags, truncated content and wrong header values.
 */
#include "game/options/QelGameOption.h"

#include <gtest/gtest.h>

#include <variant>

#include "common/file/LogCapture.h"
#include "game/options/OptionsTestSupport.h"
#include "game/options/QelClientProperty.h"
#include "platform/text/Unicode.h"

namespace {

using optionstest::AsString;
using optionstest::PutUtf16;

// One chunk of an expected "option" image: its tag, the width of its content, and the value.
enum class K { F32, U8, U16, U32, I32, Text };
// value carries every numeric kind as a double and is narrowed by Image to the width that kind
// names; text is used only by K::Text.
struct ChunkValue {
    uint32_t tag;
    K kind;
    double value = 0;
    std::u16string text = {};
};

// Each chunk as the file holds it: tag, size with the header, content; texts end in a zero unit.
std::string Image(const std::vector<ChunkValue>& chunks) {
    // Each chunk's size counts its own 8-byte header, so a U8 chunk is 9 bytes, a U32 chunk 12,
    // and the text "a=1,b=2" is 8 + 7*2 + 2 = 24.
    ByteWriter w;
    for (const ChunkValue& c : chunks) {
        const size_t start = w.Size();
        w.U32(c.tag);
        // Placeholder size, patched once the content length is known.
        w.U32(0);
        switch (c.kind) {
            case K::F32: w.F32(float(c.value)); break;
            case K::U8: w.U8(uint8_t(c.value)); break;
            case K::U16: w.U16(uint16_t(c.value)); break;
            case K::U32: w.U32(uint32_t(c.value)); break;
            case K::I32: w.I32(int32_t(c.value)); break;
            case K::Text:
                PutUtf16(w, c.text);
                w.U16(0);
                break;
        }
        // start + 4 is the size field just after the tag; the patched value is every byte written
        // since the chunk began.
        w.PatchU32(start + 4, uint32_t(w.Size() - start));
    }
    return AsString(w.Bytes());
}

// A saved-account chunk: a count and the units, no terminator.
std::string AccountChunk(std::u16string_view name, uint32_t count) {
    ByteWriter w;
    w.U32(QelGameOption::kSavedAccountTag);
    // The size is 4 tag + 4 size + 4 count + 2 per unit, so "alpha" gives 22. The count is written
    // as given, not derived from the name, so tests can make it disagree with the units that
    // follow.
    w.U32(uint32_t(12 + 2 * name.size()));
    w.U32(count);
    PutUtf16(w, name);
    return AsString(w.Bytes());
}

// A record whose every field differs from its default, and its image in file order.
void Customise(QelGameOption& o) {
    o.cameraRotationSpeed = 42.5f;
    o.cameraZoom = 75.25f;
    // Comma expressions set several fields per statement; each value is distinct so a field read
    // into the wrong member shows up in the byte comparison.
    o.ownNamePad = 10, o.playersNamePad = 11, o.npcNamePad = 12, o.monsterNamePad = 13;
    o.ownNamePadDetail = 14, o.playersNamePadDetail = 15, o.npcNamePadDetail = 16, o.monsterNamePadDetail = 17;
    o.playersNamePadExtra = 18, o.useSavedWindowPositions = 19, o.displayCheck17 = 20, o.displayCheck18 = 21;
    o.questShortcutShown = 22, o.displayCheck16 = 23, o.partyDisplay = 24;
    o.serverChecks = {25, 26, 27, 28};
    o.displayCheck10 = 29, o.localPlayerFlag = 30, o.interfaceScaleMode = 1, o.shortcutTextsShown = 31;
    // 70000 does not fit in 16 bits, so it only survives because its chunk (0x10007) is written as
    // a U32.
    o.helpShown = 32, o.monsterNamePadIcon = 33, o.mouseMode = 70000;
    o.displayChecks24To26 = {34, 35, 36};
    o.screenWidth = 1920, o.screenHeight = 1080, o.windowWidth = 1600, o.windowHeight = 900;
    o.fullScreen = 1, o.graphicQuality = 2, o.userQuality = 0, o.gamma = 77, o.antiAliasing = 3, o.anisotropy = 4;
    o.treeDistance = 1000, o.plantsRange = 1001, o.objectRange = 99, o.textureQuality = 1, o.characterShadow = 4;
    o.effectEmission = 3, o.bumpQuality = 2, o.groupQuality = 1, o.tabCameraRotation = 38;
    // hdr is 0 here because its default is 1.
    o.verticalSync = 1, o.tripleBuffering = 0, o.hdr = 0;
    o.graphicLevels = {0, 1, 2, 3, 4, 0, 1, 2};
    o.backgroundMusic = 39, o.backgroundMusicVolume = 55, o.soundEffects = 40, o.soundEffectVolume = 45;
    o.surroundSound = 41, o.mainMenuFlag = 42, o.minimapRotation = 43, o.skillAutoQuickSlot = 44, o.language = 7;
    // The image writes these as tags 0x110 to 0x119 and then 0x120 to 0x128, values 50 to 68, so
    // the array must hold 19 filters for the bytes to match.
    for (size_t i = 0; i < o.battleFilters.size(); ++i) o.battleFilters[i] = uint8_t(50 + i);
    o.windowPositions = u"a=1,b=2";
    o.selectedAccount = 1, o.rememberAccount = 45, o.quickSlotLock = 46;
    // The second name uses units outside ASCII to carry non-ASCII UTF-16 through the file.
    o.savedAccounts = {u"alpha", u"\uD55C\uAE00"};
    o.chatFontSize = 9;
}

std::string CustomImage() {
    // The order is the file's, not Customise's: the two header chunks 0x1002 and 0x1001 come
    // first, and e.g. playersNamePad (0x27) sits between ownNamePad (0x13) and npcNamePad (0x14).
    // graphicQuality is an I32 at 0x36 and userQuality a U8 at 0x50.
    std::vector<ChunkValue> c = {
        {0x1002, K::U32, 1}, {0x1001, K::U32, 0x20050415},
        {0x11, K::F32, 42.5}, {0x12, K::F32, 75.25}, {0x13, K::U8, 10}, {0x27, K::U8, 11}, {0x14, K::U8, 12}, {0x15, K::U8, 13},
        {0x20, K::U8, 14}, {0x24, K::U8, 15}, {0x25, K::U8, 16}, {0x26, K::U8, 17}, {0x28, K::U8, 18}, {0x10002, K::U8, 19},
        {0x29, K::U8, 20}, {0x10001, K::U8, 21}, {0x10004, K::U8, 22}, {0x30, K::U8, 23}, {0x21, K::U8, 24}, {0x16, K::U8, 25},
        {0x17, K::U8, 26}, {0x18, K::U8, 27}, {0x19, K::U8, 28}, {0x22, K::U8, 29}, {0x23, K::U8, 30}, {0x500, K::U16, 1},
        {0x10003, K::U8, 31}, {0x10005, K::U8, 32}, {0x10006, K::U8, 33}, {0x10007, K::U32, 70000}, {0x10008, K::U8, 34},
        {0x10009, K::U8, 35}, {0x10010, K::U8, 36}, {0x31, K::U16, 1920}, {0x32, K::U16, 1080}, {0x33, K::U32, 1600},
        {0x34, K::U32, 900}, {0x35, K::U8, 1}, {0x36, K::I32, 2}, {0x50, K::U8, 0}, {0x37, K::U16, 77}, {0x38, K::U16, 3},
        {0x39, K::U16, 4}, {0x40, K::U16, 1000}, {0x41, K::U16, 1001}, {0x42, K::U16, 99}, {0x43, K::U16, 1}, {0x45, K::U16, 4},
        {0x46, K::U16, 3}, {0x47, K::U16, 2}, {0x48, K::U16, 1}, {0x49, K::U8, 38}, {0x59, K::U8, 1}, {0x60, K::U8, 0}, {0x61, K::U8, 0},
        // Graphic levels 5, 2, 1, 4, 3, 6, 7, 8 by tag.
        {0x51, K::U16, 4}, {0x52, K::U16, 1}, {0x53, K::U16, 0}, {0x54, K::U16, 3}, {0x55, K::U16, 2}, {0x56, K::U16, 0}, {0x57, K::U16, 1},
        {0x58, K::U16, 2}, {0x71, K::U8, 39}, {0x72, K::U16, 55}, {0x73, K::U8, 40}, {0x74, K::U16, 45}, {0x75, K::U8, 41},
        {0x90, K::U8, 42}, {0x91, K::U8, 43}, {0x92, K::U8, 44}, {0x95, K::U32, 7},
    };
    for (int i = 0; i < 10; ++i) c.push_back({uint32_t(0x110 + i), K::U8, double(50 + i)});
    for (int i = 0; i < 9; ++i) c.push_back({uint32_t(0x120 + i), K::U8, double(60 + i)});
    c.push_back({0x94, K::Text, 0, u"a=1,b=2"});
    // selectedAccount is an I32 chunk, so its default of -1 can be stored.
    c.push_back({0x11130, K::I32, 1});
    c.push_back({0x11129, K::U8, 45});
    c.push_back({0x600, K::U8, 46});
    // Account chunks follow the main run with counts equal to their unit counts (5 and 2), and the
    // chat font size comes last in its own chunk.
    return Image(c) + AccountChunk(u"alpha", 5) + AccountChunk(u"\uD55C\uAE00", 2) + Image({{0x200, K::U16, 9}});
}

// The exact text SaveGameOption writes for Customise: fullScreen 1 as TRUE, graphicQuality 2 as
// MEDIUM, the two flags as TRUE/FALSE, and CHANGED_GRAPHIC_QUALITY with two spaces before FALSE.
const char kCustomIni[] =
    "[CADMOR_GRAPHIC_OPTION]\r\n"
    "\r\n//full-screen flag : TRUE/FALSE\r\nFULLSCREEN = TRUE\r\n"
    "\r\n//screen horizontal resolution(full-screen only)\r\nSCREEN_WIDTH = 1920\r\n"
    "\r\n//screen vertical resolution(full-screen only)\r\nSCREEN_HEIGHT = 1080\r\n"
    "\r\n//graphic quality option : VERY_HIGH/HIGH/MEDIUM/LOW/VERY_LOW\r\nGRAPHIC_QUALITY = MEDIUM\r\n"
    "CHANGED_GRAPHIC_QUALITY =  FALSE\r\n"
    "\r\n//VSync flag : TRUE/FALSE\r\nVSYNC = TRUE\r\n"
    "\r\n//Triple Buffering flag : TRUE/FALSE\r\nTRIPLEBUFFER = FALSE\r\n";

class QelGameOptionTest : public ::testing::Test {
protected:
    // The trailing backslash lets file names be appended to the base folder directly.
    void SetUp() override { property.baseFolder = dir.Game() + u"\\"; }
    std::string Ini(std::string_view lines) { return "[CADMOR_GRAPHIC_OPTION]\r\n" + std::string(lines); }

    fstest::TempDir dir;
    QelClientProperty property;
};

// Constructing a record makes it Instance(); with no option file LoadGameOption returns false and
// every field keeps its default.
TEST_F(QelGameOptionTest, WithoutFilesTheDefaultsStand) {
    QelGameOption o;
    EXPECT_EQ(QelGameOption::Instance(), &o);
    EXPECT_FALSE(o.LoadGameOption());
    EXPECT_EQ(o.fullScreen, 0);
    EXPECT_EQ(o.screenWidth, 1280);
    EXPECT_EQ(o.screenHeight, 1024);
    EXPECT_EQ(o.windowWidth, 1024u);
    EXPECT_EQ(o.windowHeight, 768u);
    EXPECT_EQ(o.graphicQuality, 3);
    EXPECT_EQ(o.cameraRotationSpeed, 30.0f);
    EXPECT_EQ(o.cameraZoom, 150.0f);
    EXPECT_EQ(o.graphicLevels, (std::array<uint16_t, 8>{3, 3, 3, 3, 3, 3, 4, 0}));
    EXPECT_EQ(o.selectedAccount, -1);
    EXPECT_EQ(o.chatFontSize, 5);
    EXPECT_EQ(o.hdr, 1);
    EXPECT_EQ(o.battleFilters[18], 1);
    EXPECT_EQ(o.userQuality, 0);
    EXPECT_EQ(o.qualityChanged, 0);
}

// Bytes match both expected images; a record loaded from them and saved into a second folder gives
// the same bytes again, which shows no chunk is lost on the way back.
TEST_F(QelGameOptionTest, SavesBothFilesByteForByteAndReadsThemBack) {
    QelGameOption o;
    Customise(o);
    EXPECT_TRUE(o.SaveGameOption());
    EXPECT_EQ(dir.ReadFile("option"), CustomImage());
    EXPECT_EQ(dir.ReadFile("graphic.ini"), kCustomIni);

    QelGameOption back;
    EXPECT_TRUE(back.LoadGameOption());
    EXPECT_EQ(back.windowPositions, u"a=1,b=2");
    EXPECT_EQ(back.savedAccounts, (std::vector<MoString>{u"alpha", u"\uD55C\uAE00"}));
    EXPECT_EQ(back.graphicLevels, o.graphicLevels);
    EXPECT_EQ(back.mouseMode, 70000u);
    // Saved again, the record gives the same bytes: every field came back.
    fstest::TempDir other;
    // property is shared by the whole test, so changing its folder redirects the second save.
    property.baseFolder = other.Game() + u"\\";
    EXPECT_TRUE(back.SaveGameOption());
    EXPECT_EQ(other.ReadFile("option"), CustomImage());
    EXPECT_EQ(other.ReadFile("graphic.ini"), kCustomIni);
}

// SaveGameOption repairs values before writing: a negative rotation speed becomes 15, a negative
// zoom 150, and zero screen sizes 1024x768, each change logged and kept in the record.
TEST_F(QelGameOptionTest, SaveCorrectsNegativeCameraValuesAndZeroScreenSizes) {
    QelGameOption o;
    o.cameraRotationSpeed = -3.0f;
    o.cameraZoom = -1.0f;
    o.screenWidth = 0;
    o.screenHeight = 0;
    LogCapture log;
    EXPECT_TRUE(o.SaveGameOption());
    EXPECT_EQ(o.cameraRotationSpeed, 15.0f);
    EXPECT_EQ(o.cameraZoom, 150.0f);
    EXPECT_EQ(o.screenWidth, 1024);
    EXPECT_EQ(o.screenHeight, 768);
    EXPECT_TRUE(log.Has("[QelGameOption::SaveGameOption] facter error"));
    EXPECT_TRUE(log.Has("[QelGameOption::SaveGameOption] facter error!!"));
    const std::string file = dir.ReadFile("option");
    // Offset 24 skips the two 12-byte header chunks; the next 24 bytes are the two repaired F32
    // chunks.
    EXPECT_EQ(file.substr(24, 24), Image({{0x11, K::F32, 15.0}, {0x12, K::F32, 150.0}}));
    EXPECT_NE(dir.ReadFile("graphic.ini").find("SCREEN_WIDTH = 1024\r\n"), std::string::npos);
}

// Each refused value is dropped alone while later chunks still apply: scale mode 2, width 0,
// height 10000, window height 0, quality 5 and -1, gamma 101 and texture quality 5 leave the
// values asserted below. The unknown 0x7777 chunk of 12 bytes is stepped over, so ownNamePad 7
// after it still lands.
TEST_F(QelGameOptionTest, ValuesOutsideTheirRangeAreDroppedOneByOne) {
    dir.MakeFile("option",
                 Image({{0x1002, K::U32, 1}, {0x1001, K::U32, 0x20050415}, {0x500, K::U16, 2}, {0x31, K::U16, 0},
                        {0x32, K::U16, 10000}, {0x33, K::U32, 9999}, {0x34, K::U32, 0}, {0x36, K::I32, 5},
                        {0x37, K::U16, 101}, {0x38, K::U16, 4}, {0x42, K::U16, 100}, {0x43, K::U16, 5}, {0x55, K::U16, 9},
                        {0x56, K::U16, 4}, {0x7777, K::U32, 1}, {0x13, K::U8, 7}, {0x36, K::I32, -1},
                        {0x35, K::U8, 1}}));
    QelGameOption o;
    EXPECT_TRUE(o.LoadGameOption());
    EXPECT_EQ(o.interfaceScaleMode, 0);
    EXPECT_EQ(o.screenWidth, 1280);
    EXPECT_EQ(o.screenHeight, 1024);
    EXPECT_EQ(o.windowWidth, 9999u);
    EXPECT_EQ(o.windowHeight, 768u);
    EXPECT_EQ(o.graphicQuality, 3);
    EXPECT_EQ(o.gamma, 50);
    EXPECT_EQ(o.antiAliasing, 4);
    EXPECT_EQ(o.objectRange, 100);
    EXPECT_EQ(o.textureQuality, 0);
    // Tag 0x55 carries index 2 and 0x56 index 5, per the level order noted in CustomImage: 9 is
    // refused for the first, 4 is taken for the second.
    EXPECT_EQ(o.graphicLevels[2], 3);
    EXPECT_EQ(o.graphicLevels[5], 4);
    EXPECT_EQ(o.ownNamePad, 7) << "an unknown chunk is skipped";
    EXPECT_EQ(o.mouseMode, 1u);
    EXPECT_EQ(o.fullScreen, 1);
}

// A 0x1002 chunk other than 1, or a 0x1001 chunk other than its fixed value, stops the read: the
// rotation speed before it stays read, the zoom after it keeps 150, the call still returns true
// because the file opened, and graphic.ini is applied anyway.
TEST_F(QelGameOptionTest, AWrongVersionOrMagicStopsTheReadAndKeepsWhatWasRead) {
    dir.MakeFile("graphic.ini", Ini("VSYNC = TRUE\r\n"));
    for (const auto& [tag, value] : {std::pair<uint32_t, uint32_t>{0x1002, 2}, {0x1001, 0x20050416}}) {
        dir.MakeFile("option", Image({{0x11, K::F32, 1.0}, {tag, K::U32, double(value)}, {0x12, K::F32, 2.0}}));
        QelGameOption o;
        LogCapture log;
        EXPECT_TRUE(o.LoadGameOption()) << "the file opened";
        EXPECT_EQ(o.cameraRotationSpeed, 1.0f);
        EXPECT_EQ(o.cameraZoom, 150.0f);
        EXPECT_EQ(o.verticalSync, 1) << "graphic.ini still applies";
        EXPECT_TRUE(log.Has("reading stops"));
    }
}

// Header bytes of one chunk, whatever its size field says.
std::string Header(uint32_t tag, uint32_t size) {
    ByteWriter w;
    w.U32(tag);
    w.U32(size);
    return AsString(w.Bytes());
}
std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// One field of the record and the value a load must leave in it.
struct FieldValue {
    const char* name;
    double (*get)(const QelGameOption&);
    double value;
};
// Expands to the name and getter initialisers, so {OPTION_FIELD(x), v} fills all three members.
#define OPTION_FIELD(member) #member, [](const QelGameOption& o) { return double(o.member); }

// Known chunks are read by their content from where their header ends: their size is not
// used, a chunk cut by the end of the file is read as far as it goes (the missing bytes
// count as zero), and a field of which no byte is left keeps its value.
struct ContentCase {
    const char* what;
    std::string image;
    std::vector<FieldValue> fields;
    std::u16string windowPositions = u"";
};

TEST_F(QelGameOptionTest, KnownChunksAreReadByContentWhateverTheirSize) {
    const std::string head = Image({{0x1002, K::U32, 1}, {0x1001, K::U32, 0x20050415}});
    // 0x40 0x06 read low byte first is 1600; 0x80 0x07 is 1920. In "a u16 field cut after one of
    // its bytes" the single byte 77 plus a zero high byte gives 77, and in "a value cut to a byte
    // that breaks its rule" 9 is out of range for the quality, so 3 stays.
    const std::vector<ContentCase> cases = {
        {"a u32 field whose size claims 1024 bytes",
         head + Header(0x33, 1024) + Bytes({0x40, 0x06, 0, 0}) + Image({{0x34, K::U32, 900}, {0x35, K::U8, 1}}),
         {{OPTION_FIELD(windowWidth), 1600}, {OPTION_FIELD(windowHeight), 900}, {OPTION_FIELD(fullScreen), 1}}},
        {"sizes below their own header",
         head + Header(0x31, 0) + Bytes({0x80, 0x07}) + Header(0x12, 4) + Bytes({0, 0, 0x70, 0x42}) +
             Image({{0x13, K::U8, 0}}),
         {{OPTION_FIELD(screenWidth), 1920}, {OPTION_FIELD(cameraZoom), 60.0}, {OPTION_FIELD(ownNamePad), 0}}},
        {"a size of 1024 on the scale mode, then the chat font size",
         head + Header(0x500, 1024) + Bytes({1, 0}) + Image({{0x200, K::U16, 9}}),
         {{OPTION_FIELD(interfaceScaleMode), 1}, {OPTION_FIELD(chatFontSize), 9}}},
        {"a u32 field cut after two of its bytes", head + Header(0x33, 12) + Bytes({0x40, 0x06}),
         {{OPTION_FIELD(windowWidth), 1600}, {OPTION_FIELD(windowHeight), 768}}},
        {"a u16 field cut after one of its bytes", head + Header(0x37, 10) + Bytes({77}),
         {{OPTION_FIELD(gamma), 77}}},
        {"a header with nothing after it", head + Image({{0x35, K::U8, 1}}) + Header(0x33, 12),
         {{OPTION_FIELD(windowWidth), 1024}, {OPTION_FIELD(fullScreen), 1}}},
        {"a value cut to a byte that breaks its rule", head + Header(0x36, 12) + Bytes({9}),
         {{OPTION_FIELD(graphicQuality), 3}}},
        {"a window-position text cut by the end", head + Header(0x94, 200) + AsString([] {
             ByteWriter w;
             PutUtf16(w, u"a=1,b");
             return w.Take();
         }()),
         {}, u"a=1,b"},
        {"an unknown chunk of size 0 skips nothing",
         head + Header(0x7777, 0) + Image({{0x35, K::U8, 1}}), {{OPTION_FIELD(fullScreen), 1}}},
    };
    for (const ContentCase& c : cases) {
        dir.MakeFile("option", c.image);
        QelGameOption o;
        LogCapture log;
        EXPECT_TRUE(o.LoadGameOption()) << c.what;
        for (const FieldValue& f : c.fields) EXPECT_EQ(f.get(o), f.value) << c.what << ": " << f.name;
        EXPECT_EQ(o.windowPositions, c.windowPositions) << c.what;
        // None of these cases may take the path that gives up on the rest of the file.
        EXPECT_FALSE(log.Has("the rest is not read")) << c.what << ": " << log.Lines();
    }

    // What was read is what the next save writes: the player's settings survive the file.
    dir.MakeFile("option", cases[0].image);
    QelGameOption o;
    o.LoadGameOption();
    ASSERT_TRUE(o.SaveGameOption());
    QelGameOption back;
    back.LoadGameOption();
    EXPECT_EQ(back.windowWidth, 1600u);
    EXPECT_EQ(back.windowHeight, 900u);
}

// An unknown chunk can only be skipped by its size: 4 and 7 fall inside its own 8-byte header and
// 1000 runs past the end, so each ends the read. The rotation speed before it stays read and
// ownNamePad after it keeps 1.
TEST_F(QelGameOptionTest, AnUnknownChunkWhoseSizeCannotBeSkippedEndsTheRead) {
    struct Case {
        uint32_t size;
        const char* error;
    };
    const Case cases[] = {{4, "has size 4"}, {7, "has size 7"}, {1000, "has size 1000"}};
    for (const Case& c : cases) {
        dir.MakeFile("option", Image({{0x11, K::F32, 1.0}}) + Header(0x7777, c.size) + Bytes({1, 2, 3, 4}) +
                                   Image({{0x13, K::U8, 0}}));
        QelGameOption o;
        plat::ForgetReportedFormatPatterns();
        LogCapture log;
        EXPECT_TRUE(o.LoadGameOption()) << c.size;
        // The error line must be built without a format report from the platform formatter.
        EXPECT_FALSE(log.Has("[plat::Format]")) << "the reason is narrow text in a wide line: " << log.Lines();
        EXPECT_EQ(o.cameraRotationSpeed, 1.0f) << c.size;
        EXPECT_EQ(o.ownNamePad, 1) << c.size << ": nothing after the damaged chunk is read";
        EXPECT_TRUE(log.Has("[QelGameOption::LoadGameOption] option: chunk 0x00007777")) << log.Lines();
        EXPECT_TRUE(log.Has(c.error)) << log.Lines();
    }
    // An empty option file, unlike a missing one, makes LoadGameOption return true.
    dir.MakeFile("option", "");
    QelGameOption empty;
    EXPECT_TRUE(empty.LoadGameOption()) << "an empty file opens and holds nothing";
}

TEST_F(QelGameOptionTest, SavedAccountNamesAreReadByContentAndCut) {
    // Size 18 against 17 written bytes, count 3 with two whole units and one byte of the third:
    // the missing high byte counts as zero, giving "abc".
    ByteWriter odd;  // a name cut inside its third unit
    odd.U32(QelGameOption::kSavedAccountTag), odd.U32(18), odd.U32(3), PutUtf16(odd, u"ab"), odd.U8('c');
    struct Case {
        const char* what;
        std::string image;
        std::vector<MoString> accounts;  // after "kept"
    };
    // In "a count beyond its chunk reads on into the next chunk" the third unit is the next
    // chunk's first two bytes, 0x35 0x00, which is u'5', so the name becomes "ab5".
    const Case cases[] = {
        {"a name longer than the 32-unit buffer", AccountChunk(std::u16string(100, u'n'), 100),
         {std::u16string(31, u'n')}},
        {"a name ending at a zero unit", AccountChunk(std::u16string(u"ab\0cd", 5), 5), {u"ab"}},
        {"a count of 0 and counts above 9999 add nothing",
         AccountChunk(u"", 0) + AccountChunk(u"", 10000) + AccountChunk(u"z", 1), {u"z"}},
        {"a count beyond the file: the name as far as the file goes",
         AccountChunk(u"first", 5) + AccountChunk(u"xy", 4000), {u"first", u"xy"}},
        {"a count beyond its chunk reads on into the next chunk",
         AccountChunk(u"ab", 3) + Image({{0x35, K::U8, 1}}), {u"ab5"}},
        {"a name cut inside a unit", AsString(odd.Bytes()), {u"abc"}},
        {"a count cut short and nothing after it", Header(QelGameOption::kSavedAccountTag, 14) + Bytes({2, 0}), {}},
        {"a header with nothing after it", Header(QelGameOption::kSavedAccountTag, 14), {}},
    };
    for (const Case& c : cases) {
        dir.MakeFile("option", c.image);
        QelGameOption o;
        // "kept" is placed before the load to show that loaded names are appended to the list, not
        // put in its place.
        o.savedAccounts = {u"kept"};
        EXPECT_TRUE(o.LoadGameOption()) << c.what;
        std::vector<MoString> expected = {u"kept"};
        expected.insert(expected.end(), c.accounts.begin(), c.accounts.end());
        EXPECT_EQ(o.savedAccounts, expected) << c.what;
    }
}

// AddSavedAccount appends and selects until ten names are held, refuses an eleventh, and refuses a
// name already held while selecting it. RemoveSavedAccount works by index: after removing 3, 1 and
// 7 from acc0..acc9 the list is acc0, acc2, acc4 to acc8, and index 50 removes nothing.
TEST_F(QelGameOptionTest, TheListHoldsTenAccounts) {
    QelGameOption o;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(o.AddSavedAccount(u"acc" + IntToString(i)));
        EXPECT_EQ(o.selectedAccount, i);
    }
    EXPECT_FALSE(o.AddSavedAccount(u"eleventh"));
    EXPECT_EQ(o.savedAccounts.size(), 10u);
    EXPECT_EQ(o.selectedAccount, 9);
    EXPECT_FALSE(o.AddSavedAccount(u"acc3"));
    EXPECT_EQ(o.selectedAccount, 3);

    o.RemoveSavedAccount(3);  // the selected one: the first becomes selected
    EXPECT_EQ(o.selectedAccount, 0);
    o.selectedAccount = 5;
    o.RemoveSavedAccount(1);  // above the selection: it moves up
    EXPECT_EQ(o.selectedAccount, 4);
    o.RemoveSavedAccount(7);  // below it: nothing moves
    EXPECT_EQ(o.selectedAccount, 4);
    o.RemoveSavedAccount(50);
    EXPECT_EQ(o.savedAccounts,
              (std::vector<MoString>{u"acc0", u"acc2", u"acc4", u"acc5", u"acc6", u"acc7", u"acc8"}));
}

// One graphic.ini body and the fields expected after loading it over a record preset with
// userQuality 1, qualityChanged 1 and antiAliasing 9.
struct IniCase {
    std::string lines;
    uint16_t width;
    int32_t quality;
    uint8_t user;
    uint8_t changed;
    uint16_t antiAliasing;
    uint8_t fullScreen;
};

// Widths up to 9999 are taken, 0 and 10000 refused, and "800x600" gives its leading 800. USER sets
// userQuality and keeps the quality, lowercase "high" is refused, and FULLSCREEN takes only TRUE.
// With CHANGED_GRAPHIC_QUALITY TRUE the anti-aliasing follows the quality (VERY_HIGH 2, LOW and
// MEDIUM 1, VERY_LOW 0); otherwise it keeps 9. userQuality and qualityChanged end at 0 unless the
// body sets them, so the load clears the presets.
const IniCase kIniCases[] = {
    {"SCREEN_WIDTH = 0\r\n", 1280, 3, 0, 0, 9, 0},
    {"SCREEN_WIDTH = 9999\r\n", 9999, 3, 0, 0, 9, 0},
    {"SCREEN_WIDTH = 10000\r\n", 1280, 3, 0, 0, 9, 0},
    {"SCREEN_WIDTH = wide\r\n", 1280, 3, 0, 0, 9, 0},
    {"SCREEN_WIDTH = 800x600\r\n", 800, 3, 0, 0, 9, 0},
    {"GRAPHIC_QUALITY = USER\r\n", 1280, 3, 1, 0, 9, 0},
    {"GRAPHIC_QUALITY = high\r\n", 1280, 3, 0, 0, 9, 0},
    {"GRAPHIC_QUALITY = VERY_LOW\r\n", 1280, 0, 0, 0, 9, 0},
    {"GRAPHIC_QUALITY = VERY_HIGH\r\nCHANGED_GRAPHIC_QUALITY = TRUE\r\n", 1280, 4, 0, 1, 2, 0},
    {"GRAPHIC_QUALITY = LOW\r\nCHANGED_GRAPHIC_QUALITY = TRUE\r\n", 1280, 1, 0, 1, 1, 0},
    {"GRAPHIC_QUALITY = MEDIUM\r\nCHANGED_GRAPHIC_QUALITY = TRUE\r\n", 1280, 2, 0, 1, 1, 0},
    {"GRAPHIC_QUALITY = VERY_LOW\r\nCHANGED_GRAPHIC_QUALITY = TRUE\r\n", 1280, 0, 0, 1, 0, 0},
    {"CHANGED_GRAPHIC_QUALITY =  FALSE\r\n", 1280, 3, 0, 0, 9, 0},
    {"FULLSCREEN = TRUE\r\n", 1280, 3, 0, 0, 9, 1},
    {"FULLSCREEN = yes\r\n", 1280, 3, 0, 0, 9, 0},
};

TEST_F(QelGameOptionTest, GraphicIniKeysApplyOnlyTheirAcceptedValues) {
    for (const IniCase& c : kIniCases) {
        dir.MakeFile("graphic.ini", Ini(c.lines));
        QelGameOption o;
        o.userQuality = 1;
        o.qualityChanged = 1;
        o.antiAliasing = 9;
        o.LoadGameOption();
        EXPECT_EQ(o.screenWidth, c.width) << c.lines;
        EXPECT_EQ(o.graphicQuality, c.quality) << c.lines;
        EXPECT_EQ(o.userQuality, c.user) << c.lines;
        EXPECT_EQ(o.qualityChanged, c.changed) << c.lines;
        EXPECT_EQ(o.antiAliasing, c.antiAliasing) << c.lines;
        EXPECT_EQ(o.fullScreen, c.fullScreen) << c.lines;
    }
}

// With USER the quality already in the record (1) stays, and the save writes USER again rather
// than a level name.
TEST_F(QelGameOptionTest, TheUserQualitySurvivesASave) {
    dir.MakeFile("graphic.ini", Ini("GRAPHIC_QUALITY = USER\r\n"));
    QelGameOption o;
    o.graphicQuality = 1;
    o.LoadGameOption();
    EXPECT_EQ(o.graphicQuality, 1);
    EXPECT_TRUE(o.SaveGameOption());
    EXPECT_NE(dir.ReadFile("graphic.ini").find("GRAPHIC_QUALITY = USER\r\nCHANGED_GRAPHIC_QUALITY =  FALSE\r\n"),
              std::string::npos);
}

TEST_F(QelGameOptionTest, ASaveReportsEachFileAndKeepsThePreviousOnFailure) {
    QelGameOption o;
    ASSERT_TRUE(o.SaveGameOption());
    const std::string oldOption = dir.ReadFile("option");
    const std::string oldIni = dir.ReadFile("graphic.ini");
    o.fullScreen = 1;
    o.cameraZoom = 60.0f;

    dir.MakeDir("option.tmp");
    LogCapture log;
    EXPECT_FALSE(o.SaveGameOption()) << "a failed option write is no success";
    EXPECT_TRUE(log.Has("[QelGameOption::SaveGameOption] cannot write"));
    EXPECT_EQ(dir.ReadFile("option"), oldOption);
    EXPECT_NE(dir.ReadFile("graphic.ini"), oldIni) << "graphic.ini is still written";
    // Removing the blocking directory lets the second part write option again.
    std::filesystem::remove(dir.Native("option.tmp"));

    const std::string newIni = dir.ReadFile("graphic.ini");
    o.verticalSync = 1;
    dir.MakeDir("graphic.ini.tmp");
    EXPECT_FALSE(o.SaveGameOption());
    EXPECT_NE(dir.ReadFile("option"), oldOption) << "option is written";
    EXPECT_EQ(dir.ReadFile("graphic.ini"), newIni);
}

// The refresh callback runs during the save, so the saved window positions are the ones it sets.
// The mode-list overload of SetSupportedResolution writes both sizes only on an exact match. A
// copy does not become Instance(), and with a preview set the getters given false read the preview
// record, given true the record itself; ownNamePad reads 1 because the copy kept the default.
TEST_F(QelGameOptionTest, HooksForTheInterfaceAndTheSettingsWindow) {
    QelGameOption o;
    o.useSavedWindowPositions = 1;
    o.SetWindowPositionRefresh([](QelGameOption& opt) { opt.windowPositions = u"fresh"; });
    ASSERT_TRUE(o.SaveGameOption());
    QelGameOption back;
    back.LoadGameOption();
    EXPECT_EQ(back.windowPositions, u"fresh");

    const std::array<QelDisplayModeSize, 2> modes = {{{800, 600}, {1920, 1080}}};
    EXPECT_FALSE(o.SetSupportedResolution(1920, 1200, modes));
    EXPECT_EQ(o.screenWidth, 1280);
    EXPECT_TRUE(o.SetSupportedResolution(1920, 1080, modes));
    EXPECT_EQ(o.screenWidth, 1920);
    EXPECT_EQ(o.screenHeight, 1080);

    QelGameOption working(o);
    EXPECT_EQ(QelGameOption::Instance(), &back) << "a working copy does not replace the record";
    working.npcNamePad = 0;
    working.monsterNamePadIcon = 1;
    EXPECT_EQ(o.GetNpcNamePad(false), 1);
    o.SetPreview(&working);
    EXPECT_EQ(o.GetNpcNamePad(false), 0);
    EXPECT_EQ(o.GetNpcNamePad(true), 1);
    EXPECT_EQ(o.GetMonsterNamePadIcon(false), 1);
    EXPECT_EQ(o.GetOwnNamePad(false), 1);
    o.SetPreview(nullptr);
    EXPECT_EQ(o.GetMonsterNamePadIcon(false), 0);
}

// Each round loads a fresh damaged copy of the full image; whatever was read, names stay within
// kAccountNameUnits, the quality within 0 to 4, and the scale mode at most 1.
TEST_F(QelGameOptionTest, DamagedFilesNeverCrashTheReader) {
    QelGameOption source;
    Customise(source);
    const std::string image = CustomImage();
    optionstest::Damage damage(3);
    for (int round = 0; round < 400; ++round) {
        dir.MakeFile("option", damage.Next(image));
        QelGameOption o;
        o.LoadGameOption();
        for (const MoString& name : o.savedAccounts) EXPECT_LE(name.size(), QelGameOption::kAccountNameUnits);
        EXPECT_GE(o.graphicQuality, 0);
        EXPECT_LE(o.graphicQuality, 4);
        EXPECT_LE(o.interfaceScaleMode, 1);
    }
}

}  // namespace
