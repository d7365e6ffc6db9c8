// Loading game-data files written by the tools' writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gamedata/GbdTestTypes.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "gbdtool/GbdSample.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

namespace {

using namespace gbdtest;

// Deletes a loaded store when the pointer goes out of scope, which also leaves no store current.
struct StoreDeleter {
    void operator()(SfBaseCtrl* store) const { delete store; }
};
using StorePtr = std::unique_ptr<SfBaseCtrl, StoreDeleter>;

// Keys come in the handle's own ForEach order, which the tests check as it is; a null handle gives
// none.
std::vector<uint16_t> KeysOf(const SfBDHandle* handle) {
    std::vector<uint16_t> keys;
    if (handle) handle->ForEach([&](uint16_t key, const SfBDRow*) { keys.push_back(key); });
    return keys;
}

// Walks with GetNext until the position is 0; with no step limit, it relies on the link ending.
std::vector<SfBDRow*> Walk(const SfBDLink* link) {
    std::vector<SfBDRow*> rows;
    for (SfBDLinkPos pos = link->Begin(); pos != 0;) rows.push_back(link->GetNext(&pos));
    return rows;
}

// Each test runs twice: true loads under ZeroKey, false under PatternKey.
class SfBaseCtrlLoad : public ::testing::TestWithParam<bool> {
protected:
    const KeyTable& Key() const { return GetParam() ? ZeroKey() : PatternKey(); }
};

// The sample file, under the zero table (readable bytes) and under a real-looking one.
TEST_P(SfBaseCtrlLoad, LoadsEveryRowAndBindsTheLinks) {
    const GbdFile file = SampleFile();
    Loaded loaded = LoadSpec(file, Key());
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    // The loaded store becomes the current one.
    EXPECT_EQ(SfBDRegistry::Current(), store.get());
    EXPECT_TRUE(store->HasLinkList());
    // Eight tables of the sample have rows.
    EXPECT_EQ(store->Tables().Count(), 8u);

    // Every row holds exactly the bytes the writer put in it.
    for (const GbdSection& section : file.sections) {
        for (const GbdRow& row : section.rows) {
            // The first two bytes of every row are its key, little-endian.
            const uint16_t key = uint16_t(row.data[0] | row.data[1] << 8);
            // A row's id joins table and key: table 0x060b with key 5 is 0x060b0005.
            const SfBDRow* loadedRow = GetBaseData(uint32_t(section.tableId) << 16 | key);
            ASSERT_NE(loadedRow, nullptr) << std::hex << section.tableId << " " << key;
            EXPECT_EQ(loadedRow->TableId(), section.tableId);
            // Exporting gives back exactly the bytes the writer wrote.
            EXPECT_EQ(GbdExportRow(*loadedRow), row.data) << std::hex << section.tableId << " " << key;
        }
    }
    EXPECT_EQ(static_cast<const SfBDTextRow*>(GetBaseData(0x01000002))->Text(), "two");

    SfBDRow* item = GetBaseData(0x060b0005);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->LinkCount(), 3u);
    // Link 0 is a single that points at text row 1.
    EXPECT_EQ(Walk(item->Link(0)), (std::vector<SfBDRow*>{GetBaseData(0x01000001)}));
    EXPECT_EQ(Walk(item->Link(1)),
              (std::vector<SfBDRow*>{GetBaseData(0x12000001), GetBaseData(0x12000002), nullptr}))
        << "a link to a missing row keeps its key with no row";
    EXPECT_EQ(item->Link(2)->Count(), 0u) << "no record named link 2";
    SfBDRow* category = GetBaseData(0x95000001);
    EXPECT_EQ(Walk(category->Link(0)), (std::vector<SfBDRow*>{GetBaseData(0x95000002)}));
    // A list may point at the row that holds it.
    EXPECT_EQ(Walk(category->Link(1)), (std::vector<SfBDRow*>{category, GetBaseData(0x95000002)}));
    EXPECT_EQ(Walk(category->Link(2)), (std::vector<SfBDRow*>{item})) << "target 0x0600 reaches table 0x060b";

