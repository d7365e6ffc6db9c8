// Shader objects from bytecode on the recording backend: what is accepted, what is refused
// before anything interprets it, and what is recorded; and the alpha-to-coverage switch.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/Process.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/render/ShaderBytecode.h"

using namespace plat::d3d;

namespace {

// vs_3_0: dcl_position v0; dcl_position o0; mov o0, v0; end.
std::vector<uint32_t> SmallVs() {
    // The refusal cases below overwrite tokens of this list by index, from 0, the version token,
    // to 10, the last one.
    return {0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000000, 0xE00F0000,
            0x02000001, 0xE00F0000, 0x90E40000, 0x0000FFFF};
}

TEST(ShaderBytecode, CreationIsRecordedWithTagVersionAndTokens) {
    RecordingDeviceFixture f;
    std::vector<uint32_t> vs = SmallVs();
    vs.push_back(0xDEADBEEF);  // bytes after the end token are not part of the shader
    VertexShader* shader = nullptr;
    // The size counts the extra word: 12 tokens, 48 bytes; Tokens() holding 11 shows that reading
    // stops at the end token.
    ASSERT_EQ(f.device->CreateVertexShader(vs.data(), uint32_t(vs.size() * 4), &shader), OK);
    EXPECT_EQ(shader->Version(), 0xFFFE0300u);
    EXPECT_EQ(shader->Tokens().size(), 11u);
    // A single entry is expected because the fixture cleared the calls made while it created the
    // device.
    EXPECT_EQ(f.backend->Calls(), std::vector<std::string>{"CreateVertexShader(vs_3_0, 11 tokens) = " + shader->Tag()});
    // vs_1_1 carries no instruction lengths: dcl_position v0; mov oPos, v0; end.
    const uint32_t vs11[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    VertexShader* old = nullptr;
    // The size argument is in bytes: sizeof gives 8 tokens times 4 = 32.
    EXPECT_EQ(f.device->CreateVertexShader(vs11, sizeof vs11, &old), OK);
    // ps_1_4: texld r0, t0; end.
    const uint32_t ps14[] = {0xFFFF0104, 0x00000042, 0x800F0000, 0xB0E40000, 0x0000FFFF};
    PixelShader* ps = nullptr;
    EXPECT_EQ(f.device->CreatePixelShader(ps14, sizeof ps14, &ps), OK);
    // EXPECT failures do not abort the test, so these pointers may still be null here.
    if (ps) ps->Release();
    if (old) old->Release();
    shader->Release();
}

TEST(ShaderBytecode, RefusesDamagedStreamsWithOneLogLine) {
    RecordingDeviceFixture f;
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        size_t bytes;  // 0: all of them
        const char* message;
    };
    // Returns a copy of SmallVs with the token at index at replaced; at must be below 11.
    auto with = [](size_t at, uint32_t value) {
        std::vector<uint32_t> t = SmallVs();
        t[at] = value;
        return t;
    };
    std::vector<uint32_t> def = SmallVs();
    // def c300, 1, 2, 3, 4: past the 256 constants of a vertex shader.
    def.insert(def.begin() + 1, {0x05000051, 0xA00F012C, 0x3F800000, 0x40000000, 0x40400000, 0x40800000});
    std::vector<uint32_t> comment = SmallVs();
    // Only 11 tokens follow it, so the declared comment length is more than what remains.
    comment.insert(comment.begin() + 1, 0x0100FFFE);  // a comment of 256 tokens
    // A nonzero byte count cuts the stream: 40 bytes keep 10 tokens and drop only the end token,
    // and 3 bytes are less than one token.
    const Case kCases[] = {
        {"a pixel shader's version", with(0, 0xFFFF0300), 0, "version token"},
        {"vertex shader 4.0", with(0, 0xFFFE0400), 0, "version token"},
        {"no end token", with(10, 0x00000000), 0, "does not end"},
        {"cut before the end token", SmallVs(), 40, "does not end"},
        {"an instruction longer than the rest", with(7, 0x0F000001), 0, "runs past the end"},
        {"a comment longer than the rest", comment, 0, "comment runs past"},
        {"an unknown instruction", with(7, 0x02000063), 0, "unknown instruction"},
        {"an input register past 15", with(3, 0x900F0010), 0, "out of range"},
        {"a constant past 255", def, 0, "out of range"},
        {"no bytes", SmallVs(), 3, "no bytecode"},
    };
    for (const Case& c : kCases) {
        std::string log;
        // The sink appends to the local log and is swapped back right after the call, so the
        // capture holds only this refusal and the lambda never outlives log.
        plat::DebugSink previous = plat::SetDebugOutputSink([&](std::string_view s) { log += s; });
        VertexShader* shader = nullptr;
        // Zero means the whole vector, e.g. the 17 tokens of def give 68 bytes.
        const size_t bytes = c.bytes ? c.bytes : c.tokens.size() * 4;
        EXPECT_EQ(f.device->CreateVertexShader(c.tokens.data(), uint32_t(bytes), &shader), ERR_INVALIDCALL) << c.what;
        plat::SetDebugOutputSink(previous);
        EXPECT_EQ(shader, nullptr) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        // Exactly one newline: each refusal writes a single log line.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
    }
}

// Gives a float's 32-bit pattern, the form in which the point size is set and read back.
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(AlphaToCoverage, VendorValuesSwitchCoverageAndNeverBecomeAPointSize) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    d->SetRenderState(RS_POINTSIZE, Bits(4.0f));
    // The vendor value switches alpha-to-coverage on, while GetRenderState still answers the 4.0
    // set before it.
    d->SetRenderState(RS_POINTSIZE, FOURCC_A2M1);
    EXPECT_TRUE(d->State().alphaToCoverage);
    uint32_t size = 0;
    d->GetRenderState(RS_POINTSIZE, &size);
    EXPECT_EQ(size, Bits(4.0f));
    d->SetRenderState(RS_POINTSIZE, FOURCC_A2M0);
    EXPECT_FALSE(d->State().alphaToCoverage);
    d->GetRenderState(RS_POINTSIZE, &size);
    EXPECT_EQ(size, Bits(4.0f));
    // A second state carries another vendor value; setting that state to 0 turns coverage off
    // again.
    d->SetRenderState(RS_ADAPTIVETESS_Y, FOURCC_ATOC);
    EXPECT_TRUE(d->State().alphaToCoverage);
    d->SetRenderState(RS_ADAPTIVETESS_Y, 0);
    EXPECT_FALSE(d->State().alphaToCoverage);
    // The recording keeps the calls as they were made.
    EXPECT_EQ(f.backend->CallsMatching({"SetRenderState(POINTSIZE"}).size(), 3u);
    EXPECT_EQ(f.backend->CallsMatching({"SetRenderState(POINTSIZE"})[1],
              "SetRenderState(POINTSIZE, " + std::to_string(FOURCC_A2M1) + ")");
}

}  // namespace
