/*
 * Tests plat::CompletionPort together with the overlapped socket calls over a loopback connection.
 * Take wraps Get and captures the last error when Get fails. PortPair creates a port and
 * associates the client socket with a fixed key, so every completion on the client arrives with
 * that key. The tests cover posted messages, partial receives, a send larger than the buffers,
 * peer close against reset, closing a socket or the port, and several threads waiting on one port.
 * Each pending operation names an Overlapped on the stack that lives until its completion has been
 * taken.
 */
#include "platform/net/CompletionPort.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "platform/net/NetTestSupport.h"
#include "platform/process/LastError.h"

namespace {

// One result of Get; error is set only on failure, from GetLastError right after the call.
struct Taken {
    bool ok = false;
    uint32_t bytes = 0;
    uintptr_t key = 0;
    plat::Overlapped* ov = nullptr;
    uint32_t error = 0;
};

// The default 5000 ms keeps a lost completion from hanging a test; short timeouts are passed where
// nothing should come.
Taken Take(plat::CompletionPort& port, uint32_t timeoutMs = 5000) {
    Taken t;
    t.ok = port.Get(&t.bytes, &t.key, &t.ov, timeoutMs);
    if (!t.ok) t.error = plat::GetLastError();
    return t;
}

struct PortPair : LoopbackPair {
    // Creation and association are checked with EXPECT, so a failure is reported and the test goes
    // on.
    PortPair() : port(plat::CompletionPort::Create()) {
        EXPECT_TRUE(port);
        EXPECT_TRUE(port->Associate(client, kKey));
    }
    static constexpr uintptr_t kKey = 0x5151;
    std::shared_ptr<plat::CompletionPort> port;
};

TEST(CompletionPort, PostedMessagesComeBackInOrder) {
    auto port = plat::CompletionPort::Create();
    ASSERT_TRUE(port);
    plat::Overlapped ov;
    // Posts carry any bytes, key and Overlapped; Get returns them unchanged, oldest first.
    ASSERT_TRUE(port->Post(0x790625, 0, nullptr));
    ASSERT_TRUE(port->Post(7, 42, &ov));
    Taken a = Take(*port);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.bytes, 0x790625u);
    EXPECT_EQ(a.key, 0u);
    EXPECT_EQ(a.ov, nullptr);
    Taken b = Take(*port);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.bytes, 7u);
    EXPECT_EQ(b.key, 42u);
    EXPECT_EQ(b.ov, &ov);

    // With nothing queued, a 10 ms take fails with kWaitTimeout and ov reads null.
    Taken none = Take(*port, 10);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, plat::kWaitTimeout);
    EXPECT_EQ(none.ov, nullptr);
}

TEST(CompletionPort, ReceiveCompletesWithWhatArrived) {
    PortPair p;
    uint8_t buf[16] = {};
    plat::Overlapped ov;
    uint32_t done = 99;
    // No data yet, so the receive goes pending and done keeps its old value.
    ASSERT_EQ(plat::WSARecv(p.client, buf, 4, &done, &ov), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaIoPending);
    EXPECT_EQ(done, 99u) << "nothing is reported for a pending operation";

    // A header split across two writes arrives as two receives.
    ASSERT_EQ(plat::Send(p.server, "\x0a\x00", 2), 2);
    Taken first = Take(*p.port);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, 2u);
    EXPECT_EQ(first.key, PortPair::kKey);
    EXPECT_EQ(first.ov, &ov);
    EXPECT_EQ(buf[0], 0x0a);

    ASSERT_EQ(plat::Send(p.server, "\x03\x14rest", 6), 6);
    Taken second;
    // Ask for exactly the two missing header bytes: the body stays for the next receive.
    const int r = plat::WSARecv(p.client, buf + 2, 2, &done, &ov);
    // The bytes are already buffered, so the receive may finish at once; either way its completion
    // is still taken from the port.
    if (r == plat::kSocketError) {
        EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaIoPending);
    }
    second = Take(*p.port);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.bytes, 2u);
    EXPECT_EQ(buf[2], 0x03);
    EXPECT_EQ(buf[3], 0x14);

    uint8_t body[8] = {};
    // Eight are asked for, and only the 4 body bytes left are returned.
    const int r2 = plat::WSARecv(p.client, body, sizeof body, &done, &ov);
    if (r2 == plat::kSocketError) {
        EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaIoPending);
    }
    Taken third = Take(*p.port);
    EXPECT_TRUE(third.ok);
    EXPECT_EQ(third.bytes, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 4), "rest");
}

