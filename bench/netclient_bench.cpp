// Packets per second through the network client against the socket's bare receive loop,
// over the same in-memory byte stream (key stream applied) in the same run.
//
// Dispatch<N>: the socket's receive-and-split step, then the client's receive loop
// (PopRecvPacket, OfferPacket, the minimum-length check, DispatchPacket and a counting
// handler) for ordinary packets of N bytes. The bare side splits the same stream and pops
// and releases each packet. Goal: the client keeps at least 0.8 of the bare rate for
// 16-byte packets, that is a time ratio of at most 1.25.
//
// Playback200: timed packets of 200 characters, queued and then played at their ticks, 10
// ms frames on a driven clock. The bare side is the same as above over the same packets.
// A first goal: at least 0.25 of the bare rate (a time ratio of at most 4).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RatioReporter.h"
#include "common/network/QeKeyStream.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "netreplay/ReplayNeighbours.h"
#include "platform/time/Clock.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr uint32_t kCharacters = 200;
constexpr uint32_t kPerCharacter = 20;

uint64_t g_handled = 0;

bool CountingHandler(QelCltNet&, const QelPacketView& packet) {
    g_handled += packet.Length();
    return true;
}

// `count` packets of `size` bytes, enciphered as they arrive on a new connection. A stream
// of a whole number of 256-byte turns of the key stream may be received again.
std::vector<uint8_t> OrdinaryStream(size_t size, size_t count) {
    std::vector<uint8_t> s;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> p(size, uint8_t(i));
        p[0] = uint8_t(size);
        p[1] = uint8_t(size >> 8);
        p[2] = 1;
        p[3] = uint8_t(i);
        s.insert(s.end(), p.begin(), p.end());
    }
    uint8_t position = kQeKeyStreamStart;
    QeApplyKeyStream(s.data(), s.size(), QeSocketKeyTable(), &position);
    return s;
}

// Timed 65/2 packets (16 bytes) of 200 characters, four per server millisecond.
std::vector<uint8_t> TimedStream() {
    std::vector<uint8_t> s;
    for (uint32_t i = 0; i < kCharacters * kPerCharacter; ++i) {
        uint8_t p[16] = {16, 1 << 5, 65, 2};
        const uint32_t key = 100 + i % kCharacters;
        const uint32_t tick = 10000 + i / 4;
        std::memcpy(p + 4, &key, 4);
        std::memcpy(p + 8, &tick, 4);
        s.insert(s.end(), p, p + 16);
    }
    uint8_t position = kQeKeyStreamStart;
    QeApplyKeyStream(s.data(), s.size(), QeSocketKeyTable(), &position);
    return s;
}

void Feed(QeSocket& socket, const std::vector<uint8_t>& stream) {
    for (size_t at = 0; at < stream.size(); at += kChunk)
        socket.ReceiveBytes(stream.data() + at, uint32_t(std::min(kChunk, stream.size() - at)));
}

size_t DrainBare(QeSocket& socket) {
    size_t n = 0;
    while (QePacket* p = socket.PopRecvPacket()) {
        benchmark::DoNotOptimize(p->Data()[3]);
        QePacket::Release(p);
        ++n;
    }
    return n;
}

size_t CountFor(size_t size) { return size <= 16 ? 4096 : 256; }

void Dispatch_project(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> stream = OrdinaryStream(size, CountFor(size));
    QeSocket socket;
    QelCltNet net;
    net.SetCategoryHandler(1, &CountingHandler);
    net.SetSocket(&socket);
    for (auto _ : state) {
        Feed(socket, stream);
        net.ProcessRecv();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * CountFor(size)));
    net.ClearSocket();
}

void Dispatch_bare(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> stream = OrdinaryStream(size, CountFor(size));
    QeSocket socket;
    for (auto _ : state) {
        Feed(socket, stream);
        benchmark::DoNotOptimize(DrainBare(socket));
    }
    state.SetItemsProcessed(int64_t(state.iterations() * CountFor(size)));
}

void Playback200_project(benchmark::State& state) {
    const std::vector<uint8_t> stream = TimedStream();
    const uint64_t packets = kCharacters * kPerCharacter;
    plat::TestClock clock(1000000);
    QelGame game;
    netreplay::RecordingMyCharacter& me = netreplay::AdoptLocalPlayer(game, 1);
    netreplay::RecordingZone zone(true);
    zone.AddPlayer(&me);
    g_pGameZone = &zone;
    for (auto _ : state) {
        state.PauseTiming();
        QelActionQueueMgr::RestoreStartValues();
        auto socket = std::make_unique<QeSocket>();
        auto net = std::make_unique<QelCltNet>();
        net->SetCategoryHandler(65, &CountingHandler);
        net->SetSocket(socket.get());
        g_handled = 0;
        state.ResumeTiming();
        Feed(*socket, stream);
        QelActionQueueMgr& playback = *net->m_pActionQueueMgr;
        const uint64_t expected = packets * 16;
        for (int frame = 0; g_handled < expected && frame < 100000; ++frame) {
            net->ProcessRecv();
            // The server's tick message keeps the newest tick ahead, as in a game.
            playback.SyncWithServer(playback.StartTick() + QelActionQueueMgr::Latency() + 100);
            clock.Advance(10);
        }
        state.PauseTiming();
        if (g_handled < expected) state.SkipWithError("not every action was played");
        net->ClearSocket();
        net.reset();
        socket.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * packets));
    g_pGameZone = nullptr;
}

void Playback200_bare(benchmark::State& state) {
    const std::vector<uint8_t> stream = TimedStream();
    for (auto _ : state) {
        state.PauseTiming();
        auto socket = std::make_unique<QeSocket>();
        state.ResumeTiming();
        Feed(*socket, stream);
        benchmark::DoNotOptimize(DrainBare(*socket));
        state.PauseTiming();
        socket.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kCharacters * kPerCharacter));
}

}  // namespace

BENCHMARK(Dispatch_project)->Name("Dispatch16/project")->Arg(16);
BENCHMARK(Dispatch_bare)->Name("Dispatch16/bare")->Arg(16);
BENCHMARK(Dispatch_project)->Name("Dispatch256/project")->Arg(256);
BENCHMARK(Dispatch_bare)->Name("Dispatch256/bare")->Arg(256);
BENCHMARK(Playback200_project)->Name("Playback200/project");
BENCHMARK(Playback200_bare)->Name("Playback200/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
