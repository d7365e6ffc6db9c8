#include "common/network/QeIoBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/network/SocketTestSupport.h"

namespace {

using namespace sockettest;

// A sink whose close handler, run on a completion worker, waits until the test lets it go.
class StuckSink : public RecordingSink {
public:
    void OnClose(QeSocket* s, uint16_t reason) override {
        entered.Set();
        release.Wait(30000);
        RecordingSink::OnClose(s, reason);
    }
    plat::Event entered{true, false};
    plat::Event release{true, false};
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
    ASSERT_EQ(sink.entered.Wait(10000), plat::kWaitObject0) << "the reset reaches a worker";

    const auto before = std::chrono::steady_clock::now();
    QeIoBase::Shutdown();  // one worker is inside the sink
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(QeIoBase::IsStarted());
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(10000));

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

}  // namespace
