// The stage shown in the host's view frame: fit modes and alignments, the resize notice to
// scripts, the default view of a placed movie, the top-most list's order and the
// conversions from movie to window coordinates.
#include <cmath>

#include "movieplayer/core/GmvStageMapping.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvRendererBinding.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/support/NullRenderBackend.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Builds a view frame from a size and an optional top-left position; every other field keeps its
// default.
GmvViewFrame View(int width, int height, int left = 0, int top = 0) {
    GmvViewFrame v;
    v.Width = width;
    v.Height = height;
    v.Left = left;
    v.Top = top;
    return v;
}

// Each case maps a 640 x 480 pixel stage, held in twips, into a view. For example, no border in a
// 1280 x 480 view fits the width, so the scale is 640 / 1280 = 0.5. Only 240 stage pixels then
// show in height, centred from 120 to 360, which is 2400 to 7200 twips with offsetY 120.
TEST(StageMappingTest, FitModesAndAlignments) {
    const GRect<float> stage{0, 0, 640 * 20, 480 * 20};
    struct Case {
        const char* name;
        GmvViewFrame view;
        // Fit modes as the case names use them: 0 no scale, 1 show all, 2 exact fit, 3 no border.
        // Alignment 0 centres, 1 is top, 4 right, 5 top left and 8 bottom right.
        int mode, alignment;
        // The visible rectangle is expected in twips, the scales in stage pixels per view pixel,
        // and the offsets in stage pixels, equal to the visible left and top divided by 20.
        float x0, y0, x1, y1, scaleX, scaleY, offsetX, offsetY;
    } cases[] = {
        {"show all, wide view: fit height", View(1280, 480), 1, 0, -6400, 0, 19200, 9600, 1, 1, -320, 0},
        {"no border, wide view: fit width", View(1280, 480), 3, 0, 0, 2400, 12800, 7200, 0.5f, 0.5f, 0, 120},
        {"show all, tall view: fit width", View(640, 960), 1, 0, 0, -4800, 12800, 14400, 1, 1, 0, -240},
        {"exact fit", View(1280, 240), 2, 0, 0, 0, 12800, 9600, 0.5f, 2, 0, 0},
        {"no scale, centred", View(1000, 800), 0, 0, -3600, -3200, 16400, 12800, 1, 1, -180, -160},
        {"no scale, top left", View(1000, 800), 0, 5, 0, 0, 20000, 16000, 1, 1, 0, 0},
        {"no scale, bottom right", View(1000, 800), 0, 8, -7200, -6400, 12800, 9600, 1, 1, -360, -320},
        {"no scale, top", View(1000, 800), 0, 1, -3600, 0, 16400, 16000, 1, 1, -180, 0},
        {"no scale, right", View(1000, 800), 0, 4, -7200, -3200, 12800, 12800, 1, 1, -360, -160},
    };
    // SCOPED_TRACE tags each failure with its case's name, since every case runs inside one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmvStageMapping m;
        m.Compute(&stage, c.view, c.mode, c.alignment);
        EXPECT_FLOAT_EQ(m.visible.left, c.x0);
        EXPECT_FLOAT_EQ(m.visible.top, c.y0);
        EXPECT_FLOAT_EQ(m.visible.right, c.x1);
        EXPECT_FLOAT_EQ(m.visible.bottom, c.y1);
        EXPECT_FLOAT_EQ(m.scaleX, c.scaleX);
        EXPECT_FLOAT_EQ(m.scaleY, c.scaleY);
        EXPECT_FLOAT_EQ(m.offsetX, c.offsetX);
        EXPECT_FLOAT_EQ(m.offsetY, c.offsetY);
        // pixelScale is the larger of the two view-pixels-per-stage-pixel ratios; exact fit into
        // 1280 x 240 gives max(2, 0.5) = 2.
        EXPECT_FLOAT_EQ(m.pixelScale, std::fmax(1 / c.scaleX, 1 / c.scaleY));
        // The visible rectangle's corners land on the view's.
        GPoint<float> p;
        // Whatever the mode and alignment, viewMatrix must send the visible top-left corner to the
        // view's top-left and the bottom-right corner to the view's bottom-right, within 1e-3.
        m.viewMatrix.Transform(&p, GPoint<float>{c.x0, c.y0});
        EXPECT_NEAR(p.x, float(c.view.Left), 1e-3);
        EXPECT_NEAR(p.y, float(c.view.Top), 1e-3);
        m.viewMatrix.Transform(&p, GPoint<float>{c.x1, c.y1});
        EXPECT_NEAR(p.x, float(c.view.Left + c.view.Width), 1e-3);
        EXPECT_NEAR(p.y, float(c.view.Top + c.view.Height), 1e-3);
    }
}

