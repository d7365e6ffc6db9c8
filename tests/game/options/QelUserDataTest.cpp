/*
 * Tests the per-account user-data file. SetAccount turns an account name into a path under
 * SaveData or refuses it. SaveUserData writes a fixed sequence of tagged chunks, and LoadUserData
 * reads them back into lastServer, lastCharacter, quickSlotPage and the named values. Each chunk
 * is a u32 tag, then a u32 size that counts its own 8-byte header, then content. The helpers below
 * build these images by hand, so tests can feed the reader exact, cut, reordered or damaged bytes.
 * An object must be pointed at an account before it can save or load, and a load fails when a
 * unique-number or version chunk holds values other than the ones Head writes.
 */
#include "game/options/QelUserData.h"

#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "game/options/OptionsTestSupport.h"
#include "platform/text/Unicode.h"

namespace {

using optionstest::AsString;
using optionstest::PutUtf16;

// Chunk images as the file holds them.
std::string U32Chunk(uint32_t tag, uint32_t value) {
    // Size 12 is the 8-byte header plus the 4-byte value.
    ByteWriter w;
    w.U32(tag);
    w.U32(12);
    w.U32(value);
    return AsString(w.Bytes());
}
// Size 10 is the 8-byte header plus a 2-byte value.
std::string U16Chunk(uint32_t tag, uint16_t value) {
    ByteWriter w;
    w.U32(tag);
    w.U32(10);
    w.U16(value);
    return AsString(w.Bytes());
}
// A u16 length, the units (`length` may claim more or fewer than there are), and an
// optional u32 value.
std::string NameChunk(uint32_t tag, std::u16string_view name, uint16_t length, const uint32_t* value = nullptr) {
    ByteWriter w;
    w.U32(tag);
    // The size follows the units actually written, not `length`: u"zoom" with a value gives 8 + 2
    // + 8 + 4 = 22.
    w.U32(uint32_t(8 + 2 + 2 * name.size() + (value ? 4 : 0)));
    w.U16(length);
    PutUtf16(w, name);
    if (value) w.U32(*value);
    return AsString(w.Bytes());
}
std::string ValueChunk(std::u16string_view name, uint32_t value) {
    return NameChunk(QelUserData::kValueTag, name, uint16_t(name.size()), &value);
}
// The unique-number and version chunks, 24 bytes in all, carrying the two values a load expects.
std::string Head() {
    return U32Chunk(QelUserData::kUniqueNumberTag, 0x19770607) + U32Chunk(QelUserData::kVersionTag, 0x19790901);
}

class QelUserDataTest : public ::testing::Test {
protected:
    MoString Base() const { return dir.Game() + u"\\"; }
    // A user data whose file is SaveData\player.mud of the test folder.
    void Point(QelUserData& d) { ASSERT_TRUE(d.SetAccount(Base(), u"player")); }
    // Writes at the path Point names, so a load reads exactly these bytes.
    void File(const std::string& bytes) { dir.MakeFile("SaveData/player.mud", bytes); }
    std::string Saved() const { return dir.ReadFile("SaveData/player.mud"); }