    // Class handles and table pointers.
    EXPECT_EQ(KeysOf(SfBaseCtrl::ClassHandle(0x0600)), (std::vector<uint16_t>{7, 6, 5}));
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x1200)->Count(), 2u);
    // No row is left as current once the load is done.
    EXPECT_EQ(SfBDRow::CurrentRow(), nullptr);
}

TEST_P(SfBaseCtrlLoad, ModesOtherThanOneKeepNoLinkList) {
    for (uint16_t mode : {uint16_t(2), uint16_t(3)}) {
        GbdFile file = SampleFile();
        // Only mode 1 keeps the link list; modes 2 and 3 still load and bind every link.
        file.mode = mode;
        Loaded loaded = LoadSpec(file, Key());
        StorePtr store(loaded.store);
        ASSERT_TRUE(store) << mode;
        EXPECT_FALSE(store->HasLinkList());
        EXPECT_EQ(GetBaseData(0x060b0005)->Link(1)->Count(), 3u) << "links bind without the list";
    }
}

INSTANTIATE_TEST_SUITE_P(KeyTables, SfBaseCtrlLoad, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ZeroKey" : "PatternKey"; });

TEST(SfBaseCtrlLoadFaults, VersionMismatchShowsTheMessageBox) {
    CapturedBoxes boxes;
    GbdFile file = SampleFile();
    // A version other than the engine's is refused before anything is loaded, and a message box is
    // shown.
    file.version = 0x07041701;
    Loaded loaded = LoadSpec(file);
    EXPECT_EQ(loaded.store, nullptr);
    EXPECT_EQ(loaded.error.fault, SfBDLoadFault::kVersion);
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Engine version Mismatch");
    EXPECT_EQ(boxes.boxes[0].style & plat::kMbIconError, plat::kMbIconError);
    const std::u16string& text = boxes.boxes[0].text;
    EXPECT_EQ(text.rfind(u"GBD engine is invalid version [ Engine Version=0x07041700 ][ File Version=0x07041701 ]\n\n"
                         u"You must update three projects ( DoRer, DaVara, ZaVaziDiza ) \n",
                         0),
              0u);
    EXPECT_NE(text.find(u"saldorin.gbd, saldorin_debug.gbd )\nFrom "), std::u16string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), u" \n");
}