// A zero-sized view must not yield infinite or NaN values in any of the four fit modes.
TEST(StageMappingTest, ZeroViewAndNoStage) {
    const GRect<float> stage{0, 0, 640 * 20, 480 * 20};
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        GmvStageMapping m;
        m.Compute(&stage, View(0, 0), mode, 0);
        // Without scaling the stage keeps its own size in an empty view.
        EXPECT_FLOAT_EQ(m.pixelScale, mode == 0 ? 1.0f : GmvStageMapping::kZeroScalePixelScale);
        EXPECT_TRUE(std::isfinite(m.viewMatrix.M[0][0]) && std::isfinite(m.viewMatrix.M[0][2]));
        EXPECT_TRUE(std::isfinite(m.visible.left) && std::isfinite(m.visible.top));
    }
    GmvStageMapping m;
    // With no stage rectangle the mapping keeps zero offset and unit scales, even though show all
    // is asked for a 100 x 100 view.
    m.Compute(nullptr, View(100, 100), 1, 0);
    EXPECT_EQ(m.offsetX, 0);
    EXPECT_EQ(m.scaleX, 1);
    EXPECT_EQ(m.pixelScale, 1);
}

class MovieViewTest : public MovieCoreTest {
protected:
    // Every movie here has the same 640 x 480 pixel stage, so expected visible rectangles and
    // offsets can be worked out from it.
    static swf::Movie Stage640(std::vector<swf::Tag> tags) {
        swf::Movie m = MovieOf(std::move(tags));
        m.stage = swf::Rect{0, 640 * 20, 0, 480 * 20};
        return m;
    }
    // x is in twips: 100 * 20 places a clip 100 pixels right, while a bare 100 is five pixels.
    static swf::Tag Place(uint16_t id, uint16_t depth, const char* name, int x = 0) {
        swf::PlaceTag p;
        p.depth = depth;
        p.characterId = id;
        p.matrix = swf::Matrix::Translate(x, 0);
        p.name = name;
        return swf::PlaceObject2(p, 8);
    }
    // Each resize notice adds one trace line with the stage's reported size, so the trace lines
    // count the notices.
    static constexpr const char* kListener =
        "var l = {}; l.onResize = function() { trace('resize ' + Stage.width + 'x' + Stage.height); };"
        "Stage.addListener(l);";
};

// Without SetViewFrame, the root reports the stage's own size as its view and the whole stage, in
// pixels, as visible, and the view-frame flag stays clear.
TEST_F(MovieViewTest, PlacedMovieTakesItsStageAsDefaultView) {
    ASSERT_TRUE(Play(Stage640({swf::ShowFrameTag()})));
    GmvViewFrame v;
    root->GetViewFrame(&v);
    EXPECT_EQ(v.Width, 640);
    EXPECT_EQ(v.Height, 480);
    EXPECT_EQ(v.Left, 0);
    EXPECT_FLOAT_EQ(v.Scale, 1);
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_ViewFrameSet));
    GRect<float> visible;
    root->GetVisibleStage(&visible);
    EXPECT_FLOAT_EQ(visible.right, 640);
    EXPECT_FLOAT_EQ(visible.bottom, 480);
}

// Setting the same frame twice must give one notice after the next frame. The default fit acts as
// show all here: the 1280 x 480 view fits the 480-pixel height at scale 1 and shows 320 extra
// pixels each side, hence -320 to 960.
TEST_F(MovieViewTest, ViewFrameSetTwiceNotifiesOnce) {
    ASSERT_TRUE(Play(Stage640({Script(kListener), swf::ShowFrameTag()})));
    ClearLog();
    root->SetViewFrame(View(1280, 480));
    root->SetViewFrame(View(1280, 480));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_ViewFrameSet));
    Frames(1);
    EXPECT_EQ(TraceText(), "resize 1280x480") << "the stage is as wide as the part of it shown";
    GRect<float> visible;
    root->GetVisibleStage(&visible);
    EXPECT_FLOAT_EQ(visible.left, -320);
    EXPECT_FLOAT_EQ(visible.right, 960);
    EXPECT_FLOAT_EQ(root->GetStageMapping().pixelScale, 1);
}

