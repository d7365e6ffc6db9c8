#pragma once
// The renderer's abstract interface, as the movie player's characters call it, and the
// records they pass: view frames, textured quads, texture fills, capabilities. The movie
// player never touches Direct3D; `GRenderBackendD3D9` adds what the game's render device
// calls to attach and detach its device. Operations are declared in their slot order.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "platform/render/Device.h"

class GImageBase;
class GRenderBackend;
class GRenderTexture;

// What the image holders are told about their texture.
class GTextureListener {
public:
    enum Event : int { Event_Initialized = 0, Event_DataLost = 1, Event_RendererReleased = 2 };
    virtual ~GTextureListener();
    virtual void OnTextureEvent(GRenderBackend* renderer, int event) = 0;
    // Asked to fill the texture again; true when done.
    virtual bool ReloadTexture(GRenderBackend* renderer) = 0;
};

// What a renderer tells about itself, at the end of every display and when its device or the
// renderer itself goes; only a renderer whose capability bits hold Cap_Events calls it.
class GRenderEventHandler {
public:
    enum Event : int { Event_FrameFinished = 0, Event_RendererReleased = 1, Event_DeviceChanged = 2 };
    virtual ~GRenderEventHandler();
    virtual void OnRendererEvent(GRenderBackend* renderer, int event) = 0;
};

// A plane of a locked texture level.
struct GTexturePlane {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t* pData = nullptr;
    uint32_t Pitch = 0;
};

// Part of an image copied into a texture: destination point, then the source rectangle.
struct GTextureUpdateRect {
    int DestX, DestY;
    int Left, Top, Right, Bottom;
};

// The link of a texture in its renderer's circular list (the renderer holds the head).
struct GTextureListLink {
    GTextureListLink* pNext = nullptr;
    GTextureListLink** ppPrevNext = nullptr;
    GRenderTexture* pTexture = nullptr;  // the texture holding the link (null for the head)
};

// A renderer texture: made by one renderer and used only with it.
class GRenderTexture : public GRefCountImpl {
public:
    enum VideoKindValue : int { Kind_Plain = 0, Kind_Video = 1, Kind_VideoWithAlpha = 2 };
    ~GRenderTexture() override;
    virtual bool CreateUpdatable(int width, int height, int imageFormat, int extraLevels) = 0;
    virtual bool InitTexture(const GImageBase* image, uint32_t usage) = 0;
    virtual void Update(int level, int count, const GTextureUpdateRect* rects, const GImageBase* image) = 0;
    virtual bool CreateLockable(int width, int height, int formatOrPlanes, int extraLevels) = 0;
    virtual int LockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) = 0;
    virtual bool UnlockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) = 0;
    virtual GRenderBackend* OwnerRenderer() = 0;
    virtual bool HasTexture() = 0;
    virtual uint32_t GetHostValue() { return hostValue_; }
    virtual void SetHostValue(uint32_t value) { hostValue_ = value; }
    virtual void AddListener(GTextureListener* listener) = 0;
    virtual void RemoveListener(GTextureListener* listener) = 0;
    virtual bool AdoptD3DTexture(plat::d3d::Texture* texture, bool lockable) = 0;
    virtual plat::d3d::Texture* NativeTexture() = 0;
    virtual void ReleaseNative() = 0;
    virtual int VideoKind() = 0;
    virtual void BindToStage(int stage, int wrapMode, int sampleMode, int flag) = 0;

    GTextureListLink listLink{nullptr, nullptr, this};

protected:
    uint32_t hostValue_ = 0;
};

struct GRenderCapabilities {
    // The renderer calls its event handlers and tells texture listeners of changes.
    enum : uint32_t { Cap_Events = 0x60000 };
    uint32_t CapBits = 0;
    uint32_t VertexFormats = 0;
    uint32_t BlendModes = 0;
    uint32_t MaxTextureSize = 0;
};

struct GmvViewFrame {
    enum : uint32_t { Flag_AlphaComposite = 2, Flag_UseScissor = 4 };
    int BufferWidth = 0, BufferHeight = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
    float Scale = 1, AspectRatio = 1;
    uint32_t Flags = 0;
};

