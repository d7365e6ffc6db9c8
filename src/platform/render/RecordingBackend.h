#pragma once
// The recording backend: a render system and device backend that execute nothing on a
// display. Resources keep their real contents (the device holds them in CPU memory);
// clears, colour fills and stretches change those contents; draws do not rasterise. Every
// call the device receives is recorded as a line of text ("SetRenderState(ZENABLE, 1)",
// "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)"), so tests compare a frame's calls
// with an expected list.
//
// What the platform would decide is scripted: the adapter's identity, capabilities,
// display modes, format and multisample support, device creation failures, the device's
// cooperative level (loss and reset), present and reset results, raster status, occlusion
// results and the available texture memory.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/render/Backend.h"

namespace plat::d3d {

class RecordingSystem;

class RecordingDevice final : public DeviceBackend {
public:
    RecordingDevice(RecordingSystem* system, uint32_t behaviorFlags);
    ~RecordingDevice() override;

    // ---- Script ----
    // The platform takes the device away (a full-screen window lost the focus) ...
    void LoseDevice() { cooperative_ = Cooperative::kLost; }
    // ... and allows it to be reset again.
    void AllowReset() { cooperative_ = Cooperative::kCanReset; }
    Cooperative Level() const { return cooperative_; }
    // Answers of the next TestCooperativeLevel calls, taken before the level above (for
    // results a loss and a reset do not give, such as a driver failure).
    void QueueCooperativeResult(Result r) { cooperativeResults_.push_back(r); }
    // Results of the next presents (then OK).
    void QueuePresentResult(Result r) { presentResults_.push_back(r); }
    // The result of the next call recorded as `call` ("SetTransform(VIEW)"), which then
    // changes nothing. Only the operations that ask for it take it: SetTransform and the
    // creation of textures, vertex buffers and index buffers (a refused size or format);
    // "CreateVertexShader", "CreatePixelShader" and "UpdateTexture" are matched by name
    // alone; "BeginScene()", "EndScene()" and "GetSurfaceLevel(TAG, LEVEL)" (a texture's tag).
    // Locks of vertex and index buffers take "Lock(vb#7)" for that buffer, or "Lock(vb)" and
    // "Lock(ib)" for the next lock of any buffer of the kind; a failed one is recorded, a
    // successful lock is not. Unlocks take "Unlock(vb#7)", "Unlock(vb)" and "Unlock(ib)" the
    // same way (the buffer is unlocked whatever the answer).
    void QueueCallResult(const std::string& call, Result r);
    // Decides every reset; OK when unset. A failed reset leaves the device not reset.
    std::function<Result(const PresentParameters&)> resetHook;
    // Sees every draw the device lets through, with the state it is made in (tools that print
    // what a frame draws); runs under the device lock, so it only reads.
    std::function<void(const DeviceState&, const DrawCall&)> drawHook;
    // Raster status readings, one per call; when none are queued: in vertical blank.
    void QueueRasterStatus(RasterStatus s) { rasterStatus_.push_back(s); }
    void SetOcclusionResult(uint32_t samples) { occlusion_ = samples; }
    void SetAvailableTextureMem(uint32_t bytes) { textureMem_ = bytes; }
    void SetRecording(bool on) { recording_ = on; }

    // ---- Observations ----
    std::vector<std::string> Calls() const;
    // The recorded calls whose text starts with one of the prefixes, in order.
    std::vector<std::string> CallsMatching(std::initializer_list<const char*> prefixes) const;
    void ClearCalls();
    uint32_t BehaviorFlags() const { return behavior_; }
    const PresentParameters& Parameters() const { return params_; }
    uint32_t PresentCount() const { return presents_; }
    uint32_t ResetCount() const { return resets_; }
    const GammaRamp& LastGammaRamp() const { return gamma_; }
    bool GammaRampSet() const { return gammaSet_; }
    // How often each resource tag was reported changed (the uploads a GPU backend would do).
    uint32_t ChangeCount(const std::string& tag) const;
    // The vertex bytes of every user-memory draw made while recording, in order.
    std::vector<std::vector<uint8_t>> UserVertexData() const;

    // ---- DeviceBackend ----
    Cooperative CooperativeLevel() override { return cooperative_; }
    bool TakeCooperativeResult(Result* result) override;
    bool TakeCallResult(const std::string& call, Result* result) override;
    Result Reset(const PresentParameters& params) override;
    Result Present(Surface* backBuffer, const Rect* source, const Rect* dest, HWND overrideWindow) override;
    Result GetRasterStatus(RasterStatus* status) override;
    void SetGammaRamp(const GammaRamp& ramp) override;
    uint32_t AvailableTextureMem() override { return textureMem_; }
    void BeginScene() override {}
    void EndScene() override {}
    void Clear(const DeviceState& state, uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override;
    void Draw(const DeviceState& state, const DrawCall& call) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override;
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;
    uint32_t OcclusionResult() override { return occlusion_; }
    void ContentChanged(Resource* resource, uint32_t subresource) override;
    void SyncToCpu(Resource* resource) override {}
    void ResourceDestroyed(Resource* resource) override {}
    Result ShaderCreated(ShaderObject* shader, std::string* error) override { return OK; }
    void ShaderDestroyed(ShaderObject* shader) override {}
    bool NeedsPrograms() const override { return false; }
    bool WantsRecords() const override { return recording_; }
    void Record(std::string call) override;

private:
    friend class RecordingSystem;
    RecordingSystem* system_;
    uint32_t behavior_;
    PresentParameters params_{};
    Cooperative cooperative_ = Cooperative::kOk;
    std::deque<Result> presentResults_;
    std::deque<Result> cooperativeResults_;
    std::deque<RasterStatus> rasterStatus_;
    std::deque<std::pair<std::string, Result>> callResults_;
    uint32_t occlusion_ = 0;
    uint32_t textureMem_ = 256u << 20;
    bool recording_ = true;
    uint32_t presents_ = 0;
    uint32_t resets_ = 0;
    GammaRamp gamma_{};
    bool gammaSet_ = false;
    mutable std::mutex callsMutex_;
    std::vector<std::string> calls_;
    std::vector<std::vector<uint8_t>> userVertices_;
    std::map<std::string, uint32_t> changes_;
};

class RecordingSystem final : public RenderSystem {
public:
    // A shader-model-3 class adapter on a 1920x1080 X8R8G8B8 desktop at 60 Hz.
    RecordingSystem();
    ~RecordingSystem() override;

