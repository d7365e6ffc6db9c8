/*
 * Provides a process-wide render system slot and a scriptable recording render system for it.
 * RecordingSystem reports a fixed adapter (caps, identifier, display modes, multisample and format
 * support, each adjustable through overrides) and creates RecordingDevice backends. Each device
 * logs calls, copies user-pointer vertex data, hands back results queued per call name or for
 * Present and raster status, and simulates colour clears, fills and stretch copies directly on
 * surface memory. The system keeps raw pointers to its devices and each device clears its own slot
 * when destroyed, so the system must outlive its devices. Results queued on the system before
 * CreateBackend move into the next device created.
 */
#include "platform/render/RecordingBackend.h"

#include <algorithm>
#include <cstring>

#include "platform/render/Device.h"
#include "platform/render/GlDevice.h"
#include "platform/render/PixelFormat.h"

namespace plat::d3d {

// ---- The installed system -------------------------------------------------------------------

namespace {
// One mutex guards both installing and looking up the shared system.
std::mutex g_systemMutex;
std::shared_ptr<RenderSystem> g_system;
}  // namespace

// Swaps the new system in and returns the previous one, so a caller can restore it by installing
// the returned value.
std::shared_ptr<RenderSystem> InstallRenderSystem(std::shared_ptr<RenderSystem> system) {
    std::lock_guard<std::mutex> g(g_systemMutex);
    std::swap(g_system, system);
    return system;
}

std::shared_ptr<RenderSystem> CurrentRenderSystem() {
    std::lock_guard<std::mutex> g(g_systemMutex);
    // Built lazily on the first lookup, and again after a null system was installed.
    if (!g_system) g_system = MakeDefaultRenderSystem();
    return g_system;
}

// ---- RecordingDevice ------------------------------------------------------------------------

RecordingDevice::RecordingDevice(RecordingSystem* system, uint32_t behaviorFlags)
    : system_(system), behavior_(behaviorFlags) {}

// Nulls this device's slot in the system's list so DeviceAt and LastDevice never hand out a
// destroyed device.
RecordingDevice::~RecordingDevice() { system_->Forget(this); }

// Returns a copy taken under the lock, so callers can inspect the log while other threads keep
// recording.
std::vector<std::string> RecordingDevice::Calls() const {
    std::lock_guard<std::mutex> g(callsMutex_);
    return calls_;
}

// rfind at position 0 is a starts-with test; the break adds a call once even when several prefixes
// match, and output keeps recording order. An empty prefix list yields nothing.
std::vector<std::string> RecordingDevice::CallsMatching(std::initializer_list<const char*> prefixes) const {
    std::lock_guard<std::mutex> g(callsMutex_);
    std::vector<std::string> out;
    for (const std::string& c : calls_)
        for (const char* p : prefixes)
            if (c.rfind(p, 0) == 0) {
                out.push_back(c);
                break;
            }
    return out;
}

// Also drops captured vertex data, but queued results and change counts survive.
void RecordingDevice::ClearCalls() {
    std::lock_guard<std::mutex> g(callsMutex_);
    calls_.clear();
    userVertices_.clear();
}

std::vector<std::vector<uint8_t>> RecordingDevice::UserVertexData() const {
    std::lock_guard<std::mutex> g(callsMutex_);
    return userVertices_;
}

// The hook sees every draw, even when recording is off or the draw has no user-pointer data; only
// the two user-pointer kinds are copied.
void RecordingDevice::Draw(const DeviceState& state, const DrawCall& call) {
    if (drawHook) drawHook(state, call);
    if (!recording_ || !call.vertexData) return;
    size_t vertices = 0;
    if (call.kind == DrawCall::Kind::kPrimitiveUP)
        vertices = call.numVertices;
    else if (call.kind == DrawCall::Kind::kIndexedUP)
        vertices = size_t(call.minIndex) + call.numVertices;
    else
        return;
    const auto* bytes = static_cast<const uint8_t*>(call.vertexData);
    std::lock_guard<std::mutex> g(callsMutex_);
    userVertices_.emplace_back(bytes, bytes + vertices * call.vertexStride);
}

// Several results may be queued for the same name; they are consumed in queue order.
void RecordingDevice::QueueCallResult(const std::string& call, Result r) {
    std::lock_guard<std::mutex> g(callsMutex_);
    callResults_.emplace_back(call, r);
}

// Takes the earliest result queued for exactly this name and erases it, so a repeated call gets
// the next one, or false once none remain.
bool RecordingDevice::TakeCallResult(const std::string& call, Result* result) {
    std::lock_guard<std::mutex> g(callsMutex_);
    for (auto it = callResults_.begin(); it != callResults_.end(); ++it) {
        if (it->first != call) continue;
        *result = it->second;
        callResults_.erase(it);
        return true;
    }
    return false;
}

void RecordingDevice::Record(std::string call) {
    std::lock_guard<std::mutex> g(callsMutex_);
    calls_.push_back(std::move(call));
}

// A tag that never changed reads 0; resources sharing a tag share one count.
uint32_t RecordingDevice::ChangeCount(const std::string& tag) const {
    auto it = changes_.find(tag);
    return it == changes_.end() ? 0 : it->second;
}

// First-in first-out; when empty it returns false and leaves *result untouched.
bool RecordingDevice::TakeCooperativeResult(Result* result) {
    if (cooperativeResults_.empty()) return false;
    *result = cooperativeResults_.front();
    cooperativeResults_.pop_front();
    return true;
}

// Every attempt is counted, failures included; only a successful reset adopts the parameters and
// brings the cooperative level back to ok.
Result RecordingDevice::Reset(const PresentParameters& params) {
    ++resets_;
    const Result r = resetHook ? resetHook(params) : OK;
    if (Succeeded(r)) {
        params_ = params;
        cooperative_ = Cooperative::kOk;
    }
    return r;
}

// All arguments are ignored; with nothing queued it returns OK. A queued ERR_DEVICELOST also marks
// the device lost until a Reset succeeds.
Result RecordingDevice::Present(Surface* backBuffer, const Rect* source, const Rect* dest, HWND overrideWindow) {
    ++presents_;
    if (presentResults_.empty()) return OK;
    const Result r = presentResults_.front();
    presentResults_.pop_front();
    if (r == ERR_DEVICELOST) cooperative_ = Cooperative::kLost;
    return r;
}

// With nothing queued every query reports RasterStatus{true, 0}.
Result RecordingDevice::GetRasterStatus(RasterStatus* status) {
    if (rasterStatus_.empty()) {
        *status = RasterStatus{true, 0};
    } else {
        *status = rasterStatus_.front();
        rasterStatus_.pop_front();
    }
    return OK;
}

void RecordingDevice::SetGammaRamp(const GammaRamp& ramp) {
    gamma_ = ramp;
    gammaSet_ = true;
}

// The subresource is ignored; counts are kept per resource tag.
void RecordingDevice::ContentChanged(Resource* resource, uint32_t subresource) { ++changes_[resource->Tag()]; }

namespace {
// Disjoint inputs give an inverted rectangle, which Empty then rejects.
Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
// Zero or negative width or height counts as empty.
bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Colour is ARGB: 0x80FF0000 becomes RGBA {255, 0, 0, 128} on the slow path. The fast path needs
// an encodable non-block format and a rectangle wholly inside the surface; anything else goes
// through an RGBA image and WriteRegion.
void FillRect(Surface* s, const Rect& r, uint32_t color) {
    const Format format = s->GetFormat();
    uint8_t unit[16];
    // EncodeColor returns the encoded byte count and 0 when it cannot encode, which also selects
    // the slow path.
    const uint32_t bpp = IsBlockFormat(format) ? 0 : EncodeColor(format, color, unit);
    if (bpp != 0 && RectInside(r, s->Width(), s->Height())) {
        // Every pixel takes the same bytes: encode once, lay the first row, copy it down.
        const size_t rowBytes = size_t(r.right - r.left) * bpp;
        uint8_t* first = s->Bits() + size_t(r.top) * s->Pitch() + size_t(r.left) * bpp;
        for (size_t x = 0; x < rowBytes; x += bpp) std::memcpy(first + x, unit, bpp);
        for (int32_t y = r.top + 1; y < r.bottom; ++y)
            std::memcpy(s->Bits() + size_t(y) * s->Pitch() + size_t(r.left) * bpp, first, rowBytes);
        return;
    }
    RgbaImage fill;
    fill.Resize(uint32_t(r.right - r.left), uint32_t(r.bottom - r.top));
    const uint8_t rgba[4] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), uint8_t(color >> 24)};
    for (size_t i = 0; i < fill.pixels.size(); i += 4) std::memcpy(&fill.pixels[i], rgba, 4);
    WriteRegion(s->GetFormat(), s->Bits(), s->Pitch(), s->Width(), s->Height(), r, fill);
}
}  // namespace

