/*
 * Checks CGeometryBufferRI on its DirectX9 path against the recording device of RenderTest.
 * SetFormat turns an attribute list into a vertex declaration; Reserve and the Append calls stage
 * vertices and indices in temporary blocks; EndVertices and EndIndices create the device buffers
 * and copy the staged bytes into them. The format, and SetIndexSize for 16-bit indices, come
 * before Reserve and the appends, while Overwrite, Bind and Render work on the created buffers.
 * Failures are read back from the library's error list, newest message first, and ResetGlobals
 * empties it so each case sees only its own messages.
 */
#include "vegetation/buffers/CGeometryBufferRI.h"

#include <cstring>

#include "vegetation/core/CSharedHeapBlock.h"
#include "vegetation/render/RenderFixture.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;

// RenderTest supplies the device, the call log read by Calls, CallsMatching and UntaggedCalls, and
// ClearCalls and Publish.
class GeometryBufferTest : public vegtest::RenderTest {};

// Four attributes of 12, 8, 4 and 4 bytes, 28 in all, the same layout as Vertex below; TEXCOORD0 +
// 2 becomes texture coordinate usage index 2 and the specular colour usage index 1.
const SVertexAttribDesc c_asPosTex[] = {
    {VERTEX_ATTRIB_SEMANTIC_POS, VERTEX_ATTRIB_TYPE_FLOAT, 3},
    {VERTEX_ATTRIB_SEMANTIC_TEXCOORD0 + 2, VERTEX_ATTRIB_TYPE_FLOAT, 2},
    {VERTEX_ATTRIB_SEMANTIC_SPECULAR, VERTEX_ATTRIB_TYPE_UNSIGNED_BYTE_NORMALIZED, 4},
    {VERTEX_ATTRIB_SEMANTIC_TESSFACTOR, VERTEX_ATTRIB_TYPE_SHORT, 2},
    {VERTEX_ATTRIB_END, 0, 0},
};

