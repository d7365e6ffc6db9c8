#pragma once
// One hotkey binding and the test that decides whether it fires: a virtual-key code with up
// to two modifier keys (Shift, Ctrl, Alt), and the action it runs.
#include <cstdint>
#include <functional>

// Called as handler(1, argument) when a binding fires.
using KeyActionHandler = std::function<void(int32_t, int32_t)>;

struct KeyBinding {
    int32_t actionId = 0;
    int32_t key = 0;        // Windows virtual-key code; 0 = no key
    int32_t modifier1 = 0;  // 0, 0x10 Shift, 0x11 Ctrl or 0x12 Alt
    int32_t modifier2 = 0;  // the same; never equal to modifier1 (0 instead)
    KeyActionHandler handler;  // none: the binding never fires (the movement keys)
    int32_t argument = 0;      // lets one handler serve several actions
    int32_t defaultKey = 0;
    int32_t defaultModifier1 = 0;
    int32_t defaultModifier2 = 0;
    uint8_t firesOnKeyDown = 1;     // 0: fires when the key is released
    uint8_t activeWhileTyping = 0;  // also fires while the chat input has the keyboard focus

    bool IsDefault() const {
        return key == defaultKey && modifier1 == defaultModifier1 && modifier2 == defaultModifier2;
    }
};

// True when the binding answers `key`, has an action, and the set of Shift, Alt and Ctrl held
// right now (the keyboard's state, not the message's) is exactly the set its two modifier
// fields name: a binding without modifiers fires only while none of the three is held.
bool KeyBindingMatches(const KeyBinding& binding, int32_t key);
// The key-binding test: when KeyBindingMatches, calls the action with (1, argument) and
// answers true.
bool FireKeyBinding(const KeyBinding& binding, int32_t key);

// The actions of default bindings that do nothing.
void EmptyKeyAction(int32_t, int32_t);
void EmptyKeyActionOther(int32_t, int32_t);
