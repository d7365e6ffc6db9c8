/*
 * Tests modal dialogs built from a DialogTemplate under the headless backend, and the drawing of a
 * dialog view into pixels. In the headless backend a script from headless::ScriptDialog types text
 * and presses a button. Show runs the dialog with a lambda as its procedure and fills an Outcome:
 * the result, every message seen, and the edit box and label texts read when a WM_COMMAND arrives.
 * The fixture starts the headless window system and clears the script after each test. Without a
 * script, or without a window system, DialogBoxIndirectParamW returns kDialogFailed.
 */
#include "platform/window/Dialog.h"

#include <gtest/gtest.h>

#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace plat;

// The procedure reads controls by these ids, so they must match the ids in SmallDialog's controls.
constexpr int kEdit = 10;
constexpr int kLabel = 11;

DialogTemplate SmallDialog() {
    DialogTemplate t;
    t.caption = u"Test Dialog";
    t.width = 300;
    t.height = 200;
    t.controls = {
        {DialogControlKind::Static, kLabel, u"Say something", {8, 8, 292, 30}, 0},
        {DialogControlKind::Edit, kEdit, u"", {8, 36, 292, 150}, ES_MULTILINE | ES_WANTRETURN},
        {DialogControlKind::Button, IDOK, u"OK", {120, 160, 200, 190}, BS_DEFPUSHBUTTON},
        {DialogControlKind::Button, IDCANCEL, u"Cancel", {210, 160, 290, 190}, 0},
    };
    return t;
}

// Filled by Show's procedure, which sets text and label only when a WM_COMMAND arrives.
struct Outcome {
    intptr_t result = 0;
    std::u16string text;
    std::u16string label;
    std::vector<uint32_t> messages;
};

// Shows the small dialog; the procedure limits the edit box to `limit` and records what it
// saw when a button ended it.
Outcome Show(uint32_t limit) {
    Outcome o;
    // The 77 passed last comes back as WM_INITDIALOG's lParam, which the procedure checks.
    o.result = DialogBoxIndirectParamW(
        SmallDialog(), nullptr,
        [&](HWND d, uint32_t m, WPARAM w, LPARAM l) -> intptr_t {
            o.messages.push_back(m);
            if (m == WM_INITDIALOG) {
                EXPECT_EQ(l, 77);
                // The limit is set at WM_INITDIALOG, which each case checks is the first message,
                // so the typed text is cut to it.
                SendDlgItemMessageW(d, kEdit, EM_LIMITTEXT, limit, 0);
                return 1;
            }
            if (m == WM_COMMAND) {
                char16_t buf[64];
                // GetDlgItemTextW returns the count copied, so text takes exactly n units, while
                // the label is read up to its terminator.
                const uint32_t n = GetDlgItemTextW(d, kEdit, buf, 64);
                o.text.assign(buf, n);
                GetDlgItemTextW(d, kLabel, buf, 64);
                o.label = buf;
                // The low word of wParam is the pressed button's id, and it becomes the dialog's
                // result.
                EndDialog(d, LOWORD(w));
                return 1;
            }
            return 0;
        },
        77);
    return o;
}

class HeadlessDialog : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartWindowSystem(WindowBackendKind::Headless)); }
    void TearDown() override {
        headless::ClearDialogScript();
        StopWindowSystem();
    }
};

struct ScriptCase {
    const char16_t* typed;
    int button;  // clicked by the script; 0 closes the window
    intptr_t result;
    const char16_t* text;
};
// With a limit of 8, "two\nrows" stores the break as \r\n, which counts two: t, w, o, \r, \n, r,
// o, w fill it and the s is dropped. In "ab\bc" the backspace removes b. In the last case Enter
// ends the dialog with IDOK before the scripted Cancel click.
const ScriptCase kScripts[] = {
    {u"hello", IDOK, IDOK, u"hello"},
    {u"two\nrows", IDOK, IDOK, u"two\r\nrow"},         // a line break counts two
    {u"ab\bc", IDOK, IDOK, u"ac"},
    {u"abcdefghijkl", IDOK, IDOK, u"abcdefgh"},    // the limit is 8
    {u"\xd55c\xae00", IDCANCEL, IDCANCEL, u"\xd55c\xae00"},
    {u"typed", 0, IDCANCEL, u"typed"},            // closing the window is Cancel
    {u"x\x1b", IDOK, IDCANCEL, u"x"},             // Escape ends it before the click
    {u"x\t\r", IDCANCEL, IDOK, u"x"},             // Tab to the first button, Enter presses it
};

TEST_F(HeadlessDialog, TheScriptTypesAndPressesAButton) {
    for (const ScriptCase& c : kScripts) {
        headless::ScriptDialog(c.typed, c.button);
        const Outcome o = Show(8);
        // The message prints the typed input, so a failing case can be told from the others.
        EXPECT_EQ(o.result, c.result) << testing::PrintToString(std::u16string(c.typed));
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.label, u"Say something");
        ASSERT_FALSE(o.messages.empty());
        EXPECT_EQ(o.messages.front(), WM_INITDIALOG);
    }
}

TEST_F(HeadlessDialog, WithoutAScriptTheDialogCannotBeShown) {
    bool called = false;
    EXPECT_EQ(DialogBoxIndirectParamW(
                  SmallDialog(), nullptr,
                  [&](HWND, uint32_t, WPARAM, LPARAM) -> intptr_t {
                      called = true;
                      return 0;
                  },
                  0),
              kDialogFailed);
    // The failure comes before the procedure is called at all.
    EXPECT_FALSE(called);
}

TEST(Dialog, WithoutAWindowSystemTheDialogCannotBeShown) {
    // A script alone is not enough; no fixture runs here, so the test clears the script itself.
    headless::ScriptDialog(u"x", IDOK);
    EXPECT_EQ(DialogBoxIndirectParamW(SmallDialog(), nullptr, nullptr, 0), kDialogFailed);
    headless::ClearDialogScript();
}

TEST(Dialog, DrawsControlsAndTheirTexts) {
    detail::DialogView view;
    view.width = 200;
    view.height = 100;
    view.controls = {
        {DialogControlKind::Edit, 1, u"text", {10, 10, 190, 50}, ES_MULTILINE},
        {DialogControlKind::Button, IDOK, u"Send", {10, 60, 100, 90}, BS_DEFPUSHBUTTON},
    };
    view.focus = 0;
    std::vector<uint32_t> px;
    // RenderDialog returns false when it finds no font, and the message names the package that
    // supplies one.
    ASSERT_TRUE(detail::RenderDialog(view, &px)) << "no font from the fonts-dejavu-core package";
    ASSERT_EQ(px.size(), 200u * 100u);
    // The pixels are row-major, 200 to a row: pixel (x, y) is px[y × 200 + x].
    auto at = [&](int x, int y) { return px[size_t(y) * 200 + x]; };
    EXPECT_EQ(at(2, 2), 0xFFF0F0F0u);   // the dialog's face
    EXPECT_EQ(at(185, 45), 0xFFFFFFFFu);  // inside the edit box, away from its text
    auto darkIn = [&](RECT r) {
        int dark = 0;
        // A pixel counts as dark when its lowest byte is below 0x80.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) dark += (at(x, y) & 0xFF) < 0x80;
        return dark;
    };
    EXPECT_GT(darkIn({14, 14, 60, 32}), 10) << "the edit box's text";
    EXPECT_GT(darkIn({30, 66, 80, 84}), 10) << "the button's label";
    EXPECT_EQ(darkIn({120, 66, 180, 84}), 0) << "nothing beside the button";
}

}  // namespace
