// The technique load over damaged copies of the project's shaders: every prefix of a vertex
// and a pixel shader, thousands of seeded bit-flipped copies, and hostile comment and
// constant-table sizes. Each load succeeds or fails with its messages, and a technique that
// loads answers its constant lookups; under the sanitizers nothing reads outside the tokens.
#include <cstring>
#include <random>

#include "vegetation/render/RenderFixture.h"
#include "vegetation/shaders/CShaderLoaderRI.h"
#include "vegetation/shaders/ShaderFixtures.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/ShaderMake.h"

namespace {

using namespace Dendra;

class TechniqueFuzz : public vegtest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::string error;
        ASSERT_TRUE(vegtool::MakeVegetationShaders(3, &m_aFiles, &error)) << error;
        ASSERT_TRUE(m_cLoader.Load(CArray<CStrBuf256>()));
    }
    const std::vector<uint8_t>& File(const std::string& name) const {
        for (const vegtool::ShaderFile& f : m_aFiles)
            if (f.name == name) return f.bytes;
        static const std::vector<uint8_t> none;
        return none;
    }
    // One load of the pair as "FuzzVertex_v3.fso" and "FuzzPixel_v3.fso"; a loaded technique
    // looks its constants up. The error list is emptied for the next try.
    bool Try(const std::vector<uint8_t>& vertex, const std::vector<uint8_t>& pixel) {
        m_cFolder.Write("FuzzVertex_v3.fso", vertex);
        m_cFolder.Write("FuzzPixel_v3.fso", pixel);
        CShaderTechniqueRI technique;
        const bool loaded = technique.Load(m_cLoader, m_cFolder.Effect().c_str(), "FuzzVertex", "FuzzPixel");
        if (loaded) {
            for (const char* name : {"g_mModelViewProj", "g_vTreeRotation", "samDiffuse", "g_fGlobalAlpha", "none"}) {
                CShaderConstantRI constant;
                constant.Init(name, technique, SHADER_BOTH);
            }
            technique.Bind();
        }
        CCore::ReleaseGlobals();
        return loaded;
    }
    std::vector<vegtool::ShaderFile> m_aFiles;
    vegtest::ShaderFolder m_cFolder{"vegetation_technique_fuzz"};
    CShaderLoaderRI m_cLoader;
};

TEST_F(TechniqueFuzz, DamagedShadersLoadOrFailWithTheirMessages) {
    const std::vector<uint8_t>& vertex = File("BranchVertex_v3.fso");
    const std::vector<uint8_t>& pixel = File("BranchPixel_v3.fso");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(pixel.empty());
    ASSERT_TRUE(Try(vertex, pixel)) << "the intact pair loads";

    // Every prefix, a byte at a time, of each side with the other intact.
    int loaded = 0;
    for (size_t n = 0; n < vertex.size(); ++n)
        loaded += Try(std::vector<uint8_t>(vertex.begin(), vertex.begin() + std::ptrdiff_t(n)), pixel);
    for (size_t n = 0; n < pixel.size(); ++n)
        loaded += Try(vertex, std::vector<uint8_t>(pixel.begin(), pixel.begin() + std::ptrdiff_t(n)));
    EXPECT_EQ(loaded, 0) << "no cut shader loads";

    // Hostile sizes: the comment's length, the table's constant count and offsets.
    auto patched = [](std::vector<uint8_t> bytes, size_t word, uint32_t value) {
        if (bytes.size() >= (word + 1) * 4) std::memcpy(bytes.data() + word * 4, &value, 4);
        return bytes;
    };
    const uint32_t comment = 0xFFFEu;
    for (const auto& bytes : {patched(vertex, 1, comment | 0x7FFF0000u), patched(vertex, 1, comment),
                              patched(vertex, 6, 0xFFFFFFFFu), patched(vertex, 7, 0xFFFFFF00u),
                              patched(vertex, 4, 0xFFFFFFF0u), patched(vertex, 9, 0x7FFFFFFFu)})
        Try(bytes, pixel);

    // Seeded bit flips in every shader of the set, as the vertex or the pixel side.
    std::mt19937 random(83);
    int flipsLoaded = 0;
    for (int i = 0; i < 2000; ++i) {
        const vegtool::ShaderFile& f = m_aFiles[random() % m_aFiles.size()];
        std::vector<uint8_t> bytes = f.bytes;
        for (int k = 0, flips = 1 + int(random() % 3); k < flips; ++k)
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        const bool isVertex = f.name.find("Vertex") != std::string::npos;
        flipsLoaded += isVertex ? Try(bytes, pixel) : Try(vertex, bytes);
    }
    EXPECT_GT(flipsLoaded, 0) << "flips in unread bytes leave a loadable shader";
}

}  // namespace
