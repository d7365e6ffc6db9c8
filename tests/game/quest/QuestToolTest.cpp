// questtool on a client folder written by the project's writers and on the demo client
// folder: the forms' output against goldens, the script form's effects and options, the exit
// codes of a missing folder, a key without a record, bad command lines and bad script lines,
// and random and cut scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "cbdtool/CbdWriter.h"
#include "demobuild/DemoBuild.h"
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
             {"markup", "--colour"},
             {"script", Client()},
             {"script", Client(), "ENG", "--me", "Hero,1,1,1"},
             {"script", Client(), "ENG", "--colour"},
             {"talk", Client(), "ENG", "102", "--me", "Hero,1,1,1,1"}}) {
        r = Run(args);
        EXPECT_EQ(r.status, 3) << (args.empty() ? "" : args[0]);
    }
}

// A talk event of the fixture's quest: the NPC's lines, the options, the accept dialog and
// the quest's reports, with every effect in order.
const char kTalkScript[] =
    "npc 77 Old Guard\n"
    "figure Elder\n"
    "music 9\n"
    "begin 77 0\n"
    "say 77 102\n"
    "prompt 5 1\n"
    "bgm 12\n"
    "optstart 1\n"
    "option 1 102\n"
    "optend\n"
    "select 2\n"
    "startagree 1000\n"
    "new 1000 4 0 0\n"
    "collect 1000 3\n"
    "step 1000 3\n"
    "sfx 40\n"
    "end\n";

TEST_F(QuestTool, ScriptPrintsEveryEffectInOrder) {
    const Result r = Run({"script", Client(), "ENG", "--me", "Hero,0x05010001,1,12,1"}, kTalkScript);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GOLDEN_TALK);
}

TEST_F(QuestTool, ScriptOptions) {
    // Without its connection the packet sender sends nothing; without sound output no new-
    // information sound; with the effect sounds off no effect sound.
    const std::string script = "begin 77 0\nprompt 5 1\nsfx 40\nkey space\nkey esc\n";
    Result r = Run({"script", Client(), "ENG"}, script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "state 2\nnewinfo\nstate 3\nsound 40\nballoon-hide figure\nsend 62/4 10 0a003e0405000000"
                     "0100\nkey used\nstate 2\nkey unused\n");
    r = Run({"script", Client(), "ENG", "--no-connection", "--no-sound", "--effects-off"}, script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "state 2\nstate 3\nballoon-hide figure\nkey used\nstate 2\nkey unused\n");
}

TEST_F(QuestTool, ScriptLinesThatCannotBeRead) {
    for (const char* script : {"begin 77\n", "begin 77 256\n", "bogus\n", "key tab\n", "npc 5\n",
                                      "area 1 2 3\n", "area 1 2 x 4\n", "wait -1\n", "end now\n",
                                      "# a comment\n\nlevelup 0x80000000\n"}) {
        const Result r = Run({"script", Client(), "ENG"}, std::string("optend\n") + script);
        EXPECT_EQ(r.status, 3) << script;
        EXPECT_TRUE(r.out.empty()) << script;
        EXPECT_NE(r.err.find("script line "), std::string::npos) << script;
    }
    const Result r = Run({"script", Client(), "ENG"}, "optend\n\n  # comment\nbogus 1\n");
    EXPECT_NE(r.err.find("script line 4 "), std::string::npos) << r.err;
    EXPECT_EQ(Run({"script", dir_->NativeString("nothing"), "ENG"}, "end\n").status, 2);
}

