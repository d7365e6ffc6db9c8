#pragma once
// The seam between the render device and what executes its work.
//
// The device (Device.h) keeps everything a caller can observe: the states with their
// defaults, the bound objects, and every resource's contents in CPU memory, so resources
// can be created and filled on any thread under the device lock. A backend is told what
// changed and does the work that needs the display: it clears and draws with the state the
// device hands it, presents, reports the device's cooperative level (loss and reset), and
// uploads resource contents it has been told changed. A GPU backend does those uploads on
// the render thread, at the next draw that uses the resource.
//
// A RenderSystem stands for the display adapter: its identity, capabilities, modes and
// format support, and it makes one DeviceBackend per device.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/D3DTypes.h"

namespace plat::d3d {

class Device;
class Resource;
class Surface;
class ShaderObject;
struct DeviceState;

// What the platform says of the device, asked by TestCooperativeLevel and by Present.
enum class Cooperative { kOk, kLost, kCanReset };

struct DrawCall {
    enum class Kind { kPrimitive, kIndexed, kPrimitiveUP, kIndexedUP } kind;
    PrimitiveType type;
    int32_t baseVertex;       // indexed draws
    uint32_t minIndex;        // indexed draws
    uint32_t numVertices;     // indexed draws
    uint32_t start;           // start vertex or start index
    uint32_t primitiveCount;
    // User-memory draws: the caller's data, valid for the call only.
    const void* vertexData;
    uint32_t vertexStride;
    const void* indexData;
    Format indexFormat;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // Every call below runs under the device lock.
    virtual Cooperative CooperativeLevel() = 0;
    // An answer of TestCooperativeLevel that the cooperative level does not express (a
    // driver failure), taken once; false when there is none.
    virtual bool TakeCooperativeResult(Result* result) { return false; }
    // A result scripted for the next call of this text ("SetTransform(VIEW)"), taken once;
    // false when there is none and the call does its work.
    virtual bool TakeCallResult(const std::string& call, Result* result) { return false; }
    // The device has been reset (or created) with these parameters; an error leaves the
    // device not reset.
    virtual Result Reset(const PresentParameters& params) = 0;
    // Shows the back buffer (the device's, handed in) and starts the next frame.
    virtual Result Present(Surface* backBuffer, const Rect* source, const Rect* dest, HWND overrideWindow) = 0;
    virtual Result GetRasterStatus(RasterStatus* status) = 0;
    virtual void SetGammaRamp(const GammaRamp& ramp) = 0;
    virtual uint32_t AvailableTextureMem() = 0;

    // Frame work with the device's state at the time of the call.
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual void Clear(const DeviceState& state, uint32_t count, const Rect* rects, uint32_t flags,
                       uint32_t color, float z, uint32_t stencil) = 0;
    virtual void Draw(const DeviceState& state, const DrawCall& call) = 0;
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest,
                               const Rect* destRect, uint32_t filter) = 0;
    virtual Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) = 0;
    // Occlusion queries: counting starts at an occlusion query's begin; the result is the
    // samples that passed between that begin and the end.
    virtual void OcclusionBegin() {}
    virtual uint32_t OcclusionResult() = 0;

    // A resource's CPU contents changed (an unlock, an update, a load): a GPU backend
    // uploads the sub-resource before its next use. `subresource` is the level (for a cube,
    // face * levels + level), or ~0u for all of it.
    virtual void ContentChanged(Resource* resource, uint32_t subresource) = 0;
    // A render target's contents are about to be read on the CPU: a GPU backend copies the
    // rendered pixels back first.
    virtual void SyncToCpu(Resource* resource) = 0;
    virtual void ResourceDestroyed(Resource* resource) = 0;

    // A shader object was made: its bytecode has been checked, or it holds a program of
    // the seam. A failure fails the creation, with the reason in `error`. A GPU backend
    // translates and compiles here (on the render thread; made elsewhere, at first use).
    virtual Result ShaderCreated(ShaderObject* shader, std::string* error) = 0;
    virtual void ShaderDestroyed(ShaderObject* shader) = 0;
    // Whether draws run only through programs: an effect pass without one cannot be drawn.
    virtual bool NeedsPrograms() const = 0;

    // The drawing thread given up by the thread that drew so far, and taken by the thread
    // that draws from now on (Device::ReleaseRenderThread). A backend that draws on any
    // thread does nothing.
    virtual void ReleaseRenderThread() {}
    virtual void AcquireRenderThread() {}

    // Recording: when true, the device describes every call it receives to Record.
    virtual bool WantsRecords() const = 0;
    virtual void Record(std::string call) = 0;
};

class RenderSystem {
public:
    virtual ~RenderSystem() = default;

    virtual uint32_t AdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
    // Every mode of one format, in the adapter's order.
    virtual std::vector<DisplayMode> AdapterModes(uint32_t adapter, Format format) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat,
                                     uint32_t usage, ResourceType rtype, uint32_t checkFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format,
                                              bool windowed, MultiSampleType ms,
                                              uint32_t* qualityLevels) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthFormat) = 0;
    virtual bool SupportsOcclusionQueries() = 0;
    // Rows of locked surfaces start this many bytes apart at least (drivers pad them).
    virtual uint32_t PitchAlignment() { return 1; }
    // The helper library's calls that involve no device (shader assembly) are told to the
    // installed system, which may record them.
    virtual void RecordHelperCall(const std::string& call) {}
    // Makes the backend of a new device, or fails with the result CreateDevice returns.
    virtual Result CreateBackend(uint32_t adapter, DevType type, uint32_t behaviorFlags,
                                 const PresentParameters& params,
                                 std::unique_ptr<DeviceBackend>* out) = 0;
};

// The system that Direct3DCreate9 opens. Until one is installed, the default serves (see
// MakeDefaultRenderSystem in GlDevice.h). Installing returns the previous one.
std::shared_ptr<RenderSystem> InstallRenderSystem(std::shared_ptr<RenderSystem> system);
std::shared_ptr<RenderSystem> CurrentRenderSystem();

}  // namespace plat::d3d
