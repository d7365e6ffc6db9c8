// Vertex buffers of every format, the sub-mesh index records and the small helpers of the
// mesh code, on a recording device.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "common/file/MoStreamUtil.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshMath.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelVertexBufferFactory.h"

namespace {

using namespace meshtest;
using namespace plat::d3d;

// One row of the formats table as the test knows it.
struct FormatRow {
    // links runs from 0 to 4, format is the kind the factory reports, stride the bytes per vertex,
    // and declaration the index into the shader declaration table.
    uint16_t links;
    bool colour, tangent;
    int32_t format;
    uint32_t stride, fvf;
    int32_t declaration;
};

// The first five rows are the plain ones, so kRows[links] is the colourless, tangentless row for
// that link count. Strides start at 32 and grow by 8 per link (a weight and an index), 4 for
// colour and 16 for tangent: 2 links with both give 32 + 16 + 4 + 16 = 68.
constexpr FormatRow kRows[] = {
    {0, false, false, 3, 32, 0x112, 0},      {1, false, false, 4, 40, 0x212, 1},
    {2, false, false, 5, 48, 0x80212, 2},    {3, false, false, 6, 56, 0x140312, 3},
    {4, false, false, 7, 64, 0x540412, 4},   {0, true, false, 8, 36, 0x152, 5},
    {1, true, false, 9, 44, 0x252, 6},       {2, true, false, 10, 52, 0x80252, 7},
    {3, true, false, 11, 60, 0x140352, 8},   {4, true, false, 12, 68, 0x540452, 9},
    {0, false, true, 13, 48, 0x80212, 15},   {1, false, true, 14, 56, 0x80312, 16},
    {2, false, true, 15, 64, 0x280312, 17},  {3, false, true, 16, 72, 0x580412, 18},
    {4, false, true, 17, 80, 0xa80412, 19},  {0, true, true, 18, 52, 0x80252, 10},
    {1, true, true, 19, 60, 0x80452, 11},    {2, true, true, 20, 68, 0x280452, 12},
    {3, true, true, 21, 76, 0x580452, 13},   {4, true, true, 22, 84, 0xa80452, 14},
};

class VertexBufferTest : public MeshFixture {};

// The bytes of one vertex as the layout table lays them out: position, normal, (colour),
// texture coordinates, (tangent), n weights, n indices as floats.
std::vector<uint8_t> Compose(const FormatRow& row, const float* p, const float* n, uint32_t colour, const float* uv,
                             const float* t, const std::vector<std::pair<float, float>>& links) {
    // All weights come before all indices. Links past row.links are dropped and absent ones padded
    // with weight 0 and index 0; for 2 links the weights take bytes 32 to 39 and the indices 40 to
    // 47.
    std::vector<uint8_t> out;
    auto put = [&](const void* v, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(v);
        out.insert(out.end(), b, b + bytes);
    };
    put(p, 12);
    put(n, 12);
    if (row.colour) put(&colour, 4);
    put(uv, 8);
    if (row.tangent) put(t, 16);
    for (uint16_t j = 0; j < row.links; ++j) {
        const float w = j < links.size() ? links[j].second : 0.0f;
        put(&w, 4);
    }
    for (uint16_t j = 0; j < row.links; ++j) {
        const float b = j < links.size() ? links[j].first : 0.0f;
        put(&b, 4);
    }
    return out;
}

// A link list of the stream-buffer pool, as the mesh reader makes them.
QelVertexLinkList* LinkTable(const std::vector<std::vector<std::pair<uint16_t, float>>>& lists) {
    // Input pairs are (bone, weight) and are stored as {weight, bone}; an empty list leaves its
    // entry as AllocLinkTable made it. The link arrays come from the stream-buffer pool, so they
    // go back through FreeLinkTable, as the tests do after each build.
    QelVertexLinkList* table = QelSimpleVertexBuffer::AllocLinkTable(uint16_t(lists.size()));
    for (size_t v = 0; v < lists.size(); ++v) {
        if (lists[v].empty()) continue;
        table[v].count = uint16_t(lists[v].size());
        table[v].links =
            reinterpret_cast<QelVertexBoneLink*>(MoStreamUtil::AllocBuffer(lists[v].size() * sizeof(QelVertexBoneLink)));
        for (size_t j = 0; j < lists[v].size(); ++j) table[v].links[j] = {lists[v][j].second, lists[v][j].first};
    }
    return table;
}


// For every row, the factory's kind 1 buffer reports the row's kind, stride, FVF and declaration,
// and IsEffectKind holds for kinds 8 to 12 only, the colour rows without tangent.
TEST_F(VertexBufferTest, TheFactoryPicksEveryFormatWithItsOwnDeclaration) {
    for (const FormatRow& row : kRows) {
        SCOPED_TRACE(row.format);
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, row.links, row.colour, row.tangent));
        ASSERT_NE(vb, nullptr);
        vb->SetCount(10);
        EXPECT_EQ(vb->GetKind(), row.format);
        EXPECT_EQ(vb->GetStride(), row.stride);
        EXPECT_EQ(vb->GetFVF(), row.fvf);
        EXPECT_EQ(vb->GetVertexCount(), 10);
        EXPECT_EQ(vb->GetVertexDecl(), meshes->GetShaderDecl().Get(uint32_t(row.declaration)));
        EXPECT_EQ(QelVertexBuffer::IsEffectKind(vb->GetKind()), row.format >= 8 && row.format <= 12);
    }
    // Kind 0: the CPU-skinned buffers, whatever the links and the tangent flag.
    for (bool colour : {false, true})
        for (uint16_t links : {0, 2, 7}) {
            std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(0, links, colour, true));
            ASSERT_NE(vb, nullptr);
            vb->SetCount(1);
            EXPECT_EQ(vb->GetKind(), colour ? 1 : 0);
            EXPECT_EQ(vb->GetStride(), colour ? 36u : 32u);
            EXPECT_EQ(vb->GetFVF(), colour ? 0x152u : 0x112u);
            EXPECT_EQ(vb->GetVertexDecl(), nullptr);
        }
    // Five links are refused with a log line; kind 2 is refused without one.
    EXPECT_EQ(QelVertexBufferFactory::CreateVB(1, 5, false, false), nullptr);
    EXPECT_EQ(CountLog("QelVertexBufferFactory::CreateVB Link Count is 5"), 1u);
    const size_t lines = LogLines().size();
    EXPECT_EQ(QelVertexBufferFactory::CreateVB(2, 1, false, false), nullptr);
    EXPECT_EQ(LogLines().size(), lines) << "another kind is refused silently";
}