// The cleared area is viewport ∩ surface ∩ scissor (when scissor testing is on); count 0 clears
// the whole area, otherwise each rect is clipped to it.
void RecordingDevice::Clear(const DeviceState& state, uint32_t count, const Rect* rects, uint32_t flags,
                            uint32_t color, float z, uint32_t stencil) {
    // Only the colour target's contents are kept; depth and stencil are not simulated.
    Surface* target = state.renderTargets[0];
    // Rejected clears return before MarkChanged, so the target's contents are not reported as
    // changed.
    if (!(flags & CLEAR_TARGET) || !target || !IsConvertibleFormat(target->GetFormat())) return;
    const Viewport& v = state.viewport;
    // Viewport X 100, Y 50, Width 200, Height 100 gives {100, 50, 300, 150}.
    Rect area{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
    area = Intersect(area, Rect{0, 0, int32_t(target->Width()), int32_t(target->Height())});
    if (state.renderStates[RS_SCISSORTESTENABLE]) area = Intersect(area, state.scissor);
    if (count == 0) {
        if (!Empty(area)) FillRect(target, area, color);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const Rect r = Intersect(area, rects[i]);
            if (!Empty(r)) FillRect(target, r, color);
        }
    }
    // Marked even if every rectangle was clipped away and nothing was filled.
    target->MarkChanged();
}

