// The installed keyboard layouts, as the layout list and the registry's layout key tell them.
#include "platform/input/KeyboardLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process/LastError.h"
#include "platform/sys/Locale.h"
#include "platform/sysinfo/MachineFacts.h"

namespace {

using namespace plat;

// Resets the installed layouts after each test, so one test's InstallKeyboardLayouts does not
// carry over to the next.
class KeyboardLayoutsTest : public ::testing::Test {
protected:
    void TearDown() override { ResetKeyboardLayouts(); }

    // Reads a string value through the size-query steps and checks each one. A null buffer returns
    // the byte size, one byte too few gives more-data, and the exact size succeeds. Returns
    // "(none)" when the value is absent.
    static std::u16string ReadValue(HKEY key, const char16_t* name) {
        uint32_t type = 0, size = 0;
        if (RegQueryValueExW(key, name, &type, nullptr, &size) != kErrorSuccess) return u"(none)";
        EXPECT_EQ(type, kRegSz);
        std::vector<uint8_t> bytes(size);
        uint32_t small = size - 1;
        EXPECT_EQ(RegQueryValueExW(key, name, &type, bytes.data(), &small), kErrorMoreData);
        EXPECT_EQ(RegQueryValueExW(key, name, &type, bytes.data(), &size), kErrorSuccess);
        // The byte size counts UTF-16 units including the terminator. 'US' is 6 bytes, so 3 units,
        // and the final NUL is checked and then dropped.
        std::u16string text(size / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        EXPECT_EQ(text.back(), u'\0');
        text.pop_back();
        return text;
    }
};

TEST_F(KeyboardLayoutsTest, TheListAndTheRegistryKeyFollowTheInstalledLayouts) {
    InstallKeyboardLayouts({{0x04090409, "US", ""},
                            {0xE0010411, "Microsoft IME", "imjp81.ime"},
                            {0xE0010412, "Microsoft 한글 입력기", "imekr.ime"}});
    // A count of 0 with a null buffer asks only for the number of layouts.
    ASSERT_EQ(GetKeyboardLayoutList(0, nullptr), 3);
    HKL list[3] = {};
    // With room for 2 entries, only the first two are copied.
    ASSERT_EQ(GetKeyboardLayoutList(2, list), 2) << "no more than the room";
    EXPECT_EQ(list[0], HKL(0x04090409));
    EXPECT_EQ(list[1], HKL(0xE0010411));

    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(kHkeyLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts", 0, kKeyRead,
                            &key),
              kErrorSuccess);
    // longest is the length of the longest subkey name: 8 for these eight-digit names.
    uint32_t count = 0, longest = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, &count, &longest), kErrorSuccess);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(longest, 8u);
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        char name[16];
        uint32_t length = sizeof name;
        const uint32_t rc = RegEnumKeyExA(key, i, name, &length);
        if (rc == kErrorNoMoreItems) break;
        ASSERT_EQ(rc, kErrorSuccess);
        names.emplace_back(name, length);
    }
    // The subkey names enumerate as lowercase hex digits.
    EXPECT_EQ(names, (std::vector<std::string>{"00000409", "e0010411", "e0010412"}));
    char tiny[4];
    uint32_t room = sizeof tiny;
    // A 4-byte buffer cannot hold an 8-character name, so enumeration reports more-data.
    EXPECT_EQ(RegEnumKeyExA(key, 0, tiny, &room), kErrorMoreData);
    RegCloseKey(key);

    struct Sub {
        const char16_t* path;
        std::u16string text, file;
    } const subs[] = {
        {u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\00000409", u"US", u"(none)"},
        {u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\E0010412", u"Microsoft 한글 입력기", u"imekr.ime"},
    };
    // The subkeys open by upper-case paths though they enumerate in lower case, so the path match
    // ignores case. A layout with an empty file name has no 'IME File' value.
    for (const Sub& s : subs) {
        HKEY sub = 0;
        ASSERT_EQ(RegOpenKeyExW(kHkeyLocalMachine, s.path, 0, kKeyQueryValue, &sub), kErrorSuccess);
        EXPECT_EQ(ReadValue(sub, u"Layout Text"), s.text);
        EXPECT_EQ(ReadValue(sub, u"IME File"), s.file);
        RegCloseKey(sub);
    }

    // Taken away, the layouts leave the key without subkeys.
    InstallKeyboardLayouts({});
    // Installing an empty list empties both the layout list and the key.
    EXPECT_EQ(GetKeyboardLayoutList(0, nullptr), 0);
    ASSERT_EQ(RegOpenKeyExW(kHkeyLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts", 0, kKeyRead,
                            &key),
              kErrorSuccess);
    EXPECT_EQ(RegQueryInfoKeyW(key, &count, nullptr), kErrorSuccess);
    EXPECT_EQ(count, 0u);
    RegCloseKey(key);
    // Querying a closed key fails with invalid-handle.
    EXPECT_EQ(RegQueryInfoKeyW(key, &count, nullptr), kErrorInvalidHandle);
}

TEST_F(KeyboardLayoutsTest, LanguageNamesOfTheInputLanguages) {
    char16_t buffer[64];
    struct Name {
        uint32_t id;
        std::u16string name;
    } const names[] = {{0x409, u"English (United States)"}, {0x404, u"Chinese (Taiwan)"}, {0x804, u"Chinese (PRC)"},
                       {0x412, u"Korean"}, {0x411, u"Japanese"}};
    for (const Name& n : names) {
        // The return value counts the terminator, so a name of n characters returns n+1.
        EXPECT_EQ(GetLocaleInfoW(n.id, LOCALE_SLANGUAGE, buffer, 64), int32_t(n.name.size() + 1));
        EXPECT_EQ(std::u16string(buffer), n.name);
    }
    // An unknown id gives 0, as does a buffer too small for the name.
    EXPECT_EQ(GetLocaleInfoW(0x419, LOCALE_SLANGUAGE, buffer, 64), 0);
    // A null buffer with size 0 asks for the needed size: 'Korean' plus its terminator is 7.
    EXPECT_EQ(GetLocaleInfoW(0x412, LOCALE_SLANGUAGE, nullptr, 0), 7);
    EXPECT_EQ(GetLocaleInfoW(0x412, LOCALE_SLANGUAGE, buffer, 3), 0) << "too little room";
}

}  // namespace