TEST_F(VertexBufferTest, VerticesAreLaidOutByTheTable) {
    const float p[3] = {1.0f, 2.0f, 3.0f}, n[3] = {0.0f, 1.0f, 0.0f}, uv[2] = {0.25f, 0.75f};
    const float c[3] = {0.5f, 1.0f, -0.2f}, t[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    // (0.5, 1.0, -0.2) packs to 128, 255, 0 with alpha 255.
    const uint32_t packed = 0xFF80FF00u;
    for (const FormatRow& row : kRows) {
        SCOPED_TRACE(row.format);
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, row.links, row.colour, row.tangent));
        ASSERT_TRUE(Succeeded(vb->Create(render->GetDevice(), 1, 0, POOL_MANAGED)));
        // Links up to the buffer's: (bone 3, 0.4), (bone 1, 0.3), (bone 2, 0.2), (bone 5, 0.1).
        const std::vector<std::pair<uint16_t, float>> all = {{3, 0.4f}, {1, 0.3f}, {2, 0.2f}, {5, 0.1f}};
        const std::vector<std::pair<uint16_t, float>> given(all.begin(), all.begin() + row.links);
        QelVertexLinkList* table = LinkTable({given});
        ASSERT_TRUE(Succeeded(vb->BuildVertices(p, n, uv, c, t, table)));
        // One vertex, so the table is freed with count 1.
        QelSimpleVertexBuffer::FreeLinkTable(table, 1);
        std::vector<std::pair<float, float>> expected;
        // Bone numbers are stored as floats: bone 3 becomes 3.0f.
        for (const auto& [bone, weight] : given) expected.emplace_back(float(bone), weight);
        EXPECT_EQ(BufferBytes(vb->GetD3DVertexBuffer()), Compose(row, p, n, packed, uv, t, expected));
    }
}

