// Scan codes (PC set 1), key names and US-layout characters of the virtual keys.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/input/Keyboard.h"

namespace plat {
namespace {

// Lookups match a row by scan code and extended flag together, so plain 0x1D is the left Ctrl and
// extended 0x1D (0xE0 prefix) is the right Ctrl.
struct KeyScan {
    uint8_t vk;
    uint8_t scan;
    bool extended;
};

// One row per key of a 104/106-key board. Num Lock reports an extended 0x45 and Pause a
// plain 0x45, as the keyboard driver the client was written against does.
constexpr KeyScan kKeyScans[] = {
    {VK_ESCAPE, 0x01, false}, {'1', 0x02, false}, {'2', 0x03, false}, {'3', 0x04, false},
    {'4', 0x05, false}, {'5', 0x06, false}, {'6', 0x07, false}, {'7', 0x08, false},
    {'8', 0x09, false}, {'9', 0x0A, false}, {'0', 0x0B, false}, {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false}, {VK_BACK, 0x0E, false}, {VK_TAB, 0x0F, false},
    {'Q', 0x10, false}, {'W', 0x11, false}, {'E', 0x12, false}, {'R', 0x13, false},
    {'T', 0x14, false}, {'Y', 0x15, false}, {'U', 0x16, false}, {'I', 0x17, false},
    {'O', 0x18, false}, {'P', 0x19, false}, {VK_OEM_4, 0x1A, false}, {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false}, {VK_LCONTROL, 0x1D, false}, {'A', 0x1E, false},
    {'S', 0x1F, false}, {'D', 0x20, false}, {'F', 0x21, false}, {'G', 0x22, false},
    {'H', 0x23, false}, {'J', 0x24, false}, {'K', 0x25, false}, {'L', 0x26, false},
    {VK_OEM_1, 0x27, false}, {VK_OEM_7, 0x28, false}, {VK_OEM_3, 0x29, false},
    {VK_LSHIFT, 0x2A, false}, {VK_OEM_5, 0x2B, false}, {'Z', 0x2C, false}, {'X', 0x2D, false},
    {'C', 0x2E, false}, {'V', 0x2F, false}, {'B', 0x30, false}, {'N', 0x31, false},
    {'M', 0x32, false}, {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false}, {VK_RSHIFT, 0x36, false}, {VK_MULTIPLY, 0x37, false},
    {VK_LMENU, 0x38, false}, {VK_SPACE, 0x39, false}, {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false}, {VK_F2, 0x3C, false}, {VK_F3, 0x3D, false}, {VK_F4, 0x3E, false},
    {VK_F5, 0x3F, false}, {VK_F6, 0x40, false}, {VK_F7, 0x41, false}, {VK_F8, 0x42, false},
    {VK_F9, 0x43, false}, {VK_F10, 0x44, false}, {VK_PAUSE, 0x45, false},
    {VK_SCROLL, 0x46, false}, {VK_NUMPAD7, 0x47, false}, {VK_NUMPAD8, 0x48, false},
    {VK_NUMPAD9, 0x49, false}, {VK_SUBTRACT, 0x4A, false}, {VK_NUMPAD4, 0x4B, false},
    {VK_NUMPAD5, 0x4C, false}, {VK_NUMPAD6, 0x4D, false}, {VK_ADD, 0x4E, false},
    {VK_NUMPAD1, 0x4F, false}, {VK_NUMPAD2, 0x50, false}, {VK_NUMPAD3, 0x51, false},
    {VK_NUMPAD0, 0x52, false}, {VK_DECIMAL, 0x53, false}, {VK_OEM_102, 0x56, false},
    {VK_F11, 0x57, false}, {VK_F12, 0x58, false}, {0x7C, 0x64, false}, {0x7D, 0x65, false},
    {0x7E, 0x66, false}, {0x7F, 0x67, false}, {0x80, 0x68, false}, {0x81, 0x69, false},
    {0x82, 0x6A, false}, {0x83, 0x6B, false}, {0x84, 0x6C, false}, {0x85, 0x6D, false},
    {0x86, 0x6E, false}, {VK_F24, 0x76, false}, {VK_HANJA, 0x71, false},
    {VK_HANGUL, 0x72, false}, {VK_CONVERT, 0x79, false}, {VK_NONCONVERT, 0x7B, false},
    // Extended keys.
    {VK_MEDIA_PREV_TRACK, 0x10, true}, {VK_MEDIA_NEXT_TRACK, 0x19, true},
    {VK_RCONTROL, 0x1D, true}, {VK_VOLUME_MUTE, 0x20, true}, {VK_MEDIA_PLAY_PAUSE, 0x22, true},
    {VK_MEDIA_STOP, 0x24, true}, {VK_VOLUME_DOWN, 0x2E, true}, {VK_VOLUME_UP, 0x30, true},
    {VK_BROWSER_HOME, 0x32, true}, {VK_DIVIDE, 0x35, true}, {VK_SNAPSHOT, 0x37, true},
    {VK_RMENU, 0x38, true}, {VK_NUMLOCK, 0x45, true}, {VK_HOME, 0x47, true},
    {VK_UP, 0x48, true}, {VK_PRIOR, 0x49, true}, {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true}, {VK_END, 0x4F, true}, {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true}, {VK_INSERT, 0x52, true}, {VK_DELETE, 0x53, true},
    {VK_LWIN, 0x5B, true}, {VK_RWIN, 0x5C, true}, {VK_APPS, 0x5D, true},
    {VK_SLEEP, 0x5F, true}, {VK_BROWSER_SEARCH, 0x65, true}, {VK_BROWSER_FAVORITES, 0x66, true},
    {VK_BROWSER_REFRESH, 0x67, true}, {VK_BROWSER_STOP, 0x68, true},
    {VK_BROWSER_FORWARD, 0x69, true}, {VK_BROWSER_BACK, 0x6A, true},
    {VK_LAUNCH_MAIL, 0x6C, true},
};

// Keyed by scan code and extended flag rather than by virtual key, because names are looked up
// from the bits of a key message's lParam.
struct KeyName {
    uint8_t scan;
    bool extended;
    const char* name;
};

// The English names the key-binding texts show.
constexpr KeyName kKeyNames[] = {
    {0x01, false, "Esc"}, {0x0C, false, "-"}, {0x0D, false, "="}, {0x0E, false, "Backspace"},
    {0x0F, false, "Tab"}, {0x1A, false, "["}, {0x1B, false, "]"}, {0x1C, false, "Enter"},
    {0x1D, false, "Ctrl"}, {0x27, false, ";"}, {0x28, false, "'"}, {0x29, false, "`"},
    {0x2A, false, "Shift"}, {0x2B, false, "\\"}, {0x33, false, ","}, {0x34, false, "."},
    {0x35, false, "/"}, {0x36, false, "Right Shift"}, {0x37, false, "Num *"},
    {0x38, false, "Alt"}, {0x39, false, "Space"}, {0x3A, false, "Caps Lock"},
    {0x45, false, "Pause"}, {0x46, false, "Scroll Lock"}, {0x47, false, "Num 7"},
    {0x48, false, "Num 8"}, {0x49, false, "Num 9"}, {0x4A, false, "Num -"},
    {0x4B, false, "Num 4"}, {0x4C, false, "Num 5"}, {0x4D, false, "Num 6"},
    {0x4E, false, "Num +"}, {0x4F, false, "Num 1"}, {0x50, false, "Num 2"},
    {0x51, false, "Num 3"}, {0x52, false, "Num 0"}, {0x53, false, "Num Del"},
    {0x54, false, "Sys Req"}, {0x56, false, "\\"}, {0x71, false, "Hanja"},
    {0x72, false, "Hangul"}, {0x79, false, "Convert"}, {0x7B, false, "Nonconvert"},
    {0x1C, true, "Num Enter"}, {0x1D, true, "Right Ctrl"}, {0x35, true, "Num /"},
    {0x37, true, "Prnt Scrn"}, {0x38, true, "Right Alt"}, {0x45, true, "Num Lock"},
    {0x46, true, "Break"}, {0x47, true, "Home"}, {0x48, true, "Up"}, {0x49, true, "Page Up"},
    {0x4B, true, "Left"}, {0x4D, true, "Right"}, {0x4F, true, "End"}, {0x50, true, "Down"},
    {0x51, true, "Page Down"}, {0x52, true, "Insert"}, {0x53, true, "Delete"},
    {0x5B, true, "Left Windows"}, {0x5C, true, "Right Windows"}, {0x5D, true, "Application"},
};

// Linear search that answers a pointer into the static table at the first matching row, or null.
// VK_SHIFT becomes VK_LSHIFT and answers scan 0x2A.
const KeyScan* ScanOfVk(uint8_t vk) {
    // The generic modifiers answer with their left-hand key.
    if (vk == VK_SHIFT) vk = VK_LSHIFT;
    if (vk == VK_CONTROL) vk = VK_LCONTROL;
    if (vk == VK_MENU) vk = VK_LMENU;
    for (const KeyScan& k : kKeyScans)
        if (k.vk == vk) return &k;
    return nullptr;
}

// Answers 0 when no row matches; if two rows shared a code, the earlier would win.
uint8_t VkOfScan(uint8_t scan, bool extended) {
    for (const KeyScan& k : kKeyScans)
        if (k.scan == scan && k.extended == extended) return k.vk;
    return 0;
}

// Widens each byte to one UTF-16 unit, which reproduces the text only for ASCII strings such as
// the names in kKeyNames.
std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

}  // namespace

uint8_t GenericVirtualKey(uint8_t vk) {
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

// Keys without a row answer false, and so do the generic modifiers, since ScanOfVk turns them into
// the left-hand, unextended keys.
bool IsExtendedKey(uint8_t vk) {
    const KeyScan* k = ScanOfVk(vk);
    return k && k->extended;
}

uint32_t MapVirtualKeyW(uint32_t code, uint32_t mapType) {
    switch (mapType) {
    case MAPVK_VK_TO_VSC: {
        // Codes above 255 are refused before the byte cast, which would otherwise make 0x11B look
        // up 0x1B.
        const KeyScan* k = code < 256 ? ScanOfVk(uint8_t(code)) : nullptr;
        return k ? k->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        // An extended scan code comes as 0xE0nn.
        const bool ext = (code & 0xFF00) == 0xE000;
        // Any other high byte, such as 0x011D, answers 0 instead of being cut to its low byte.
        if (code > 0xFF && !ext) return 0;
        const uint8_t vk = VkOfScan(uint8_t(code & 0xFF), ext);
        return mapType == MAPVK_VSC_TO_VK ? GenericVirtualKey(vk) : vk;
    }
    case MAPVK_VK_TO_CHAR: {
        // Letters are answered upper-case before KeyCharacters, which with no Shift or Caps Lock
        // would give lower case.
        if (code >= 'A' && code <= 'Z') return code;
        // Num Lock is passed as on so that keypad digits translate; no modifiers are down.
        const std::u16string s = KeyCharacters(uint8_t(code), false, false, false, false, true);
        // Control characters such as Tab 9 and Enter 13 fall below 0x20 and answer 0; VK_OEM_1
        // answers ';'.
        return s.size() == 1 && s[0] >= 0x20 ? s[0] : 0;
    }
    default:
        return 0;
    }
}

std::u16string KeyNameFromLParam(int32_t lParam) {
    const uint8_t scan = uint8_t((uint32_t(lParam) >> 16) & 0xFF);
    const bool ext = (uint32_t(lParam) >> 24) & 1;
    const bool dontCare = (uint32_t(lParam) >> 25) & 1;
    // Bit 25 folds the two sides: right Shift (plain 0x36) is named "Shift", and 0x1D and 0x38 are
    // named "Ctrl" and "Alt" with or without the extended bit.
    if (dontCare) {
        if (scan == 0x36 && !ext) return u"Shift";
        if (scan == 0x1D) return u"Ctrl";
        if (scan == 0x38) return u"Alt";
    }
    // Pass 0 uses the lParam's extended bit; pass 1 runs only when that bit was set and retries as
    // a plain key. Extended 0x10 has no name and maps to a media key, so pass 1 finds plain 0x10,
    // 'Q', and answers "Q".
    for (int pass = 0; pass < 2; ++pass) {
        // An extended code without a name of its own is named like the plain key.
        const bool wantExt = pass == 0 ? ext : false;
        if (pass == 1 && !ext) break;
        for (const KeyName& n : kKeyNames)
            if (n.scan == scan && n.extended == wantExt) return Ascii(n.name);
        const uint8_t vk = VkOfScan(scan, wantExt);
        // Letter and digit virtual keys equal their ASCII characters, so the code itself is the
        // name.
        if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::u16string(1, char16_t(vk));
        if (vk >= VK_F1 && vk <= VK_F24) {
            // The number is the distance from VK_F1 plus one, so VK_F1 answers "F1".
            const std::string f = "F" + std::to_string(vk - VK_F1 + 1);
            return Ascii(f.c_str());
        }
    }
    // Empty when neither pass finds a name.
    return {};
}

int GetKeyNameTextW(int32_t lParam, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const std::u16string name = KeyNameFromLParam(lParam);
    // At most size - 1 characters go out and a terminator always follows: "Page Down" with size 5
    // writes "Page" and answers 4.
    const int n = int(std::min<size_t>(name.size(), size_t(size - 1)));
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

std::u16string KeyCharacters(uint8_t vk, bool shift, bool ctrl, bool alt, bool capsLock, bool numLock) {
    // Ctrl+Alt is AltGr on many layouts; the US layout types nothing with it.
    if (ctrl && alt) return {};
    if (ctrl) {
        // Ctrl+A gives 1 and Ctrl+C gives 3; Shift plays no part under Ctrl.
        if (vk >= 'A' && vk <= 'Z') return std::u16string(1, char16_t(vk - 'A' + 1));
        switch (vk) {
        case VK_OEM_4: return u"\x1B";
        case VK_OEM_5: return u"\x1C";
        case VK_OEM_6: return u"\x1D";
        case VK_BACK: return u"\x7F";
        case VK_RETURN: return u"\n";
        case VK_ESCAPE: return u"\x1B";
        case VK_SPACE: return u" ";
        // Every other key, digits included, types nothing with Ctrl. Alt alone is not checked
        // anywhere, so it types as if it were up.
        default: return {};
        }
    }
    if (vk >= 'A' && vk <= 'Z') {
        // Shift and Caps Lock cancel: 'A' with both gives 0x41 + 0x20 = 'a'.
        const bool upper = shift != capsLock;
        return std::u16string(1, char16_t(upper ? vk : vk + 0x20));
    }
    if (vk >= '0' && vk <= '9') {
        static constexpr char kShifted[] = ")!@#$%^&*(";
        // Indexed by digit, so shifted '2' is kShifted[2], '@'.
        return std::u16string(1, char16_t(shift ? kShifted[vk - '0'] : vk));
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return numLock ? std::u16string(1, char16_t('0' + vk - VK_NUMPAD0)) : std::u16string();
    struct Pair { uint8_t vk; char plain, shifted; };
    static constexpr Pair kPairs[] = {
        {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'}, {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'},
        {VK_OEM_7, '\'', '"'}, {VK_OEM_102, '\\', '|'}, {VK_SPACE, ' ', ' '},
        {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'}, {VK_SUBTRACT, '-', '-'},
        {VK_DIVIDE, '/', '/'}, {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},
        {VK_RETURN, '\r', '\r'}, {VK_ESCAPE, '\x1B', '\x1B'},
    };
    // Shift chooses the column; keys such as Space and the keypad operators have the same
    // character in both.
    for (const Pair& p : kPairs)
        if (p.vk == vk) return std::u16string(1, char16_t(shift ? p.shifted : p.plain));
    if (vk == VK_DECIMAL) return numLock ? u"." : u"";
    return {};
}

// Only the generic Shift, Ctrl and Alt entries are read, so a state with just VK_LSHIFT marked
// gives unshifted text; Caps Lock and Num Lock are read from their low toggle bit. The scan code,
// flags and layout are ignored, and codes above 0xFF answer 0.
int ToUnicodeEx(uint32_t vk, uint32_t, const uint8_t state[256], char16_t* buffer, int size, uint32_t, HKL) {
    if (!state || !buffer || size <= 0 || vk > 0xFF) return 0;
    const std::u16string typed = KeyCharacters(uint8_t(vk), state[VK_SHIFT] & 0x80, state[VK_CONTROL] & 0x80,
                                               state[VK_MENU] & 0x80, state[VK_CAPITAL] & 1, state[VK_NUMLOCK] & 1);
    // No terminator is written; the whole of size is usable for characters.
    const int n = int(std::min<size_t>(typed.size(), size_t(size)));
    std::copy_n(typed.data(), n, buffer);
    return n;
}

}  // namespace plat