// Offsets run 0, 12, 20, 24, each the sum of the sizes before it; the tessellation attribute keeps
// the raw usage value 8.
TEST_F(GeometryBufferTest, FormatBecomesTheDeclarationWithRunningOffsets) {
    CGeometryBufferRI buffer;
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    EXPECT_EQ(buffer.VertexSize(), 12u + 8u + 4u + 4u);
    ASSERT_NE(buffer.DirectX9().m_pVertexDecl, nullptr);
    const std::vector<VertexElement> expected = {
        {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
        {0, 12, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 2},
        {0, 20, DECLTYPE_UBYTE4N, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 1},
        {0, 24, DECLTYPE_SHORT2, DECLMETHOD_DEFAULT, 8, 0},
    };
    EXPECT_EQ(buffer.DirectX9().m_pVertexDecl->Elements(), expected);
}

// One attribute the DirectX9 path rejects, and the exact message it must log.
struct FormatFailure {
    SVertexAttribDesc attrib;
    const char* message;
};

TEST_F(GeometryBufferTest, UnsupportedAttributesAreRefusedWithTheirMessages) {
    const FormatFailure cases[] = {
        {{VERTEX_ATTRIB_SEMANTIC_NORMAL, VERTEX_ATTRIB_TYPE_UNSIGNED_BYTE, 3},
         "CGeometryBufferDirectX9::SetFormat, vertex attribute not supported by DX9: (Normal, # elements: 3, data "
         "type: Unsigned Byte)\n"},
        {{VERTEX_ATTRIB_SEMANTIC_POS, VERTEX_ATTRIB_TYPE_DOUBLE, 2},
         "CGeometryBufferDirectX9::SetFormat, vertex attribute not supported by DX9: (Position, # elements: 2, data "
         "type: Double)\n"},
        {{VERTEX_ATTRIB_SEMANTIC_TEXCOORD7, VERTEX_ATTRIB_TYPE_FLOAT, 5},
         "CGeometryBufferDirectX9::SetFormat, vertex attribute not supported by DX9: (Texture Coords, Layer 7, # "
         "elements: 5, data type: Float)\n"},
        {{VERTEX_ATTRIB_SEMANTIC_UNASSIGNED, VERTEX_ATTRIB_TYPE_FLOAT, 4},
         "CGeometryBufferDirectX9::SetFormat, cannot find matching DX9 semantic"},
    };
    // Globals are reset per case so Errors() holds only this case's message; the attribute is
    // followed by the END entry that closes every list.
    for (const FormatFailure& c : cases) {
        vegtest::ResetGlobals();
        const SVertexAttribDesc desc[] = {c.attrib, {VERTEX_ATTRIB_END, 0, 0}};
        CGeometryBufferRI buffer;
        EXPECT_FALSE(buffer.SetFormat(desc)) << c.message;
        EXPECT_EQ(buffer.DirectX9().m_pVertexDecl, nullptr);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
    }
    // An empty format has no vertex size and makes no declaration.
    const SVertexAttribDesc empty[] = {{VERTEX_ATTRIB_END, 0, 0}};
    // ClearCalls comes before SetFormat so the check below sees only the calls SetFormat makes.
    CGeometryBufferRI buffer;
    ClearCalls();
    EXPECT_FALSE(buffer.SetFormat(empty));
    EXPECT_TRUE(CallsMatching({"CreateVertexDeclaration"}).empty());
}

// Reserve needs the vertex size from SetFormat, yet the index half is reserved anyway: with the
// default 4-byte indices, 6 indices take 24 bytes.
TEST_F(GeometryBufferTest, ReserveBeforeTheFormatFailsWhileTheIndexPartSucceeds) {
    CGeometryBufferRI buffer;
    EXPECT_FALSE(buffer.Reserve(4, 6));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CGeometryBufferRI::Reserve failed, vertex size not yet known"});
    // The index part took its block, and the indices go into it.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_TRUE(buffer.AppendIndices(indices, 6));
    EXPECT_TRUE(buffer.EndIndices());
    EXPECT_EQ(buffer.NumIndices(), 6u);
    EXPECT_EQ(buffer.IndexBufferSize(), 24u);

    // 3 is not an index size the buffer takes, so the index format stays unset.
    CGeometryBufferRI noIndexFormat;
    noIndexFormat.SetIndexSize(3);
    vegtest::ResetGlobals();
    EXPECT_FALSE(noIndexFormat.Reserve(0, 6));
    EXPECT_FALSE(noIndexFormat.AppendIndices(indices, 6));
    // Reset cleared the first buffer's message; the two new ones list newest first, so
    // AppendIndices, called second, comes first.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CGeometryBufferRI::AppendIndices, index buffer format must be set first",
                            "CGeometryBufferRI::Reserve failed, index size not yet known"}));
}

// One vertex in the c_asPosTex layout; the static_assert rules out padding, so memcmp of Vertex
// arrays against buffer bytes is exact.
struct Vertex {
    float pos[3];
    float uv[2];
    uint8_t colour[4];
    int16_t tess[2];
};
static_assert(sizeof(Vertex) == 28);

// Four corners: i & 1 gives x and i >> 1 gives y, 0 or 1 each, and only z differs between quads so
// the byte checks can tell them apart.
std::vector<Vertex> Quad(float z) {
    std::vector<Vertex> v(4);
    for (int i = 0; i < 4; ++i) v[i] = {{float(i & 1), float(i >> 1), z}, {0.5f, 0.25f}, {1, 2, 3, 4}, {5, 6}};
    return v;
}

