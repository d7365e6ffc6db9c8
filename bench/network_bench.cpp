// Packets per second through the game socket (framing, key stream, send chain, completion
// port, header-first receive, split into packets) against a bare socket moving the same
// packets, both through the same loopback echo in the same run. Each iteration sends a
// window of packets and takes all of them back.
//
// The bare side does the least a client can do with the same packets: one send call per
// packet (its header written in place), then reads of whatever has arrived, split into
// packets by their headers and copied out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RatioReporter.h"
#include "common/network/NextPacketBuffer.h"
#include "common/network/QeIoBase.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"
#include "testserver/LoopbackEchoServer.h"

namespace {

int WindowFor(int packetBytes) { return packetBytes <= 64 ? 256 : 48; }

void Packets_project(benchmark::State& state) {
    const int size = int(state.range(0));
    const int window = WindowFor(size);
    LoopbackEchoServer echo;
    QeSocket socket;
    if (!echo.Start() || !socket.Connect(plat::Htonl(plat::kInaddrLoopback), echo.Port())) {
        state.SkipWithError("no loopback connection");
        return;
    }
    int64_t packets = 0;
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) {
            uint8_t* p = NextPacketBuffer();
            p[2] = 1;
            p[3] = uint8_t(i);
            if (!socket.SendNormal(p, uint16_t(size))) {
                state.SkipWithError("send refused");
                return;
            }
        }
        for (int got = 0; got < window;) {
            QePacket* p = socket.PopRecvPacket();
            if (!p) {
                plat::YieldThread();
                continue;
            }
            benchmark::DoNotOptimize(p->Data()[3]);
            QePacket::Release(p);
            ++got;
        }
        packets += window;
    }
    state.SetItemsProcessed(packets);
    socket.CloseForce(kQeCloseOrderly);
    echo.Stop();
    QeIoBase::Shutdown();
}

void Packets_bare(benchmark::State& state) {
    const int size = int(state.range(0));
    const int window = WindowFor(size);
    LoopbackEchoServer echo;
    if (!echo.Start()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const plat::SOCKET s = plat::CreateTcpSocket();
    plat::SockAddrIn to;
    to.addr = plat::Htonl(plat::kInaddrLoopback);
    to.port = plat::Htons(echo.Port());
    if (plat::Connect(s, to) != 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    plat::SetSockOpt(s, plat::kIpProtoTcp, plat::kTcpNoDelay, 1);
    std::vector<uint8_t> out(size_t(size), 0);
    std::vector<uint8_t> in(256 * 1024);
    std::vector<uint8_t> packet(size_t(size) + kQePacketSlackBytes);
    int64_t packets = 0;
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) {
            out[0] = uint8_t(size);
            out[1] = uint8_t(size >> 8);
            out[2] = 1;
            out[3] = uint8_t(i);
            plat::Send(s, out.data(), size);
        }
        size_t have = 0;
        int got = 0;
        while (got < window) {
            const int n = plat::Recv(s, in.data() + have, int(in.size() - have));
            if (n <= 0) {
                state.SkipWithError("echo lost");
                return;
            }
            have += size_t(n);
            size_t at = 0;
            while (have - at >= 4) {
                const size_t length = QePacketLength(in.data() + at);
                if (have - at < length) break;
                std::memcpy(packet.data(), in.data() + at, length);
                benchmark::DoNotOptimize(packet[3]);
                at += length;
                ++got;
            }
            std::memmove(in.data(), in.data() + at, have - at);
            have -= at;
        }
        packets += window;
    }
    state.SetItemsProcessed(packets);
    plat::CloseSocket(s);
    echo.Stop();
}

}  // namespace

BENCHMARK(Packets_project)->Name("Small16/project")->Arg(16)->UseRealTime();
BENCHMARK(Packets_bare)->Name("Small16/bare")->Arg(16)->UseRealTime();
BENCHMARK(Packets_project)->Name("Large4096/project")->Arg(4096)->UseRealTime();
BENCHMARK(Packets_bare)->Name("Large4096/bare")->Arg(4096)->UseRealTime();

QEL_BENCHMARK_MAIN_WITH_RATIOS()
