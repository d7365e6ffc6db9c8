#pragma once
// The render device: the display adapter object (Direct3D), the device, and the resources
// it makes. They follow the object model the client was written against: reference
// counts (AddRef/Release), out-parameters, result codes, and the device's rules on pools,
// locking and device loss. Every resource keeps its contents in CPU memory; a backend
// (Backend.h) is told what changed.
//
// Rules kept because the client's code depends on them:
// - Default-pool textures can be locked only with USAGE_DYNAMIC; render targets and depth
//   surfaces cannot be locked; a sub-resource locked twice is refused.
// - While the device is lost, draws and clears do nothing and succeed; Present returns
//   ERR_DEVICELOST; TestCooperativeLevel says ERR_DEVICELOST until the platform allows a
//   reset, then ERR_DEVICENOTRESET until Reset succeeds.
// - Reset fails with ERR_INVALIDCALL while a default-pool resource, a state block, or a
//   reference to the back buffer or the automatic depth surface is still held; it puts
//   every state back to its default.
// - A resource that outlives its device refuses every call that needs the device.
//
// All device calls take the device lock; resources may be created and filled from any
// thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "platform/render/Backend.h"
#include "platform/render/D3DTypes.h"

namespace plat::d3d {

class Device;
class Direct3D;
class Texture;
class CubeTexture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexShader;
class PixelShader;

// A reference-counted object: created with one reference; the last Release deletes it.
class Unknown {
public:
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    uint32_t RefCount() const { return uint32_t(refs_.load()); }

protected:
    Unknown() = default;
    virtual ~Unknown() = default;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

private:
    std::atomic<int32_t> refs_{1};
};

// Something the device made. Its contents stay valid after the device goes; its calls then
// fail with ERR_INVALIDCALL.
class Resource : public Unknown {
public:
    Result GetDevice(Device** out);
    ResourceType GetType() const { return type_; }
    Pool GetPool() const { return pool_; }
    uint32_t GetUsage() const { return usage_; }
    // A short name for records: "tex#3", "vb#7".
    const std::string& Tag() const { return tag_; }
    // Managed resources go to video memory ahead of use; here only recorded.
    void PreLoad();

protected:
    Resource(Device* device, ResourceType type, Pool pool, uint32_t usage, const char* kind);
    ~Resource() override;
    Device* device_;  // null once the device is gone
    std::string tag_;

private:
    friend class Device;
    ResourceType type_;
    Pool pool_;
    uint32_t usage_;
};

// One two-dimensional image: a texture level, a cube face level, or a surface of its own
// (render target, depth buffer, off-screen plain surface, back buffer).
class Surface : public Resource {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;

    Result GetDesc(SurfaceDesc* out);
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect();
    // The texture this surface is a level of, with a reference; null for a surface of its own.
    Resource* Container() const { return container_; }
    // The 2D texture this surface is a level of, with a reference added; E_NOINTERFACE for a
    // surface of its own or a level of another kind of texture.
    Result GetContainer(Texture** out);

    // Direct access for the helper library and backends (under no lock: callers hold the
    // device lock or own the surface).
    uint8_t* Bits() { return bytes_.data(); }
    const uint8_t* Bits() const { return bytes_.data(); }
    uint32_t Pitch() const { return pitch_; }
    uint32_t Width() const { return desc_.Width; }
    uint32_t Height() const { return desc_.Height; }
    Format GetFormat() const { return desc_.Format; }
    bool IsLocked() const { return locked_; }
    bool Lockable() const { return lockable_; }
    uint32_t Subresource() const { return subresource_; }
    // Tells the backend the contents changed (for writers that did not lock).
    void MarkChanged();

private:
    friend class Device;
    friend class Texture;
    friend class CubeTexture;
    Surface(Device* device, Resource* container, uint32_t subresource, const SurfaceDesc& desc,
            bool lockable, const char* kind);

