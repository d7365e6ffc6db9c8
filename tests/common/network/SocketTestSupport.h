#pragma once
// A recording event sink, packet builders and waits for the socket tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/network/NextPacketBuffer.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "platform/memory/Poison.h"
#include "platform/sync/Sync.h"
#include "support/Poll.h"
#include "testserver/ScriptedTestServer.h"

namespace sockettest {

using Bytes = std::vector<uint8_t>;

// The packet's slack, read by the test alone (the sanitizer build marks it poisoned for
// everyone else).
inline Bytes Slack(const QePacket* p) {
    const uint8_t* slack = p->Data() + p->Size();
    plat::UnpoisonMemory(slack, kQePacketSlackBytes);
    Bytes out(slack, slack + kQePacketSlackBytes);
    plat::PoisonMemory(slack, kQePacketSlackBytes);
    return out;
}

class RecordingSink : public QeSockEvt {
public:
    void OnConnected(QeSocket*) override {
        std::lock_guard lock(mutex_);
        ++connects_;
    }
    void OnClose(QeSocket*, uint16_t reason) override {
        {
            std::lock_guard lock(mutex_);
            reasons_.push_back(reason);
        }
        closed_.Set();
    }
    // Waits for a close; false when none came in time.
    bool WaitClosed(uint32_t timeoutMs = 60000) { return closed_.Wait(timeoutMs) == plat::kWaitObject0; }
    void Rearm() { closed_.Reset(); }
    int Connects() {
        std::lock_guard lock(mutex_);
        return connects_;
    }
    std::vector<uint16_t> Reasons() {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

private:
    std::mutex mutex_;
    int connects_ = 0;
    std::vector<uint16_t> reasons_;
    plat::Event closed_{true, false};
};

// A request as the game builds one: header word 0, category, sub-id, payload, in the
// thread's next request buffer.
inline uint8_t* BuildRequest(uint8_t category, uint8_t subId, const Bytes& payload) {
    uint8_t* p = NextPacketBuffer();
    p[2] = category;
    p[3] = subId;
    if (!payload.empty()) std::memcpy(p + 4, payload.data(), payload.size());
    return p;
}

inline bool SendRequest(QeSocket& s, uint8_t category, uint8_t subId, const Bytes& payload) {
    return s.SendNormal(BuildRequest(category, subId, payload), uint16_t(4 + payload.size()));
}

// The framed bytes of a packet (before the key stream).
inline Bytes Framed(uint8_t category, uint8_t subId, const Bytes& payload, uint8_t flags = 0) {
    const uint16_t length = uint16_t(4 + payload.size());
    Bytes b(4 + payload.size());
    b[0] = uint8_t(length);
    b[1] = uint8_t((length >> 8) | (flags << 5));
    b[2] = category;
    b[3] = subId;
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return b;
}

inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// Takes `count` packets (whole bytes, header included), waiting at most `timeoutMs` in all.
inline std::vector<Bytes> TakePackets(QeSocket& s, size_t count, uint32_t timeoutMs = 10000) {
    std::vector<Bytes> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    plat::Event idle(true, false);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        QePacket* p = s.PopRecvPacket();
        if (!p) {
            idle.Wait(1);
            continue;
        }
        out.emplace_back(p->Data(), p->Data() + p->Size());
        QePacket::Release(p);
    }
    return out;
}

// A socket with a recording sink connected to a scripted server.
struct ScriptedConnection {
    explicit ScriptedConnection(TestServerScript script, TestServerOptions options = {})
        : server(std::move(script), options) {
        EXPECT_TRUE(server.Start());
        socket.SetEventSink(&sink);
    }
    ~ScriptedConnection() {
        server.Stop();
        socket.CloseForce(kQeCloseOrderly);
    }
    bool Connect() { return socket.Connect(ScriptedTestServer::Address(), server.Port()); }
    // The script's end; its failure text when it did not pass.
    ::testing::AssertionResult ServerPassed(uint32_t timeoutMs = 10000) {
        if (!server.Wait(timeoutMs)) return ::testing::AssertionFailure() << "the script did not end";
        if (!server.Passed()) return ::testing::AssertionFailure() << server.Failure();
        return ::testing::AssertionSuccess();
    }

    ScriptedTestServer server;
    RecordingSink sink;
    QeSocket socket;
};

}  // namespace sockettest
