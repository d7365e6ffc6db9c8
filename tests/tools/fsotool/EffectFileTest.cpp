// Compiled effect files on the render device: what a pass applies (render states, shaders,
// constant registers and textures by sampler), and the files the checks refuse before the
// parser sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fsotool/FsoWriter.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/EffectFile.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/RecordingBackend.h"
#include "toolsupport/ToolDevice.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;

// The writer's input that the later tests index into: seven parameter lines and one sampler (eight
// parameter records in all), then one technique with one pass. The pass sets two render states and
// names two built-in shaders. The damaged-file cases walk byte offsets that follow from exactly
// these counts, so adding or removing a line here moves every offset they compute.
const char kDescription[] = R"(param float4x4 Wvp : ModelViewProjection
param float4x4 World : WorldMatrix
param float4 LightDir : LightDirection
param float4 LightColor : LightDiffuse
param float4 Ambient : GlobalAmbient
param float Alpha : GlobalAlpha
param texture Diffuse : DiffuseMap0
sampler DiffuseSampler Diffuse MINFILTER 1 MAGFILTER 2
technique Tech0
pass P0
state ALPHABLENDENABLE 1
state CULLMODE 1
vertexshader lit_vs_3_0
pixelshader lit_ps_3_0
)";

// A write failure is only recorded as a non-fatal expectation, so the caller still receives
// whatever bytes came out, possibly none, and its own assertions report the rest.
std::vector<uint8_t> Written(const std::string& description = kDescription) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(fsotool::WriteEffect(description, &bytes, &error)) << error;
    return bytes;
}

// Each test gets its own scratch device, so device state from one test cannot leak into the next;
// SetUp stops the test at once if none could be made.
class EffectFileTest : public ::testing::Test {
protected:
    tooldevice::ScratchDevice scratch;
    Device* device = scratch.Get();

    void SetUp() override { ASSERT_NE(device, nullptr); }
    // The byte count is narrowed to uint32_t for the call; the parser's error text goes into
    // errors only when the caller passes a string.
    Result Create(const std::vector<uint8_t>& bytes, dx::Effect** out, std::string* errors = nullptr) {
        return dx::CreateEffect(device, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, 0x807, nullptr, out,
                                errors);
    }
};

