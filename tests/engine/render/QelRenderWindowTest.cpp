// Render windows and their viewports: rectangles across resizes, presenting and pacing.
#include "engine/render/QelRenderWindow.h"

#include <gtest/gtest.h>

#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/QelBaseTxtr.h"
#include "platform/window/Window.h"

namespace {

using namespace rendertest;
using QelRenderWindowTest = RenderFixture;

struct Rect4 {
    int32_t x, y, w, h;
    bool operator==(const Rect4&) const = default;
};
Rect4 Of(const QelViewport* v) { return {v->GetX(), v->GetY(), v->GetWidth(), v->GetHeight()}; }

TEST_F(QelRenderWindowTest, ViewportsFollowTheWindowUnlessFixed) {
    // The platform window is sized to 800 by 600 before the render window is made, so the render
    // window starts at that width.
    ASSERT_TRUE(plat::MoveWindow(window.Handle(), 0, 0, 800, 600, false));
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->GetWidth(), 800u);
    // Float arguments are fractions of the window, so z-order 0 spanning 0 to 1 on both axes
    // covers it whole.
    QelViewport* whole = w->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    // The final true pins this viewport at its pixel rectangle through every resize.
    QelViewport* fixed = w->CreateViewport(nullptr, 1, 10, 20, 160, 120, true);
    QelViewport* pixels = w->CreateViewport(nullptr, 2, 100, 75, 400, 300, false);
    EXPECT_EQ(Of(whole), (Rect4{0, 0, 800, 600}));
    EXPECT_EQ(Of(pixels), (Rect4{100, 75, 400, 300}));
    EXPECT_EQ(w->CreateViewport(nullptr, 0, 0.5f, 0.5f, 0.5f, 0.5f, false), whole) << "a z-order in use answers its viewport";
    EXPECT_EQ(Of(whole), (Rect4{0, 0, 800, 600}));
    EXPECT_EQ(w->GetViewportCount(), 3u);

    ASSERT_TRUE(plat::MoveWindow(window.Handle(), 0, 0, 1024, 768, false));
    w->OnResize();
    EXPECT_EQ(Of(whole), (Rect4{0, 0, 1024, 768}));
    EXPECT_EQ(Of(fixed), (Rect4{10, 20, 160, 120}));
    // A viewport made in pixels scales with the window like a relative one.
    ASSERT_TRUE(plat::MoveWindow(window.Handle(), 0, 0, 1600, 1200, false));
    w->OnResize();
    // The viewport is scaled from the 800 by 600 it was made at, not from the 1024 by 768 before.
    // 100/800 of 1600 is 200, 75/600 of 1200 is 150, and the size doubles to 800 by 600.
    EXPECT_EQ(Of(pixels), (Rect4{200, 150, 800, 600}));
    EXPECT_EQ(Backend()->Parameters().BackBufferWidth, 1600u) << "the device was reset at the new size";
    EXPECT_TRUE(whole->IsChanged());

    // Deleting by z-order removes only that viewport. The call with no argument then removes the
    // remaining two.
    w->DeleteViewport(1);
    EXPECT_EQ(w->GetViewport(1), nullptr);
    w->DeleteViewport();
    EXPECT_EQ(w->GetViewportCount(), 0u);
    // Four creations are logged, counting the request that the existing z-order 0 answered.
    EXPECT_EQ(CountLog("[QelRenderTarget::CreateViewport]"), 4u);
    EXPECT_EQ(CountLog("[QelRenderTarget::DeleteViewport] ZOrder"), 1u);
}

