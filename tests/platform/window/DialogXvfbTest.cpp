// A dialog box in a real SDL2 window on an X server of its own: it is drawn, takes keys and
// a click through the X server and ends with the button pressed. Skipped, with the reason,
// where no X server can be started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window/Dialog.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/XTestInput.h"
#include "platform/window/XvfbServer.h"
#include "support/Poll.h"
#include "support/Required.h"

namespace {

using namespace plat;

constexpr int kTypedEdit = 10;

TEST(DialogXvfb, TypedTextAndAClickOnARealWindow) {
    plattest::XvfbServer xvfb;
    std::string why;
    if (!xvfb.Start(&why)) QEL_SKIP_UNLESS_REQUIRED() << "SDL2 dialog test skipped: " << why;
    plattest::XvfbEnvironment env(xvfb.Display());
    if (!StartWindowSystem(WindowBackendKind::Sdl)) QEL_SKIP_UNLESS_REQUIRED() << "SDL2 dialog test skipped: no SDL2 window";
    xtest::Injector x;
    if (!x.Open(xvfb.Display())) {
        StopWindowSystem();
        QEL_SKIP_UNLESS_REQUIRED() << "SDL2 dialog test skipped: " << x.Error();
    }

    DialogTemplate t;
    t.caption = u"Error Report";
    t.width = 300;
    t.height = 160;
    t.controls = {
        {DialogControlKind::Static, 11, u"Describe what happened.", {8, 8, 292, 28}, 0},
        {DialogControlKind::Edit, kTypedEdit, u"", {8, 32, 292, 110}, ES_MULTILINE | ES_WANTRETURN},
        {DialogControlKind::Button, IDOK, u"Send", {110, 120, 200, 150}, BS_DEFPUSHBUTTON},
        {DialogControlKind::Button, IDCANCEL, u"Don't Send", {206, 120, 292, 150}, 0},
    };
    // Where to type and click, on the screen; known once the window exists.
    std::atomic<bool> ready{false};
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> ended{false};
    POINT edit{60, 60};
    POINT send{155, 135};
    std::u16string typed;
    std::thread injector([&] {
        while (!ready.load()) std::this_thread::yield();
        // The X server maps the window in its own time: a round of input that arrives
        // before it is lost, and the next round follows.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPollLimit;
        while (!ended.load() && std::chrono::steady_clock::now() < deadline) {
            x.MoveTo(edit.x, edit.y);
            x.Button(1, true);
            x.Button(1, false);
            x.Key(0x71, true);  // 'q'
            x.Key(0x71, false);
            x.MoveTo(send.x, send.y);
            x.Button(1, true);
            x.Button(1, false);
            x.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Input that never arrived must not leave the test waiting for ever.
        if (!ended.load()) PostMessageW(dialog.load(), WM_CLOSE, 0, 0);
    });
    const intptr_t result = DialogBoxIndirectParamW(
        t, nullptr,
        [&](HWND d, uint32_t m, WPARAM w, LPARAM) -> intptr_t {
            if (m == WM_INITDIALOG) {
                ClientToScreen(d, &edit);
                ClientToScreen(d, &send);
                dialog = d;
                ready = true;
                return 1;
            }
            if (m == WM_COMMAND && LOWORD(w) == IDOK) {
                char16_t buf[64];
                typed.assign(buf, GetDlgItemTextW(d, kTypedEdit, buf, 64));
                // A click that came before any key reached the box does not count.
                if (typed.empty()) return 1;
                ended = true;
                EndDialog(d, IDOK);
                return 1;
            }
            if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
                EndDialog(d, IDCANCEL);
                return 1;
            }
            return 0;
        },
        0);
    ended = true;
    injector.join();
    x.Close();
    StopWindowSystem();
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(typed.empty());
    EXPECT_EQ(typed.find_first_not_of(u'q'), std::u16string::npos) << "typed: " << typed.size();
}

}  // namespace
