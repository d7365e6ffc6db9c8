// chartool npc on a client folder of its own: the factory's kinds and refusals, the names and
// heights the build derives from the rows, the kinds' scale, the exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>

#include "chartool/CharTool.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/records/SfRowFields.h"
#include "demobuild/DemoBuild.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

// Runs the tool in this process rather than as a child, so a test reads the exit code and both
// streams directly; despite its name it runs any subcommand, and HostileRowsThroughShow passes
// show through it.
Result RunNpc(std::vector<std::string> args) {
    Result r;
    r.status = chartool::RunCharTool(args, r.out, r.err);
    return r;
}

// Monster 1 names "goblin_a.mmf" at height 20; monster 2 has no resource record; summoned
// NPC 3 none either.
void WriteClient(const std::string& client) {
    // The game data goes under Data, the folder whose saldorine.gbd the tool reads; the failure
    // test below expects that file's name in the error when it is missing.
    std::filesystem::create_directories(std::filesystem::path(client) / "Data");
    GbdFile file;
    // Every table in the type table gets a section, most left without rows, so the file has the
    // full set of tables while only four of them hold rows.
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        // Table 0x0503 gets keys 1 and 2, the monsters the first test asks for: proto 0x05030001
        // is table 0x0503 with key 1.
        if (e.tableId == 0x0503)
            for (uint16_t key : {1, 2}) section.rows.push_back({GbdPackedRow(*e.cls, key), {}});
        // Table 0x0506 holds summoned NPC 3, which, like monster 2, is given no link to a resource
        // record.
        if (e.tableId == 0x0506) section.rows.push_back({GbdPackedRow(*e.cls, 3), {}});
        // Resource record 1: its height 20 is what monster 1 shows as namepad-height=20.
        if (e.tableId == SfNpcResRow::kTable) {
            std::vector<uint8_t> row = GbdPackedRow(*e.cls, 1);
            row[SfNpcResRow::kHeight] = 20;
            // The bone field holds "no"; the expected dead-mesh and dead-bone names follow the
            // model name goblin_a.mmf instead, giving goblin_death.mmf and goblin_death.mbf.
            std::memcpy(row.data() + SfNpcResRow::kBone, "no", 2);
            section.rows.push_back({row, {}});
        }
        if (e.tableId == SfNpcMeshRow::kTable) {
            std::vector<uint8_t> row = GbdPackedRow(*e.cls, 1);
            // The 12 bytes copied are the model name goblin_a.mmf without a terminating zero.
            std::memcpy(row.data() + SfNpcMeshRow::kModel, "goblin_a.mmf", 12);
            section.rows.push_back({row, {}});
        }
        file.sections.push_back(std::move(section));
    }
    // Links join monster 1 to resource record 1 through the resource column, and resource 1 to
    // mesh 1 through the mesh column. Monster 2 and NPC 3 get no links, so their lines show empty
    // names and the default height 16.
    file.links = {{0x0503, 1, 1, uint8_t(SfNpcRow::kResourceLink)},
                  {SfNpcResRow::kTable, 1, 1, uint8_t(SfNpcResRow::kMeshLink)}};
    const std::string gbd = (std::filesystem::path(client) / "Data" / "saldorine.gbd").string();
    // ASSERT_TRUE in this void helper returns only from the helper, so a failed write leaves the
    // calling test running; it then fails on the data it cannot read.
    ASSERT_TRUE(WriteGbdFile(plat::Utf8ToUtf16(gbd).value_or(u""), file));
}

TEST(CharToolNpc, NpcsOfTheFolderInArgumentOrder) {
    fstest::TempDir dir;
    const std::string client = dir.NativeString("client");
    WriteClient(client);
    // The text after @ is X,Y,Z. 84082690 is the decimal form of 0x05030002, so the third argument
    // asks for monster 2. 0x05040001 and 0x05110001 are refused by the factory, and each still
    // gets its line in argument order.
    const Result r =
        RunNpc({"npc", "--client-folder", client, "0x05030001@12,0,0", "0x05040001@0,0,0", "84082690@1,2,3",
             "0x05060003@0,0,0", "0x05110001@0,0,0"});
    EXPECT_EQ(r.status, chartool::kExitOk) << r.err;
    // Monster 1 takes its model and height 20 through the links. Monster 2 and NPC 3 have no
    // resource record and fall back to empty names and namepad-height 16. The summoned kind 3
    // draws at scale 1.5, while the monsters draw at 1.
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
    // Each command line is malformed: no folder, a folder without a value, no NPC, a proto without
    // a position, two coordinates, a non-numeric coordinate, an unknown option, a non-numeric
    // proto. All give the usage code even though x does not exist, so the arguments are checked
    // before the folder is opened.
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
    // A well-formed command on a folder without data fails rather than giving the usage code, and
    // writes no output at all.
    const Result r = RunNpc({"npc", "--client-folder", dir.NativeString("nothing"), "0x05030001@0,0,0"});
    EXPECT_EQ(r.status, chartool::kExitFailed);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("saldorine.gbd"), std::string::npos) << r.err;
}

