#pragma once
// A headless window system with one shown window whose procedure records every message.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace plattest {

struct Seen {
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};

// Takes whatever earlier tests left in the calling thread's queue.
inline void DrainThreadQueue() {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
    }
}

class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
        plat::WNDCLASSEXW cls;
        cls.style = plat::CS_HREDRAW | plat::CS_VREDRAW | plat::CS_DBLCLKS;
        cls.lpszClassName = u"TestWindow";
        cls.lpfnWndProc = [this](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            seen.push_back({m, w, l});
            if (hook) {
                plat::LRESULT r = 0;
                if (hook(h, m, w, l, &r)) return r;
            }
            return plat::DefWindowProcW(h, m, w, l);
        };
        ASSERT_TRUE(plat::RegisterClassExW(cls));
        hwnd = plat::CreateWindowExW(0, u"TestWindow", u"Test", plat::WS_OVERLAPPEDWINDOW, 100, 100, 648, 507,
                                     nullptr, 0, 0, nullptr);
        ASSERT_NE(hwnd, nullptr);
        plat::ShowWindow(hwnd, plat::SW_SHOW);
        Pump();
        seen.clear();
        quit = false;
        quitCode = -1;
    }

    void TearDown() override {
        plat::StopWindowSystem();
        plat::UnregisterClassW(u"TestWindow");
    }

    // Runs the loop the client runs until the queue is empty: translate, then dispatch.
    void Pump() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (m.message == plat::WM_QUIT) {
                quit = true;
                quitCode = int(m.wParam);
                continue;
            }
            plat::TranslateMessage(&m);
            plat::DispatchMessageW(&m);
        }
    }

    // What the window procedure saw, without the messages the system sends around every
    // mouse message and without painting.
    std::vector<Seen> Input() const {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.message != plat::WM_NCHITTEST && s.message != plat::WM_SETCURSOR && s.message != plat::WM_PAINT &&
                s.message != plat::WM_ERASEBKGND)
                out.push_back(s);
        return out;
    }

    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> out;
        for (const Seen& s : Input()) out.push_back(s.message);
        return out;
    }

    plat::HWND hwnd = nullptr;
    std::vector<Seen> seen;
    // Returns true when it answered the message itself (through *result).
    std::function<bool(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM, plat::LRESULT*)> hook;
    bool quit = false;
    int quitCode = -1;
};

}  // namespace plattest
