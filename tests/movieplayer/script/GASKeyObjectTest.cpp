// The keyboard state and the Key object: key bits up to code 228, lock toggles that
// survive a reset, the last key event, and onKeyDown / onKeyUp for listeners.
#include "movieplayer/script/GASKeyObject.h"

#include <gtest/gtest.h>

#include "movieplayer/script/GmvKeyStateTable.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Exercises the state table on its own, with no interpreter around it.
class KeyStateTableTest : public kerneltest::KernelTest {};

TEST_F(KeyStateTableTest, KeyBitsStopAtCode228AndTogglesSurviveReset) {
    // The table is made with new and given back through Release at the end rather than deleted.
    GmvKeyStateTable* keys = new GmvKeyStateTable;
    // Code 228 gets a bit but 229 and -1 are ignored, while 0 is a valid code, as the checks below
    // show.
    keys->SetKeyDown(228, 0, 0);
    keys->SetKeyDown(229, 0, 0);
    keys->SetKeyDown(0, 0, 0);
    keys->SetKeyDown(-1, 0, 0);
    EXPECT_TRUE(keys->IsKeyDown(228));
    EXPECT_FALSE(keys->IsKeyDown(229));
    EXPECT_FALSE(keys->IsKeyDown(300));
    EXPECT_FALSE(keys->IsKeyDown(-1));
    EXPECT_TRUE(keys->IsKeyDown(0));
    keys->SetKeyUp(228, 0, 0);
    EXPECT_FALSE(keys->IsKeyDown(228));
    // Toggle byte: bit 4 Num Lock, bit 3 Caps Lock, bit 5 Scroll Lock; zero carries none.
    keys->SetTogglesFromEvent(0x08);
    // Caps Lock (20), set by the 0x08 byte above, is still on after this byte.
    keys->SetTogglesFromEvent(0);
    EXPECT_TRUE(keys->IsToggled(20));
    EXPECT_FALSE(keys->IsToggled(144));
    EXPECT_FALSE(keys->IsToggled(145));
    // 0x30 sets bits 4 and 5, so Num Lock (144) and Scroll Lock (145) turn on and Caps Lock turns
    // off: a non-zero byte replaces all three lock states at once.
    keys->SetTogglesFromEvent(0x30);
    EXPECT_FALSE(keys->IsToggled(20));
    EXPECT_TRUE(keys->IsToggled(144));
    EXPECT_TRUE(keys->IsToggled(145));
    // SetToggled takes effect for lock codes only, so code 65 stays untoggled.
    keys->SetToggled(20, true);
    keys->SetToggled(65, true);
    EXPECT_FALSE(keys->IsToggled(65));
    // Reset clears the key bits, so code 0 is up afterwards, but Caps Lock stays toggled.
    keys->Reset();
    EXPECT_FALSE(keys->IsKeyDown(0));
    EXPECT_TRUE(keys->IsToggled(20));
    keys->Release();
}

class KeyObjectTest : public InterpreterTest {
protected:
    // The table held by the test movie's services, which the Key object reads.
    GmvKeyStateTable* Keys() { return movie->requests.services.keys; }
    // The root's order for a key event: toggles, the key bit, then the listener.
    void KeyEvent(int type, int code, uint8_t character, uint8_t toggles = 0) {
        Keys()->SetTogglesFromEvent(toggles);
        if (type == GmvKeyStateTable::Event_KeyDown) Keys()->SetKeyDown(code, character, 0);
        else Keys()->SetKeyUp(code, character, 0);
        // This call comes after the key bit is set, so onKeyDown already sees Key.isDown true for
        // the code and onKeyUp sees it false.
        Keys()->NotifyListener(Env(), uint16_t(code), character, 0, type);
    }
};

TEST_F(KeyObjectTest, ListenersHearKeysAndTheLastEventIsKept) {
    // Before any event getCode and getAscii both trace 0. The handlers get no arguments
    // (arguments.length is 0) and read the event through Key.
    RunScript(R"(
        trace(Key.getCode() + ' ' + Key.getAscii());
        var l = {};
        l.onKeyDown = function() { trace('down ' + Key.getCode() + ' ' + Key.getAscii() + ' ' + Key.isDown(65) + ' ' + arguments.length); };
        l.onKeyUp = function() { trace('up ' + Key.getCode() + ' ' + Key.isDown(65)); };
        Key.addListener(l);
    )");
    KeyEvent(GmvKeyStateTable::Event_KeyDown, 65, 97);
    KeyEvent(GmvKeyStateTable::Event_KeyUp, 65, 97);
    // NotifyCharacterKey updates the last code and character without calling onKeyDown or onKeyUp:
    // the only trace it leads to is 66 98 from the next script.
    Keys()->NotifyCharacterKey(66, 98, 0);
    RunScript("trace(Key.getCode() + ' ' + Key.getAscii()); Key.removeListener(l);");
    // After removeListener this event reaches no handler and adds nothing to the trace.
    KeyEvent(GmvKeyStateTable::Event_KeyDown, 67, 99);
    EXPECT_EQ(TraceText(), "0 0|down 65 97 true 0|up 65 false|66 98");
}

TEST_F(KeyObjectTest, KeyStateQueries) {
    // Caps Lock comes from the 0x08 toggle byte. Code 229 is past the table and stays up.
    KeyEvent(GmvKeyStateTable::Event_KeyDown, 228, 0, 0x08);
    KeyEvent(GmvKeyStateTable::Event_KeyDown, 229, 0);
    RunScript("trace(Key.isDown(228)); trace(Key.isDown(229)); trace(Key.isToggled(20)); trace(Key.isToggled(65));");
    // After Reset the key bit is gone but the toggle remains. Calls with no argument return
    // undefined and log the errors checked below.
    Keys()->Reset();
    RunScript("trace(Key.isDown(228)); trace(Key.isToggled(Key.CAPSLOCK)); trace(Key.isDown()); trace(Key.isToggled());");
    EXPECT_EQ(TraceText(), "true|false|true|false|false|true|undefined|undefined");
    EXPECT_TRUE(Logged(32, "Error: KeyIsDown needs one Argument (the key code)\n"));
    EXPECT_TRUE(Logged(32, "Error: KeyIsToggled needs one Argument (the key code)\n"));
}

TEST_F(KeyObjectTest, ConstantsAndMethodsOnlyOnTheKeyObject) {
    // DELETEKEY is a member but DELETE is not. Key methods copied onto another object return
    // undefined when called from there.
    RunScript(R"(
        trace(Key.ENTER + ' ' + Key.DELETEKEY + ' ' + typeof Key.DELETE + ' ' + Key.BACKSPACE + ' ' + Key.PGDN);
        trace(typeof Key);
        var o = {f: Key.isDown, g: Key.getCode};
        trace(o.f(65));
        trace(o.g());
        var n = 0;
        for (var k in Key) n++;
        trace(n);
    )");
    // 18 constants and 4 methods enumerate; the broadcaster members are hidden.
    EXPECT_EQ(TraceText(), "13 46 undefined 8 34|function|undefined|undefined|22");
}

}  // namespace
