/*
 * Implements a Direct3D 9 renderer for a movie player: it adopts a device the caller created,
 * builds shaders and vertex declarations from the device caps, and draws triangles, line strips,
 * textured quads and masks for each display. SetDependentVideoMode must succeed before drawing;
 * each frame runs StartDisplay, then the draw and mask calls, then FinishDisplay. Textures live in
 * an intrusive list so the renderer can strip their native objects when the device is lost or
 * dropped. COM objects released from other threads are queued and released at safe points. Event
 * handlers are told of device changes, finished frames and renderer teardown.
 */
#include "movieplayer/render/GRendererD3DxImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/log/QelLog.h"
#include "common/log/QelTraceHook.h"
#include "common/thread/QelAutoLock.h"
#include "movieplayer/render/GTextureD3D9Impl.h"
#include "platform/render/D3DXShader.h"

using namespace plat::d3d;
using namespace grender;

namespace {

// Sampler states take their value as a 32-bit word, so a float such as the LOD bias is passed by
// its bit pattern, not by a numeric conversion.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Truncates toward zero, then keeps the low 8 bits: 255.9 gives 255, but 256.0 wraps to 0.
uint8_t ByteOf(float v) { return uint8_t(int32_t(v)); }

// True when any add term of the colour transform exceeds 1 on the 0..255 scale; DrawTriangles uses
// the stored result to decide on a second, additive pass without pixel shaders.
bool HasAddAbove1(const GmvColorTransform& cx) {
    return cx.M[0][1] > 1.0f || cx.M[1][1] > 1.0f || cx.M[2][1] > 1.0f || cx.M[3][1] > 1.0f;
}

// The formats the renderer keeps a scratch texture of, in slot order.
constexpr Format kScratchFormats[4] = {FMT_A8, FMT_A8L8, FMT_A4R4G4B4, FMT_A8R8G8B8};

}  // namespace

GmvStatisticsBag::~GmvStatisticsBag() = default;
GRenderBackend::~GRenderBackend() = default;
GRenderEventHandler::~GRenderEventHandler() = default;
GRenderBackendD3D9::~GRenderBackendD3D9() = default;

// Factory; the caller owns the returned renderer and deletes it. A null lock makes the renderer
// use its own.
GRendererD3DxImpl* GRendererD3DxImpl::Create(QelThreadLock* deviceLock) {
    return new GRendererD3DxImpl(deviceLock);
}

// deviceLock_ is never null: without a shared lock it points at ownLock_. The texture list starts
// as an empty ring whose sentinel links to itself.
GRendererD3DxImpl::GRendererD3DxImpl(QelThreadLock* deviceLock) : deviceLock_(deviceLock ? deviceLock : &ownLock_) {
    textureList_.pNext = &textureList_;
    textureList_.ppPrevNext = &textureList_.pNext;
}

GRendererD3DxImpl::~GRendererD3DxImpl() {
    // Handlers let go of what they made with this renderer while it can still take it back.
    SendEvent(GRenderEventHandler::Event_RendererReleased);
    // Runs after the event so handlers can still hand objects back; textures then lose their
    // pointer to this renderer before the device is dropped.
    DetachTextures();
    if (modeSet_) DropVideoMode();
    else ReleaseDeferred();
    // Scratch textures are released last, whichever branch ran above.
    ReleaseScratch();
}

// ---------------------------------------------------------------------------------------
// Textures and deferred releases

GRenderTexture* GRendererD3DxImpl::NewTexture() {
    // Queued releases are drained on each texture creation, so the queue cannot grow without bound
    // between frames.
    ReleaseDeferred();
    QelAutoLock hold(textureListLock_, __FILE__, __LINE__);
    // The new texture is linked under textureListLock_, so a concurrent walk of the list never
    // sees it half-linked.
    auto* texture = new GTextureD3D9Impl(this);
    if (texture) LinkTexture(texture);
    return texture;
}

GRenderTexture* GRendererD3DxImpl::NewVideoTexture() {
    // Returns null when the device lacks the pixel shader version that video needs; callers must
    // handle that.
    if (!videoShaders_) return nullptr;
    ReleaseDeferred();
    QelAutoLock hold(textureListLock_, __FILE__, __LINE__);
    auto* texture = new GVideoTextureD3D9Impl(this);
    if (texture) LinkTexture(texture);
    return texture;
}

// Pushes the texture at the head of the ring. Each link holds ppPrevNext, the address of the
// pointer that points at it, so unlinking needs no search. The caller must hold textureListLock_.
void GRendererD3DxImpl::LinkTexture(GRenderTexture* texture) {
    GTextureListLink* link = &texture->listLink;
    link->pNext = textureList_.pNext;
    link->ppPrevNext = &textureList_.pNext;
    textureList_.pNext->ppPrevNext = &link->pNext;
    textureList_.pNext = link;
}

template <class Fn>
void GRendererD3DxImpl::ForEachLiveTexture(Fn fn) {
    QelAutoLock hold(textureListLock_, __FILE__, __LINE__);
    for (GTextureListLink* link = textureList_.pNext; link != &textureList_;) {
        GTextureListLink* next = link->pNext;
        auto* texture = static_cast<GTextureD3D9Base*>(link->pTexture);
        // A texture whose count already reached zero is being destroyed elsewhere.
        if (texture->AddRefNotZero()) {
            fn(texture);
            texture->Release();
        }
        link = next;
    }
}

// Unlinks every texture and cuts its tie to this renderer, including textures already on their way
// to zero. Only live ones, kept alive by the AddRefNotZero reference, lose their native object and
// are told the renderer is gone.
void GRendererD3DxImpl::DetachTextures() {
    QelAutoLock hold(textureListLock_, __FILE__, __LINE__);
    for (GTextureListLink* link = textureList_.pNext; link != &textureList_;) {
        GTextureListLink* next = link->pNext;
        auto* texture = static_cast<GTextureD3D9Base*>(link->pTexture);
        const bool live = texture->AddRefNotZero();
        texture->DetachFromRenderer();
        *link->ppPrevNext = link->pNext;
        link->pNext->ppPrevNext = link->ppPrevNext;
        link->pNext = nullptr;
        link->ppPrevNext = nullptr;
        if (live) {
            texture->ReleaseNative();
            texture->NotifyListeners(GTextureListener::Event_RendererReleased, this);
            texture->Release();
        }
        link = next;
    }
}

// Queues a COM object instead of releasing it now; ReleaseDeferred releases it later, at a point
// where the device may be used. Null is ignored.
void GRendererD3DxImpl::DeferRelease(Unknown* object) {
    if (!object) return;
    QelAutoLock hold(deferredLock_, __FILE__, __LINE__);
    deferred_.push_back(object);
}

// Takes the whole queue under the lock, then releases outside it. An object deferred while these
// releases run lands in the fresh queue and waits for the next call.
void GRendererD3DxImpl::ReleaseDeferred() {
    std::vector<Unknown*> objects;
    {
        QelAutoLock hold(deferredLock_, __FILE__, __LINE__);
        objects.swap(deferred_);
    }
    for (Unknown* o : objects) o->Release();
}

