// questtool on a client folder written by the project's writers: the forms' output, the exit
// codes of a missing folder, a key without a record and bad command lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "cbdtool/CbdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "questtool/QuestFixtures.h"
#include "questtool/QuestTool.h"

namespace questtooltest {
namespace {

class QuestTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fstest::TempDir;
        const std::filesystem::path data = std::filesystem::path(Client()) / "Data";
        std::filesystem::create_directories(data);
        questfix::GameData rows;
        questfix::Npc(rows, 10, "guard", 2, 5);
        questfix::Npc(rows, 20, "wolf", 3, 12);
        questfix::Placement(rows, 12, "gate", 100, 200, 300, 1, 10);
        questfix::Placement(rows, 30, "", 1, 2, 3, 1, 20);
        questfix::Named(rows, questfix::kItemTable, 3, "sword");
        questfix::PlayerClass(rows, 1, 3, 1);
        ASSERT_TRUE(texttables::WriteFile((data / "saldorine.gbd").string(), rows.Image()));
        cbdw::CbdData base;
        questfix::AddTransparentTexts(base);
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(cbdw::BuildCbdArchive(cbdw::WriteCbdImage(base), archive, error)) << error;
        ASSERT_TRUE(texttables::WriteFile((data / "cbd.mvd").string(), archive));
        const texttables::Block texts = {
            {100, u"Hunt {NPC_12}"}, {101, u"Bring {ITEM_3}"}, {102, u"(N)$NAME(/N),  the  $JOB."}, {0x20001, u"$NAME"},
            {0x30001, u"$JOB"}};
        // Korean and English blocks.
        ASSERT_TRUE(texttables::WriteFile((data / "StringTable").string(),
                                          texttables::StringTableImage({texts, {}, texts})));
        const questfix::Quest quest{.key = 1000, .nameId = 100, .descriptionId = 101, .level = 12, .startType = 1,
                                    .startTarget = 10, .completionType = 1, .completionTarget = 12,
                                    .conditionKind = 5, .conditionTarget = 0, .reward1 = 3};
        ASSERT_TRUE(texttables::WriteFile((data / "QuestInfo").string(),
                                          texttables::QuestInfoImage({questfix::Record(quest)}, {})));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Client() { return dir_->NativeString("client"); }
    struct Result {
        int status;
        std::string out, err;
    };
    static Result Run(std::vector<std::string> args, const std::string& input = {}) {
        Result r;
        r.status = questtool::RunQuestTool(args, input, r.out, r.err);
        return r;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* QuestTool::dir_ = nullptr;

TEST_F(QuestTool, TagsEntryAndTargets) {
    Result r = Run({"tags", Client(), "ENG", "--colour", "{NPC_12} and {ITEM_3}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"<font color='#015c55' >gate</font> and <font color='#572a74' >sword</font>\"\n");
    r = Run({"entry", Client(), "ENG", "1000", "4", "--count", "2", "--player-level", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "plain \"Lv.12 Hunt gate\"\n"
              "display \"<font color='#3a1300' size = '13' >Lv.12 </font> <font color='#093142' size = '16' >Hunt "
              "gate</font>\"\n"
              "description \"Bring {ITEM_3}\"\n"
              "start \"guard\"\n"
              "completion \"gate\"\n"
              "condition \"[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|7]\"\n"
              "reward1 \"sword\"\n"
              "reward2 \"\"\n"
              "flags kind=0 prayer=0 timelimit=0 new=1\n"
              "serial 0\n");
    r = Run({"navi", Client(), "ENG", "1000", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "target 0x6600000c \"gate\"\n");
    r = Run({"navi", Client(), "ENG", "1000", "4", "--player-level", "12", "--zone", "1"});
    EXPECT_EQ(r.out, "target 0x05020014 \"wolf\"\n");
    EXPECT_EQ(Run({"navi", Client(), "ENG", "1000", "4", "--slot", "1"}).status, 1);
    EXPECT_EQ(Run({"entry", Client(), "ENG", "4242", "4"}).status, 1);
}

TEST_F(QuestTool, TalkTidyAndMarkup) {
    Result r = Run({"talk", Client(), "ENG", "102", "--me", "Hero,0x05010001,1,12"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              // The English texts come with their blanks joined.
              "text \"(N)Hero(/N), the [IDS_JOB_WARRIOR].\"\n"
              "window \"<font color='#015c55' >Hero</font>, the [IDS_JOB_WARRIOR].\\n\"\n"
              "balloon \"Hero, the [IDS_JOB_WARRIOR].\"\n");
    r = Run({"tidy"}, "end.\n  next\r\n");
    EXPECT_EQ(r.out, "\"end.next  \\n\"\n");
    r = Run({"markup", "--strip"}, "(B)x(/B)(Q)");
    EXPECT_EQ(r.out, "\"x(Q)\"\n");
}

TEST_F(QuestTool, ExitCodes) {
    Result r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("questtool tags CLIENT LANGUAGE"), std::string::npos);
    r = Run({"entry", dir_->NativeString("nothing"), "ENG", "1000", "4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"script"},
             {"entry", Client(), "ENG", "1000"},
             {"entry", Client(), "ENG", "x", "4"},
             {"navi", Client(), "ENG", "1000", "4", "--capacity", "0"},
             {"tags", Client(), "ENG", "--bogus", "t"},
             {"tags", Client(), "XX", "t"},
             {"markup", "--colour"}}) {
        r = Run(args);
        EXPECT_EQ(r.status, 3) << (args.empty() ? "" : args[0]);
    }
}

}  // namespace
}  // namespace questtooltest