TEST_F(VertexBufferTest, ColoursPackAndLinksNeverOverrun) {
    // Each channel is scaled to 0 to 255 and clamped, with alpha FF in the top byte: 0.5 gives
    // 0x80, 1.0 gives 0xFF, -0.2 gives 0; 0.2, 0.4 and 0.6 give 0x33, 0x66 and 0x99.
    EXPECT_EQ(QelVertexBuffer::PackColour(std::array<float, 3>{0.5f, 1.0f, -0.2f}.data()), 0xFF80FF00u);
    EXPECT_EQ(QelVertexBuffer::PackColour(std::array<float, 3>{0.2f, 0.4f, 0.6f}.data()), 0xFF336699u);

    const float p[6] = {1, 2, 3, 4, 5, 6}, n[6] = {0, 1, 0, 0, 1, 0}, uv[4] = {0, 0, 1, 1};
    struct Case {
        const char* what;
        uint16_t links;
        std::vector<std::vector<std::pair<uint16_t, float>>> lists;
        // Per vertex: the weights and indices written.
        std::vector<std::vector<std::pair<float, float>>> expected;
    } cases[] = {
        {"two links in a 4-link buffer", 4, {{{7, 0.6f}, {2, 0.4f}}, {{1, 1.0f}}},
         {{{7.0f, 0.6f}, {2.0f, 0.4f}}, {{1.0f, 1.0f}}}},
        {"six links in a 4-link buffer", 4,
         {{{1, 0.3f}, {2, 0.2f}, {3, 0.2f}, {4, 0.1f}, {5, 0.1f}, {6, 0.1f}}, {}},
         {{{1.0f, 0.3f}, {2.0f, 0.2f}, {3.0f, 0.2f}, {4.0f, 0.1f}}, {}}},
        {"a vertex without links in a 1-link buffer", 1, {{}, {{9, 1.0f}}}, {{}, {{9.0f, 1.0f}}}},
    };
    // The second case keeps the first four links in the order given and does not rescale their
    // weights, which sum to 0.8; the third writes all zeros for the vertex without links.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, c.links, false, false));
        ASSERT_TRUE(Succeeded(vb->Create(render->GetDevice(), 2, 0, POOL_MANAGED)));
        QelVertexLinkList* table = LinkTable(c.lists);
        ASSERT_TRUE(Succeeded(vb->BuildVertices(p, n, uv, nullptr, nullptr, table)));
        QelSimpleVertexBuffer::FreeLinkTable(table, 2);
        const std::vector<uint8_t> bytes = BufferBytes(vb->GetD3DVertexBuffer());
        const FormatRow& row = kRows[c.links];
        std::vector<uint8_t> want;
        for (int v = 0; v < 2; ++v) {
            // These rows have neither colour nor tangent, so the 0 and the null pointer are never
            // read.
            const std::vector<uint8_t> one = Compose(row, p + 3 * v, n + 3 * v, 0, uv + 2 * v, nullptr, c.expected[v]);
            want.insert(want.end(), one.begin(), one.end());
        }
        EXPECT_EQ(bytes, want);
    }
}