// Both rectangles are dereferenced, so callers must pass them. The source region is read as RGBA,
// resampled to the destination size and written back; TEXF_LINEAR selects linear filtering and
// every other filter point sampling.
Result RecordingDevice::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                                    uint32_t filter) {
    // Depth sources report success without copying anything, and the destination is not marked
    // changed.
    if (IsDepthFormat(source->GetFormat())) return OK;  // depth contents are not simulated
    RgbaImage src;
    if (!ReadRegion(source->GetFormat(), source->Bits(), source->Pitch(), source->Width(), source->Height(),
                    *sourceRect, &src))
        return ERR_INVALIDCALL;
    const RgbaImage out = Resample(src, uint32_t(destRect->right - destRect->left),
                                   uint32_t(destRect->bottom - destRect->top),
                                   filter == TEXF_LINEAR ? kFilterLinear : kFilterPoint);
    if (!WriteRegion(dest->GetFormat(), dest->Bits(), dest->Pitch(), dest->Width(), dest->Height(), *destRect, out))
        return ERR_INVALIDCALL;
    dest->MarkChanged();
    return OK;
}

// The rectangle is required and is not clipped here; non-convertible formats fail before anything
// is written.
Result RecordingDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
    if (!IsConvertibleFormat(surface->GetFormat())) return ERR_INVALIDCALL;
    FillRect(surface, *rect, color);
    surface->MarkChanged();
    return OK;
}

// ---- RecordingSystem ------------------------------------------------------------------------