TEST_F(EffectFileTest, APassAppliesItsStatesShadersRegistersAndTextures) {
    dx::Effect* e = nullptr;
    std::string errors;
    ASSERT_EQ(Create(Written(), &e, &errors), OK) << errors;
    dx::ParameterDesc desc{};
    // The lookup is by semantic, not by name, so it also checks that ModelViewProjection maps to
    // the parameter declared as Wvp.
    ASSERT_EQ(e->GetParameterDesc(e->GetParameterBySemantic(nullptr, "ModelViewProjection"), &desc), OK);
    EXPECT_STREQ(desc.Name, "Wvp");
    EXPECT_EQ(desc.Class, dx::PC_MATRIX_COLUMNS);
    // A float4x4 takes 16 floats of 4 bytes each, 64 bytes in all.
    EXPECT_EQ(desc.Bytes, 64u);
    // A matrix kept by columns goes into its registers transposed; a scalar fills x.
    dx::Matrix m;
    // The floats are numbered 1 to 16 in memory order so each one can be traced into the
    // registers: element k goes to f[k-1].
    float* f = reinterpret_cast<float*>(&m);
    for (int i = 0; i < 16; ++i) f[i] = float(i + 1);
    ASSERT_EQ(e->SetMatrix(e->GetParameterByName(nullptr, "Wvp"), &m), OK);
    ASSERT_EQ(e->SetFloat(e->GetParameterByName(nullptr, "Alpha"), 0.5f), OK);
    const dx::Vector4 light{0.0f, 0.6f, -0.8f, 0.0f};
    ASSERT_EQ(e->SetVector(e->GetParameterByName(nullptr, "LightDir"), &light), OK);
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture, nullptr), OK);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Diffuse"), texture), OK);
    // Setting a texture on a float parameter is refused with ERR_INVALIDCALL and does not change
    // Diffuse.
    EXPECT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Alpha"), texture), ERR_INVALIDCALL);

    ASSERT_EQ(e->SetTechnique("Tech0"), OK);
    ASSERT_EQ(e->Begin(nullptr, 0), OK);
    // BeginPass is where the pass's states, shaders, constants and textures reach the device;
    // nothing is checked before it.
    ASSERT_EQ(e->BeginPass(0), OK);
    // s is a reference to the device's live state, so every later read sees changes made by
    // CommitChanges and End.
    const DeviceState& s = device->State();
    EXPECT_EQ(s.renderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(s.renderStates[RS_CULLMODE], 1u);
    ASSERT_NE(s.vertexShader, nullptr);
    ASSERT_NE(s.pixelShader, nullptr);
    // These are the standard Direct3D 9 version tokens: FFFE marks a vertex shader and FFFF a
    // pixel shader, each at model 3.0.
    EXPECT_EQ(s.vertexShader->Version(), 0xFFFE0300u);
    EXPECT_EQ(s.pixelShader->Version(), 0xFFFF0300u);
    const std::vector<float> c0(s.vertexConstants.begin(), s.vertexConstants.begin() + 8);
    // Memory order 1..16 holds rows {1,2,3,4}, {5,6,7,8} and so on. c0 gets the first element of
    // each row, 1, 5, 9, 13, and c1 the second, which is the transpose.
    EXPECT_EQ(c0, (std::vector<float>{1, 5, 9, 13, 2, 6, 10, 14})) << "the first two columns";
    // LightDir fills pixel register c0. Alpha, a scalar, lands in c3 (floats 12 to 15) as 0.5 in
    // x, with y, z and w zero.
    EXPECT_EQ(std::vector<float>(s.pixelConstants.begin(), s.pixelConstants.begin() + 4),
              (std::vector<float>{0.0f, 0.6f, -0.8f, 0.0f}));
    EXPECT_EQ(std::vector<float>(s.pixelConstants.begin() + 12, s.pixelConstants.begin() + 16),
              (std::vector<float>{0.5f, 0, 0, 0}));
    // Diffuse is bound at stage 0, and the MINFILTER 1 and MAGFILTER 2 from the sampler line apply
    // to that stage.
    EXPECT_EQ(s.textures[0], texture);
    EXPECT_EQ(s.samplerStates[0][SAMP_MINFILTER], 1u);
    EXPECT_EQ(s.samplerStates[0][SAMP_MAGFILTER], 2u);
    // A change reaches the registers at the commit.
    dx::Vector4 other{1, 0, 0, 0};
    // Inside a pass a Set call only stores the value; the register still holds 0.0 until
    // CommitChanges copies it across.
    e->SetVector(e->GetParameterByName(nullptr, "LightDir"), &other);
    ASSERT_EQ(e->CommitChanges(), OK);
    EXPECT_EQ(s.pixelConstants[0], 1.0f);
    e->EndPass();
    e->End();
    // Before Begin, alpha blending was 0 and no vertex shader was bound, so End must restore both
    // values.
    EXPECT_EQ(s.renderStates[RS_ALPHABLENDENABLE], 0u) << "End puts back what the pass changed";
    EXPECT_EQ(s.vertexShader, nullptr);
    e->Release();
    texture->Release();
}