// Each malformation the writer can make, and the fault the loader names. None leaves a store.
TEST(SfBaseCtrlLoadFaults, MalformedFilesFailCleanly) {
    struct Case {
        const char* name;
        void (*change)(GbdFile&);
        SfBDLoadFault fault;
    };
    const Case cases[] = {
        {"mode 0", [](GbdFile& f) { f.mode = 0; }, SfBDLoadFault::kMode},
        {"mode 4", [](GbdFile& f) { f.mode = 4; }, SfBDLoadFault::kMode},
        // The link header that follows the last section is taken for a table header of 0xffff.
        {"missing section", [](GbdFile& f) { f.sections.pop_back(); }, SfBDLoadFault::kUnexpectedTable},
        {"duplicated section", [](GbdFile& f) { f.sections.insert(f.sections.begin() + 2, f.sections[1]); },
         SfBDLoadFault::kUnexpectedTable},
        {"unknown section", [](GbdFile& f) { f.sections.insert(f.sections.begin(), GbdSection{0x0777, {}, {}}); },
         SfBDLoadFault::kUnexpectedTable},
        {"short row block", [](GbdFile& f) { SectionOf(f, 0xb100).rows[0].data.resize(115); },
         SfBDLoadFault::kShortRowBlock},
        {"length beyond the file", [](GbdFile& f) { f.sections.back().rows.back().lengthField = 1u << 30; },
         SfBDLoadFault::kShortRead},
        {"row longer than the buffer",
         [](GbdFile& f) { SectionOf(f, 0x1200).rows[0].data.resize(kSfBDRowBufferSize + 1); },
         SfBDLoadFault::kRowTooLong},
        {"more rows counted than written", [](GbdFile& f) { SectionOf(f, 0x9500).rowCount = 3; },
         SfBDLoadFault::kShortRowBlock},
        {"text without its zero at the end",
         [](GbdFile& f) {
             // The unterminated text row comes last and no link section follows it, so the search
             // for its zero runs off the end of the file.
             f.sections.push_back({0x0100, {TextRow(9, "open", false)}, {}});
             f.sections.erase(f.sections.begin());
             f.linkSection = false;
         },
         SfBDLoadFault::kShortRead},
        {"text longer than the row buffer",
         [](GbdFile& f) { SectionOf(f, 0x0100).rows.push_back(TextRow(3, std::string(kSfBDRowBufferSize, 'x'), false)); },
         SfBDLoadFault::kTextUnterminated},
        {"bad marker", [](GbdFile& f) { f.linkMarker = 0xFFFE; }, SfBDLoadFault::kLinkMarker},
        {"no link section", [](GbdFile& f) { f.linkSection = false; }, SfBDLoadFault::kLinkHeader},
        {"more links counted than written", [](GbdFile& f) { f.linkCount = uint32_t(f.links.size() + 1); },
         SfBDLoadFault::kLinkRecord},
        {"link from a table without rows", [](GbdFile& f) { f.links.push_back({0x0777, 1, 1, 0}); },
         SfBDLoadFault::kLinkTable},
        {"link from a missing row", [](GbdFile& f) { f.links.push_back({0x1200, 99, 1, 0}); },
         SfBDLoadFault::kLinkRow},
        {"nothing after the header",
         [](GbdFile& f) {
             // Only the header is left, so reading the first table header fails.
             f.sections.clear();
             f.linkSection = false;
         },
         SfBDLoadFault::kTableHeader},
    };
    // Each failure is logged; the checks after the loop look for both kinds of line.
    CapturedLog log;
    for (const Case& c : cases) {
        GbdFile file = SampleFile();
        c.change(file);
        Loaded loaded = LoadSpec(file);
        EXPECT_EQ(loaded.store, nullptr) << c.name;
        EXPECT_EQ(loaded.error.fault, c.fault) << c.name << ": " << loaded.error.detail;
        // Every fault comes with a detail text.
        EXPECT_FALSE(loaded.error.detail.empty()) << c.name;
        EXPECT_EQ(SfBDRegistry::Current(), nullptr) << c.name;
        delete loaded.store;
    }
    EXPECT_TRUE(log.Has("[GBD] GBD file is invalid, GBD engine version mismatch"));
    EXPECT_TRUE(log.Has("[ERROR] SfBaseCtrl.cpp "));
}

// A load that fails after it made its store leaves no store current, not even one loaded
// before it (the failed store was current while it loaded); a file refused before that, for
// its engine version, changes nothing.
TEST(SfBaseCtrlLoadFaults, AFailedLoadLeavesNoStoreCurrent) {
    CapturedBoxes boxes;
    CapturedLog log;
    struct Case {
        const char* name;
        void (*change)(GbdFile&);
        bool earlierStays;
    };
    const Case cases[] = {
        {"a format error", [](GbdFile& f) { f.linkMarker = 0xFFFE; }, false},
        {"more links counted than written", [](GbdFile& f) { f.linkCount = uint32_t(f.links.size() + 1); }, false},
        {"another engine version", [](GbdFile& f) { f.version = 0x07041701; }, true},
    };
    for (const Case& c : cases) {
        // Each case starts with a good store current.
        Loaded earlier = LoadSpec(SampleFile());
        ASSERT_NE(earlier.store, nullptr) << c.name;
        ASSERT_EQ(SfBDRegistry::Current(), earlier.store) << c.name;
        GbdFile file = SampleFile();
        c.change(file);
        Loaded failed = LoadSpec(file);
        EXPECT_EQ(failed.store, nullptr) << c.name;
        // A failure after the store is made clears the current store, while the version refusal
        // comes earlier and leaves the earlier store current.
        EXPECT_EQ(SfBDRegistry::Current(), c.earlierStays ? earlier.store : nullptr) << c.name;
        delete earlier.store;
        // Deleting the earlier store leaves none current in every case.
        EXPECT_EQ(SfBDRegistry::Current(), nullptr) << c.name;
    }
}