    // ---- Script ----
    Caps& MutableCaps() { return caps_; }
    // Shader model 2: vertex and pixel shader 2.0, one render target, no floating-point
    // blending; 3 is the default.
    void SetShaderModel(uint32_t model);
    AdapterIdentifier& MutableIdentifier() { return identifier_; }
    void SetDesktopMode(const DisplayMode& mode) { desktop_ = mode; }
    // Modes listed per format (replacing the defaults for that format).
    void SetModes(Format format, std::vector<DisplayMode> modes) { modes_[format] = std::move(modes); }
    // Overrides the answer of CheckDeviceFormat for one (resource type, usage, format).
    void SetFormatSupport(ResourceType rtype, uint32_t usage, uint32_t format, bool supported);
    // Quality levels of a multisample type (0: refused), for every format.
    void SetMultiSample(MultiSampleType type, uint32_t qualityLevels) { multisample_[type] = qualityLevels; }
    void SetDepthStencilMatch(Format depth, bool matches) { depthMatch_[depth] = matches; }
    void SetOcclusionQueries(bool supported) { occlusion_ = supported; }
    // The texture memory devices made from now on report (a device can change its own).
    void SetTextureMemory(uint32_t bytes) { textureMem_ = bytes; }
    // Pads the rows of every surface made afterwards to a multiple of `bytes`.
    void SetPitchAlignment(uint32_t bytes) { pitchAlignment_ = bytes ? bytes : 1; }
    uint32_t PitchAlignment() override { return pitchAlignment_; }
    // A call result (as RecordingDevice::QueueCallResult) handed to the next device made: for
    // the calls a start-up makes right after it creates its device.
    void QueueDeviceCallResult(const std::string& call, Result r) { deviceCallResults_.emplace_back(call, r); }
    // Decides every device creation before the defaults (OK lets it proceed).
    std::function<Result(uint32_t behaviorFlags, const PresentParameters&)> createHook;

    // The helper calls made without a device ("D3DXAssembleShader(...)" with the program
    // text), in order.
    std::vector<std::string> HelperCalls() const;
    void RecordHelperCall(const std::string& call) override;

    // The backends of the devices made, oldest first (null once a device is gone).
    RecordingDevice* DeviceAt(size_t index) const;
    RecordingDevice* LastDevice() const;
    size_t DeviceCount() const { return devices_.size(); }

    // ---- RenderSystem ----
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
    bool SupportsOcclusionQueries() override { return occlusion_; }
    Result CreateBackend(uint32_t adapter, DevType type, uint32_t behaviorFlags, const PresentParameters& params,
                         std::unique_ptr<DeviceBackend>* out) override;

private:
    friend class RecordingDevice;
    bool DefaultFormatSupport(uint32_t usage, ResourceType rtype, uint32_t format) const;
    void Forget(RecordingDevice* device);

    Caps caps_{};
    AdapterIdentifier identifier_;
    DisplayMode desktop_{};
    std::map<uint32_t, std::vector<DisplayMode>> modes_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, bool> formatOverrides_;
    std::map<uint32_t, uint32_t> multisample_;
    std::map<uint32_t, bool> depthMatch_;
    bool occlusion_ = true;
    uint32_t textureMem_ = 256u << 20;
    uint32_t pitchAlignment_ = 1;
    bool floatBlending_ = true;
    std::vector<RecordingDevice*> devices_;
    std::vector<std::pair<std::string, Result>> deviceCallResults_;
    mutable std::mutex helperMutex_;
    std::vector<std::string> helperCalls_;
};

// Installs a recording system for the life of the scope (tests).
class ScopedRenderSystem {
public:
    explicit ScopedRenderSystem(std::shared_ptr<RenderSystem> system)
        : previous_(InstallRenderSystem(std::move(system))) {}
    ~ScopedRenderSystem() { InstallRenderSystem(previous_); }
    ScopedRenderSystem(const ScopedRenderSystem&) = delete;
    ScopedRenderSystem& operator=(const ScopedRenderSystem&) = delete;

private:
    std::shared_ptr<RenderSystem> previous_;
};

}  // namespace plat::d3d