// 8 vertices of 28 bytes make 224 and 12 indices of 2 bytes make 24; the device buffers are
// created only at the End calls, so those creates are all the log holds after ClearCalls.
TEST_F(GeometryBufferTest, StagedDataLandsInBuffersWrittenOnceFromTheTemporaryBlocks) {
    CGeometryBufferRI buffer;
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    ASSERT_TRUE(buffer.SetIndexSize(2));
    ASSERT_TRUE(buffer.Reserve(8, 12));
    const auto a = Quad(1.0f), b = Quad(2.0f);
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    ClearCalls();
    EXPECT_TRUE(buffer.AppendVertices(a.data(), 4));
    EXPECT_TRUE(buffer.AppendVertices(b.data(), 4));
    EXPECT_TRUE(buffer.AppendIndices(indices, 12));
    EXPECT_TRUE(buffer.EndVertices());
    EXPECT_TRUE(buffer.EndIndices());
    EXPECT_EQ(UntaggedCalls({""}), (std::vector<std::string>{"CreateVertexBuffer(224, 0x00000008, 0x00000000, 1)",
                                                             "CreateIndexBuffer(24, 0x00000008, INDEX16, 1)",
                                                             "SetIndices(null)"}));
    EXPECT_EQ(buffer.NumVertices(), 8u);
    EXPECT_EQ(buffer.NumIndices(), 12u);
    EXPECT_FALSE(buffer.Has32BitIndices());
    const auto* vb = buffer.DirectX9().m_pVertexBuffer;
    ASSERT_EQ(vb->Length(), 224u);
    EXPECT_EQ(std::memcmp(vb->Bytes(), a.data(), 112), 0);
    EXPECT_EQ(std::memcmp(vb->Bytes() + 112, b.data(), 112), 0);
    // The staging used shared heap blocks; none may stay locked after the End calls.
    EXPECT_EQ(std::memcmp(buffer.DirectX9().m_pIndexBuffer->Bytes(), indices, 24), 0);
    // Both temporary blocks were given back.
    for (int h = 0; h < CSharedHeapBlock::NUM_BLOCKS; ++h) EXPECT_FALSE(CSharedHeapBlock::Get(h)->IsLocked()) << h;

    // A range overwrite touches only its vertices.
    const auto c = Quad(9.0f);
    // Vertices 2 and 3 span bytes 2 x 28 = 56 to 112, so the first 56 bytes and the second quad
    // keep their old values.
    EXPECT_TRUE(buffer.OverwriteVertices(2, 2, c.data()));
    EXPECT_EQ(std::memcmp(vb->Bytes(), a.data(), 56), 0);
    EXPECT_EQ(std::memcmp(vb->Bytes() + 56, c.data(), 56), 0);
    EXPECT_EQ(std::memcmp(vb->Bytes() + 112, b.data(), 112), 0);

    const uint16_t first[3] = {7, 7, 7};
    // Replaces only the first three indices: index 2 becomes 7 and index 3 keeps its 2.
    EXPECT_TRUE(buffer.OverwriteIndices(first, 3));
    const auto* ib = reinterpret_cast<const uint16_t*>(buffer.DirectX9().m_pIndexBuffer->Bytes());
    EXPECT_EQ(ib[2], 7);
    EXPECT_EQ(ib[3], 2);

    // Drops the index buffer and its counts; the empty error list shows no step of this test
    // logged a message.
    buffer.ClearIndices();
    EXPECT_FALSE(buffer.HasIndexBuffer());
    EXPECT_EQ(buffer.NumIndices(), 0u);
    EXPECT_EQ(buffer.IndexBufferSize(), 0u);
    EXPECT_TRUE(Errors().empty());
}

// Ending with nothing staged fails; without Reserve, 50 appends of 4 vertices grow the staging to
// 200 vertices of 28 bytes, and the last quad starts at 49 x 112.
TEST_F(GeometryBufferTest, UnreservedStagingGrowsAndEndingNothingFails) {
    CGeometryBufferRI buffer;
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    EXPECT_FALSE(buffer.EndVertices());
    for (int i = 0; i < 50; ++i) {
        const auto q = Quad(float(i));
        ASSERT_TRUE(buffer.AppendVertices(q.data(), 4));
    }
    EXPECT_TRUE(buffer.EndVertices());
    EXPECT_EQ(buffer.VertexBufferSize(), 200u * sizeof(Vertex));
    EXPECT_EQ(std::memcmp(buffer.DirectX9().m_pVertexBuffer->Bytes() + 49 * 112, Quad(49.0f).data(), 112), 0);
}