TEST(SfBaseCtrlLoadFaults, TruncatedHeadersAndEmptyFiles) {
    const std::vector<uint8_t> whole = WriteGbdImage(SampleFile(), PatternKey().data());
    const size_t textLine = SampleFile().textLine.size();
    struct Case {
        size_t size;
        SfBDLoadFault fault;
    };
    // A file that ends inside the header faults as kHeader; at 22 bytes past the text line the
    // header is whole and the missing table header is reported instead.
    const Case cases[] = {{0, SfBDLoadFault::kTextLine}, {textLine, SfBDLoadFault::kHeader},
                          {textLine + 6 + 15, SfBDLoadFault::kHeader}, {textLine + 22, SfBDLoadFault::kTableHeader}};
    for (const Case& c : cases) {
        Loaded loaded = LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(c.size)));
        EXPECT_EQ(loaded.store, nullptr) << c.size;
        EXPECT_EQ(loaded.error.fault, c.fault) << c.size;
    }
}

// A text line longer than 1023 bytes: the reader stops after 1023 and the rest of the line
// is read as the header block, which then does not fit.
TEST(SfBaseCtrlLoadFaults, TheTextLineIsAtMost1023Bytes) {
    GbdFile file = SampleFile();
    // 1022 characters plus the newline make 1023 bytes, the most the reader takes.
    file.textLine.assign(1022, 'l');
    file.textLine += '\n';
    Loaded fits = LoadSpec(file);
    EXPECT_NE(fits.store, nullptr);
    delete fits.store;
    // With the newline, 1024 bytes: one more than the reader takes.
    file.textLine.assign(1023, 'l');
    file.textLine += '\n';
    CapturedBoxes quiet;
    Loaded over = LoadSpec(file);
    EXPECT_EQ(over.store, nullptr);
}

TEST(SfBaseCtrlLoadLinks, IndexFFAndIndexesBeyondTheLinksAreLoggedAndSkipped) {
    CapturedLog log;
    GbdFile file = SampleFile();
    // The last number is the link index: 0xFF, then 3, which lies past the row's three links, then
    // 0 on a 0x1200 row, which has no links.
    file.links.push_back({0x060b, 6, 1, 0xFF});
    file.links.push_back({0x060b, 6, 2, 3});
    file.links.push_back({0x1200, 1, 5, 0});  // the class rows have no links at all
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    // The log names the table in decimal: 0x060b is 1547 and 0x1200 is 4608.
    EXPECT_TRUE(log.Has("[ERROR] table 1547 index 6 link index 1 1"));
    EXPECT_TRUE(log.Has("[ERROR] table 1547 index 6 link index 2 1"));
    EXPECT_TRUE(log.Has("[ERROR] table 4608 index 1 link index 5 1"));
    // The skipped records bind nothing on row 6.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(GetBaseData(0x060b0006)->Link(i)->Count(), 0u);
}

TEST(SfBaseCtrlLoadRows, ASectionWithoutRowsLeavesNoHandle) {
    GbdFile file = SampleFile();
    // The section stays in the file but has no rows.
    SectionOf(file, 0xb100).rows.clear();
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store);
    SfBDHandle* handle = nullptr;
    EXPECT_EQ(SfBDRegistry::Find(0xb100, &handle), 0);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0xb100), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0xb100), nullptr);
    EXPECT_EQ(SfBaseCtrl::FindRow(3, 0xb100), nullptr);
    // The table count drops from 8 to 7 because only tables with rows count.
    EXPECT_EQ(store->Tables().Count(), 7u);
}