TEST_F(VertexBufferTest, ColourFormatsWithoutColoursAreOpaqueWhite) {
    std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, 0, true, true));
    ASSERT_TRUE(Succeeded(vb->Create(render->GetDevice(), 1, 0, POOL_MANAGED)));
    const float p[3] = {}, n[3] = {}, uv[2] = {}, t[4] = {};
    ASSERT_TRUE(Succeeded(vb->BuildVertices(p, n, uv, nullptr, t, nullptr)));
    const std::vector<uint8_t> bytes = BufferBytes(vb->GetD3DVertexBuffer());
    uint32_t colour = 0;
    // The colour follows position and normal, at byte 24.
    std::memcpy(&colour, bytes.data() + 24, 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
}

// With the Ex mirror on, the buffer is made in the default pool and BuildVertices also writes a
// system-memory copy of the vertices; UpdateSystemCopy returns S_FALSE while there is none.
TEST_F(VertexBufferTest, TheSystemCopyIsMadeOnlyOnA9ExDevice) {
    const float p[3] = {1, 2, 3}, n[3] = {0, 0, 1}, uv[2] = {0.5f, 0.5f};
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex);
        QelRender::SetD3DExMirror(ex);
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, 0, false, false));
        ASSERT_TRUE(Succeeded(vb->Create(render->GetDevice(), 1, USAGE_WRITEONLY, ex ? POOL_DEFAULT : POOL_MANAGED)));
        EXPECT_EQ(vb->UpdateSystemCopy(), S_FALSE) << "no copy yet";
        // The buffer's first lock fails; the copy is written all the same.
        Backend()->QueueCallResult("Lock(" + vb->GetD3DVertexBuffer()->Tag() + ")", ERR_INVALIDCALL);
        EXPECT_EQ(vb->BuildVertices(p, n, uv, nullptr, nullptr, nullptr), ERR_INVALIDCALL) << "the fill's failure";
        // The copy exists only on Ex; its 32 bytes are one stride-32 vertex, with position x at
        // byte 0 and texture v at byte 28.
        EXPECT_EQ(vb->GetSystemCopy() != nullptr, ex);
        if (ex) {
            const std::vector<uint8_t> copy = BufferBytes(vb->GetSystemCopy());
            ASSERT_EQ(copy.size(), 32u);
            EXPECT_EQ(FloatAt(copy, 0), 1.0f);
            EXPECT_EQ(FloatAt(copy, 28), 0.5f);
            EXPECT_TRUE(Succeeded(vb->UpdateSystemCopy()));
        }
    }
    // The mirror is reset so that later tests see a non-Ex device.
    QelRender::SetD3DExMirror(false);
}

// Kind 0 with 2 links: the buffer keeps the link table passed to the latest BuildVertices, and it
// makes its device output buffer only once, count times stride, write-only and managed; the second
// call returns OK and the same pointer.
TEST_F(VertexBufferTest, SimpleBuffersKeepTheirLinksAndMakeTheirOutputOnce) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        std::unique_ptr<QelVertexBuffer> made(QelVertexBufferFactory::CreateVB(0, 2, colour, false));
        auto* vb = static_cast<QelSimpleVertexBuffer*>(made.get());
        ASSERT_TRUE(Succeeded(vb->Create(render->GetDevice(), 2, 0, POOL_MANAGED)));
        const float p[6] = {}, n[6] = {}, uv[4] = {}, c[6] = {0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f};
        // The first table is replaced by the second; both end in the pool (the sanitizers
        // see a leak otherwise).
        ASSERT_TRUE(Succeeded(vb->BuildVertices(p, n, uv, c, nullptr, LinkTable({{{0, 1.0f}}, {{1, 1.0f}}}))));
        QelVertexLinkList* second = LinkTable({{{1, 0.5f}, {0, 0.5f}}, {}});
        ASSERT_TRUE(Succeeded(vb->BuildVertices(p, n, uv, c, nullptr, second)));
        EXPECT_EQ(vb->GetLinkTable(), second);
        if (colour) {
            uint32_t packed = 0;
            std::memcpy(&packed, BufferBytes(vb->GetD3DVertexBuffer()).data() + 24, 4);
            EXPECT_EQ(packed, 0xFF336699u);
        }
        ASSERT_TRUE(Succeeded(vb->CreateDeviceBuffer(render->GetDevice())));
        VertexBuffer* output = vb->GetDeviceBuffer();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->Length(), 2u * vb->GetStride());
        EXPECT_EQ(output->GetUsage(), uint32_t(USAGE_WRITEONLY));
        EXPECT_EQ(output->GetPool(), POOL_MANAGED);
        EXPECT_EQ(vb->CreateDeviceBuffer(render->GetDevice()), OK);
        EXPECT_EQ(vb->GetDeviceBuffer(), output) << "made once";
    }
}