namespace {

TEST_F(KeyboardLayoutsTest, InputMethodFilesAndTheirVersions) {
    // A layout entry may carry a fourth field, a version, and the version-info calls report it for
    // that layout's file.
    plat::InstallKeyboardLayouts({{0x04090409, "US", ""},
                                  {0xE0090404, "Chinese (Traditional) - New ChangJie", "CINTLGNT.IME", 0x00040004},
                                  {0xE0010412, "Korean Input System (IME 2000)", "imekr61.ime"}});
    char name[8];
    // An 8-byte buffer holds 7 characters plus NUL, so 'CINTLGNT.IME' is cut to 'CINTLGN' and 7 is
    // returned. A layout with no file returns 0 and an empty string.
    EXPECT_EQ(plat::ImmGetIMEFileNameA(0xE0090404, name, sizeof(name)), 7u) << "cut to the buffer";
    EXPECT_STREQ(name, "CINTLGN");
    EXPECT_EQ(plat::ImmGetIMEFileNameA(0x04090409, name, sizeof(name)), 0u);
    EXPECT_STREQ(name, "");

    uint32_t handle = 1;
    // The file name matches ignoring case. The version data is only a VS_FIXEDFILEINFO, and the
    // handle out-parameter is set to 0.
    const uint32_t size = plat::GetFileVersionInfoSizeA("cintlgnt.ime", &handle);
    ASSERT_EQ(size, sizeof(plat::VS_FIXEDFILEINFO));
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(plat::GetFileVersionInfoA("cintlgnt.ime", handle, size, data.data()));
    void* fixed = nullptr;
    uint32_t length = 0;
    // Only the root block '\\' is present; a string-table block is not found.
    EXPECT_FALSE(plat::VerQueryValueA(data.data(), "\\StringFileInfo", &fixed, &length));
    ASSERT_TRUE(plat::VerQueryValueA(data.data(), "\\", &fixed, &length));
    plat::VS_FIXEDFILEINFO info;
    // Copying out avoids relying on the returned pointer being aligned for the struct.
    std::memcpy(&info, fixed, sizeof(info));
    EXPECT_EQ(info.dwFileVersionMS, 0x00040004u);
    // A file without version information, or none at all.
    EXPECT_EQ(plat::GetFileVersionInfoSizeA("imekr61.ime", &handle), 0u);
    EXPECT_EQ(plat::GetFileVersionInfoSizeA("", &handle), 0u);
    // Getting the info fails for a file without a version, and also when the buffer is one byte
    // too small.
    EXPECT_FALSE(plat::GetFileVersionInfoA("imekr61.ime", 0, size, data.data()));
    EXPECT_FALSE(plat::GetFileVersionInfoA("cintlgnt.ime", 0, size - 1, data.data()));
}

}  // namespace
