/*
 * Opens EGL displays and makes the single OpenGL context that a GlContext wraps. The surfaceless
 * display is opened at most once per process, behind a mutex, and both DisplayAvailable and the
 * headless branch of Create read that one cached result. A window context instead gets and
 * initialises an X11 display for its window on each call. Create binds the OpenGL API and tries
 * core versions from 4.5 down to 3.3, asking for lose-on-reset robustness first where the display
 * offers it. It then makes the context current and reads the driver's limits into the facts, and
 * the window methods do nothing when no surface was made.
 */
#include "platform/render/GlContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::d3d {
namespace {

// EGL displays are opened once per process and never terminated: terminating one would
// take every other device's context on it down too.
struct DisplayCache {
    // Guards every field below: the first caller makes the attempt and later callers only read its
    // outcome.
    std::mutex mutex;
    // Set on the first attempt whether or not it succeeds, so a failed open is never retried and
    // every later caller gets the same stored error.
    bool surfacelessTried = false;
    EGLDisplay surfaceless = EGL_NO_DISPLAY;
    std::string surfacelessError;
};

DisplayCache& Displays() {
    // Allocated once and never freed, so no static destructor runs on it at exit; the cached
    // display is never terminated either.
    static DisplayCache* cache = new DisplayCache;
    return *cache;
}

// Formats "<what> failed (EGL error 0x....)" with the thread's last EGL error code; reading the
// error also resets it.
std::string EglError(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return buf;
}

// Client extensions are queried on EGL_NO_DISPLAY; a null string means the query is not offered at
// all, which counts as absent.
bool HasClientExtension(const char* name) {
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!all) return false;
    const size_t n = std::strlen(name);
    // Only whole space-separated tokens count: a hit that is the prefix of a longer name fails the
    // check on the following character, and the search goes on from the next character to find a
    // later exact entry.
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Returns EGL_NO_DISPLAY on failure and copies the stored reason into `error` when it is non-null;
// success leaves `error` untouched.
EGLDisplay SurfacelessDisplay(std::string* error) {
    DisplayCache& c = Displays();
    std::lock_guard<std::mutex> g(c.mutex);
    if (!c.surfacelessTried) {
        c.surfacelessTried = true;
        if (!HasClientExtension("EGL_MESA_platform_surfaceless")) {
            c.surfacelessError = "EGL offers no surfaceless platform";
        } else {
            // The surfaceless platform takes EGL_DEFAULT_DISPLAY as its native display and no
            // attributes.
            EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (d == EGL_NO_DISPLAY) c.surfacelessError = EglError("eglGetPlatformDisplay");
            else if (!eglInitialize(d, &major, &minor)) c.surfacelessError = EglError("eglInitialize");
            else c.surfaceless = d;
        }
    }
    // The cached reason is handed out on every failed call, not only the first, so each caller
    // sees why.
    if (c.surfaceless == EGL_NO_DISPLAY && error) *error = c.surfacelessError;
    return c.surfaceless;
}

// The version asked for: 4.5, falling back to 3.3; QEL_GL_VERSION=3.3 asks for 3.3 only.
bool Only33() {
    // Unset, or any value other than exactly "3.3", leaves 4.5 first in the order of tries.
    const char* v = std::getenv("QEL_GL_VERSION");
    return v && std::strcmp(v, "3.3") == 0;
}

// At most nine of the sixteen slots are used: three version/profile pairs, the optional reset pair
// and the EGL_NONE terminator.
EGLContext MakeContext(EGLDisplay display, EGLConfig config, int major, int minor, bool robust) {
    EGLint attrs[16];
    int n = 0;
    attrs[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attrs[n++] = major;
    attrs[n++] = EGL_CONTEXT_MINOR_VERSION;
    attrs[n++] = minor;
    attrs[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
    attrs[n++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    // Lose-on-reset is what later lets glGetGraphicsResetStatus report a loss; Create only passes
    // true when the display offers EGL_EXT_create_context_robustness.
    if (robust) {
        attrs[n++] = EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY;
        attrs[n++] = EGL_LOSE_CONTEXT_ON_RESET;
    }
    attrs[n++] = EGL_NONE;
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attrs);
}

}  // namespace

// The first call does the surfaceless open; later calls only lock and read the cache.
bool GlContext::DisplayAvailable(std::string* error) { return SurfacelessDisplay(error) != EGL_NO_DISPLAY; }

// Unlike SurfacelessDisplay, every failure here writes through `error`, so it must not be null; on
// failure the half-built ctx is destroyed with its display still null, so its destructor releases
// nothing.
std::unique_ptr<GlContext> GlContext::Create(const NativeWindow* window, std::string* error) {
    std::unique_ptr<GlContext> ctx(new GlContext);
    EGLDisplay display = EGL_NO_DISPLAY;
    // The surfaceless path keeps EGL_NO_CONFIG_KHR, so its context is made without a config and
    // draws only into framebuffer objects.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (window) {
        if (!HasClientExtension("EGL_EXT_platform_x11") && !HasClientExtension("EGL_KHR_platform_x11")) {
            *error = "EGL offers no X11 platform";
            return nullptr;
        }
        // The X11 display is got and initialised on every call and is not cached.
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, window->x11Display, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            *error = EglError("eglInitialize (X11)");
            return nullptr;
        }
        // The first config that can back an X11 window with desktop OpenGL and at least 8 bits of
        // red, green and blue is taken.
        const EGLint want[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE,
                               8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, want, &config, 1, &count) || count == 0) {
            *error = EglError("eglChooseConfig");
            return nullptr;
        }
    } else {
        display = SurfacelessDisplay(error);
        if (display == EGL_NO_DISPLAY) return nullptr;
    }
    // The bound API is per thread and decides which API eglCreateContext makes a context for, so
    // it must precede the tries below.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = EglError("eglBindAPI");
        return nullptr;
    }
    const bool robustOffered = epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness");
    EGLContext context = EGL_NO_CONTEXT;
    bool robust = false;
    // Order of tries with robustness offered: 4.5 robust, 4.5 plain, 3.3 robust, 3.3 plain; with
    // QEL_GL_VERSION=3.3 only the last two. The first context made wins, and `robust` records
    // which kind it was.
    const int versions[][2] = {{4, 5}, {3, 3}};
    for (const auto& v : versions) {
        if (Only33() && v[0] == 4) continue;
        for (bool r : {true, false}) {
            if (r && !robustOffered) continue;
            context = MakeContext(display, config, v[0], v[1], r);
            if (context != EGL_NO_CONTEXT) {
                robust = r;
                break;
            }
        }
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT) {
        *error = EglError("eglCreateContext (OpenGL 4.5 or 3.3 core)");
        return nullptr;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (window) {
        // Only window contexts get a surface; a surfaceless context is made current with
        // EGL_NO_SURFACE on both sides.
        surface = eglCreateWindowSurface(display, config, EGLNativeWindowType(window->x11Window), nullptr);
        if (surface == EGL_NO_SURFACE) {
            *error = EglError("eglCreateWindowSurface");
            eglDestroyContext(display, context);
            return nullptr;
        }
    }
    // On failure the surface and context are destroyed again; the display stays initialised.
    if (!eglMakeCurrent(display, surface, surface, context)) {
        *error = EglError("eglMakeCurrent");
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        return nullptr;
    }
    // These members are set only once the context is current, so a context whose Create failed has
    // a null display_ and its destructor does nothing.
    ctx->display_ = display;
    ctx->context_ = context;
    ctx->surface_ = surface == EGL_NO_SURFACE ? nullptr : surface;

    // GL queries go to the current context, which is the new one from here on.
    GlContextFacts& f = ctx->facts_;
    glGetIntegerv(GL_MAJOR_VERSION, &f.major);
    glGetIntegerv(GL_MINOR_VERSION, &f.minor);
    if (const GLubyte* r = glGetString(GL_RENDERER)) f.renderer = reinterpret_cast<const char*>(r);
    // For example 4.6 counts as 4.5 or newer and 3.3 does not.
    const bool v45 = f.major > 4 || (f.major == 4 && f.minor >= 5);
    // The 3.3 path never uses clip control, so that the same programs are checked on it.
    f.clipControl = v45 && !Only33();
    f.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    f.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    // Without either anisotropy extension, maxAnisotropy keeps its default of 1.
    if (f.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &f.maxAnisotropy);
    glGetIntegerv(GL_MAX_SAMPLES, &f.maxSamples);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &f.maxTextureSize);
    // Preset to 1 so that maxPointSize stays 1 if the query leaves the array unwritten.
    float range[2] = {1, 1};
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    f.maxPointSize = range[1];
    // Reset status needs both the robust context and the query itself, which is core from 4.5 and
    // otherwise comes from GL_ARB_robustness.
    f.resetNotification = robust && (v45 || epoxy_has_gl_extension("GL_ARB_robustness"));
    return ctx;
}

