/*
 * Exercises QelKeyMap: its default binding table, loading and saving keymap.txt with only the
 * changed bindings, dispatch of key presses to a QelKeyMapClient, conflict search, key texts and
 * the Instance pointer. RecordingClient stores every action the map fires and each hand-over of
 * movement keys, and lets a test block hotkeys or claim chat focus. HeldKeys sets the platform's
 * async key states so modifier matching sees them, and Press wraps a down and up pair of OnKey
 * calls in such a scope. FireKeyBinding is tested alone at the end.
 */
#include "game/options/QelKeyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "game/options/OptionsTestSupport.h"
#include "platform/input/Keyboard.h"
#include "platform/text/Unicode.h"

namespace {

// Converts texts for readable failure messages.
std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

// Holds modifier keys down for the length of a scope.
class HeldKeys {
public:
    // States are reset first so keys held in an earlier scope do not leak in; the destructor
    // resets every key, not just its own.
    explicit HeldKeys(std::vector<uint8_t> keys) : keys_(std::move(keys)) {
        plat::detail::ResetKeyStates();
        for (uint8_t k : keys_) plat::detail::SetAsyncKeyDown(k, true);
    }
    ~HeldKeys() { plat::detail::ResetKeyStates(); }

private:
    std::vector<uint8_t> keys_;
};

struct RecordingClient : QelKeyMapClient {
    void OnKeyAction(int32_t actionId, int32_t argument) override { fired.emplace_back(actionId, argument); }
    // Counting hand-overs lets tests see when the map passes the six movement keys on, as on
    // construction and on saving.
    void SetMovementKeys(const std::array<int32_t, 6>& keys) override {
        movement = keys;
        ++movementHandOvers;
    }
    bool HotkeysBlocked() const override { return blocked; }
    bool ChatHasFocus() const override { return typing; }
    void OnBindingChanged() override { ++changes; }

    std::vector<std::pair<int32_t, int32_t>> fired;
    std::array<int32_t, 6> movement{};
    int movementHandOvers = 0;
    bool blocked = false;
    bool typing = false;
    int changes = 0;
};

class QelKeyMapTest : public ::testing::Test {
protected:
    void SetUp() override { plat::detail::ResetKeyStates(); }
    MoString Path() const { return dir.Game(u"keymap.txt"); }
    // Presses and releases a key with the given modifiers held; returns what fired.
    std::vector<std::pair<int32_t, int32_t>> Press(QelKeyMap& map, RecordingClient& client, int32_t key,
                                                  std::vector<uint8_t> held = {}) {
        HeldKeys hold(std::move(held));
        // Clearing first returns only what this press fired; both the down (1) and up (0) events
        // are sent, so bindings that fire on release are included.
        client.fired.clear();
        map.OnKey(key, 1);
        map.OnKey(key, 0);
        return client.fired;
    }
    fstest::TempDir dir;
};

using Fired = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(QelKeyMapTest, BuildsTheDefaultTable) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    EXPECT_EQ(map.Bindings().size(), size_t(QelKeyMap::kDefaultBindingCount));
    // Construction hands the movement keys over at once, in the order W S Q E A D.
    EXPECT_EQ(client.movement, (std::array<int32_t, 6>{'W', 'S', 'Q', 'E', 'A', 'D'}));

