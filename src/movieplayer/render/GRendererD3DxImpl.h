#pragma once
// The movie player's Direct3D 9 renderer. The game's render device creates it once, attaches
// its device after creating or resetting it (SetDependentVideoMode) and detaches it before a
// reset (DropVideoMode). Every device use from drawing code holds the render-device lock the
// renderer was created with, taken before the renderer's own texture-list and
// deferred-release locks.
#include <cstdint>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/render/GRendererD3DxTables.h"
#include "movieplayer/render/GmvDynamicGeometry.h"

// A fill or line style as the next draw applies it.
struct GmvFillStyleState {
    enum Mode : int { Mode_Disabled = 0, Mode_Solid = 1, Mode_Texture = 2, Mode_VertexBlend = 3 };
    int mode = Mode_Disabled;
    int blendKind = 0;
    uint32_t color = 0;
    GmvColorTransform colorTransform;
    bool hasAdd = false;
    GmvTextureFill primary;
    GmvTextureFill secondary;
};

class GRendererD3DxImpl : public GRenderBackendD3D9 {
public:
    // Configuration flags of SetDependentVideoMode.
    enum : uint32_t {
        Config_CallerScenes = 1,
        Config_DynamicTextures = 4,
        Config_ManagedTextures = 8,
        Config_StagedTextures = 16,
    };
    // QueryDeviceState answers.
    enum : int { Device_Usable = 0, Device_NoMode = 1, Device_Lost = 2, Device_NeedsReset = 3 };
    // Statistic ids of ReportStatistics.
    enum : uint32_t {
        Stat_Record67 = 67,
        Stat_Record68 = 68,
        Stat_TextureInits = 70,
        Stat_TextureUpdates = 71,
        Stat_LineStrips = 73,
        Stat_TriangleDraws = 74,
        Stat_Triangles = 75,
        Stat_Lines = 76,
        Stat_Masks = 77,
    };
    static constexpr int kScratchTileSize = 512;
    static constexpr int kQuadsPerBatch = 192;

    // The renderer takes `deviceLock` around every device use from drawing code; the game's
    // render device passes its own lock, tests theirs. Null when memory runs out.
    static GRendererD3DxImpl* Create(QelThreadLock* deviceLock);
    ~GRendererD3DxImpl() override;

    // ---- GRenderBackend ----
    bool QueryCapabilities(GRenderCapabilities* out) override;
    GRenderTexture* NewTexture() override;
    GRenderTexture* NewVideoTexture() override;
    void StartDisplay(uint32_t background, const GmvViewFrame& frame, float x0, float x1, float y0, float y1) override;
    void FinishDisplay() override;
    void SetShapeMatrix(const GMatrix2D& m) override { shapeMatrix_ = m; }
    void SetViewerMatrix(const GMatrix2D& m) override { viewerMatrix_ = m; }
    void SetColorTransform(const GmvColorTransform& cx) override { colorTransform_ = cx; }
    void PushBlend(int mode) override;
    void PopBlend() override;
    void SetVertexArray(const void* vertices, int count, int format, void* cacheProvider) override;
    void SetIndexArray(const void* indices, int count, int format, void* cacheProvider) override;
    void DropCachedData(void*, int) override {}
    void DrawTriangles(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangles) override;
    void DrawLines(int baseVertex, int lines) override;
    void ClearLineStyle() override;
    void SetLineColor(uint32_t argb) override;
    void ClearFillStyle() override;
    void SetFillColor(uint32_t argb) override;
    void SetFillTexture(const GmvTextureFill* fill) override;
    void SetFillVertexBlend(int blendKind, const GmvTextureFill* t0, const GmvTextureFill* t1,
                            const GmvTextureFill* t2) override;
    void DrawTexturedQuads(const GmvTexturedQuad* list, int listSize, int start, int count, GRenderTexture* texture,
                           const GMatrix2D& matrix, void* cacheProvider) override;
    void BeginMaskShape(int mode) override;
    void EndMaskShape() override;
    void DropMask() override;
    void ReadDrawCounters(uint32_t* out, bool reset) override;
    void ReportStatistics(GmvStatisticsBag* bag, bool reset) override;
    void FreeResources() override;
    // Handlers hear of every finished display, of device changes and of the renderer's end;
    // a handler may remove itself (or another) while it is being told.
    bool AddEventHandler(GRenderEventHandler* handler) override;
    void RemoveEventHandler(GRenderEventHandler* handler) override;

    // ---- GRenderBackendD3D9 ----
    bool SetDependentVideoMode(plat::d3d::Device* device, const plat::d3d::PresentParameters* params, uint32_t flags,
                               plat::HWND window) override;
    bool DropVideoMode() override;
    int QueryDeviceState() override;
    plat::d3d::Direct3D* GetD3DObject() override;
    plat::d3d::Device* GetD3DDevice() override { return device_; }
    bool GetPresentParameters(plat::d3d::PresentParameters* out) override;

    // Selects a pixel-shader kind (and its add-pass list without pixel shaders); a kind of
    // 38 or more is logged and drawn as kind 1.
    void SetPixelShader(int kind, bool addPass);

