/*
 * Decides whether a hotkey binding fires by comparing the pressed key and the live state of Shift,
 * Alt and Ctrl with the binding, then runs its handler.
 */
#include "game/options/KeyBinding.h"

#include "platform/input/Keyboard.h"

bool KeyBindingMatches(const KeyBinding& binding, int32_t key) {
    if (binding.key != key || !binding.handler) return false;
    for (const int32_t modifier : {plat::VK_SHIFT, plat::VK_MENU, plat::VK_CONTROL}) {
        // The high bit of GetAsyncKeyState is set while the key is down now.
        const bool down = (plat::GetAsyncKeyState(modifier) & 0x8000) != 0;
        const bool named = binding.modifier1 == modifier || binding.modifier2 == modifier;
        if (down != named) return false;
    }
    return true;
}

bool FireKeyBinding(const KeyBinding& binding, int32_t key) {
    if (!KeyBindingMatches(binding, key)) return false;
    binding.handler(1, binding.argument);
    return true;
}

void EmptyKeyAction(int32_t, int32_t) {}
void EmptyKeyActionOther(int32_t, int32_t) {}
