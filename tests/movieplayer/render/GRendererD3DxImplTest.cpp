/*
 * Tests the Direct3D-style renderer against a recording device whose calls come back as strings.
 * They check what StartDisplay sets and draws, the view matrix terms, the blend stack and blend
 * tables, the fixed-function path, masks, skipped invisible draws, batched quads, device loss,
 * event handlers, failed attaches, capabilities, statistics, and that every shader program
 * assembles. Most tests attach, begin a scene and bracket their calls with StartDisplay and
 * FinishDisplay. ClearCalls comes before the part under test, so Calls and CallsMatching see only
 * what that part sent.
 */
#include "movieplayer/render/GRendererD3DxImpl.h"

#include <cstring>
#include <filesystem>

#include "common/log/QelLog.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "platform/process/Process.h"
#include "platform/render/D3DXShader.h"

using namespace rendertest;

namespace {

// Builds a view frame inside a fixed 64 by 32 buffer. Left, top, width and height place the view,
// and it may hang outside the buffer to test clipping. The scissor fields are left at their
// defaults here; the clipping test fills them in.
GmvViewFrame Frame(int left, int top, int width, int height, uint32_t flags = 0) {
    GmvViewFrame f;
    f.BufferWidth = 64;
    f.BufferHeight = 32;
    f.Left = left;
    f.Top = top;
    f.Width = width;
    f.Height = height;
    f.Flags = flags;
    return f;
}

// The engine log's lines while alive (through the debugger echo of a log in a folder of
// the test's own).
class LogCapture {
public:
    // The sink is installed before the log holder is created and published, so the log's debugger
    // echo lands in `text` from the first line on.
    LogCapture() {
        old_ = plat::SetDebugOutputSink([this](std::string_view s) { text += s; });
        std::filesystem::create_directories("log_tests/render");
        holder_.Create(u"render.log", u"log_tests\\render\\", true, false);
        PublishMainLogHolder(&holder_);
    }
    // Unpublishes the log, puts back the earlier debug sink and removes the test folder; the
    // error_code overload keeps a failed removal from throwing in a destructor.
    ~LogCapture() {
        holder_.Delete();
        PublishMainLogHolder(nullptr);
        plat::SetDebugOutputSink(old_);
        std::error_code ec;
        std::filesystem::remove_all("log_tests/render", ec);
    }
    // Counts overlapping occurrences too: each search restarts one character after the last hit.
    // For example, "aa" occurs twice in "aaa".
    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Everything echoed to the debugger while this capture lives, in order.
    std::string text;

private:
    plat::DebugSink old_;
    QelLogHolder holder_;
};

// The start of every display (Part numbers: blend table A on a device with separate alpha
// blending, samplers linear, the LOD bias -0.5 as its bits 0xBF000000).
const std::vector<std::string> kDisplayStates = {
    "SetRenderState(ALPHABLENDENABLE, 1)",
    "SetRenderState(BLENDOP, 1)",
    "SetRenderState(SEPARATEALPHABLENDENABLE, 0)",
    "SetRenderState(SRCBLEND, 5)",
    "SetRenderState(DESTBLEND, 6)",
    "SetRenderState(ALPHATESTENABLE, 0)",
    "SetRenderState(SCISSORTESTENABLE, 0)",
    "SetSamplerState(0, MINFILTER, 2)",
    "SetSamplerState(0, MAGFILTER, 2)",
    "SetSamplerState(0, MIPFILTER, 2)",
    "SetSamplerState(1, MINFILTER, 2)",
    "SetSamplerState(1, MAGFILTER, 2)",
    "SetSamplerState(1, MIPFILTER, 2)",
    "SetSamplerState(0, MIPMAPLODBIAS, 3204448256)",
    "SetSamplerState(0, ELEMENTINDEX, 0)",
    "SetSamplerState(1, ELEMENTINDEX, 0)",
    "SetTextureStageState(0, COLOROP, 1)",
    "SetRenderState(ZWRITEENABLE, 0)",
    "SetRenderState(ZENABLE, 0)",
    "SetRenderState(LIGHTING, 0)",
    "SetRenderState(FOGENABLE, 0)",
    "SetRenderState(CLIPPLANEENABLE, 0)",
    "SetRenderState(SPECULARENABLE, 0)",
    "SetRenderState(COLORWRITEENABLE, 15)",
    "SetTexture(0, null)",
    "SetTexture(1, null)",
    "SetTexture(2, null)",
    "SetTexture(3, null)",
    "SetTextureStageState(0, TEXCOORDINDEX, 0)",
    "SetTextureStageState(1, TEXCOORDINDEX, 1)",
    "SetTextureStageState(0, TEXTURETRANSFORMFLAGS, 0)",
    "SetTextureStageState(1, TEXTURETRANSFORMFLAGS, 0)",
    "SetRenderState(CULLMODE, 1)",
    "SetRenderState(ZFUNC, 8)",
    "SetVertexDeclaration({decl1})",
    "SetVertexShader({vs1})",
    "SetPixelShader({ps1})",
    "SetStreamSourceFreq(0, 0x00000001)",
    "SetIndices({ib})",
};

// The start of a display is the viewport, then the fixed state list, then a background strip only
// when the colour's top byte is not zero. Top byte 0x00 adds nothing. 0xFF draws the strip with
// blending off from stream offset 0. 0x80 keeps blending on and draws from offset 16.
TEST_F(RendererTest, StartDisplayWithAndWithoutBackground) {
    ASSERT_TRUE(Attach());
    BeginScene();
    struct Case {
        uint32_t background;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {0x00102030, {}},
        {0xFF102030,
         {"SetPixelShaderConstantF(0, 1)", "SetVertexShaderConstantF(0, 4)", "SetRenderState(ALPHABLENDENABLE, 0)",
          "SetStreamSource(0, {vb}, 0, 4)", "DrawPrimitive(TRIANGLESTRIP, 0, 2)"}},
        {0x80102030,
         {"SetPixelShaderConstantF(0, 1)", "SetVertexShaderConstantF(0, 4)", "SetRenderState(ALPHABLENDENABLE, 1)",
          "SetStreamSource(0, {vb}, 16, 4)", "DrawPrimitive(TRIANGLESTRIP, 0, 2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        ClearCalls();
        // The world rectangle 0..1280 by 0..640 maps onto the 64 by 32 view.
        renderer->StartDisplay(c.background, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
        // Each case expects the viewport first, then kDisplayStates, then that case's tail.
        std::vector<std::string> expected = {"SetViewport(0, 0, 64, 32, 0, 0)"};
        expected.insert(expected.end(), kDisplayStates.begin(), kDisplayStates.end());
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Calls(), Expect(expected));
        renderer->FinishDisplay();
    }
    // The strip covers the unclipped rectangle, truncated to whole units.
    ClearCalls();
    // Fractional bounds check truncation: x0 0.9 becomes 0, x1 1280.7 becomes 1280 and y0 -3.5
    // becomes -3, so each bound is cut toward zero.
    renderer->StartDisplay(0xFF000000, Frame(0, 0, 64, 32), 0.9f, 1280.7f, -3.5f, 640);
    // The strip's four corners are read straight from the bytes bound to stream 0, starting at its
    // offset, as four int16 x, y pairs.
    const uint8_t* strip = dev->device->State().streams[0].buffer->Bytes() + dev->device->State().streams[0].offset;
    int16_t corners[8];
    std::memcpy(corners, strip, sizeof corners);
    EXPECT_EQ(std::vector<int16_t>(corners, corners + 8), (std::vector<int16_t>{0, -3, 1280, -3, 0, 640, 1280, 640}));
    // The solid colour of the strip is the background.
    EXPECT_EQ(PixelConstant(0), (std::vector<float>{0, 0, 0, 1}));
    renderer->FinishDisplay();
}

// Checks the viewport and the first two rows of the view matrix, for clipping against the buffer
// and against the scissor. The third row is always {0, 0, 1, 0}. Partly outside: the frame at
// (-16, -8) keeps 48 by 24 pixels. At 20 world units per pixel (1280 / 64), the 16 lost pixels cut
// off 320 units, leaving 960, so m00 is 2/960. The half-pixel term is 1/48, half of 2/48.
TEST_F(RendererTest, ViewMatrixWithClippingScissorAndHalfPixelTerms) {
    ASSERT_TRUE(Attach());
    BeginScene();
    struct Case {
        const char* what;
        GmvViewFrame frame;
        float x0, x1, y0, y1;
        std::string viewport;
        float m00, m02, m11, m12;
    };
    // In the reversed case 50 - 100 is negative, so the extent is taken as 1. m00 becomes 2, and
    // the x0 of 100 adds -2 * 100 = -200 to m02. When the frame lies wholly right of the buffer,
    // the viewport keeps its width-0 position, m00 is 2 and m02 loses its half-pixel term.
    const Case cases[] = {
        {"whole buffer", Frame(0, 0, 64, 32), 0, 1280, 0, 640, "SetViewport(0, 0, 64, 32, 0, 0)", 2.0f / 1280,
         -1 - 1.0f / 64, -2.0f / 640, 1 + 1.0f / 32},
        {"x1 below x0: the extent counts as 1", Frame(0, 0, 64, 32), 100, 50, 0, 640, "SetViewport(0, 0, 64, 32, 0, 0)",
         2.0f, -1 - 200 - 1.0f / 64, -2.0f / 640, 1 + 1.0f / 32},
        {"partly left of and above the buffer", Frame(-16, -8, 64, 32), 0, 1280, 0, 640,
         "SetViewport(0, 0, 48, 24, 0, 0)", 2.0f / 960, -1 - 2.0f / 960 * 320 - 1.0f / 48, -2.0f / 480,
         1 + 2.0f / 480 * 160 + 1.0f / 24},
        {"wholly right of the buffer", Frame(100, 0, 64, 32), 0, 1280, 0, 640, "SetViewport(100, 0, 0, 32, 0, 0)", 2.0f,
         -1, -2.0f / 640, 1 + 1.0f / 32},
        {"scissor", Frame(0, 0, 64, 32, GmvViewFrame::Flag_UseScissor), 0, 1280, 0, 640,
         "SetViewport(8, 4, 16, 8, 0, 0)", 2.0f / 320, -1 - 2.0f / 320 * 160 - 1.0f / 16, -2.0f / 160,
         1 + 2.0f / 160 * 80 + 1.0f / 8},
    };
    // Every case has the same scissor rectangle (8, 4, 16 by 8). Only the case with
    // Flag_UseScissor should narrow the viewport to it, giving 160..480 in x (20 units per pixel)
    // and 80..240 in y.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        c.frame.ScissorLeft = 8;
        c.frame.ScissorTop = 4;
        c.frame.ScissorWidth = 16;
        c.frame.ScissorHeight = 8;
        ClearCalls();
        renderer->StartDisplay(0xFF000000, c.frame, c.x0, c.x1, c.y0, c.y1);
        const auto viewport = CallsMatching({"SetViewport"});
        ASSERT_EQ(viewport.size(), 1u);
        // Only the start of the viewport call is compared, so the expected strings may leave out
        // any trailing fields.
        EXPECT_EQ(viewport[0].substr(0, c.viewport.size()), c.viewport);
        const auto r0 = VertexConstant(0), r1 = VertexConstant(1);
        EXPECT_FLOAT_EQ(r0[0], c.m00);
        EXPECT_FLOAT_EQ(r0[1], 0);
        EXPECT_FLOAT_EQ(r0[3], c.m02);
        EXPECT_FLOAT_EQ(r1[1], c.m11);
        EXPECT_FLOAT_EQ(r1[3], c.m12);
        EXPECT_EQ(VertexConstant(2), (std::vector<float>{0, 0, 1, 0}));
        renderer->FinishDisplay();
    }
}

TEST_F(RendererTest, TheViewerMatrixAppliesBeforeTheView) {
    ASSERT_TRUE(Attach());
    BeginScene();
    // The viewer matrix maps x to 2x + 10 before the view matrix is applied.
    renderer->SetViewerMatrix(GMatrix2D(2, 0, 10, 0, 1, 0));
    renderer->StartDisplay(0xFF000000, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    // view x viewer: x' = m00 (2x + 10) + m02.
    EXPECT_FLOAT_EQ(VertexConstant(0)[0], 2 * 2.0f / 1280);
    // The viewer's offset of 10 goes through the view scale 2/1280 and is added to the usual -1 -
    // 1/64.
    EXPECT_FLOAT_EQ(VertexConstant(0)[3], 2.0f / 1280 * 10 - 1 - 1.0f / 64);
    renderer->FinishDisplay();
}

// Modes 1 and 2 keep the enclosing blend: pushing them leaves the current mode as it is, and
// nothing is sent. Blend states are sent again only when the current mode changes, as with 3 to 5
// and back. Popping an empty stack is a no-op, and the stack ends empty after the matching pops.
TEST_F(RendererTest, BlendStackKeepsEnclosingBlends) {
    ASSERT_TRUE(Attach());
    BeginScene();
    renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    // Each step: push (mode) or pop (-1), then the current blend and whether the blend
    // states were set again.
    struct Step {
        int push;
        int current;
        bool applied;
    };
    const std::vector<Step> steps = {
        {-1, 0, false},  // pop on an empty stack
        {1, 0, false},   {2, 0, false}, {-1, 0, false}, {-1, 0, false},
        {3, 3, true},    {1, 3, false}, {2, 3, false},  {5, 5, true},  {-1, 3, true},
        {-1, 3, false},  {-1, 3, false}, {-1, 0, true}, {-1, 0, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        ClearCalls();
        // A negative push value in the table stands for a pop.
        if (steps[i].push < 0) renderer->PopBlend();
        else renderer->PushBlend(steps[i].push);
        EXPECT_EQ(renderer->CurrentBlend(), steps[i].current) << "step " << i;
        // Whether a SRCBLEND state was sent shows whether the blend states were applied again.
        EXPECT_EQ(!CallsMatching({"SetRenderState(SRCBLEND"}).empty(), steps[i].applied) << "step " << i;
    }
    EXPECT_EQ(renderer->BlendStackDepth(), 0u);
    renderer->FinishDisplay();
}

// One expected row: the mode, its blend operation, source and destination, and the alpha source
// and destination (used by table B only).
struct BlendExpect {
    int mode;
    uint32_t op, src, dst, alphaSrc, alphaDst;
};
// Rows of the Part's tables (A: operation, source, destination; B adds the alpha terms).
const BlendExpect kTableA[] = {
    {0, 1, 5, 6, 0, 0},  {1, 1, 5, 6, 0, 0},  {2, 1, 5, 6, 0, 0},  {3, 1, 9, 1, 0, 0},  {4, 1, 5, 6, 0, 0},
    {5, 5, 5, 2, 0, 0},  {6, 4, 5, 2, 0, 0},  {7, 1, 5, 6, 0, 0},  {8, 1, 5, 2, 0, 0},  {9, 3, 5, 2, 0, 0},
    {10, 1, 5, 6, 0, 0}, {11, 1, 1, 2, 0, 0}, {12, 1, 1, 2, 0, 0}, {13, 1, 5, 6, 0, 0}, {14, 1, 5, 6, 0, 0},
    {15, 1, 5, 6, 0, 0}, {40, 1, 5, 6, 0, 0},
};
// Table B has no row for mode 40, so only table A checks that a mode past the listed ones gets the
// default row.
const BlendExpect kTableB[] = {
    {0, 1, 5, 6, 2, 6},  {1, 1, 5, 6, 2, 6},  {2, 1, 5, 6, 2, 6},  {3, 1, 9, 1, 9, 1},  {4, 1, 5, 6, 2, 6},
    {5, 5, 5, 2, 5, 2},  {6, 4, 5, 2, 5, 2},  {7, 1, 5, 6, 2, 6},  {8, 1, 5, 2, 1, 2},  {9, 3, 5, 2, 1, 2},
    {10, 1, 5, 6, 2, 6}, {11, 1, 1, 1, 2, 2}, {12, 1, 1, 1, 2, 2}, {13, 1, 5, 6, 2, 6}, {14, 1, 5, 6, 2, 6},
    {15, 1, 5, 6, 2, 6},
};

// Reads one render state back from the recording device; a state it never got reads as 0.
uint32_t RenderState(Device* d, RenderStateType s) {
    uint32_t v = 0;
    d->GetRenderState(s, &v);
    return v;
}

// Walks every row of table A or B and checks the render states after pushing that mode. Flag 2 on
// the frame picks table B. With separate alpha blending the alpha terms are checked. Without it,
// only the colour write mask is checked: 7 for mode 8 and 15 for all others.
TEST_F(RendererTest, EveryBlendModeSetsItsTableRow) {
    struct Config {
        const char* what;
        bool separateAlpha;
        uint32_t flags;
    };
    for (const Config& config : {Config{"table A", true, 0}, Config{"table B, separate alpha", true, 2},
                                 Config{"table B, no separate alpha", false, 2}}) {
        SCOPED_TRACE(config.what);
        // Each configuration gets a new device. The renderer is made again after the caps are
        // changed, so its attach sees them.
        MakeDevice();
        // Zeroing PrimitiveMiscCaps takes away separate alpha blending for the third
        // configuration.
        if (!config.separateAlpha) DeviceCaps().PrimitiveMiscCaps = 0;
        renderer->Release();
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        ASSERT_TRUE(Attach());
        BeginScene();
        const bool tableB = config.flags & 2;
        for (const BlendExpect& e : tableB ? std::vector<BlendExpect>(std::begin(kTableB), std::end(kTableB))
                                           : std::vector<BlendExpect>(std::begin(kTableA), std::end(kTableA))) {
            SCOPED_TRACE(e.mode);
            // A display is started for each mode so that each push begins from an empty blend
            // stack.
            renderer->StartDisplay(0, Frame(0, 0, 64, 32, config.flags), 0, 1280, 0, 640);
            renderer->PushBlend(e.mode);
            Device* d = dev->device;
            EXPECT_EQ(RenderState(d, RS_BLENDOP), e.op);
            EXPECT_EQ(RenderState(d, RS_SRCBLEND), e.src);
            EXPECT_EQ(RenderState(d, RS_DESTBLEND), e.dst);
            if (tableB && config.separateAlpha) {
                EXPECT_EQ(RenderState(d, RS_SEPARATEALPHABLENDENABLE), 1u);
                EXPECT_EQ(RenderState(d, RS_BLENDOPALPHA), e.op);
                EXPECT_EQ(RenderState(d, RS_SRCBLENDALPHA), e.alphaSrc);
                EXPECT_EQ(RenderState(d, RS_DESTBLENDALPHA), e.alphaDst);
            }
            if (tableB && !config.separateAlpha) {
                EXPECT_EQ(RenderState(d, RS_COLORWRITEENABLE), e.mode == 8 ? 7u : 15u);
            }
            renderer->FinishDisplay();
        }
    }
}

// With alpha compositing and no separate alpha blending, the display starts with pixel shader kind
// 20. That is kind 1's premultiplied twin, numbered k + 19 as in EveryProgramAssembles. The colour
// write mask is sent twice at the start.
TEST_F(RendererTest, AlphaCompositeWithoutSeparateAlphaUsesPremultipliedShaders) {
    MakeDevice();
    DeviceCaps().PrimitiveMiscCaps = 0;
    ASSERT_TRUE(Attach());
    BeginScene();
    renderer->StartDisplay(0, Frame(0, 0, 64, 32, GmvViewFrame::Flag_AlphaComposite), 0, 1280, 0, 640);
    EXPECT_EQ(renderer->CurrentPixelShaderKind(), 20);
    EXPECT_EQ(CallsMatching({"SetPixelShader"}), Expect({"SetPixelShader({ps20})"}));
    EXPECT_EQ(CallsMatching({"SetRenderState(BLENDOP", "SetRenderState(SRCBLEND", "SetRenderState(DESTBLEND",
                             "SetRenderState(COLORWRITEENABLE"}),
              (std::vector<std::string>{"SetRenderState(BLENDOP, 1)", "SetRenderState(SRCBLEND, 5)",
                                        "SetRenderState(DESTBLEND, 6)", "SetRenderState(COLORWRITEENABLE, 15)",
                                        "SetRenderState(COLORWRITEENABLE, 15)"}));
    // Additive blending writes no alpha.
    ClearCalls();
    // Additive mode 8 writes only colour, with mask 7, because no separate alpha terms can keep
    // the destination alpha.
    renderer->PushBlend(8);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(BLENDOP, 1)", "SetRenderState(SRCBLEND, 5)",
                                                 "SetRenderState(DESTBLEND, 2)",
                                                 "SetRenderState(COLORWRITEENABLE, 7)"}));
    renderer->FinishDisplay();
    // The twin's program is the kind's with the premultiply line.
    const auto helper = dev->system->HelperCalls();
    EXPECT_NE(std::find(helper.begin(), helper.end(),
                        std::string("D3DXAssembleShader(1, \"") + grender::PixelShaderProgram(2) +
                            grender::kPremultiplySuffix + "\")"),
              helper.end());
}

// Kinds run from 1 to 37 (18 kinds and their twins), so 38 is the first bad kind. It is logged
// once and drawn with kind 1.
TEST_F(RendererTest, AKindOf38OrMoreIsLoggedAndDrawnAsKind1) {
    LogCapture log;
    ASSERT_TRUE(Attach());
    BeginScene();
    renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    // Switching to kind 2 first means the later fallback to kind 1 must show up as a real
    // SetPixelShader call.
    renderer->SetPixelShader(2, false);
    ClearCalls();
    renderer->SetPixelShader(38, false);
    EXPECT_EQ(log.Count("GRendererD3DXImpl SetPixelShader(38)"), 1u);
    EXPECT_EQ(renderer->CurrentPixelShaderKind(), 1);
    EXPECT_EQ(Calls(), Expect({"SetPixelShader({ps1})"}));
    renderer->FinishDisplay();
}


// A texture of the renderer filled from a small RGBA image.
GRenderTexture* SmallTexture(GRendererD3DxImpl* renderer, GImageBase::ImageFormat format = GImageBase::Format_Rgba32,
                             uint32_t w = 8, uint32_t h = 8) {
    // Each call makes a new texture that the caller must Release.
    GRenderTexture* t = renderer->NewTexture();
    GImage image(format, w, h);
    EXPECT_TRUE(t->InitTexture(&image, 0));
    return t;
}

// 32 vertices (format 1) and two triangles over them.
struct Shape {
    // 64 int16 values are 32 x, y pairs in vertex format 1, all at the origin.
    std::vector<int16_t> xy = std::vector<int16_t>(64, 0);
    std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
};

// With pixel shader version 1.0 the renderer sends no SetPixelShader and uses texture stage lists
// instead. The display starts with kind 1's list. A colour transform whose add terms need more
// than one pass draws twice: modulated first, then an additive pass of the add colour.
TEST_F(RendererTest, WithoutPixelShadersTheFixedFunctionListsAndTheAddPass) {
    MakeDevice();
    DeviceCaps().PixelShaderVersion = PS_VERSION(1, 0);
    ASSERT_TRUE(Attach());
    BeginScene();
    renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    // Kind 1: the colour and alpha of the texture factor, then stage 1 off.
    const auto start = CallsMatching({"SetTextureStageState", "SetPixelShader"});
    const std::vector<std::string> kind1 = {
        "SetTextureStageState(0, COLOROP, 3)", "SetTextureStageState(0, COLORARG2, 3)",
        "SetTextureStageState(0, ALPHAOP, 3)", "SetTextureStageState(0, ALPHAARG2, 3)",
        "SetTextureStageState(1, COLOROP, 1)", "SetTextureStageState(1, ALPHAOP, 1)"};
    ASSERT_GE(start.size(), kind1.size());
    EXPECT_EQ(std::vector<std::string>(start.end() - 6, start.end()), kind1);
    EXPECT_TRUE(CallsMatching({"SetPixelShader"}).empty());

    GRenderTexture* texture = SmallTexture(renderer);
    GmvColorTransform cx;
    // The red add of 10.5 leaves the factor byte as 10, so it is cut to a whole number, and the
    // alpha add of 2 becomes byte 2: 0x020A0000.
    cx.M[0][1] = 10.5f;  // red add above 1
    cx.M[3][1] = 2;
    renderer->SetColorTransform(cx);
    GmvTextureFill fill;
    fill.pTexture = texture;
    renderer->SetFillTexture(&fill);
    Shape shape;
    renderer->SetVertexArray(shape.xy.data(), 32, 1, nullptr);
    renderer->SetIndexArray(shape.indices.data(), 6, 1, nullptr);
    ClearCalls();
    renderer->DrawTriangles(0, 0, 32, 0, 2);
    const auto calls = Calls();
    const auto draws = CallsMatching({"DrawIndexedPrimitive"});
    // Two draws of 2 triangles each give the 4 counted in counters[0] and the 2 in counters[2].
    ASSERT_EQ(draws.size(), 2u) << "modulated, then the add";
    // The add pass: the add colour (alpha 2, red 10) as the factor, kind 2's add list, the
    // additive blend.
    const std::vector<std::string> addPass = {
        "SetRenderState(TEXTUREFACTOR, 34209792)",  // 0x020A0000
        "SetTextureStageState(0, COLOROP, 3)",   "SetTextureStageState(0, COLORARG2, 3)",
        "SetTextureStageState(0, ALPHAOP, 2)",   "SetTextureStageState(0, ALPHAARG1, 2)",
        "SetTextureStageState(1, COLOROP, 1)",   "SetTextureStageState(1, ALPHAOP, 1)",
        "SetRenderState(SRCBLEND, 5)",           "SetRenderState(DESTBLEND, 2)",
        draws[1]};
    ASSERT_GE(calls.size(), addPass.size());
    // The add pass must be the last calls, ending with the second draw itself.
    EXPECT_EQ(std::vector<std::string>(calls.end() - long(addPass.size()), calls.end()), addPass);
    uint32_t counters[4];
    renderer->ReadDrawCounters(counters, false);
    EXPECT_EQ(counters[0], 4u);
    EXPECT_EQ(counters[2], 2u);
    renderer->FinishDisplay();
    texture->Release();
}

// One mask case: the depth-stencil format the device is made with and every call expected from
// three mask shapes and a DropMask.
struct MaskCase {
    const char* what;
    Format depthStencil;
    std::vector<std::string> expected;
};

// Three nested mask shapes (modes 0, 1, 2) and then DropMask. With D24S8, mode 0 clears the
// stencil and writes reference 1, mode 1 adds a level (reference 2) and mode 2 takes it back
// (reference 1). D15S1 does not nest, so modes 1 and 2 keep reference 1. A depth-only surface
// masks through the Z buffer. With no surface nothing is sent, and "masks are drawn unmasked" is
// logged once for all three shapes.
TEST_F(RendererTest, MasksThroughTheStencilOrTheDepthBuffer) {
    const MaskCase cases[] = {
        {"D24S8: nested",
         FMT_D24S8,
         {// BeginMaskShape(0)
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "Clear(0, 0x00000004, 0x00000000, 0, 0)",
          "SetRenderState(STENCILFUNC, 8)", "SetRenderState(STENCILPASS, 3)", "SetRenderState(STENCILREF, 1)",
          // EndMaskShape
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 255)",
          // BeginMaskShape(1): increment (the default device has INCR)
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "SetRenderState(STENCILREF, 1)",
          "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 7)",
          // EndMaskShape
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 2)", "SetRenderState(STENCILMASK, 255)",
          // BeginMaskShape(2): decrement
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "SetRenderState(STENCILREF, 2)",
          "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 8)",
          // EndMaskShape, DropMask
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 255)", "SetRenderState(COLORWRITEENABLE, 15)",
          "SetRenderState(STENCILENABLE, 0)"}},
        {"D15S1: no nesting",
         FMT_D15S1,
         {"SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "Clear(0, 0x00000004, 0x00000000, 0, 0)",
          "SetRenderState(STENCILFUNC, 8)", "SetRenderState(STENCILPASS, 3)", "SetRenderState(STENCILREF, 1)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILMASK, 255)",
          "SetRenderState(STENCILZFAIL, 1)", "SetRenderState(STENCILFAIL, 1)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(STENCILFUNC, 3)", "SetRenderState(STENCILPASS, 1)",
          "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 255)", "SetRenderState(COLORWRITEENABLE, 15)",
          "SetRenderState(STENCILENABLE, 0)"}},
        {"depth only",
         FMT_D16,
         {"Clear(0, 0x00000002, 0x00000000, 1, 0)", "SetRenderState(COLORWRITEENABLE, 8)",
          "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(ZENABLE, 1)", "SetRenderState(ZFUNC, 8)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(ZENABLE, 1)",
          "SetRenderState(ZFUNC, 3)",
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(ZENABLE, 0)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(ZENABLE, 1)",
          "SetRenderState(ZFUNC, 3)",
          "SetRenderState(COLORWRITEENABLE, 0)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(ZENABLE, 0)",
          "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(ZENABLE, 1)",
          "SetRenderState(ZFUNC, 3)", "SetRenderState(COLORWRITEENABLE, 15)", "SetRenderState(ZWRITEENABLE, 0)",
          "SetRenderState(ZENABLE, 0)", "SetRenderState(ZFUNC, 4)"}},
        {"no depth-stencil surface", Format(0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The renderer is made again before MakeDevice so that the attach binds it to the device
        // with this case's depth-stencil format.
        renderer->Release();
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        DeviceOptions o;
        o.depthStencil = c.depthStencil;
        MakeDevice(o);
        ASSERT_TRUE(Attach());
        BeginScene();
        renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
        ClearCalls();
        for (int mode : {0, 1, 2}) {
            renderer->BeginMaskShape(mode);
            renderer->EndMaskShape();
        }
        renderer->DropMask();
        EXPECT_EQ(Calls(), c.expected);
        uint32_t counters[4];
        renderer->ReadDrawCounters(counters, false);
        // counters[3] counts mask shapes, 3 here, and stays 0 when there is no depth-stencil
        // surface.
        EXPECT_EQ(counters[3], c.expected.empty() ? 0u : 3u);
        EXPECT_EQ(log.Count("masks are drawn unmasked"), c.expected.empty() ? 1u : 0u);
        renderer->FinishDisplay();
    }
}