    struct Expect { int32_t id, key, modifier, argument; bool handler; };
    // Each entry is id, key, modifier, argument and whether a handler is set; every listed binding
    // fires on key down and none stays active while typing. Id 63 has no key, and id 14 has no
    // binding at all.
    const Expect expected[] = {
        {1, 'W', 0, 0, false}, {7, 0x90, 0, 0, true},  {12, 'R', 0x12, 0, true}, {13, 0xBF, 0, 0, true},
        {21, 'I', 0, 1, true}, {24, 'Z', 0, 101, true}, {47, 'V', 0x12, 3, true}, {57, 0x75, 0, 4, true},
        {63, 0, 0, 2, true},   {66, 0x63, 0, 2, true},  {72, 'H', 0, 15, true},  {75, 0x6D, 0, 1, true},
        {78, 0xDD, 0, 0, true}, {81, 'T', 0x11, 0, true}, {93, '3', 0x10, 3, true}, {94, 0xC0, 0, 0, true},
        {100, '1', 0, 0, true}, {109, '0', 0, 9, true}, {110, '1', 0x12, 10, true}, {129, '0', 0x11, 29, true},
        {240, 0x21, 0, 0, true}, {241, 0x22, 0, 0, true}, {255, 0x2D, 0, 0, true},
    };
    for (const Expect& e : expected) {
        KeyBinding b;
        ASSERT_TRUE(map.GetBinding(e.id, b)) << e.id;
        EXPECT_EQ(b.key, e.key) << e.id;
        EXPECT_EQ(b.modifier1, e.modifier) << e.id;
        EXPECT_EQ(b.modifier2, 0) << e.id;
        EXPECT_EQ(b.argument, e.argument) << e.id;
        EXPECT_EQ(bool(b.handler), e.handler) << e.id;
        EXPECT_TRUE(b.IsDefault()) << e.id;
        EXPECT_EQ(b.firesOnKeyDown, e.id == 48 ? 0 : 1) << e.id;
        EXPECT_EQ(b.activeWhileTyping, e.id == 77 ? 1 : 0) << e.id;
    }
    KeyBinding none;
    EXPECT_FALSE(map.GetBinding(14, none));

    // The text holds "id,key,modifier1,modifier2&" for each default binding with keys as decimals,
    // e.g. W is 87, so the '&' count equals the binding count.
    const MoString& text = map.DefaultBindingsText();
    EXPECT_TRUE(text.starts_with(u"1,87,0,0&2,83,0,0&3,81,0,0&4,69,0,0&5,65,0,0&6,68,0,0&7,144,0,0&")) << U8(text);
    EXPECT_NE(text.find(u"&12,82,18,0&"), MoString::npos);
    EXPECT_NE(text.find(u"&80,80,17,0&81,84,17,0&91,49,16,0&"), MoString::npos);
    EXPECT_TRUE(text.ends_with(u"&240,33,0,0&241,34,0,0&255,45,0,0&"));
    EXPECT_EQ(std::count(text.begin(), text.end(), u'&'), QelKeyMap::kDefaultBindingCount);
}

TEST_F(QelKeyMapTest, SavesOnlyChangedBindingsAndDeletesTheFileWhenNoneDiffers) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    KeyBinding b;
    map.GetBinding(21, b);
    b.modifier1 = 0x11;
    map.SetBinding(b);
    EXPECT_EQ(client.changes, 1);
    // Only bindings that differ from their default are written, one "id, key, modifier1,
    // modifier2" line each: 'I' is 73 and Ctrl 0x11 is 17.
    EXPECT_TRUE(map.SaveKeyMapSetting());
    EXPECT_EQ(dir.ReadFile("keymap.txt"), "21, 73, 17, 0\r\n");

    KeyBinding move;
    map.GetBinding(1, move);
    move.key = plat::VK_UP;
    map.SetBinding(move);
    map.GetBinding(110, b);
    b.key = '5';
    b.modifier2 = 0x10;
    map.SetBinding(b);
    EXPECT_TRUE(map.SaveKeyMapSetting());
    // Lines come in id order; VK_UP is 38, '5' is 53, and binding 110 keeps its Alt (18) and gains
    // Shift (16).
    EXPECT_EQ(dir.ReadFile("keymap.txt"), "1, 38, 0, 0\r\n21, 73, 17, 0\r\n110, 53, 18, 16\r\n");
    EXPECT_EQ(client.movement[0], plat::VK_UP) << "saving hands the movement keys over";

    // A map with no client still loads the file at the given path.
    QelKeyMap reloaded(nullptr, Path());
    for (int32_t id : {1, 21, 110}) {
        KeyBinding a, c;
        map.GetBinding(id, a);
        reloaded.GetBinding(id, c);
        EXPECT_EQ(std::tie(a.key, a.modifier1, a.modifier2), std::tie(c.key, c.modifier1, c.modifier2)) << id;
    }

    // With every binding back at its default, a save deletes the file, and a later save with no
    // file still succeeds.
    map.ResetToDefaults();
    EXPECT_TRUE(map.SaveKeyMapSetting());
    EXPECT_FALSE(dir.Exists("keymap.txt"));
    EXPECT_TRUE(map.SaveKeyMapSetting()) << "no file and nothing changed";
    EXPECT_FALSE(dir.Exists("keymap.txt"));
}