    // ---- What the textures use ----
    bool IsModeSet() const { return modeSet_; }
    bool KeepsTexturesManaged() const { return managedTextures_; }
    bool StagesTextures() const { return stagedTextures_; }
    bool UsesDynamicTextures() const { return dynamicTextures_; }
    int NonPow2Level() const { return nonPow2Level_; }
    bool HasVideoShaders() const { return videoShaders_; }
    plat::d3d::Format AlphaTextureFormat() const { return alphaFormat_; }
    void SetAlphaTextureFormat(plat::d3d::Format f) { alphaFormat_ = f; }
    // Releases `object` at the next FinishDisplay (or another point where the render thread
    // empties the list); textures die on any thread.
    void DeferRelease(plat::d3d::Unknown* object);
    QelThreadLock& TextureListLock() { return textureListLock_; }
    void LinkTexture(GRenderTexture* texture);
    // The 512 x 512 system-memory surface of a format used to update default-pool
    // textures, made on first use; null for another format or when it cannot be made.
    plat::d3d::Surface* ScratchSurface(plat::d3d::Format format);
    void CountTextureInit() { ++textureInits_; }
    void CountTextureUpdate() { ++textureUpdates_; }

    // ---- Observations for tests ----
    int CurrentBlend() const { return currentBlend_; }
    size_t BlendStackDepth() const { return blendStack_.size(); }
    int CurrentPixelShaderKind() const { return currentKind_; }
    const GmvDynamicGeometry& Geometry() const { return geometry_; }
    bool HasShaderObjects() const;

private:
    explicit GRendererD3DxImpl(QelThreadLock* deviceLock);

    bool CreateShaders();
    void ReleaseShaders();
    void ReleaseDeferred();
    void ClearMaskKnowledge();
    void ApplyBlend();
    void ApplyStageList(const grender::StageState* list, int stageOffset, int* highestStage);
    void ApplySolidColor(uint32_t argb);
    void ApplyColorTransform(const GmvColorTransform& cx);
    void BindTextureFill(const GmvTextureFill& fill, int stage, int constantRegister);
    void ApplyStyle(const GmvFillStyleState& style);
    void UploadPositionMatrix(const GMatrix2D& shape);
    void SetDeclaration(int declaration);
    void SetVertexShaderNumber(int shader);
    bool IsMultiplyBlend() const { return currentBlend_ == grender::Blend_Multiply || currentBlend_ == grender::Blend_Darken; }
    bool AlphaComposite() const { return (viewFlags_ & GmvViewFrame::Flag_AlphaComposite) != 0; }
    bool TriangleInvisible(int baseVertex, int startIndex) const;
    bool InspectDepthStencil();
    void DetachTextures();
    void ReleaseScratch();
    // Calls `fn` with every texture of the list that is not dying, under the list lock and
    // with a reference held for the call.
    template <class Fn>
    void ForEachLiveTexture(Fn fn);
    void SendEvent(int event);
    bool IsEventHandler(GRenderEventHandler* handler);
    bool AssembleAndCreate(const char* program, const char* suffix, bool pixel, plat::d3d::Unknown** out);

    QelThreadLock* deviceLock_;
    QelThreadLock ownLock_;
    bool modeSet_ = false;
    uint32_t viewFlags_ = 0;
    bool pixelShaders_ = false;
    bool videoShaders_ = false;
    bool separateAlpha_ = false;
    int nonPow2Level_ = 0;
    int currentDeclaration_ = 0;
    int currentVertexShader_ = 0;
    int currentKind_ = 0;
    bool currentAddPass_ = false;
    uint32_t configFlags_ = 0;
    plat::d3d::VertexDeclaration* declarations_[grender::kDeclarationCount] = {};
    plat::d3d::VertexShader* vertexShaders_[grender::kVertexShaderCount] = {};
    plat::d3d::PixelShader* psObjects_[grender::kPixelShaderSlots] = {};
    plat::d3d::Device* device_ = nullptr;
    plat::d3d::Caps caps_{};
    bool depthStencilInspected_ = false;
    bool maskBufferCleared_ = false;
    bool stencilAvailable_ = false;
    bool stencilNesting_ = false;
    bool depthMasking_ = false;
    bool submittingMask_ = false;
    bool masksUnavailableLogged_ = false;
    int stencilRef_ = 0;
    uint32_t stencilIncrement_ = 0;
    uint32_t stencilDecrement_ = 0;
    plat::d3d::Format alphaFormat_ = plat::d3d::FMT_A8;
    float displayWidth_ = 0, displayHeight_ = 0;
    GMatrix2D viewerMatrix_, viewMatrix_, shapeMatrix_;
    GmvColorTransform colorTransform_;
    GTextureListLink textureList_;
    QelThreadLock textureListLock_;
    GmvDynamicGeometry geometry_;
    int currentBlend_ = 0;
    std::vector<int> blendStack_;
    plat::d3d::PresentParameters presentParams_{};
    plat::HWND window_ = nullptr;
    plat::d3d::Texture* scratchTextures_[4] = {};
    plat::d3d::Surface* scratchSurfaces_[4] = {};
    bool dynamicTextures_ = false;
    bool managedTextures_ = false;
    bool stagedTextures_ = false;
    std::vector<plat::d3d::Unknown*> deferred_;
    QelThreadLock deferredLock_;
    uint32_t triangles_ = 0, lines_ = 0, primitives_ = 0, masks_ = 0;
    uint32_t textureInits_ = 0, textureUpdates_ = 0, lineStrips_ = 0, triangleDraws_ = 0, statLines_ = 0,
             statTriangles_ = 0, statMasks_ = 0;
    GmvFillStyleState fillStyle_;
    GmvFillStyleState lineStyle_;
    std::vector<GRenderEventHandler*> eventHandlers_;
    QelThreadLock eventLock_;
};