// Returns a system-memory surface of the given format, made on first use and reused afterwards. A
// format outside kScratchFormats, or no device, gives null; a failed creation leaves the slot
// empty so a later call tries again.
Surface* GRendererD3DxImpl::ScratchSurface(Format format) {
    int slot = -1;
    for (int i = 0; i < 4; ++i)
        if (kScratchFormats[i] == format) slot = i;
    if (slot < 0 || !device_) return nullptr;
    if (!scratchSurfaces_[slot]) {
        QelTraceHook("(!)%s(%d)\n", "GTextureD3D9Impl::Update", __LINE__);
        if (Failed(device_->CreateTexture(kScratchTileSize, kScratchTileSize, 1, 0, format, POOL_SYSTEMMEM,
                                          &scratchTextures_[slot], nullptr))) {
            scratchTextures_[slot] = nullptr;
            return nullptr;
        }
        // If the surface level cannot be taken, the texture is released too, so a slot never holds
        // a texture without its surface.
        if (Failed(scratchTextures_[slot]->GetSurfaceLevel(0, &scratchSurfaces_[slot]))) {
            scratchSurfaces_[slot] = nullptr;
            SafeRelease(scratchTextures_[slot]);
            return nullptr;
        }
    }
    return scratchSurfaces_[slot];
}

// SafeRelease releases and nulls each slot, so ScratchSurface will recreate them after a new
// device is set.
void GRendererD3DxImpl::ReleaseScratch() {
    for (int i = 0; i < 4; ++i) {
        SafeRelease(scratchSurfaces_[i]);
        SafeRelease(scratchTextures_[i]);
    }
}

// ---------------------------------------------------------------------------------------
// Attach and detach

bool GRendererD3DxImpl::AssembleAndCreate(const char* program, const char* suffix, bool pixel, Unknown** out) {
    namespace d3dx = plat::d3dx;
    // The suffix is appended to the source text; CreateShaders uses it to make the premultiplied
    // twin of a pixel shader.
    std::string text = program;
    if (suffix) text += suffix;
    d3dx::Buffer* tokens = nullptr;
    d3dx::Buffer* errors = nullptr;
    // The error buffer is only requested for pixel shaders and is released unread; an assembly
    // failure simply returns false.
    const Result assembled = d3dx::AssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 1, &tokens,
                                                  pixel ? &errors : nullptr);
    if (errors) errors->Release();
    if (Failed(assembled) || !tokens) return false;
    const auto* words = static_cast<const uint32_t*>(tokens->GetBufferPointer());
    Result created;
    if (pixel) {
        PixelShader* ps = nullptr;
        created = device_->CreatePixelShader(words, tokens->GetBufferSize(), &ps);
        *out = ps;
    } else {
        VertexShader* vs = nullptr;
        created = device_->CreateVertexShader(words, tokens->GetBufferSize(), &vs);
        *out = vs;
    }
    tokens->Release();
    // On failure *out is null, so callers may store it directly without leaving a dangling
    // pointer.
    if (Failed(created)) *out = nullptr;
    return Succeeded(created) && *out;
}

// Creates only the declarations and shaders still missing, so a second call fills gaps and keeps
// existing objects. Index 0 of every array stays empty; the loops start at 1. It returns false at
// the first failure, leaving earlier objects for the caller to release.
bool GRendererD3DxImpl::CreateShaders() {
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    // Devices that read UBYTE4N vertex data get a different set of declarations and vertex
    // programs.
    const bool setA = (caps_.DeclTypes & DTCAPS_UBYTE4N) != 0;
    for (int d = 1; d < kDeclarationCount; ++d) {
        if (declarations_[d]) continue;
        if (Failed(device_->CreateVertexDeclaration(DeclarationElements(d, setA), &declarations_[d]))) {
            declarations_[d] = nullptr;
            return false;
        }
    }
    for (int s = 1; s < kVertexShaderCount; ++s) {
        if (vertexShaders_[s]) continue;
        Unknown* made = nullptr;
        if (!AssembleAndCreate(VertexShaderProgram(s, setA), nullptr, false, &made)) return false;
        vertexShaders_[s] = static_cast<VertexShader*>(made);
    }
    if (!pixelShaders_) return true;
    for (int k = 1; k < kPixelShaderKinds; ++k) {
        // Video kinds need the higher pixel shader version; on devices without it their slots are
        // emptied and skipped.
        if (IsVideoKind(k) && !videoShaders_) {
            SafeRelease(psObjects_[k]);
            continue;
        }
        const char* program = PixelShaderProgram(k);
        if (!program) continue;
        // Each kind has two slots: the plain shader at k and its premultiplied twin at k +
        // kPremultipliedOffset, which SetPixelShader picks when alpha compositing lacks separate
        // alpha blending.
        for (int twin = 0; twin < 2; ++twin) {
            PixelShader*& slot = psObjects_[k + twin * kPremultipliedOffset];
            if (slot) continue;
            Unknown* made = nullptr;
            if (!AssembleAndCreate(program, twin ? kPremultiplySuffix : nullptr, true, &made)) return false;
            slot = static_cast<PixelShader*>(made);
        }
    }
    return true;
}

void GRendererD3DxImpl::ReleaseShaders() {
    for (auto& d : declarations_) SafeRelease(d);
    for (auto& v : vertexShaders_) SafeRelease(v);
    for (auto& p : psObjects_) SafeRelease(p);
}

// True if even one declaration or shader object remains.
bool GRendererD3DxImpl::HasShaderObjects() const {
    for (auto* d : declarations_)
        if (d) return true;
    for (auto* v : vertexShaders_)
        if (v) return true;
    for (auto* p : psObjects_)
        if (p) return true;
    return false;
}

// Forces the next mask to inspect the depth-stencil surface again, since a new or lost device may
// have a different one.
void GRendererD3DxImpl::ClearMaskKnowledge() {
    depthStencilInspected_ = false;
    stencilAvailable_ = false;
    stencilNesting_ = false;
    depthMasking_ = false;
}

