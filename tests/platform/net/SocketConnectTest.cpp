// The address parser of the login connect, and the connect's own time-out on the platform
// clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

struct AddressCase {
    const char* text;
    uint32_t expected;  // network order as the bytes a.b.c.d
};

uint32_t Dotted(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return plat::Htonl(uint32_t(a) << 24 | b << 16 | c << 8 | d); }

TEST(InetAddr, TakesDottedIPv4OnlyAndNeverMakesABroadcastOfBadText) {
    const AddressCase cases[] = {
        {"127.0.0.1", Dotted(127, 0, 0, 1)},
        {"0.0.0.0", Dotted(0, 0, 0, 0)},
        {"10.20.30.255", Dotted(10, 20, 30, 255)},
        {"001.002.003.004", Dotted(1, 2, 3, 4)},
        {"", plat::kInaddrNone},
        {"localhost", plat::kInaddrNone},
        {"1.2.3", plat::kInaddrNone},
        {"1.2.3.4.5", plat::kInaddrNone},
        {"256.1.1.1", plat::kInaddrNone},
        {"1.2.3.4 ", plat::kInaddrNone},
        {" 1.2.3.4", plat::kInaddrNone},
        {"1..3.4", plat::kInaddrNone},
        {"1.2.3.0004", plat::kInaddrNone},
        {"-1.2.3.4", plat::kInaddrNone},
        {"0x7f.0.0.1", plat::kInaddrNone},
    };
    for (const AddressCase& c : cases) EXPECT_EQ(plat::InetAddr(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(plat::InetAddr(nullptr), plat::kInaddrNone);
}

TEST(SocketConnect, APeerThatDoesNotAnswerFailsAfterTenSecondsOfThePlatformClock) {
    // A listener whose queue is full and never accepted from drops further connection
    // requests: the next connect gets no answer at all.
    const plat::SOCKET listener = plat::CreateTcpSocket();
    plat::SockAddrIn at;
    at.addr = plat::Htonl(plat::kInaddrLoopback);
    ASSERT_EQ(plat::Bind(listener, at), 0);
    ASSERT_EQ(plat::Listen(listener, 0), 0);
    plat::SockAddrIn address;
    ASSERT_EQ(plat::GetSockName(listener, &address), 0);
    std::vector<plat::SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        const plat::SOCKET s = plat::CreateTcpSocket();
        plat::Connect(s, address, 200);
        fillers.push_back(s);
    }

    plat::TestClock clock(5000);
    std::atomic<bool> done{false};
    int result = 0;
    uint32_t error = 0;
    uint32_t endedAt = 0;
    std::thread connecting([&] {
        const plat::SOCKET s = plat::CreateTcpSocket();
        result = plat::Connect(s, address);
        error = plat::WSAGetLastError();
        endedAt = plat::TimeGetTime();
        plat::CloseSocket(s);
        done = true;
    });
    plat::Event idle(true, false);
    uint64_t advanced = 0;
    while (!done && advanced < 60000) {
        idle.Wait(20);
        if (done) break;
        clock.Advance(500);
        advanced += 500;
    }
    connecting.join();
    EXPECT_EQ(result, plat::kSocketError);
    EXPECT_EQ(error, plat::kWsaETimedOut);
    EXPECT_GE(endedAt - 5000, plat::kConnectTimeoutMs);
    // Ended by its own time-out: how many of the test's clock steps went by before the
    // thread read the clock again depends on the machine.
    EXPECT_LT(endedAt - 5000, 60000u);
    for (plat::SOCKET s : fillers) plat::CloseSocket(s);
    plat::CloseSocket(listener);
}

}  // namespace
