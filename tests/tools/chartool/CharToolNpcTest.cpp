// chartool npc on a client folder of its own: the factory's kinds and refusals, the names and
// heights the build derives from the rows, the kinds' scale, the exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "chartool/CharTool.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/records/SfRowFields.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result RunNpc(std::vector<std::string> args) {
    Result r;
    r.status = chartool::RunCharTool(args, r.out, r.err);
    return r;
}

// Monster 1 names "goblin_a.mmf" at height 20; monster 2 has no resource record; summoned
// NPC 3 none either.
void WriteClient(const std::string& client) {
    std::filesystem::create_directories(std::filesystem::path(client) / "Data");
    GbdFile file;
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        if (e.tableId == 0x0503)
            for (uint16_t key : {1, 2}) section.rows.push_back({GbdPackedRow(*e.cls, key), {}});
        if (e.tableId == 0x0506) section.rows.push_back({GbdPackedRow(*e.cls, 3), {}});
        if (e.tableId == SfNpcResRow::kTable) {
            std::vector<uint8_t> row = GbdPackedRow(*e.cls, 1);
            row[SfNpcResRow::kHeight] = 20;
            std::memcpy(row.data() + SfNpcResRow::kBone, "no", 2);
            section.rows.push_back({row, {}});
        }
        if (e.tableId == SfNpcMeshRow::kTable) {
            std::vector<uint8_t> row = GbdPackedRow(*e.cls, 1);
            std::memcpy(row.data() + SfNpcMeshRow::kModel, "goblin_a.mmf", 12);
            section.rows.push_back({row, {}});
        }
        file.sections.push_back(std::move(section));
    }
    file.links = {{0x0503, 1, 1, uint8_t(SfNpcRow::kResourceLink)},
                  {SfNpcResRow::kTable, 1, 1, uint8_t(SfNpcResRow::kMeshLink)}};
    const std::string gbd = (std::filesystem::path(client) / "Data" / "saldorine.gbd").string();
    ASSERT_TRUE(WriteGbdFile(plat::Utf8ToUtf16(gbd).value_or(u""), file));
}

TEST(CharToolNpc, NpcsOfTheFolderInArgumentOrder) {
    fstest::TempDir dir;
    const std::string client = dir.NativeString("client");
    WriteClient(client);
    const Result r =
        RunNpc({"npc", "--client-folder", client, "0x05030001@12,0,0", "0x05040001@0,0,0", "84082690@1,2,3",
             "0x05060003@0,0,0", "0x05110001@0,0,0"});
    EXPECT_EQ(r.status, chartool::kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "npc key=1 proto=0x05030001 class=QelMonsterNPC kind=2 model=\"goblin_a.mmf\" "
              "dead-mesh=\"goblin_death.mmf\" dead-bone=\"goblin_death.mbf\" effect-body=0 namepad-height=20 "
              "radius=0 scale=1\n"
              "npc proto=0x05040001 refused\n"
              "npc key=2 proto=0x05030002 class=QelMonsterNPC kind=2 model=\"\" dead-mesh=\"\" dead-bone=\"\" "
              "effect-body=0 namepad-height=16 radius=0 scale=1\n"
              "npc key=3 proto=0x05060003 class=QelSummonNPC kind=3 model=\"\" dead-mesh=\"\" dead-bone=\"\" "
              "effect-body=0 namepad-height=16 radius=0 scale=1.5\n"
              "npc proto=0x05110001 refused\n");
}

TEST(CharToolNpc, BadCommandLinesAndAFolderWithoutData) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"npc"}, {"npc", "--client-folder"}, {"npc", "--client-folder", "x"},
          {"npc", "--client-folder", "x", "0x05030001"}, {"npc", "--client-folder", "x", "1@2,3"},
          {"npc", "--client-folder", "x", "1@2,3,z"}, {"npc", "--client-folder", "x", "--bogus"},
          {"npc", "--client-folder", "x", "zz@1,2,3"}}) {
        const Result r = RunNpc(args);
        EXPECT_EQ(r.status, chartool::kExitUsage) << args.back();
        EXPECT_NE(r.err.find("chartool npc --client-folder DIR PROTO@X,Y,Z..."), std::string::npos);
    }
    fstest::TempDir dir;
    const Result r = RunNpc({"npc", "--client-folder", dir.NativeString("nothing"), "0x05030001@0,0,0"});
    EXPECT_EQ(r.status, chartool::kExitFailed);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("saldorine.gbd"), std::string::npos) << r.err;
}

}  // namespace