// Draws that would barely show are dropped before the device is called. Solid colour alpha 4 is
// dropped and 5 is drawn. A texture whose alpha multiply is below 0.02 is dropped, but not under
// blend 3 or while a mask is being drawn. Vertex alpha 5 of 255 is dropped and 6 is drawn, so the
// thresholds differ by fill.
TEST_F(RendererTest, InvisibleDrawsAreSkipped) {
    ASSERT_TRUE(Attach());
    BeginScene();
    GRenderTexture* texture = SmallTexture(renderer);
    Shape shape;
    // Format 3: the first triangle's vertices carry the alpha bytes.
    std::vector<uint8_t> coloured(32 * 8, 0);
    std::vector<uint16_t> indices = {0, 1, 2};
    struct Case {
        const char* what;
        // Also, fill 3 uses a vertex blend that reads alpha from the vertices, so only the format
        // 3 cases use it.
        int fill;  // 1 solid, 2 texture, 3 vertex blend
        uint32_t color;
        float alphaMultiply, alphaAdd;
        int format;
        uint8_t vertexAlpha;
        int blend;
        bool mask;
        bool drawn;
    };
    const Case cases[] = {
        {"solid alpha 4", 1, 0x04FFFFFF, 1, 0, 1, 0, 0, false, false},
        {"solid alpha 5", 1, 0x05FFFFFF, 1, 0, 1, 0, 0, false, true},
        {"texture faded below 0.02", 2, 0, 0.019f, 0, 1, 0, 0, false, false},
        {"texture at 0.02", 2, 0, 0.02f, 0, 1, 0, 0, false, true},
        {"texture faded, under multiply", 2, 0, 0.01f, 0, 1, 0, 3, false, true},
        {"texture faded, mask submitted", 2, 0, 0.01f, 0, 1, 0, 0, true, true},
        {"vertex alpha 5 of 255", 3, 0, 1, 0, 3, 5, 0, false, false},
        {"vertex alpha 6 of 255", 3, 0, 1, 0, 3, 6, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
        renderer->PushBlend(c.blend);
        if (c.mask) renderer->BeginMaskShape(0);
        GmvColorTransform cx;
        cx.M[3][0] = c.alphaMultiply;
        cx.M[3][1] = c.alphaAdd;
        renderer->SetColorTransform(cx);
        GmvTextureFill fill;
        fill.pTexture = texture;
        if (c.fill == 1) renderer->SetFillColor(c.color);
        else if (c.fill == 2) renderer->SetFillTexture(&fill);
        else renderer->SetFillVertexBlend(0, nullptr, nullptr, nullptr);
        if (c.format == 3) {
            // The same buffer is reused from case to case, and each case writes its own alpha over
            // the last.
            for (int v = 0; v < 3; ++v) coloured[size_t(v) * 8 + 7] = c.vertexAlpha;
            renderer->SetVertexArray(coloured.data(), 32, 3, nullptr);
        } else {
            renderer->SetVertexArray(shape.xy.data(), 32, 1, nullptr);
        }
        renderer->SetIndexArray(indices.data(), 3, 1, nullptr);
        ClearCalls();
        renderer->DrawTriangles(0, 0, 32, 0, 1);
        EXPECT_EQ(CallsMatching({"DrawIndexedPrimitive"}).size(), c.drawn ? 1u : 0u);
        if (c.mask) renderer->EndMaskShape();
        renderer->FinishDisplay();
    }
    texture->Release();
}

// Quads go out in batches of at most 192: 193 quads make one draw of 384 triangles and one of 2. A
// run whose texel size is 5 by 5 is skipped entirely. The full quads span 0.06 * 128 by 0.6 * 16
// texels, so they are drawn with pixel shader kind 5.
TEST_F(RendererTest, TexturedQuadsInBatchesAndSmallRunsSkipped) {
    ASSERT_TRUE(Attach());
    BeginScene();
    GRenderTexture* texture = SmallTexture(renderer, GImageBase::Format_Rgba32, 128, 16);
    std::vector<GmvTexturedQuad> quads(193);
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i] = GmvTexturedQuad{float(i), 0, float(i + 1), 10, 0, 0, 0.06f, 0.6f, 0xFF00FF00u};
    renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    ClearCalls();
    // A run of 5 texels by 5 (5/128 of 128, 5/16 of 16) is not drawn; the quad without
    // extent before it does not decide.
    std::vector<GmvTexturedQuad> small = {GmvTexturedQuad{0, 0, 1, 1, 0, 0, 0, 0, 0},
                                          {0, 0, 1, 1, 0, 0, 5.0f / 128, 5.0f / 16, 0}};
    // The first quad has no UV extent, so the second one (5/128 of 128 wide, 5/16 of 16 tall)
    // decides that the run is too small.
    renderer->DrawTexturedQuads(small.data(), 2, 0, 2, texture, GMatrix2D(), nullptr);
    EXPECT_TRUE(Calls().empty());
    // 193 quads: 192 in one draw, one in the next.
    renderer->DrawTexturedQuads(quads.data(), 193, 0, 193, texture, GMatrix2D(), nullptr);
    EXPECT_EQ(CallsMatching({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(TRIANGLELIST, 0, 384)",
                                                                          "DrawPrimitive(TRIANGLELIST, 0, 2)"}));
    EXPECT_EQ(renderer->CurrentPixelShaderKind(), 5);
    // The last batch holds the last quad: its first vertex (192, 0) with u 0, v 0.
    const auto& stream = dev->device->State().streams[0];
    // Each vertex is four floats (x, y, u, v) and a 4-byte colour, 20 bytes. The last batch starts
    // with quad 192's top-left corner.
    EXPECT_EQ(stream.stride, 20u);
    float first[4];
    std::memcpy(first, stream.buffer->Bytes() + stream.offset, 16);
    EXPECT_EQ(std::vector<float>(first, first + 4), (std::vector<float>{192, 0, 0, 0}));
    uint32_t counters[4];
    // Reading with true clears the counters: the next read sees 0. 386 is 384 + 2 triangles and 2
    // is the draw count.
    renderer->ReadDrawCounters(counters, true);
    EXPECT_EQ(counters[0], 386u);
    EXPECT_EQ(counters[2], 2u);
    renderer->ReadDrawCounters(counters, false);
    EXPECT_EQ(counters[0], 0u);
    renderer->FinishDisplay();
    texture->Release();
}