// Seeded hostile NPC rows in the demo's game data (texts empty or filling their fields, model
// names of every kind or of missing files, heights and movement classes at their ends, missing
// movement and resource records, placement and appearance flags with every bit), each kind of
// the factory, through chartool show --npc beside the local player on the recording backend:
// every NPC gets its line, and nothing reads out of bounds or leaks.
TEST(CharToolNpc, HostileRowsThroughShow) {
    // Texts for the model, option, bone and appear-effect fields: empty, two bytes, 300
    // characters, names with each extension the tool reads, a missing file, underscores alone, and
    // a real demo mesh.
    const std::string texts[] = {"", "no", std::string(300, 'x'), "figure.mmf", "figure_npc.xml", "figure.mbf",
                                 "missing.mmf", "body.cfx", "aura.mfx", "a_b_c_.mmf", "_", "pc_demo_body.mmf"};
    // The eight tables are spread over the eight rows by (i + seed), so each seed puts a different
    // table under each key.
    const uint16_t tables[] = {0x0502, 0x0503, 0x0505, 0x0506, 0x0507, 0x0508, 0x0509, 0x050a};
    constexpr uint32_t kEveryBit = 0xFFFFFFFFu;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        // Seeds 88, 176 and 264 fix every choice below, so a failing seed repeats the same rows on
        // the next run.
        std::mt19937 random(seed * 88);
        const auto text = [&] { return texts[random() % std::size(texts)]; };
        demobuild::DemoOptions options;
        // args[2] stays empty until the client folder has been written, and is filled in just
        // before the run.
        std::vector<std::string> args = {"show", "--client-folder", "", "--proto", "0x05010001", "--local", "--frames", "3"};
        for (uint16_t i = 0; i < 8; ++i) {
            demobuild::NpcRow npc;
            npc.table = tables[(i + seed) % std::size(tables)];
            npc.key = uint16_t(200 + i);
            npc.name = random() % 2 ? u"" : std::u16string(200, u'n');
            // Numeric fields take either zero or the top of their range, with every bit set, at
            // random.
            npc.level = random() % 2 ? 0 : kEveryBit;
            npc.actionTime = random() % 3 == 0 ? kEveryBit : 0;
            npc.model = text();
            npc.option = text();
            npc.bone = text();
            npc.height = random() % 2 ? 0 : 255;
            // Movement classes 0 to 35.
            npc.moveClass = uint8_t(random() % 36);
            npc.movementKey = random() % 2 ? uint16_t(300 + i) : 0;
            npc.distance = random() % 2 ? 0 : 0xFFFF;
            npc.time = random() % 2 ? 0 : 0xFFFF;
            if (random() % 2) npc.placementKey = uint16_t(400 + i);
            npc.placementFlags = random() % 2 ? kEveryBit : 0;
            npc.appearType = random() % 2 ? kEveryBit : 0;
            npc.appearEffect = text();
            options.extraNpcs.push_back(npc);
            char arg[48];
            // The proto is the table in the high half and the key in the low half, placed at X =
            // 4i - 16 (from -16 to 12) and Z = i % 3. For example, i = 0 with table 0x0503 gives
            // 0x050300c8@-16,0,0, since key 200 is 0xc8.
            std::snprintf(arg, sizeof arg, "0x%04x%04x@%d,0,%d", npc.table, npc.key, int(i) * 4 - 16, int(i % 3));
            args.push_back("--npc");
            args.push_back(arg);
        }
        fstest::TempDir dir;
        const std::string client = dir.NativeString("client");
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(client, error, options)) << error;
        args[2] = client;
        const Result r = RunNpc(args);
        ASSERT_EQ(r.status, chartool::kExitOk) << r.err;
        size_t lines = 0;
        // Searching for "\nnpc key=" counts only NPC lines that were built, because a refused
        // NPC's line has no key=. It also skips the first line of the output, so all eight rows
        // must be built and printed after other lines.
        for (size_t at = r.out.find("\nnpc key="); at != std::string::npos; at = r.out.find("\nnpc key=", at + 1)) ++lines;
        EXPECT_EQ(lines, options.extraNpcs.size()) << r.out;
        EXPECT_NE(r.out.find("camera-height="), std::string::npos) << r.out;
    }
}

}  // namespace