TEST(SfBaseCtrlLoadRows, ALongerBlockIsReadAndItsTailIgnored) {
    GbdFile file = SampleFile();
    std::vector<uint8_t>& data = SectionOf(file, 0x1200).rows[0].data;
    const std::vector<uint8_t> packed = data;
    // The block grows to 100 bytes, padded with 0xAB past the row.
    data.resize(100, 0xAB);
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store);
    // Only the class's packed bytes are kept.
    EXPECT_EQ(GbdExportRow(*GetBaseData(0x12000001)), packed);
}

// Rows whose every byte is set in the file: a class whose fields cover the whole row keeps
// it as written (read straight into place when the block has the row's length, through the
// row buffer when it is longer), one with a gap between key and fields keeps zeros there.
TEST(SfBaseCtrlLoadRows, CoveredRowsKeepEveryByteAndGapsStayZero) {
    GbdFile file = SampleFile();
    // Fills a row with 0x41, 0x48, 0x4F and so on, adding 7 per byte, then puts the key in its
    // first two bytes.
    const auto filled = [](uint16_t key, size_t size) {
        std::vector<uint8_t> data(size);
        for (size_t b = 0; b < size; ++b) data[b] = uint8_t(0x41 + b * 7);
        std::memcpy(data.data(), &key, sizeof key);
        return data;
    };
    // A 16-byte block for a 16-byte row of 0x0503 is read in place.
    SectionOf(file, 0x0503).rows.push_back({filled(50, 16), {}});
    std::vector<uint8_t> longer = filled(51, 16);
    // Padded to 40 bytes with 0xCD, this block goes through the row buffer, and only its first 16
    // bytes are kept.
    longer.resize(40, 0xCD);
    SectionOf(file, 0x0503).rows.push_back({longer, {}});
    // Table 0x0502 has 12-byte rows with no field at offsets 2 and 3.
    SectionOf(file, 0x0502).rows.push_back({filled(52, 12), {}});
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    const SfBDRow* inPlace = GetBaseData(0x05030032);
    const SfBDRow* buffered = GetBaseData(0x05030033);
    const SfBDRow* gapped = GetBaseData(0x05020034);
    ASSERT_TRUE(inPlace && buffered && gapped);
    const std::vector<uint8_t> expectInPlace = filled(50, 16);
    const std::vector<uint8_t> expectBuffered = filled(51, 16);
    std::vector<uint8_t> expectGapped = filled(52, 12);
    // The gap bytes come out as zero, whatever the file held there.
    expectGapped[2] = expectGapped[3] = 0;
    EXPECT_EQ(std::vector<uint8_t>(inPlace->Packed().begin(), inPlace->Packed().end()), expectInPlace);
    EXPECT_EQ(std::vector<uint8_t>(buffered->Packed().begin(), buffered->Packed().end()), expectBuffered);
    EXPECT_EQ(std::vector<uint8_t>(gapped->Packed().begin(), gapped->Packed().end()), expectGapped);
    EXPECT_EQ(inPlace->Key(), 50);
    EXPECT_EQ(GbdExportRow(*inPlace), expectInPlace);
}

TEST(SfBaseCtrlLoadRows, TextsKeepTheirFirst1018Bytes) {
    GbdFile file = SampleFile();
    const std::string text(1500, 't');
    // One text of 1500 bytes and one empty text.
    SectionOf(file, 0x0100).rows.push_back(TextRow(40, text));
    SectionOf(file, 0x0100).rows.push_back(TextRow(41, ""));
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    // Only the first 1018 bytes survive, as for a text row imported directly.
    EXPECT_EQ(static_cast<const SfBDTextRow*>(GetBaseData(0x01000028))->Text(), text.substr(0, 1018));
    EXPECT_EQ(static_cast<const SfBDTextRow*>(GetBaseData(0x01000029))->Text(), "");
    EXPECT_EQ(GetBaseData(0x01000028)->U16(0), 40);
}