// A modifier2 equal to modifier1 is cleared, and an id with no binding is ignored without
// notifying the client, so changes stays 1.
TEST_F(QelKeyMapTest, SetBindingDropsARepeatedModifierAndIgnoresUnknownIds) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    KeyBinding b;
    map.GetBinding(30, b);
    b.modifier1 = b.modifier2 = 0x10;
    map.SetBinding(b);
    map.GetBinding(30, b);
    EXPECT_EQ(b.modifier1, 0x10);
    EXPECT_EQ(b.modifier2, 0);

    KeyBinding unknown;
    unknown.actionId = 14;
    unknown.key = 'Q';
    map.SetBinding(unknown);
    EXPECT_FALSE(map.GetBinding(14, unknown));
    EXPECT_EQ(client.changes, 1);
}

// A directory at keymap.txt.tmp makes the save fail: it returns false, logs, and leaves both the
// old file and the bindings in memory.
TEST_F(QelKeyMapTest, AFailedSaveKeepsThePreviousFileAndSaysSo) {
    dir.MakeFile("keymap.txt", "21, 73, 17, 0\r\n");
    dir.MakeDir("keymap.txt.tmp");
    QelKeyMap map(nullptr, Path());
    KeyBinding b;
    map.GetBinding(22, b);
    b.key = 'B';
    map.SetBinding(b);
    LogCapture log;
    EXPECT_FALSE(map.SaveKeyMapSetting());
    EXPECT_TRUE(log.Has("SaveKeyMapSetting: failed to create/open file"));
    EXPECT_EQ(dir.ReadFile("keymap.txt"), "21, 73, 17, 0\r\n");
    KeyBinding kept;
    map.GetBinding(22, kept);
    EXPECT_EQ(kept.key, 'B') << "the bindings in memory stay";
}

TEST_F(QelKeyMapTest, LoadsLinesAsTheCLibraryScansThem) {
    const std::string longLine = "22, 65, 0, 0" + std::string(300, ' ') + "\n";
    // Lines are scanned as "id, key, m1, m2": fields that cannot be read are 0, a stray letter
    // ends the scan so "23, 76, x, 5" sets only the key, a negative id changes nothing, and a last
    // line with no newline is still read.
    dir.MakeFile("keymap.txt",
                 "21, 73, 17, 0\n"
                 "12,0,0,0\r\n"  // unbinds Alt+R
                 "garbage\n"
                 "999, 1, 2, 3\n"  // unknown id
                 "48, 84\n"        // modifiers missing: 0
                 "30,86, 16, 16\n" // a repeated modifier is dropped
                 "29,70 ,18\n"     // the comma must follow the number at once
                 "31 86\n"         // unknown id after all
                 "23, 76, x, 5\n" +
                     longLine +
                     "  -5, 1\n"
                     "61, 75, 16, 18");
    RecordingClient client;
    QelKeyMap map(&client, Path());
    struct Expect { int32_t id, key, m1, m2; };
    const Expect expected[] = {
        {21, 'I', 0x11, 0}, {12, 0, 0, 0}, {48, 'T', 0, 0}, {30, 'V', 0x10, 0}, {29, 'F', 0, 0}, {23, 'L', 0, 0},
        {22, 'C', 0, 0},  // the long line is skipped whole
        {61, 'K', 0x10, 0x12},
    };
    for (const Expect& e : expected) {
        KeyBinding b;
        ASSERT_TRUE(map.GetBinding(e.id, b));
        EXPECT_EQ(std::tie(b.key, b.modifier1, b.modifier2), std::tie(e.key, e.m1, e.m2)) << e.id;
    }
    // Loading only changes existing bindings; it never adds or removes one.
    EXPECT_EQ(map.Bindings().size(), size_t(QelKeyMap::kDefaultBindingCount));
}

