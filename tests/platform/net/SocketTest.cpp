/*
 * Checks the platform socket layer over loopback connections: the byte order of addresses and
 * ports, host-name buffer sizing, blocking send and receive, refused connects, handle reuse,
 * time-outs, a close that wakes a blocked reader, and paired start-up counts. Most tests build a
 * LoopbackPair, whose destructor closes only the handles that are not kInvalidSocket.
 */
#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/net/NetTestSupport.h"
#include "platform/sync/Sync.h"
#include "support/TestServers.h"

namespace {

TEST(Socket, AddressesAndPortsTravelInNetworkOrder) {
    const uint32_t loop = plat::Htonl(plat::kInaddrLoopback);
    // Htonl of loopback must lay the bytes out as 127, 0, 0, 1 in memory, whatever the host's own
    // order; Htons(0x1234) likewise stores 0x12 first.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&loop)[0], 127) << "network order: first byte first";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&loop)[3], 1);
    const uint16_t port = plat::Htons(0x1234);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&port)[0], 0x12);
    EXPECT_EQ(plat::Ntohs(port), 0x1234);
}

TEST(Socket, HostNameNeedsRoomForItsTerminator) {
    char name[256];
    // The length counts characters without the terminator. For a name "box", len is 3, so a 3-byte
    // buffer fails with kWsaEFault and a 4-byte one succeeds.
    ASSERT_EQ(plat::GetHostName(name, sizeof name), 0);
    const int len = int(std::strlen(name));
    ASSERT_GT(len, 0);
    char small[256];
    EXPECT_EQ(plat::GetHostName(small, len), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEFault);
    EXPECT_EQ(plat::GetHostName(small, len + 1), 0);
    EXPECT_STREQ(small, name);
}

TEST(Socket, ConnectsSendsAndReceivesBlocking) {
    LoopbackPair pair;
    ASSERT_EQ(plat::SetSockOpt(pair.client, plat::kIpProtoTcp, plat::kTcpNoDelay, 1), 0);
    EXPECT_EQ(plat::SetSockOpt(pair.client, plat::kSolSocket, plat::kSoSndBuf, 0), 0);
    EXPECT_EQ(plat::SetSockOpt(pair.client, plat::kSolSocket, plat::kSoRcvBuf, 0), 0);
    // An option number the layer does not handle must fail rather than be ignored, while the zero
    // buffer sizes above are accepted.
    EXPECT_EQ(plat::SetSockOpt(pair.client, plat::kSolSocket, 0x7777, 0), plat::kSocketError);

    const std::string hello = "hello, server";
    EXPECT_EQ(plat::Send(pair.client, hello.data(), int(hello.size())), int(hello.size()));
    char buf[64] = {};
    int got = 0;
    // A stream may hand the message over in several pieces, so reads go on until every byte has
    // arrived. Each read may wait up to 5000 ms, and a zero or error result stops the test.
    while (got < int(hello.size())) {
        const int r = plat::Recv(pair.server, buf + got, int(sizeof buf) - got, 5000);
        ASSERT_GT(r, 0);
        got += r;
    }
    EXPECT_EQ(std::string(buf, size_t(got)), hello);

    // After both directions of the client are shut down, the server's next read must report the
    // end as 0 rather than block or fail.
    EXPECT_EQ(plat::Shutdown(pair.client, plat::kSdBoth), 0);
    EXPECT_EQ(plat::Recv(pair.server, buf, sizeof buf, 5000), 0) << "orderly close reads as 0";
}

TEST(Socket, ConnectToAClosedPortIsRefused) {
    plat::SockAddrIn gone;
    gone.addr = plat::Htonl(plat::kInaddrLoopback);
    // This is a port the support helper reports as unused, so nothing should be listening there.
    gone.port = plat::Htons(uint16_t(testsupport::UnusedPort()));
    const plat::SOCKET s = plat::CreateTcpSocket();
    EXPECT_EQ(plat::Connect(s, gone), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaEConnRefused);
    EXPECT_EQ(plat::CloseSocket(s), 0);
}

TEST(Socket, ClosedHandlesAreNeverReused) {
    const plat::SOCKET a = plat::CreateTcpSocket();
    ASSERT_EQ(plat::CloseSocket(a), 0);
    const plat::SOCKET b = plat::CreateTcpSocket();
    // The new socket must get a value different from the closed one, so the old handle stays dead.
    // Closing it again gives kWsaENotSock, and sending on it fails.
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::CloseSocket(a), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaENotSock);
    char c = 0;
    EXPECT_EQ(plat::Send(a, &c, 1), plat::kSocketError);
    EXPECT_EQ(plat::CloseSocket(b), 0);
}

TEST(Socket, BlockingCallsTimeOut) {
    LoopbackPair pair;
    char buf[4];
    // The pair's only connection was already accepted and nothing was sent, so both calls wait
    // their 20 ms and fail with kWsaETimedOut.
    EXPECT_EQ(plat::Recv(pair.server, buf, sizeof buf, 20), plat::kSocketError);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaETimedOut);
    EXPECT_EQ(plat::Accept(pair.listener.socket, nullptr, 20), plat::kInvalidSocket);
    EXPECT_EQ(plat::WSAGetLastError(), plat::kWsaETimedOut);
}

TEST(Socket, ClosingWakesABlockedReceive) {
    LoopbackPair pair;
    int result = 1;
    plat::Thread reader;
    plat::Event started(true, false);
    // The reader gets the handle now: the test forgets it after closing it, which the reader
    // must not see instead of the close.
    ASSERT_TRUE(reader.Start([&, server = pair.server] {
        char buf[4];
        // The event is set just before Recv, so the main thread knows the reader is running,
        // though not whether its wait has begun.
        started.Set();
        result = plat::Recv(server, buf, sizeof buf);
        return 0u;
    }));
    started.Wait();
    // The reader may or may not have entered its wait yet; either way it ends.
    EXPECT_EQ(plat::CloseSocket(pair.server), 0);
    // The handle is marked invalid so the LoopbackPair destructor does not close it a second time.
    pair.server = plat::kInvalidSocket;
    EXPECT_EQ(reader.Wait(60000), plat::kWaitObject0);
    // Either an end-of-stream 0 or an error is accepted; what matters is that the blocked read
    // returned.
    EXPECT_LE(result, 0);
}

TEST(Socket, StartupsArePaired) {
    const int before = plat::WSAStartupCount();
    // Each WSAStartup raises the count by one and each WSACleanup lowers it, so the test ends at
    // the count it found.
    EXPECT_EQ(plat::WSAStartup(0x0202), 0);
    EXPECT_EQ(plat::WSAStartupCount(), before + 1);
    EXPECT_EQ(plat::WSACleanup(), 0);
    EXPECT_EQ(plat::WSAStartupCount(), before);
}

}  // namespace
