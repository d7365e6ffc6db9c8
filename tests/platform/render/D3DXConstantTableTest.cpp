/*
 * Checks the shader constant table reader. Shaders are assembled with a list of symbols, the table
 * is read back from the token stream, and named constants set device registers through a recording
 * test device. Streams that are null, too short, have no table or have offsets past the table are
 * refused. Truncated or bit-flipped streams must either be read or refused.
 */
#include "platform/render/D3DXConstantTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/render/D3DXShader.h"
#include "platform/render/RenderTestDevice.h"

using namespace plat::d3d;
namespace d3dx = plat::d3dx;

namespace {

// Builds one symbol. Samplers get parameter type 12, and a four-register constant gets 4 rows and
// 4 columns, as the matrix below needs.
d3dx::ShaderSymbol TableSymbol(const char* name, uint32_t set, uint32_t reg, uint32_t count, uint32_t cls) {
    d3dx::ShaderSymbol s;
    s.name = name;
    s.registerSet = set;
    s.registerIndex = reg;
    s.registerCount = count;
    s.parameterClass = cls;
    if (set == d3dx::RS_SAMPLER) s.parameterType = 12;
    if (count == 4) s.rows = s.columns = 4;
    return s;
}

// Assembles the text with the given symbols into 32-bit tokens, and releases both buffers here.
// When no code buffer comes back, the vector stays empty.
std::vector<uint32_t> AssembleWithSymbols(const char* text, const std::vector<d3dx::ShaderSymbol>& symbols) {
    d3dx::Buffer* code = nullptr;
    d3dx::Buffer* errors = nullptr;
    EXPECT_EQ(d3dx::AssembleShader(text, uint32_t(std::strlen(text)), symbols, 0, &code, &errors), OK);
    std::vector<uint32_t> tokens;
    if (code) {
        tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
        code->Release();
    }
    if (errors) errors->Release();
    return tokens;
}

// The shader reads c0 to c3 for the position and c6 for the texture coordinate.
const char* const kTableVertexSource = "vs_2_0\ndcl_position v0\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\n"
                            "dp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\nmov oT0, c6\n";

std::vector<uint32_t> VertexWithTable() {
    // g_mWorld takes c0 to c3 as a column matrix, g_av takes c4 to c6, and samTree is sampler 2.
    return AssembleWithSymbols(kTableVertexSource, {TableSymbol("g_mWorld", d3dx::RS_FLOAT4, 0, 4, d3dx::PC_MATRIX_COLUMNS),
                              TableSymbol("g_av", d3dx::RS_FLOAT4, 4, 3, d3dx::PC_VECTOR),
                              TableSymbol("samTree", d3dx::RS_SAMPLER, 2, 1, d3dx::PC_OBJECT)});
}

TEST(D3DXConstantTable, NamesRegistersAndSamplersComeFromTheTable) {
    const auto tokens = VertexWithTable();
    d3dx::ConstantTable* table = nullptr;
    ASSERT_EQ(d3dx::GetShaderConstantTable(tokens.data(), uint32_t(tokens.size() * 4), &table), OK);
    ASSERT_EQ(table->Constants().size(), 3u);
    EXPECT_EQ(table->Stage(), ShaderStage::kVertex);
    const d3dx::ConstantHandle world = table->GetConstantByName(0, "g_mWorld");
    const d3dx::ConstantHandle array = table->GetConstantByName(0, "g_av");
    const d3dx::ConstantHandle sampler = table->GetConstantByName(0, "samTree");
    ASSERT_NE(world, 0u);
    EXPECT_EQ(table->GetConstantDesc(array)->registerIndex, 4u);
    EXPECT_EQ(table->GetConstantDesc(array)->registerCount, 3u);
    EXPECT_EQ(table->GetSamplerIndex(sampler), 2u);
    // A constant that is not a sampler answers 0.
    EXPECT_EQ(table->GetSamplerIndex(array), 0u);
    EXPECT_EQ(table->GetConstantByName(0, "nothing"), 0u);
    // g_av is not a member of g_mWorld, so a lookup under that parent finds nothing.
    EXPECT_EQ(table->GetConstantByName(world, "g_av"), 0u);

    RecordingDeviceFixture f;
    d3dx::Matrix m;
    // Fills the matrix with 0 to 15 in member order from _11, so row 1 is 0, 1, 2, 3 and the first
    // column is 0, 4, 8, 12.
    for (int i = 0; i < 16; ++i) (&m._11)[i] = float(i);
    // The log is cleared so the comparison below sees only the calls made by this test's setters.
    f.backend->ClearCalls();
    EXPECT_EQ(table->SetMatrix(f.device, world, &m), OK);
    // A column-class matrix: register r holds column r.
    const auto& vc = f.device->State().vertexConstants;
    EXPECT_EQ(std::vector<float>(vc.begin(), vc.begin() + 4), (std::vector<float>{0, 4, 8, 12}));
    const d3dx::Vector4 values[5] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}};
    // Only as many vectors as the constant has registers.
    EXPECT_EQ(table->SetVectorArray(f.device, array, values, 5), OK);
    EXPECT_EQ(vc[7 * 4], 0.0f);
    EXPECT_EQ(vc[6 * 4], 3.0f);
    // A float cannot be set on a sampler, and the failed call leaves no entry in the log.
    EXPECT_NE(table->SetFloat(f.device, sampler, 1.0f), OK);
    EXPECT_EQ(f.backend->CallsMatching({"ConstantTable", "SetVertexShaderConstantF"}),
              (std::vector<std::string>{"ConstantTable::SetMatrix(vs, g_mWorld, c0, 4)",
                                        "SetVertexShaderConstantF(0, 4)",
                                        "ConstantTable::SetVectorArray(vs, g_av, c4, 3)",
                                        "SetVertexShaderConstantF(4, 3)"}));
    table->Release();
}