// Modifiers must match exactly, with left and right keys alike: Alt+1 fires 110, plain 1 fires
// 100, right Ctrl+1 fires 120, Shift+1 fires 91, and Shift+Alt+1 matches nothing.
TEST_F(QelKeyMapTest, AltAndOneFireOnlyTheBindingWithAlt) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    EXPECT_EQ(Press(map, client, '1', {plat::VK_LMENU}), (Fired{{110, 10}}));
    EXPECT_EQ(Press(map, client, '1'), (Fired{{100, 0}}));
    EXPECT_EQ(Press(map, client, '1', {plat::VK_RCONTROL}), (Fired{{120, 20}}));
    EXPECT_EQ(Press(map, client, '1', {plat::VK_LSHIFT}), (Fired{{91, 1}}));
    EXPECT_EQ(Press(map, client, '1', {plat::VK_LSHIFT, plat::VK_LMENU}), Fired{});
    EXPECT_EQ(Press(map, client, 'W'), Fired{}) << "movement keys have no action";
    EXPECT_EQ(Press(map, client, plat::VK_NEXT), Fired{}) << "an empty action reaches nobody";
}

TEST_F(QelKeyMapTest, EveryMatchingBindingFiresAndSomeOnRelease) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    // An empty hold resets every key state for the direct OnKey calls that follow.
    HeldKeys none(std::vector<uint8_t>{});
    client.fired.clear();
    map.OnKey('R', 1);
    EXPECT_EQ(client.fired, Fired{}) << "R (whisper reply) waits for the release";
    map.OnKey('R', 0);
    EXPECT_EQ(client.fired, (Fired{{48, 0}}));

    KeyBinding b;
    map.GetBinding(49, b);
    b.key = 'I';
    map.SetBinding(b);
    EXPECT_EQ(Press(map, client, 'I'), (Fired{{21, 1}, {49, 0}})) << "in id order, both";
}

// With chat focus only the screenshot binding (77) fires; a hotkey block stops every binding, that
// one included.
TEST_F(QelKeyMapTest, TypingLeavesOnlyTheScreenshotAndABlockFiresNothing) {
    RecordingClient client;
    QelKeyMap map(&client, Path());
    client.typing = true;
    EXPECT_EQ(Press(map, client, 'I'), Fired{});
    EXPECT_EQ(Press(map, client, '1'), Fired{});
    EXPECT_EQ(Press(map, client, plat::VK_SNAPSHOT), (Fired{{77, 0}}));
    client.typing = false;
    client.blocked = true;
    EXPECT_EQ(Press(map, client, plat::VK_SNAPSHOT), Fired{});
    EXPECT_EQ(Press(map, client, 'I'), Fired{});
}