TEST(CompletionPort, SendCompletesWhenEveryByteIsOut) {
    PortPair p;
    // More than the system buffers of both ends together hold (4 MB and 6 MB at most).
    std::vector<uint8_t> big(32 << 20);
    // uint8_t wraps every 256 bytes, giving a repeating 0 to 255 pattern, so a lost or shifted
    // byte shows up in the comparison.
    std::iota(big.begin(), big.end(), uint8_t(0));
    plat::Overlapped ov;
    uint32_t done = 0;
    const int r = plat::WSASend(p.client, big.data(), uint32_t(big.size()), &done, &ov);
    ASSERT_EQ(r, plat::kSocketError) << "32 MB cannot leave before the peer reads";
    ASSERT_EQ(plat::WSAGetLastError(), plat::kWsaIoPending);

    std::vector<uint8_t> got(big.size());
    size_t have = 0;
    // Reading all 32 MiB on the server drains the buffers and lets the send finish.
    while (have < got.size()) {
        const int n = plat::Recv(p.server, got.data() + have, int(got.size() - have), 5000);
        ASSERT_GT(n, 0);
        have += size_t(n);
    }
    // One completion covers the whole send and counts every byte.
    Taken t = Take(*p.port);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, big.size());
    EXPECT_EQ(t.ov, &ov);
    EXPECT_EQ(got, big);
}

TEST(CompletionPort, PeerCloseAndResetAreToldApart) {
    {
        PortPair p;
        uint8_t buf[4];
        plat::Overlapped ov;
        ASSERT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);
        // An ordinary close without linger is the orderly case.
        plat::CloseSocket(p.server);
        p.server = plat::kInvalidSocket;
        Taken t = Take(*p.port);
        EXPECT_TRUE(t.ok) << "an orderly close is a successful receive of 0 bytes";
        EXPECT_EQ(t.bytes, 0u);
        EXPECT_EQ(t.ov, &ov);
    }
    {
        PortPair p;
        uint8_t buf[4];
        plat::Overlapped ov;
        ASSERT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);
        // Linger on with a zero timeout makes the close abort the connection, which the peer sees
        // as a reset.
        ASSERT_EQ(plat::SetLinger(p.server, true, 0), 0);
        plat::CloseSocket(p.server);
        p.server = plat::kInvalidSocket;
        Taken t = Take(*p.port);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.bytes, 0u);
        EXPECT_EQ(t.ov, &ov) << "a failed operation still comes back";
        EXPECT_EQ(t.error, plat::kWsaEConnReset);

        // The connection stays failed: a new receive fails at once and queues nothing.
        EXPECT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);
        EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
        // A 10 ms take shows that the failed receive queued nothing.
        EXPECT_FALSE(Take(*p.port, 10).ok);
    }
    {
        // The system tells a reset only once: here a send learns of it first, and the
        // receive that follows must still fail with the reset, not end in order.
        PortPair p;
        ASSERT_EQ(plat::SetLinger(p.server, true, 0), 0);
        plat::CloseSocket(p.server);
        p.server = plat::kInvalidSocket;
        const uint8_t byte = 1;
        int sent = 0;
        // Up to 100 one-byte sends with 1 s timeouts, stopping at the first negative result; early
        // sends can succeed before the reset is seen.
        for (int i = 0; i < 100 && sent >= 0; ++i) sent = plat::Send(p.client, &byte, 1, 1000);
        ASSERT_LT(sent, 0) << "a send on a reset connection fails";
        uint8_t buf[4];
        plat::Overlapped ov;
        const int r = plat::WSARecv(p.client, buf, 4, nullptr, &ov);
        // The receive may fail at once or go pending, and both paths must report the reset.
        if (r == 0 || plat::WSAGetLastError() == plat::kWsaIoPending) {
            Taken t = Take(*p.port);
            EXPECT_FALSE(t.ok);
            EXPECT_EQ(t.error, plat::kWsaEConnReset);
        } else {
            EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
        }
    }
}

TEST(CompletionPort, AResetSeenByABlockingCallStaysWithTheConnection) {
    // The system reports a reset once and an end of stream after it; the connection keeps
    // the reset, so no later operation takes it for an orderly close.
    PortPair p;
    ASSERT_EQ(plat::SetLinger(p.server, true, 0), 0);
    plat::CloseSocket(p.server);
    p.server = plat::kInvalidSocket;
    uint8_t buf[4];
    // This blocking receive takes the system's one reset report; every later call, blocking or
    // overlapped, must still fail with it.
    EXPECT_EQ(plat::Recv(p.client, buf, 4, 5000), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
    plat::Overlapped ov;
    EXPECT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
    EXPECT_EQ(plat::Recv(p.client, buf, 4, 5000), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
    EXPECT_EQ(plat::Send(p.client, buf, 4, 5000), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnReset);
    EXPECT_FALSE(Take(*p.port, 10).ok) << "nothing was queued";
}

TEST(CompletionPort, ClosingASocketAbortsItsPendingOperations) {
    PortPair p;
    uint8_t buf[4];
    plat::Overlapped ov;
    ASSERT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);
    // Closing the associated socket completes its pending receive as aborted, still with its key
    // and Overlapped.
    ASSERT_EQ(plat::CloseSocket(p.client), 0);
    p.client = plat::kInvalidSocket;
    Taken t = Take(*p.port);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, &ov);
    EXPECT_EQ(t.key, PortPair::kKey);
    EXPECT_EQ(t.error, plat::kErrorOperationAborted);
    // The peer's bytes never reach the closed socket's buffer.
    plat::Send(p.server, "abcd", 4);
    // The 20 ms take must find nothing, since a send to the closed socket makes no completion.
    EXPECT_FALSE(Take(*p.port, 20).ok);
}