    Resource* container_;
    uint32_t subresource_;
    SurfaceDesc desc_;
    bool lockable_;
    bool locked_ = false;
    bool readOnlyLock_ = false;
    uint32_t pitch_;
    std::vector<uint8_t> bytes_;
};

class BaseTexture : public Resource {
public:
    uint32_t GetLevelCount() const { return levels_; }
    uint32_t SetLOD(uint32_t lod);
    uint32_t GetLOD() const { return lod_; }

protected:
    BaseTexture(Device* device, ResourceType type, Pool pool, uint32_t usage, uint32_t levels,
                const char* kind)
        : Resource(device, type, pool, usage, kind), levels_(levels) {}
    uint32_t levels_;
    uint32_t lod_ = 0;
};

class Texture : public BaseTexture {
public:
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out);
    Result GetSurfaceLevel(uint32_t level, Surface** out);
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
    // The level itself, without a reference (null past the last level).
    Surface* Level(uint32_t level) const { return level < surfaces_.size() ? surfaces_[level] : nullptr; }

private:
    friend class Device;
    Texture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
            Format format, Pool pool);
    ~Texture() override;
    std::vector<Surface*> surfaces_;
};

enum CubeMapFace : uint32_t {
    CUBEMAP_FACE_POSITIVE_X = 0,
    CUBEMAP_FACE_NEGATIVE_X = 1,
    CUBEMAP_FACE_POSITIVE_Y = 2,
    CUBEMAP_FACE_NEGATIVE_Y = 3,
    CUBEMAP_FACE_POSITIVE_Z = 4,
    CUBEMAP_FACE_NEGATIVE_Z = 5,
};

class CubeTexture : public BaseTexture {
public:
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out);
    Result GetCubeMapSurface(CubeMapFace face, uint32_t level, Surface** out);
    Result LockRect(CubeMapFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect(CubeMapFace face, uint32_t level);
    Surface* Face(uint32_t face, uint32_t level) const;

private:
    friend class Device;
    CubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool);
    ~CubeTexture() override;
    std::vector<Surface*> surfaces_;  // face * levels + level
};

class VolumeTexture : public BaseTexture {
public:
    Result GetLevelDesc(uint32_t level, VolumeDesc* out);
    Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags);
    Result UnlockBox(uint32_t level);

private:
    friend class Device;
    struct Level {
        VolumeDesc desc;
        uint32_t rowPitch, slicePitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };
    VolumeTexture(Device* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                  uint32_t usage, Format format, Pool pool);
    std::vector<Level> volumes_;
};

// Vertex and index buffers share their lock rules.
class Buffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();
    const uint8_t* Bytes() const { return bytes_.data(); }
    uint32_t Length() const { return uint32_t(bytes_.size()); }

protected:
    Buffer(Device* device, ResourceType type, uint32_t length, uint32_t usage, Pool pool, const char* kind)
        : Resource(device, type, pool, usage, kind), bytes_(length) {}
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
    bool readOnlyLock_ = false;
};