RecordingSystem::RecordingSystem() {
    // Only the HAL device type is served; GetDeviceCaps and CreateBackend refuse every other type.
    caps_.DeviceType = DEVTYPE_HAL;
    caps_.AdapterOrdinal = 0;
    caps_.Caps2 = CAPS2_FULLSCREENGAMMA | CAPS2_CANCALIBRATEGAMMA | CAPS2_CANMANAGERESOURCE | CAPS2_DYNAMICTEXTURES |
                  CAPS2_CANAUTOGENMIPMAP;
    caps_.DevCaps2 = DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps_.PrimitiveMiscCaps = PMISCCAPS_SEPARATEALPHABLEND;
    caps_.RasterCaps = PRASTERCAPS_SCISSORTEST;
    caps_.TextureCaps = PTEXTURECAPS_POW2 | PTEXTURECAPS_NONPOW2CONDITIONAL | PTEXTURECAPS_ALPHA |
                        PTEXTURECAPS_CUBEMAP | PTEXTURECAPS_MIPMAP;
    caps_.StencilCaps = STENCILCAPS_KEEP | STENCILCAPS_ZERO | STENCILCAPS_REPLACE | STENCILCAPS_INCRSAT |
                        STENCILCAPS_DECRSAT | STENCILCAPS_INVERT | STENCILCAPS_INCR | STENCILCAPS_DECR |
                        STENCILCAPS_TWOSIDED;
    caps_.TextureOpCaps = TEXOPCAPS_DOTPRODUCT3 | 0x3FF;
    caps_.DeclTypes = DTCAPS_UBYTE4 | DTCAPS_UBYTE4N;
    caps_.MaxTextureWidth = caps_.MaxTextureHeight = 4096;
    caps_.MaxAnisotropy = 16;
    caps_.MaxTextureBlendStages = 8;
    caps_.MaxSimultaneousTextures = 8;
    caps_.MaxActiveLights = 8;
    caps_.MaxUserClipPlanes = 6;
    caps_.MaxStreams = 16;
    caps_.MaxPrimitiveCount = 0xFFFFF;
    caps_.MaxVertexIndex = 0xFFFFFF;
    caps_.MaxPointSize = 64.0f;
    caps_.VertexShaderVersion = VS_VERSION(3, 0);
    caps_.MaxVertexShaderConst = 256;
    caps_.PixelShaderVersion = PS_VERSION(3, 0);
    caps_.NumSimultaneousRTs = 4;
    caps_.PixelShader1xMaxValue = 8.0f;

    identifier_.Driver = "recording.drv";
    identifier_.Description = "Recording Render Device";
    identifier_.DeviceName = "\\\\.\\DISPLAY1";
    // Packs four 16-bit parts, highest first, giving driver version 6.14.10.1.
    identifier_.DriverVersion = (int64_t(6) << 48) | (int64_t(14) << 32) | (int64_t(10) << 16) | 1;
    identifier_.VendorId = 0xFFFF;
    identifier_.DeviceId = 0x0001;
    identifier_.WHQLLevel = 1;

    desktop_ = DisplayMode{1920, 1080, 60, FMT_X8R8G8B8};
    // Each of the two formats gets 6 sizes × 2 refresh rates = 12 modes, in size order with 60 Hz
    // before 75 Hz.
    const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (Format f : {FMT_R5G6B5, FMT_X8R8G8B8}) {
        std::vector<DisplayMode> list;
        for (const auto& s : sizes)
            for (uint32_t hz : {60u, 75u}) list.push_back(DisplayMode{s[0], s[1], hz, f});
        modes_[f] = list;
    }
    // Maps multisample type to quality levels; an unlisted type reports 0 levels and fails the
    // check.
    multisample_[MULTISAMPLE_NONE] = 1;
    multisample_[MULTISAMPLE_NONMASKABLE] = 4;
    multisample_[2] = 1;
    multisample_[4] = 1;
}

RecordingSystem::~RecordingSystem() = default;

// Models of 3 or more clamp to 3.0 with four render targets and float blending; a model of 2 gives
// VS/PS 2.0, one target and no float blending.
void RecordingSystem::SetShaderModel(uint32_t model) {
    const uint32_t major = model >= 3 ? 3 : model;
    caps_.VertexShaderVersion = VS_VERSION(major, 0);
    caps_.PixelShaderVersion = PS_VERSION(major, 0);
    caps_.NumSimultaneousRTs = model >= 3 ? 4 : 1;
    floatBlending_ = model >= 3;
}

// Overrides are keyed by the exact usage mask, so a combined usage needs its own entry; they win
// over DefaultFormatSupport in CheckDeviceFormat.
void RecordingSystem::SetFormatSupport(ResourceType rtype, uint32_t usage, uint32_t format, bool supported) {
    formatOverrides_[{rtype, usage, format}] = supported;
}

// Also returns null for a device that has been destroyed.
RecordingDevice* RecordingSystem::DeviceAt(size_t index) const { return index < devices_.size() ? devices_[index] : nullptr; }

RecordingDevice* RecordingSystem::LastDevice() const { return devices_.empty() ? nullptr : devices_.back(); }

// Slots are nulled rather than erased so the indices of later devices stay stable for DeviceAt.
void RecordingSystem::Forget(RecordingDevice* device) {
    for (auto& d : devices_)
        if (d == device) d = nullptr;
}

// The adapter index is ignored; every adapter reports the same identifier.
Result RecordingSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    *out = identifier_;
    return OK;
}

std::vector<std::string> RecordingSystem::HelperCalls() const {
    std::lock_guard<std::mutex> g(helperMutex_);
    return helperCalls_;
}

void RecordingSystem::RecordHelperCall(const std::string& call) {
    std::lock_guard<std::mutex> g(helperMutex_);
    helperCalls_.push_back(call);
}

Result RecordingSystem::GetDeviceCaps(uint32_t adapter, DevType type, Caps* out) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    *out = caps_;
    return OK;
}

Result RecordingSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) {
    *out = desktop_;
    return OK;
}

std::vector<DisplayMode> RecordingSystem::AdapterModes(uint32_t adapter, Format format) {
    auto it = modes_.find(format);
    return it == modes_.end() ? std::vector<DisplayMode>{} : it->second;
}