// Adopts a caller's device, keeping one reference to it, and derives every capability flag from
// its caps. On failure the shaders, geometry and device reference are released and the renderer
// stays without a mode.
bool GRendererD3DxImpl::SetDependentVideoMode(Device* device, const PresentParameters* params, uint32_t flags,
                                              plat::HWND window) {
    if (!device || !params) return false;
    ClearMaskKnowledge();
    device_ = device;
    device_->AddRef();
    pixelShaders_ = false;
    videoShaders_ = false;
    nonPow2Level_ = 0;
    caps_ = Caps{};
    device_->GetDeviceCaps(&caps_);
    // nonPow2Level_ becomes 0 when only power-of-two textures are allowed, 1 when other sizes are
    // allowed only conditionally, and 2 when they are allowed fully.
    if (caps_.TextureCaps & PTEXTURECAPS_POW2) nonPow2Level_ = 0;
    else nonPow2Level_ = (caps_.TextureCaps & PTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 2;
    // The low 16 bits hold major and minor version: ps_1_4 gives 0x104, which passes both tests;
    // ps_1_1 gives 0x101, which allows pixel shaders but not video.
    const uint32_t psVersion = caps_.PixelShaderVersion & 0xFFFF;
    pixelShaders_ = psVersion >= 0x101;
    videoShaders_ = psVersion >= 0x104 && caps_.PixelShader1xMaxValue >= 4.0f;
    // Stencil increment and decrement prefer wrapping ops, then saturating ones; with neither,
    // both become REPLACE, which BeginMaskShape treats as no nesting.
    if (caps_.StencilCaps & STENCILCAPS_INCR) {
        stencilIncrement_ = STENCILOP_INCR;
        stencilDecrement_ = STENCILOP_DECR;
    } else if (caps_.StencilCaps & STENCILCAPS_INCRSAT) {
        stencilIncrement_ = STENCILOP_INCRSAT;
        stencilDecrement_ = STENCILOP_DECRSAT;
    } else {
        stencilIncrement_ = stencilDecrement_ = STENCILOP_REPLACE;
    }
    separateAlpha_ = (caps_.PrimitiveMiscCaps & PMISCCAPS_SEPARATEALPHABLEND) != 0;
    if (!CreateShaders() || !geometry_.Create(device_)) {
        ReleaseShaders();
        geometry_.Drop();
        SafeRelease(device_);
        return false;
    }
    configFlags_ = flags;
    // Dynamic textures need both the device capability and the caller's flag.
    dynamicTextures_ = (caps_.Caps2 & CAPS2_DYNAMICTEXTURES) && (flags & Config_DynamicTextures);
    stagedTextures_ = (flags & Config_StagedTextures) != 0;
    managedTextures_ = (flags & Config_ManagedTextures) != 0;
    alphaFormat_ = FMT_A8;
    presentParams_ = *params;
    window_ = window;
    // Zero never names a real declaration or shader here, so the first Set call after this always
    // reaches the device.
    currentDeclaration_ = currentVertexShader_ = currentKind_ = 0;
    currentAddPass_ = false;
    modeSet_ = true;
    return true;
}

// Detaches from the device, keeping textures alive. Handlers are told first, while the device is
// still held.
bool GRendererD3DxImpl::DropVideoMode() {
    if (!modeSet_) return true;
    SendEvent(GRenderEventHandler::Event_DeviceChanged);
    ReleaseDeferred();
    ClearMaskKnowledge();
    ForEachLiveTexture([this](GTextureD3D9Base* texture) {
        // Only textures the device would lose are dropped: lockable textures and, in staged mode,
        // all textures keep their native objects.
        if (texture->HasTexture() && !texture->IsLockable() && !stagedTextures_) {
            texture->ReleaseNative();
            texture->NotifyListeners(GTextureListener::Event_DataLost);
        }
    });
    // What the textures just gave up belongs to the device going away.
    ReleaseDeferred();
    geometry_.Drop();
    ReleaseScratch();
    ReleaseShaders();
    SafeRelease(device_);
    window_ = nullptr;
    modeSet_ = false;
    return true;
}

// Returns Device_Usable while the device works. Otherwise every live texture drops its native
// object, pending releases run and geometry buffers are released, after which handlers hear of the
// change.
int GRendererD3DxImpl::QueryDeviceState() {
    if (!modeSet_) return Device_NoMode;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    const Result r = device_->TestCooperativeLevel();
    if (Succeeded(r)) return Device_Usable;
    device_->SetTexture(0, nullptr);
    ForEachLiveTexture([](GTextureD3D9Base* texture) {
        if (!texture->HasTexture()) return;
        texture->ReleaseNative();
        texture->NotifyListeners(GTextureListener::Event_DataLost);
    });
    ReleaseDeferred();
    geometry_.Release(true);
    SendEvent(GRenderEventHandler::Event_DeviceChanged);
    // ERR_DEVICENOTRESET means the caller may reset the device now; any other failure is reported
    // as lost.
    return r == ERR_DEVICENOTRESET ? Device_NeedsReset : Device_Lost;
}

// Drops every texture and the device without destroying the renderer; the same steps the
// destructor takes apart from its events and scratch surfaces.
void GRendererD3DxImpl::FreeResources() {
    DetachTextures();
    if (modeSet_) DropVideoMode();
    else ReleaseDeferred();
}

// Adding a handler that is already registered does nothing and still returns true; only null is
// refused.
bool GRendererD3DxImpl::AddEventHandler(GRenderEventHandler* handler) {
    if (!handler) return false;
    QelAutoLock hold(eventLock_, __FILE__, __LINE__);
    if (std::find(eventHandlers_.begin(), eventHandlers_.end(), handler) == eventHandlers_.end())
        eventHandlers_.push_back(handler);
    return true;
}

void GRendererD3DxImpl::RemoveEventHandler(GRenderEventHandler* handler) {
    QelAutoLock hold(eventLock_, __FILE__, __LINE__);
    eventHandlers_.erase(std::remove(eventHandlers_.begin(), eventHandlers_.end(), handler), eventHandlers_.end());
}

bool GRendererD3DxImpl::IsEventHandler(GRenderEventHandler* handler) {
    QelAutoLock hold(eventLock_, __FILE__, __LINE__);
    return std::find(eventHandlers_.begin(), eventHandlers_.end(), handler) != eventHandlers_.end();
}

void GRendererD3DxImpl::SendEvent(int event) {
    // Handlers are told without the lock held, as they take their own locks and may remove
    // themselves; one removed by an earlier handler of the same event is not told.
    std::vector<GRenderEventHandler*> handlers;
    {
        QelAutoLock hold(eventLock_, __FILE__, __LINE__);
        handlers = eventHandlers_;
    }
    for (GRenderEventHandler* handler : handlers)
        if (IsEventHandler(handler)) handler->OnRendererEvent(this, event);
}

// The returned object comes from GetDirect3D, which adds a reference the caller must release; null
// when no device is set.
Direct3D* GRendererD3DxImpl::GetD3DObject() {
    Direct3D* d3d = nullptr;
    if (device_) device_->GetDirect3D(&d3d);
    return d3d;
}

// Copies the parameters given to SetDependentVideoMode; false when no mode is set.
bool GRendererD3DxImpl::GetPresentParameters(PresentParameters* out) {
    if (!modeSet_ || !out) return false;
    *out = presentParams_;
    return true;
}

// ---------------------------------------------------------------------------------------
// Capabilities and counters

bool GRendererD3DxImpl::QueryCapabilities(GRenderCapabilities* out) {
    // The base flags and formats are filled in even without a mode, but the call then returns
    // false.
    if (!out) return false;
    out->CapBits = (managedTextures_ ? 0x104 : 0x10104) | GRenderCapabilities::Cap_Events;
    out->VertexFormats = kSupportedVertexFormats;
    out->BlendModes = kSupportedBlendModes;
    if (!modeSet_) return false;
    if (pixelShaders_) out->CapBits |= 0x1200;
    if (nonPow2Level_ >= 1) out->CapBits |= 0x4000;
    if (nonPow2Level_ == 2) out->CapBits |= 0x88000;
    if (caps_.StencilCaps & (STENCILCAPS_INCR | STENCILCAPS_INCRSAT)) out->CapBits |= 0x2000;
    // These bits are cleared after all flags are set, so they are never reported even where an
    // earlier line set them.
    out->CapBits &= ~0x300u;
    // Only the width cap is read; it serves as the maximum for both dimensions.
    out->MaxTextureSize = caps_.MaxTextureWidth;
    return true;
}

// out must hold four values, in order: triangles, lines, primitives and masks.
void GRendererD3DxImpl::ReadDrawCounters(uint32_t* out, bool reset) {
    if (out) {
        out[0] = triangles_;
        out[1] = lines_;
        out[2] = primitives_;
        out[3] = masks_;
    }
    if (reset) triangles_ = lines_ = primitives_ = masks_ = 0;
}

// The first two records are always reported as zero.
void GRendererD3DxImpl::ReportStatistics(GmvStatisticsBag* bag, bool reset) {
    if (bag) {
        bag->Add(Stat_Record67, 0);
        bag->Add(Stat_Record68, 0);
        bag->Add(Stat_TextureInits, textureInits_);
        bag->Add(Stat_TextureUpdates, textureUpdates_);
        bag->Add(Stat_LineStrips, lineStrips_);
        bag->Add(Stat_TriangleDraws, triangleDraws_);
        bag->Add(Stat_Lines, statLines_);
        bag->Add(Stat_Triangles, statTriangles_);
        bag->Add(Stat_Masks, statMasks_);
    }
    if (reset) textureInits_ = textureUpdates_ = lineStrips_ = triangleDraws_ = statLines_ = statTriangles_ = statMasks_ = 0;
}

// ---------------------------------------------------------------------------------------
// Shaders, blending and styles

void GRendererD3DxImpl::ApplyStageList(const StageState* list, int stageOffset, int* highestStage) {
    for (; list && list->stage >= 0; ++list) {
        const int stage = list->stage + stageOffset;
        device_->SetTextureStageState(uint32_t(stage), list->state, list->value);
        *highestStage = std::max(*highestStage, stage);
    }
}

void GRendererD3DxImpl::SetPixelShader(int kind, bool addPass) {
    // Skips the device call when the same kind and pass are already set.
    if (!device_ || (kind == currentKind_ && addPass == currentAddPass_)) return;
    if (pixelShaders_) {
        // Without separate alpha blending, compositing uses the premultiplied twin of the shader.
        if (AlphaComposite() && !separateAlpha_) kind += kPremultipliedOffset;
        if (kind >= kPixelShaderSlots || kind < 0) {
            // An out-of-range kind is logged and replaced by kind 1, so the device never receives
            // a slot outside the array.
            QelLogPrintf(u"GRendererD3DXImpl SetPixelShader(%d)", kind);
            kind = 1;
        }
        device_->SetPixelShader(psObjects_[kind]);
    } else {
        if (kind >= kPixelShaderSlots || kind < 0) {
            QelLogPrintf(u"GRendererD3DXImpl SetPixelShader(%d)", kind);
            kind = 1;
        }
        // In fixed-function mode kind 0 disables stage 0, so nothing is textured.
        if (kind == 0) {
            device_->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
            device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
        } else {
            int highest = -1;
            const StageState* list = nullptr;
            if (kind < kPixelShaderKinds) list = addPass ? FixedFunctionAddPassList(kind) : FixedFunctionList(kind);
            ApplyStageList(list, 0, &highest);
            // The cascade is ended by disabling the stage after the last used one. With a list
            // using stages 0 and 1 and compositing on, the premultiply list starts at stage 2 and
            // stage 3 is disabled.
            int next = highest + 1;
            if (AlphaComposite()) {
                int premultiplied = -1;
                ApplyStageList(PremultiplyStage(), next, &premultiplied);
                ++next;
            }
            device_->SetTextureStageState(uint32_t(next), TSS_COLOROP, TOP_DISABLE);
            device_->SetTextureStageState(uint32_t(next), TSS_ALPHAOP, TOP_DISABLE);
        }
    }
    currentKind_ = kind;
    currentAddPass_ = addPass;
}

// Sets blend state from the current blend mode and compositing flag, taking its row from
// BlendTableRow.
void GRendererD3DxImpl::ApplyBlend() {
    if (!device_) return;
    const bool composite = AlphaComposite();
    if (separateAlpha_ && composite) {
        // With separate alpha, the alpha channel gets its own source and destination factors from
        // the compositing row.
        const BlendRow& b = BlendTableRow(currentBlend_, true);
        device_->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        device_->SetRenderState(RS_BLENDOP, b.op);
        device_->SetRenderState(RS_BLENDOPALPHA, b.op);
        device_->SetRenderState(RS_SRCBLEND, b.source);
        device_->SetRenderState(RS_DESTBLEND, b.destination);
        device_->SetRenderState(RS_SRCBLENDALPHA, b.alphaSource);
        device_->SetRenderState(RS_DESTBLENDALPHA, b.alphaDestination);
    } else if (separateAlpha_) {
        const BlendRow& a = BlendTableRow(currentBlend_, false);
        device_->SetRenderState(RS_BLENDOP, a.op);
        device_->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        device_->SetRenderState(RS_SRCBLEND, a.source);
        device_->SetRenderState(RS_DESTBLEND, a.destination);
    } else {
        const BlendRow& r = BlendTableRow(currentBlend_, composite);
        device_->SetRenderState(RS_BLENDOP, r.op);
        device_->SetRenderState(RS_SRCBLEND, r.source);
        device_->SetRenderState(RS_DESTBLEND, r.destination);
        // Without a separate alpha blend, additive blending must not add to the alpha.
        if (composite && !submittingMask_)
            device_->SetRenderState(RS_COLORWRITEENABLE, currentBlend_ == Blend_Add ? 0x7 : 0xF);
    }
}

// Every call pushes, so each PushBlend must be matched by one PopBlend.
void GRendererD3DxImpl::PushBlend(int mode) {
    blendStack_.push_back(currentBlend_);
    // Normal and layer never override an enclosing blend.
    if (mode > Blend_Layer && mode != currentBlend_) {
        currentBlend_ = mode;
        ApplyBlend();
    }
}

// Restores the nearest enclosing blend above Blend_Layer, or 0 when none remains. Popping an empty
// stack does nothing.
void GRendererD3DxImpl::PopBlend() {
    if (blendStack_.empty()) return;
    int restore = 0;
    for (auto it = blendStack_.rbegin(); it != blendStack_.rend(); ++it)
        if (*it > Blend_Layer) {
            restore = *it;
            break;
        }
    blendStack_.pop_back();
    if (restore != currentBlend_) {
        currentBlend_ = restore;
        ApplyBlend();
    }
}

// Pixel shaders read the colour as floats from constant register 0; fixed function reads it as the
// texture factor.
void GRendererD3DxImpl::ApplySolidColor(uint32_t argb) {
    if (pixelShaders_) {
        const float a = float(argb >> 24) / 255.0f;
        float c[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                      float(argb & 0xFF) / 255.0f, a};
        // Multiply blending fades the colour toward white by alpha so a transparent colour changes
        // nothing: red 0.2 with alpha 0.5 becomes 0.6.
        if (IsMultiplyBlend())
            for (int i = 0; i < 3; ++i) c[i] = (c[i] - 1.0f) * a + 1.0f;
        device_->SetPixelShaderConstantF(0, c, 1);
    } else {
        device_->SetRenderState(RS_TEXTUREFACTOR, argb);
    }
}

// Shaders get the multiply terms in register 2 and the add terms, scaled from 0..255 to 0..1, in
// register 3. Fixed function can only take the multiply terms, packed as ARGB bytes into the
// texture factor.
void GRendererD3DxImpl::ApplyColorTransform(const GmvColorTransform& cx) {
    if (pixelShaders_) {
        const float c[8] = {cx.M[0][0],          cx.M[1][0],          cx.M[2][0],          cx.M[3][0],
                            cx.M[0][1] / 255.0f, cx.M[1][1] / 255.0f, cx.M[2][1] / 255.0f, cx.M[3][1] / 255.0f};
        device_->SetPixelShaderConstantF(2, c, 2);
    } else {
        device_->SetRenderState(RS_TEXTUREFACTOR,
                                uint32_t(ByteOf(cx.M[3][0] * 255)) << 24 | uint32_t(ByteOf(cx.M[0][0] * 255)) << 16 |
                                    uint32_t(ByteOf(cx.M[1][0] * 255)) << 8 | ByteOf(cx.M[2][0] * 255));
    }
}

// Binds the texture and uploads its 2x3 matrix into two vertex constant registers from
// constantRegister. A padded texture scales each row by its U or V scale so coordinates stay
// within the used part of the texture.
void GRendererD3DxImpl::BindTextureFill(const GmvTextureFill& fill, int stage, int constantRegister) {
    auto* texture = static_cast<GTextureD3D9Base*>(fill.pTexture);
    if (!texture) return;
    texture->BindToStage(stage, fill.WrapMode, fill.SampleMode, 0);
    const float su = texture->IsPadded() ? texture->UScale() : 1.0f;
    const float sv = texture->IsPadded() ? texture->VScale() : 1.0f;
    const auto& m = fill.TextureMatrix.M;
    const float c[8] = {su * m[0][0], su * m[0][1], 0, su * m[0][2], sv * m[1][0], sv * m[1][1], 0, sv * m[1][2]};
    device_->SetVertexShaderConstantF(uint32_t(constantRegister), c, 2);
}

// Blending is enabled when the colour is not fully opaque, the blend is past normal, or the fill
// blends vertices; textured and vertex-blend fills force it on below.
void GRendererD3DxImpl::ApplyStyle(const GmvFillStyleState& style) {
    ApplyBlend();
    device_->SetRenderState(RS_ALPHABLENDENABLE, (style.color >> 24) != 255 || currentBlend_ > Blend_Normal ||
                                                     style.mode == GmvFillStyleState::Mode_VertexBlend);
    switch (style.mode) {
        case GmvFillStyleState::Mode_Solid:
            SetPixelShader(1, false);
            ApplySolidColor(style.color);
            break;
        case GmvFillStyleState::Mode_Texture:
            ApplySolidColor(style.color);
            // A texture fill without a texture draws with kind 0, which in fixed-function mode
            // textures nothing.
            if (!style.primary.pTexture) {
                SetPixelShader(0, false);
                break;
            }
            device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
            SetPixelShader(IsMultiplyBlend() ? 3 : 2, false);
            ApplyColorTransform(style.colorTransform);
            BindTextureFill(style.primary, 0, 4);
            break;
        case GmvFillStyleState::Mode_VertexBlend: {
            device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
            // Kind choice: no texture gives 12 for XY16iC32 and 11 otherwise, blend kinds 1 or 2
            // use one texture and 13, any other kind binds a second texture in registers 6 and 7
            // and uses 14; multiply blending adds 4 to each.
            int kind;
            if (!style.primary.pTexture) {
                kind = geometry_.GetVertexFormat() == VertexFormat_XY16iC32 ? 12 : 11;
            } else {
                BindTextureFill(style.primary, 0, 4);
                if (style.blendKind == 1 || style.blendKind == 2) {
                    kind = 13;
                } else {
                    BindTextureFill(style.secondary, 1, 6);
                    kind = 14;
                }
            }
            if (IsMultiplyBlend()) kind += 4;
            SetPixelShader(kind, false);
            ApplyColorTransform(style.colorTransform);
            break;
        }
        default: break;
    }
}

// Combines the view matrix with the shape matrix and uploads it to vertex registers 0 to 3, with z
// passed through and w kept at 1.
void GRendererD3DxImpl::UploadPositionMatrix(const GMatrix2D& shape) {
    GMatrix2D m = viewMatrix_;
    m.Prepend(shape);
    const float c[16] = {m.M[0][0], m.M[0][1], 0, m.M[0][2], m.M[1][0], m.M[1][1], 0, m.M[1][2],
                         0,         0,         1, 0,         0,         0,         0, 1};
    device_->SetVertexShaderConstantF(0, c, 4);
}

// Both setters cache the last value, so callers that change device state directly must reset the
// cached number.
void GRendererD3DxImpl::SetDeclaration(int declaration) {
    if (declaration == currentDeclaration_) return;
    device_->SetVertexDeclaration(declarations_[declaration]);
    currentDeclaration_ = declaration;
}

void GRendererD3DxImpl::SetVertexShaderNumber(int shader) {
    if (shader == currentVertexShader_) return;
    device_->SetVertexShader(vertexShaders_[shader]);
    currentVertexShader_ = shader;
}

void GRendererD3DxImpl::ClearLineStyle() {
    lineStyle_.mode = GmvFillStyleState::Mode_Disabled;
    lineStyle_.primary.pTexture = nullptr;
}

void GRendererD3DxImpl::SetLineColor(uint32_t argb) {
    // The colour is transformed when it is set, so a later change of colorTransform_ does not
    // affect this style.
    lineStyle_.color = colorTransform_.Transform(argb);
    lineStyle_.mode = GmvFillStyleState::Mode_Solid;
}

void GRendererD3DxImpl::ClearFillStyle() {
    fillStyle_.mode = GmvFillStyleState::Mode_Disabled;
    fillStyle_.primary.pTexture = nullptr;
}

void GRendererD3DxImpl::SetFillColor(uint32_t argb) {
    fillStyle_.color = colorTransform_.Transform(argb);
    fillStyle_.mode = GmvFillStyleState::Mode_Solid;
}

void GRendererD3DxImpl::SetFillTexture(const GmvTextureFill* fill) {
    fillStyle_.mode = GmvFillStyleState::Mode_Texture;
    fillStyle_.primary = fill ? *fill : GmvTextureFill{};
    // Texture fills start from opaque white; the colour transform applies its tint.
    fillStyle_.color = 0xFFFFFFFFu;
    fillStyle_.colorTransform = colorTransform_;
    fillStyle_.hasAdd = HasAddAbove1(colorTransform_);
}

void GRendererD3DxImpl::SetFillVertexBlend(int blendKind, const GmvTextureFill* t0, const GmvTextureFill* t1,
                                           const GmvTextureFill* t2) {
    (void)t2;  // a third texture is never drawn; alone it counts as no texture at all
    // With neither texture the fill keeps only the colour transform; otherwise the first texture
    // given becomes the primary fill.
    if (!t0 && !t1) {
        fillStyle_.colorTransform = colorTransform_;
        fillStyle_.hasAdd = HasAddAbove1(colorTransform_);
        fillStyle_.primary.pTexture = nullptr;
    } else {
        SetFillTexture(t0 ? t0 : t1);
    }
    // A secondary fill of an earlier style would point at a texture nobody holds any more.
    fillStyle_.secondary = t1 ? *t1 : GmvTextureFill{};
    fillStyle_.blendKind = blendKind;
    fillStyle_.mode = GmvFillStyleState::Mode_VertexBlend;
}

// The trailing pointer argument is ignored; vertices go straight to the geometry buffer.
void GRendererD3DxImpl::SetVertexArray(const void* vertices, int count, int format, void*) {
    geometry_.SetVertices(vertices, count, format);
}

void GRendererD3DxImpl::SetIndexArray(const void* indices, int count, int format, void*) {
    geometry_.SetIndices(indices, count, format);
}

// ---------------------------------------------------------------------------------------
// Displays

void GRendererD3DxImpl::StartDisplay(uint32_t background, const GmvViewFrame& frame, float x0, float x1, float y0,
                                     float y1) {
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    if (!modeSet_) return;
    viewFlags_ = frame.Flags & GmvViewFrame::Flag_AlphaComposite;
    displayWidth_ = std::fabs(x1 - x0);
    displayHeight_ = std::fabs(y1 - y0);
    // The caller's extents are kept for the background quad, as clipping below changes x0..y1.
    const float argX0 = x0, argX1 = x1, argY0 = y0, argY1 = y1;

    int bufferWidth = frame.BufferWidth, bufferHeight = frame.BufferHeight;
    Surface* target = nullptr;
    // The real render target size overrides the size in the frame when it can be read.
    if (Succeeded(device_->GetRenderTarget(0, &target)) && target) {
        SurfaceDesc desc{};
        target->GetDesc(&desc);
        bufferWidth = int(desc.Width);
        bufferHeight = int(desc.Height);
        target->Release();
    }
    // Extents below one unit are raised to one so the view matrix never divides by zero.
    float dx = std::max(1.0f, x1 - x0), dy = std::max(1.0f, y1 - y0);

    // Clipping to the buffer moves the movie extents in proportion.
    auto clip = [](int& start, int& size, float& lo, float& hi, float extent, int buffer) {
        const int start0 = start, size0 = size;
        const float lo0 = lo;
        if (start < 0) {
            if (size0 > 0) lo += float(-start) * extent / float(size0);
            size = -start >= size ? 0 : size + start;
            start = 0;
        }
        if (start0 + size0 > buffer) {
            if (size0 > 0) hi = lo0 + float(buffer - start0) * extent / float(size0);
            size = std::max(0, buffer - start);
        }
    };
    int left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    const bool clippedX = left < 0 || left + width > bufferWidth, clippedY = top < 0 || top + height > bufferHeight;
    clip(left, width, x0, x1, dx, bufferWidth);
    clip(top, height, y0, y1, dy, bufferHeight);
    // Only a clipped axis takes its extent from the adjusted bounds.
    if (clippedX) dx = std::max(1.0f, x1 - x0);
    if (clippedY) dy = std::max(1.0f, y1 - y0);

    Viewport vp{};
    // The viewport shrinks to the intersection of scissor and view, and the movie extents shrink
    // by the same pixel-to-unit ratio, so content stays where it was. Example: view 100 px for 200
    // units, scissor from 20 px wide 50 moves x0 by 40 and makes dx 100.
    if (frame.Flags & GmvViewFrame::Flag_UseScissor) {
        const int L = std::max(frame.ScissorLeft, left), T = std::max(frame.ScissorTop, top);
        int W = frame.ScissorWidth - (L - frame.ScissorLeft), H = frame.ScissorHeight - (T - frame.ScissorTop);
        W = std::max(0, std::min(W, left + width - L));
        H = std::max(0, std::min(H, top + height - T));
        const float sx = width > 0 ? (x1 - x0) / float(width) : 0, sy = height > 0 ? (y1 - y0) / float(height) : 0;
        x0 += float(L - left) * sx;
        y0 += float(T - top) * sy;
        dx = float(W) * sx;
        dy = float(H) * sy;
        if (dx <= 0) dx = 1;
        if (dy <= 0) dy = 1;
        vp = Viewport{uint32_t(L), uint32_t(T), uint32_t(W), uint32_t(H), 0.0f, 0.0f};
    } else {
        vp = Viewport{uint32_t(left), uint32_t(top), uint32_t(width), uint32_t(height), 0.0f, 0.0f};
    }
    device_->SetViewport(&vp);

    // Direct3D 9 puts pixel centres on whole coordinates: half a pixel (2/W clip units
    // halved) moves movie coordinates onto them.
    viewMatrix_.SetIdentity();
    viewMatrix_.M[0][0] = 2.0f / dx;
    viewMatrix_.M[1][1] = -2.0f / dy;
    viewMatrix_.M[0][2] = -1.0f - viewMatrix_.M[0][0] * x0 - (vp.Width ? 1.0f / float(vp.Width) : 0.0f);
    viewMatrix_.M[1][2] = 1.0f - viewMatrix_.M[1][1] * y0 + (vp.Height ? 1.0f / float(vp.Height) : 0.0f);
    viewMatrix_.Prepend(viewerMatrix_);

    // Each display starts with an empty blend stack and normal blending.
    blendStack_.clear();
    blendStack_.reserve(16);
    currentBlend_ = 0;
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    ApplyBlend();
    device_->SetRenderState(RS_ALPHATESTENABLE, 0);
    device_->SetRenderState(RS_SCISSORTESTENABLE, 0);

    for (uint32_t s = 0; s < 2; ++s) {
        device_->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
        device_->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
        device_->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
    }
    // A negative LOD bias makes stage 0 choose sharper mip levels.
    device_->SetSamplerState(0, SAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    device_->SetSamplerState(0, SAMP_ELEMENTINDEX, 0);
    device_->SetSamplerState(1, SAMP_ELEMENTINDEX, 0);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    for (RenderStateType rs : {RS_ZWRITEENABLE, RS_ZENABLE, RS_LIGHTING, RS_FOGENABLE, RS_CLIPPLANEENABLE,
                               RS_SPECULARENABLE})
        device_->SetRenderState(rs, 0);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    for (uint32_t s = 0; s < 4; ++s) device_->SetTexture(s, nullptr);
    device_->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    device_->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    device_->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device_->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    // With Config_CallerScenes the caller owns BeginScene and EndScene.
    if (!(configFlags_ & Config_CallerScenes)) device_->BeginScene();

    // The cached state is reset, and declaration 1 set directly, so the cache matches the device
    // even if the caller changed it between frames.
    currentVertexShader_ = 0;
    currentKind_ = 0;
    currentAddPass_ = false;
    device_->SetVertexDeclaration(declarations_[1]);
    currentDeclaration_ = 1;
    SetVertexShaderNumber(1);
    SetPixelShader(1, false);

    // Geometry buffers released on device loss are rebuilt here before use.
    if (geometry_.IsLost()) geometry_.Create(device_);
    device_->SetStreamSourceFreq(0, 1);
    device_->SetIndices(geometry_.GetIndexBuffer());

    maskBufferCleared_ = false;
    stencilRef_ = 0;
    submittingMask_ = false;

    // The background is drawn only when its alpha is non-zero, and blended only when it is not
    // fully opaque.
    if ((background >> 24) > 0) {
        ApplySolidColor(background);
        SetShapeMatrix(GMatrix2D());
        UploadPositionMatrix(shapeMatrix_);
        device_->SetRenderState(RS_ALPHABLENDENABLE, (background >> 24) != 255);
        // Four vertices of 16-bit x,y pairs, each four bytes, drawn as a strip: top-left,
        // top-right, bottom-left, bottom-right make two triangles.
        auto* v = static_cast<int16_t*>(geometry_.AllocVertices(4, 4));
        if (v) {
            const int16_t l = int16_t(argX0), r = int16_t(argX1), t = int16_t(argY0), b = int16_t(argY1);
            const int16_t corners[8] = {l, t, r, t, l, b, r, b};
            std::memcpy(v, corners, sizeof corners);
            geometry_.UnlockVertices();
            device_->SetStreamSource(0, geometry_.GetVertexBuffer(), geometry_.GetVertexLockOffset(), 4);
            device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2);
        }
    }
}

// Ends the frame under the device lock, then releases deferred objects and tells handlers without
// it.
void GRendererD3DxImpl::FinishDisplay() {
    {
        QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
        if (device_ && modeSet_) {
            SetPixelShader(0, false);
            device_->SetVertexShader(nullptr);
            currentVertexShader_ = 0;
            device_->SetTexture(0, nullptr);
            if (!(configFlags_ & Config_CallerScenes)) device_->EndScene();
        }
    }
    ReleaseDeferred();
    SendEvent(GRenderEventHandler::Event_FrameFinished);
}

// ---------------------------------------------------------------------------------------
// Draws

bool GRendererD3DxImpl::TriangleInvisible(int baseVertex, int startIndex) const {
    const int format = geometry_.GetVertexFormat(), stride = geometry_.GetVertexStride();
    const auto* indices = static_cast<const uint8_t*>(geometry_.GetIndexData());
    const auto* vertices = static_cast<const uint8_t*>(geometry_.GetVertexData());
    if (startIndex < 0 || int64_t(startIndex) + 3 > geometry_.GetIndexCount()) return false;
    const GmvColorTransform& cx = fillStyle_.colorTransform;
    for (int k = 0; k < 3; ++k) {
        uint32_t index;
        if (geometry_.GetIndexFormat() == FMT_INDEX32) {
            std::memcpy(&index, indices + size_t(startIndex + k) * 4, 4);
        } else {
            uint16_t i16;
            std::memcpy(&i16, indices + size_t(startIndex + k) * 2, 2);
            index = i16;
        }
        const int64_t v = int64_t(baseVertex) + index;
        if (v < 0 || v >= geometry_.GetVertexCount()) return false;
        const uint8_t* p = vertices + size_t(v) * size_t(stride);
        // Vertex alpha is read from byte 7; the CF32 format also blends in byte 8 when textured
        // and scales by byte 11. Example: byte 7 of 3 gives 0.012, which with multiply 1 and add 0
        // counts as invisible.
        float a = float(p[7]) / 255.0f;
        if (format == VertexFormat_XY16iCF32) {
            if (fillStyle_.primary.pTexture) a += float(p[8]) / 255.0f * (1.0f - a);
            a *= float(p[11]) / 255.0f;
        }
        if (a * cx.M[3][0] + cx.M[3][1] / 255.0f > 0.02f) return false;
    }
    return true;
}

void GRendererD3DxImpl::DrawTriangles(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangles) {
    if (!modeSet_ || !geometry_.GetVertexData() || !geometry_.GetIndexData() || geometry_.GetIndexFormat() == 0)
        return;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    const int format = geometry_.GetVertexFormat();
    const GmvFillStyleState& fill = fillStyle_;
    // Nearly invisible content is skipped only in blends below multiply and never for masks, since
    // a mask shape must write even when transparent.
    if (currentBlend_ < Blend_Multiply && !submittingMask_) {
        if (format == VertexFormat_XY16i || format == VertexFormat_XY32f) {
            // An alpha under 5 of 255 (about 0.02) matches the threshold used for transformed
            // alpha.
            if (fill.mode == GmvFillStyleState::Mode_Solid && (fill.color >> 24) < 5) return;
            if (fill.mode == GmvFillStyleState::Mode_Texture &&
                (!fill.primary.pTexture || fill.colorTransform.M[3][0] + fill.colorTransform.M[3][1] / 255.0f < 0.02f))
                return;
        } else if ((format == VertexFormat_XY16iC32 || (format == VertexFormat_XY16iCF32 && fill.blendKind < 3)) &&
                   TriangleInvisible(baseVertex, startIndex)) {
            return;
        }
    }
    // Vertex-blend fills pick declaration and vertex shader by vertex format; blend kind 3 uses
    // vertex shader 5. Any other fill uses slot 1.
    if (fill.mode == GmvFillStyleState::Mode_VertexBlend) {
        if (format == VertexFormat_XY16iC32) {
            SetDeclaration(3);
            SetVertexShaderNumber(3);
        } else if (format == VertexFormat_XY16iCF32) {
            SetDeclaration(4);
            SetVertexShaderNumber(fill.blendKind == 3 ? 5 : 4);
        }
    } else {
        SetDeclaration(1);
        SetVertexShaderNumber(1);
    }
    ApplyStyle(fill);
    UploadPositionMatrix(shapeMatrix_);
    // Counters rise only when both preparing and drawing succeed.
    if (!geometry_.Prepare(baseVertex, minVertex, vertexCount, startIndex, triangles) || !geometry_.Draw()) return;
    triangles_ += uint32_t(triangles);
    primitives_ += 1;
    triangleDraws_ += 1;
    statTriangles_ += uint32_t(triangles);
    // Without pixel shaders the add terms cannot be applied in one pass, so a second draw adds
    // them: the texture factor holds the add terms and blending becomes source alpha plus
    // destination.
    if (!pixelShaders_ &&
        (fill.mode == GmvFillStyleState::Mode_Texture || fill.mode == GmvFillStyleState::Mode_VertexBlend) &&
        FixedFunctionAddPassList(currentKind_) && fill.hasAdd) {
        const auto& m = fill.colorTransform.M;
        device_->SetRenderState(RS_TEXTUREFACTOR, uint32_t(ByteOf(m[3][1])) << 24 | uint32_t(ByteOf(m[0][1])) << 16 |
                                                      uint32_t(ByteOf(m[1][1])) << 8 | ByteOf(m[2][1]));
        SetPixelShader(currentKind_, true);
        device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device_->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        if (geometry_.Draw()) {
            triangles_ += uint32_t(triangles);
            primitives_ += 1;
            triangleDraws_ += 1;
            statTriangles_ += uint32_t(triangles);
        }
    }
}

// Draws lines + 1 vertices as one strip using the line style, which has the same style and matrix
// setup as triangles.
void GRendererD3DxImpl::DrawLines(int baseVertex, int lines) {
    if (!modeSet_ || !geometry_.GetVertexData()) return;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    SetDeclaration(1);
    SetVertexShaderNumber(1);
    ApplyStyle(lineStyle_);
    UploadPositionMatrix(shapeMatrix_);
    if (!geometry_.CopyLineVertices(lines + 1, baseVertex)) return;
    device_->DrawPrimitive(PT_LINESTRIP, 0, uint32_t(lines));
    lines_ += uint32_t(lines);
    primitives_ += 1;
    lineStrips_ += 1;
    statLines_ += uint32_t(lines);
}

void GRendererD3DxImpl::DrawTexturedQuads(const GmvTexturedQuad* list, int listSize, int start, int count,
                                          GRenderTexture* texture, const GMatrix2D& matrix, void*) {
    if (!modeSet_ || !list || !texture) return;
    // Only quads the list has are read.
    if (start < 0 || count <= 0 || start >= listSize) return;
    // The count is clamped to the quads the list holds: start 8, count 10, size 12 draws 4.
    count = std::min(count, listSize - start);
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    auto* tex = static_cast<GTextureD3D9Base*>(texture);
    // A texture without a native object first asks its listeners to reload; without one afterwards
    // nothing is drawn.
    if (!tex->HasTexture() && (!tex->AskListenersToReload() || !tex->HasTexture())) return;
    // Only the first quad with non-zero texel extents decides: at most 5 texels in both directions
    // skips the whole call, anything else draws all quads.
    for (int i = start; i < start + count; ++i) {
        const GmvTexturedQuad& q = list[i];
        const float tw = std::fabs((q.U1 - q.U0) * float(tex->Width()));
        const float th = std::fabs((q.V1 - q.V0) * float(tex->Height()));
        if (tw == 0 || th == 0) continue;
        // Text and pictures too small to read are not worth a draw.
        if (tw <= 5.0f && th <= 5.0f) return;
        break;
    }
    ApplyBlend();
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    const bool multiply = IsMultiplyBlend();
    const Format format = tex->D3DFormat();
    // Plain textures in the three alpha-capable small formats use kind 4, which has no multiply
    // variant.
    const bool alphaOnly = tex->VideoKind() == GRenderTexture::Kind_Plain &&
                           (format == FMT_A8 || format == FMT_A8L8 || format == FMT_A4R4G4B4);
    int kind;
    if (tex->VideoKind() == GRenderTexture::Kind_VideoWithAlpha) kind = multiply ? 10 : 9;
    else if (tex->VideoKind() == GRenderTexture::Kind_Video) kind = multiply ? 8 : 7;
    else if (alphaOnly) kind = 4;
    else kind = multiply ? 6 : 5;
    SetPixelShader(kind, false);
    tex->BindToStage(0, GmvTextureFill::Wrap_Clamp, GmvTextureFill::Sample_Linear, 0);
    SetDeclaration(2);
    SetVertexShaderNumber(2);
    if (pixelShaders_) ApplyColorTransform(colorTransform_);
    UploadPositionMatrix(matrix);

    // Without pixel shaders, colours are transformed on the CPU with the add terms zeroed; any
    // positive add term is drawn by a second additive pass.
    GmvColorTransform cpu = colorTransform_;
    bool addPass = false;
    if (!pixelShaders_ && !alphaOnly) {
        addPass = colorTransform_.M[0][1] > 0 || colorTransform_.M[1][1] > 0 || colorTransform_.M[2][1] > 0 ||
                  colorTransform_.M[3][1] > 0;
        for (auto& channel : cpu.M) channel[1] = 0;
    }
    // Each quad becomes two triangles of six vertices, each holding x, y, u, v as floats and the
    // colour at byte 16; padded textures scale u and v.
    const float su = tex->IsPadded() ? tex->UScale() : 1.0f, sv = tex->IsPadded() ? tex->VScale() : 1.0f;
    for (int done = 0; done < count;) {
        const int n = std::min(kQuadsPerBatch, count - done);
        auto* v = static_cast<uint8_t*>(geometry_.AllocVertices(n * 6, kQuadVertexStride));
        // A failed allocation stops the call; the triangle totals below are then not counted.
        if (!v) return;
        for (int i = 0; i < n; ++i) {
            const GmvTexturedQuad& q = list[start + done + i];
            const uint32_t color = pixelShaders_ ? q.Color : cpu.Transform(q.Color);
            const float corners[6][4] = {{q.X0, q.Y0, q.U0, q.V0}, {q.X1, q.Y0, q.U1, q.V0}, {q.X0, q.Y1, q.U0, q.V1},
                                         {q.X0, q.Y1, q.U0, q.V1}, {q.X1, q.Y0, q.U1, q.V0}, {q.X1, q.Y1, q.U1, q.V1}};
            for (const auto& c : corners) {
                const float vertex[4] = {c[0], c[1], c[2] * su, c[3] * sv};
                std::memcpy(v, vertex, 16);
                std::memcpy(v + 16, &color, 4);
                v += kQuadVertexStride;
            }
        }
        geometry_.UnlockVertices();
        device_->SetStreamSource(0, geometry_.GetVertexBuffer(), geometry_.GetVertexLockOffset(), kQuadVertexStride);
        device_->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(n * 2));
        primitives_ += 1;
        triangleDraws_ += 1;
        if (addPass) {
            const auto& m = colorTransform_.M;
            device_->SetRenderState(RS_TEXTUREFACTOR, uint32_t(ByteOf(m[3][1])) << 24 |
                                                          uint32_t(ByteOf(m[0][1])) << 16 |
                                                          uint32_t(ByteOf(m[1][1])) << 8 | ByteOf(m[2][1]));
            SetPixelShader(kind, true);
            device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            device_->SetRenderState(RS_DESTBLEND, BLEND_ONE);
            device_->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(n * 2));
            primitives_ += 1;
            triangleDraws_ += 1;
            ApplyBlend();
            // After the add pass, blending and the pixel shader are reset for the next batch.
            SetPixelShader(multiply ? 6 : 5, false);
        }
        done += n;
    }
    triangles_ += uint32_t(2 * count);
    statTriangles_ += uint32_t(2 * count);
}

