/*
 * Every override returns at once: the capability query answers false without writing its record,
 * both texture factories hand out null, and the display, matrix, colour, blend, buffer, style,
 * mask, counter and statistics calls leave their arguments as they came.
 */
#pragma once
// A renderer whose every call does nothing: tests derive from it and record the calls they
// look at.
#include "movieplayer/render/GRenderBackend.h"

namespace rendertest {

class NullRenderBackend : public GRenderBackend {
public:
    // A caller reading capabilities from this backend gets no data and a false answer.
    bool QueryCapabilities(GRenderCapabilities*) override { return false; }
    // Code that asks for a texture gets null unless a derived backend overrides this or
    // NewVideoTexture.
    GRenderTexture* NewTexture() override { return nullptr; }
    GRenderTexture* NewVideoTexture() override { return nullptr; }
    void StartDisplay(uint32_t, const GmvViewFrame&, float, float, float, float) override {}
    void FinishDisplay() override {}
    void SetShapeMatrix(const GMatrix2D&) override {}
    void SetViewerMatrix(const GMatrix2D&) override {}
    void SetColorTransform(const GmvColorTransform&) override {}
    void PushBlend(int) override {}
    void PopBlend() override {}
    void SetVertexArray(const void*, int, int, void*) override {}
    void SetIndexArray(const void*, int, int, void*) override {}
    void DropCachedData(void*, int) override {}
    void DrawTriangles(int, int, int, int, int) override {}
    void DrawLines(int, int) override {}
    void ClearLineStyle() override {}
    void SetLineColor(uint32_t) override {}
    void ClearFillStyle() override {}
    void SetFillColor(uint32_t) override {}
    void SetFillTexture(const GmvTextureFill*) override {}
    void SetFillVertexBlend(int, const GmvTextureFill*, const GmvTextureFill*, const GmvTextureFill*) override {}
    void DrawTexturedQuads(const GmvTexturedQuad*, int, int, int, GRenderTexture*, const GMatrix2D&, void*) override {}
    void BeginMaskShape(int) override {}
    void EndMaskShape() override {}
    void DropMask() override {}
    // The counter array and statistics bag are left untouched.
    void ReadDrawCounters(uint32_t*, bool) override {}
    void ReportStatistics(GmvStatisticsBag*, bool) override {}
    void FreeResources() override {}
};

}  // namespace rendertest
