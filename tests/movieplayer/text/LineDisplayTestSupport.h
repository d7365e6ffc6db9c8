#pragma once
// Drawing line buffers in tests: a renderer that records what text drawing asks of it
// (textured quads, masks, line strips, fills) and makes its textures on a real renderer over
// the recording device, so that the raster glyph cache can upload into them.
#include <memory>
#include <string>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "movieplayer/support/NullRenderBackend.h"

namespace displaytest {

class SpyRenderer : public rendertest::NullRenderBackend {
public:
    struct QuadDraw {
        GRenderTexture* Texture;
        std::vector<GmvTexturedQuad> Quads;
        GMatrix2D Matrix;
    };

    explicit SpyRenderer(GRenderBackend* inner) : inner_(inner) {}

    // The spy sends no events of its own unless a test gives it the capability and sends
    // them itself (SendEvent), so the inner renderer's claim is not passed on.
    bool QueryCapabilities(GRenderCapabilities* out) override {
        const bool ok = inner_ ? inner_->QueryCapabilities(out) : false;
        out->CapBits = (out->CapBits & ~uint32_t(GRenderCapabilities::Cap_Events)) | ExtraCaps;
        return ok || ExtraCaps != 0;
    }
    bool AddEventHandler(GRenderEventHandler* handler) override {
        if ((ExtraCaps & GRenderCapabilities::Cap_Events) != GRenderCapabilities::Cap_Events) return false;
        Handlers.push_back(handler);
        return true;
    }
    void RemoveEventHandler(GRenderEventHandler* handler) override { std::erase(Handlers, handler); }
    void SendEvent(int event) {
        const std::vector<GRenderEventHandler*> now = Handlers;
        for (GRenderEventHandler* h : now) h->OnRendererEvent(this, event);
    }
    GRenderTexture* NewTexture() override { return inner_ ? inner_->NewTexture() : nullptr; }
    void DrawTexturedQuads(const GmvTexturedQuad* list, int, int start, int count, GRenderTexture* texture,
                           const GMatrix2D& matrix, void*) override {
        QuadDraws.push_back(QuadDraw{texture, std::vector<GmvTexturedQuad>(list + start, list + start + count), matrix});
        Log.push_back("quads");
    }
    void BeginMaskShape(int mode) override {
        Log.push_back("mask" + std::to_string(mode));
        inMask_ = true;
    }
    void EndMaskShape() override {
        Log.push_back("endmask");
        inMask_ = false;
    }
    void DropMask() override { Log.push_back("dropmask"); }
    void SetShapeMatrix(const GMatrix2D& m) override { LastShapeMatrix = m; }
    void SetVertexArray(const void* v, int count, int format, void*) override {
        if (v && format == 1) {
            const auto* p = static_cast<const int16_t*>(v);
            LastVertices.assign(p, p + count * 2);
        }
    }
    void SetIndexArray(const void* indices, int count, int format, void*) override {
        if (indices && format == 1) {
            const auto* p = static_cast<const uint16_t*>(indices);
            LastIndices.assign(p, p + count);
        }
    }
    void DrawTriangles(int, int, int, int, int triangles) override {
        if (inMask_) {
            MaskVertices = LastVertices;
            MaskIndices = LastIndices;
            MaskMatrix = LastShapeMatrix;
            Log.push_back("masktriangles" + std::to_string(triangles));
            return;
        }
        ++TriangleDraws;
        Log.push_back("triangles" + std::to_string(triangles));
    }
    void DrawLines(int, int lines) override {
        Log.push_back("lines" + std::to_string(lines));
        LineStrips.push_back(LastVertices);
    }
    void SetLineColor(uint32_t argb) override { LineColors.push_back(argb); }

    void Reset() {
        QuadDraws.clear();
        Log.clear();
        LineStrips.clear();
        LineColors.clear();
        TriangleDraws = 0;
    }
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : Log) n += e == entry ? 1 : 0;
        return n;
    }
    size_t QuadCount() const {
        size_t n = 0;
        for (const auto& d : QuadDraws) n += d.Quads.size();
        return n;
    }

    uint32_t ExtraCaps = 0;
    std::vector<GRenderEventHandler*> Handlers;
    std::vector<QuadDraw> QuadDraws;
    std::vector<std::string> Log;
    std::vector<std::vector<int16_t>> LineStrips;
    std::vector<uint32_t> LineColors;
    std::vector<int16_t> LastVertices;
    std::vector<uint16_t> LastIndices;
    GMatrix2D LastShapeMatrix;
    std::vector<int16_t> MaskVertices;
    std::vector<uint16_t> MaskIndices;
    GMatrix2D MaskMatrix;
    int TriangleDraws = 0;

private:
    GRenderBackend* inner_;
    bool inMask_ = false;
};

// A recording device with the real renderer attached, and the spy in front of it.
struct DisplayRig {
    QelThreadLock lock;
    std::unique_ptr<rendertest::TestDevice> device = std::make_unique<rendertest::TestDevice>();
    GRendererD3DxImpl* real = GRendererD3DxImpl::Create(&lock);
    SpyRenderer* spy = nullptr;

    DisplayRig() {
        real->SetDependentVideoMode(device->device, &device->params, 13, nullptr);
        spy = new SpyRenderer(real);
    }
    ~DisplayRig() {
        spy->Release();
        real->Release();
        device.reset();
    }
    // One pixel per 20 twips, as a movie at its own size.
    static GMatrix2D Pixels() { return GMatrix2D(0.05f, 0, 0, 0, 0.05f, 0); }
};

}  // namespace displaytest