TEST(SfBaseCtrlLoadRows, ALaterRowOfTheSameTableOverwritesTheEarlier) {
    GbdFile file = SampleFile();
    // Key 1 again in the same table: the later data wins.
    GbdRow again = Row(k1200, 1, 99);
    SectionOf(file, 0x1200).rows.push_back(again);
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store);
    // There are still two rows, because the key is not added twice.
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x1200)->Count(), 2u);
    EXPECT_EQ(GbdExportRow(*GetBaseData(0x12000001)), again.data);
    // The earlier row object stays, with its registration and links.
    EXPECT_EQ(Walk(GetBaseData(0x060b0005)->Link(1))[0], GetBaseData(0x12000001));
}

// Table 0x0502 comes first in the file; a row of 0x0503 with the same key would have to be
// read into a row of another layout. It is refused with a log line; the load goes on.
TEST(SfBaseCtrlLoadRows, ADuplicateKeyInAnotherTableOfTheGroupIsRefused) {
    CapturedLog log;
    GbdFile file = SampleFile();
    GbdRow clash = Row(k0503, 10, 77);
    SectionOf(file, 0x0503).rows.push_back(clash);
    const std::vector<uint8_t> original = SectionOf(file, 0x0502).rows[0].data;
    Loaded loaded = LoadSpec(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    // The clashing row is logged and dropped, and loading goes on.
    EXPECT_TRUE(log.Has("key 10 of table 0x0503 is already in table 0x0502; row dropped"));
    // The group lookup at 0x0500 finds the first row with key 10, the one from 0x0502.
    SfBDRow* row = SfBaseCtrl::FindRow(10, 0x0500);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->TableId(), 0x0502);
    EXPECT_EQ(GbdExportRow(*row), original) << "the first row keeps its own data";
    EXPECT_EQ(GetBaseData(0x0503000a), nullptr);
    // Table 0x0503 keeps only its one row from the sample.
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x0503)->Count(), 1u);
}

TEST(SfBaseCtrlLoadStores, TwoLoadsInOneProcessStartClean) {
    GbdFile first = SampleFile();
    GbdFile second = SampleFile();
    // The second file has one 0x060b row, key 50, with one link record for it.
    SectionOf(second, 0x060b).rows = {Row(k060b, 50, 3)};
    second.links = {{0x060b, 50, 2, 1}};

    Loaded a = LoadSpec(first);
    ASSERT_TRUE(a.store);
    EXPECT_EQ(KeysOf(SfBaseCtrl::ClassHandle(0x060b)), (std::vector<uint16_t>{6, 5}));
    delete a.store;
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
    // Deleting the store also empties the class handles.
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b), nullptr);

    Loaded b = LoadSpec(second);
    StorePtr store(b.store);
    ASSERT_TRUE(store);
    EXPECT_EQ(KeysOf(SfBaseCtrl::ClassHandle(0x060b)), (std::vector<uint16_t>{50}));
    // Key 7 from the other subclass stays, while keys 5 and 6 from the first store are gone.
    EXPECT_EQ(KeysOf(SfBaseCtrl::ClassHandle(0x0600)), (std::vector<uint16_t>{7, 50}));
    EXPECT_EQ(Walk(GetBaseData(0x060b0032)->Link(1)), (std::vector<SfBDRow*>{GetBaseData(0x12000002)}));
}