TEST_F(MovieViewTest, ResizeNoticeFollowsTheFitMode) {
    ASSERT_TRUE(Play(Stage640({Script(kListener), swf::ShowFrameTag()})));
    struct Case {
        const char* name;
        int mode;
        GmvViewFrame first, second;
        bool notified;
    } cases[] = {
        {"exact fit: a new size keeps the visible stage", 2, View(100, 100), View(300, 200), false},
        {"show all: a moved view keeps the visible stage", 1, View(640, 480), View(640, 480, 10, 10), false},
        {"show all: a new size", 1, View(640, 480), View(1280, 480), true},
        {"no scale: a moved view", 0, View(640, 480), View(640, 480, 10, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running a frame after the first view and only then clearing the log discards any notice
        // the first view caused, so only the second change is judged.
        root->SetFitMode(c.mode);
        root->SetViewFrame(c.first);
        Frames(1);
        ClearLog();
        root->SetViewFrame(c.second);
        Frames(1);
        // A case passes when traces appear exactly when a notice is expected. Per the case names,
        // moving the view under show all or resizing it under exact fit keeps the visible stage,
        // so no notice follows.
        EXPECT_EQ(!Traces().empty(), c.notified) << TraceText();
    }
}

TEST_F(MovieViewTest, ScriptSeesTheFitModeReachTheRoot) {
    ASSERT_TRUE(Play(Stage640({swf::ShowFrameTag()})));
    root->SetViewFrame(View(1280, 480));
    // The script's scale mode must reach the root as fit mode 3. In the 1280 x 480 view that shows
    // stage rows 120 to 360, as in the no-border mapping case.
    Run("Stage.scaleMode = 'noBorder'; trace(Stage.scaleMode);");
    EXPECT_EQ(root->GetFitMode(), 3);
    GRect<float> visible;
    root->GetVisibleStage(&visible);
    EXPECT_FLOAT_EQ(visible.top, 120);
    EXPECT_FLOAT_EQ(visible.bottom, 360);
}

TEST_F(MovieViewTest, CoordinatesToTheWindow) {
    ASSERT_TRUE(Play(Stage640({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, 1, "a", 100 * 20),
                               swf::ShowFrameTag()})));
    root->SetFitMode(3);
    root->SetViewFrame(View(1280, 480, 5, 0));  // twice the size, 120 stage pixels cut off at the top
    GPoint<float> p;
    // Stage pixel (10, 130) maps to x 5 + 10 * 2 = 25 and y (130 - 120) * 2 = 20, each stage pixel
    // covering two view pixels.
    root->LocalPointToScreen(&p, GPoint<float>{10, 130}, GMatrix2D());
    EXPECT_NEAR(p.x, 5 + 20, 1e-3);
    EXPECT_NEAR(p.y, 20, 1e-3);
    GRect<float> r;
    // The extra matrix moves the rectangle down 400 twips, 20 pixels, before mapping. Its top goes
    // to (120 + 20 - 120) * 2 = 40 and its bottom to 60.
    root->LocalRectToScreen(&r, GRect<float>{0, 120, 10, 130}, GMatrix2D(1, 0, 0, 0, 1, 20 * 20));
    EXPECT_NEAR(r.left, 5, 1e-3);
    EXPECT_NEAR(r.top, 40, 1e-3);
    EXPECT_NEAR(r.right, 25, 1e-3);
    EXPECT_NEAR(r.bottom, 60, 1e-3);
    // Clip a sits 100 pixels right, so point (0, 120) in its space lands at x 5 + 100 * 2 = 205
    // and y 0. An unknown path returns false.
    ASSERT_TRUE(root->PathPointToScreen("_level0.a", GPoint<float>{0, 120}, &p, GMatrix2D()));
    EXPECT_NEAR(p.x, 5 + 200, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-3);
    EXPECT_FALSE(root->PathPointToScreen("_level0.missing", GPoint<float>{}, &p, GMatrix2D()));
}

// Characters are added out of depth order, with a duplicate and a level root. The list must come
// out by depth 3, 5, 9, with the inner clip ahead of its ancestor three.
TEST_F(MovieViewTest, TopmostListOrder) {
    swf::PlaceTag inner;
    inner.depth = 1;
    inner.characterId = 1;
    inner.name = "inner";
    ASSERT_TRUE(Play(Stage640({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                               swf::DefineSprite(2, {swf::PlaceObject2(inner, 8), swf::ShowFrameTag()}),
                               Place(1, 5, "five"), Place(2, 3, "three"), Place(1, 9, "nine"),
                               swf::ShowFrameTag()})));
    // A second sprite from the same definition becomes level 1, giving AddTopmost a level root to
    // refuse. The test's own reference is released once the sprite is handed over.
    GmvSprite* level1 = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, 0);
    root->SetLevelMovie(1, level1);
    level1->Release();
    GmvCharacter* five = root->FindTarget("_level0.five");
    GmvCharacter* three = root->FindTarget("_level0.three");
    GmvCharacter* inner3 = root->FindTarget("_level0.three.inner");
    GmvCharacter* nine = root->FindTarget("_level0.nine");
    ASSERT_TRUE(five && three && inner3 && nine);
    // The cast gives the braced list one element type; GmvSprite* and GmvCharacter* would
    // otherwise be two.
    for (GmvCharacter* c : {static_cast<GmvCharacter*>(level1), nine, five, five, inner3, three})
        root->AddTopmost(c);
    ASSERT_EQ(root->topmost.GetSize(), 4u) << "a level root is never listed and a character only once";
    EXPECT_EQ(root->topmost[0], inner3);
    EXPECT_EQ(root->topmost[1], three) << "an ancestor added after its descendant does not go before it";
    EXPECT_EQ(root->topmost[2], five);
    EXPECT_EQ(root->topmost[3], nine);
    root->RemoveTopmost(five);
    EXPECT_EQ(root->topmost.GetSize(), 3u);
}

