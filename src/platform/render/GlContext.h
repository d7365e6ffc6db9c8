#pragma once
// One OpenGL context made through EGL: on Mesa's surfaceless platform (no display needed;
// the software rasteriser serves machines without a GPU), or on a native X11 window. The
// context is OpenGL 4.5 core, or 3.3 core where 4.5 cannot be made (QEL_GL_VERSION=3.3
// asks for 3.3 outright), with reset notification where EGL offers it.
//
// Only src/platform/render includes this file's implementation headers; callers see plain
// values.
#include <cstdint>
#include <memory>
#include <string>

namespace plat::d3d {

struct GlContextFacts {
    int major = 0, minor = 0;
    std::string renderer;
    bool clipControl = false;      // depth 0..1 and the upper-left origin in hardware
    bool s3tc = false;             // DXT upload without decoding
    bool anisotropic = false;
    float maxAnisotropy = 1.0f;
    int maxSamples = 0;            // multisampled colour and depth
    int maxTextureSize = 0;
    float maxPointSize = 1.0f;
    bool resetNotification = false;
};

class GlContext {
public:
    // A native window to draw into: the X11 display connection and window id.
    struct NativeWindow {
        void* x11Display = nullptr;
        unsigned long x11Window = 0;
    };

    ~GlContext();
    // Makes a context (surfaceless when `window` is null) and makes it current on the
    // calling thread. Null, with `error` filled, when EGL or the context cannot be made.
    static std::unique_ptr<GlContext> Create(const NativeWindow* window, std::string* error);
    // Whether an EGL display can be opened here at all (cheap after the first answer).
    static bool DisplayAvailable(std::string* error);

    const GlContextFacts& Facts() const { return facts_; }
    bool HasWindow() const { return surface_ != nullptr; }
    void MakeCurrent();
    void ReleaseCurrent();
    // Shows the default framebuffer of a window context; nothing without a window.
    void SwapBuffers();
    void SetSwapInterval(int interval);
    // The window's drawable size in pixels (0 without a window).
    void WindowSize(int* width, int* height);
    // True once the driver has reported that the context was lost, or a test lost it.
    bool Lost();
    // A test hook: the context counts as lost from now on.
    void SimulateLoss() { simulatedLoss_ = true; }

private:
    GlContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    GlContextFacts facts_;
    bool simulatedLoss_ = false;
    bool lostSeen_ = false;
};

}  // namespace plat::d3d
