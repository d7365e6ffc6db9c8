/*
 * Draws through one OpenGL context. GlDevice turns resources, shaders, device states and draw
 * calls into GL objects and commands, and GlSystem answers adapter, format, mode and capability
 * questions from the facts of a probe context and makes the devices. Each resource gets a GlObject
 * at its first use in Prepare; ContentChanged marks subresources dirty and Upload copies the dirty
 * ones from their CPU bytes. Framebuffers, samplers and fixed-function stages are cached by key.
 * GL work happens only on the render thread with this device's context current (Enter); names
 * freed elsewhere are queued until FlushDeletions. A lost context is reported once, and Reset then
 * swaps in a new context whose objects are remade at next use.
 */
#include "platform/render/GlDevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fs/File.h"
#include "platform/process/Process.h"
#include "platform/render/PngEncode.h"
#include "platform/text/Unicode.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace plat::d3d {

// How a format lives in OpenGL: its storage, how its CPU bytes upload and read back, and
// how its channels read when sampled.
struct GlFormat {
    // internal is the GL storage format; upload and type describe the CPU bytes for both upload
    // and read-back; swizzle is applied whenever the texture is sampled; compressed entries upload
    // their blocks untouched.
    Format format;
    GLenum internal, upload, type;
    GLint swizzle[4];
    bool depth, stencil, compressed;
};

namespace {

// Short names so each table row holds its whole swizzle.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Looked up by FindFormat; a format absent here, or DXT without s3tc, falls back to kDecoded. For
// example A8 keeps its alpha in a red channel and the swizzle reads zero colour with that red as
// alpha, L8 copies red into all three colour channels, and the ARGB formats upload as GL_BGRA
// because their bytes lie blue first in memory.
const GlFormat kFormats[] = {
    {FMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, false},
    // X8R8G8B8: the unused byte reads as an alpha of 1.
    {FMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false, false, false},
    {FMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, false},
    {FMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false, false, false},
    {FMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, false, false, false},
    {FMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false, false, false},
    {FMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, false, false, false},
    {FMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, false, false, false},
    {FMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, false, false, false},
    {FMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, false, false, false},
    {FMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false, false, false},
    {FMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}, false, false, false},
    {FMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, false, false, false},
    {FMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}, false, false, false},
    {FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, false, false, true},
    {FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false, false, true},
    {FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false, false, true},
    {FMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, R, R, ONE}, true, false, false},
    {FMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, ONE}, true, true, false},
    {FMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, R, R, ONE}, true, false, false},
    {FMT_D32, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {R, R, R, ONE}, true, false, false},
};

// Formats without their own entry upload as 8-bit RGBA decoded on the CPU.
const GlFormat kDecoded = {FMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, false};

// A linear scan over the table; null for any format without a row, which callers treat as "decode
// on the CPU or refuse".
const GlFormat* FindFormat(Format f) {
    for (const GlFormat& g : kFormats)
        if (g.format == f) return &g;
    return nullptr;
}

// Adds the value's offset from 1 to GL_NEVER, so the eight compare values must run in the order of
// GL's eight consecutive compare functions (CheckStateValues treats 1 to 8 as the known range):
// for example 4 gives GL_NEVER + 3, which is GL_LEQUAL. Anything outside the range compares as
// GL_ALWAYS.
GLenum CompareFunc(uint32_t d3d) { return d3d >= CMP_NEVER && d3d <= CMP_ALWAYS ? GL_NEVER + (d3d - 1) : GL_ALWAYS; }