// Random and cut scripts never crash: each either runs (0) or has a line it cannot read (3).
TEST_F(QuestTool, RandomAndCutScriptsRunOrAreRefused) {
    static const char* kWords[] = {"npc",     "figure", "music",     "area",      "movable", "talkscene", "wait",
                                   "begin",   "end",    "prompt",    "optstart",  "option",  "optend",
                                   "startagree", "step", "completeagree", "liststart", "listitem", "listend",
                                   "say",     "pcsay",  "camera",    "bgm",       "system",  "collect",   "new",
                                   "pray",    "sfx",    "cleartext", "npcwait",   "key",     "next",      "close",
                                   "select",  "pick",   "battle",    "levelup",   "movetonpc", "zonemove"};
    static const char* kArgs[] = {"0",   "1",    "2",   "3",  "4",  "5",    "7",     "9",         "77",
                                  "100", "102",  "1000", "0xFFFFFFFF", "65535", "yes", "no", "esc", "space",
                                  "on",  "off",  "1.5", "-2", "Guard", "x"};
    std::mt19937 random(85);
    for (int run = 0; run < 60; ++run) {
        std::string script = "npc 77 Guard\n";
        const int lines = 1 + int(random() % 30);
        for (int i = 0; i < lines; ++i) {
            script += kWords[random() % std::size(kWords)];
            const int args = int(random() % 5);
            for (int a = 0; a < args; ++a) script += std::string(" ") + kArgs[random() % std::size(kArgs)];
            script += "\n";
        }
        // Half the runs cut the script somewhere.
        if (run % 2) script.resize(random() % (script.size() + 1));
        std::vector<std::string> args = {"script", Client(), "ENG"};
        if (run % 3 == 0) args.push_back("--no-connection");
        if (run % 4 == 0) args.insert(args.end(), {"--me", "Hero,0x05010001,1,12,1"});
        const Result r = Run(args, script);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << script;
    }
}

