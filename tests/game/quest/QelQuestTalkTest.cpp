// Quest talk texts: the StringTable's words for the local player, tidying, the talk markup,
// and the NPC's and the player's lines in the window and in balloons.
#include "QuestTestSupport.h"

#include <random>

#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestEventMgr.h"

namespace questtest {
namespace {

// The key under which the fixture's NPC is registered in the zone.
constexpr uint32_t kSpeaker = 77;

// Tidies a copy in place and returns it as UTF-8 for comparison.
std::string Tidy(const std::u16string& text) {
    MoString t = text;
    QelQuestEventMgr::TidyTalkText(t);
    return U8(t);
}

// With strip set the markup tags are removed, which is the balloon form; without it they become
// font spans, which is the window form.
std::string Markup(const std::u16string& text, bool strip) {
    MoString t = text;
    ConvertTalkMarkup(t, strip);
    return U8(t);
}

class QuestTalk : public QuestTest {
protected:
    QuestTalk() {
        questfix::PlayerClass(data, 1, 3, 2);
        questfix::PlayerClass(data, 2, 4, 5);
        // A player row that has no class link, reached by the proto ending in 5 in the
        // player-words test.
        data.Row(questfix::kPlayerTable, 5);  // no class link
        questfix::Placement(data, 12, "gate", 1, 2, 3, 1, std::nullopt);
        // Text 100 mixes a talk tag with a quest tag. Text 101 holds an item tag that resolves to
        // nothing. Text 102 uses all four player words.
        texts = {{100, u"Hello (N){NPC_12}(/N), friend."},
                 {101, u"{ITEM_9999}"},
                 {102, u"$NAME the $JOB of $REALM at $LEVEL"},
                 {0x20001, u"$NAME"},
                 {0x30001, u"$JOB"},
                 {0x40001, u"$REALM"},
                 {0x50001, u"$LEVEL"}};
        Load();
        WithAll();
        npc.m_strName = u"Guard";
        npc.m_pTalkBalloon = &npcBalloon;
        me.m_pTalkBalloon = &myBalloon;
        me.m_strName = u"Hero";
        zone.npcs[kSpeaker] = &npc;
    }
    // The balloons are members of this class and the player is a member of the base, so both
    // balloons are destroyed before the characters that point at them; the pointers are cleared
    // first.
    ~QuestTalk() override {
        npc.m_pTalkBalloon = nullptr;
        me.m_pTalkBalloon = nullptr;
    }
    // Resolves a text id with the player words and the quest tags; talk markup is left as it is.
    std::string Text(uint32_t id) {
        MoString out;
        QelQuestEventMgr::GetTalkText(id, out);
        return U8(out);
    }