// A failed load leaves the store that was current before it current, untouched.
TEST(SfBaseCtrlLoadStores, AFailedLoadLeavesNothingBehind) {
    Loaded good = LoadSpec(SampleFile());
    StorePtr store(good.store);
    ASSERT_TRUE(store);
    GbdFile bad = SampleFile();
    SectionOf(bad, 0x060b).rows.push_back(Row(k060b, 90, 1));
    // The bad link marker fails the load after the 0x060b rows, key 90 among them, were read.
    bad.linkMarker = 0;
    Loaded failed = LoadSpec(bad);
    EXPECT_EQ(failed.store, nullptr);
    // No store is current after the failed load, not even the good one that store still holds.
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
    EXPECT_EQ(SfBaseCtrl::FindRow(90, 0x0600), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b), nullptr);
    // A later load starts from nothing of the failed one: not its rows, not its class handles.
    store.reset();
    Loaded again = LoadSpec(SampleFile());
    StorePtr later(again.store);
    ASSERT_TRUE(later);
    // Key 90 does not reach the next load, and the class handle holds only the sample's 6 and 5.
    EXPECT_EQ(SfBaseCtrl::FindRow(90, 0x0600), nullptr);
    EXPECT_EQ(KeysOf(SfBaseCtrl::ClassHandle(0x060b)), (std::vector<uint16_t>{6, 5}));
}

TEST(SfBaseCtrlLoadStores, LoadsFromAFileOnDisk) {
    plat::CreateDirectories(u"gamedata_tests");
    const std::u16string path = u"gamedata_tests\\Saldorine.GBD";
    ASSERT_TRUE(WriteGbdFile(path, SampleFile(), PatternKey().data()));
    SfBDLoadError error;
    // The file is opened under a spelling of its path that differs in case from the one it was
    // written under.
    StorePtr store(SfBaseCtrl::LoadFile(u"GAMEDATA_TESTS\\saldorine.gbd", Options(), &error));
    ASSERT_TRUE(store) << error.detail;
    EXPECT_NE(GetBaseData(0xb1000003), nullptr);
    store.reset();
    StorePtr missing(SfBaseCtrl::LoadFile(u"gamedata_tests\\missing.gbd", Options(), &error));
    EXPECT_FALSE(missing);
    // A file that cannot be opened faults as kOpen.
    EXPECT_EQ(error.fault, SfBDLoadFault::kOpen);
    plat::DeleteFile(path);
    // An empty file is read as one: it lacks even the text line.
    plat::File empty;
    ASSERT_TRUE(empty.Open(path, "wb"));
    empty.Close();
    error = {};
    EXPECT_FALSE(StorePtr(SfBaseCtrl::LoadFile(path.c_str(), Options(), &error)));
    EXPECT_EQ(error.fault, SfBDLoadFault::kTextLine);
    plat::DeleteFile(path);
}

// A file of every table of the program's own registry loads with the build's key table and
// no options at all.
TEST(SfBaseCtrlLoadStores, TheProgramsRegistryAndKeyTable) {
    // Every one of the 195 registered tables gets rows in the file, and all 195 load.
    ASSERT_EQ(SfBDTypeTable().size(), 195u);
    EXPECT_EQ(SfBDTypeTable()[0].tableId, 0x0100u);
    EXPECT_EQ(SfBDTypeTable()[1].tableId, 0x7b00u);
    EXPECT_EQ(SfBDTypeTable()[2].tableId, 0x9200u);
    const std::vector<uint8_t> bytes = WriteGbdImage(GbdEveryTableFile(SfBDTypeTable(), 2));
    StorePtr store(SfBaseCtrl::LoadImage(bytes, SfBDLoadOptions{}));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Tables().Count(), 195u);
    // Each text row names its table and key in decimal; for table 0x7b00 that is "text 31488/"
    // followed by the key.
    const uint16_t key = GbdEveryTableKey(SfBDTypeTable(), 2, 0x7b00, 1);
    EXPECT_EQ(static_cast<const SfBDTextRow*>(GetBaseData(0x7b000000u | key))->Text(),
              "text " + std::to_string(0x7b00) + "/" + std::to_string(key));
    // The same bytes under another key table are garbage.
    CapturedBoxes quiet;
    EXPECT_FALSE(StorePtr(SfBaseCtrl::LoadImage(bytes, Options(PatternKey(), SfBDTypeTable()))));
}

}  // namespace