class VertexBuffer : public Buffer {
public:
    Result GetDesc(VertexBufferDesc* out);
    uint32_t FVF() const { return fvf_; }

private:
    friend class Device;
    VertexBuffer(Device* device, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
        : Buffer(device, RTYPE_VERTEXBUFFER, length, usage, pool, "vb"), fvf_(fvf) {}
    uint32_t fvf_;
};

class IndexBuffer : public Buffer {
public:
    Result GetDesc(IndexBufferDesc* out);
    Format IndexFormat() const { return format_; }

private:
    friend class Device;
    IndexBuffer(Device* device, uint32_t length, uint32_t usage, Format format, Pool pool)
        : Buffer(device, RTYPE_INDEXBUFFER, length, usage, pool, "ib"), format_(format) {}
    Format format_;
};

// Not a pool resource: it survives a reset.
class VertexDeclaration : public Unknown {
public:
    // With `elements` null, only the count (end marker included) is written.
    Result GetDeclaration(VertexElement* elements, uint32_t* count);
    const std::vector<VertexElement>& Elements() const { return elements_; }  // without the end
    const std::string& Tag() const { return tag_; }
    // The bytes of one vertex of stream `stream`: the end of its last element.
    uint32_t StreamStride(uint32_t stream) const;

private:
    friend class Device;
    VertexDeclaration(std::vector<VertexElement> elements, std::string tag)
        : elements_(std::move(elements)), tag_(std::move(tag)) {}
    std::vector<VertexElement> elements_;
    std::string tag_;
};

enum class ShaderStage : uint8_t { kVertex, kPixel };

// A GLSL program for one stage, as the program seam takes it: the project's own programs
// and what the bytecode translation makes both arrive in this form.
//
// The body is GLSL 3.30 without the version line. The backend declares the stage's
// interface before it: vertex programs write `qel_TexCoord[8]`, `qel_Color0`,
// `qel_Color1` (vec4) and `qel_Fog` (float) besides gl_Position; fragment programs read
// them and write `qel_FragData[0..3]`. Vertex programs keep Direct3D's conventions (depth
// 0..1, y up, pixel centres at integer coordinates): the backend corrects their final
// position once. Matrix uniforms hold Direct3D's row-major matrices so that `v * M` is
// the row-vector product.
struct ProgramSource {
    enum class UniformType : uint8_t { kFloat, kVec2, kVec3, kVec4, kMat4, kInt, kBool };
    struct Uniform {
        std::string name;
        UniformType type;
        uint32_t elements;  // 1 unless an array
    };
    struct Sampler {
        std::string name;
        uint32_t unit;  // the device's sampler number
    };
    struct Input {
        std::string name;
        uint8_t usage;  // DeclUsage
        uint8_t index;
    };
    std::string glsl;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;  // vertex programs
    // Bytes of one value of a uniform (all elements).
    static uint32_t UniformBytes(const Uniform& u);
};

// A vertex or pixel shader: Direct3D bytecode (checked before it is accepted) or a
// program through the seam. Named uniform values are what effects set before a draw.
class ShaderObject : public Unknown {
public:
    const std::string& Tag() const { return tag_; }
    ShaderStage Stage() const { return stage_; }
    // The version token of bytecode ("vs_3_0" is 0xFFFE0300); 0 for a program.
    uint32_t Version() const { return version_; }
    // The bytecode up to and including its end token; empty for a program.
    const std::vector<uint32_t>& Tokens() const { return tokens_; }
    const ProgramSource& Program() const { return program_; }
    bool IsBytecode() const { return !tokens_.empty(); }

    // Sets a uniform of a program by name; false for a name the program does not declare
    // or more bytes than it holds.
    bool SetUniform(std::string_view name, const void* data, uint32_t bytes);
    const std::vector<std::vector<uint8_t>>& UniformValues() const { return values_; }

