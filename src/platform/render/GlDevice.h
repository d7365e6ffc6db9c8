#pragma once
// The OpenGL render system and device backend: what the device draws reaches pixels, in
// a window or headless (EGL surfaceless, Mesa's software rasteriser in CI).
//
// All drawing goes into framebuffer objects; the back buffer is one of them, shown by
// Present (resolving multisampling) or, headless, kept for reading back. Rows run
// top-down in every texture and target, depth runs 0..1 and pixel centres lie on integer
// coordinates, as the device's callers expect; the programs' final position fix and clip
// control (or its 3.3 replacement) make that so.
//
// The render thread is the thread that created the device: OpenGL runs there only, until
// the device hands it to another thread (ReleaseRenderThread, AcquireRenderThread).
// Resources change on any thread under the device lock; their contents are uploaded at the
// render thread's next use, and the objects of resources released elsewhere are deleted
// at its next frame.
#include <array>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/render/Backend.h"
#include "platform/render/GlContext.h"
#include "platform/render/GlFixedFunction.h"
#include "platform/render/GlPrograms.h"
#include "platform/render/PixelFormat.h"

namespace plat::d3d {

class GlSystem;
struct GlFormat;

class GlDevice final : public DeviceBackend {
public:
    GlDevice(GlSystem* system, std::unique_ptr<GlContext> context, HWND window);
    ~GlDevice() override;

    // ---- For tests and tools ----
    // The context is lost from now on (as a driver reset would do).
    void LoseContextForTest();
    // The last presented frame, resolved, as 8-bit RGBA rows top-down.
    bool ReadPresentedFrame(RgbaImage* out);
    const GlContextFacts& Facts() const { return context_->Facts(); }
    // Whether Present shows frames in a window (false: headless).
    bool DrawsToWindow() const { return context_->HasWindow(); }

