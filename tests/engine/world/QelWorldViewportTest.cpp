// The render target's per-viewport world steps and the window's end of frame: each active
// viewport with a camera runs its world's update, is bound, and renders, in z-order; after
// the present each such viewport's world advances its movies.
#include <gtest/gtest.h>

#include "engine/render/QelRenderTarget.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

// The fixture's cameras report their refresh steps into the recording device's own call list,
// prefixed "camera ", so a single list shows camera steps and device calls in the order they
// happened during a frame.
class WorldViewports : public WorldFixture {
protected:
    // A camera of the world whose refresh steps appear among the device's calls.
    std::unique_ptr<RecordingCamera> Camera(const MoString& name) {
        return std::make_unique<RecordingCamera>(name, world.get(),
                                                 [this](const std::string& e) { Backend()->Record("camera " + e); });
    }
};

TEST_F(WorldViewports, EachActiveViewportWithACameraUpdatesBindsAndRendersInZOrder) {
    auto left = Camera(u"left");
    auto right = Camera(u"right");
    auto hidden = Camera(u"hidden");
    // Created out of z-order: the pass follows the z-order.
    defaultWindow->CreateViewport(right.get(), 1, 0.5f, 0.0f, 0.5f, 1.0f, false);
    defaultWindow->CreateViewport(left.get(), 0, 0.0f, 0.0f, 0.5f, 1.0f, false);
    // The hidden viewport exists but is switched off, and the next one has no camera; neither may
    // produce a camera step or a viewport bind.
    defaultWindow->CreateViewport(hidden.get(), 2, 0.0f, 0.0f, 0.25f, 0.25f, false)->SetActive(false);
    defaultWindow->CreateViewport(nullptr, 3, 0.75f, 0.75f, 0.25f, 0.25f, false);
    StartRecording();
    defaultWindow->Update();
    const std::vector<std::string> calls = Calls();

    const size_t leftUpdate = IndexOf(calls, "camera left.UpdateFrustum");
    // The expected rectangles follow from the window's 1024 by 768 target: the left half is 0.5 ×
    // 1024 = 512 wide at x 0, and the right half starts at x 512.
    const size_t leftBound = IndexOf(calls, "SetViewport(0, 0, 512, 768, 0, 1)");
    // Searching from the bind ties each VIEW transform and EndScene to its own viewport's pass,
    // not to the first match in the list.
    const size_t leftView = IndexOf(calls, "SetTransform(VIEW)", leftBound);
    const size_t leftEnd = IndexOf(calls, "EndScene()", leftView);
    const size_t rightUpdate = IndexOf(calls, "camera right.UpdateFrustum");
    const size_t rightBound = IndexOf(calls, "SetViewport(512, 0, 512, 768, 0, 1)");
    const size_t rightView = IndexOf(calls, "SetTransform(VIEW)", rightBound);
    const size_t rightEnd = IndexOf(calls, "EndScene()", rightView);
    const size_t present = IndexOf(calls, "Present()");
    ASSERT_LT(present, calls.size());
    EXPECT_LT(leftUpdate, leftBound);
    EXPECT_LT(leftBound, leftView);
    EXPECT_LT(leftView, leftEnd);
    EXPECT_LT(leftEnd, rightUpdate);
    EXPECT_LT(rightUpdate, rightBound);
    EXPECT_LT(rightBound, rightView);
    EXPECT_LT(rightView, rightEnd);
    EXPECT_LT(rightEnd, present);
    EXPECT_EQ(IndexOf(calls, "camera hidden."), calls.size()) << "an inactive viewport is skipped";
    // The hidden viewport would bind 0.25 × 1024 = 256 by 0.25 × 768 = 192, and the cameraless one
    // would start at 768, 576; neither bind may appear.
    EXPECT_EQ(IndexOf(calls, "SetViewport(0, 0, 256, 192"), calls.size());
    EXPECT_EQ(IndexOf(calls, "SetViewport(768, 576"), calls.size()) << "a viewport without a camera is skipped";
    EXPECT_EQ(IndexOf(calls, "BeginScene()", rightEnd), calls.size()) << "two scenes, no more";
}

// A render target without surfaces whose viewport map the test can spoil.
class BareTarget : public QelRenderTarget {
public:
    // Both surface getters return null, and release and restore do nothing, because only the
    // viewport map matters to this test.
    BareTarget() : QelRenderTarget(u"bare") {}
    void ReleaseSurfaces() override {}
    void Restore() override {}
    plat::d3d::Surface* GetColorSurface() const override { return nullptr; }
    plat::d3d::Surface* GetDepthSurface() const override { return nullptr; }
    // Writes a null pointer straight into the z-ordered viewport map, bypassing CreateViewport.
    void InsertNull(uint16_t zOrder) { viewports_[zOrder] = nullptr; }
};

TEST_F(WorldViewports, ANullViewportEntryIsLoggedAndTheOthersStillRun) {
    auto eye = Camera(u"eye");
    BareTarget target;
    // The null entry takes z-order 0, ahead of the eye's viewport at 1, so Update meets it first
    // and has to go on past it.
    target.InsertNull(0);
    target.CreateViewport(eye.get(), 1, 0.0f, 0.0f, 1.0f, 1.0f, false);
    StartRecording();
    target.Update();
    EXPECT_EQ(CountLog("[QelRenderTarget::Update()] it->second is NULL"), 1u);
    const std::vector<std::string> calls = Calls();
    // The eye's refresh before an EndScene shows that the viewport after the null entry still
    // rendered.
    EXPECT_LT(IndexOf(calls, "camera eye.UpdateFrustum"), IndexOf(calls, "EndScene()"));
}

TEST_F(WorldViewports, AfterThePresentEachActiveViewportsWorldAdvancesItsMoviesAndTheUpdatesAreTimed) {
    // Each world update takes 7 ms of the driven clock.
    auto slow = [this](const std::string& e) {
        Backend()->Record("camera " + e);
        if (e.find(".UpdateFrustum") != std::string::npos) clock.Advance(7);
    };
    RecordingCamera first(u"first", world.get(), slow), second(u"second", world.get(), slow);
    auto hidden = Camera(u"hidden");
    defaultWindow->CreateViewport(&first, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    defaultWindow->CreateViewport(&second, 1, 0.0f, 0.0f, 0.5f, 0.5f, false);
    defaultWindow->CreateViewport(hidden.get(), 2, 0.0f, 0.0f, 0.5f, 0.5f, false)->SetActive(false);
    // Once stored in its slot, the movie is owned by the world; only this movie is marked loaded,
    // and the one in slot 1 is not.
    auto* movie = new TestMovie;
    movie->MarkLoaded();
    // The mark is the number of calls recorded so far, so a mark above Present's index means the
    // advance ran after Present was recorded.
    movie->mark = [this] { return Calls().size(); };
    world->m_FlashMovies[0] = movie;
    world->m_FlashMovies[1] = new TestMovie;

    // The render time is static, so only the difference across this one frame is checked.
    const uint32_t timeBefore = QelRenderTarget::GetRenderTime();
    StartRecording();
    defaultWindow->Update();
    const size_t present = IndexOf(Calls(), "Present()");
    ASSERT_EQ(movie->marks.size(), 2u) << "once per active viewport with a camera";
    EXPECT_GT(movie->marks[0], present);
    EXPECT_GT(movie->marks[1], present);
    EXPECT_EQ(world->m_FlashMovies[1], nullptr) << "the movie that was not loaded is gone";
    EXPECT_EQ(QelRenderTarget::GetRenderTime() - timeBefore, 14u);
}

}  // namespace