// ---------------------------------------------------------------------------------------
// Masks

bool GRendererD3DxImpl::InspectDepthStencil() {
    depthStencilInspected_ = true;
    Surface* surface = nullptr;
    if (Succeeded(device_->GetDepthStencilSurface(&surface)) && surface) {
        SurfaceDesc desc{};
        surface->GetDesc(&desc);
        surface->Release();
        switch (desc.Format) {
            case FMT_D24S8:
            case FMT_D24X4S4:
            case FMT_D24FS8:
                stencilAvailable_ = true;
                stencilNesting_ = true;
                break;
            case FMT_D15S1: stencilAvailable_ = true; break;
            default: break;
        }
        depthMasking_ = true;
    }
    return stencilAvailable_ || depthMasking_;
}

// submittingMask_ is set even without a mode, so ApplyBlend and DrawTriangles treat following
// draws as mask shapes.
void GRendererD3DxImpl::BeginMaskShape(int mode) {
    submittingMask_ = true;
    if (!modeSet_) return;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    if (!depthStencilInspected_) InspectDepthStencil();
    if (!stencilAvailable_ && !depthMasking_) {
        // Masked content is then drawn unmasked; say so once rather than every frame.
        if (!masksUnavailableLogged_) {
            QelLogPrintf(u"[GRendererD3DxImpl::BeginMaskShape] no depth-stencil surface: masks are drawn unmasked");
            masksUnavailableLogged_ = true;
        }
        return;
    }
    ++masks_;
    ++statMasks_;
    if (stencilAvailable_) {
        // Mask shapes write only stencil: colour writes are off and the depth results never change
        // the stencil.
        device_->SetRenderState(RS_COLORWRITEENABLE, 0);
        device_->SetRenderState(RS_STENCILENABLE, 1);
        device_->SetRenderState(RS_STENCILMASK, 0xFF);
        device_->SetRenderState(RS_STENCILZFAIL, STENCILOP_KEEP);
        device_->SetRenderState(RS_STENCILFAIL, STENCILOP_KEEP);
        const bool nesting = stencilNesting_ && stencilIncrement_ != STENCILOP_REPLACE;
        // Mode 0 starts a new mask. The first in a frame clears stencil to 0 and uses reference 1;
        // later ones raise the reference without clearing, so pixels of older masks keep lower
        // values and fail the EQUAL test.
        if (mode == 0) {
            if (!maskBufferCleared_) {
                device_->Clear(0, nullptr, CLEAR_STENCIL, 0, 0.0f, 0);
                maskBufferCleared_ = true;
                stencilRef_ = 1;
            } else {
                ++stencilRef_;
            }
            device_->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
            device_->SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
            device_->SetRenderState(RS_STENCILREF, uint32_t(stencilRef_));
        } else if (nesting && (mode == 1 || mode == 2)) {
            device_->SetRenderState(RS_STENCILREF, uint32_t(stencilRef_));
            device_->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
            device_->SetRenderState(RS_STENCILPASS, mode == 1 ? stencilIncrement_ : stencilDecrement_);
            stencilRef_ += mode == 1 ? 1 : -1;
        } else {
            device_->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        }
    } else if (mode == 0) {
        // Without stencil, a mode 0 mask clears depth to 1.0 once per frame and writes its depth
        // with the test always passing, touching only the alpha channel of colour.
        if (!maskBufferCleared_) {
            device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
            maskBufferCleared_ = true;
        }
        device_->SetRenderState(RS_COLORWRITEENABLE, 0x8);
        device_->SetRenderState(RS_ZWRITEENABLE, 1);
        device_->SetRenderState(RS_ZENABLE, 1);
        device_->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    } else {
        device_->SetRenderState(RS_COLORWRITEENABLE, 0);
        device_->SetRenderState(RS_ZWRITEENABLE, 0);
        device_->SetRenderState(RS_ZENABLE, 0);
    }
}

