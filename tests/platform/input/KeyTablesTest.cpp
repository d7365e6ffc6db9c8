// The keys of the default key bindings: from the platform's physical key to the virtual-key
// code, scan code and name the bindings store and show.
#include <gtest/gtest.h>

#include "platform/input/Keyboard.h"
#include "platform/window/SdlBackend.h"

namespace {

using namespace plat;

// One key of the default bindings, with what every table must give for it.
struct BindingKey {
    int usbUsage;  // the physical key (USB HID usage, as the platform numbers it)
    uint8_t vk;
    uint8_t scan;
    // True for keys sent with an E0 prefix. Right Ctrl and Right Alt share the scan codes 0x1D and
    // 0x38 with their left keys and differ only in this flag, as Page Down and Num 3 do with 0x51.
    bool extended;
    const char16_t* name;
};

// Every key the default key bindings use, with Num Lock on.
const BindingKey kBindingKeys[] = {
    {26, 'W', 0x11, false, u"W"}, {22, 'S', 0x1F, false, u"S"}, {20, 'Q', 0x10, false, u"Q"},
    {8, 'E', 0x12, false, u"E"}, {4, 'A', 0x1E, false, u"A"}, {7, 'D', 0x20, false, u"D"},
    {83, VK_NUMLOCK, 0x45, true, u"Num Lock"}, {44, VK_SPACE, 0x39, false, u"Space"},
    {43, VK_TAB, 0x0F, false, u"Tab"}, {28, 'Y', 0x15, false, u"Y"}, {27, 'X', 0x2D, false, u"X"},
    {21, 'R', 0x13, false, u"R"}, {56, VK_OEM_2, 0x35, false, u"/"}, {12, 'I', 0x17, false, u"I"},
    {6, 'C', 0x2E, false, u"C"}, {15, 'L', 0x26, false, u"\u004C"}, {29, 'Z', 0x2C, false, u"Z"},
    {13, 'J', 0x24, false, u"J"}, {24, 'U', 0x16, false, u"U"}, {19, 'P', 0x19, false, u"P"},
    {23, 'T', 0x14, false, u"T"}, {9, 'F', 0x21, false, u"F"}, {25, 'V', 0x2F, false, u"V"},
    {10, 'G', 0x22, false, u"G"}, {17, 'N', 0x31, false, u"N"}, {14, 'K', 0x25, false, u"K"},
    {18, 'O', 0x18, false, u"O"}, {11, 'H', 0x23, false, u"H"}, {16, 'M', 0x32, false, u"M"},
    {58, VK_F1, 0x3B, false, u"F1"}, {59, VK_F2, 0x3C, false, u"F2"}, {60, VK_F3, 0x3D, false, u"F3"},
    {61, VK_F4, 0x3E, false, u"F4"}, {62, VK_F5, 0x3F, false, u"F5"}, {63, VK_F6, 0x40, false, u"F6"},
    {89, VK_NUMPAD1, 0x4F, false, u"Num 1"}, {90, VK_NUMPAD2, 0x50, false, u"Num 2"},
    {91, VK_NUMPAD3, 0x51, false, u"Num 3"}, {87, VK_ADD, 0x4E, false, u"Num +"},
    {86, VK_SUBTRACT, 0x4A, false, u"Num -"}, {70, VK_SNAPSHOT, 0x37, true, u"Prnt Scrn"},
    {48, VK_OEM_6, 0x1B, false, u"]"}, {53, VK_OEM_3, 0x29, false, u"`"},
    {30, '1', 0x02, false, u"1"}, {31, '2', 0x03, false, u"2"}, {32, '3', 0x04, false, u"3"},
    {33, '4', 0x05, false, u"4"}, {34, '5', 0x06, false, u"5"}, {35, '6', 0x07, false, u"6"},
    {36, '7', 0x08, false, u"7"}, {37, '8', 0x09, false, u"8"}, {38, '9', 0x0A, false, u"9"},
    {39, '0', 0x0B, false, u"0"}, {75, VK_PRIOR, 0x49, true, u"Page Up"},
    {78, VK_NEXT, 0x51, true, u"Page Down"}, {73, VK_INSERT, 0x52, true, u"Insert"},
    // The modifiers of the bindings, by side.
    {225, VK_LSHIFT, 0x2A, false, u"Shift"}, {229, VK_RSHIFT, 0x36, false, u"Right Shift"},
    {224, VK_LCONTROL, 0x1D, false, u"Ctrl"}, {228, VK_RCONTROL, 0x1D, true, u"Right Ctrl"},
    {226, VK_LMENU, 0x38, false, u"Alt"}, {230, VK_RMENU, 0x38, true, u"Right Alt"},
};

// Each physical key, looked up with Num Lock on, must give the listed virtual key, scan code and
// extended flag. ASSERT ends the test at the first key that has no mapping.
TEST(KeyTables, PlatformKeysOfTheDefaultBindings) {
    for (const BindingKey& k : kBindingKeys) {
        uint8_t vk = 0, scan = 0;
        bool ext = false;
        ASSERT_TRUE(detail::VirtualKeyOfPlatformKey(k.usbUsage, true, &vk, &scan, &ext)) << k.usbUsage;
        EXPECT_EQ(vk, k.vk) << k.usbUsage;
        EXPECT_EQ(scan, k.scan) << k.usbUsage;
        EXPECT_EQ(ext, k.extended) << k.usbUsage;
    }
}

// Checks the reverse tables from the same rows: virtual key to scan code, the extended flag, the
// scan code back to the virtual key, and the name from an lParam.
TEST(KeyTables, ScanCodesAndNamesOfTheDefaultBindings) {
    for (const BindingKey& k : kBindingKeys) {
        EXPECT_EQ(MapVirtualKeyW(k.vk, MAPVK_VK_TO_VSC), k.scan) << int(k.vk);
        EXPECT_EQ(IsExtendedKey(k.vk), k.extended) << int(k.vk);
        // Extended keys carry E0 in the high byte: Page Up, scan 0x49, becomes 0xE049.
        const uint32_t code = k.extended ? 0xE000u | k.scan : k.scan;
        EXPECT_EQ(MapVirtualKeyW(code, MAPVK_VSC_TO_VK_EX), k.vk) << int(k.vk);
        // The scan code goes in bits 16 to 23 and the extended flag in bit 24, so Right Ctrl gives
        // 0x011D0000.
        const int32_t lParam = int32_t((uint32_t(k.scan) << 16) | (k.extended ? 1u << 24 : 0));
        EXPECT_EQ(KeyNameFromLParam(lParam), std::u16string(k.name)) << int(k.vk);
    }
}

// With Num Lock off, usage 89 gives VK_END instead of VK_NUMPAD1, but it keeps scan 0x4F and stays
// non-extended.
TEST(KeyTables, KeypadFollowsNumLockAndSidesCanBeIgnored) {
    uint8_t vk = 0, scan = 0;
    bool ext = false;
    ASSERT_TRUE(detail::VirtualKeyOfPlatformKey(89, false, &vk, &scan, &ext));
    EXPECT_EQ(vk, VK_END);
    EXPECT_EQ(scan, 0x4F);  // the same key, whatever Num Lock makes of it
    EXPECT_FALSE(ext);
    // Usage 0 and an out-of-range usage both have no mapping.
    EXPECT_FALSE(detail::VirtualKeyOfPlatformKey(0, true, &vk, &scan, &ext));
    EXPECT_FALSE(detail::VirtualKeyOfPlatformKey(100000, true, &vk, &scan, &ext));
    // Without the _EX variant, scan 0x2A maps to the side-neutral VK_SHIFT, and VK_SHIFT maps back
    // to the left key's scan code.
    EXPECT_EQ(MapVirtualKeyW(0x2A, MAPVK_VSC_TO_VK), VK_SHIFT);
    EXPECT_EQ(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC), 0x2Au);
    EXPECT_EQ(MapVirtualKeyW('A', MAPVK_VK_TO_CHAR), uint32_t('A'));
    // Bit 25 drops the side, so the right key's scan 0x36 is named plain 'Shift' and extended 0x1D
    // is named plain 'Ctrl'.
    EXPECT_EQ(KeyNameFromLParam(int32_t((0x36u << 16) | (1u << 25))), u"Shift");
    EXPECT_EQ(KeyNameFromLParam(int32_t(0x1Du << 16 | 1u << 24 | 1u << 25)), u"Ctrl");
    // A plain key asked for with the extended bit keeps its own name.
    EXPECT_EQ(KeyNameFromLParam(int32_t(0x1Eu << 16 | 1u << 24)), u"A");
    // A scan code with no key gives an empty name.
    EXPECT_EQ(KeyNameFromLParam(int32_t(0x7Fu << 16)), u"");
}

TEST(KeyTables, KeyNameTextTruncatesIntoTheBuffer) {
    char16_t buf[5];
    // Page Up in a 5-unit buffer keeps 4 characters plus the terminator, 'Page', and returns 4. No
    // room or a null buffer returns 0.
    EXPECT_EQ(GetKeyNameTextW(int32_t(0x49u << 16 | 1u << 24), buf, 5), 4);
    EXPECT_EQ(std::u16string(buf), u"Page");
    EXPECT_EQ(GetKeyNameTextW(int32_t(0x49u << 16 | 1u << 24), buf, 0), 0);
    EXPECT_EQ(GetKeyNameTextW(int32_t(0x49u << 16 | 1u << 24), nullptr, 5), 0);
}

}  // namespace