// Records texture events in order and declines to reload, so the test itself must fill the texture
// again after a loss.
class HolderRecord : public GTextureListener {
public:
    void OnTextureEvent(GRenderBackend*, int event) override { events.push_back(event); }
    bool ReloadTexture(GRenderBackend*) override { return false; }
    std::vector<int> events;
};

// A device loss frees the texture's data, sends event 1 to its listeners and marks the geometry
// buffers lost. Once a reset is allowed, DropVideoMode releases the shader objects. After the
// device Reset and a new Attach, the full vertex buffer is back and InitTexture sends event 0.
// FreeResources sends event 2 and detaches the texture from its renderer.
TEST_F(RendererTest, DeviceLossReleasesTexturesAndBuffersUntilReattached) {
    ASSERT_TRUE(Attach());
    GRenderTexture* texture = SmallTexture(renderer);
    HolderRecord holder;
    texture->AddListener(&holder);
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_Usable);
    dev->backend->LoseDevice();
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_Lost);
    EXPECT_FALSE(texture->HasTexture());
    EXPECT_EQ(holder.events, (std::vector<int>{1}));
    EXPECT_TRUE(renderer->Geometry().IsLost());
    dev->backend->AllowReset();
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_NeedsReset);
    EXPECT_TRUE(renderer->DropVideoMode());
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_NoMode);
    EXPECT_FALSE(renderer->HasShaderObjects());
    // The device must be reset before Attach can make its buffers and shaders again.
    ASSERT_EQ(dev->device->Reset(&dev->params), OK);
    ASSERT_TRUE(Attach());
    EXPECT_EQ(renderer->Geometry().GetVertexBufferSize(), GmvDynamicGeometry::kVertexBufferBytes);
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_Usable);
    // The holder fills its texture again after event 1.
    GImage image(GImageBase::Format_Rgba32, 8, 8);
    EXPECT_TRUE(texture->InitTexture(&image, 0));
    EXPECT_EQ(holder.events, (std::vector<int>{1, 0}));
    renderer->FreeResources();
    EXPECT_EQ(holder.events, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(texture->OwnerRenderer(), nullptr);
    EXPECT_FALSE(texture->HasTexture());
    texture->Release();
}

