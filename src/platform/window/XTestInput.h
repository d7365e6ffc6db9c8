#pragma once
// Synthetic input through the X server's test extension, for the tests that drive a real
// SDL2 window on Xvfb: the events take the same road as a real keyboard and mouse. It also
// reads back what the screen shows. The X
// libraries are loaded at run time, so nothing links against them.
#include <cstdint>
#include <string>
#include <vector>

namespace plat::xtest {

class Injector {
public:
    Injector() = default;
    ~Injector();
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // False, with the reason in Error(), when the libraries, the display or the extension
    // are missing.
    bool Open(const std::string& display);
    void Close();
    const std::string& Error() const { return error_; }

    bool MoveTo(int x, int y);                // screen coordinates
    bool Button(unsigned button, bool down);  // 1 left, 2 middle, 3 right
    bool Key(uint32_t keysym, bool down);     // X keysyms: 0x61 'a', 0xFF0D Return ...
    bool Flush();
    // A screenshot of a rectangle of the root window: 0x00RRGGBB per pixel, row by row (a
    // TrueColor screen of 24 bits). False when the pixels cannot be read.
    bool Capture(int x, int y, int width, int height, std::vector<uint32_t>* pixels);

private:
    struct Api;
    Api* api_ = nullptr;
    void* display_ = nullptr;
    std::string error_;
};

}  // namespace plat::xtest