    // What the backend keeps for the shader (compiled objects); the backend owns it.
    std::shared_ptr<void> backendData;

protected:
    ShaderObject(Device* device, ShaderStage stage, std::string tag);
    ~ShaderObject() override;

private:
    friend class Device;
    Device* device_;  // null once the device is gone
    ShaderStage stage_;
    std::string tag_;
    uint32_t version_ = 0;
    std::vector<uint32_t> tokens_;
    ProgramSource program_;
    std::vector<std::vector<uint8_t>> values_;
};

class VertexShader : public ShaderObject {
private:
    friend class Device;
    VertexShader(Device* device, std::string tag) : ShaderObject(device, ShaderStage::kVertex, std::move(tag)) {}
};
class PixelShader : public ShaderObject {
private:
    friend class Device;
    PixelShader(Device* device, std::string tag) : ShaderObject(device, ShaderStage::kPixel, std::move(tag)) {}
};

class Query : public Unknown {
public:
    QueryType GetType() const { return type_; }
    uint32_t GetDataSize() const { return 4; }
    Result Issue(uint32_t flags);
    // S_FALSE while the result is not there yet (never here: results are immediate).
    Result GetData(void* data, uint32_t size, uint32_t flags);

private:
    friend class Device;
    Query(Device* device, QueryType type, std::string tag)
        : device_(device), type_(type), tag_(std::move(tag)) {}
    ~Query() override;
    Device* device_;
    QueryType type_;
    std::string tag_;
    bool begun_ = false;
    bool ended_ = false;
    uint32_t result_ = 0;
};

// Every state a caller can set, as a backend reads it at a draw.
struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

struct DeviceState {
    uint32_t renderStates[kRenderStateSlots];
    uint32_t samplerStates[kSamplerSlots][kSamplerStateSlots];
    uint32_t stageStates[kMaxTextureStages][kTextureStageStateSlots];
    BaseTexture* textures[kSamplerSlots];
    std::map<uint32_t, MatrixValue> transforms;  // absent: identity
    Viewport viewport;
    Material material;
    std::map<uint32_t, Light> lights;
    std::map<uint32_t, bool> lightEnabled;
    float clipPlanes[6][4];
    Rect scissor;
    Surface* renderTargets[4];
    Surface* depthStencil;
    VertexDeclaration* declaration;
    uint32_t fvf;
    StreamBinding streams[kMaxStreams];
    IndexBuffer* indices;
    VertexShader* vertexShader;
    PixelShader* pixelShader;
    std::vector<float> vertexConstants;  // 4 floats per register
    std::vector<float> pixelConstants;
    // Alpha to coverage, switched by the vendor values of two render states (which never
    // become a point size or a tessellation value).
    bool alphaToCoverage;
};

// Captures and re-applies a set of states. One recorded between BeginStateBlock and
// EndStateBlock holds the states set meanwhile (which the device did not apply).
class StateBlock : public Unknown {
public:
    Result Capture();
    Result Apply();
    const std::string& Tag() const { return tag_; }

private:
    friend class Device;
    struct Entry {
        enum class Kind { kRender, kSampler, kStage, kTransform, kTexture, kMaterial, kViewport,
                          kFvf, kDeclaration, kVertexShader, kPixelShader, kLight, kLightEnable };
        Kind kind;
        uint32_t index;
        uint32_t key;
        bool operator<(const Entry& o) const {
            return std::tie(kind, index, key) < std::tie(o.kind, o.index, o.key);
        }
    };
    StateBlock(Device* device, std::string tag);
    ~StateBlock() override;
    Device* device_;
    std::string tag_;
    std::map<Entry, uint32_t> values_;
    std::map<uint32_t, MatrixValue> transforms_;
    std::map<uint32_t, Light> lights_;
    std::map<uint32_t, Unknown*> objects_;  // textures, declaration, shaders (with a reference)
    Material material_{};
    Viewport viewport_{};
    void SetObject(uint32_t key, Unknown* object);
};

class Device : public Unknown {
public:
    // ---- Device and frame ----
    Result TestCooperativeLevel();
    uint32_t GetAvailableTextureMem();
    Result EvictManagedResources();
    Result GetDirect3D(Direct3D** out);
    Result GetDeviceCaps(Caps* out);
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* out);
    Result Reset(PresentParameters* params);
    Result Present(const Rect* source, const Rect* dest, HWND overrideWindow, const void* dirtyRegion);
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** out);
    Result GetRasterStatus(uint32_t swapChain, RasterStatus* out);
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp);
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp);
    Result BeginScene();
    Result EndScene();
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);

    // ---- Resources ----
    // `shared` must be null (no resource sharing on this platform).
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** out, void* shared);
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, VolumeTexture** out, void* shared);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** out, void* shared);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out,
                              void* shared);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                             void* shared);
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType ms,
                              uint32_t quality, bool lockable, Surface** out, void* shared);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType ms,
                                     uint32_t quality, bool discard, Surface** out, void* shared);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** out, void* shared);
    Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint);
    Result UpdateTexture(BaseTexture* source, BaseTexture* dest);
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest);
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter);
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color);
    // The elements end with DECL_END within MAXDECLLENGTH + 1 entries.
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    Result CreateQuery(QueryType type, Query** out);
    Result CreateStateBlock(StateBlockType type, StateBlock** out);
    Result BeginStateBlock();
    Result EndStateBlock(StateBlock** out);

    // ---- Targets and states ----
    Result SetRenderTarget(uint32_t index, Surface* surface);
    Result GetRenderTarget(uint32_t index, Surface** out);
    Result SetDepthStencilSurface(Surface* surface);
    Result GetDepthStencilSurface(Surface** out);
    Result SetTransform(uint32_t state, const MatrixValue* matrix);
    Result GetTransform(uint32_t state, MatrixValue* out);
    Result SetViewport(const Viewport* viewport);
    Result GetViewport(Viewport* out);
    Result SetMaterial(const Material* material);
    Result GetMaterial(Material* out);
    Result SetLight(uint32_t index, const Light* light);
    Result GetLight(uint32_t index, Light* out);
    Result LightEnable(uint32_t index, bool enable);
    Result GetLightEnable(uint32_t index, bool* out);
    Result SetClipPlane(uint32_t index, const float* plane);
    Result GetClipPlane(uint32_t index, float* plane);
    Result SetScissorRect(const Rect* rect);
    Result GetScissorRect(Rect* out);
    Result SetRenderState(RenderStateType state, uint32_t value);
    Result GetRenderState(RenderStateType state, uint32_t* value);
    Result SetTexture(uint32_t sampler, BaseTexture* texture);
    Result GetTexture(uint32_t sampler, BaseTexture** out);
    Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value);
    Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value);
    Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value);
    Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value);

    // ---- Geometry ----
    Result SetVertexDeclaration(VertexDeclaration* declaration);
    Result GetVertexDeclaration(VertexDeclaration** out);
    Result SetFVF(uint32_t fvf);
    Result GetFVF(uint32_t* out);
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    Result GetStreamSource(uint32_t stream, VertexBuffer** out, uint32_t* offset, uint32_t* stride);
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    Result SetIndices(IndexBuffer* indices);
    Result GetIndices(IndexBuffer** out);
    Result SetVertexShader(VertexShader* shader);
    Result GetVertexShader(VertexShader** out);
    Result SetPixelShader(PixelShader* shader);
    Result GetPixelShader(PixelShader** out);
    // Shaders from Direct3D bytecode: `bytes` bounds the token stream, which must end
    // inside it. Refused bytecode fails with ERR_INVALIDCALL and one log line; a backend
    // that cannot translate or compile it fails the creation with its message in the log.
    Result CreateVertexShader(const uint32_t* function, uint32_t bytes, VertexShader** out);
    Result CreatePixelShader(const uint32_t* function, uint32_t bytes, PixelShader** out);
    // Shaders from a GLSL program through the program seam.
    Result CreateVertexProgram(const ProgramSource& program, VertexShader** out);
    Result CreatePixelProgram(const ProgramSource& program, PixelShader** out);
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount);
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride);
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                  const void* vertexData, uint32_t stride);

    // ---- For the helper library, backends and tests ----
    // CheckDeviceFormat on the device's adapter with its display format.
    Result CheckFormat(uint32_t usage, ResourceType rtype, Format format);
    uint32_t PitchAlignment();
    // The device lock, the same one every call above takes (re-entrant).
    std::recursive_mutex& Lock() { return mutex_; }
    // Hands the thread that draws to another: the current drawing thread releases it, then
    // the thread that draws from now on acquires it (a movie's frames are drawn on its
    // streaming thread while the main thread makes no device call). A backend that draws on
    // any thread changes nothing.
    void ReleaseRenderThread();
    void AcquireRenderThread();
    const DeviceState& State() const { return state_; }
    DeviceBackend* Backend() { return backend_.get(); }
    const PresentParameters& Parameters() const { return params_; }
    bool InScene() const { return inScene_; }
    // Records a call of the helper library (effects, loaders) when the backend records.
    bool Recording() const { return backend_->WantsRecords(); }
    void Record(std::string call);
    // A fresh tag for an object of `kind` ("effect" gives "effect#12").
    std::string NewTag(const char* kind);
    size_t LiveResourceCount();

