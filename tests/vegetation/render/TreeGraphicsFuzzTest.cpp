// Bit-flipped and hostile tree files carried on past the parser: every tree that loads builds
// its graphics or fails with its messages, and drawing every record of its draw tables makes
// no device call outside the buffers the tree made (the device refuses any such draw, and the
// sanitizers watch the packing).
#include <climits>
#include <random>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/render/CTreeRI.h"
#include "vegetation/render/RenderFixture.h"
#include "vegtool/SrtGenerate.h"

namespace {

using namespace Dendra;

// A generated tree whose materials name no texture, so that only the geometry decides.
vegtool::SrtTree TreeWithoutTextures(uint32_t seed) {
    vegtool::SrtGenerateOptions options;
    options.seed = seed;
    vegtool::SrtTree t = vegtool::GenerateTree(options);
    for (auto& m : t.materials)
        for (auto& layer : m.layers) layer.clear();
    return t;
}

class TreeGraphicsFuzzTest : public vegtest::RenderTest {
protected:
    // Loads, builds and draws one file; answers whether its graphics were built.
    bool Run(const std::vector<uint8_t>& bytes, const std::string& what) {
        vegtest::ResetGlobals();
        CCoordSys::SetCoordSys(3);
        CTreeRI tree;
        testing::internal::CaptureStdout();
        const bool loaded = vegtest::LoadImage(tree, bytes);
        bool built = false;
        if (loaded) {
            built = tree.InitGraphics(false, CArray<CStrBuf256>(), nullptr);
            if (!built) {
                EXPECT_FALSE(Errors().empty()) << what;
            }
        }
        testing::internal::GetCapturedStdout();
        if (!built) return false;
        ClearCalls();
        for (int k = 0; k < CTreeRI::NUM_KINDS; ++k) {
            const auto kind = CCore::EGeometryKind(k);
            const CGeometryBufferRI& buffer = tree.GeometryBuffer(kind);
            const CDrawTable& table = tree.DrawTable(kind);
            if (!buffer.HasVertexBuffer() || !buffer.HasIndexBuffer()) continue;
            buffer.BindVertexFormat();
            buffer.BindVertexBuffer();
            buffer.BindIndexBuffer();
            for (int32_t n = 0; n < table.NumMaterialsInUse(); ++n)
                for (int32_t lod = 0; lod < table.NumLods(); ++lod) {
                    const SDrawRecord& r = table.Record(table.MaterialsInUse()[n], lod);
                    if (r.m_nMaterial < 0 || r.m_nCount <= 0) continue;
                    // Within the index buffer every record must lie; the vertex range comes
                    // from the file and may be refused by the device, never read past.
                    EXPECT_LE(uint64_t(r.m_nStart) + uint64_t(r.m_nCount), buffer.NumIndices()) << what;
                    buffer.RenderIndexed(PRIMITIVE_TRIANGLES, uint32_t(r.m_nCount), uint32_t(r.m_nStart),
                                         uint32_t(r.m_nLowestVertex), uint32_t(r.m_nNumVertices));
                }
        }
        return true;
    }
};

TEST_F(TreeGraphicsFuzzTest, FlippedFilesBuildOrFail) {
    ASSERT_EQ(Device()->BeginScene(), plat::d3d::OK);
    std::mt19937 rng(83);
    const std::vector<uint8_t> files[] = {vegtool::WriteSrt(TreeWithoutTextures(5)).bytes,
                                          vegtool::WriteSrt(TreeWithoutTextures(5), {true, 1, 1}).bytes};
    int built = 0;
    for (const std::vector<uint8_t>& file : files) {
        EXPECT_TRUE(Run(file, "whole file"));
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> bytes = file;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            built += Run(bytes, "flip run " + std::to_string(i)) ? 1 : 0;
        }
    }
    EXPECT_GT(built, 0);
    Device()->EndScene();
}

TEST_F(TreeGraphicsFuzzTest, HostileCountsBuildOrFail) {
    ASSERT_EQ(Device()->BeginScene(), plat::d3d::OK);
    const vegtool::SrtImage base = vegtool::WriteSrt(TreeWithoutTextures(6));
    const uint32_t kValues[] = {uint32_t(-1), 0, 1, 65536, uint32_t(INT_MAX), 0x80000000u};
    for (const vegtool::SrtField& field : base.fields)
        for (uint32_t v : kValues) {
            vegtool::SrtImage image = base;
            image.Patch(field.name, v);
            Run(image.bytes, field.name + " = " + std::to_string(v));
        }
    Device()->EndScene();
}

}  // namespace