GlContext::~GlContext() {
    // A GlContext whose Create failed never stored a display and owns nothing.
    if (!display_) return;
    EGLDisplay d = display_;
    // Released from this thread first if it is current here, since EGL only defers the deletion of
    // a context that is still current.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(d, surface_);
    eglDestroyContext(d, context_);
}

// Skips the EGL call when this context is already current on the calling thread.
void GlContext::MakeCurrent() {
    if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, surface_, surface_, context_);
}

void GlContext::ReleaseCurrent() {
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GlContext::SwapBuffers() {
    if (surface_) eglSwapBuffers(display_, surface_);
}

void GlContext::SetSwapInterval(int interval) {
    if (surface_) eglSwapInterval(display_, interval);
}

void GlContext::WindowSize(int* width, int* height) {
    EGLint w = 0, h = 0;
    if (surface_) {
        eglQuerySurface(display_, surface_, EGL_WIDTH, &w);
        eglQuerySurface(display_, surface_, EGL_HEIGHT, &h);
    }
    *width = w;
    *height = h;
}

// A loss latches: once lostSeen_ is set, later calls return true without asking the driver again.
// Only a context with reset notification ever asks the driver.
bool GlContext::Lost() {
    if (simulatedLoss_ || lostSeen_) return true;
    if (facts_.resetNotification && glGetGraphicsResetStatus() != GL_NO_ERROR) lostSeen_ = true;
    return lostSeen_;
}

}  // namespace plat::d3d
