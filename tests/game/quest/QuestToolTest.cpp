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

// Builds one small client folder per suite from the project's own writers and runs questtool in
// process through RunQuestTool, so each test reads the same Data files: the game table, the cbd
// archive, the string table and the quest info.
class QuestTool : public ::testing::Test {
protected:
    // Static because gtest calls it once for the whole suite; an ASSERT failing here stops the
    // set-up, and the tests then run against a partly written folder.
    static void SetUpTestSuite() {
        // Kept on the heap so that TearDownTestSuite decides when the folder goes away; every test
        // reaches it through the static pointer.
        dir_ = new fstest::TempDir;
        // The tool is given the client folder, and the files are written under its Data subfolder.
        const std::filesystem::path data = std::filesystem::path(Client()) / "Data";
        std::filesystem::create_directories(data);
        questfix::GameData rows;
        // The guard's key 10 is the quest's start target, so the entry form prints it as "start".
        questfix::Npc(rows, 10, "guard", 2, 5);
        questfix::Npc(rows, 20, "wolf", 3, 12);
        // Placement 12 is both the quest's completion target and the tag {NPC_12}; in the goldens
        // both resolve to its own name, "gate".
        questfix::Placement(rows, 12, "gate", 100, 200, 300, 1, 10);
        // A placement with an empty name, written next to the named one.
        questfix::Placement(rows, 30, "", 1, 2, 3, 1, 20);
        // Item 3 is the text of {ITEM_3} and the quest's reward1, so both print as "sword".
        questfix::Named(rows, questfix::kItemTable, 3, "sword");
        questfix::PlayerClass(rows, 1, 3, 1);
        // The game rows go out as one image; the remaining files are written after it.
        ASSERT_TRUE(texttables::WriteFile((data / "saldorine.gbd").string(), rows.Image()));
        cbdw::CbdData base;
        questfix::AddTransparentTexts(base);
        std::vector<uint8_t> archive;
        std::string error;
        // The cbd image is packed into an archive before it is written, and the builder's message
        // is shown if packing fails.
        ASSERT_TRUE(cbdw::BuildCbdArchive(cbdw::WriteCbdImage(base), archive, error)) << error;
        ASSERT_TRUE(texttables::WriteFile((data / "cbd.mvd").string(), archive));
        // Ids 100 and 101 are the quest's name and description; 102 uses the doubled blanks that
        // the English output joins; 10022 is the text that the script shows as the accept line
        // "Accept?".
        const texttables::Block texts = {
            {100, u"Hunt {NPC_12}"}, {101, u"Bring {ITEM_3}"}, {102, u"(N)$NAME(/N),  the  $JOB."}, {0x20001, u"$NAME"},
            {0x30001, u"$JOB"}, {10022, u"Accept?"}};
        // Korean and English blocks.
        ASSERT_TRUE(texttables::WriteFile((data / "StringTable").string(),
                                          texttables::StringTableImage({texts, {}, texts})));
        // The quest that every form reads: required 5 is the denominator of the script's "3 / 5"
        // after "collect 1000 3", and level 12 gives the "Lv.12" prefix of its titles.
        const questfix::Quest quest{.key = 1000, .nameId = 100, .descriptionId = 101, .level = 12, .startType = 1,
                                    .startTarget = 10, .completionType = 1, .completionTarget = 12,
                                    .conditionKind = 5, .conditionTarget = 0, .required = 5, .reward1 = 3};
        // The quest info holds this one record, so any other key, such as 4242, has none.
        ASSERT_TRUE(texttables::WriteFile((data / "QuestInfo").string(),
                                          texttables::QuestInfoImage({questfix::Record(quest)}, {})));
    }
    // Deletes the folder after the last test of the suite and clears the pointer so that nothing
    // can reach a freed directory.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The same path is returned on every call because the folder is created once in set-up.
    static std::string Client() { return dir_->NativeString("client"); }
    // Holds the tool's exit status and what it wrote to its output and error streams.
    struct Result {
        int status;
        std::string out, err;
    };
    // The arguments are taken by value and passed on unchanged; input stands in for standard
    // input, which the tidy, markup and script forms read.
    static Result Run(std::vector<std::string> args, const std::string& input = {}) {
        Result r;
        r.status = questtool::RunQuestTool(args, input, r.out, r.err);
        return r;
    }

