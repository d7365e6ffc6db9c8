#pragma once
// An X server of a test's own (Xvfb) for the tests that drive real SDL2 windows; such a
// test skips, with the reason, where none can be started (fails where the environment
// requires it: support/Required.h).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace plattest {

namespace fs = std::filesystem;

class XvfbServer {
public:
    ~XvfbServer() {
        if (!pid_.empty()) std::system(("kill " + pid_ + " 2>/dev/null").c_str());
        std::error_code ec;
        fs::remove(pidFile_, ec);
    }

    // Starts Xvfb on a display number nobody uses; false with the reason otherwise. `screen`
    // is its "WxHxD"; with `whiteRoot` the root window is white instead of black.
    bool Start(std::string* why, const std::string& screen = "1024x768x24", bool whiteRoot = false) {
        if (!fs::exists("/usr/bin/Xvfb")) {
            *why = "Xvfb is not installed (the package xvfb)";
            return false;
        }
        for (int n = 91; n < 160 && display_.empty(); ++n) {
            const std::string num = std::to_string(n);
            if (!fs::exists("/tmp/.X11-unix/X" + num) && !fs::exists("/tmp/.X" + num + "-lock")) display_ = ":" + num;
        }
        if (display_.empty()) {
            *why = "no free X display number";
            return false;
        }
        pidFile_ = (fs::temp_directory_path() / ("qel-xvfb-" + display_.substr(1) + ".pid")).string();
        const std::string cmd = "Xvfb " + display_ + " -screen 0 " + screen + (whiteRoot ? " -wr" : "") +
                                " -nolisten tcp >/dev/null 2>&1 & echo $! > " + pidFile_;
        if (std::system(cmd.c_str()) != 0) {
            *why = "Xvfb could not be started";
            return false;
        }
        std::ifstream(pidFile_) >> pid_;
        const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!fs::exists(socket)) {
            if (std::chrono::steady_clock::now() > deadline) {
                *why = "Xvfb did not come up on " + display_;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !pid_.empty();
    }

    const std::string& Display() const { return display_; }

private:
    std::string display_;
    std::string pidFile_;
    std::string pid_;
};

// Points DISPLAY at the server and SDL at X11 for the object's lifetime.
class XvfbEnvironment {
public:
    explicit XvfbEnvironment(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) saved_ = old;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    ~XvfbEnvironment() {
        if (saved_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved_.c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
    }

private:
    std::string saved_;
};

}  // namespace plattest