// Writes a u32 into a copy of the file.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    // bytes is taken by value, so the caller's file is never changed. An offset whose four bytes
    // would run past the end leaves the copy as it was.
    if (at + 4 <= bytes.size()) std::memcpy(&bytes[at], &value, 4);
    return bytes;
}
// Reads a native-endian word with no bounds check, so at + 4 must not exceed the vector's size.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST_F(EffectFileTest, DamagedFilesAreRefusedBeforeTheParser) {
    const std::vector<uint8_t> good = Written();
    // The file opens with an 8-byte header whose word at 4 is the length of the data block. The
    // counts start right after that block, and the offsets stored inside the file are relative to
    // byte 8.
    const size_t tail = 8 + U32(good, 4);  // the counts after the data block
    // The first parameter's type record and the first string.
    const size_t firstType = 8 + U32(good, tail + 16);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case damages exactly one field of a copy of the good file; the name says which field.
    std::vector<Case> cases = {
        {"shorter than a word", {0x01, 0x09, 0xFF}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"another magic", Patched(good, 0, 0xFEFF0902)},
        {"offset past the end", Patched(good, 4, 0x7FFFFFFF)},
        {"parameter count", Patched(good, tail, 0x10000000)},
        {"technique count", Patched(good, tail + 4, 5000)},
        {"object count", Patched(good, tail + 12, 0xFFFFFFFF)},
        {"type record offset", Patched(good, tail + 16, 0x7FFFFFF0)},
        {"value offset", Patched(good, tail + 20, 0x7FFFFFF0)},
        {"annotation count", Patched(good, tail + 28, 1000000)},
        {"parameter class", Patched(good, firstType + 4, 9)},
        {"structure class", Patched(good, firstType + 4, 5)},
        {"numeric type", Patched(good, firstType, 7)},
        {"matrix rows", Patched(good, firstType + 24, 64)},
        {"array length", Patched(good, firstType + 16, 0x40000000)},
        {"name offset", Patched(good, firstType + 8, 0x7FFFFFF0)},
        {"name length", Patched(good, 8 + U32(good, firstType + 8), 0x7FFFFFF0)},
    };
    // The two matrices made arrays as long as the whole data block allows, both over the
    // same bytes: each fits in the file, the two together do not.
    {
        // block/64 float4x4 elements take at most block bytes. For a 1000-byte file, block is 992
        // and 15 elements take 960 bytes, so each array alone fits.
        const uint32_t block = uint32_t(good.size() - 8);
        std::vector<uint8_t> b = good;
        for (size_t param = 0; param < 2; ++param) {
            const size_t type = 8 + U32(good, tail + 16 + 16 * param);
            // Words 20 and 24 of a type record are the two matrix dimensions, and their product of
            // 16 confirms that the patch is hitting a float4x4.
            ASSERT_EQ(U32(good, type + 20) * U32(good, type + 24), 16u) << "a float4x4";
            b = Patched(b, type + 16, block / 64);
            // Both value offsets are set to 0, so the two arrays start at the same byte and
            // overlap across the whole block.
            b = Patched(b, tail + 16 + 16 * param + 4, 0);
        }
        cases.push_back({"values over shared bytes", b});
    }
    // An unterminated name: its last byte made a letter.
    {
        std::vector<uint8_t> b = good;
        // A name record is a length word followed by that many bytes. The last of those bytes, at
        // name + 4 + length - 1, is its terminator.
        const size_t name = 8 + U32(good, firstType + 8);
        b[name + 4 + U32(good, name) - 1] = 'x';
        cases.push_back({"unterminated name", b});
    }
    // The large objects: the block after the small-object count.
    {
        // Walk to the large objects by parsing the counts the writer lays out.
        size_t at = tail + 16 + 16 * 8;  // eight parameters
        // Each record size below is what the writer emits for kDescription's single technique, its
        // single pass and that pass's four state records.
        at += 12;                        // the technique
        at += 12;                        // its pass
        at += 16 * 4;                    // four states
        // The small-object count sits at `at` and the large-object count at at + 4, so the first
        // large object starts 8 bytes on.
        const size_t large = at + 8;
        ASSERT_EQ(U32(good, at), 0u) << "no small objects";
        ASSERT_EQ(U32(good, at + 4), 2u) << "two shaders";
        cases.push_back({"small-object count", Patched(good, at, 3)});
        cases.push_back({"large-object count", Patched(good, at + 4, 400)});
        cases.push_back({"object's technique", Patched(good, large, 7)});
        cases.push_back({"object's state", Patched(good, large + 12, 1)});
        cases.push_back({"standalone preshader", Patched(good, large + 16, 2)});
        cases.push_back({"object length", Patched(good, large + 20, 0x7FFFFFF0)});
        // One byte short leaves a length that is not a whole number of 4-byte tokens.
        cases.push_back({"odd shader length", Patched(good, large + 20, U32(good, large + 20) - 1)});
        cases.push_back({"shader version", Patched(good, large + 24, 0xFFFE0400)});
        // The first large object is a vertex shader, so a pixel-shader version token in that place
        // has the wrong stage.
        cases.push_back({"shader of the wrong stage", Patched(good, large + 24, 0xFFFF0300)});
        // A length of 0 leaves no room for even the version token.
        cases.push_back({"shader without tokens", Patched(good, large + 20, 0)});
    }
    // The first shader's constant table: its comment is the token after the version, the
    // table follows the comment's "CTAB" word, and its first constant follows the header.
    // The library follows these offsets without bounds of its own.
    std::vector<Case> tableCases;
    {
        // The same walk as above, down to the first large object.
        const size_t large = tail + 16 + 16 * 8 + 12 + 12 + 16 * 4 + 8;
        // Its tokens start at large + 24 with the version, then the comment token, then the CTAB
        // word at large + 32. The table itself starts at large + 36.
        const size_t table = large + 36;
        ASSERT_EQ(U32(good, large + 32), 0x42415443u) << "CTAB";
        ASSERT_EQ(U32(good, table), 28u);
        // The table's constants offset, at table + 16, is counted from the table's own start; so
        // are the offsets inside each constant.
        const size_t constant = table + U32(good, table + 16);
        tableCases = {
            {"table header size", Patched(good, table, 0x1000)},
            {"table creator", Patched(good, table + 4, 0x7FFFFFF0)},
            {"table version", Patched(good, table + 8, 0xFFFE0200)},
            {"table constant count", Patched(good, table + 12, 0x00100000)},
            {"table constants offset", Patched(good, table + 16, 0x7FFFFFF0)},
            {"table target", Patched(good, table + 24, 0x7FFFFFF0)},
            {"constant name", Patched(good, constant, 0x7FFFFFF0)},
            {"constant register set", Patched(good, constant + 4, 0x00010009)},
            {"constant type", Patched(good, constant + 12, 0x7FFFFFF0)},
            {"constant default value", Patched(good, constant + 16, 0x7FFFFFF0)},
        };
        // A structure type whose members lie past the comment.
        const size_t type = table + U32(good, constant + 12);
        // Rewrites the type's class word and points its members offset far past the comment, so
        // following the members would read outside the table.
        tableCases.push_back({"structure members", Patched(Patched(good, type + 8, 0x00030001), type + 12, 0x7FFFFFF0)});
    }
    for (const Case& c : tableCases) {
        std::string why;
        // These cases must fail, and the reason must mention the constant table rather than some
        // earlier field. Only after that are they added to the general list.
        EXPECT_FALSE(dx::CheckEffectFile(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        EXPECT_NE(why.find("constant table"), std::string::npos) << c.what << ": " << why;
    }
    cases.insert(cases.end(), tableCases.begin(), tableCases.end());
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(dx::CheckEffectFile(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        dx::Effect* e = nullptr;
        std::string errors;
        // Every case must be refused both by the check and by CreateEffect. CreateEffect returns
        // ERR_INVALIDDATA and leaves the out pointer null.
        EXPECT_EQ(Create(c.bytes, &e, &errors), plat::d3dx::ERR_INVALIDDATA) << c.what;
        EXPECT_EQ(e, nullptr) << c.what;
    }
    std::string why;
    // The unpatched file passes the check, so each failure above comes from its patch alone.
    EXPECT_TRUE(dx::CheckEffectFile(good.data(), good.size(), &why)) << why;
}

// The writer still builds a file after a declaration is dropped, because the built-in shaders'
// constant tables keep naming it; it is the check that must refuse it.
TEST_F(EffectFileTest, ShaderConstantsMustNameParameters) {
    struct Case {
        const char* drop;  // the parameter line the description loses
        const char* reason;
    };
    const Case cases[] = {
        {"param float4x4 World : WorldMatrix\n", "a shader constant without its parameter: World"},
        {"sampler DiffuseSampler Diffuse MINFILTER 1 MAGFILTER 2\n",
         "a shader constant without its parameter: DiffuseSampler"},
    };
    for (const Case& c : cases) {
        std::string description = kDescription;
        // find must succeed, since each drop string is an exact line of kDescription.
        description.erase(description.find(c.drop), std::strlen(c.drop));
        const std::vector<uint8_t> bytes = Written(description);
        std::string why;
        EXPECT_FALSE(dx::CheckEffectFile(bytes.data(), bytes.size(), &why));
        // The reason is compared whole, and it names the first constant that lacks a parameter.
        EXPECT_EQ(why, c.reason);
    }
}

}  // namespace