TEST(D3DXConstantTable, StreamsWithoutATableOrThatFailTheChecksAreRefused) {
    d3dx::ConstantTable* table = nullptr;
    // The assembler always leaves a table; without the comment there is none.
    auto bare = AssembleWithSymbols(kTableVertexSource, {});
    // Token 1 opens the comment that carries the table. The erase removes it together with the
    // number of tokens given in its high 16 bits, leaving a stream with no table.
    ASSERT_EQ(bare[1] & 0xFFFFu, 0xFFFEu);
    bare.erase(bare.begin() + 1, bare.begin() + 2 + (bare[1] >> 16));
    // Without a table the call fails and leaves the output null.
    EXPECT_EQ(d3dx::GetShaderConstantTable(bare.data(), uint32_t(bare.size() * 4), &table), ERR_INVALIDCALL);
    EXPECT_EQ(table, nullptr);
    const auto tokens = VertexWithTable();
    // Three bytes are less than one token, so the stream is refused; a null stream is refused too.
    EXPECT_EQ(d3dx::GetShaderConstantTable(tokens.data(), 3, &table), ERR_INVALIDCALL);
    EXPECT_EQ(d3dx::GetShaderConstantTable(nullptr, 64, &table), ERR_INVALIDCALL);
    // A constant's name offset pointing past the comment.
    auto broken = tokens;
    // Confirms the layout the next lines rely on, with the table starting at token 3.
    ASSERT_EQ(broken[2], 0x42415443u);
    const uint32_t first = broken[3 + 4];  // the constants' offset, in bytes from the table
    const uint32_t outside = 0x7FFFFFF0u;
    // Overwrites the first constant's name offset with a value far past the comment, which must be
    // refused instead of read.
    std::memcpy(reinterpret_cast<uint8_t*>(&broken[3]) + first, &outside, 4);
    EXPECT_EQ(d3dx::GetShaderConstantTable(broken.data(), uint32_t(broken.size() * 4), &table), ERR_INVALIDCALL);
}

// Every prefix and thousands of bit-flipped copies: each is read or refused, never read
// outside its bytes (the sanitizers watch).
TEST(D3DXConstantTable, HostileStreamsAreReadOrRefused) {
    const auto tokens = VertexWithTable();
    const std::vector<uint32_t> pixel = AssembleWithSymbols(
        "ps_3_0\ndcl_texcoord v0\ndcl_2d s0\ntexld r0, v0, s0\nmul r0, r0, c1\nmov oC0, r0\n",
        {TableSymbol("g_fAlpha", d3dx::RS_FLOAT4, 1, 1, d3dx::PC_SCALAR), TableSymbol("samDiffuse", d3dx::RS_SAMPLER, 0, 1, 4)});
    for (const auto* source : {&tokens, &pixel}) {
        const size_t bytes = source->size() * 4;
        // Tries every length from 0 bytes to one short of the whole stream. The vector has one
        // spare byte, so even an empty prefix has storage.
        for (size_t n = 0; n < bytes; ++n) {
            std::vector<uint8_t> prefix(n + 1);
            std::memcpy(prefix.data(), source->data(), n);
            d3dx::ConstantTable* table = nullptr;
            if (d3dx::GetShaderConstantTable(reinterpret_cast<const uint32_t*>(prefix.data()), uint32_t(n), &table) == OK)
                table->Release();
        }
        // A fixed seed makes every run try the same mutations.
        std::mt19937 random(83);
        for (int i = 0; i < 3000; ++i) {
            std::vector<uint32_t> copy = *source;
            const int flips = 1 + int(random() % 4);
            // Each copy has one to four random bits flipped.
            for (int k = 0; k < flips; ++k) copy[random() % copy.size()] ^= 1u << (random() % 32);
            if (i % 7 == 0) copy[1 + random() % 4] = random();  // the comment's length and the table's header
            d3dx::ConstantTable* table = nullptr;
            if (d3dx::GetShaderConstantTable(copy.data(), uint32_t(copy.size() * 4), &table) == OK) {
                // A name read from an accepted copy can never be longer than the stream it came
                // from.
                for (const d3dx::ConstantDesc& c : table->Constants()) EXPECT_LE(c.name.size(), bytes);
                table->Release();
            }
        }
    }
}

}  // namespace