    skilltool::SceneCharacter npc{&effects};
    questtool::QuestBalloon npcBalloon{&effects, "77"};
    questtool::QuestBalloon myBalloon{&effects, "me"};
    QelQuestEventMgr events{&zone};
};

// SetMyCharacter takes the name, job, realm and level at the time of the call, and GetTalkText
// uses what was taken last.
TEST_F(QuestTalk, TheWordsOfTheLocalPlayer) {
    me.m_nProto = 0x05010001;
    me.m_nRealm = 1;
    me.m_nLevel = 12;
    events.SetMyCharacter(&me);
    EXPECT_EQ(Text(102), "Hero the [IDS_JOB_WIZARD] of [IDS_SUPERION_GUARDIAN] at 12");
    // Job 5, a missing class link and realm 3 keep the words before.
    for (uint32_t proto : {0x05010002u, 0x05010005u, 0x05019999u}) {
        me.m_nProto = proto;
        me.m_nRealm = 3;
        events.SetMyCharacter(&me);
        EXPECT_EQ(Text(102), "Hero the [IDS_JOB_WIZARD] of [IDS_SUPERION_GUARDIAN] at 12") << proto;
    }
    me.m_nRealm = 2;
    me.m_strName = u"Other";
    events.SetMyCharacter(&me);
    EXPECT_EQ(Text(102), "Other the [IDS_JOB_WIZARD] of [IDS_TEMPLE_KNIGHT] at 12");
    // The NPC tag resolves to placement 12's name, while the (N) markup passes through untouched.
    EXPECT_EQ(Text(100), "Hello (N)gate(/N), friend.");
}

// Runs of spaces become one space, CR LF becomes two spaces, NULs are dropped, and a newline after
// ". " plus spaces is removed with those spaces. A final line feed is added unless the text is
// empty.
TEST_F(QuestTalk, TidyingATalkText) {
    struct Case {
        std::u16string text;
        std::string tidy;
    } const cases[] = {
        {u"a  b", "a b\n"},
        {u"a   b c", "a b c\n"},
        {u"word\r\nnext", "word  next\n"},
        {u"end.\nnext", "end.\nnext\n"},
        {u"end.\n  next", "end.next\n"},
        {u"end \nnext", "end \nnext\n"},
        {u"\nstart", " start\n"},
        {std::u16string(u"a\0b", 3), "ab\n"},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Tidy(c.text), c.tidy) << U8(c.text);
    // The limit of 1023 characters with the final line feed.
    EXPECT_EQ(Tidy(std::u16string(1022, u'x')).size(), 1023u);
    EXPECT_EQ(Tidy(std::u16string(1023, u'x')), std::string(1023, 'x'));
    EXPECT_EQ(Tidy(std::u16string(1024, u'x')), std::string(1024, 'x'));
    EXPECT_EQ(Tidy(std::u16string(5000, u' ')), std::string(5000, ' '));
    // Tidied to exactly 1023 characters; a text of 1024 stays as it is.
    EXPECT_EQ(Tidy(u"a  " + std::u16string(1020, u'x')), "a " + std::string(1020, 'x') + "\n");
    EXPECT_EQ(Tidy(u"a  " + std::u16string(1021, u'x')), "a  " + std::string(1021, 'x'));
}

// Five tags each map to a colour span in the window form and vanish in the balloon form. An
// unknown tag or an unclosed "(N" stays literal, and a lone opening tag gives a span start with no
// close.
TEST_F(QuestTalk, TheTalkMarkup) {
    struct Case {
        const char16_t* text;
        const char* window;
        const char* balloon;
    } const cases[] = {
        {u"(B)x(/B)", "<font color='#004D9F'>x</font>", "x"},
        {u"(M)x(/M)", "<font color='#0d3f7e' >x</font>", "x"},
        {u"(N)Guard(/N)", "<font color='#015c55' >Guard</font>", "Guard"},
        {u"(I)x(/I)", "<font color='#572a74'>x</font>", "x"},
        {u"(P)x(/P)", "<font color='#e5c173' >x</font>", "x"},
        {u"(X)y(/X)", "(X)y(/X)", "(X)y(/X)"},
        {u"(N)", "<font color='#015c55' >", ""},
        {u"a (N", "a (N", "a (N"},
        {u"(/N", "(/N", "(/N"},
        {u"((N))", "(<font color='#015c55' >)", "()"},
        {u"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Markup(c.text, false), c.window) << U8(c.text);
        EXPECT_EQ(Markup(c.text, true), c.balloon) << U8(c.text);
    }
}

// Without an event, and for any speaker other than the event's, ShowNpcText does nothing. After
// BeginEvent for this speaker, two lines leave the balloon-only count at 1, so each line lowers it
// by one.
TEST_F(QuestTalk, NpcLinesByBalloonCountAndSpeaker) {
    events.ShowNpcText(kSpeaker, 100);  // no event: a foreign speaker
    EXPECT_TRUE(effects.empty());
    events.BeginEvent(kSpeaker, 0);
    events.ShowNpcText(kSpeaker, 100);
    events.ShowNpcText(kSpeaker, 100);
    effects.clear();
    events.ShowNpcText(kSpeaker + 1, 100);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(events.GetBalloonOnlyCount(), 1);
    // While the count is above 0 only the balloon shows.
    events.ShowNpcText(kSpeaker, 100);
    EXPECT_EQ(events.GetBalloonOnlyCount(), 0);
    // Balloon-only mode hides the skip button and shows the stripped text in the NPC's balloon.
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon 77 \"Hello gate, friend.\" side=1"}));
    effects.clear();
    events.m_nTalkSceneSide = 1;
    events.ShowNpcText(kSpeaker, 100);
    // With the count at 0 the window gets the converted text with a line feed added by tidying,
    // the talk colours and the NPC name. Both balloons are then cleared, the figure balloon is
    // hidden, and the NPC's balloon shows the stripped text.
    EXPECT_EQ(effects,
              (Effects{"invoke SetSkipButton %b false",
                       "invoke AddTalkText %ls,%ls,%ls,%ls \"Hello <font color='#015c55' >gate</font>, friend.\\n\" "
                       "\"#c1c188\" \"Guard\" \"0xe0c17e\"",
                       "invoke SetSkipButton %b true", "balloon-clear me", "balloon-clear 77", "balloon-hide figure",
                       "balloon 77 \"Hello gate, friend.\" side=0"}));
    // The NPC went away.
    zone.npcs.clear();
    effects.clear();
    events.ShowNpcText(kSpeaker, 100);
    // A speaker missing from the zone still hides the skip button before the lookup fails and
    // logs.
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false"}));
    EXPECT_TRUE(log.Has("Invalid Npc !!! or Disappear Npc"));
}