// Records what it is told; may remove a handler (itself or another) when told.
class EventRecord : public GRenderEventHandler {
public:
    // Removal happens inside the callback, which checks that the renderer copes with changes to
    // its handler list while it is sending an event.
    void OnRendererEvent(GRenderBackend* from, int event) override {
        events.push_back(event);
        renderers.push_back(from);
        if (removeOnEvent) from->RemoveEventHandler(removeOnEvent);
    }
    std::vector<int> events;
    std::vector<GRenderBackend*> renderers;
    GRenderEventHandler* removeOnEvent = nullptr;
};

// A handler registered twice is still told once per event, and null is refused. Events are sent
// only when a display finishes, on a device loss or mode drop, and on release. The first handler
// is told before the second, so it can remove the second before the second hears the event.
TEST_F(RendererTest, EventHandlersHearOfFramesDeviceChangesAndTheEnd) {
    using E = GRenderEventHandler;
    EventRecord first, second;
    ASSERT_TRUE(renderer->AddEventHandler(&first));
    ASSERT_TRUE(renderer->AddEventHandler(&first)) << "a second registration is the same one";
    ASSERT_TRUE(renderer->AddEventHandler(&second));
    EXPECT_FALSE(renderer->AddEventHandler(nullptr));
    ASSERT_TRUE(Attach());
    BeginScene();
    renderer->StartDisplay(0, Frame(0, 0, 64, 64), 0, 1280, 0, 1280);
    EXPECT_TRUE(first.events.empty()) << "nothing until the display is finished";
    renderer->FinishDisplay();
    EXPECT_EQ(first.events, (std::vector<int>{E::Event_FrameFinished}));
    EXPECT_EQ(first.renderers, (std::vector<GRenderBackend*>{renderer}));
    // The second handler getting the same single event shows that registering first twice did not
    // double its calls.
    EXPECT_EQ(second.events, first.events);

    // A lost device and the detach before its reset.
    dev->backend->LoseDevice();
    EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_Lost);
    EXPECT_EQ(first.events, (std::vector<int>{E::Event_FrameFinished, E::Event_DeviceChanged}));
    EXPECT_TRUE(renderer->DropVideoMode());
    EXPECT_EQ(first.events.back(), E::Event_DeviceChanged);
    const size_t told = first.events.size();
    // A second drop with no mode left sends nothing.
    EXPECT_TRUE(renderer->DropVideoMode());
    EXPECT_EQ(first.events.size(), told) << "no mode, nothing dropped, nothing told";

    // A handler that removes the other before it is told: the other hears nothing more.
    first.removeOnEvent = &second;
    const size_t secondTold = second.events.size();
    // FinishDisplay is called here without a StartDisplay and still sends a frame event.
    renderer->FinishDisplay();
    EXPECT_EQ(first.events.size(), told + 1);
    EXPECT_EQ(second.events.size(), secondTold);
    // One that removes itself is told once and then no more.
    first.removeOnEvent = &first;
    renderer->FinishDisplay();
    renderer->FinishDisplay();
    EXPECT_EQ(first.events.size(), told + 2);

    // The renderer's end is event 1, before its textures are detached.
    EventRecord last;
    ASSERT_TRUE(renderer->AddEventHandler(&last));
    // The release sends RendererReleased to every handler still registered; renderer is cleared so
    // the fixture does not release it again.
    renderer->Release();
    renderer = nullptr;
    EXPECT_EQ(last.events, (std::vector<int>{E::Event_RendererReleased}));
}