TEST_F(QelRenderWindowTest, OnlyTheFirstHundredPresentFailuresAreLogged) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    // 101 failures are queued so that one more occurs than the hundred that get logged.
    for (int i = 0; i < 101; ++i) Backend()->QueuePresentResult(ERR_DRIVERINTERNALERROR);
    for (int i = 0; i < 101; ++i) EXPECT_EQ(w->Present(), ERR_DRIVERINTERNALERROR);
    // The logged code is the error value in lowercase hex with no padding.
    EXPECT_EQ(CountLog("Present Error : " + [] {
                  char hex[16];
                  std::snprintf(hex, sizeof hex, "%x", uint32_t(ERR_DRIVERINTERNALERROR));
                  return std::string(hex);
              }()),
              100u);
    // With the queue drained, the backend's present succeeds again.
    EXPECT_EQ(w->Present(), OK);
}

TEST_F(QelRenderWindowTest, PresentingMarksTheDeviceLostAndPacesOnTheBeam) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    Backend()->QueuePresentResult(ERR_DRIVERINTERNALERROR);
    // PresentWindows sets the device-lost flag from the result of the window presented last.
    render->PresentWindows();
    EXPECT_TRUE(render->IsDeviceLost()) << "the last window's failed present";
    render->PresentWindows();
    EXPECT_FALSE(render->IsDeviceLost()) << "and its next success";

    // The window is 768 lines high: the frame waits 1 ms while the beam is out of the blank
    // and 300 lines or more above the bottom (a line below the bottom counts as far above).
    struct Pacing {
        std::vector<uint32_t> scanLines;
        uint64_t waitedMs;
    };
    // Traced against 768 lines. {500}: 268 above the bottom, no wait. {0, 600}: 0 waits, then 600
    // (168) stops, 1 ms. {800, 500}: 800 is below the bottom so it waits, then 500 stops, 1 ms.
    // {0, 100, 300, 468, 469}: the first four are 768, 668, 468 and 300 above the bottom and each
    // waits; 469 (299) stops, 4 ms.
    const Pacing cases[] = {{{500}, 0}, {{0, 600}, 1}, {{800, 500}, 1}, {{0, 100, 300, 468, 469}, 4}};
    for (const Pacing& c : cases) {
        for (uint32_t line : c.scanLines) Backend()->QueueRasterStatus({false, line});
        const uint32_t before = plat::GetTickCount();
        w->Update();
        EXPECT_EQ(plat::GetTickCount() - before, c.waitedMs) << c.scanLines.front();
        RasterStatus left{};
        // Every queued reading is out of the blank, so a reading left over would show InVBlank
        // false here.
        Backend()->GetRasterStatus(&left);
        EXPECT_TRUE(left.InVBlank) << "every scripted reading was taken";
    }
}

// Starts at -1 until the hook sees its text, so a hook that never fires fails the comparisons
// below.
int32_t g_textures = -1;
int32_t g_records = -1;
void CatchScreenText(int32_t column, int32_t row, const char* format, plat::FormatArg arg) {
    // The argument's bits are read as a 32-bit integer for both counts.
    const auto value = int32_t(arg.bits);
    // Only the texture count at column 60, row 6 and the draw-record count at row 1 are kept. All
    // other screen text is ignored.
    if (column == 60 && row == 6 && std::string(format) == "TC[%4d]") g_textures = value;
    if (column == 60 && row == 1 && std::string(format) == "RMI %05d") g_records = value;
}

TEST_F(QelRenderWindowTest, EachUpdateHandsTheLiveTextureAndDrawRecordCountsToTheScreenText) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    // One live mesh item is held across the first update, so the two updates see record counts one
    // apart.
    QelRenderMeshItem* held = QelRenderMeshItem::Create();
    ASSERT_NE(held, nullptr);
    QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchScreenText);
    w->Update();
    const int32_t withRecord = g_records;
    QelRenderMeshItem::Destroy(held);
    w->Update();
    // The previous hook is put back so that later tests see the hook they had.
    SetQelDebugScreenTextHook(old);
    EXPECT_EQ(g_textures, QelBaseTxtr::GetLiveCount());
    EXPECT_EQ(withRecord, g_records + 1) << "the line follows the live count";
    EXPECT_EQ(g_records, QelRenderMeshItem::GetLiveCount());
}

}  // namespace