// kNoSpeaker speaks through the zone's figure: its name labels the window line and its balloon
// shows the text, in a different order of effects than for an NPC.
TEST_F(QuestTalk, TheFiguresLines) {
    zone.figure.name = u"Sage";
    events.BeginEvent(QelQuestEventMgr::kNoSpeaker, 0);
    effects.clear();
    events.ShowNpcText(QelQuestEventMgr::kNoSpeaker, 100);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon-clear me", "balloon-hide figure",
                                "invoke AddTalkText %ls,%ls,%ls,%ls \"Hello <font color='#015c55' >gate</font>, "
                                "friend.\\n\" \"#c1c188\" \"Sage\" \"0xe0c17e\"",
                                "balloon figure \"Hello gate, friend.\" side=1", "invoke SetSkipButton %b true"}));
}

TEST_F(QuestTalk, ThePlayersLines) {
    // 4242 is not in the zone, so the balloon-only count stays 0.
    events.BeginEvent(4242, 0);  // count 0
    effects.clear();
    events.ShowPlayerText(100);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon-clear me", "balloon-hide figure",
                                "invoke AddTalkText %ls,%ls,%ls,%ls \"Hello <font color='#015c55' >gate</font>, "
                                "friend.\\n\" \"#5b91b7\" \"Hero\" \"0x526fcd\"",
                                "invoke SetSkipButton %b true", "balloon me \"Hello gate, friend.\" side=0"}));
    // An empty text: the window line, no balloon.
    effects.clear();
    // Text 101 resolves to empty, so tidying adds no line feed and no balloon is shown.
    events.ShowPlayerText(101);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon-clear me", "balloon-hide figure",
                                "invoke AddTalkText %ls,%ls,%ls,%ls \"\" \"#5b91b7\" \"Hero\" \"0x526fcd\"",
                                "invoke SetSkipButton %b true"}));
    // While the count is above 0: the balloon only, on the scene's side.
    events.BeginEvent(kSpeaker, 0);
    events.m_nTalkSceneSide = 1;
    effects.clear();
    events.ShowPlayerText(100);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon me \"Hello gate, friend.\" side=1"}));
    EXPECT_EQ(events.GetBalloonOnlyCount(), 2);
}

// With the flag at 0 the second offset pair is returned, and with the flag at 1 the first.
TEST_F(QuestTalk, BalloonOffsetsFollowTheFlag) {
    options.balloonOffset1 = {3, 4};
    options.balloonOffset2 = {5, 6};
    EXPECT_EQ(QelGameOption::TalkBalloonOffsets(), (std::array<int16_t, 2>{5, 6}));
    options.balloonFlag = 1;
    EXPECT_EQ(QelGameOption::TalkBalloonOffsets(), (std::array<int16_t, 2>{3, 4}));
}

// Random texts through tidying and the markup never read past their end.
TEST_F(QuestTalk, RandomTextsTidyAndConvertSafely) {
    // A fixed seed keeps every run identical.
    std::mt19937 rng(85);
    const char16_t alphabet[] = u"()/BMNIPX. \r\n{}_1a";
    for (int round = 0; round < 400; ++round) {
        // Every tenth round is long enough to pass the 1023-character limit of tidying.
        std::u16string text(rng() % (round % 10 == 0 ? 5000 : 40), u'a');
        // About one character in eleven is NUL. The size minus one leaves out the literal's own
        // terminator.
        for (char16_t& c : text) c = rng() % 11 == 0 ? char16_t(0) : alphabet[rng() % (std::size(alphabet) - 1)];
        MoString tidy = text;
        QelQuestEventMgr::TidyTalkText(tidy);
        // Tidying adds at most the final line feed, except that short texts may grow up to the
        // limit.
        EXPECT_LE(tidy.size(), std::max<size_t>(text.size() + 1, 1023));
        for (bool strip : {false, true}) {
            MoString converted = text;
            ConvertTalkMarkup(converted, strip);
            if (strip) {
                // Stripping only removes characters.
                EXPECT_LE(converted.size(), text.size());
            }
        }
    }
}

}  // namespace
}  // namespace questtest