private:
    friend class Direct3D;
    friend class Resource;
    friend class Surface;
    friend class StateBlock;
    friend class Query;
    friend class ShaderObject;
    Device(Direct3D* d3d, uint32_t adapter, DevType type, uint32_t behavior, const PresentParameters& params,
           std::unique_ptr<DeviceBackend> backend);
    ~Device() override;

    void ResetStateToDefaults();
    void CreateImplicitSurfaces();
    void ReleaseBindings();
    bool DrawsSuppressed();  // lost, or no scene
    Result CheckDraw(const char* what);
    void UnbindAfterUserMemoryDraw();
    template <class T>
    Result SetShader(T*& slot, uint32_t blockKey, StateBlock::Entry::Kind kind, const char* name, T* shader);
    template <class T>
    Result GetBound(T* slot, T** out);
    Result RecordResult(std::string call, Result r);
    void Unregister(Resource* resource);
    Result AcceptShader(ShaderObject* shader, std::string call, ShaderObject** out);
    Result CreateFromBytecode(ShaderObject* shader, const uint32_t* function, uint32_t bytes, const char* name,
                              ShaderObject** out);
    // Binding helpers: swap a reference-counted pointer.
    template <class T>
    static void Bind(T*& slot, T* value);

    std::recursive_mutex mutex_;
    Direct3D* d3d_;
    uint32_t adapter_;
    DevType type_;
    uint32_t behavior_;
    PresentParameters params_;
    std::unique_ptr<DeviceBackend> backend_;
    DeviceState state_{};
    bool inScene_ = false;
    bool lost_ = false;          // a loss was seen and no reset has succeeded since
    bool notReset_ = false;      // a reset failed or has not been tried after the loss
    StateBlock* recordingBlock_ = nullptr;
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    GammaRamp gamma_{};
    std::unordered_set<Resource*> resources_;
    std::unordered_set<StateBlock*> blocks_;
    std::unordered_set<Query*> queries_;
    std::unordered_set<ShaderObject*> shaders_;
    uint32_t stateBlocks_ = 0;
    uint32_t nextTag_ = 1;
};