TEST(CompletionPort, OperationsNeedAnAssociation) {
    LoopbackPair pair;
    uint8_t buf[4];
    plat::Overlapped ov;
    // An unassociated socket has no port to complete to, so the overlapped receive is refused with
    // kWsaEInval.
    EXPECT_EQ(plat::WSARecv(pair.client, buf, 4, nullptr, &ov), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEInval);
    auto port = plat::CompletionPort::Create();
    EXPECT_TRUE(port->Associate(pair.client, 1));
    EXPECT_FALSE(port->Associate(pair.client, 2)) << "a socket belongs to one port";
    EXPECT_FALSE(port->Associate(plat::kInvalidSocket, 3));
}

TEST(CompletionPort, CloseEndsWaitsAndDropsLaterCompletions) {
    PortPair p;
    uint8_t buf[4];
    plat::Overlapped ov;
    ASSERT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &ov), plat::kSocketError);

    Taken waited;
    plat::Thread worker;
    // The worker waits without a timeout, so only Close can end its wait.
    ASSERT_TRUE(worker.Start([&] {
        waited = Take(*p.port, plat::kInfinite);
        return 0u;
    }));
    // Close wakes the waiter with kErrorAbandonedWait; after it, Post fails and Get fails at once,
    // even with timeout 0.
    p.port->Close();
    ASSERT_EQ(worker.Wait(60000), plat::kWaitObject0);
    EXPECT_FALSE(waited.ok);
    EXPECT_EQ(waited.error, plat::kErrorAbandonedWait);
    EXPECT_TRUE(p.port->IsClosed());
    EXPECT_FALSE(p.port->Post(0, 0, nullptr));
    Taken after = Take(*p.port, 0);
    EXPECT_EQ(after.error, plat::kErrorAbandonedWait);

    // The pending receive still holds the socket; data and its close go nowhere.
    plat::Send(p.server, "abcd", 4);
    // Closing the client must still succeed while its receive is pending on the closed port.
    EXPECT_EQ(plat::CloseSocket(p.client), 0);
    p.client = plat::kInvalidSocket;

    // A new port serves a new connection.
    PortPair again;
    plat::Send(again.server, "wxyz", 4);
    // The data was sent before the receive, which may complete at once or go pending; the
    // completion is taken either way.
    ASSERT_EQ(plat::WSARecv(again.client, buf, 4, nullptr, &ov) == 0 ||
                  plat::WSAGetLastError() == plat::kWsaIoPending,
              true);
    Taken t = Take(*again.port);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 4u);
}

TEST(CompletionPort, ThreadsWaitingTogetherShareArrivalsAndMessages) {
    PortPair p;
    uint8_t buf[4] = {};
    plat::Overlapped recvOv, postedOv;
    std::mutex mutex;
    std::vector<Taken> taken;
    // Set by whichever thread takes the receive, so the main thread posts only after the receive
    // is done.
    plat::Event received(true, false);
    auto body = [&] {
        for (;;) {
            const Taken t = Take(*p.port);
            std::lock_guard lock(mutex);
            taken.push_back(t);
            if (t.ov == &recvOv) received.Set();
            // A thread stops on a key-0 exit message, or on a failure without an Overlapped such
            // as a timeout, so a lost wake cannot hang it.
            if (t.key == 0 || (!t.ok && !t.ov)) return 0u;  // an exit message, or nothing came
        }
    };
    plat::Thread a, b;
    ASSERT_TRUE(a.Start(body));
    ASSERT_TRUE(b.Start(body));
    ASSERT_EQ(plat::WSARecv(p.client, buf, 4, nullptr, &recvOv), plat::kSocketError);
    ASSERT_EQ(plat::WSAGetLastError(), plat::kWsaIoPending);
    ASSERT_EQ(plat::Send(p.server, "ping", 4), 4);
    ASSERT_EQ(received.Wait(60000), plat::kWaitObject0) << "a waiting thread finishes the receive";
    // The posted message and two exits follow: each thread stops after taking one exit.
    ASSERT_TRUE(p.port->Post(7, 42, &postedOv));
    ASSERT_TRUE(p.port->Post(0, 0, nullptr));
    ASSERT_TRUE(p.port->Post(0, 0, nullptr));
    ASSERT_EQ(a.Wait(60000), plat::kWaitObject0);
    ASSERT_EQ(b.Wait(60000), plat::kWaitObject0);

    int exits = 0, receives = 0, posted = 0;
    for (const Taken& t : taken) {
        EXPECT_TRUE(t.ok) << "nothing timed out or failed, error " << t.error;
        if (t.key == 0) ++exits;
        if (t.ov == &recvOv && t.key == PortPair::kKey && t.bytes == 4) ++receives;
        if (t.ov == &postedOv && t.key == 42 && t.bytes == 7) ++posted;
    }
    // Four in all: the receive, the posted message and the two exits.
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_EQ(exits, 2) << "each message wakes a waiting thread";
    EXPECT_EQ(receives, 1);
    EXPECT_EQ(posted, 1);
    // buf holds the received bytes, written before the completion was queued.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "ping");
}

}  // namespace