// BOTHSRCALPHA and BOTHINVSRCALPHA map only their source half here; ApplyRasterState overrides the
// destination for them. Unknown values blend as GL_ONE.
GLenum BlendFactor(uint32_t b) {
    switch (b) {
        case BLEND_ZERO: return GL_ZERO;
        case BLEND_ONE: return GL_ONE;
        case BLEND_SRCCOLOR: return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA: return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA: return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR: return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        case BLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
        case BLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
        case BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}

// Add is both the mapping for BLENDOP_ADD and the fallback for unknown values.
GLenum BlendOp(uint32_t op) {
    switch (op) {
        case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case BLENDOP_MIN: return GL_MIN;
        case BLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// The saturating INCRSAT and DECRSAT map to GL_INCR and GL_DECR, which clamp, while INCR and DECR
// map to the wrapping variants; unknown values keep the stencil.
GLenum StencilOp(uint32_t op) {
    switch (op) {
        case STENCILOP_ZERO: return GL_ZERO;
        case STENCILOP_REPLACE: return GL_REPLACE;
        case STENCILOP_INCRSAT: return GL_INCR;
        case STENCILOP_DECRSAT: return GL_DECR;
        case STENCILOP_INVERT: return GL_INVERT;
        case STENCILOP_INCR: return GL_INCR_WRAP;
        case STENCILOP_DECR: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

// Wrap and every unknown mode repeat.
GLenum Address(uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case TADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
        default: return GL_REPEAT;
    }
}

// Triangle lists and unknown types both draw as GL_TRIANGLES.
GLenum PrimitiveMode(PrimitiveType t) {
    switch (t) {
        case PT_POINTLIST: return GL_POINTS;
        case PT_LINELIST: return GL_LINES;
        case PT_LINESTRIP: return GL_LINE_STRIP;
        case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

// The vertices (or indices) a draw reads for its primitive count: for example 10 triangles read 30
// as a list but 12 as a strip or fan. An unknown type gives 0, so its draw draws nothing.
uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
    switch (type) {
        case PT_POINTLIST: return primitives;
        case PT_LINELIST: return primitives * 2;
        case PT_LINESTRIP: return primitives + 1;
        case PT_TRIANGLELIST: return primitives * 3;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN: return primitives + 2;
        default: return 0;
    }
}

// Some render and sampler states hold a float's bit pattern in their 32 bits; memcpy reinterprets
// it without breaking aliasing rules.
float FloatBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// BindTextures skips a sampler whose unit gives a negative slot.
int SamplerSlot(uint32_t sampler) { return GlPrograms::UnitOf(sampler); }

// GL objects are kept per texture, so a level or face of a texture maps to the texture that holds
// it; a standalone surface is its own owner and null stays null.
Resource* Owner(Surface* s) { return s ? (s->Container() ? s->Container() : s) : nullptr; }

// Colour targets and depth-stencil resources both count: their GPU copy is the newer one.
bool IsRenderTarget(Resource* r) { return (r->GetUsage() & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0; }

// How a vertex element type reads as a float attribute.
bool AttributeFormat(uint8_t type, GLint* size, GLenum* glType, GLboolean* normalized) {
    *normalized = GL_FALSE;
    // False for element types with no attribute form here, and Draw then disables that attribute.
    // UBYTE4 and the unnormalised short types read as plain integer-valued floats, not as 0..1.
    switch (type) {
        case DECLTYPE_FLOAT1: *size = 1; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT2: *size = 2; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT3: *size = 3; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT4: *size = 4; *glType = GL_FLOAT; return true;
        // Colours keep their byte order: the attribute reads blue, green, red, alpha bytes.
        case DECLTYPE_D3DCOLOR: *size = GL_BGRA; *glType = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
        case DECLTYPE_UBYTE4: *size = 4; *glType = GL_UNSIGNED_BYTE; return true;
        case DECLTYPE_UBYTE4N: *size = 4; *glType = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
        case DECLTYPE_SHORT2: *size = 2; *glType = GL_SHORT; return true;
        case DECLTYPE_SHORT4: *size = 4; *glType = GL_SHORT; return true;
        case DECLTYPE_SHORT2N: *size = 2; *glType = GL_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_SHORT4N: *size = 4; *glType = GL_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_USHORT2N: *size = 2; *glType = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_USHORT4N: *size = 4; *glType = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_FLOAT16_2: *size = 2; *glType = GL_HALF_FLOAT; return true;
        case DECLTYPE_FLOAT16_4: *size = 4; *glType = GL_HALF_FLOAT; return true;
        default: return false;
    }
}

}  // namespace

// ---- Device ---------------------------------------------------------------------------------

namespace {

// The device whose presented frames a headless "shot" writes: the one made last.
std::mutex g_shotLock;
// Guarded by g_shotLock: every constructor points it at the new device, and only the device it
// points at clears it.
GlDevice* g_shotDevice = nullptr;

// Runs from the headless capture hook. The lock is held while reading so that the device cannot be
// destroyed in between; encoding and writing happen after release. A path that does not convert
// becomes an empty name, whose Open fails.
bool WritePresentedFrame(const std::string& path, std::string* why) {
    RgbaImage frame;
    {
        std::lock_guard lock(g_shotLock);
        if (!g_shotDevice || !g_shotDevice->ReadPresentedFrame(&frame)) {
            *why = "no frame presented on this thread yet (nothing written)";
            return false;
        }
    }
    std::vector<uint8_t> png;
    if (!d3dx::EncodePng(frame, &png)) {
        *why = "the frame cannot be encoded";
        return false;
    }
    File file;
    if (!file.Open(Utf8ToUtf16(path).value_or(u""), "wb") || file.Write(png.data(), 1, png.size()) != png.size() ||
        !file.Close()) {
        *why = "the file cannot be written";
        return false;
    }
    return true;
}

}  // namespace

// Create left the context current on this thread, so SetUpContext's GL calls reach it and this
// thread becomes the render thread. Each new device takes over the headless capture hook.
GlDevice::GlDevice(GlSystem* system, std::unique_ptr<GlContext> context, HWND window)
    : system_(system), context_(std::move(context)), window_(window), renderThread_(std::this_thread::get_id()) {
    SetUpContext();
    std::lock_guard lock(g_shotLock);
    g_shotDevice = this;
    headless::SetFrameCapture(&WritePresentedFrame);
}

// The hook is cleared only when this device still owns it. GL names are deleted only on the render
// thread and only while the context is not lost; a lost context's names are just dropped.
GlDevice::~GlDevice() {
    {
        std::lock_guard lock(g_shotLock);
        if (g_shotDevice == this) {
            g_shotDevice = nullptr;
            headless::SetFrameCapture(nullptr);
        }
    }
    if (system_) system_->Forget(this);
    if (Enter()) {
        context_->MakeCurrent();
        ForgetGlObjects(!context_->Lost());
        context_->ReleaseCurrent();
    }
}

// On the render thread, with this device's context current (another device or a bare
// context may have been current since).
bool GlDevice::Enter() {
    // Any other thread gets false and must skip its GL work; MakeCurrent issues no EGL call when
    // the context is already current.
    if (std::this_thread::get_id() != renderThread_) return false;
    context_->MakeCurrent();
    return true;
}

// The flush submits pending commands before the context leaves this thread. With renderThread_
// empty, Enter fails on every thread until AcquireRenderThread runs.
void GlDevice::ReleaseRenderThread() {
    if (std::this_thread::get_id() != renderThread_) return;
    context_->MakeCurrent();
    glFlush();
    context_->ReleaseCurrent();
    // No thread draws until one acquires it.
    renderThread_ = std::thread::id();
}

// Meant to follow ReleaseRenderThread on the old thread; from here on Enter succeeds only on the
// calling thread.
void GlDevice::AcquireRenderThread() {
    renderThread_ = std::this_thread::get_id();
    context_->MakeCurrent();
}

// A linear search over every message logged so far; each distinct text is printed once for the
// life of the device.
void GlDevice::LogOnce(const std::string& message) {
    if (std::find(logged_.begin(), logged_.end(), message) != logged_.end()) return;
    logged_.push_back(message);
    OutputDebugStringA("[GlDevice] " + message + "\n");
}

// Forgets every GL object, deleting them when the context still holds them.
void GlDevice::ForgetGlObjects(bool deleteObjects) {
    // False when the context is lost: its names mean nothing to a new context, so they are dropped
    // rather than deleted.
    if (deleteObjects) {
        FlushDeletions();
        for (auto& [r, o] : objects_) {
            if (o.texture) glDeleteTextures(1, &o.texture);
            if (o.renderbuffer) glDeleteRenderbuffers(1, &o.renderbuffer);
            if (o.buffer) glDeleteBuffers(1, &o.buffer);
        }
        for (const FramebufferEntry& f : framebuffers_) glDeleteFramebuffers(1, &f.fbo);
        for (auto& [key, s] : samplers_) glDeleteSamplers(1, &s);
        for (auto& [key, stage] : fixedStages_) programs_.Forget(stage.get(), true);
        programs_.Clear(true);
        // These fixed names are the ones SetUpContext generates; a zero frontFbo_ or other zero
        // name in the arrays is ignored by GL's delete calls.
        GLuint fixed[] = {vao_};
        glDeleteVertexArrays(1, fixed);
        GLuint buffers[] = {streamVertices_, streamIndices_};
        glDeleteBuffers(2, buffers);
        GLuint fbos[] = {readFbo_, drawFbo_, stretchFbo_, frontFbo_};
        glDeleteFramebuffers(4, fbos);
        if (frontTexture_) glDeleteTextures(1, &frontTexture_);
        if (occlusionQuery_) glDeleteQueries(1, &occlusionQuery_);
    } else {
        programs_.Clear(false);
    }
    // Cleared on both paths: when deleting, the queued names were already freed by FlushDeletions;
    // when lost, they belong to a dead context.
    deadTextures_.clear();
    deadRenderbuffers_.clear();
    deadBuffers_.clear();
    deadStages_.clear();
    objects_.clear();
    framebuffers_.clear();
    samplers_.clear();
    fixedStages_.clear();
    // Zero front sizes make the next Present make its front copy anew, and a false havePresented_
    // keeps ReadPresentedFrame failing until that present.
    frontTexture_ = frontFbo_ = frontWidth_ = frontHeight_ = 0;
    occlusionQuery_ = 0;
    occlusionActive_ = false;
    havePresented_ = false;
}

// A fresh context: its fixed objects and the states that never change.
void GlDevice::SetUpContext() {
    // Runs in the constructor and in Reset, each time with the new context current.
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &streamVertices_);
    glGenBuffers(1, &streamIndices_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(1, &stretchFbo_);
    // With clip control, depth runs 0..1 and the origin is upper-left as in Direct3D; glFrontFace
    // in ApplyRasterState and the values in SetPosFix both follow this same fact.
    if (context_->Facts().clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Sprite coordinates start at the first row, which is the top of every target here.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    // Alignment 1 lets rows of any byte width upload and read back without padding, such as a
    // 3-pixel R5G6B5 row of 6 bytes; the real stride comes from the row length set from Pitch.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Deletes the names that ResourceDestroyed and ShaderDestroyed queued while they could not reach
// the context; every entry point that does GL work calls it first.
void GlDevice::FlushDeletions() {
    if (!deadTextures_.empty()) glDeleteTextures(GLsizei(deadTextures_.size()), deadTextures_.data());
    if (!deadRenderbuffers_.empty()) glDeleteRenderbuffers(GLsizei(deadRenderbuffers_.size()), deadRenderbuffers_.data());
    if (!deadBuffers_.empty()) glDeleteBuffers(GLsizei(deadBuffers_.size()), deadBuffers_.data());
    for (auto& stage : deadStages_) programs_.Forget(stage.get(), true);
    deadTextures_.clear();
    deadRenderbuffers_.clear();
    deadBuffers_.clear();
    deadStages_.clear();
}

// ---- Resources ------------------------------------------------------------------------------

namespace {

// System-memory and scratch textures and surfaces only stage pixels and are never drawn
// from; vertex and index buffers of any pool can feed a draw, as the device allows.
bool StagingOnly(const Resource* resource) {
    // Buffers are never staging-only, whatever their pool.
    const ResourceType type = resource->GetType();
    if (type == RTYPE_VERTEXBUFFER || type == RTYPE_INDEXBUFFER) return false;
    return resource->GetPool() == POOL_SYSTEMMEM || resource->GetPool() == POOL_SCRATCH;
}

}  // namespace

// Index layout matches Prepare's dirty array: face * levels + level, so a cube with 3 levels has
// 18 entries and face 2, level 1 is entry 7. ~0u or an index past the end marks every entry.
void GlDevice::ContentChanged(Resource* resource, uint32_t subresource) {
    if (StagingOnly(resource)) return;
    auto it = objects_.find(resource);
    if (it == objects_.end()) return;  // uploaded whole at its first use
    std::vector<uint8_t>& dirty = it->second.dirty;
    if (subresource == ~0u || subresource >= dirty.size()) std::fill(dirty.begin(), dirty.end(), 1);
    else dirty[subresource] = 1;
}

// Framebuffers holding the resource go first. Their names are deleted now only on the render
// thread; the object's own names are queued and flushed now when on it, and otherwise at the next
// flush.
void GlDevice::ResourceDestroyed(Resource* resource) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool uses = false;
        // Compared against owners, so destroying a texture drops framebuffers attached to any of
        // its levels or faces.
        for (Resource* owner : it->owners) uses = uses || owner == resource;
        if (uses) {
            if (Enter()) glDeleteFramebuffers(1, &it->fbo);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
    auto it = objects_.find(resource);
    if (it == objects_.end()) return;
    const GlObject& o = it->second;
    if (o.texture) deadTextures_.push_back(o.texture);
    if (o.renderbuffer) deadRenderbuffers_.push_back(o.renderbuffer);
    if (o.buffer) deadBuffers_.push_back(o.buffer);
    objects_.erase(it);
    if (Enter()) FlushDeletions();
}

// Makes the GL object of a resource (at its first use) and uploads what changed.
GlDevice::GlObject* GlDevice::Prepare(Resource* resource) {
    // Null for a null resource, a staging-only one, or one that cannot be drawn; callers treat
    // null as nothing to bind.
    if (!resource || StagingOnly(resource)) return nullptr;
    auto found = objects_.find(resource);
    if (found != objects_.end()) {
        GlObject* o = &found->second;
        // An existing object uploads only when at least one entry is dirty.
        if (std::find(o->dirty.begin(), o->dirty.end(), 1) != o->dirty.end()) Upload(resource, o);
        return o;
    }
    GlObject o;
    const ResourceType type = resource->GetType();
    if (type == RTYPE_VERTEXBUFFER || type == RTYPE_INDEXBUFFER) {
        glGenBuffers(1, &o.buffer);
        // A buffer has one dirty flag covering its whole contents.
        o.dirty.assign(1, 1);
    } else if (type == RTYPE_TEXTURE || type == RTYPE_CUBETEXTURE) {
        auto* base = static_cast<BaseTexture*>(resource);
        const bool cube = type == RTYPE_CUBETEXTURE;
        // The format comes from the top level, or from face 0 level 0 of a cube.
        Surface* top = cube ? static_cast<CubeTexture*>(resource)->Face(0, 0) : static_cast<Texture*>(resource)->Level(0);
        const Format f = top->GetFormat();
        o.format = FindFormat(f);
        // Formats without a row, and DXT when the driver lacks s3tc, are decoded to RGBA8 at
        // upload; a format that cannot be converted either is logged once and refused.
        if (!o.format || (o.format->compressed && !context_->Facts().s3tc)) {
            if (!IsConvertibleFormat(f)) {
                LogOnce("format " + FormatName(f) + " cannot be drawn");
                return nullptr;
            }
            o.format = &kDecoded;
            o.decodeOnCpu = true;
        }
        o.target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glGenTextures(1, &o.texture);
        glBindTexture(o.target, o.texture);
        glTexParameteri(o.target, GL_TEXTURE_BASE_LEVEL, 0);
        // For example 5 levels give a maximum of 4, so the texture needs only the levels it has to
        // be complete.
        glTexParameteri(o.target, GL_TEXTURE_MAX_LEVEL, GLint(base->GetLevelCount() - 1));
        glTexParameteriv(o.target, GL_TEXTURE_SWIZZLE_RGBA, o.format->swizzle);
        const uint32_t faces = cube ? 6 : 1;
        // One dirty flag per face and level, face-major, as Upload and ContentChanged index it.
        o.dirty.assign(size_t(faces) * base->GetLevelCount(), 1);
        // Targets get their storage now; their CPU contents are never the newer copy.
        if (IsRenderTarget(resource)) {
            // Storage only, with no data: every level is allocated at its size so the target can
            // be attached and drawn into at once.
            for (uint32_t face = 0; face < faces; ++face)
                for (uint32_t level = 0; level < base->GetLevelCount(); ++level) {
                    Surface* s = cube ? static_cast<CubeTexture*>(resource)->Face(face, level)
                                      : static_cast<Texture*>(resource)->Level(level);
                    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                    glTexImage2D(target, GLint(level), GLint(o.format->internal), GLsizei(s->Width()),
                                 GLsizei(s->Height()), 0, o.format->upload, o.format->type, nullptr);
                }
            // Cleared so that Upload never overwrites drawn contents with the stale CPU bytes.
            std::fill(o.dirty.begin(), o.dirty.end(), 0);
        }
    } else if (type == RTYPE_SURFACE) {
        auto* s = static_cast<Surface*>(resource);
        o.format = FindFormat(s->GetFormat());
        if (!o.format || o.format->compressed) {
            if (!IsConvertibleFormat(s->GetFormat())) {
                LogOnce("surface format " + FormatName(s->GetFormat()) + " cannot be drawn");
                return nullptr;
            }
            o.format = &kDecoded;
            o.decodeOnCpu = true;
        }
        SurfaceDesc desc{};
        s->GetDesc(&desc);
        const bool multisampled = desc.MultiSampleType != MULTISAMPLE_NONE;
        // Multisampled and depth surfaces become renderbuffers: they can be attached and blitted
        // but never sampled, and they have nothing to upload.
        if (multisampled || o.format->depth) {
            // NONMASKABLE takes the driver's maximum; a count is clamped to it, so 8 samples on a
            // driver with 4 gives 4.
            uint32_t samples = desc.MultiSampleType == MULTISAMPLE_NONMASKABLE ? uint32_t(context_->Facts().maxSamples)
                                                                               : uint32_t(desc.MultiSampleType);
            samples = std::min<uint32_t>(samples, uint32_t(context_->Facts().maxSamples));
            glGenRenderbuffers(1, &o.renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, o.renderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), o.format->internal,
                                             GLsizei(s->Width()), GLsizei(s->Height()));
            // Renderbuffers are never uploaded from the CPU, so their only flag starts clear.
            o.dirty.assign(1, 0);
        } else {
            o.target = GL_TEXTURE_2D;
            glGenTextures(1, &o.texture);
            glBindTexture(GL_TEXTURE_2D, o.texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, o.format->swizzle);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(o.format->internal), GLsizei(s->Width()), GLsizei(s->Height()), 0,
                         o.format->upload, o.format->type, nullptr);
            // A plain surface's CPU contents are its contents; a target's are not.
            o.dirty.assign(1, IsRenderTarget(resource) ? 0 : 1);
        }
    } else {
        LogOnce("resource type " + std::to_string(uint32_t(type)) + " cannot be drawn");
        return nullptr;
    }
    // Moved into the map before uploading so that Upload clears the flags of the stored object.
    GlObject* stored = &(objects_[resource] = std::move(o));
    if (std::find(stored->dirty.begin(), stored->dirty.end(), 1) != stored->dirty.end()) Upload(resource, stored);
    return stored;
}

// The GL level is the subresource modulo the container's level count: a cube with 3 levels gives
// face 2, level 1 as subresource 7, and 7 % 3 = 1. A standalone surface counts 1 level and uploads
// to level 0.
void GlDevice::UploadLevel(Surface* level, GlObject* o, GLenum target) {
    const GlFormat& f = *o->format;
    const uint32_t levels = level->Container() ? static_cast<BaseTexture*>(level->Container())->GetLevelCount() : 1;
    const GLint mip = GLint(level->Subresource() % std::max(1u, levels));
    // CPU decoding converts the whole level to RGBA8 through ReadRegion; if that read fails, the
    // GL level is left as it was.
    if (o->decodeOnCpu) {
        RgbaImage rgba;
        const Rect all{0, 0, int32_t(level->Width()), int32_t(level->Height())};
        if (!ReadRegion(level->GetFormat(), level->Bits(), level->Pitch(), level->Width(), level->Height(), all, &rgba))
            return;
        // The decoded image is tightly packed, so no row length applies.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(target, mip, GL_RGBA8, GLsizei(rgba.width), GLsizei(rgba.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.pixels.data());
        return;
    }
    if (f.compressed) {
        // Compressed levels upload their block bytes as they are, sized by the format; their pitch
        // plays no part.
        const uint64_t bytes = FormatLevelBytes(level->GetFormat(), level->Width(), level->Height());
        glCompressedTexImage2D(target, mip, f.internal, GLsizei(level->Width()), GLsizei(level->Height()), 0,
                               GLsizei(bytes), level->Bits());
        return;
    }
    // Row length in pixels is pitch over bytes per pixel: a 100-pixel A8R8G8B8 row with a 416-byte
    // pitch gives 104. It is set back to 0 afterwards so later uploads read tightly packed rows.
    const uint32_t unit = FormatUnitBytes(level->GetFormat());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(level->Pitch() / unit));
    glTexImage2D(target, mip, GLint(f.internal), GLsizei(level->Width()), GLsizei(level->Height()), 0, f.upload, f.type,
                 level->Bits());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// GL buffers have no fixed kind, so index buffers fill through GL_ARRAY_BUFFER too; Draw binds
// them as element arrays.
void GlDevice::Upload(Resource* resource, GlObject* o) {
    const ResourceType type = resource->GetType();
    if (o->buffer) {
        auto* b = static_cast<Buffer*>(resource);
        const GLenum target = GL_ARRAY_BUFFER;
        glBindBuffer(target, o->buffer);
        // Dynamic buffers are refilled whole each time: a fresh store never waits for draws.
        if (o->bufferSize != b->Length() || (resource->GetUsage() & USAGE_DYNAMIC)) {
            glBufferData(target, GLsizeiptr(b->Length()), b->Bytes(),
                         (resource->GetUsage() & USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            o->bufferSize = b->Length();
        } else {
            glBufferSubData(target, 0, GLsizeiptr(b->Length()), b->Bytes());
        }
        o->dirty[0] = 0;
        return;
    }
    if (type == RTYPE_TEXTURE) {
        auto* t = static_cast<Texture*>(resource);
        glBindTexture(GL_TEXTURE_2D, o->texture);
        for (uint32_t i = 0; i < t->GetLevelCount(); ++i)
            if (o->dirty[i]) {
                UploadLevel(t->Level(i), o, GL_TEXTURE_2D);
                o->dirty[i] = 0;
            }
    } else if (type == RTYPE_CUBETEXTURE) {
        auto* c = static_cast<CubeTexture*>(resource);
        glBindTexture(GL_TEXTURE_CUBE_MAP, o->texture);
        const uint32_t levels = c->GetLevelCount();
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t i = 0; i < levels; ++i)
                if (o->dirty[face * levels + i]) {
                    UploadLevel(c->Face(face, i), o, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
                    o->dirty[face * levels + i] = 0;
                }
    } else if (type == RTYPE_SURFACE && o->texture) {
        glBindTexture(GL_TEXTURE_2D, o->texture);
        UploadLevel(static_cast<Surface*>(resource), o, GL_TEXTURE_2D);
        o->dirty[0] = 0;
    } else {
        std::fill(o->dirty.begin(), o->dirty.end(), 0);
    }
}

// False when the owner cannot be prepared. A depth format asked for anywhere but colour attachment
// 0 goes to the depth or depth-stencil attachment that its format calls for.
bool GlDevice::Attach(GLenum fboTarget, GLenum attachment, Surface* surface) {
    Resource* owner = Owner(surface);
    GlObject* o = Prepare(owner);
    if (!o) return false;
    if (o->format && o->format->depth && attachment != GL_COLOR_ATTACHMENT0)
        attachment = o->format->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    if (o->renderbuffer) {
        glFramebufferRenderbuffer(fboTarget, attachment, GL_RENDERBUFFER, o->renderbuffer);
        return true;
    }
    if (owner->GetType() == RTYPE_CUBETEXTURE) {
        const uint32_t levels = static_cast<BaseTexture*>(owner)->GetLevelCount();
        // A cube face's subresource is face * levels + level, so 7 with 3 levels is face 2 (+X,
        // -X, +Y order from GL_TEXTURE_CUBE_MAP_POSITIVE_X), level 1.
        const uint32_t face = surface->Subresource() / levels, level = surface->Subresource() % levels;
        glFramebufferTexture2D(fboTarget, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, o->texture, GLint(level));
    } else {
        // A texture level's subresource is its level; a standalone surface attaches level 0.
        glFramebufferTexture2D(fboTarget, attachment, GL_TEXTURE_2D, o->texture,
                               surface->Container() ? GLint(surface->Subresource()) : 0);
    }
    return true;
}

// Cached by the exact four colour surfaces plus depth, searched linearly; an incomplete
// combination is logged once and still cached.
GLuint GlDevice::FramebufferFor(Surface* const* colors, Surface* depth) {
    std::array<Surface*, 5> key{colors[0], colors[1], colors[2], colors[3], depth};
    for (const FramebufferEntry& f : framebuffers_)
        if (f.surfaces == key) {
            // Targets drawn before are made; a target's storage is never re-uploaded.
            return f.fbo;
        }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (uint32_t i = 0; i < 4; ++i)
        if (colors[i]) Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colors[i]);
    if (depth) Attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        LogOnce("a combination of render target and depth surface cannot be drawn into");
    // Owners are recorded so that ResourceDestroyed can find and drop entries by resource.
    framebuffers_.push_back({key, {Owner(key[0]), Owner(key[1]), Owner(key[2]), Owner(key[3]), Owner(key[4])}, fbo});
    return fbo;
}

// Binds `surface` for reading at GL_READ_FRAMEBUFFER, resolving multisampling into a
// temporary renderbuffer; `*temporary` is that renderbuffer (0 when none) for the caller
// to delete.
bool GlDevice::BindReadSurface(Surface* surface, GLuint* temporary) {
    *temporary = 0;
    GlObject* o = Prepare(Owner(surface));
    if (!o) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    // readFbo_ is shared with StretchRect and Present, so any depth attachment left by an earlier
    // use is taken off first.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, surface);
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    // Single-sampled: read straight from readFbo_.
    if (desc.MultiSampleType == MULTISAMPLE_NONE) return true;
    // Multisampled surfaces cannot be read directly; they are resolved by a blit into a
    // single-sampled renderbuffer on drawFbo_. The scissor test is turned off because it also
    // limits blits.
    glGenRenderbuffers(1, temporary);
    glBindRenderbuffer(GL_RENDERBUFFER, *temporary);
    glRenderbufferStorage(GL_RENDERBUFFER, o->format->internal, GLsizei(surface->Width()), GLsizei(surface->Height()));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *temporary);
    glDisable(GL_SCISSOR_TEST);
    const GLint w = GLint(surface->Width()), h = GLint(surface->Height());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // From here reads come from the resolved copy on drawFbo_.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
    return true;
}

void GlDevice::ReadBack(Surface* surface) {
    if (IsDepthFormat(surface->GetFormat())) return;  // depth is never read on the CPU
    GLuint temporary = 0;
    if (!BindReadSurface(surface, &temporary)) return;
    // Formats with their own non-depth row read straight into the CPU bits, with the row length
    // taken from the pitch. Decoded and compressed formats read as RGBA8 and are encoded back by
    // WriteRegion.
    const GlFormat* f = FindFormat(surface->GetFormat());
    const GLint w = GLint(surface->Width()), h = GLint(surface->Height());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (f && !f->compressed && !f->depth) {
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(surface->Pitch() / FormatUnitBytes(surface->GetFormat())));
        glReadPixels(0, 0, w, h, f->upload, f->type, surface->Bits());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        RgbaImage rgba;
        rgba.Resize(uint32_t(w), uint32_t(h));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.pixels.data());
        WriteRegion(surface->GetFormat(), surface->Bits(), surface->Pitch(), surface->Width(), surface->Height(),
                    Rect{0, 0, w, h}, rgba);
    }
    if (temporary) {
        // Taken off drawFbo_ before deletion so the shared framebuffer holds no deleted name.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &temporary);
    }
}

void GlDevice::SyncToCpu(Resource* resource) {
    if (!IsRenderTarget(resource) || !objects_.count(resource)) return;  // never drawn: the CPU copy holds
    // Read-back needs the context, so off the render thread the CPU copy keeps its older contents.
    if (!Enter()) {
        LogOnce("a render target was read on a thread other than the render thread; its CPU copy may be old");
        return;
    }
    if (resource->GetType() == RTYPE_SURFACE) {
        ReadBack(static_cast<Surface*>(resource));
    } else if (resource->GetType() == RTYPE_TEXTURE) {
        auto* t = static_cast<Texture*>(resource);
        // Every level is read back, and for cubes every face and level.
        for (uint32_t i = 0; i < t->GetLevelCount(); ++i) ReadBack(t->Level(i));
    } else if (resource->GetType() == RTYPE_CUBETEXTURE) {
        auto* c = static_cast<CubeTexture*>(resource);
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t i = 0; i < c->GetLevelCount(); ++i) ReadBack(c->Face(face, i));
    }
}

// ---- Shaders --------------------------------------------------------------------------------

Result GlDevice::ShaderCreated(ShaderObject* shader, std::string* error) {
    // Bytecode is translated and its constant layout kept for Draw's packing; other shaders use
    // their program as given. Only translated pixel stages take the alpha-test value.
    auto stage = std::make_shared<GlStage>();
    stage->stage = shader->Stage();
    stage->id = programs_.NextId();
    if (shader->IsBytecode()) {
        TranslatedShader t;
        if (!TranslateBytecode(*shader, &t, error)) return ERR_INVALIDCALL;
        stage->program = std::move(t.program);
        stage->constantArray = t.constantArray;
        stage->constantRuns = std::move(t.constantRuns);
        stage->constantSlots = t.constantSlots;
        stage->alphaTest = stage->stage == ShaderStage::kPixel;
    } else {
        stage->program = shader->Program();
    }
    // Off the render thread the compile is not attempted here, and creation still succeeds.
    if (Enter() && !programs_.Compile(stage.get())) {
        *error = "the program did not compile: " + stage->log;
        return ERR_INVALIDCALL;
    }
    // The shader owns the stage through backendData; shaderStages_ keeps only a weak reference so
    // that Reset can reach live stages.
    shader->backendData = stage;
    shaderStages_.push_back(stage);
    return OK;
}

void GlDevice::ShaderDestroyed(ShaderObject* shader) {
    auto stage = std::static_pointer_cast<GlStage>(shader->backendData);
    if (!stage) return;
    // Off the render thread the stage is queued, and the queue's reference keeps it alive until
    // the next flush forgets it.
    if (Enter()) programs_.Forget(stage.get(), true);
    else deadStages_.push_back(stage);
}

GlStage* GlDevice::FixedStage(const std::string& key, bool vertex, const DeviceState& state,
                              const std::vector<VertexInput>& layout, const std::array<SamplerKind, 8>& samplers) {
    // Cached by the key string the caller builds from the same state, so equal states share one
    // program.
    auto it = fixedStages_.find(key);
    if (it != fixedStages_.end()) return it->second.get();
    auto stage = std::make_shared<GlStage>();
    stage->stage = vertex ? ShaderStage::kVertex : ShaderStage::kPixel;
    stage->fixedFunction = vertex;
    stage->id = programs_.NextId();
    // The vertex program depends on the state and layout; the fragment program depends on the
    // state, the sampler kinds and whether the layout carries a second colour (usage COLOR, index
    // 1).
    if (vertex) stage->program = FixedVertexProgram(MakeFixedVertexKey(state, layout));
    else {
        bool specular = false;
        for (const VertexInput& in : layout) specular = specular || (in.usage == DECLUSAGE_COLOR && in.index == 1);
        stage->program = FixedFragmentProgram(MakeFixedFragmentKey(state, samplers, specular));
    }
    GlStage* raw = stage.get();
    fixedStages_[key] = std::move(stage);
    return raw;
}

// ---- States ---------------------------------------------------------------------------------

GLuint GlDevice::SamplerFor(const DeviceState& state, uint32_t slot, bool shadow) {
    // Ten sampler states plus the shadow flag form the key, so slots with equal states share one
    // sampler object.
    const uint32_t* s = state.samplerStates[slot];
    const std::array<uint32_t, 11> key{s[SAMP_MINFILTER], s[SAMP_MAGFILTER], s[SAMP_MIPFILTER], s[SAMP_MAXANISOTROPY],
                                       s[SAMP_ADDRESSU],  s[SAMP_ADDRESSV],  s[SAMP_ADDRESSW],  s[SAMP_MIPMAPLODBIAS],
                                       s[SAMP_BORDERCOLOR], s[SAMP_MAXMIPLEVEL], uint32_t(shadow)};
    auto it = samplers_.find(key);
    if (it != samplers_.end()) return it->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    // States at or above TEXF_LINEAR filter linearly, which includes anisotropic; a mip filter
    // below point leaves plain min filtering without mipmaps. For example min LINEAR with mip
    // POINT gives GL_LINEAR_MIPMAP_NEAREST.
    const bool minLinear = key[0] >= TEXF_LINEAR, magLinear = key[1] >= TEXF_LINEAR;
    GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
    if (key[2] == TEXF_POINT) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (key[2] >= TEXF_LINEAR) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // Only when min or mag asks for it and the driver offers it; the state is raised to at least 1
    // and clamped to the driver's limit, so 16 with a limit of 8 gives 8.
    if (context_->Facts().anisotropic && (key[0] == TEXF_ANISOTROPIC || key[1] == TEXF_ANISOTROPIC))
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            std::min(float(std::max(1u, key[3])), context_->Facts().maxAnisotropy));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(Address(key[4])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(Address(key[5])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(Address(key[6])));
    // The LOD bias state holds a float's bits.
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatBits(key[7]));
    float border[4];
    UnpackColor(key[8], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // MAXMIPLEVEL is the most detailed level sampled, so it becomes the minimum LOD: 2 leaves
    // levels 0 and 1 unused.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(key[9]));
    // Depth textures sample as a comparison, passing where the reference is at or below the stored
    // depth.
    if (shadow) {
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    samplers_[key] = sampler;
    return sampler;
}

// Binds the texture and sampler for each unit that a program samples.
void GlDevice::BindTextures(const DeviceState& state, const std::vector<const ProgramSource::Sampler*>& samplers) {
    for (const ProgramSource::Sampler* sm : samplers) {
        const int slot = SamplerSlot(sm->unit);
        if (slot < 0) continue;
        BaseTexture* tex = state.textures[slot];
        glActiveTexture(GL_TEXTURE0 + GLenum(slot));
        GlObject* o = tex ? Prepare(tex) : nullptr;
        // A missing or undrawable texture unbinds both 2D and cube targets, so no texture from an
        // earlier draw stays on the unit.
        if (!o || !o->texture) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            continue;
        }
        glBindTexture(o->target, o->texture);
        glBindSampler(GLuint(slot), SamplerFor(state, uint32_t(slot), o->format && o->format->depth));
    }
    // Unit 0 is made active again because Prepare and Upload bind textures on whatever unit is
    // active.
    glActiveTexture(GL_TEXTURE0);
}

// Values outside what a state takes are logged once each and drawn as the nearest
// known setting (the mappings' defaults).
void GlDevice::CheckStateValues(const DeviceState& state) {
    // Only logs: drawing still goes ahead with the mappings' defaults. For example a CULLMODE
    // outside 1..3 is logged once per value.
    const uint32_t* rs = state.renderStates;
    struct Range {
        uint32_t state, low, high;
    };
    static const Range kRanges[] = {
        {RS_SRCBLEND, 1, 15},          {RS_DESTBLEND, 1, 15},      {RS_BLENDOP, 1, 5},
        {RS_SRCBLENDALPHA, 1, 15},     {RS_DESTBLENDALPHA, 1, 15}, {RS_BLENDOPALPHA, 1, 5},
        {RS_ZFUNC, 1, 8},              {RS_ALPHAFUNC, 1, 8},       {RS_STENCILFUNC, 1, 8},
        {RS_CCW_STENCILFUNC, 1, 8},    {RS_CULLMODE, 1, 3},        {RS_FILLMODE, 1, 3},
        {RS_STENCILFAIL, 1, 8},        {RS_STENCILZFAIL, 1, 8},    {RS_STENCILPASS, 1, 8},
        {RS_FOGTABLEMODE, 0, 3},       {RS_ZENABLE, 0, 2},
    };
    for (const Range& r : kRanges)
        if (rs[r.state] < r.low || rs[r.state] > r.high)
            LogOnce("render state " + RenderStateName(r.state) + " value " + std::to_string(rs[r.state]) +
                    " is not known; ignored");
    // Vertex blending only matters without a vertex shader, where the fixed path does not do it.
    if (rs[RS_VERTEXBLEND] != 0 && !state.vertexShader) LogOnce("fixed-function vertex blending is not drawn; ignored");
    // Stages are checked up to the first one whose colour operation is DISABLE, as far as the
    // stage chain runs; DOTPRODUCT3 is accepted past the contiguous range.
    for (uint32_t i = 0; i < kMaxTextureStages && state.stageStates[i][TSS_COLOROP] != TOP_DISABLE; ++i)
        for (uint32_t which : {uint32_t(TSS_COLOROP), uint32_t(TSS_ALPHAOP)}) {
            const uint32_t op = state.stageStates[i][which];
            if (op < TOP_DISABLE || (op > TOP_BLENDCURRENTALPHA && op != TOP_DOTPRODUCT3))
                LogOnce("texture stage operation " + std::to_string(op) + " is not known; ignored");
        }
}

void GlDevice::ApplyRasterState(const DeviceState& state) {
    const uint32_t* rs = state.renderStates;
    CheckStateValues(state);
    // Blending.
    if (rs[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        GLenum src = BlendFactor(rs[RS_SRCBLEND]), dst = BlendFactor(rs[RS_DESTBLEND]);
        // The BOTH factors set both halves from the source: BOTHINVSRCALPHA gives 1 - source alpha
        // for the source and source alpha for the destination, whatever DESTBLEND says.
        if (rs[RS_SRCBLEND] == BLEND_BOTHSRCALPHA) dst = GL_ONE_MINUS_SRC_ALPHA;
        if (rs[RS_SRCBLEND] == BLEND_BOTHINVSRCALPHA) dst = GL_SRC_ALPHA;
        if (rs[RS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(src, dst, BlendFactor(rs[RS_SRCBLENDALPHA]), BlendFactor(rs[RS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendOp(rs[RS_BLENDOP]), BlendOp(rs[RS_BLENDOPALPHA]));
        } else {
            glBlendFunc(src, dst);
            glBlendEquation(BlendOp(rs[RS_BLENDOP]));
        }
        float factor[4];
        // The blend factor is a packed colour, unpacked to four floats for GL's constant colour.
        UnpackColor(rs[RS_BLENDFACTOR], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Depth.
    if (rs[RS_ZENABLE] != ZB_FALSE && state.depthStencil) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Faces: Direct3D's front faces run clockwise on screen; rows run top-down here, which
    // turns the winding OpenGL sees.
    glFrontFace(context_->Facts().clipControl ? GL_CW : GL_CCW);
    if (rs[RS_CULLMODE] == CULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        // CULL_CW removes the faces glFrontFace just named front, which are Direct3D's clockwise
        // faces either way; CULL_CCW and any unknown value remove the others.
        glCullFace(rs[RS_CULLMODE] == CULL_CW ? GL_FRONT : GL_BACK);
    }
    // Unknown fill modes draw solid.
    glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_POINT       ? GL_POINT
                                     : rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                         : GL_FILL);
    const float bias = FloatBits(rs[RS_DEPTHBIAS]), slope = FloatBits(rs[RS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        // The bias is in depth units; OpenGL counts in steps of the depth buffer.
        const float steps = state.depthStencil && state.depthStencil->GetFormat() == FMT_D16 ? 65535.0f : 16777215.0f;
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        // For example a DEPTHBIAS of 0.0001 on a 24-bit buffer becomes about 1678 units, or about
        // 6.6 on D16; the slope scale passes through as GL's factor.
        glPolygonOffset(slope, bias * steps);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
    if (rs[RS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        const Rect& r = state.scissor;
        // Negative sizes become zero. The top edge is passed as GL's y because target rows run
        // top-down here.
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // Stencil; counter-clockwise faces take the CCW states in two-sided mode.
    if (rs[RS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        // The reference is cut to 8 bits, the stencil depth of D24S8.
        const GLint ref = GLint(rs[RS_STENCILREF] & 0xFF);
        const GLuint mask = rs[RS_STENCILMASK];
        const bool twoSided = rs[RS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[RS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs[RS_STENCILFAIL]), StencilOp(rs[RS_STENCILZFAIL]),
                            StencilOp(rs[RS_STENCILPASS]));
        // Without two-sided mode, back faces use the same function and operations as front faces.
        glStencilFuncSeparate(GL_BACK, CompareFunc(twoSided ? rs[RS_CCW_STENCILFUNC] : rs[RS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOp(twoSided ? rs[RS_CCW_STENCILFAIL] : rs[RS_STENCILFAIL]),
                            StencilOp(twoSided ? rs[RS_CCW_STENCILZFAIL] : rs[RS_STENCILZFAIL]),
                            StencilOp(twoSided ? rs[RS_CCW_STENCILPASS] : rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t mask = rs[RS_COLORWRITEENABLE];
    // Bits 0 to 3 enable red, green, blue and alpha writes.
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    for (uint32_t i = 0; i < 6; ++i) {
        // Each enabled Direct3D plane turns on the matching GL clip distance, which the program
        // writes from the clipPlanes uniform.
        if (rs[RS_CLIPPLANEENABLE] & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
        else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    if (state.alphaToCoverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (rs[RS_MULTISAMPLEANTIALIAS]) glEnable(GL_MULTISAMPLE);
    else glDisable(GL_MULTISAMPLE);
    // Logged once; shading stays smooth.
    if (rs[RS_SHADEMODE] == SHADE_FLAT) LogOnce("flat shading is drawn smooth");
}

// Does nothing for programs without the uniform. A zero viewport size counts as 1 so the division
// cannot fail: an 800 x 600 viewport with clip control sends (0.00125, -0.00167, 1, 1), and
// without it (0.00125, 0.00167, -1, 2).
void GlDevice::SetPosFix(const GlLinked& linked, const DeviceState& state) {
    if (linked.posFix < 0) return;
    const float w = float(std::max(1u, state.viewport.Width)), h = float(std::max(1u, state.viewport.Height));
    if (context_->Facts().clipControl) glUniform4f(linked.posFix, 1.0f / w, -1.0f / h, 1.0f, 1.0f);
    else glUniform4f(linked.posFix, 1.0f / w, 1.0f / h, -1.0f, 2.0f);
}

namespace {

// A location below 0 means the linked program has no such uniform. The count is at least 1, and
// ints and bools upload as int arrays.
void UploadUniform(GLint loc, const ProgramSource::Uniform& u, const void* data) {
    if (loc < 0) return;
    const GLsizei n = GLsizei(std::max(1u, u.elements));
    const auto* f = static_cast<const GLfloat*>(data);
    const auto* i = static_cast<const GLint*>(data);
    switch (u.type) {
        case ProgramSource::UniformType::kFloat: glUniform1fv(loc, n, f); break;
        case ProgramSource::UniformType::kVec2: glUniform2fv(loc, n, f); break;
        case ProgramSource::UniformType::kVec3: glUniform3fv(loc, n, f); break;
        case ProgramSource::UniformType::kVec4: glUniform4fv(loc, n, f); break;
        // Row-major matrices, so that `v * M` in the program is the row-vector product.
        case ProgramSource::UniformType::kMat4: glUniformMatrix4fv(loc, n, GL_TRUE, f); break;
        case ProgramSource::UniformType::kInt:
        case ProgramSource::UniformType::kBool: glUniform1iv(loc, n, i); break;
    }
}

// Maps a fixed program's uniform name to its value in the computed set by a linear search; a name
// not listed gives null and is not uploaded.
const void* FixedValue(const std::string& name, const FixedFunctionValues& v) {
    struct Entry {
        const char* name;
        const void* value;
    };
    const Entry entries[] = {
        {"qel_WorldView", v.worldView},         {"qel_Projection", v.projection},
        {"qel_World", v.world},                 {"qel_NormalMatrix", v.normalMatrix},
        {"qel_TexMatrix", v.texMatrix},         {"qel_LightDiffuse", v.lightDiffuse},
        {"qel_LightSpecular", v.lightSpecular}, {"qel_LightAmbient", v.lightAmbient},
        {"qel_LightPosition", v.lightPosition}, {"qel_LightDirection", v.lightDirection},
        {"qel_LightAttenuation", v.lightAttenuation}, {"qel_LightSpot", v.lightSpot},
        {"qel_MatDiffuse", v.matDiffuse},       {"qel_MatAmbient", v.matAmbient},
        {"qel_MatSpecular", v.matSpecular},     {"qel_MatEmissive", v.matEmissive},
        {"qel_MatPower", &v.matPower},          {"qel_GlobalAmbient", v.globalAmbient},
        {"qel_ViewportRect", v.viewport},       {"qel_Point", v.point},
        {"qel_PointScale", v.pointScale},       {"qel_TextureFactor", v.textureFactor},
        {"qel_FogColor", v.fogColor},           {"qel_FogParams", v.fog},
        {"qel_AlphaRef", &v.alphaRef},
    };
    for (const Entry& e : entries)
        if (name == e.name) return e.value;
    return nullptr;
}

}  // namespace

// ---- Frame work -----------------------------------------------------------------------------

void GlDevice::BeginScene() {
    // Starting a scene frees whatever was queued while the context could not be reached.
    if (Enter()) FlushDeletions();
}

void GlDevice::Draw(const DeviceState& state, const DrawCall& call) {
    // Draws need the context, so a draw from another thread is logged once and dropped.
    if (!Enter()) {
        LogOnce("a draw on a thread other than the render thread was dropped");
        return;
    }
    FlushDeletions();
    std::vector<VertexInput> layout;
    // A state with no usable vertex layout draws nothing.
    if (!DrawLayout(state, &layout)) return;

    // What each fixed-function stage samples.
    std::array<SamplerKind, 8> kinds{};
    // Cube textures, depth-format 2D textures (shadow) and other 2D textures are told apart; empty
    // stages and other types keep the default kind.
    for (int i = 0; i < 8; ++i) {
        BaseTexture* t = state.textures[i];
        if (!t) continue;
        if (t->GetType() == RTYPE_CUBETEXTURE) kinds[i] = SamplerKind::kCube;
        else if (t->GetType() == RTYPE_TEXTURE && IsDepthFormat(static_cast<Texture*>(t)->Level(0)->GetFormat()))
            kinds[i] = SamplerKind::kShadow;
        else if (t->GetType() == RTYPE_TEXTURE) kinds[i] = SamplerKind::k2D;
    }
    GlStage* vs = nullptr;
    GlStage* fs = nullptr;
    FixedVertexKey vkey;
    bool fixedVertex = false, fixedFragment = false;
    // A set shader uses its stage from ShaderCreated; a null one falls back to the fixed stage
    // that the state selects.
    if (state.vertexShader) {
        vs = static_cast<GlStage*>(state.vertexShader->backendData.get());
    } else {
        vkey = MakeFixedVertexKey(state, layout);
        vs = FixedStage(vkey.Id(), true, state, layout, kinds);
        fixedVertex = true;
    }
    if (state.pixelShader) {
        fs = static_cast<GlStage*>(state.pixelShader->backendData.get());
    } else {
        bool specular = false;
        for (const VertexInput& in : layout) specular = specular || (in.usage == DECLUSAGE_COLOR && in.index == 1);
        fs = FixedStage(MakeFixedFragmentKey(state, kinds, specular).Id(), false, state, layout, kinds);
        fixedFragment = true;
        // The fixed values below need the vertex key even when a vertex shader replaces the fixed
        // vertex stage.
        if (!fixedVertex) vkey = MakeFixedVertexKey(state, layout);
    }
    if (!vs || !fs) return;
    std::string log;
    // Null with the reason in `log` when this pair cannot be linked; the reason is logged once and
    // the draw skipped.
    GlLinked* linked = programs_.Link(vs, fs, &log);
    if (!linked) {
        LogOnce("a program cannot be drawn with: " + log);
        return;
    }

    // Targets.
    const GLuint fbo = FramebufferFor(state.renderTargets, state.depthStencil);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4];
    GLsizei count = 0;
    // Unused slots get GL_NONE and trailing ones are trimmed: targets 0 and 2 give {0, NONE, 2},
    // three buffers. With no targets at all the count stays 1 with GL_NONE.
    for (uint32_t i = 0; i < 4; ++i) buffers[count++] = state.renderTargets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    while (count > 1 && buffers[count - 1] == GL_NONE) --count;
    glDrawBuffers(count, buffers);
    const Viewport& vp = state.viewport;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    // Pre-transformed vertices carry their depth as it is: the viewport's range does not
    // apply to them.
    const bool pretransformed = std::any_of(layout.begin(), layout.end(),
                                            [](const VertexInput& in) { return in.usage == DECLUSAGE_POSITIONT; });
    // Only without a vertex shader; a shader's output always uses the viewport's range.
    if (pretransformed && !state.vertexShader) glDepthRange(0.0, 1.0);
    else glDepthRange(vp.MinZ, vp.MaxZ);
    ApplyRasterState(state);

    // Programs and their values.
    glUseProgram(linked->program);
    SetPosFix(*linked, state);
    if (linked->clipPlanes >= 0) {
        // Planes that are off keep everything (w > 0), so that a driver that clips by every
        // distance a program writes cuts nothing with them.
        float planes[6][4];
        for (uint32_t i = 0; i < 6; ++i) {
            const bool on = (state.renderStates[RS_CLIPPLANEENABLE] >> i) & 1;
            // A plane that is off sends (0, 0, 0, 1).
            for (int k = 0; k < 4; ++k) planes[i][k] = on ? state.clipPlanes[i][k] : (k == 3 ? 1.0f : 0.0f);
        }
        glUniform4fv(linked->clipPlanes, 6, &planes[0][0]);
    }
    if (linked->alphaTest >= 0) {
        const bool on = state.renderStates[RS_ALPHATESTENABLE] != 0;
        // x is the alpha compare function, or 0 when the test is off; y is the reference cut to
        // 0..255.
        glUniform2f(linked->alphaTest, on ? float(state.renderStates[RS_ALPHAFUNC]) : 0.0f,
                    float(state.renderStates[RS_ALPHAREF] & 0xFF));
    }
    // One set of fixed values is computed per draw and serves both fixed stages.
    if (fixedVertex || fixedFragment) {
        FixedFunctionValues values;
        ComputeFixedFunctionValues(state, vkey, &values);
        if (fixedVertex)
            for (size_t i = 0; i < vs->program.uniforms.size(); ++i)
                if (const void* v = FixedValue(vs->program.uniforms[i].name, values))
                    UploadUniform(linked->vertexUniforms[i], vs->program.uniforms[i], v);
        if (fixedFragment)
            for (size_t i = 0; i < fs->program.uniforms.size(); ++i)
                if (const void* v = FixedValue(fs->program.uniforms[i].name, values))
                    UploadUniform(linked->fragmentUniforms[i], fs->program.uniforms[i], v);
    }
    auto shaderValues = [](ShaderObject* shader, GlStage* stage, const std::vector<GLint>& locations) {
        if (!shader) return;
        const auto& values = shader->UniformValues();
        // Values pair with the program's uniforms by position, up to the shorter of the two lists.
        for (size_t i = 0; i < stage->program.uniforms.size() && i < values.size(); ++i)
            UploadUniform(locations[i], stage->program.uniforms[i], values[i].data());
    };
    shaderValues(state.vertexShader, vs, linked->vertexUniforms);
    shaderValues(state.pixelShader, fs, linked->fragmentUniforms);
    // Packs only the registers a stage reads into consecutive slots: a run with first register 10,
    // count 2 and slot 0 copies c10 and c11 into slots 0 and 1. A register beyond the state's
    // array stays zero.
    auto constants = [](GLint loc, const GlStage* stage, const std::vector<float>& registers) {
        if (loc < 0 || stage->constantSlots == 0) return;
        std::vector<float> packed(size_t(stage->constantSlots) * 4, 0.0f);
        for (const TranslatedShader::Run& run : stage->constantRuns)
            for (uint32_t i = 0; i < run.count; ++i) {
                const size_t reg = size_t(run.firstRegister) + i;
                if ((reg + 1) * 4 <= registers.size())
                    std::memcpy(&packed[(size_t(run.slot) + i) * 4], &registers[reg * 4], 16);
            }
        glUniform4fv(loc, GLsizei(stage->constantSlots), packed.data());
    };
    constants(linked->vertexConstants, vs, state.vertexConstants);
    constants(linked->pixelConstants, fs, state.pixelConstants);
    // Samplers of both stages are gathered so that one pass binds every unit the pair samples.
    std::vector<const ProgramSource::Sampler*> samplers;
    for (const GlStage* s : {vs, fs})
        for (const ProgramSource::Sampler& sm : s->program.samplers) samplers.push_back(&sm);
    BindTextures(state, samplers);

    // Vertices.
    glBindVertexArray(vao_);
    const bool userMemory = call.kind == DrawCall::Kind::kPrimitiveUP || call.kind == DrawCall::Kind::kIndexedUP;
    const uint32_t vertices = VertexCount(call.type, call.primitiveCount);
    if (userMemory) {
        // Vertices from user memory are copied into the stream buffer on each draw. An indexed
        // draw covers minIndex + numVertices vertices, so minIndex 4, numVertices 10 and a 32-byte
        // stride copy 448 bytes.
        const uint32_t used = call.kind == DrawCall::Kind::kPrimitiveUP ? vertices : call.minIndex + call.numVertices;
        glBindBuffer(GL_ARRAY_BUFFER, streamVertices_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(used) * call.vertexStride), call.vertexData, GL_STREAM_DRAW);
    }
    // Each program input takes the layout element with the same usage and index, the last one if
    // repeated; POSITION0 falls back to POSITIONT.
    for (const GlLinked::Input& in : linked->inputs) {
        const VertexInput* e = nullptr;
        for (const VertexInput& l : layout)
            if (l.usage == in.usage && l.index == in.index) e = &l;
        if (!e && in.usage == DECLUSAGE_POSITION && in.index == 0)
            for (const VertexInput& l : layout)
                if (l.usage == DECLUSAGE_POSITIONT) e = &l;
        GLint size;
        GLenum type;
        GLboolean normalized;
        const GLuint loc = in.location;
        // Missing or unreadable inputs, and streams other than 0 in user-memory draws, get a
        // constant value: white for the first colour, (0, 0, 0, 1) for everything else.
        if (!e || !AttributeFormat(e->type, &size, &type, &normalized) || (userMemory && e->stream != 0)) {
            glDisableVertexAttribArray(loc);
            if (in.usage == DECLUSAGE_COLOR && in.index == 0) glVertexAttrib4f(loc, 1, 1, 1, 1);
            else glVertexAttrib4f(loc, 0, 0, 0, 1);
            continue;
        }
        size_t offset = e->offset;
        GLsizei stride;
        if (userMemory) {
            stride = GLsizei(call.vertexStride);
        } else {
            const StreamBinding& s = state.streams[e->stream];
            GlObject* o = Prepare(s.buffer);
            if (!o) {
                glDisableVertexAttribArray(loc);
                continue;
            }
            glBindBuffer(GL_ARRAY_BUFFER, o->buffer);
            // The stream's offset is added to the element's offset within each vertex.
            offset += s.offset;
            stride = GLsizei(s.stride);
        }
        glEnableVertexAttribArray(loc);
        // The offset goes in as a pointer value, which GL reads as a byte offset into the bound
        // buffer.
        glVertexAttribPointer(loc, size, type, normalized, stride, reinterpret_cast<const void*>(offset));
    }

    const GLenum mode = PrimitiveMode(call.type);
    switch (call.kind) {
        // Non-indexed draws start at call.start; user-memory draws start at 0 in the freshly
        // copied buffer.
        case DrawCall::Kind::kPrimitive: glDrawArrays(mode, GLint(call.start), GLsizei(vertices)); break;
        case DrawCall::Kind::kPrimitiveUP: glDrawArrays(mode, 0, GLsizei(vertices)); break;
        case DrawCall::Kind::kIndexed: {
            GlObject* o = Prepare(state.indices);
            // An index buffer that cannot be prepared draws nothing.
            if (!o) break;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o->buffer);
            const bool wide = state.indices->IndexFormat() == FMT_INDEX32;
            // The start index becomes a byte offset of start * 2 or start * 4, and baseVertex is
            // added to each index read.
            glDrawElementsBaseVertex(mode, GLsizei(vertices), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(size_t(call.start) * (wide ? 4 : 2)),
                                     call.baseVertex);
            break;
        }
        case DrawCall::Kind::kIndexedUP: {
            const bool wide = call.indexFormat == FMT_INDEX32;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
            // User-memory indices are copied into the stream index buffer on each draw, as many as
            // the draw reads.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(vertices) * (wide ? 4 : 2)), call.indexData,
                         GL_STREAM_DRAW);
            glDrawElements(mode, GLsizei(vertices), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
            break;
        }
    }
    // The vertex array is unbound after the draw so later buffer bindings cannot change its
    // attribute state.
    glBindVertexArray(0);
}

void GlDevice::Clear(const DeviceState& state, uint32_t count, const Rect* rects, uint32_t flags, uint32_t color,
                     float z, uint32_t stencil) {
    // Clears need the context, so a clear from another thread is logged once and dropped.
    if (!Enter()) {
        LogOnce("a clear on a thread other than the render thread was dropped");
        return;
    }
    FlushDeletions();
    const GLuint fbo = FramebufferFor(state.renderTargets, state.depthStencil);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4];
    for (uint32_t i = 0; i < 4; ++i) buffers[i] = state.renderTargets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    // All four slots are named, unused ones as GL_NONE.
    glDrawBuffers(4, buffers);
    // A clear covers the viewport (and the scissor rectangle when the test is on).
    const Viewport& v = state.viewport;
    // The viewport as a rectangle: a viewport at (0, 0) sized 800 x 600 with a scissor of (100,
    // 100, 200, 200) clears only that scissor square.
    Rect area{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
    auto intersect = [](const Rect& a, const Rect& b) {
        return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    };
    if (state.renderStates[RS_SCISSORTESTENABLE]) area = intersect(area, state.scissor);
    GLbitfield bits = 0;
    if (flags & CLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
    // Depth and stencil are cleared only when a depth surface is bound.
    if ((flags & CLEAR_ZBUFFER) && state.depthStencil) bits |= GL_DEPTH_BUFFER_BIT;
    if ((flags & CLEAR_STENCIL) && state.depthStencil) bits |= GL_STENCIL_BUFFER_BIT;
    float c[4];
    UnpackColor(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glClearStencil(GLint(stencil));
    // Write masks left by the last draw would limit the clear, so they are opened; the next draw
    // sets them again in ApplyRasterState.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFFu);
    // The scissor carries each clear rectangle, since glClear has no area of its own.
    glEnable(GL_SCISSOR_TEST);
    auto clear = [&](const Rect& r) {
        // Empty or inverted rectangles clear nothing.
        if (r.left >= r.right || r.top >= r.bottom) return;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(bits);
    };
    // With no rectangles the whole area is cleared; otherwise each rectangle is clipped to it
    // first.
    if (count == 0) clear(area);
    for (uint32_t i = 0; i < count; ++i) clear(intersect(area, rects[i]));
    glDisable(GL_SCISSOR_TEST);
}

Result GlDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
    // Filling needs the context; the rectangle must not be null here.
    if (!Enter()) return ERR_INVALIDCALL;
    Surface* colors[4] = {surface, nullptr, nullptr, nullptr};
    // The framebuffer for this one surface is cached like any other target combination.
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferFor(colors, nullptr));
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    float c[4];
    UnpackColor(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    return OK;
}

Result GlDevice::StretchRect(Surface* source, const Rect* sr, Surface* dest, const Rect* dr, uint32_t filter) {
    if (!Enter()) return ERR_INVALIDCALL;
    FlushDeletions();
    // Depth copies move depth (and stencil where the format has it) and must use nearest
    // filtering.
    const bool depth = IsDepthFormat(source->GetFormat());
    GlObject* from = Prepare(Owner(source));
    // Both ends must be prepared on the GPU, which also uploads any dirty CPU contents first.
    if (!from || !Prepare(Owner(dest))) return ERR_INVALIDCALL;
    SurfaceDesc desc{};
    source->GetDesc(&desc);
    // A multisampled source is resolved first where the blit also scales, which one
    // OpenGL blit cannot do.
    const bool resolveFirst = !depth && desc.MultiSampleType != MULTISAMPLE_NONE &&
                              (sr->right - sr->left != dr->right - dr->left || sr->bottom - sr->top != dr->bottom - dr->top);
    GLuint temporary = 0;
    if (resolveFirst) {
        // The resolved copy ends up bound for reading on drawFbo_, so the scaled blit below goes
        // through stretchFbo_.
        if (!BindReadSurface(source, &temporary)) return ERR_INVALIDCALL;
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        // Both colour and depth are taken off the shared readFbo_ so only the source's attachment
        // remains.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        Attach(GL_READ_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, source);
    }
    // drawFbo_ holds the resolve renderbuffer when resolving first, so stretchFbo_ receives the
    // copy.
    const GLuint target = resolveFirst ? stretchFbo_ : drawFbo_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // The destination framebuffer is cleared of earlier colour and depth attachments before the
    // destination is attached.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    Attach(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, dest);
    if (!depth) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
    }
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    // A depth source whose format has stencil copies stencil too.
    const GLbitfield bits = !depth ? GL_COLOR_BUFFER_BIT
                            : (from->format && from->format->stencil) ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                                                                      : GL_DEPTH_BUFFER_BIT;
    // The rectangles pass straight through; linear filtering is used only for colour with a
    // TEXF_LINEAR filter.
    glBlitFramebuffer(sr->left, sr->top, sr->right, sr->bottom, dr->left, dr->top, dr->right, dr->bottom, bits,
                      depth || filter != TEXF_LINEAR ? GL_NEAREST : GL_LINEAR);
    if (temporary) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &temporary);
    }
    return OK;
}

// ---- Presenting, loss and reset -------------------------------------------------------------

Cooperative GlDevice::CooperativeLevel() {
    // A context that is not lost is always ready.
    if (!context_->Lost()) return Cooperative::kOk;
    // A loss is reported once as lost; a new context can be made at once after that.
    if (!lossReported_) {
        lossReported_ = true;
        return Cooperative::kLost;
    }
    return Cooperative::kCanReset;
}

// Makes Lost report true from now on, which drives CooperativeLevel, Reset and Present as a real
// loss would.
void GlDevice::LoseContextForTest() { context_->SimulateLoss(); }

Result GlDevice::Reset(const PresentParameters& params) {
    // Reset needs the context, so other threads get ERR_INVALIDCALL.
    if (!Enter()) return ERR_INVALIDCALL;
    if (context_->Lost()) {
        // The old context's objects are gone with it: make a new one; every resource is
        // uploaded again from its CPU copy at its next use.
        std::string error;
        GlContext::NativeWindow native;
        void* display = nullptr;
        unsigned long window = 0;
        // The window is found again from window_; without one, or when it cannot be found, the new
        // context is surfaceless.
        const bool haveWindow = context_->HasWindow() && GetNativeX11Window(window_, &display, &window);
        native.x11Display = display;
        native.x11Window = window;
        std::unique_ptr<GlContext> fresh = GlContext::Create(haveWindow ? &native : nullptr, &error);
        if (!fresh) {
            OutputDebugStringA("[GlDevice::Reset] " + error + "\n");
            // The old context stays in place, so the device still reports loss.
            return ERR_DEVICELOST;
        }
        // The dead context's names are dropped, not deleted.
        ForgetGlObjects(false);
        context_ = std::move(fresh);
        context_->MakeCurrent();
        SetUpContext();
        // Shader objects live on; their compiled forms died with the old context.
        for (auto it = shaderStages_.begin(); it != shaderStages_.end();) {
            if (auto stage = it->lock()) {
                // Clearing the compiled name and the failed flag lets the stage be made again on
                // the new context; stages whose shaders are gone are removed from the list.
                stage->shader = 0;
                stage->failed = false;
                ++it;
            } else {
                it = shaderStages_.erase(it);
            }
        }
    }
    // A reset clears the pending loss report so the next loss is reported as lost again.
    lossReported_ = false;
    // A new size of a windowed back buffer resizes the window's client area.
    if (context_->HasWindow() && params.Windowed && (params.BackBufferWidth != params_.BackBufferWidth ||
                                                     params.BackBufferHeight != params_.BackBufferHeight))
    {
        RECT frame{0, 0, int32_t(params.BackBufferWidth), int32_t(params.BackBufferHeight)};
        // The client size becomes the window size by adding the frame for the window's style: an
        // 800 x 600 back buffer asks for a larger outer window.
        AdjustWindowRect(&frame, uint32_t(GetWindowLongW(window_, GWL_STYLE)), false);
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    params_ = params;
    // An immediate interval turns waiting for the display off; every other interval waits one
    // refresh.
    context_->SetSwapInterval(params.PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return OK;
}

Result GlDevice::Present(Surface* backBuffer, const Rect* source, const Rect* dest, HWND overrideWindow) {
    if (!Enter()) return ERR_INVALIDCALL;
    // A lost device presents nothing.
    if (context_->Lost()) return ERR_DEVICELOST;
    FlushDeletions();
    // Without a back buffer, or one that cannot be prepared, nothing is shown and OK is returned.
    if (!backBuffer || !Prepare(backBuffer)) return OK;
    const GLint w = GLint(backBuffer->Width()), h = GLint(backBuffer->Height());
    // The frame goes to a single-sampled copy (resolving multisampling) that stays
    // readable until the next present.
    if (!frontTexture_ || frontWidth_ != uint32_t(w) || frontHeight_ != uint32_t(h)) {
        if (!frontTexture_) glGenTextures(1, &frontTexture_);
        if (!frontFbo_) glGenFramebuffers(1, &frontFbo_);
        glBindTexture(GL_TEXTURE_2D, frontTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
        frontWidth_ = uint32_t(w);
        frontHeight_ = uint32_t(h);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    // readFbo_ is shared, so a depth attachment left by StretchRect is taken off first.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, backBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    havePresented_ = true;
    if (context_->HasWindow()) {
        // The window's rows run bottom-up: the frame is turned on the way.
        int ww = 0, wh = 0;
        context_->WindowSize(&ww, &wh);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        // The destination's y runs from the window height down to 0, which flips the frame; the
        // blit scales to the window's size, linearly when the sizes differ.
        glBlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, ww == w && wh == h ? GL_NEAREST : GL_LINEAR);
        context_->SwapBuffers();
    } else {
        // Headless, glFinish waits until the frame is complete before Present returns.
        glFinish();
    }
    // A loss during the present is reported now.
    return context_->Lost() ? ERR_DEVICELOST : OK;
}

void GlDevice::OcclusionBegin() {
    if (!Enter()) return;
    // Only one query object exists: beginning again ends the running query first.
    if (occlusionActive_) glEndQuery(GL_SAMPLES_PASSED);
    if (!occlusionQuery_) glGenQueries(1, &occlusionQuery_);
    glBeginQuery(GL_SAMPLES_PASSED, occlusionQuery_);
    occlusionActive_ = true;
}

uint32_t GlDevice::OcclusionResult() {
    // Without a running query the result is 0.
    if (!Enter() || !occlusionActive_) return 0;
    glEndQuery(GL_SAMPLES_PASSED);
    occlusionActive_ = false;
    GLuint samples = 0;
    // GL_QUERY_RESULT waits until the count is available.
    glGetQueryObjectuiv(occlusionQuery_, GL_QUERY_RESULT, &samples);
    return samples;
}

bool GlDevice::ReadPresentedFrame(RgbaImage* out) {
    // Fails off the render thread or before any present; the frame comes from the front copy,
    // single-sampled RGBA8.
    if (!Enter() || !havePresented_) return false;
    out->Resize(frontWidth_, frontHeight_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, GLsizei(frontWidth_), GLsizei(frontHeight_), GL_RGBA, GL_UNSIGNED_BYTE, out->pixels.data());
    return true;
}

Result GlDevice::GetRasterStatus(RasterStatus* status) {
    // The swap interval paces frames: the scan is always in vertical blank.
    *status = RasterStatus{true, 0};
    return OK;
}

void GlDevice::SetGammaRamp(const GammaRamp& ramp) {
    // Gamma is only set for a full-screen device on a real window.
    if (!params_.Windowed && context_->HasWindow()) SetWindowGammaRamp(window_, ramp.red, ramp.green, ramp.blue);
}

uint32_t GlDevice::AvailableTextureMem() { return system_ ? system_->TextureMemory() : 0; }

// ---- System ---------------------------------------------------------------------------------

namespace {

// The desktop and modes of a machine without a display.
constexpr DisplayMode kHeadlessDesktop = {1920, 1080, 60, FMT_X8R8G8B8};
// Headless modes all take the desktop's refresh rate.
constexpr uint32_t kHeadlessModes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                          {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080}};
// The texture memory a device reports.
constexpr uint32_t kTextureMemory = 512u << 20;

}  // namespace

// The probe context exists only to read the driver's facts and is destroyed right after.
std::shared_ptr<GlSystem> GlSystem::Open(std::string* error) {
    if (!GlContext::DisplayAvailable(error)) return nullptr;
    std::unique_ptr<GlContext> probe = GlContext::Create(nullptr, error);
    if (!probe) return nullptr;
    std::shared_ptr<GlSystem> system(new GlSystem);
    system->facts_ = probe->Facts();
    probe.reset();
    system->textureMemory_ = kTextureMemory;
    system->desktop_ = kHeadlessDesktop;
    // On a display, its desktop and modes; headless, the configured ones.
    plat::DisplayMode desktop{};
    if (ActiveWindowBackend() == WindowBackendKind::Sdl && GetDesktopDisplayMode(&desktop)) {
        system->desktop_ = DisplayMode{desktop.width, desktop.height, desktop.refreshRate, FMT_X8R8G8B8};
        for (const plat::DisplayMode& m : GetDisplayModes()) {
            const DisplayMode mode{m.width, m.height, m.refreshRate, FMT_X8R8G8B8};
            // Modes differing only in what the Format entry drops would repeat, so duplicates are
            // skipped.
            if (std::find(system->modes_.begin(), system->modes_.end(), mode) == system->modes_.end())
                system->modes_.push_back(mode);
        }
    } else {
        for (const auto& m : kHeadlessModes)
            system->modes_.push_back(DisplayMode{m[0], m[1], system->desktop_.RefreshRate, FMT_X8R8G8B8});
    }
    const DisplayMode& d = system->desktop_;
    // The desktop mode is always listed, even when the backend did not report it.
    if (std::find(system->modes_.begin(), system->modes_.end(), d) == system->modes_.end()) system->modes_.push_back(d);
    return system;
}

GlSystem::~GlSystem() = default;

Result GlSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    *out = AdapterIdentifier{};
    out->Driver = "opengl";
    out->Description = facts_.renderer;
    out->DeviceName = "\\\\.\\DISPLAY1";
    // 6 in the top 16 bits, then the GL major and minor: 4.5 gives 0x0006000400050000.
    out->DriverVersion = (int64_t(6) << 48) | (int64_t(facts_.major) << 32) | (int64_t(facts_.minor) << 16);
    out->VendorId = 0;
    out->DeviceId = 0;
    return OK;
}

Result GlSystem::GetDeviceCaps(uint32_t adapter, DevType type, Caps* out) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    Caps c{};
    c.DeviceType = DEVTYPE_HAL;
    c.Caps2 = CAPS2_CANMANAGERESOURCE | CAPS2_DYNAMICTEXTURES;
    if (ActiveWindowBackend() == WindowBackendKind::Sdl) c.Caps2 |= CAPS2_FULLSCREENGAMMA;
    c.DevCaps2 = DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.PrimitiveMiscCaps = PMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = PRASTERCAPS_SCISSORTEST;
    c.TextureCaps = PTEXTURECAPS_ALPHA | PTEXTURECAPS_CUBEMAP | PTEXTURECAPS_MIPMAP;
    c.StencilCaps = STENCILCAPS_KEEP | STENCILCAPS_ZERO | STENCILCAPS_REPLACE | STENCILCAPS_INCRSAT |
                    STENCILCAPS_DECRSAT | STENCILCAPS_INVERT | STENCILCAPS_INCR | STENCILCAPS_DECR |
                    STENCILCAPS_TWOSIDED;
    c.TextureOpCaps = TEXOPCAPS_DOTPRODUCT3 | 0x3FF;
    c.DeclTypes = DTCAPS_UBYTE4 | DTCAPS_UBYTE4N;
    c.MaxTextureWidth = c.MaxTextureHeight = uint32_t(std::max(facts_.maxTextureSize, 1));
    c.MaxAnisotropy = uint32_t(std::max(1.0f, facts_.maxAnisotropy));
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxStreams = 16;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxPointSize = facts_.maxPointSize;
    c.VertexShaderVersion = VS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = PS_VERSION(3, 0);
    // Pixel shader 1.x registers hold at least -8 to 8 here (shader arithmetic is floats).
    c.PixelShader1xMaxValue = 8.0f;
    c.NumSimultaneousRTs = 4;
    // An installed hook may change the caps last, after every value above is set.
    if (adjustCaps_) adjustCaps_(c);
    *out = c;
    return OK;
}

Result GlSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) {
    *out = desktop_;
    return OK;
}

std::vector<DisplayMode> GlSystem::AdapterModes(uint32_t adapter, Format format) {
    // Modes exist only for X8R8G8B8; any other format gets an empty list.
    return format == FMT_X8R8G8B8 ? modes_ : std::vector<DisplayMode>{};
}

Result GlSystem::CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                   ResourceType rtype, uint32_t f) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    if (adapterFormat != FMT_X8R8G8B8 && adapterFormat != FMT_R5G6B5) return ERR_NOTAVAILABLE;
    // FOURCC_ATOC asks about alpha to coverage, which needs multisampling.
    if (f == FOURCC_ATOC) return facts_.maxSamples > 0 ? OK : ERR_NOTAVAILABLE;
    const bool colorTarget = f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8 || f == FMT_R5G6B5 || f == FMT_A8B8G8R8 ||
                             f == FMT_X8B8G8R8 || f == FMT_A16B16G16R16F || f == FMT_R16F || f == FMT_R32F;
    bool ok = false;
    if (usage & USAGE_DEPTHSTENCIL) {
        // D32 is allowed for surfaces but not for depth textures.
        ok = (rtype == RTYPE_SURFACE && (f == FMT_D16 || f == FMT_D24S8 || f == FMT_D24X8 || f == FMT_D32)) ||
             (rtype == RTYPE_TEXTURE && (f == FMT_D16 || f == FMT_D24S8 || f == FMT_D24X8));
    } else if (usage & USAGE_RENDERTARGET) {
        ok = colorTarget && rtype != RTYPE_VOLUMETEXTURE;
    } else if (rtype == RTYPE_VOLUMETEXTURE) {
        ok = false;
    } else {
        const GlFormat* g = FindFormat(Format(f));
        // Plain textures need their own non-depth row or a format that converts on the CPU.
        ok = (g && !g->depth) || IsConvertibleFormat(Format(f));
    }
    // Blending and filtering, asked of formats that can be made at all.
    if (ok && (usage & USAGE_QUERY_POSTPIXELSHADER_BLENDING)) ok = colorTarget && f != FMT_R32F;
    if (ok && (usage & USAGE_QUERY_FILTER)) ok = f != FMT_R32F;
    return ok ? OK : ERR_NOTAVAILABLE;
}

Result GlSystem::CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format, bool windowed,
                                            MultiSampleType ms, uint32_t* qualityLevels) {
    uint32_t levels = 0;
    if (ms == MULTISAMPLE_NONE) levels = 1;
    else if (ms == MULTISAMPLE_NONMASKABLE) levels = facts_.maxSamples > 1 ? 1 : 0;
    else levels = (uint32_t(ms) <= uint32_t(facts_.maxSamples) && (uint32_t(ms) & (uint32_t(ms) - 1)) == 0) ? 1 : 0;
    if (qualityLevels) *qualityLevels = levels;
    return levels ? OK : ERR_NOTAVAILABLE;
}

Result GlSystem::CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat, Format renderTargetFormat,
                                        Format depthFormat) {
    // Only the depth format is checked; the render target format plays no part.
    return CheckDeviceFormat(adapter, type, adapterFormat, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, depthFormat);
}

Result GlSystem::CreateBackend(uint32_t adapter, DevType type, uint32_t behaviorFlags, const PresentParameters& params,
                               std::unique_ptr<DeviceBackend>* out) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    std::string error;
    std::unique_ptr<GlContext> context;
    void* display = nullptr;
    unsigned long window = 0;
    // A window context is tried only with the SDL backend and an X11 window behind the device
    // window; any failure falls back to a surfaceless context.
    if (params.hDeviceWindow && ActiveWindowBackend() == WindowBackendKind::Sdl &&
        GetNativeX11Window(params.hDeviceWindow, &display, &window)) {
        GlContext::NativeWindow native{display, window};
        context = GlContext::Create(&native, &error);
        if (!context) OutputDebugStringA("[GlSystem::CreateBackend] no context on the window (" + error + "); drawing headless\n");
    }
    if (!context) context = GlContext::Create(nullptr, &error);
    if (!context) {
        OutputDebugStringA("[GlSystem::CreateBackend] " + error + "\n");
        return ERR_NOTAVAILABLE;
    }
    auto device = std::make_unique<GlDevice>(this, std::move(context), params.hDeviceWindow);
    // last_ is set to each new device.
    last_ = device.get();
    *out = std::move(device);
    return OK;
}

// QEL_RENDER_BACKEND=recording picks the recording system outright; otherwise OpenGL is tried, and
// the recording system is used when EGL cannot give one.
std::shared_ptr<RenderSystem> MakeDefaultRenderSystem() {
    const char* choice = std::getenv("QEL_RENDER_BACKEND");
    if (choice && std::strcmp(choice, "recording") == 0) return std::make_shared<RecordingSystem>();
    std::string error;
    if (std::shared_ptr<GlSystem> gl = GlSystem::Open(&error)) return gl;
    OutputDebugStringA("[Direct3DCreate9] no OpenGL through EGL (" + error + "); drawing with the recording system\n");
    return std::make_shared<RecordingSystem>();
}

}  // namespace plat::d3d