    fstest::TempDir dir;
};

// Construction alone registers the object as Instance and sets the defaults, and with no account
// set, save and load both report failure.
TEST_F(QelUserDataTest, StartsEmptyAndRegistersItself) {
    EXPECT_EQ(QelUserData::Instance(), nullptr);
    QelUserData d;
    EXPECT_EQ(QelUserData::Instance(), &d);
    EXPECT_EQ(d.lastServer, -1);
    EXPECT_TRUE(d.lastCharacter.empty());
    EXPECT_EQ(d.quickSlotPage, 0);
    EXPECT_TRUE(d.values.empty());
    EXPECT_FALSE(d.SaveUserData()) << "no path before login";
    EXPECT_FALSE(d.LoadUserData());
}

// UserDataPath returns an empty path for a refused name, and a kept name appears unchanged in the
// path.
TEST_F(QelUserDataTest, HostileAccountNamesKeepNoFile) {
    struct NameCase { std::u16string account; bool kept; };
    // Dot-only and path-forming names, a drive prefix, a device name, a wildcard, the empty name
    // and a trailing dot are refused; 251 units is the longest name kept.
    const NameCase cases[] = {
        {u"player", true},
        {u"\uD55C\uAE00\uC0AC\uC6A9\uC790", true},
        {u"dot.name", true},
        {u"..", false},
        {u"..\\..\\evil", false},
        {u"../evil", false},
        {u"a/b", false},
        {u"C:evil", false},
        {u"con", false},
        {u"name?", false},
        {u"", false},
        {u"trailing.", false},
        {std::u16string(251, u'a'), true},
        {std::u16string(252, u'a'), false},
    };
    for (const NameCase& c : cases) {
        const MoString path = QelUserData::UserDataPath(Base(), c.account);
        EXPECT_EQ(!path.empty(), c.kept) << plat::Utf16ToUtf8Lossy(c.account);
        if (c.kept) {
            EXPECT_EQ(path, Base() + u"SaveData\\" + c.account + u".mud");
        }
    }
    // A refused account leaves filePath empty so a later save fails, logs the refusal, and never
    // makes the SaveData folder.
    QelUserData d;
    LogCapture log;
    EXPECT_FALSE(d.SetAccount(Base(), u"..\\..\\evil"));
    EXPECT_TRUE(d.filePath.empty());
    EXPECT_FALSE(d.SaveUserData());
    EXPECT_TRUE(log.Has("[QelUserData::SetAccount]"));
    EXPECT_FALSE(dir.Exists("SaveData"));
}

TEST_F(QelUserDataTest, SavesByteForByteAndReadsBack) {
    QelUserData d;
    Point(d);
    EXPECT_TRUE(dir.Exists("SaveData")) << "the folder is made when missing";
    d.lastServer = 3;
    d.lastCharacter = u"Hero\uD55C";
    d.quickSlotPage = 2;
    d.values = {{u"zoom", 7}, {u"", 0xFFFFFFFF}, {u"tips", 0}};
    EXPECT_TRUE(d.SaveUserData());

    // The expected image pins the tag numbers and the write order: head, last server, last
    // character, quick-slot page, then each value in vector order.
    ByteWriter w;
    w.U32(0x735a9934), w.U32(12), w.U32(0x19770607);
    w.U32(0xcba34a67), w.U32(12), w.U32(0x19790901);
    w.U32(0xbedc8460), w.U32(12), w.I32(3);
    // Size 20 = 8 + 2 + 2 * 5, because the Hangul letter is one UTF-16 unit, so the name has 5
    // units.
    w.U32(0xbadc3749), w.U32(20), w.U16(5), PutUtf16(w, u"Hero\uD55C");
    w.U32(0x832409be), w.U32(10), w.U16(2);
    w.U32(0x983751ca), w.U32(22), w.U16(4), PutUtf16(w, u"zoom"), w.U32(7);
    // An empty name still writes its zero length and its value: 8 + 2 + 4 = 14.
    w.U32(0x983751ca), w.U32(14), w.U16(0), w.U32(0xFFFFFFFF);
    w.U32(0x983751ca), w.U32(22), w.U16(4), PutUtf16(w, u"tips"), w.U32(0);
    EXPECT_EQ(Saved(), AsString(w.Bytes()));

    QelUserData back;
    Point(back);
    // A load replaces the whole values vector, so this entry must be gone afterwards.
    back.values = {{u"stale", 1}};
    EXPECT_TRUE(back.LoadUserData());
    EXPECT_EQ(back.lastServer, 3);
    EXPECT_EQ(back.lastCharacter, u"Hero\uD55C");
    EXPECT_EQ(back.quickSlotPage, 2);
    ASSERT_EQ(back.values.size(), 3u);
    EXPECT_EQ(back.values[0].name, u"zoom");
    EXPECT_EQ(back.values[1].value, 0xFFFFFFFFu);
    EXPECT_EQ(back.values[2].name, u"tips");

    QelUserData fresh;  // a save before anything was read writes the initial values
    Point(fresh);
    EXPECT_TRUE(fresh.SaveUserData());
    QelUserData reread;
    Point(reread);
    // Reading back -1 over 9 shows that the fresh save wrote the default rather than skipping the
    // field.
    reread.lastServer = 9;
    EXPECT_TRUE(reread.LoadUserData());
    EXPECT_EQ(reread.lastServer, -1);
}

TEST_F(QelUserDataTest, MissingAndEmptyFiles) {
    QelUserData d;
    Point(d);
    d.lastServer = 4;
    d.values = {{u"x", 1}};
    // A missing file fails and leaves every field as it was.
    EXPECT_FALSE(d.LoadUserData()) << "first login of an account";
    EXPECT_EQ(d.values.size(), 1u);

    // An empty file loads: the values are cleared, but the scalar fields keep their values since
    // no chunk sets them.
    File("");
    EXPECT_TRUE(d.LoadUserData());
    EXPECT_EQ(d.lastServer, 4);
    EXPECT_TRUE(d.values.empty());
}

TEST_F(QelUserDataTest, AWrongUniqueNumberOrVersionRejectsTheFileKeepingEarlierFields) {
    QelUserData d;
    Point(d);
    LogCapture log;
    // Chunks are read in file order, so the last server ahead of the bad unique number is taken,
    // the page after it is never read, and the values are still cleared.
    File(U32Chunk(QelUserData::kLastServerTag, 8) + U32Chunk(QelUserData::kUniqueNumberTag, 0x19770608) +
         U16Chunk(QelUserData::kQuickSlotPageTag, 3));
    d.values = {{u"x", 1}};
    EXPECT_FALSE(d.LoadUserData());
    EXPECT_TRUE(log.Has("[QelUserData::LoadUserData]different file unique number"));
    EXPECT_EQ(d.lastServer, 8) << "read before the check";
    EXPECT_EQ(d.quickSlotPage, 0);
    EXPECT_TRUE(d.values.empty());

    // The first 12 bytes of Head are the correct unique-number chunk, so only the version differs.
    File(Head().substr(0, 12) + U32Chunk(QelUserData::kVersionTag, 0x19790902));
    EXPECT_FALSE(d.LoadUserData());
    EXPECT_TRUE(log.Has("[QelUserData::LoadUserData]different file version"));
}

TEST_F(QelUserDataTest, ReadsWhatItKnowsInAnyOrder) {
    QelUserData d;
    Point(d);
    d.lastCharacter = u"before";
    ByteWriter unknown;
    // An unknown tag with size 13 (8 + 1 + 4): skipping it by its size lands exactly on the next
    // chunk.
    unknown.U32(0x12345678), unknown.U32(13), unknown.U8(1), unknown.U32(2);
    File(U32Chunk(QelUserData::kLastServerTag, uint32_t(-1)) + AsString(unknown.Bytes()) + Head() +
         NameChunk(QelUserData::kLastCharacterTag, u"", 0) + ValueChunk(u"a", 1) + AsString(unknown.Bytes()) +
         ValueChunk(u"b", 2));
    // Set just before the load so that -1 can only come from the file, where uint32_t(-1) becomes
    // the signed -1.
    d.lastServer = 5;
    EXPECT_TRUE(d.LoadUserData());
    EXPECT_EQ(d.lastServer, -1);
    EXPECT_EQ(d.lastCharacter, u"before") << "a length of 0 keeps the name";
    ASSERT_EQ(d.values.size(), 2u);
    EXPECT_EQ(d.values[1].name, u"b");
}

TEST_F(QelUserDataTest, LongNamesAreCut) {
    QelUserData d;
    Point(d);
    const uint32_t one = 1;
    // Names are cut to 127 units and end early at a zero unit, yet every claimed unit is still
    // consumed, so each value is read from its right place; the last character chunk, xy, wins.
    File(Head() + NameChunk(QelUserData::kLastCharacterTag, std::u16string(200, u'c'), 200) +
         NameChunk(QelUserData::kValueTag, std::u16string(130, u'v'), 130, &one) +
         NameChunk(QelUserData::kValueTag, std::u16string(u"ab\0cd", 5), 5, &one) +
         NameChunk(QelUserData::kLastCharacterTag, u"xy", 2));
    EXPECT_TRUE(d.LoadUserData());
    EXPECT_EQ(d.lastCharacter, u"xy");
    ASSERT_EQ(d.values.size(), 2u);
    EXPECT_EQ(d.values[0].name, std::u16string(127, u'v'));
    EXPECT_EQ(d.values[0].value, 1u);
    EXPECT_EQ(d.values[1].name, u"ab");
    EXPECT_EQ(d.values[1].value, 1u) << "the value follows all the units";

    // Alone, the 200-unit name shows the cut: 127 units of c.
    File(Head() + NameChunk(QelUserData::kLastCharacterTag, std::u16string(200, u'c'), 200));
    EXPECT_TRUE(d.LoadUserData());
    EXPECT_EQ(d.lastCharacter, std::u16string(127, u'c'));
}

std::string ChunkHeader(uint32_t tag, uint32_t size) {
    ByteWriter w;
    w.U32(tag);
    w.U32(size);
    return AsString(w.Bytes());
}
// Cut(Head(), 13) keeps 11 bytes: the unique number's header and 3 of its 4 value bytes.
std::string Cut(const std::string& bytes, size_t dropped) { return bytes.substr(0, bytes.size() - dropped); }
// A u16 of 6, low byte first, as the content of a quick-slot page chunk.
const std::string kPageSix("\x06\x00", 2);

// Known chunks are read by their content from where their header ends; a size only counts
// the load down (it ends when the count reaches zero) and skips unknown chunks. The bytes of
// a file cut short count as zero.
struct UserDataContentCase {
    const char* what;
    std::string file;
    bool loaded;
    // Each case starts from 11, so 11 means that no last-server chunk was taken.
    int32_t lastServer;
    std::u16string lastCharacter;
    uint16_t page;
    std::vector<std::pair<std::u16string, uint32_t>> values;
    const char* log;  // a line the load must write; empty: none about the file
};

TEST_F(QelUserDataTest, ChunksAreReadByContentAndCutFilesReadAsFarAsTheyGo) {
    // Stored as 04 03 02 01; cutting two bytes leaves 04 03, which reads as 0x0304 with the lost
    // bytes as zero.
    const uint32_t zoom = 0x01020304;
    const std::string server11 = U32Chunk(QelUserData::kLastServerTag, 11);
    // Placed after the chunk under test, server12 shows whether the load went on past it.
    const std::string server12 = U32Chunk(QelUserData::kLastServerTag, 12);
    // Cutting Hero by 3 bytes keeps two whole units plus the low byte of r, so the name reads Her.
    // A page size of 8 lowers the count by only 8 while its 2 content bytes are still read, so
    // server12 is reached; size 1000 uses up the count first.
    const UserDataContentCase cases[] = {
        {"the unique number cut after three bytes", Cut(Head(), 13), false, 11, u"", 0, {},
         "[QelUserData::LoadUserData]different file unique number"},
        {"the file ends right after the unique number's header", Head().substr(0, 8), false, 11, u"", 0, {},
         "[QelUserData::LoadUserData]different file unique number"},
        {"the version cut after two bytes", Cut(Head(), 2), false, 11, u"", 0, {},
         "[QelUserData::LoadUserData]different file version"},
        {"the last server cut after two bytes", Head() + Cut(U32Chunk(QelUserData::kLastServerTag, 0x00030002), 2),
         true, 2, u"", 0, {}, ""},
        {"the last character cut inside its name",
         Head() + Cut(NameChunk(QelUserData::kLastCharacterTag, u"Hero", 4), 3), true, 11, u"Her", 0, {}, ""},
        {"a named value cut inside its value", Head() + Cut(NameChunk(QelUserData::kValueTag, u"zoom", 4, &zoom), 2),
         true, 11, u"", 0, {{u"zoom", 0x0304}}, ""},
        {"a named value with nothing after its header", Head() + ChunkHeader(QelUserData::kValueTag, 14), true, 11, u"",
         0, {{u"", 0}}, ""},
        {"a quick-slot page whose size is below its content",
         Head() + ChunkHeader(QelUserData::kQuickSlotPageTag, 8) + kPageSix + server12, true, 12, u"", 6, {}, ""},
        {"a quick-slot page whose size counts the load to its end",
         Head() + ChunkHeader(QelUserData::kQuickSlotPageTag, 1000) + kPageSix + server12, true, 11, u"", 6, {}, ""},
        {"a name whose length claims more than its chunk reads on to the end of the file",
         Head() + NameChunk(QelUserData::kValueTag, u"claims", 60000), true, 11, u"", 0, {{u"claims", 0}}, ""},
        {"a size below 8 stops the load there",
         Head() + ChunkHeader(QelUserData::kQuickSlotPageTag, 7) + kPageSix + server12, true, 11, u"", 0, {},
         "has size 7; the rest is not read"},
        {"an unknown chunk beyond the end of the file", Head() + ChunkHeader(0x12345678, 1000) + server12, true, 11, u"",
         0, {}, "has size 1000"},
    };
    for (const UserDataContentCase& c : cases) {
        QelUserData d;
        Point(d);
        d.lastServer = 11;
        File(c.file);
        // Cleared for each case so a format complaint already reported in an earlier case is
        // reported again.
        plat::ForgetReportedFormatPatterns();
        LogCapture log;
        EXPECT_EQ(d.LoadUserData(), c.loaded) << c.what;
        // Every log line the load writes must format without a plat::Format complaint.
        EXPECT_FALSE(log.Has("[plat::Format]")) << c.what << ": " << log.Lines();
        EXPECT_EQ(d.lastServer, c.lastServer) << c.what;
        EXPECT_EQ(d.lastCharacter, c.lastCharacter) << c.what;
        EXPECT_EQ(d.quickSlotPage, c.page) << c.what;
        std::vector<std::pair<std::u16string, uint32_t>> values;
        for (const UserDataValue& v : d.values) values.emplace_back(v.name, v.value);
        EXPECT_EQ(values, c.values) << c.what;
        // An empty expected line means no LoadUserData log at all, so each truncation without an
        // expected line must load without one.
        if (*c.log)
            EXPECT_TRUE(log.Has(c.log)) << c.what << ": " << log.Lines();
        else
            EXPECT_FALSE(log.Has("[QelUserData::LoadUserData]")) << c.what << ": " << log.Lines();
    }
}

TEST_F(QelUserDataTest, AFailedSaveKeepsThePreviousFile) {
    QelUserData d;
    Point(d);
    d.lastServer = 1;
    ASSERT_TRUE(d.SaveUserData());
    const std::string before = Saved();
    // A directory at the temporary path makes the write fail, and the existing file must stay byte
    // for byte as it was.
    dir.MakeDir("SaveData/player.mud.tmp");
    d.lastServer = 2;
    LogCapture log;
    EXPECT_FALSE(d.SaveUserData());
    EXPECT_EQ(Saved(), before);
    EXPECT_TRUE(log.Has("[QelUserData::SaveUserData] cannot write"));
}

TEST_F(QelUserDataTest, DamagedFilesNeverCrashTheReader) {
    const uint32_t v = 77;
    // Includes every known chunk kind, so damage can land in each of them.
    const std::string good = Head() + U32Chunk(QelUserData::kLastServerTag, 4) +
                             NameChunk(QelUserData::kLastCharacterTag, u"Hero", 4) +
                             U16Chunk(QelUserData::kQuickSlotPageTag, 1) +
                             NameChunk(QelUserData::kValueTag, u"value", 5, &v) + ValueChunk(u"w", 1);
    // Each round loads a damaged variant of the good image and ignores the result, checking only
    // that no name grows past kNameUnits.
    optionstest::Damage damage(5);
    for (int round = 0; round < 500; ++round) {
        File(damage.Next(good));
        QelUserData d;
        Point(d);
        d.LoadUserData();
        EXPECT_LE(d.lastCharacter.size(), QelUserData::kNameUnits);
        for (const UserDataValue& value : d.values) EXPECT_LE(value.name.size(), QelUserData::kNameUnits);
    }
}

}  // namespace