// Ctrl+P is 80's combination, so it conflicts unless 80 is in the excluded set or the probe is 80
// itself. After 80 moves to Ctrl+Q, only the search given true, which compares default
// combinations, still finds it.
TEST_F(QelKeyMapTest, FindsConflictsWithTheCurrentOrTheDefaultCombination) {
    QelKeyMap map(nullptr, Path());
    KeyBinding probe;
    probe.actionId = 21;
    probe.key = 'P';
    probe.modifier1 = 0x11;
    KeyBinding found;
    ASSERT_TRUE(map.FindConflict(probe, false, nullptr, found));
    EXPECT_EQ(found.actionId, 80);

    const std::set<int32_t> excluded = {80};
    EXPECT_FALSE(map.FindConflict(probe, false, &excluded, found));

    probe.actionId = 80;
    EXPECT_FALSE(map.FindConflict(probe, false, nullptr, found)) << "a binding never conflicts with itself";

    KeyBinding pet;
    map.GetBinding(80, pet);
    pet.key = 'Q';
    map.SetBinding(pet);
    probe.actionId = 21;
    EXPECT_FALSE(map.FindConflict(probe, false, nullptr, found));
    ASSERT_TRUE(map.FindConflict(probe, true, nullptr, found));
    EXPECT_EQ(found.actionId, 80);

    // Ctrl+Shift and Shift+Ctrl fire alike, so they conflict.
    KeyBinding twoMods;
    map.GetBinding(30, twoMods);
    twoMods.modifier1 = 0x11;
    twoMods.modifier2 = 0x10;
    map.SetBinding(twoMods);
    KeyBinding swapped;
    swapped.actionId = 31;
    swapped.key = 'V';
    swapped.modifier1 = 0x10;
    swapped.modifier2 = 0x11;
    ASSERT_TRUE(map.FindConflict(swapped, false, nullptr, found));
    EXPECT_EQ(found.actionId, 30);
}

// GetKeyText returns 1 and writes the text; a combination with modifiers is always put in
// parentheses, one without only when asked. An id with no binding returns 0 and leaves the text
// alone.
TEST_F(QelKeyMapTest, KeyTexts) {
    QelKeyMap map(nullptr, Path());
    KeyBinding b;
    map.GetBinding(21, b);
    b.modifier1 = 0x11;
    b.modifier2 = 0x10;
    map.SetBinding(b);
    map.GetBinding(48, b);
    b.key = plat::VK_BACK;
    map.SetBinding(b);

    struct TextCase { int32_t id; bool parentheses; MoString text; };
    const TextCase cases[] = {
        {52, true, u"(F1)"},   {52, false, u"F1"},   {57, false, u"F6"},     {80, false, u"(Ctrl + P)"},
        {12, false, u"(Alt + R)"}, {21, true, u"(Ctrl + Shift + I)"}, {22, false, u"C"}, {22, true, u"(C)"},
        {8, false, u"Space"},  {13, false, u"/"},    {64, false, u"Num 1"}, {240, false, u"Page Up"},
        {255, false, u"Insert"}, {7, false, u"Num Lock"},  {48, false, u"BACKSPACE"}, {110, false, u"(Alt + 1)"},
    };
    for (const TextCase& c : cases) {
        MoString text = u"old";
        EXPECT_EQ(map.GetKeyText(c.id, c.parentheses, text), 1) << c.id;
        EXPECT_EQ(text, c.text) << c.id << " " << U8(text);
    }
    MoString text = u"old";
    EXPECT_EQ(map.GetKeyText(14, true, text), 0);
    EXPECT_EQ(text, u"old");
    EXPECT_EQ(KeyNameText(0x91), u"SCROLL");
    EXPECT_EQ(KeyNameText(0x13), u"PAUSE");
    EXPECT_EQ(KeyNameText(0x7B), u"F12");
}

// Instance is the most recent map still alive; when it is destroyed the one before it comes back,
// and after the last one nothing is left.
TEST_F(QelKeyMapTest, TheLatestLivingMapIsTheInstance) {
    EXPECT_EQ(QelKeyMap::Instance(), nullptr);
    auto lobby = std::make_unique<QelKeyMap>(nullptr, Path());
    EXPECT_EQ(QelKeyMap::Instance(), lobby.get());
    {
        QelKeyMap zone(nullptr, Path());
        EXPECT_EQ(QelKeyMap::Instance(), &zone);
    }
    EXPECT_EQ(QelKeyMap::Instance(), lobby.get()) << "no pointer to a map that is gone";
    lobby.reset();
    EXPECT_EQ(QelKeyMap::Instance(), nullptr);
}