// Records the frame's start and end and where each clip is drawn.
class FrameRecorder : public rendertest::NullRenderBackend {
public:
    // Logs the background as decimal ARGB, the view width and the visible rectangle truncated to
    // ints, so a frame's start compares as one string.
    void StartDisplay(uint32_t background, const GmvViewFrame& frame, float x0, float x1, float y0, float y1) override {
        calls.push_back("start " + std::to_string(background) + " " + std::to_string(frame.Width) + " " +
                        std::to_string(int(x0)) + " " + std::to_string(int(x1)) + " " + std::to_string(int(y0)) + " " +
                        std::to_string(int(y1)));
    }
    void FinishDisplay() override { calls.push_back("finish"); }
    // Logs only the x translation, which is enough to tell where each clip is drawn.
    void SetShapeMatrix(const GMatrix2D& m) override { calls.push_back("at " + std::to_string(int(m.GetX()))); }
    std::vector<std::string> calls;
};

// Also checks the mesh cache's frame countdown, which only a frame drawn through a renderer
// lowers.
TEST_F(MovieViewTest, DrawFrameDrawsLevelsThenTopmostCharacters) {
    swf::PlaceTag inner;
    inner.depth = 1;
    inner.characterId = 1;
    inner.name = "b";
    inner.matrix = swf::Matrix::Translate(50, 0);
    ASSERT_TRUE(Play(Stage640({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                               swf::DefineSprite(2, {swf::PlaceObject2(inner, 8), swf::ShowFrameTag()}),
                               Place(2, 1, "a", 100), swf::ShowFrameTag()})));
    auto* meshes = new GmvShapeCacheState(false);
    root->AssignState(State_MeshCache, meshes);
    // Both are set to 5, so a fall to 4 marks exactly one ended frame.
    meshes->GetManager()->FrameInterval = meshes->GetManager()->FrameCountdown = 5;
    // No renderer is bound yet, so this draw must leave the countdown at 5.
    root->DrawFrame();
    EXPECT_EQ(meshes->GetManager()->FrameCountdown, 5) << "no renderer: no frame";
    auto* recorder = new FrameRecorder;
    auto* rendering = new GmvRendererBinding(recorder, 0);
    root->AssignState(State_RendererBinding, rendering);
    rendering->Release();
    root->SetBackgroundColor(GColor(0, 0, 255, 255));
    root->SetViewFrame(View(1280, 480));
    root->AddTopmost(root->FindTarget("_level0.a.b"));
    root->DrawFrame();
    ASSERT_GE(recorder->calls.size(), 3u);
    // 4278190335 is 0xFF0000FF, the opaque blue background as ARGB. -6400 to 19200 and 0 to 9600
    // are the show-all visible rectangle in twips for the 1280 x 480 view.
    EXPECT_EQ(recorder->calls.front(), "start 4278190335 1280 -6400 19200 0 9600");
    EXPECT_EQ(recorder->calls[1], "at 0") << "level 0 first";
    // Clip b is drawn with a's 100-twip offset plus its own 50, giving 150, not at its own 50
    // alone.
    EXPECT_EQ(recorder->calls[recorder->calls.size() - 2], "at 150") << "the top-most clip in its parent's world";
    EXPECT_EQ(recorder->calls.back(), "finish");
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_InAdvance));
    EXPECT_EQ(meshes->GetManager()->FrameCountdown, 4) << "the mesh cache ends each drawn frame once";
    recorder->calls.clear();
    // With the root hidden, DrawFrame makes no backend call and ends no mesh-cache frame.
    root->SetRootVisible(false);
    root->DrawFrame();
    EXPECT_TRUE(recorder->calls.empty()) << "no level visible";
    EXPECT_EQ(meshes->GetManager()->FrameCountdown, 4);
    recorder->Release();
    meshes->Release();
}

}  // namespace
