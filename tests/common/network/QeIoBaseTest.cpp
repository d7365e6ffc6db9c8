#include "common/network/QeIoBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/network/SocketTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using namespace sockettest;

// A sink whose close handler, run on a completion worker, waits until the test lets it go.
class StuckSink : public RecordingSink {
public:
    void OnClose(QeSocket* s, uint16_t reason) override {
        entered.Set();
        release.Wait(60000);
        RecordingSink::OnClose(s, reason);
    }
    plat::Event entered{true, false};
    plat::Event release{true, false};
};

// A sink whose close handler waits to be let go and then tells of its end through a relaxed
// flag only, which orders nothing between the worker and the test thread.
class QuietlyStuckSink : public RecordingSink {
public:
    void OnClose(QeSocket*, uint16_t) override {
        entered.Set();
        release.Wait(60000);
        closed.store(true, std::memory_order_relaxed);
    }
    plat::Event entered{true, false};
    plat::Event release{true, false};
    std::atomic<bool> closed{false};
};

TEST(QeIoBase, StartsOnceWhenTwoThreadsStartTogether) {
    QeIoBase::Shutdown();
    std::atomic<int> started{0};
    plat::Thread a, b;
    auto body = [&] {
        if (QeIoBase::Start()) ++started;
        return 0u;
    };
    ASSERT_TRUE(a.Start(body));
    ASSERT_TRUE(b.Start(body));
    a.Wait();
    b.Wait();
    EXPECT_EQ(started.load(), 2);
    EXPECT_TRUE(QeIoBase::IsStarted());
    QeIoBase::Shutdown();
    EXPECT_FALSE(QeIoBase::IsStarted());
}

TEST(QeIoBase, ShutdownGivesUpOnAStuckWorkerAfterItsWaitAndRecovers) {
    QeIoBase::Shutdown();
    TestServerScript script;
    script.Accept().Expect(1, 1, {}).Reset();
    ScriptedTestServer server(std::move(script));
    ASSERT_TRUE(server.Start());
    StuckSink sink;
    QeSocket socket;
    socket.SetEventSink(&sink);
    ASSERT_TRUE(socket.Connect(ScriptedTestServer::Address(), server.Port()));
    // The reset comes only after this request, so a worker hears of it, not this thread.
    ASSERT_TRUE(SendRequest(socket, 1, 1, {}));
    ASSERT_EQ(sink.entered.Wait(60000), plat::kWaitObject0) << "the reset reaches a worker";

    const auto before = std::chrono::steady_clock::now();
    QeIoBase::Shutdown();  // one worker is inside the sink
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(QeIoBase::IsStarted());
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // It gave up instead of waiting for the worker; how long after its wait depends on the
    // machine.
    EXPECT_LT(waited, std::chrono::minutes(1));

    sink.release.Set();  // the worker finishes its handler and ends at the closed port
    ASSERT_TRUE(sink.WaitClosed());
    EXPECT_EQ(sink.Reasons(), std::vector<uint16_t>{kQeCloseReset});

    TestServerScript again;
    again.Accept().Send(1, 1, {5}).ExpectClosed();
    ScriptedConnection c(std::move(again));
    ASSERT_TRUE(c.Connect()) << "a new engine starts";
    EXPECT_EQ(TakePackets(c.socket, 1).size(), 1u);
    c.socket.Close();
    EXPECT_TRUE(c.ServerPassed());
}

// A worker that outlived a shutdown counts on when it is let go, while a new engine clears
// the counts of every slot and its own workers count in slots whose numbers come round again.
// The counts are shared between threads that nothing orders (the thread sanitizer checks that
// this is safe): here the old worker is let go by a thread that a relaxed flag starts, so
// nothing orders the new engine's start before what the old worker does next.
TEST(QeIoBase, ARetiredWorkersCountsMeetARestart) {
    QeIoBase::Shutdown();
    TestServerScript script;
    script.Accept().Expect(1, 1, {}).Reset();
    ScriptedTestServer server(std::move(script));
    ASSERT_TRUE(server.Start());
    QuietlyStuckSink sink;
    QeSocket socket;
    socket.SetEventSink(&sink);
    ASSERT_TRUE(socket.Connect(ScriptedTestServer::Address(), server.Port()));
    ASSERT_TRUE(SendRequest(socket, 1, 1, {}));
    ASSERT_EQ(sink.entered.Wait(60000), plat::kWaitObject0) << "the reset reaches a worker";
    QeIoBase::Shutdown();  // gives up on the stuck worker after its wait

    std::atomic<bool> go{false};
    plat::Thread releaser;
    ASSERT_TRUE(releaser.Start([&] {
        while (!go.load(std::memory_order_relaxed)) plat::YieldThread();
        sink.release.Set();
        return 0u;
    }));
    ASSERT_TRUE(QeIoBase::Start()) << "a new engine clears the counts while the old worker lives";
    go.store(true, std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!sink.closed.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        plat::YieldThread();
    EXPECT_TRUE(sink.closed.load(std::memory_order_relaxed)) << "the old worker finished its handler";
    releaser.Wait();

    // The old worker ends at its closed port; the next start reaps it.
    QeIoBase::Shutdown();
    TestServerScript again;
    again.Accept().Send(1, 1, {5}).ExpectClosed();
    ScriptedConnection c(std::move(again));
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(TakePackets(c.socket, 1).size(), 1u);
    c.socket.Close();
    EXPECT_TRUE(c.ServerPassed());
    QeIoBase::Shutdown();
}

}  // namespace