// Each case refuses some device calls, and the attach must then fail leaving the device's
// reference count and live resource count as they were. Vertex buffers are tried at 786432 bytes
// and halved on each refusal down to 98304. Index buffers go from 196608 to 49152. If every size
// is refused, the attach fails.
TEST_F(RendererTest, FailedAttachesHoldNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> refusals;
    };
    const Case cases[] = {
        {"a shader that is not created", {"CreatePixelShader"}},
        {"vertex buffers refused down to 96 KB",
         {"CreateVertexBuffer(786432, 0x00000208, 0x00000000, 0)", "CreateVertexBuffer(393216, 0x00000208, 0x00000000, 0)",
          "CreateVertexBuffer(196608, 0x00000208, 0x00000000, 0)", "CreateVertexBuffer(98304, 0x00000208, 0x00000000, 0)"}},
        {"index buffers refused down to 48 KB",
         {"CreateIndexBuffer(196608, 0x00000208, INDEX16, 0)", "CreateIndexBuffer(98304, 0x00000208, INDEX16, 0)",
          "CreateIndexBuffer(49152, 0x00000208, INDEX16, 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDevice();
        // AddRef returns the new count, so minus 1 is the count before it; the Release below gives
        // the extra reference back.
        const uint32_t references = dev->device->AddRef() - 1;
        dev->device->Release();
        const size_t resources = dev->device->LiveResourceCount();
        // Each queued result answers the next matching call, and only that one.
        for (const auto& r : c.refusals) dev->backend->QueueCallResult(r, ERR_OUTOFVIDEOMEMORY);
        EXPECT_FALSE(Attach());
        EXPECT_FALSE(renderer->HasShaderObjects());
        EXPECT_EQ(renderer->GetD3DDevice(), nullptr);
        EXPECT_EQ(dev->device->AddRef() - 1, references);
        dev->device->Release();
        EXPECT_EQ(dev->device->LiveResourceCount(), resources) << "no buffer is left";
        EXPECT_EQ(renderer->QueryDeviceState(), GRendererD3DxImpl::Device_NoMode);
    }
    // One refusal halves the vertex buffer and the attach goes on.
    MakeDevice();
    // One refusal at 786432 is enough to be answered by the next size down, 393216.
    dev->backend->QueueCallResult("CreateVertexBuffer(786432, 0x00000208, 0x00000000, 0)", ERR_OUTOFVIDEOMEMORY);
    ASSERT_TRUE(Attach());
    EXPECT_EQ(renderer->Geometry().GetVertexBufferSize(), 393216u);
}

// QueryCapabilities without a mode returns false but still fills the fixed fields: CapBits, vertex
// formats and blend modes. With a mode, the bits come from the device's texture, stencil and pixel
// shader caps and the attach flags. The maximum texture size is the device's.
TEST_F(RendererTest, CapabilitiesWithAndWithoutAMode) {
    GRenderCapabilities caps;
    EXPECT_FALSE(renderer->QueryCapabilities(&caps));
    // 0x60000: the renderer sends events (frames, device changes, its end) and tells its
    // textures' listeners of changes.
    EXPECT_EQ(caps.CapBits, 0x10104u | 0x60000u);
    EXPECT_EQ(caps.VertexFormats, 0x1Bu);
    EXPECT_EQ(caps.BlendModes, 0x36Bu);
    struct Case {
        const char* what;
        uint32_t textureCaps, stencilCaps, psVersion, flags;
        uint32_t bits;
    };
    const Case cases[] = {
        // Managed textures: 0x104; pixel shaders 0x1200; stencil increments 0x2000; then
        // 0x100 and 0x200 cleared.
        {"power of two only", PTEXTURECAPS_POW2, STENCILCAPS_INCR, PS_VERSION(2, 0), 13, 0x104 | 0x1200 | 0x2000},
        {"conditional", PTEXTURECAPS_NONPOW2CONDITIONAL, STENCILCAPS_INCRSAT, PS_VERSION(2, 0), 13,
         0x104 | 0x1200 | 0x2000 | 0x4000},
        {"any size, no shaders, default pool", 0, 0, 0, 21, 0x10104 | 0x4000 | 0x88000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDevice();
        DeviceCaps().TextureCaps = c.textureCaps;
        DeviceCaps().StencilCaps = c.stencilCaps;
        DeviceCaps().PixelShaderVersion = c.psVersion;
        DeviceCaps().MaxTextureWidth = 2048;
        renderer->Release();
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        ASSERT_TRUE(Attach(c.flags));
        ASSERT_TRUE(renderer->QueryCapabilities(&caps));
        // The event bits 0x60000 hold in every case, and 0x300 is cleared from the case's bits
        // before comparing.
        EXPECT_EQ(caps.CapBits, (c.bits | 0x60000u) & ~0x300u);
        EXPECT_EQ(caps.MaxTextureSize, 2048u);
    }
}

// Keeps every (id, value) it is given, in the order reported.
class Bag : public GmvStatisticsBag {
public:
    void Add(uint32_t id, uint32_t value) override { added.emplace_back(id, value); }
    std::vector<std::pair<uint32_t, uint32_t>> added;
};

// After one triangle draw, one line strip and one mask shape, the statistics arrive in a fixed
// order of ids. Reporting with true resets them: id 70, which was 1, reads 0 in the next report.
TEST_F(RendererTest, StatisticsByTheirIds) {
    ASSERT_TRUE(Attach());
    BeginScene();
    GRenderTexture* texture = SmallTexture(renderer);
    renderer->StartDisplay(0, Frame(0, 0, 64, 32), 0, 1280, 0, 640);
    Shape shape;
    renderer->SetFillColor(0xFFFFFFFF);
    renderer->SetVertexArray(shape.xy.data(), 32, 1, nullptr);
    renderer->SetIndexArray(shape.indices.data(), 6, 1, nullptr);
    renderer->DrawTriangles(0, 0, 32, 0, 2);
    renderer->SetLineColor(0xFF000000);
    // The lines are drawn from the vertex array set above as a line strip of 3, as the check below
    // confirms.
    renderer->DrawLines(0, 3);
    renderer->BeginMaskShape(0);
    renderer->EndMaskShape();
    renderer->FinishDisplay();
    Bag bag;
    renderer->ReportStatistics(&bag, true);
    EXPECT_EQ(bag.added, (std::vector<std::pair<uint32_t, uint32_t>>{
                             {67, 0}, {68, 0}, {70, 1}, {71, 0}, {73, 1}, {74, 1}, {76, 3}, {75, 2}, {77, 1}}));
    Bag after;
    renderer->ReportStatistics(&after, false);
    EXPECT_EQ(after.added[2], (std::pair<uint32_t, uint32_t>{70, 0}));
    EXPECT_EQ(CallsMatching({"DrawPrimitive(LINESTRIP"}), (std::vector<std::string>{"DrawPrimitive(LINESTRIP, 0, 3)"}));
    texture->Release();
}

}  // namespace

namespace {

// Every program of the tables assembles, and the device takes its tokens.
TEST_F(RendererTest, EveryProgramAssembles) {
    // Vertex programs 1 to 5 of sets A and B, pixel kinds 1 to 18, and their premultiplied twins
    // numbered 20 to 37 must all assemble and be taken by the device. Kinds 0 and 19 have no
    // program.
    MakeDevice();
    struct Program {
        std::string what;
        std::string text;
        bool pixel;
    };
    std::vector<Program> programs;
    for (bool setA : {true, false})
        for (int s = 1; s <= 5; ++s)
            programs.push_back({"vs" + std::to_string(s) + (setA ? "A" : "B"), grender::VertexShaderProgram(s, setA), false});
    for (int k = 1; k <= 18; ++k) {
        programs.push_back({"kind " + std::to_string(k), grender::PixelShaderProgram(k), true});
        // A twin's number is its kind plus 19, so kind 19 is left without a program between the
        // two ranges.
        programs.push_back({"kind " + std::to_string(k + 19),
                            std::string(grender::PixelShaderProgram(k)) + grender::kPremultiplySuffix, true});
    }
    for (const auto& p : programs) {
        SCOPED_TRACE(p.what);
        plat::d3dx::Buffer* tokens = nullptr;
        // Flag 1 is passed to the assembler for every program, the same flag the alpha composite
        // test expects to see recorded.
        ASSERT_EQ(plat::d3dx::AssembleShader(p.text.c_str(), uint32_t(p.text.size()), nullptr, nullptr, 1, &tokens,
                                             nullptr),
                  OK);
        // The token buffer is read as 32-bit words, and its size in bytes is passed along as the
        // device's create call takes it.
        const auto* words = static_cast<const uint32_t*>(tokens->GetBufferPointer());
        if (p.pixel) {
            PixelShader* ps = nullptr;
            EXPECT_EQ(dev->device->CreatePixelShader(words, tokens->GetBufferSize(), &ps), OK);
            SafeRelease(ps);
        } else {
            VertexShader* vs = nullptr;
            EXPECT_EQ(dev->device->CreateVertexShader(words, tokens->GetBufferSize(), &vs), OK);
            SafeRelease(vs);
        }
        tokens->Release();
    }
    EXPECT_EQ(grender::PixelShaderProgram(0), nullptr);
    EXPECT_EQ(grender::PixelShaderProgram(19), nullptr);
}

}  // namespace