// Masked content then draws only where stencil equals the current reference, or, with depth
// masking, where depth equals the value the mask wrote.
void GRendererD3DxImpl::EndMaskShape() {
    submittingMask_ = false;
    if (!modeSet_ || (!stencilAvailable_ && !depthMasking_)) return;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    if (stencilAvailable_) {
        device_->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
        device_->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        device_->SetRenderState(RS_STENCILREF, uint32_t(stencilRef_));
        device_->SetRenderState(RS_STENCILMASK, 0xFF);
    } else {
        device_->SetRenderState(RS_ZWRITEENABLE, 0);
        device_->SetRenderState(RS_ZENABLE, 1);
        device_->SetRenderState(RS_ZFUNC, CMP_EQUAL);
    }
}

// Ends masking: stencil testing stops, or depth state returns to LESSEQUAL with writes and testing
// off.
void GRendererD3DxImpl::DropMask() {
    if (!modeSet_ || (!stencilAvailable_ && !depthMasking_)) return;
    QelAutoLock hold(*deviceLock_, __FILE__, __LINE__);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    if (stencilAvailable_) {
        device_->SetRenderState(RS_STENCILENABLE, 0);
    } else {
        device_->SetRenderState(RS_ZWRITEENABLE, 0);
        device_->SetRenderState(RS_ZENABLE, 0);
        device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    }
}