    // ---- DeviceBackend ----
    Cooperative CooperativeLevel() override;
    Result Reset(const PresentParameters& params) override;
    Result Present(Surface* backBuffer, const Rect* source, const Rect* dest, HWND overrideWindow) override;
    Result GetRasterStatus(RasterStatus* status) override;
    void SetGammaRamp(const GammaRamp& ramp) override;
    uint32_t AvailableTextureMem() override;
    void BeginScene() override;
    void EndScene() override {}
    void Clear(const DeviceState& state, uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override;
    void Draw(const DeviceState& state, const DrawCall& call) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override;
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;
    void OcclusionBegin() override;
    uint32_t OcclusionResult() override;
    void ContentChanged(Resource* resource, uint32_t subresource) override;
    void SyncToCpu(Resource* resource) override;
    void ResourceDestroyed(Resource* resource) override;
    Result ShaderCreated(ShaderObject* shader, std::string* error) override;
    void ShaderDestroyed(ShaderObject* shader) override;
    bool NeedsPrograms() const override { return true; }
    bool WantsRecords() const override { return false; }
    void Record(std::string call) override {}
    // The context leaves the thread that drew so far and becomes current on the new one.
    void ReleaseRenderThread() override;
    void AcquireRenderThread() override;

private:
    // The GL side of a resource: a texture (levels and faces), a renderbuffer (multisampled
    // and depth surfaces of their own) or a buffer.
    struct GlObject {
        uint32_t texture = 0, renderbuffer = 0, buffer = 0;
        uint32_t target = 0;  // GL texture target
        const GlFormat* format = nullptr;
        bool decodeOnCpu = false;        // uploaded as 8-bit RGBA
        std::vector<uint8_t> dirty;      // per sub-resource (buffers: one)
        uint32_t bufferSize = 0;
    };
    struct ShaderData;

    bool Enter();
    void FlushDeletions();
    void ForgetGlObjects(bool deleteObjects);
    void SetUpContext();
    GlObject* Prepare(Resource* resource);
    void Upload(Resource* resource, GlObject* object);
    void UploadLevel(Surface* level, GlObject* object, uint32_t target);
    // The GL object a surface draws into or reads from: attaches it to the framebuffer
    // currently bound at `fboTarget`.
    bool Attach(uint32_t fboTarget, uint32_t attachment, Surface* surface);
    uint32_t FramebufferFor(Surface* const* colors, Surface* depth);
    bool BindReadSurface(Surface* surface, uint32_t* fbo);
    void ReadBack(Surface* surface);
    void ApplyRasterState(const DeviceState& state);
    void CheckStateValues(const DeviceState& state);
    void BindTextures(const DeviceState& state, const std::vector<const ProgramSource::Sampler*>& samplers);
    uint32_t SamplerFor(const DeviceState& state, uint32_t slot, bool shadow);
    GlStage* FixedStage(const std::string& key, bool vertex, const DeviceState& state,
                        const std::vector<VertexInput>& layout, const std::array<SamplerKind, 8>& samplers);
    void SetPosFix(const GlLinked& linked, const DeviceState& state);
    void LogOnce(const std::string& message);
    Surface* ResolvedBackBuffer(uint32_t* fbo);

    GlSystem* system_;
    std::unique_ptr<GlContext> context_;
    HWND window_;
    std::thread::id renderThread_;
    PresentParameters params_{};
    std::unordered_map<Resource*, GlObject> objects_;
    std::vector<uint32_t> deadTextures_, deadRenderbuffers_, deadBuffers_;
    std::vector<std::shared_ptr<GlStage>> deadStages_;
    std::vector<std::weak_ptr<GlStage>> shaderStages_;  // of the live shader objects
    struct FramebufferEntry {
        std::array<Surface*, 5> surfaces;
        std::array<Resource*, 5> owners;  // what each surface belongs to (compared only)
        uint32_t fbo;
    };
    std::vector<FramebufferEntry> framebuffers_;
    GlPrograms programs_;
    std::unordered_map<std::string, std::shared_ptr<GlStage>> fixedStages_;
    std::map<std::array<uint32_t, 11>, uint32_t> samplers_;
    uint32_t vao_ = 0, streamVertices_ = 0, streamIndices_ = 0, readFbo_ = 0, drawFbo_ = 0, stretchFbo_ = 0;
    uint32_t frontTexture_ = 0, frontFbo_ = 0, frontWidth_ = 0, frontHeight_ = 0;
    uint32_t occlusionQuery_ = 0;
    bool occlusionActive_ = false;
    bool havePresented_ = false;
    bool lossReported_ = false;
    std::vector<std::string> logged_;
    Surface* backBuffer_ = nullptr;  // the device's, as seen at the last draw or present
};

class GlSystem final : public RenderSystem {
public:
    // Opens the system on the surfaceless platform or, when the window system runs its
    // SDL2 backend, on its windows. Null with `error` when no EGL display can be made.
    static std::shared_ptr<GlSystem> Open(std::string* error);
    ~GlSystem() override;

    GlDevice* LastDevice() const { return last_; }
    void Forget(GlDevice* device) {
        if (last_ == device) last_ = nullptr;
    }

    uint32_t AdapterCount() override { return 1; }
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* out) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override;
    std::vector<DisplayMode> AdapterModes(uint32_t adapter, Format format) override;
    Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage, ResourceType rtype,
                             uint32_t checkFormat) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format, bool windowed,
                                      MultiSampleType ms, uint32_t* qualityLevels) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat, Format renderTargetFormat,
                                  Format depthFormat) override;
    bool SupportsOcclusionQueries() override { return true; }
    Result CreateBackend(uint32_t adapter, DevType type, uint32_t behaviorFlags, const PresentParameters& params,
                         std::unique_ptr<DeviceBackend>* out) override;

    uint32_t TextureMemory() const { return textureMemory_; }
    // Changes the capabilities devices report from now on (a device without pixel shaders,
    // without UBYTE4N declarations, without separate alpha blending ...); what the backend
    // draws stays the same.
    void SetCapsAdjustment(std::function<void(Caps&)> adjust) { adjustCaps_ = std::move(adjust); }

private:
    GlSystem() = default;
    std::function<void(Caps&)> adjustCaps_;
    GlContextFacts facts_;
    DisplayMode desktop_{};
    std::vector<DisplayMode> modes_;
    uint32_t textureMemory_ = 512u << 20;
    bool windowed_ = false;  // devices draw into the window system's SDL2 windows
    GlDevice* last_ = nullptr;
};

// The system Direct3DCreate9 opens by default: OpenGL, or the recording system when
// QEL_RENDER_BACKEND=recording or when no EGL display can be made (with one log line).
std::shared_ptr<RenderSystem> MakeDefaultRenderSystem();

}  // namespace plat::d3d