struct GmvTexturedQuad {
    float X0, Y0, X1, Y1;
    float U0, V0, U1, V1;
    uint32_t Color;  // ARGB
};
static_assert(sizeof(GmvTexturedQuad) == 36);

struct GmvTextureFill {
    enum : int { Wrap_Repeat = 0, Wrap_Clamp = 1 };
    enum : int { Sample_Point = 0, Sample_Linear = 1 };
    GRenderTexture* pTexture = nullptr;
    // u = a*x + b*y + c, v = d*x + e*y + f (row major); the identity until set.
    GMatrix2D TextureMatrix;
    int WrapMode = Wrap_Repeat;
    int SampleMode = Sample_Point;
};

// Where ReportStatistics adds its values; another part of the player owns it.
class GmvStatisticsBag {
public:
    virtual ~GmvStatisticsBag();
    virtual void Add(uint32_t id, uint32_t value) = 0;
};

class GRenderBackend : public GRefCountImpl {
public:
    ~GRenderBackend() override;
    virtual bool QueryCapabilities(GRenderCapabilities* out) = 0;
    virtual GRenderTexture* NewTexture() = 0;
    virtual GRenderTexture* NewVideoTexture() = 0;
    virtual void FrameStart() {}
    virtual void FrameFinish() {}
    virtual void StartDisplay(uint32_t background, const GmvViewFrame& frame, float x0, float x1, float y0,
                              float y1) = 0;
    virtual void FinishDisplay() = 0;
    virtual void SetShapeMatrix(const GMatrix2D& m) = 0;
    virtual void SetViewerMatrix(const GMatrix2D& m) = 0;
    virtual void SetColorTransform(const GmvColorTransform& cx) = 0;
    virtual void PushBlend(int mode) = 0;
    virtual void PopBlend() = 0;
    virtual void PushRendererUserData(const void*) {}
    virtual void PopRendererUserData() {}
    virtual void SetVertexArray(const void* vertices, int count, int format, void* cacheProvider) = 0;
    virtual void SetIndexArray(const void* indices, int count, int format, void* cacheProvider) = 0;
    virtual void DropCachedData(void* cachedData, int kind) = 0;
    virtual void DrawTriangles(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangles) = 0;
    virtual void DrawLines(int baseVertex, int lines) = 0;
    virtual void ClearLineStyle() = 0;
    virtual void SetLineColor(uint32_t argb) = 0;
    virtual void ClearFillStyle() = 0;
    virtual void SetFillColor(uint32_t argb) = 0;
    virtual void SetFillTexture(const GmvTextureFill* fill) = 0;
    virtual void SetFillVertexBlend(int blendKind, const GmvTextureFill* t0, const GmvTextureFill* t1,
                                    const GmvTextureFill* t2) = 0;
    virtual void DrawTexturedQuads(const GmvTexturedQuad* list, int listSize, int start, int count,
                                   GRenderTexture* texture, const GMatrix2D& matrix, void* cacheProvider) = 0;
    virtual void BeginMaskShape(int mode) = 0;
    virtual void EndMaskShape() = 0;
    virtual void DropMask() = 0;
    virtual void ReadDrawCounters(uint32_t* out, bool reset) = 0;
    virtual void ReportStatistics(GmvStatisticsBag* bag, bool reset) = 0;
    virtual void FreeResources() = 0;
    virtual bool SupportsFilter(const void*) { return false; }
    virtual void ReservedSlot34(const void*) {}
    // A renderer without Cap_Events refuses handlers.
    virtual bool AddEventHandler(GRenderEventHandler*) { return false; }
    virtual void RemoveEventHandler(GRenderEventHandler*) {}
};

class GRenderBackendD3D9 : public GRenderBackend {
public:
    ~GRenderBackendD3D9() override;
    virtual bool SetDependentVideoMode(plat::d3d::Device* device, const plat::d3d::PresentParameters* params,
                                       uint32_t flags, plat::HWND window) = 0;
    virtual bool DropVideoMode() = 0;
    virtual int QueryDeviceState() = 0;
    virtual plat::d3d::Direct3D* GetD3DObject() = 0;
    virtual plat::d3d::Device* GetD3DDevice() = 0;
    virtual bool GetPresentParameters(plat::d3d::PresentParameters* out) = 0;
};