// The adapter object: modes, formats and capabilities of the installed render system, and
// the device factory.
class Direct3D : public Unknown {
public:
    uint32_t GetAdapterCount();
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out);
    // The monitor an adapter shows on; null past the last adapter.
    HMONITOR GetAdapterMonitor(uint32_t adapter);
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format);
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out);
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out);
    Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                             ResourceType rtype, uint32_t checkFormat);
    Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format, bool windowed,
                                      MultiSampleType ms, uint32_t* qualityLevels);
    Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthFormat);
    Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* out);
    Result CreateDevice(uint32_t adapter, DevType type, HWND focusWindow, uint32_t behaviorFlags,
                        PresentParameters* params, Device** out);

    RenderSystem& System() { return *system_; }
    // Fills the defaults of presentation parameters (sizes and format of a windowed back
    // buffer) and checks them against the adapter; ERR_INVALIDCALL when they do not fit.
    Result NormalizeParameters(uint32_t adapter, DevType type, PresentParameters* params);

private:
    friend Direct3D* Direct3DCreate9(uint32_t);
    explicit Direct3D(std::shared_ptr<RenderSystem> system) : system_(std::move(system)) {}
    std::shared_ptr<RenderSystem> system_;
};

// Opens the installed render system; null for an SDK version other than SDK_VERSION.
Direct3D* Direct3DCreate9(uint32_t sdkVersion);

// Releases a reference and clears the pointer (the client's SAFE_RELEASE).
template <class T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace plat::d3d
