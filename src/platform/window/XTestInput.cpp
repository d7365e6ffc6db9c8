/*
 * Loads libX11 and libXtst with dlopen, binds the functions it needs into an Api table owned by
 * the Injector, and opens an X display through them. Open must succeed before the other calls do
 * anything: each checks display_ and returns false while it is null. The image functions are bound
 * lazily on the first Capture, so a library that lacks them still allows input. Close can be
 * called again at any time, because it leaves both pointers null.
 */
#include "platform/window/XTestInput.h"

#include <dlfcn.h>

namespace plat::xtest {

// Function pointers into the loaded libraries, kept together with the library handles that keep
// them valid; Open allocates the table and Close frees it.
struct Injector::Api {
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*sync)(void*, int) = nullptr;
    unsigned char (*keysymToKeycode)(void*, unsigned long) = nullptr;
    int (*queryExtension)(void*, int*, int*, int*, int*) = nullptr;
    int (*fakeKey)(void*, unsigned, int, unsigned long) = nullptr;
    int (*fakeButton)(void*, unsigned, int, unsigned long) = nullptr;
    int (*fakeMotion)(void*, int, int, int, unsigned long) = nullptr;
    unsigned long (*defaultRootWindow)(void*) = nullptr;
    void* (*getImage)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    unsigned long (*getPixel)(void*, int, int) = nullptr;
    int (*destroyImage)(void*) = nullptr;
};

namespace {
// Casts the dlsym result to the pointer type; returns false when the symbol is missing, which
// leaves the pointer null.
template <typename F>
bool Bind(void* lib, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    return *out != nullptr;
}
}  // namespace

Injector::~Injector() { Close(); }

bool Injector::Open(const std::string& display) {
    // Reopening first releases any earlier display and libraries.
    Close();
    api_ = new Api;
    api_->x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    api_->xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    // Each failure path calls Close, so nothing partly loaded stays behind.
    if (!api_->x11 || !api_->xtst) {
        error_ = "libX11.so.6 or libXtst.so.6 cannot be loaded";
        Close();
        return false;
    }
    // The && chain stops at the first missing symbol; the remaining pointers stay null and Close
    // discards the table.
    const bool bound = Bind(api_->x11, "XOpenDisplay", &api_->openDisplay) &&
                       Bind(api_->x11, "XCloseDisplay", &api_->closeDisplay) &&
                       Bind(api_->x11, "XFlush", &api_->flush) && Bind(api_->x11, "XSync", &api_->sync) &&
                       Bind(api_->x11, "XKeysymToKeycode", &api_->keysymToKeycode) &&
                       Bind(api_->xtst, "XTestQueryExtension", &api_->queryExtension) &&
                       Bind(api_->xtst, "XTestFakeKeyEvent", &api_->fakeKey) &&
                       Bind(api_->xtst, "XTestFakeButtonEvent", &api_->fakeButton) &&
                       Bind(api_->xtst, "XTestFakeMotionEvent", &api_->fakeMotion);
    if (!bound) {
        error_ = "the X libraries lack a needed function";
        Close();
        return false;
    }
    display_ = api_->openDisplay(display.c_str());
    if (!display_) {
        error_ = "cannot open display " + display;
        Close();
        return false;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    // A display without XTEST cannot take fake events, so Open fails there too.
    if (!api_->queryExtension(display_, &event, &err, &major, &minor)) {
        error_ = "the X server has no XTEST extension";
        Close();
        return false;
    }
    return true;
}

void Injector::Close() {
    if (api_) {
        // The display is closed through the library before that library is unloaded, because
        // closeDisplay lives in it.
        if (display_) api_->closeDisplay(display_);
        if (api_->xtst) dlclose(api_->xtst);
        if (api_->x11) dlclose(api_->x11);
        delete api_;
    }
    api_ = nullptr;
    display_ = nullptr;
}

// Screen -1 means the current screen, and delay 0 sends the event at once.
bool Injector::MoveTo(int x, int y) { return display_ && api_->fakeMotion(display_, -1, x, y, 0); }

bool Injector::Button(unsigned button, bool down) {
    return display_ && api_->fakeButton(display_, button, down ? 1 : 0, 0);
}

bool Injector::Key(uint32_t keysym, bool down) {
    if (!display_) return false;
    // A keysym with no key on the server's keyboard maps to keycode 0; the call then fails without
    // sending anything.
    const unsigned keycode = api_->keysymToKeycode(display_, keysym);
    return keycode != 0 && api_->fakeKey(display_, keycode, down ? 1 : 0, 0);
}

// XSync with discard 0 waits until the server has processed the queued events, not merely received
// them.
bool Injector::Flush() { return display_ && api_->sync(display_, 0); }

bool Injector::Capture(int x, int y, int width, int height, std::vector<uint32_t>* pixels) {
    if (!display_ || !pixels || width <= 0 || height <= 0) return false;
    // Bound only once. A failed bind resets getImage, so the next Capture tries again and reports
    // the error again.
    if (!api_->getImage && !(Bind(api_->x11, "XDefaultRootWindow", &api_->defaultRootWindow) &&
                             Bind(api_->x11, "XGetImage", &api_->getImage) &&
                             Bind(api_->x11, "XGetPixel", &api_->getPixel) &&
                             Bind(api_->x11, "XDestroyImage", &api_->destroyImage))) {
        api_->getImage = nullptr;
        error_ = "the X library cannot read images";
        return false;
    }
    constexpr unsigned long kAllPlanes = ~0ul;
    constexpr int kZPixmap = 2;
    // Reads the rectangle of the root window over all planes in ZPixmap layout; a rectangle the
    // server cannot read yields null.
    void* image = api_->getImage(display_, api_->defaultRootWindow(display_), x, y, unsigned(width), unsigned(height),
                                 kAllPlanes, kZPixmap);
    if (!image) {
        error_ = "the screen cannot be read there";
        return false;
    }
    // Pixels are stored row by row: in a 3x2 capture, column 2 of row 1 lands at index 1*3+2 = 5.
    // The mask keeps the low 24 bits of each pixel.
    pixels->assign(size_t(width) * size_t(height), 0);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            (*pixels)[size_t(row) * size_t(width) + size_t(column)] =
                uint32_t(api_->getPixel(image, column, row) & 0xFFFFFF);
    // The image comes from the X library and is freed by it once every pixel is copied.
    api_->destroyImage(image);
    return true;
}

}  // namespace plat::xtest