// Publish(true, true) and the matching constructor flags give the 9Ex device, whose creates pass 0
// as the last value where the plain device got 1; indices appended as 32-bit without SetIndexSize
// give INDEX32 and 3 x 4 = 12 bytes.
TEST_F(GeometryBufferTest, A9ExDevicePutsBuffersInTheDefaultPool) {
    Publish(true, true);
    CGeometryBufferRI buffer(true, true);
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    const auto q = Quad(0.0f);
    const uint32_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(buffer.AppendVertices(q.data(), 4));
    ASSERT_TRUE(buffer.AppendIndices(indices, 3));
    ClearCalls();
    EXPECT_TRUE(buffer.EndVertices());
    EXPECT_TRUE(buffer.EndIndices());
    EXPECT_EQ(UntaggedCalls({"Create"}), (std::vector<std::string>{"CreateVertexBuffer(112, 0x00000008, 0x00000000, 0)",
                                                                   "CreateIndexBuffer(12, 0x00000008, INDEX32, 0)"}));
}

// Reserve(4, 3) fixes the staging size: 3 + 2 vertices exceed 4 and 6 indices exceed 3, and each
// refused append leaves its count unchanged.
TEST_F(GeometryBufferTest, WritesPastTheReservedBlockOrTheBufferAreRefused) {
    CGeometryBufferRI buffer;
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    ASSERT_TRUE(buffer.Reserve(4, 3));
    const auto q = Quad(0.0f);
    const uint32_t indices[6] = {0, 1, 2, 3, 2, 1};
    ASSERT_TRUE(buffer.AppendVertices(q.data(), 3));
    EXPECT_FALSE(buffer.AppendVertices(q.data(), 2));
    EXPECT_FALSE(buffer.AppendIndices(indices, 6));
    EXPECT_EQ(buffer.NumVertices(), 3u);
    EXPECT_EQ(buffer.NumIndices(), 0u);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CGeometryBufferRI::AppendIndices, 6 indices do not fit the reserved block",
                            "CGeometryBufferRI::AppendVertices, 2 vertices do not fit the reserved block"}));
    // One more vertex fills the block exactly, and 3 indices fit.
    ASSERT_TRUE(buffer.AppendVertices(q.data(), 1));
    ASSERT_TRUE(buffer.AppendIndices(indices, 3));
    ASSERT_TRUE(buffer.EndVertices());
    ASSERT_TRUE(buffer.EndIndices());

    vegtest::ResetGlobals();
    const std::vector<uint8_t> before(buffer.DirectX9().m_pVertexBuffer->Bytes(),
                                      buffer.DirectX9().m_pVertexBuffer->Bytes() + 112);
    const auto big = Quad(5.0f);
    EXPECT_FALSE(buffer.OverwriteVertices(3, 2, big.data()));
    // A start of 4294967295 is refused just like 3, even though adding 2 to it wraps a 32-bit
    // count.
    EXPECT_FALSE(buffer.OverwriteVertices(0xFFFFFFFFu, 2, big.data()));
    EXPECT_FALSE(buffer.OverwriteIndices(indices, 4));
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CGeometryBufferRI::OverwriteIndices, 4 indices pass the end of the buffer",
                            "CGeometryBufferRI::OverwriteVertices, 2 vertices from vertex 4294967295 pass the end "
                            "of the buffer of 4",
                            "CGeometryBufferRI::OverwriteVertices, 2 vertices from vertex 3 pass the end of the "
                            "buffer of 4"}));
    // Refused overwrites leave the bytes unchanged, while one vertex at 3 still fits.
    EXPECT_EQ(std::vector<uint8_t>(buffer.DirectX9().m_pVertexBuffer->Bytes(),
                                   buffer.DirectX9().m_pVertexBuffer->Bytes() + 112),
              before);
    EXPECT_TRUE(buffer.OverwriteVertices(3, 1, big.data()));
}

// One draw: primitive type, index count, and the single Draw call the device should log, or null
// with the type's name for the error message.
struct DrawCase {
    int32_t type;
    uint32_t indices;
    const char* call;  // null: refused
    const char* message;
};

