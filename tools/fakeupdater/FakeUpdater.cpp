// fakeupdater: stands in for the game's updater in the handshake tests. Copied under the
// updater's name into a client folder, it appends one line (its arguments) to the file
// "updater-ran" in its current folder and ends. With QEL_FAKE_UPDATER_HOLD_MS set it first
// holds a window titled as the updater's ("Veltrand Lorvane Client Updater") for that many
// milliseconds: "updater-window" appears once the window is up and "updater-closed" just
// before it goes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

void HoldUpdaterWindow(int milliseconds) {
    if (!plat::StartWindowSystem(plat::WindowBackendKind::Headless)) return;
    plat::WNDCLASSEXW cls;
    cls.lpszClassName = u"FakeUpdater";
    cls.lpfnWndProc = [](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
        return plat::DefWindowProcW(h, m, w, l);
    };
    plat::RegisterClassExW(cls);
    plat::HWND window = plat::CreateWindowExW(0, u"FakeUpdater", u"Veltrand Lorvane Client Updater", plat::WS_POPUP,
                                              0, 0, 100, 100, nullptr, 0, 0, nullptr);
    std::ofstream("updater-window") << "up\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    std::ofstream("updater-closed") << "closing\n";
    plat::DestroyWindow(window);
    plat::StopWindowSystem();
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* hold = std::getenv("QEL_FAKE_UPDATER_HOLD_MS")) HoldUpdaterWindow(std::atoi(hold));
    std::ofstream ran("updater-ran", std::ios::app);
    ran << "ran";
    for (int i = 1; i < argc; ++i) ran << ' ' << argv[i];
    ran << '\n';
    return 0;
}