// Whatever damage a file has, the map keeps its binding count, modifier2 is either 0 or differs
// from modifier1, and key texts and a press still work.
TEST_F(QelKeyMapTest, DamagedFilesNeverCrashTheReader) {
    const std::string good = "21, 73, 17, 0\n1, 38, 0, 0\n110, 53, 18, 16\n48, 84\n";
    optionstest::Damage damage(11);
    for (int round = 0; round < 300; ++round) {
        dir.MakeFile("keymap.txt", damage.Next(good));
        RecordingClient client;
        QelKeyMap map(&client, Path());
        EXPECT_EQ(map.Bindings().size(), size_t(QelKeyMap::kDefaultBindingCount));
        for (const auto& [id, b] : map.Bindings()) {
            MoString text;
            map.GetKeyText(id, true, text);
            EXPECT_TRUE(b.modifier2 == 0 || b.modifier2 != b.modifier1);
        }
        Press(map, client, 'I');
    }
}

struct MatchCase {
    int32_t modifier1, modifier2;
    std::vector<uint8_t> held;
    bool fires;
};

// A Ctrl binding fires for either Ctrl but not with Shift added, a binding without modifiers
// refuses a held Alt, a doubled Shift is met by one Shift key, the two modifiers match in either
// order, and Alt+Shift refuses Alt alone.
const MatchCase kMatchCases[] = {
    {0x11, 0, {plat::VK_LCONTROL}, true},
    {0x11, 0, {plat::VK_RCONTROL}, true},
    {0x11, 0, {plat::VK_LCONTROL, plat::VK_LSHIFT}, false},
    {0x11, 0, {}, false},
    {0, 0, {}, true},
    {0, 0, {plat::VK_LMENU}, false},
    {0x10, 0x10, {plat::VK_RSHIFT}, true},
    {0x10, 0x12, {plat::VK_LSHIFT, plat::VK_LMENU}, true},
    {0x12, 0x10, {plat::VK_LSHIFT, plat::VK_LMENU}, true},
    {0x12, 0x10, {plat::VK_LMENU}, false},
};

// On a matching key and modifier set, FireKeyBinding calls the handler once with 1 and the
// binding's argument and returns true. Another key or a binding with no handler returns false,
// while EmptyKeyAction counts as a handler and returns true.
TEST(KeyBindingMatch, FiresOnlyForTheExactSetOfModifiers) {
    for (const MatchCase& c : kMatchCases) {
        int calls = 0;
        int32_t seenFirst = 0, seenArgument = 0;
        KeyBinding b;
        b.key = 0x41;
        b.modifier1 = c.modifier1;
        b.modifier2 = c.modifier2;
        b.argument = 7;
        b.handler = [&](int32_t first, int32_t argument) {
            ++calls;
            seenFirst = first;
            seenArgument = argument;
        };
        HeldKeys hold(c.held);
        EXPECT_EQ(FireKeyBinding(b, 0x41), c.fires) << c.modifier1 << " " << c.modifier2;
        EXPECT_EQ(calls, c.fires ? 1 : 0);
        if (c.fires) {
            EXPECT_EQ(seenFirst, 1);
            EXPECT_EQ(seenArgument, 7);
        }
        EXPECT_FALSE(FireKeyBinding(b, 0x42)) << "another key";
    }
    KeyBinding noAction;
    noAction.key = 0x41;
    EXPECT_FALSE(FireKeyBinding(noAction, 0x41));
    KeyBinding empty = noAction;
    empty.handler = EmptyKeyAction;
    EXPECT_TRUE(FireKeyBinding(empty, 0x41));
}

}  // namespace