// A fresh record has index size 0 and format 101, and backup and restore return S_FALSE while
// there is no copy. Six 16-bit indices take 12 bytes.
TEST_F(VertexBufferTest, IndexRecordsSurviveAResetThroughTheirCopy) {
    QelMaterialInfo record;
    EXPECT_EQ(record.m_nIndexSize, 0);
    EXPECT_EQ(record.m_nIndexFormat, 101u);
    EXPECT_EQ(record.RestoreIndices(), S_FALSE) << "no copy";
    EXPECT_EQ(record.BackupIndices(), S_FALSE);
    plat::d3d::Device* device = render->GetDevice();
    ASSERT_TRUE(Succeeded(record.CreateIndexBuffer(device, 6, USAGE_WRITEONLY, POOL_DEFAULT)));
    EXPECT_EQ(record.m_pIndexBuffer->Length(), 12u);
    EXPECT_EQ(record.m_nIndexSize, 2);
    EXPECT_EQ(record.m_nIndexCount, 6);
    ASSERT_TRUE(Succeeded(record.CreateIndexCopy(device)));
    EXPECT_EQ(record.m_pIndexCopy->GetPool(), POOL_SYSTEMMEM);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    void* data = nullptr;
    ASSERT_TRUE(Succeeded(record.m_pIndexBuffer->Lock(0, 0, &data, 0)));
    std::memcpy(data, indices, 12);
    record.m_pIndexBuffer->Unlock();
    ASSERT_TRUE(Succeeded(record.BackupIndices()));
    // The device loses its default-pool buffer at a reset and makes it again after.
    SafeRelease(record.m_pIndexBuffer);
    ASSERT_TRUE(Succeeded(record.CreateIndexBuffer(device, 6, USAGE_WRITEONLY, POOL_DEFAULT)));
    EXPECT_EQ(IndexBytes(record.m_pIndexBuffer), std::vector<uint16_t>(6, 0));
    ASSERT_TRUE(Succeeded(record.RestoreIndices()));
    EXPECT_EQ(IndexBytes(record.m_pIndexBuffer), std::vector<uint16_t>(indices, indices + 6));
}

// The cases fit this rule: a precedes b when neither member of a is smaller than the matching
// member of b and the pairs are not equal.
TEST(QelMeshMath, PairOrderAndTriangleNormal) {
    struct Case {
        std::pair<int32_t, int32_t> a, b;
        bool precedes;
    } cases[] = {
        {{2, 5}, {1, 3}, true},   // both larger
        {{2, 3}, {1, 3}, true},   // equal seconds, larger first
        {{1, 5}, {1, 3}, true},   // larger second, equal first
        {{1, 3}, {1, 3}, false},  // equal
        {{0, 5}, {1, 3}, false},  // larger second, smaller first
    };
    for (const Case& c : cases) EXPECT_EQ(QelPairPrecedes(c.a, c.b), c.precedes) << c.a.first << "," << c.a.second;
    // The normal is (p1 - p0) x (p2 - p0) scaled to unit length: (0, 0, 2) x (2, 0, 0) = (0, 4,
    // 0), which gives (0, 1, 0).
    const dx::Vector3 n = QelTriangleNormal({0, 0, 0}, {0, 0, 2}, {2, 0, 0});
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
}

}  // namespace
