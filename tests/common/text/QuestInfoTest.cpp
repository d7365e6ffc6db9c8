/*
 * Loads QuestInfo files built by the text-table writer from a temporary folder. The tests check
 * that each quest record is kept as its stored bytes under its id, that five id lists are filled,
 * that a second load merges into the records already held, and that files cut short fail with a
 * log line tagged with the loader's name. Load takes the folder and reads the file named QuestInfo
 * inside it.
 */
#include "common/text/QuestInfo.h"

#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "common/io/ByteReader.h"
#include "platform/fs/FsTestSupport.h"
#include "texttables/TextTableWriter.h"

namespace {

using texttables::QuestInfoImage;
using texttables::Record;
using texttables::AsString;


TEST(QuestInfo, KeepsRecordsAsStoredAndFillsTheFiveLists) {
    fstest::TempDir dir;
    // Two records, ids 1001 and 7, and then five lists: {1001}, {7, 1001}, empty, {65535} and {3,
    // 3}.
    dir.MakeFile("QuestInfo", AsString(QuestInfoImage({Record(1001, 50001, 50002), Record(7, 1, 2)},
                                                      {{{1001}, {7, 1001}, {}, {65535}, {3, 3}}})));
    QuestInfo info;
    ASSERT_TRUE(info.Load(dir.Root().string().c_str()));
    const QuestInfo::Record* quest = info.Find(1001);
    ASSERT_NE(quest, nullptr);
    ByteReader r(quest->data(), quest->size());
    // The id is read back at offset 0, the name text id at 8 and the next text id at 12.
    EXPECT_EQ(r.At<uint32_t>(0), 1001u);
    EXPECT_EQ(r.At<uint32_t>(8), 50001u) << "the name text id";
    EXPECT_EQ(r.At<uint32_t>(12), 50002u);
    // Byte 223 reads back as written, so the whole record is kept, not just its leading fields.
    EXPECT_EQ((*quest)[223], 0xEE);
    EXPECT_EQ(info.Find(8), nullptr);
    EXPECT_EQ(info.Records().begin()->first, 7u) << "records are kept in quest id order";

    EXPECT_TRUE(info.IsInList(0, 1001));
    EXPECT_TRUE(info.IsInList(1, 7));
    EXPECT_FALSE(info.IsInList(2, 7));
    EXPECT_TRUE(info.IsInList(3, 65535));
    // List 4 was written as {3, 3} but holds one entry, so a repeated id is stored once.
    EXPECT_EQ(info.GetList(4).size(), 1u);
    // Indexes 5 and -1 lie outside the five lists: IsInList answers false and GetList gives an
    // empty list.
    EXPECT_FALSE(info.IsInList(5, 7));
    EXPECT_TRUE(info.GetList(-1).empty());
}

TEST(QuestInfo, ALaterLoadAddsAndReplacesRecords) {
    fstest::TempDir dir;
    QuestInfo info;
    dir.MakeFile("QuestInfo", AsString(QuestInfoImage({Record(1, 10, 11), Record(2, 20, 21)}, {})));
    ASSERT_TRUE(info.Load(dir.Root().string().c_str()));
    QuestInfo::Record second = Record(2, 99, 98).bytes;
    // Zeroing byte 223 lets the later check tell the new record from the old one by more than its
    // text ids.
    second[223] = 0;
    dir.MakeFile("QuestInfo", AsString(QuestInfoImage({{2, second}, Record(3, 30, 31)}, {{{5}}})));
    ASSERT_TRUE(info.Load(dir.Root().string().c_str()));
    // Three records: id 1 kept from the first load, id 2 replaced and id 3 added.
    EXPECT_EQ(info.Records().size(), 3u);
    EXPECT_EQ((*info.Find(2))[8], 99) << "the stored record replaces the old one";
    EXPECT_EQ((*info.Find(2))[223], 0);
    EXPECT_NE(info.Find(1), nullptr);
}

TEST(QuestInfo, CountsAndIdsCutOffByTheEndFailTheLoad) {
    const std::vector<uint8_t> whole = QuestInfoImage({Record(1, 10, 11)}, {{{1, 2, 3}, {}, {}, {}, {4}}});
    // Cut inside the record, before the lists, and inside and before the last list.
    for (size_t cut : {size_t(20), whole.size() - 28, whole.size() - 3, whole.size() - 6}) {
        // Each cut length gets its own folder, log capture and QuestInfo, so one case cannot
        // affect the next.
        fstest::TempDir dir;
        dir.MakeFile("QuestInfo", AsString(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)));
        LogCapture log;
        QuestInfo info;
        EXPECT_FALSE(info.Load(dir.Root().string().c_str())) << cut;
        EXPECT_TRUE(log.Has("[QuestInfo::Load]")) << cut;
    }
    QuestInfo info;
    LogCapture log;
    // An empty folder path fails as well.
    EXPECT_FALSE(info.Load(""));
}

}  // namespace
