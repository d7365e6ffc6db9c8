#pragma once
// Shared pieces of the shape tests: movies of shape tags from the SWF writer loaded through
// the default tag table, the shape definitions they register, and glyph outlines read
// through a test loader for tag 10 with the font tag the test names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "swf/Tags.h"

namespace shapetest {

using namespace loadtest;

inline swf::Tag ShapeTag(uint16_t id, int version, swf::Shape shape, swf::Rect bounds = {0, 2000, 0, 2000}) {
    swf::ShapeTag t;
    t.id = id;
    t.version = version;
    t.bounds = bounds;
    t.edgeBounds = bounds;
    t.shape = std::move(shape);
    return swf::DefineShape(t);
}

// A closed square path of fill style `fill` (as fill style 1).
inline std::vector<swf::ShapeRecord> Square(int32_t x, int32_t y, int32_t size, uint32_t fill) {
    return {swf::ShapeRecord::Style(std::nullopt, fill, std::nullopt), swf::ShapeRecord::Move(x, y),
            swf::ShapeRecord::Line(size, 0), swf::ShapeRecord::Line(0, size), swf::ShapeRecord::Line(-size, 0),
            swf::ShapeRecord::Line(0, -size)};
}

// The glyph outline of the last tag 10 read, with the font tag to read it as.
struct GlyphCapture {
    static inline uint32_t FontTag = 48;
    static inline GmvRecordShape* Shape = nullptr;
    static inline bool Result = false;
    static void Loader(GmvLoadRun* run, const GmvTagDesc&) {
        if (Shape) Shape->Release();
        Shape = new GmvRecordShape();
        Result = Shape->Read(run, FontTag, run->GetStream()->GetTagBytesLeft(), false, nullptr);
    }
    static void Clear() {
        if (Shape) Shape->Release();
        Shape = nullptr;
    }
};

class ShapeTest : public LoadTest {
protected:
    void TearDown() override {
        GlyphCapture::Clear();
        h.reset();
        LoadTest::TearDown();
    }
    GmvMovieLoadData* Load(std::vector<swf::Tag> tags, const GmvTagTable* table = nullptr) {
        swf::Movie m = MovieOf(swf::Signature::FWS, std::move(tags));
        m.version = 8;
        h = std::make_unique<LoadHarness>();
        return h->Load(Build(m), table);
    }
    GmvRecordShapeWithStyles* Shape(GmvMovieLoadData* d, uint32_t id) {
        GmvResourceHandle handle;
        if (!d || !d->GetResourceHandle(&handle, id)) return nullptr;
        auto* def = dynamic_cast<GmvShapeDefinition*>(handle.GetResource());
        return def ? dynamic_cast<GmvRecordShapeWithStyles*>(def->GetShape()) : nullptr;
    }
    // Loads one shape tag and returns its shape (null when it was not registered).
    GmvRecordShapeWithStyles* LoadShape(swf::Tag tag, uint16_t id = 1) { return Shape(Load({std::move(tag)}), id); }
    // Reads raw glyph-outline bytes as the given font tag.
    GmvRecordShape* LoadGlyph(std::vector<uint8_t> records, uint32_t fontTag) {
        GlyphCapture::FontTag = fontTag;
        table = GmvTagTable::Default();
        table.SetTagLoader(10, GlyphCapture::Loader);
        Load({swf::RawTag(10, std::move(records))}, &table);
        return GlyphCapture::Shape;
    }
    std::unique_ptr<LoadHarness> h;
    GmvTagTable table;
};

// A shape test with a mesh cache and render settings of its own and the context over them.
class MeshContextTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        cache = new GmvShapeCacheState(false);
        settings = new GmvRenderSettingsState(0u, 0u, 0u);
        context.Settings = settings;
        context.CacheState = cache;
    }
    void TearDown() override {
        cache->Release();
        settings->Release();
        ShapeTest::TearDown();
    }
    GmvShapeCacheState* cache = nullptr;
    GmvRenderSettingsState* settings = nullptr;
    GmvShapeRenderContext context;
};

// The glyph-record bytes the writer makes for `records` (no style arrays).
inline std::vector<uint8_t> GlyphRecords(const std::vector<swf::ShapeRecord>& records, size_t fills = 1) {
    swf::BitWriter w;
    swf::WriteShapeRecords(w, records, 1, fills, 0);
    return w.Take();
}

// Every element a shape's iterator hands out.
inline std::vector<GmvPathElement> Elements(const GmvShape& shape) {
    std::vector<GmvPathElement> out;
    GmvPathIterator* it = shape.CreatePathIterator();
    GmvPathElement e;
    while (it->Next(&e) && out.size() < 100000) out.push_back(e);
    it->Release();
    return out;
}

}  // namespace shapetest