// questtool on the demo client folder, which demobuild writes with its quest data and text
// tables: the forms the demo shows, against their goldens.
class QuestToolDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fstest::TempDir;
        demobuild::DemoOptions options;
        options.movies = false;
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(Client(), error, options)) << error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Client() { return dir_->NativeString("client"); }
    static std::string Out(std::vector<std::string> args, const std::string& input = {}, int status = 0) {
        // The forms that read only standard input take no client folder.
        if (args[0] != "tidy" && args[0] != "markup") args.insert(args.begin() + 1, {Client(), "ENG"});
        std::string out, err;
        EXPECT_EQ(questtool::RunQuestTool(args, input, out, err), status) << err;
        return out;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* QuestToolDemo::dir_ = nullptr;

TEST_F(QuestToolDemo, Tags) {
    const std::string title = "Wolves at the {NPC_101}, {ITEM_51} and {MONPROTO_12}s near the {MASK_1}";
    EXPECT_EQ(Out({"tags", title}), GOLDEN_TAGS_PLAIN);
    EXPECT_EQ(Out({"tags", "--colour", title}), GOLDEN_TAGS_COLOUR);
    std::string out, err;
    EXPECT_EQ(questtool::RunQuestTool({"tags", Client(), "GER", "--colour", "{NPC_101}s und {ITEM_51}es. Zum {MONPROTO_13}en"},
                                      "", out, err),
              0);
    EXPECT_EQ(out, GOLDEN_TAGS_GERMAN);
    EXPECT_EQ(Out({"tags", "{HARVEST} of {BUFF_61}, {MOTION_71} at the {POSITION_81}"}), GOLDEN_TAGS_KINDS);
}

TEST_F(QuestToolDemo, Entries) {
    EXPECT_EQ(Out({"entry", "5001", "4", "--count", "2", "--player-level", "12"}), GOLDEN_ENTRY_HUNT);
    EXPECT_EQ(Out({"entry", "5001", "2"}), GOLDEN_ENTRY_FAILED);
    EXPECT_EQ(Out({"entry", "5002", "4"}), GOLDEN_ENTRY_VILLAGE);
    EXPECT_EQ(Out({"entry", "5003", "4"}), GOLDEN_ENTRY_HERBS);
    EXPECT_EQ(Out({"entry", "5004", "4"}), GOLDEN_ENTRY_PRAYER);
    EXPECT_EQ(Out({"entry", "5005", "4"}), GOLDEN_ENTRY_HARVEST);
    EXPECT_EQ(Out({"entry", "5006", "4"}), GOLDEN_ENTRY_ESCORT);
    EXPECT_EQ(Out({"entry", "5007", "4"}), GOLDEN_ENTRY_GROWUP);
    EXPECT_EQ(Out({"entry", "5008", "4"}), GOLDEN_ENTRY_VETERAN);
    EXPECT_EQ(Out({"entry", "4242", "4"}, "", 1), "");
}

TEST_F(QuestToolDemo, NavigationTargets) {
    EXPECT_EQ(Out({"navi", "5002", "2"}), GOLDEN_NAVI_FAILED);
    EXPECT_EQ(Out({"navi", "5001", "7"}), GOLDEN_NAVI_PLACEMENT);
    EXPECT_EQ(Out({"navi", "5002", "7"}), GOLDEN_NAVI_AREA);
    EXPECT_EQ(Out({"navi", "5001", "4", "--player-level", "12", "--zone", "2"}), GOLDEN_NAVI_MONSTERS_2);
    EXPECT_EQ(Out({"navi", "5001", "4", "--player-level", "12", "--zone", "1"}), GOLDEN_NAVI_MONSTERS_1);
    EXPECT_EQ(Out({"navi", "5001", "4", "--player-level", "12", "--capacity", "1"}), GOLDEN_NAVI_CAPACITY);
    EXPECT_EQ(Out({"navi", "5003", "4"}), GOLDEN_NAVI_KIND1);
    EXPECT_EQ(Out({"navi", "5004", "4"}), GOLDEN_NAVI_KIND2);
    EXPECT_EQ(Out({"navi", "5005", "4"}), GOLDEN_NAVI_KIND10);
    EXPECT_EQ(Out({"navi", "5006", "4"}), GOLDEN_NAVI_KIND11);
    EXPECT_EQ(Out({"navi", "5007", "4"}, "", 1), "");
    EXPECT_EQ(Out({"navi", "5001", "3"}, "", 1), "");
}

TEST_F(QuestToolDemo, TalkTidyAndMarkup) {
    EXPECT_EQ(Out({"talk", "301", "--me", "Hero,0x05010001,1,12"}), GOLDEN_TALK_TEXT);
    EXPECT_EQ(Out({"tidy"}, "The  wolves came\r\nto the gate.\n   Now"), GOLDEN_TIDY);
    EXPECT_EQ(Out({"markup"}, "(B)a(/B)(I)b(/I)(M)c(/M)(N)d(/N)(P)e(/P)(X)f(/X)(B"), GOLDEN_MARKUP);
    EXPECT_EQ(Out({"markup", "--strip"}, "(B)a(/B)(I)b(/I)(X)f(/X)(B"), GOLDEN_MARKUP_STRIP);
}

TEST_F(QuestToolDemo, ScriptOfTheDemoTalkEvent) {
    const std::string script =
        "npc 77 Guard\nmusic 7\nbegin 77 0\ncamera 77 1\nbgm 12\nsay 77 302\nprompt 9001 1\nsay 77 305\n"
        "prompt 9001 2\nsay 77 302\nprompt 9001 3\nsay 77 301\nprompt 9001 4\nkey space\noptstart 1\n"
        "option 1 303\noption 2 304\noptend\nselect 1\nstartagree 5001\nnew 5001 4 0 0\ncollect 5001 3\n"
        "step 5001 7\nstep 5001 3\nend\n";
    EXPECT_EQ(Out({"script", "--me", "Hero,0x05010001,1,12,1"}, script), GOLDEN_DEMO_SCRIPT);
    // The list of an NPC's quests, a prayer quest picked (the form NPC), the camera without a
    // talk NPC, the walk to the quest NPC and a zone move in the middle of a talk.
    const std::string more =
        "npc 77 Guard\narea 1 1 100.5 200\nbegin 77 2\nliststart 0\nlistitem 5 5004\nlistend\npick 5004 5\n"
        "camera 0xFFFFFFFF 4\nkey esc\nbattle on\npray 7\nnew 5001 7 0 0\nmovetonpc\nmovable no\nmovetonpc\n"
        "pcsay 306\nzonemove\n";
    EXPECT_EQ(Out({"script", "--me", "Hero,0x05010001,1,12,1"}, more), GOLDEN_DEMO_MORE);
}

}  // namespace
}  // namespace questtooltest
