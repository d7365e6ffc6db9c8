// Posting, peeking, getting and quitting, across threads.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/Sync.h"
#include "platform/window/HeadlessWindowFixture.h"

namespace {

using namespace plat;
using plattest::HeadlessWindowTest;

// Each test starts with an empty thread queue, so messages left over from an earlier test cannot
// appear.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override { plattest::DrainThreadQueue(); }
};

// The quit posted between the two messages still comes last. GetMessageW returns 1 for each posted
// message and 0 for WM_QUIT, which carries the exit code in wParam, and nothing remains
// afterwards.
TEST_F(MessageQueue, ThreadMessagesComeInOrderAndQuitComesAfterThem) {
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 1, 0));
    PostQuitMessage(5);
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 2, 0));
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 2);
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// A filter whose min and max are both WM_USER + 48 picks that message out ahead of the earlier
// one, while 0 and 0 accept any message. The PM_NOREMOVE peek leaves WM_USER + 40 first in line.
TEST_F(MessageQueue, PeekWithoutRemovingLeavesTheMessageAndFiltersApply) {
    PostMessageW(nullptr, WM_USER + 40, 0, 0);
    PostMessageW(nullptr, WM_USER + 48, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 40);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 48, WM_USER + 48, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 48);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 40);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // A null MSG pointer makes GetMessageW return -1.
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

TEST_F(MessageQueue, PostedWMQuitEndsTheLoopToo) {
    // Code that re-posts WM_QUIT to its own thread expects the loop to see it.
    PostMessageW(nullptr, WM_QUIT, 9, 0);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 9u);
}

// Four posters send 2000 messages each. The order in which threads interleave is open, but each
// thread's lParam values must arrive 0, 1, 2 and so on in turn; next tracks this per thread index,
// which travels in wParam.
TEST_F(MessageQueue, PostsFromOtherThreadsArriveInOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    const uint32_t loop = GetCurrentThreadId();
    MSG m;
    // Without this queue the posts could fail, just as posting to a thread with no queue does.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the loop thread has its queue
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([=] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostThreadMessageW(loop, WM_USER + 40, WPARAM(t), LPARAM(i)));
        });
    std::vector<int> next(kThreads, 0);
    for (int received = 0; received < kThreads * kEach; ++received) {
        ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
        ASSERT_EQ(m.message, WM_USER + 40);
        ASSERT_LT(m.wParam, WPARAM(kThreads));
        EXPECT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
        next[m.wParam] = int(m.lParam) + 1;
    }
    for (auto& p : posters) p.join();
    // Once all 8000 messages are taken and the posters joined, the queue is empty.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// loopId is published only after the loop thread's PeekMessageW has given it a queue, so the main
// thread spins until then before it posts.
TEST_F(MessageQueue, QuitFromAnotherThreadEndsABlockedGetLoop) {
    std::atomic<uint32_t> loopId{0};
    std::atomic<int> handled{0};
    int exitCode = -1;
    std::thread loop([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        loopId = GetCurrentThreadId();
        int r;
        while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) ++handled;
        exitCode = int(m.wParam);
    });
    while (loopId == 0) std::this_thread::yield();
    PostThreadMessageW(loopId, WM_USER, 0, 0);
    PostThreadMessageW(loopId, WM_USER, 0, 0);
    // Both WM_USER posts are handled, and the posted WM_QUIT ends GetMessageW with code 4.
    PostThreadMessageW(loopId, WM_QUIT, 4, 0);
    loop.join();
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(exitCode, 4);
}

TEST_F(MessageQueue, PostingToAThreadWithoutQueueFails) {
    // An id that no thread holds has no queue, so the post returns false.
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_USER, 0, 0));
}

// The loader alternates WM_USER + 40 and WM_USER + 48, with its index in wParam. Posts to the
// window pass through the loop thread's queue and arrive in posting order.
TEST_F(HeadlessWindowTest, LoaderThreadsPostToTheWindowInOrder) {
    std::thread loader([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + (i % 2 ? 48 : 40), WPARAM(i), 0));
    });
    std::vector<WPARAM> order;
    MSG m;
    while (order.size() < 100 && GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
        if (m.message == WM_USER + 40 || m.message == WM_USER + 48) order.push_back(m.wParam);
    }
    loader.join();
    ASSERT_EQ(order.size(), 100u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(Messages().size(), 100u);  // each reached the window procedure
}

// Close yields a posted WM_SYSCOMMAND carrying SC_CLOSE, after which WM_CLOSE and WM_DESTROY reach
// the procedure. The hook's PostQuitMessage(0) makes GetMessageW return 0, which ends the loop.
TEST_F(HeadlessWindowTest, CloseCommandEndsTheGetLoop) {
    hook = [&](HWND, uint32_t m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_CLOSE) PostQuitMessage(0);
        return false;
    };
    headless::Close(hwnd);
    MSG m;
    int r;
    std::vector<uint32_t> got;
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) {
        got.push_back(m.message);
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got.front(), WM_SYSCOMMAND);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(Input()[0].wParam, WPARAM(SC_CLOSE));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));  // a stale handle is refused
}

// Input scripted on another thread wakes the GetMessageW that is blocked here, and the first
// message is Z's key-down.
TEST_F(HeadlessWindowTest, ScriptedInputFromAnotherThreadWakesABlockedGet) {
    std::thread script([&] { headless::KeyPress('Z'); });
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, WPARAM('Z'));
    script.join();
}

// StopWindowSystem destroys every window, including one created by a thread that has already
// ended.
TEST_F(HeadlessWindowTest, StoppingForgetsWindowsOfOtherThreads) {
    HWND other = nullptr;
    std::thread maker([&] {
        other = CreateWindowExW(0, u"TestWindow", u"Worker", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0, nullptr);
    });
    maker.join();
    ASSERT_TRUE(IsWindow(other));
    StopWindowSystem();
    EXPECT_FALSE(IsWindow(other));
    EXPECT_FALSE(IsWindow(hwnd));
}

// Peeking removes no paint request, so WM_PAINT keeps coming until BeginPaint and EndPaint
// validate the area. A null rect invalidated the whole client area, so rcPaint reaches its right
// edge at 640.
TEST_F(HeadlessWindowTest, PaintRequestsStayUntilValidated) {
    InvalidateRect(hwnd, nullptr, true);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);  // not painted yet
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    EXPECT_EQ(ps.rcPaint.right, 640);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