    // Set in SetUpTestSuite and null outside the suite's lifetime.
    static fstest::TempDir* dir_;
};

// The out-of-class definition that the static member needs.
fstest::TempDir* QuestTool::dir_ = nullptr;

TEST_F(QuestTool, TagsEntryAndTargets) {
    // With --colour, each resolved tag is wrapped in a font span whose colour depends on the tag's
    // kind, so NPC and ITEM get different colours.
    Result r = Run({"tags", Client(), "ENG", "--colour", "{NPC_12} and {ITEM_3}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"<font color='#015c55' >gate</font> and <font color='#572a74' >sword</font>\"\n");
    // --count and --player-level feed the entry: with player level 7, the kill condition reads
    // "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|7]", while the script run with a level-12 --me reads
    // "|12".
    r = Run({"entry", Client(), "ENG", "1000", "4", "--count", "2", "--player-level", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The description is printed with its tag unresolved, while the title's {NPC_12} becomes
    // "gate"; an empty reward2 still prints as an empty quoted string.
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
    // Slot 7 aims at the completion placement, which is printed by its own name.
    r = Run({"navi", Client(), "ENG", "1000", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "target 0x6600000c \"gate\"\n");
    // For slot 4, the player level and the zone pick the monster target; here that is the wolf.
    r = Run({"navi", Client(), "ENG", "1000", "4", "--player-level", "12", "--zone", "1"});
    EXPECT_EQ(r.out, "target 0x05020014 \"wolf\"\n");
    // Status 1 is the same status that entry gives for a key with no record.
    EXPECT_EQ(Run({"navi", Client(), "ENG", "1000", "4", "--slot", "1"}).status, 1);
    // 4242 has no quest record, so the status is 1 and not an error code.
    EXPECT_EQ(Run({"entry", Client(), "ENG", "4242", "4"}).status, 1);
}

TEST_F(QuestTool, TalkTidyAndMarkup) {
    // For talk, --me takes four comma-separated fields; the ExitCodes test shows that a fifth
    // field is refused with status 3.
    Result r = Run({"talk", Client(), "ENG", "102", "--me", "Hero,0x05010001,1,12"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three forms come from the same text 102: the raw text with its (N) markup kept, the window
    // form with the markup turned into a font span and a trailing line break, and the balloon form
    // with the markup stripped.
    EXPECT_EQ(r.out,
              // The English texts come with their blanks joined.
              "text \"(N)Hero(/N), the [IDS_JOB_WARRIOR].\"\n"
              "window \"<font color='#015c55' >Hero</font>, the [IDS_JOB_WARRIOR].\\n\"\n"
              "balloon \"Hero, the [IDS_JOB_WARRIOR].\"\n");
    // Trace: after "end." the line break and the indentation are dropped, so "end.next" touches;
    // the closing CR LF after a letter becomes two spaces; a "\n" is appended at the end.
    r = Run({"tidy"}, "end.\n  next\r\n");
    EXPECT_EQ(r.out, "\"end.next  \\n\"\n");
    // --strip removes only the markup the tool knows, so the unknown "(Q)" stays as text.
    r = Run({"markup", "--strip"}, "(B)x(/B)(Q)");
    EXPECT_EQ(r.out, "\"x(Q)\"\n");
}

// Fixes the exit codes: 0 for help or success, 2 for a client folder that does not exist, and 3
// for any command line the tool cannot parse.
TEST_F(QuestTool, ExitCodes) {
    // Help succeeds with no client folder and prints the usage on standard output.
    Result r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("questtool tags CLIENT LANGUAGE"), std::string::npos);
    // A folder that does not exist gives status 2 and a message on the error stream, not 3.
    r = Run({"entry", dir_->NativeString("nothing"), "ENG", "1000", "4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
    // Each line breaks one rule: no form, missing positionals, a non-numeric key, a capacity of 0,
    // an unknown option, an unknown language, an option the form does not take, or a --me field
    // count the form does not accept (script needs five fields, talk four).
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
        // The guard keeps the empty argument list from being indexed when the failure message is
        // built.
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
    // The five-field --me puts level 12 in its fourth field, which appears as the condition's
    // "|12"; script reads its lines from the input text.
    const Result r = Run({"script", Client(), "ENG", "--me", "Hero,0x05010001,1,12,1"}, kTalkScript);
    EXPECT_EQ(r.status, 0) << r.err;
    // Worked numbers: "collect 1000 3" against required 5 gives ": 3 / 5", "step 1000 3" gives
    // "zone hint 1000 3", "sfx 40" gives "sound 40", and the end restores "bgm zone 9" from "music
    // 9"; the finished line keeps the raw, unresolved name text.
    EXPECT_EQ(r.out,
              "balloon-clear me\nballoon-clear 77\nballoon-hide figure\nstate 2\nballoon-shown me 0\n"
              "balloon-shown 77 0\n"
              // The first three lines show as balloons only; the prompt is answered at once.
              "invoke SetSkipButton %b false\nballoon 77 \"Hero, the [IDS_JOB_WARRIOR].\" side=1\n"
              "balloon-hide figure\nsend 62/4 10 0a003e04050000000100\n"
              "bgm 12\n"
              "state 4\n"
              "balloon-clear me\nballoon-clear 77\nballoon-hide figure\nsend 62/8 10 0a003e08050000000200\nstate 2\n"
              "invoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\n"
              "chat 18 \"Accept?\"\ninvoke SetSkipButton %b false\nstate 6\n"
              "chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.12 Hunt gate]\"\nsound 54\nzone navi 0\n"
              "chat 18 \"[Lv.12 Hunt gate] [IDS_QUEST_CONDITION_KILL_NPC_LEVEL|12] : 3 / 5\"\nzone navi 0\n"
              "chat 20 \"[IDS_QUEST_MSG_FINISH|Lv.12 Hunt gate]\"\nzone navi 0\n"
              "invoke mc_questshortcut.SelectQuest %d%d 0 1\nsound 56\nzone hint 1000 3\nzone navi 0\n"
              "sound 40\n"
              "chat 23 \"\"\nballoon-clear me\nballoon-clear 77\nballoon-hide figure\ntalkscene end\n"
              "invoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\nballoon-hide figure\nfigure fadeout\n"
              "bgm zone 9\nstate 0\nballoon-shown me 1\nballoon-shown 77 1\n"
              "finished 1000 \"Hunt {NPC_12}\"\n");
}

// The same short script runs twice, first with the defaults and then with all three switches, so
// any difference in output comes from the switches alone.
TEST_F(QuestTool, ScriptOptions) {
    // Without its connection the packet sender sends nothing; without sound output no new-
    // information sound; with the effect sounds off no effect sound.
    const std::string script = "begin 77 0\nprompt 5 1\nsfx 40\nkey space\nkey esc\n";
    // There is no --me here; the script form accepts that, and begin and prompt still run.
    Result r = Run({"script", Client(), "ENG"}, script);
    EXPECT_EQ(r.status, 0) << r.err;
    // This prompt waits: "newinfo" and state 3 come first, the effect sound plays while it waits,
    // Space answers it with "key used" followed by the send, and Esc after that is reported as
    // unused.
    EXPECT_EQ(r.out, "balloon-hide figure\nstate 2\nnewinfo\nstate 3\nsound 40\nballoon-hide figure\n"
                     "send 62/4 10 0a003e04050000000100\nkey used\nstate 2\nkey unused\n");
    // Apart from the send, the new-information line and the sound, the output is the same, key
    // handling included.
    r = Run({"script", Client(), "ENG", "--no-connection", "--no-sound", "--effects-off"}, script);
    EXPECT_EQ(r.status, 0) << r.err;
    // "key used" still comes before state 2, so only the side effects are switched off, not the
    // prompt's flow.
    EXPECT_EQ(r.out, "balloon-hide figure\nstate 2\nstate 3\nballoon-hide figure\nkey used\nstate 2\nkey unused\n");
}

// A script that has a line the tool cannot read gives status 3, writes nothing to standard output,
// and names the line in the error message.
TEST_F(QuestTool, ScriptLinesThatCannotBeRead) {
    // Each case is a bad argument count, an out-of-range or non-numeric value, an unknown word or
    // key, or trailing text; the last case shows that comment and blank lines are accepted and
    // that it is the levelup value that is refused.
    for (const char* script : {"begin 77\n", "begin 77 256\n", "bogus\n", "key tab\n", "npc 5\n",
                                      "area 1 2 3\n", "area 1 2 x 4\n", "wait -1\n", "end now\n",
                                      "# a comment\n\nlevelup 0x80000000\n"}) {
        // "optend" goes in front of each case, so the bad line is never the script's first line.
        const Result r = Run({"script", Client(), "ENG"}, std::string("optend\n") + script);
        EXPECT_EQ(r.status, 3) << script;
        // Output stays empty even though "optend" comes before the bad line.
        EXPECT_TRUE(r.out.empty()) << script;
        EXPECT_NE(r.err.find("script line "), std::string::npos) << script;
    }
    const Result r = Run({"script", Client(), "ENG"}, "optend\n\n  # comment\nbogus 1\n");
    EXPECT_NE(r.err.find("script line 4 "), std::string::npos) << r.err;
    // Like the other forms, script gives status 2 for a missing folder, even with a valid script.
    EXPECT_EQ(Run({"script", dir_->NativeString("nothing"), "ENG"}, "end\n").status, 2);
}

// Random and cut scripts never crash: each either runs (0) or has a line it cannot read (3).
TEST_F(QuestTool, RandomAndCutScriptsRunOrAreRefused) {
    // The script vocabulary, from which lines are drawn at random.
    static const char* kWords[] = {"npc",     "figure", "music",     "area",      "movable", "talkscene", "wait",
                                   "begin",   "end",    "prompt",    "optstart",  "option",  "optend",
                                   "startagree", "step", "completeagree", "liststart", "listitem", "listend",
                                   "say",     "pcsay",  "camera",    "bgm",       "system",  "collect",   "new",
                                   "pray",    "sfx",    "cleartext", "npcwait",   "key",     "next",      "close",
                                   "select",  "pick",   "battle",    "levelup",   "movetonpc", "zonemove"};
    // Numbers at and beyond the edges of their range, a negative number, a decimal, key names and
    // words, so most lines are not valid for the word they follow.
    static const char* kArgs[] = {"0",   "1",    "2",   "3",  "4",  "5",    "7",     "9",         "77",
                                  "100", "102",  "1000", "0xFFFFFFFF", "65535", "yes", "no", "esc", "space",
                                  "on",  "off",  "1.5", "-2", "Guard", "x"};
    // A fixed seed makes the 60 runs the same on every test pass, so a failure can be repeated.
    std::mt19937 random(85);
    for (int run = 0; run < 60; ++run) {
        // Each script starts with a declared NPC 77, so lines that name 77 can get past the NPC
        // lookup.
        std::string script = "npc 77 Guard\n";
        // Between 1 and 30 random lines per script.
        const int lines = 1 + int(random() % 30);
        for (int i = 0; i < lines; ++i) {
            script += kWords[random() % std::size(kWords)];
            // From 0 to 4 arguments per line, whatever word it follows.
            const int args = int(random() % 5);
            for (int a = 0; a < args; ++a) script += std::string(" ") + kArgs[random() % std::size(kArgs)];
            script += "\n";
        }
        // Half the runs cut the script somewhere.
        if (run % 2) script.resize(random() % (script.size() + 1));
        // The options vary with the run index: every third run drops the connection and every
        // fourth run adds a five-field --me, so some runs combine both.
        std::vector<std::string> args = {"script", Client(), "ENG"};
        if (run % 3 == 0) args.push_back("--no-connection");
        if (run % 4 == 0) args.insert(args.end(), {"--me", "Hero,0x05010001,1,12,1"});
        const Result r = Run(args, script);
        // The script is printed on failure so that the run can be replayed.
        EXPECT_TRUE(r.status == 0 || r.status == 3) << script;
    }
}

// questtool on the demo client folder, which demobuild writes with its quest data and text
// tables: the forms the demo shows, against their goldens.
class QuestToolDemo : public ::testing::Test {
protected:
    // The whole demo client is written once per suite; with movies switched off, only the data and
    // tables these forms read are written.
    static void SetUpTestSuite() {
        dir_ = new fstest::TempDir;
        demobuild::DemoOptions options;
        options.movies = false;
        std::string error;
        // If writing fails, the demo builder's message is shown.
        ASSERT_TRUE(demobuild::WriteDemoClient(Client(), error, options)) << error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Client() { return dir_->NativeString("client"); }
    // Prepends the client folder and "ENG" after the form name for every form except tidy and
    // markup; expected is the exit status the call must give, 0 unless stated.
    static std::string Out(std::vector<std::string> args, const std::string& input = {}, int status = 0) {
        // The forms that read only standard input take no client folder.
        if (args[0] != "tidy" && args[0] != "markup") args.insert(args.begin() + 1, {Client(), "ENG"});
        std::string out, err;
        // A wrong status is reported but the output is still returned, so the output comparison
        // also runs.
        EXPECT_EQ(questtool::RunQuestTool(args, input, out, err), status) << err;
        return out;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* QuestToolDemo::dir_ = nullptr;

TEST_F(QuestToolDemo, Tags) {
    // Each tag kind resolves from its own table: MONPROTO_12 to "Wolf", so "{MONPROTO_12}s" reads
    // "Wolfs", and MASK_1 to "Village".
    const std::string title = "Wolves at the {NPC_101}, {ITEM_51} and {MONPROTO_12}s near the {MASK_1}";
    EXPECT_EQ(Out({"tags", title}), "\"Wolves at the Gate, Sword and Wolfs near the Village\"\n");
    EXPECT_EQ(Out({"tags", "--colour", title}),
              "\"Wolves at the <font color='#015c55' >Gate</font>, <font color='#572a74' >Sword</font> and "
              "<font color='#0d3f7e' >Wolf</font>s near the <font color='#F6BE45' >Village</font>\"\n");
    // Out always passes "ENG", so the German run calls the tool directly.
    std::string out, err;
    EXPECT_EQ(questtool::RunQuestTool({"tags", Client(), "GER", "--colour", "{NPC_101}s und {ITEM_51}es. Zum {MONPROTO_13}en"},
                                      "", out, err),
              0);
    // In German the letters attached to a tag join its coloured span up to the next space or
    // the end of the text.
    EXPECT_EQ(out,
              "\"<font color='#015c55' >Tors</font> und <font color='#572a74' >Schwertes.</font> Zum "
              "<font color='#0d3f7e' >B\xc3\xa4ren</font>\"\n");
    // Tags without an id ({HARVEST}) and the BUFF, MOTION and POSITION kinds resolve as well.
    EXPECT_EQ(Out({"tags", "{HARVEST} of {BUFF_61}, {MOTION_71} at the {POSITION_81}"}),
              "\"Harvest Festival of Warding, Bow at the Square\"\n");
}

TEST_F(QuestToolDemo, Entries) {
    // This part is the same for both slots; the description keeps its tag unresolved.
    const std::string rest =
        "description \"Wolves prowl around the {NPC_101}.\"\nstart \"Guard\"\ncompletion \"Gate\"\n";
    // kind=1 sets this quest apart from the fixture quest, which has kind=0.
    const std::string rewards = "reward1 \"Sword\"\nreward2 \"Shield\"\nflags kind=1 prayer=0 timelimit=0 new=1\nserial 0\n";
    // Slot 4 with player level 12 shows the title in one colour and the condition level 12.
    EXPECT_EQ(Out({"entry", "5001", "4", "--count", "2", "--player-level", "12"}),
              "plain \"Lv.12 Wolves at the Gate\"\n"
              "display \"<font color='#3a1300' size = '13' >Lv.12 </font> <font color='#093142' size = '16' >Wolves at "
              "the Gate</font>\"\n" +
                  rest + "condition \"[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|12]\"\n" + rewards);
    // Slot 2 without --player-level changes the title's colour and gives condition level 0.
    EXPECT_EQ(Out({"entry", "5001", "2"}),
              "plain \"Lv.12 Wolves at the Gate\"\n"
              "display \"<font color='#3a1300' size = '13' >Lv.12 </font> <font color='#920606' size = '16' >Wolves at "
              "the Gate</font>\"\n" +
                  rest + "condition \"[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|0]\"\n" + rewards);
    // Completed in an area: the last mask of zone 1 with the mask id; a time limit.
    EXPECT_EQ(Out({"entry", "5002", "4"}),
              "plain \"Lv.5 Water for the Village\"\n"
              "display \"<font color='#3a1300' size = '13' >Lv.5 </font> <font color='#093142' size = '16' >Water for "
              "the Village</font>\"\n"
              "description \"Bring water from the {NPC_103} to the village.\"\nstart \"Goblin\"\ncompletion \"Village\"\n"
              "condition \"[IDS_QUEST_CONDITION_PVP](RVR)\"\nreward1 \"Herb\"\nreward2 \"\"\n"
              "flags kind=0 prayer=0 timelimit=1 new=1\nserial 0\n");
    // A prayer quest with an item and its NPC as the condition.
    EXPECT_EQ(Out({"entry", "5004", "4"}),
              "plain \"Lv.20 A Bow at the Square\"\n"
              "display \"<font color='#3a1300' size = '13' >Lv.20 </font> <font color='#093142' size = '16' >A Bow at "
              "the Square</font>\"\n"
              "description \"Pray at the shrine.\"\nstart \"\"\ncompletion \"\"\ncondition \"Herb (Spider)\"\n"
              "reward1 \"\"\nreward2 \"\"\nflags kind=0 prayer=1 timelimit=0 new=1\nserial 0\n");
    // A translated name; the condition kinds 10 and 12.
    const std::string harvest = Out({"entry", "5005", "4"});
    // Only the lines that matter are searched for, so the rest of this entry is left unchecked.
    EXPECT_NE(harvest.find("plain \"Lv.10 Harvest Festival\"\n"), std::string::npos) << harvest;
    EXPECT_NE(harvest.find("condition \"[IDS_QUEST_CONDITION_ENCHANT] (Wolf)\"\n"), std::string::npos) << harvest;
    EXPECT_NE(Out({"entry", "5008", "4"}).find("condition \"[IDS_QUEST_CONDITION_LEVEL|15]\"\n"), std::string::npos);
    // A key with no quest gives status 1 and writes nothing.
    EXPECT_EQ(Out({"entry", "4242", "4"}, "", 1), "");
}

TEST_F(QuestToolDemo, NavigationTargets) {
    // The start placement named by its NPC, the completion placement by its own name, an area.
    EXPECT_EQ(Out({"navi", "5002", "2"}), "target 0x66000065 \"Guard\"\n");
    // The same target id as slot 2 of 5002, but here it is printed under the completion
    // placement's own name.
    EXPECT_EQ(Out({"navi", "5001", "7"}), "target 0x66000065 \"Gate\"\n");
    // An area target adds a second line that gives its zone.
    EXPECT_EQ(Out({"navi", "5002", "7"}), "target 0x00000001 \"Village\"\narea zone=1\n");
    // The monsters of level 12: zone 2's first (the placements walked in the table's order),
    // the wolf placed in both zones once.
    EXPECT_EQ(Out({"navi", "5001", "4", "--player-level", "12", "--zone", "2"}),
              "target 0x0502000c \"Wolf\"\ntarget 0x0502000d \"Bear\"\n");
    // --capacity 1 cuts the two level-12 monsters down to the first in table order.
    EXPECT_EQ(Out({"navi", "5001", "4", "--player-level", "12", "--capacity", "1"}), "target 0x0502000c \"Wolf\"\n");
    EXPECT_EQ(Out({"navi", "5003", "4"}), "target 0x0502000d \"Bear\"\n");
    EXPECT_EQ(Out({"navi", "5004", "4"}), "target 0x0502000e \"Spider\"\n");
    EXPECT_EQ(Out({"navi", "5005", "4"}), "target 0x0502000c \"Wolf\"\n");
    EXPECT_EQ(Out({"navi", "5006", "4"}), "target 0x0502000b \"Guard\"\n");
    // No target for this quest and slot: status 1, and nothing is printed.
    EXPECT_EQ(Out({"navi", "5007", "4"}, "", 1), "");
    EXPECT_EQ(Out({"navi", "5001", "3"}, "", 1), "");
}

TEST_F(QuestToolDemo, TalkTidyAndMarkup) {
    // The English text joins its wrapped lines; the window's form is tidied (the words after a
    // full stop and a line break touch, a CR LF after a letter leaves two spaces).
    EXPECT_EQ(Out({"talk", "301", "--me", "Hero,0x05010001,1,12"}),
              "text \"(N)Hero(/N), [IDS_JOB_WARRIOR] of the [IDS_SUPERION_GUARDIAN], level 12.\\r The wolves came\\r to "
              "(B)the gate(/B).\\n Bring (I)Sword(/I), (P)please(/P), (M)now(/M).\"\n"
              "window \"<font color='#015c55' >Hero</font>, [IDS_JOB_WARRIOR] of the [IDS_SUPERION_GUARDIAN], level "
              "12.The wolves came  to <font color='#004D9F'>the gate</font>.Bring <font color='#572a74'>Sword</font>, "
              "<font color='#e5c173' >please</font>, <font color='#0d3f7e' >now</font>.\\n\"\n"
              "balloon \"Hero, [IDS_JOB_WARRIOR] of the [IDS_SUPERION_GUARDIAN], level 12.\\r The wolves came\\r to the "
              "gate.\\n Bring Sword, please, now.\"\n");
    // Traced: the doubled blank is joined, the CR LF after "came" becomes two spaces, and "gate.\n
    // Now" closes up to "gate.Now".
    EXPECT_EQ(Out({"tidy"}, "The  wolves came\r\nto the gate.\n   Now"), "\"The wolves came  to the gate.Now\\n\"\n");
    // Known tags turn into font spans; the unknown (X) pair and the unclosed "(B" pass through as
    // text.
    EXPECT_EQ(Out({"markup"}, "(B)a(/B)(I)b(/I)(X)f(/X)(B"),
              "\"<font color='#004D9F'>a</font><font color='#572a74'>b</font>(X)f(/X)(B\"\n");
    // Strip mode drops only the known tags and leaves the same leftovers as the markup form.
    EXPECT_EQ(Out({"markup", "--strip"}, "(B)a(/B)(I)b(/I)(X)f(/X)(B"), "\"ab(X)f(/X)(B\"\n");
}

TEST_F(QuestToolDemo, ScriptOfTheDemoTalkEvent) {
    // The demo's talk event: three NPC lines with their prompts, a player line, two options, the
    // acceptance, and a step to 7 and then to 3 before the end.
    const std::string script =
        "npc 77 Guard\nmusic 7\nbegin 77 0\ncamera 77 1\nbgm 12\nsay 77 302\nprompt 9001 1\nsay 77 305\n"
        "prompt 9001 2\nsay 77 301\nprompt 9001 3\nkey space\npcsay 306\noptstart 1\noption 1 303\n"
        "option 2 304\noptend\nselect 1\nstartagree 5001\nnew 5001 4 0 0\ncollect 5001 3\nstep 5001 7\n"
        "step 5001 3\nend\n";
    // Step 7 yields the can-complete message with "zone hint 5001 7", and step 3 yields the finish
    // message; the closing "bgm zone 7" restores the script's "music 7".
    EXPECT_EQ(Out({"script", "--me", "Hero,0x05010001,1,12,1"}, script),
              "balloon-clear me\nballoon-clear 77\nballoon-hide figure\nstate 2\nballoon-shown me 0\n"
              "balloon-shown 77 0\n"
              "invoke IsVisible %d 3\ninvoke NpcTalkBGOpen %b false\ntalkscene begin 1\n"
              "bgm 12\n"
              // Three lines as balloons only, the first two prompts answered at once.
              "invoke SetSkipButton %b false\nballoon 77 \"Will you help us?\" side=1\n"
              "balloon-hide figure\nsend 62/4 10 0a003e04292300000100\n"
              "invoke SetSkipButton %b false\nballoon 77 \"Thank you, Hero.\" side=1\n"
              "balloon-hide figure\nsend 62/4 10 0a003e04292300000200\n"
              "invoke SetSkipButton %b false\nballoon 77 \"Hero, [IDS_JOB_WARRIOR] of the [IDS_SUPERION_GUARDIAN], "
              "level 12.\\r The wolves came\\r to the gate.\\n Bring Sword, please, now.\" side=1\n"
              // The third prompt waits for Space.
              "newinfo\nstate 3\n"
              "balloon-clear me\nballoon-clear 77\nballoon-hide figure\nsend 62/4 10 0a003e04292300000300\n"
              "key used\nstate 2\n"
              // The player's line in the talk window and its balloon.
              "invoke SetSkipButton %b false\nballoon-clear me\nballoon-clear 77\nballoon-hide figure\n"
              "invoke AddTalkText %ls,%ls,%ls,%ls \"I am ready.\\n\" \"#5b91b7\" \"Hero\" \"0x526fcd\"\n"
              "invoke SetSkipButton %b true\nballoon me \"I am ready.\" side=0\n"
              "state 4\n"
              "balloon-clear me\nballoon-clear 77\nballoon-hide figure\nsend 62/8 10 0a003e08292300000100\nstate 2\n"
              "invoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\n"
              "chat 18 \"(Accept the quest)\"\ninvoke SetSkipButton %b false\nstate 6\n"
              "chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.12 Wolves at the Gate]\"\nsound 54\nzone navi 0\n"
              "chat 18 \"[Lv.12 Wolves at the Gate] [IDS_QUEST_CONDITION_KILL_NPC_LEVEL|12] : 3 / 5\"\nzone navi 0\n"
              "chat 20 \"[IDS_QUEST_CAN_COMPLETE|Lv.12 Wolves at the Gate]\"\nzone hint 5001 7\nzone navi 0\n"
              "chat 20 \"[IDS_QUEST_MSG_FINISH|Lv.12 Wolves at the Gate]\"\nzone navi 0\n"
              "invoke mc_questshortcut.SelectQuest %d%d 0 1\nsound 56\nzone hint 5001 3\nzone navi 0\n"
              "chat 23 \"\"\nballoon-clear me\nballoon-clear 77\nballoon-hide figure\ntalkscene end\n"
              "invoke SetType %ls \"Portrait\"\ninvoke SetType %ls \"Portrait\"\nballoon-hide figure\nfigure fadeout\n"
              "bgm zone 7\nstate 0\nballoon-shown me 1\nballoon-shown 77 1\n"
              "finished 5001 \"Wolves at the {NPC_101}\"\n");
}

}  // namespace
}  // namespace questtooltest