TEST_F(GeometryBufferTest, IndexedDrawsCountTheirPrimitivesOrAreRefused) {
    CGeometryBufferRI buffer;
    ASSERT_TRUE(buffer.SetFormat(c_asPosTex));
    std::vector<Vertex> v;
    for (int i = 0; i < 3; ++i) {
        const auto q = Quad(float(i));
        v.insert(v.end(), q.begin(), q.end());
    }
    const uint32_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(buffer.AppendVertices(v.data(), 12));
    ASSERT_TRUE(buffer.AppendIndices(indices, 9));
    ASSERT_TRUE(buffer.EndVertices());
    ASSERT_TRUE(buffer.EndIndices());
    ASSERT_EQ(Device()->BeginScene(), OK);
    ASSERT_TRUE(buffer.BindVertexFormat());
    ASSERT_TRUE(buffer.BindVertexBuffer());
    ASSERT_TRUE(buffer.BindIndexBuffer());
    const std::string unsupported = " type is not supported under the DirectX9 render interface";
    // A strip of 5 indices makes 5 - 2 = 3 triangles and a list of 7 makes 7 / 3 = 2, the extra
    // index dropped; the line, fan and quad types are refused.
    const DrawCase cases[] = {
        {PRIMITIVE_TRIANGLE_STRIP, 5, "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 1, 9, 2, 3)", nullptr},
        {PRIMITIVE_TRIANGLES, 7, "DrawIndexedPrimitive(TRIANGLELIST, 0, 1, 9, 2, 2)", nullptr},
        {PRIMITIVE_POINTS, 5, "DrawIndexedPrimitive(POINTLIST, 0, 1, 9, 2, 1)", nullptr},
        {PRIMITIVE_LINE_STRIP, 5, nullptr, "PRIMITIVE_LINE_STRIP"},
        {PRIMITIVE_LINE_LOOP, 5, nullptr, "PRIMITIVE_LINE_LOOP"},
        {PRIMITIVE_LINES, 5, nullptr, "PRIMITIVE_LINES"},
        {PRIMITIVE_TRIANGLE_FAN, 5, nullptr, "PRIMITIVE_TRIANGLE_FAN"},
        {PRIMITIVE_QUAD_STRIP, 5, nullptr, "PRIMITIVE_QUAD_STRIP"},
        {PRIMITIVE_QUADS, 5, nullptr, "PRIMITIVE_QUADS"},
    };
    for (const DrawCase& c : cases) {
        vegtest::ResetGlobals();
        ClearCalls();
        // The 2, 1 and 9 reach the device call as 1, 9, 2 after a base of 0.
        const bool drawn = buffer.RenderIndexed(c.type, c.indices, 2, 1, 9);
        if (c.call) {
            EXPECT_TRUE(drawn) << c.call;
            EXPECT_EQ(CallsMatching({"Draw"}), std::vector<std::string>{c.call});
            EXPECT_TRUE(Errors().empty());
        } else {
            EXPECT_FALSE(drawn) << c.message;
            EXPECT_TRUE(CallsMatching({"Draw"}).empty()) << c.message;
            EXPECT_EQ(Errors(), std::vector<std::string>{"CGeometryBufferDirectX9::RenderIndexed, " +
                                                         std::string(c.message) + unsupported});
        }
    }
    // An empty draw succeeds without a device call.
    ClearCalls();
    // With 0 indices even the refused line type succeeds, so an empty draw returns before the type
    // is checked.
    EXPECT_TRUE(buffer.RenderIndexed(PRIMITIVE_LINES, 0, 0, 0, 0));
    EXPECT_TRUE(CallsMatching({"Draw"}).empty());

    vegtest::ResetGlobals();
    // RenderArrays is static and refuses quads with the same message form.
    EXPECT_FALSE(CGeometryBufferDirectX9::RenderArrays(PRIMITIVE_QUADS, 0, 4));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CGeometryBufferDirectX9::RenderArrays, PRIMITIVE_QUADS" +
                                                 unsupported});

    ClearCalls();
    // The static unbinds set stream 0 and the indices to null on the device.
    EXPECT_TRUE(CGeometryBufferRI::UnBindVertexBuffer());
    EXPECT_TRUE(CGeometryBufferRI::UnBindIndexBuffer());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetStreamSource(0, null, 0, 0)", "SetIndices(null)"}));
    Device()->EndScene();
}

}  // namespace