// Checks run in order: depth-stencil decides alone; a blending query on A16B16G16R16F returns
// floatBlending_ directly, while A8R8G8B8, X8R8G8B8 and R5G6B5 fall through to the render-target
// and resource checks.
bool RecordingSystem::DefaultFormatSupport(uint32_t usage, ResourceType rtype, uint32_t format) const {
    const bool floatFormat = format == FMT_R16F || format == FMT_R32F || format == FMT_A16B16G16R16F;
    if (usage & USAGE_DEPTHSTENCIL)
        return (rtype == RTYPE_SURFACE || rtype == RTYPE_TEXTURE) &&
               (format == FMT_D16 || format == FMT_D24S8 || format == FMT_D24X8);
    if (usage & USAGE_QUERY_POSTPIXELSHADER_BLENDING) {
        if (format == FMT_A16B16G16R16F) return floatBlending_;
        if (format != FMT_A8R8G8B8 && format != FMT_X8R8G8B8 && format != FMT_R5G6B5) return false;
    }
    if (usage & USAGE_RENDERTARGET) {
        if (rtype == RTYPE_VOLUMETEXTURE) return false;
        return format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R5G6B5 ||
               format == FMT_A1R5G5B5 || format == FMT_X1R5G5B5 || floatFormat;
    }
    // Volume textures accept no 16-bit or float formats.
    if (rtype == RTYPE_VOLUMETEXTURE)
        return format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_L8 || format == FMT_A8 ||
               format == FMT_DXT1 || format == FMT_DXT3 || format == FMT_DXT5;
    if (rtype == RTYPE_SURFACE || rtype == RTYPE_TEXTURE || rtype == RTYPE_CUBETEXTURE) {
        switch (format) {
            case FMT_A8R8G8B8:
            case FMT_X8R8G8B8:
            case FMT_R5G6B5:
            case FMT_X1R5G5B5:
            case FMT_A1R5G5B5:
            case FMT_A4R4G4B4:
            case FMT_A8:
            case FMT_L8:
            case FMT_A8L8:
            case FMT_DXT1:
            case FMT_DXT3:
            case FMT_DXT5:
            case FMT_R16F:
            case FMT_R32F:
            case FMT_A16B16G16R16F: return true;
            default: return false;
        }
    }
    return false;
}

Result RecordingSystem::CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                          ResourceType rtype, uint32_t checkFormat) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    // Any adapter format besides these two is refused before overrides are consulted.
    if (adapterFormat != FMT_X8R8G8B8 && adapterFormat != FMT_R5G6B5) return ERR_NOTAVAILABLE;
    auto it = formatOverrides_.find({rtype, usage, checkFormat});
    const bool ok = it != formatOverrides_.end() ? it->second : DefaultFormatSupport(usage, rtype, checkFormat);
    return ok ? OK : ERR_NOTAVAILABLE;
}

// Format and windowed are ignored; qualityLevels may be null.
Result RecordingSystem::CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format, bool windowed,
                                                   MultiSampleType ms, uint32_t* qualityLevels) {
    auto it = multisample_.find(ms);
    const uint32_t levels = it == multisample_.end() ? 0 : it->second;
    if (qualityLevels) *qualityLevels = levels;
    return levels ? OK : ERR_NOTAVAILABLE;
}

Result RecordingSystem::CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                               Format renderTargetFormat, Format depthFormat) {
    // Overrides are keyed on the depth format alone; the render-target format plays no part, and
    // without an override only D16, D24S8 and D24X8 match.
    auto it = depthMatch_.find(depthFormat);
    if (it != depthMatch_.end()) return it->second ? OK : ERR_NOTAVAILABLE;
    return DefaultFormatSupport(USAGE_DEPTHSTENCIL, RTYPE_SURFACE, depthFormat) ? OK : ERR_NOTAVAILABLE;
}

Result RecordingSystem::CreateBackend(uint32_t adapter, DevType type, uint32_t behaviorFlags,
                                      const PresentParameters& params, std::unique_ptr<DeviceBackend>* out) {
    if (type != DEVTYPE_HAL) return ERR_NOTAVAILABLE;
    // A failing hook vetoes creation and no device is made.
    if (createHook) {
        const Result r = createHook(behaviorFlags, params);
        if (Failed(r)) return r;
    }
    auto device = std::make_unique<RecordingDevice>(this, behaviorFlags);
    device->SetAvailableTextureMem(textureMem_);
    // Pending results move to this device and are cleared, so only the next device created
    // receives them.
    for (const auto& [call, r] : deviceCallResults_) device->QueueCallResult(call, r);
    deviceCallResults_.clear();
    // The raw pointer is recorded before ownership passes to the caller.
    devices_.push_back(device.get());
    *out = std::move(device);
    return OK;
}

}  // namespace plat::d3d
