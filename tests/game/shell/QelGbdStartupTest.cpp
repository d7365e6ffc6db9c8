/*
 * Tests QelGbdStartup::InitGBD, which loads "saldorine.gbd" from a folder and returns the store,
 * or null after showing message boxes. A successful load fills a reserved-name set through
 * NormaliseName, sends forbidden words to the shared word filter, and makes the motion and
 * special-value lookups answer. Each test writes its own file into the test folder, and the
 * fixture deletes the file and the store afterward.
 */
#include "game/shell/QelGbdStartup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/filter/JlStringFilter.h"
#include "common/gamedata/GbdTestTypes.h"
#include "common/gamedata/ShareValue.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/CodePage.h"

namespace {

using namespace gbdtest;

// The name table holds 64 text bytes. The word table holds 16 text bytes plus a u32. The motion
// row has a u32 flag at offset 116, and the special row has a u32 value at offset 4.
inline constexpr SfBDField k1300Fields[] = {SfBDBytes(2, 16), SfBDU32(18)};
inline constexpr SfBDClass k1300{.tableId = 0x1300, .packedSize = 22, .fields = k1300Fields};
inline constexpr SfBDField k1800Fields[] = {SfBDBytes(2, 64)};
inline constexpr SfBDClass k1800{.tableId = 0x1800, .packedSize = 66, .fields = k1800Fields};
inline constexpr SfBDField k0f00Fields[] = {SfBDU32(116)};
inline constexpr SfBDClass k0f00{.tableId = 0x0f00, .packedSize = 128, .fields = k0f00Fields};
inline constexpr SfBDField kA400Fields[] = {SfBDU32(4)};
inline constexpr SfBDClass kA400{.tableId = 0xa400, .packedSize = 8, .fields = kA400Fields};
inline const SfBDTypeEntry kStartupTypes[] = {SfBDType<k1300>(), SfBDType<k1800>(), SfBDType<k0f00>(),
                                              SfBDType<kA400>()};

const std::u16string kFolder = u"gbd_startup_tests\\";

GbdRow TextRowOf(const SfBDClass& cls, uint16_t key, const std::string& cp949) {
    std::vector<uint8_t> data = GbdPackedRow(cls, key);
    // The copy stops so that at least the row's last byte keeps its packed value, even when the
    // text is longer than the field.
    for (size_t i = 0; i < cp949.size() && 2 + i + 1 < data.size(); ++i) data[2 + i] = uint8_t(cp949[i]);
    return {data, {}};
}
GbdRow NameRow(uint16_t key, const std::string& cp949) { return TextRowOf(k1800, key, cp949); }
GbdRow WordRow(uint16_t key, const std::string& cp949) { return TextRowOf(k1300, key, cp949); }

std::string Cp949Bytes(const std::u16string& text) { return plat::WideToMultiByte(plat::kCp949, text).value(); }

// A "saldorine.gbd" in the test folder with the given reserved names and forbidden words.
void WriteGameData(std::vector<GbdRow> names, std::vector<GbdRow> words = {}) {
    plat::CreateDirectories(kFolder);
    GbdFile file;
    std::vector<uint8_t> motion = GbdPackedRow(k0f00, 4);
    GbdPut(motion, 116, uint32_t(0x2));
    std::vector<uint8_t> special = GbdPackedRow(kA400, 3);
    GbdPut(special, 4, uint32_t(333));
    file.sections = {{0x1800, std::move(names), {}}, {0x1300, std::move(words), {}}, {0x0f00, {{motion, {}}}, {}},
                     {0xa400, {{special, {}}}, {}}};
    ASSERT_TRUE(WriteGbdFile(kFolder + u"saldorine.gbd", file, PatternKey().data()));
}

class QelGbdStartupTest : public ::testing::Test {
protected:
    ~QelGbdStartupTest() override {
        delete store;
        plat::DeleteFile(kFolder + u"saldorine.gbd");
    }
    // Keeps the returned pointer so the destructor deletes it. On failure it is null.
    SfBaseCtrl* Init(const std::u16string& folder = kFolder) {
        store = startup.InitGBD(folder, Options(PatternKey(), kStartupTypes));
        return store;
    }
    CapturedLog log;
    CapturedBoxes boxes;
    QelGbdStartup startup;
    SfBaseCtrl* store = nullptr;
};

// A missing file gives one error box, log lines that name the path, no current registry and a
// nonzero exit code.
TEST_F(QelGbdStartupTest, AMissingFileShowsTheBoxAndAsksToEndTheProcess) {
    EXPECT_EQ(Init(u"no_such_folder\\"), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Cadmor");
    EXPECT_EQ(boxes.boxes[0].text, u"Failed to load base data.\nPlease Check installed path.");
    EXPECT_EQ(boxes.boxes[0].style & plat::kMbIconError, plat::kMbIconError);
    EXPECT_TRUE(log.Has("[QelGame::InitGBD]"));
    EXPECT_TRUE(log.Has("no_such_folder\\saldorine.gbd"));
    EXPECT_TRUE(log.Has("Loading GBD...Failed"));
    EXPECT_FALSE(log.Has("Success to load GBD"));
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
    EXPECT_NE(kQelGbdFailedExitCode, 0);
}

// The version box comes first and the generic load-failure box second.
TEST_F(QelGbdStartupTest, AVersionMismatchShowsBothBoxes) {
    plat::CreateDirectories(kFolder);
    GbdFile file;
    file.version = 0x07041701;
    ASSERT_TRUE(WriteGbdFile(kFolder + u"saldorine.gbd", file, PatternKey().data()));
    EXPECT_EQ(Init(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Engine version Mismatch");
    EXPECT_EQ(boxes.boxes[1].caption, u"Cadmor");
}

// Duplicates are dropped and full-width letters become plain uppercase. IsNameAllowed refuses a
// name that is a prefix of a reserved one, compared as given: "GAME" and "AB" are refused, while
// "GAMEMASTER2", lowercase and full-width input pass.
TEST_F(QelGbdStartupTest, ReservedNamesAreNormalisedAndRefusedByPrefix) {
    WriteGameData({NameRow(1, "GameMaster"), NameRow(2, Cp949Bytes(u"\uFF21\uFF22\uFF43")), NameRow(3, "GameMaster")});
    ASSERT_NE(Init(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(startup.ReservedNames().size(), 2u) << "a name already present is not added again";
    EXPECT_EQ(startup.ReservedNames().count(u"GAMEMASTER"), 1u);
    EXPECT_EQ(startup.ReservedNames().count(u"ABC"), 1u) << "full-width letters become plain ones";
    struct Case {
        std::u16string name;
        bool allowed;
    };
    const Case cases[] = {{u"GAME", false},        {u"GAMEMASTER", false}, {u"GAMEMASTER2", true},
                          {u"gamemaster", true},   {u"AB", false},         {u"\uFF21\uFF22", true},
                          {u"Hero", true}};
    for (const Case& c : cases) EXPECT_EQ(startup.IsNameAllowed(c.name), c.allowed);
    EXPECT_TRUE(log.Has("Success to load GBD"));
    EXPECT_EQ(GetMotionProtoByFlag(0x2), 0x0f000004u);
    EXPECT_EQ(GetSpecialValue(3), 333u);
}

// A row whose bytes do not convert is logged and skipped. Only ADMIN is kept, and "ADM" is refused
// as its prefix.
TEST_F(QelGbdStartupTest, ANameThatDoesNotConvertIsSkippedWithAnErrorEntry) {
    WriteGameData({NameRow(1, "\xFF\xFE\xFF"), NameRow(2, "Admin")});
    ASSERT_NE(Init(), nullptr);
    EXPECT_TRUE(log.Has("Function: QelGame::InitGBD, Line: 2380"));
    EXPECT_TRUE(log.Has("MultiByteToWideChar"));
    EXPECT_EQ(startup.ReservedNames().size(), 1u);
    EXPECT_FALSE(startup.IsNameAllowed(u"ADM"));
}

// The full-width word becomes XYZZY and matches inside "a xyzzy b" regardless of case. The
// single-byte row fails conversion and is logged, while "plugh" still matches PLUGH.
TEST_F(QelGbdStartupTest, ForbiddenWordsReachTheWordFilter) {
    JlStringFilter& filter = JlStringFilter::Instance();
    ASSERT_FALSE(filter.ContainsWord(u"XYZZY"));
    ASSERT_FALSE(filter.ContainsWord(u"PLUGH"));
    WriteGameData({}, {WordRow(1, Cp949Bytes(u"\uFF58\uFF59\uFF5A\uFF5A\uFF59")), WordRow(2, "\xFF"), WordRow(3, "plugh")});
    ASSERT_NE(Init(), nullptr);
    EXPECT_TRUE(filter.ContainsWord(u"a xyzzy b")) << "the full-width word was added as XYZZY";
    EXPECT_TRUE(filter.ContainsWord(u"PLUGH"));
    EXPECT_TRUE(log.Has("Function: QelGame::InitGBD, Line: 2362"));
}

// With an empty set, every name passes, including the empty one.
TEST_F(QelGbdStartupTest, WithoutReservedNamesEveryNameIsAllowed) {
    WriteGameData({});
    ASSERT_NE(Init(), nullptr);
    EXPECT_TRUE(startup.ReservedNames().empty());
    EXPECT_TRUE(startup.IsNameAllowed(u"GAMEMASTER"));
    EXPECT_TRUE(startup.IsNameAllowed(u""));
}

// Full-width forms U+FF01 to U+FF5E map to ASCII and ASCII letters are uppercased. U+FF5F and é
// stay as they are.
TEST(QelGbdStartupNormalise, FullWidthFormsAndCase) {
    EXPECT_EQ(QelGbdStartup::NormaliseName(u"\uFF01abc\uFF5E\uFF5F\u00e9"), u"!ABC~\uFF5F\u00e9");
}

}  // namespace
