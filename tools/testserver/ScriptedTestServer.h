#pragma once
// A game server stand-in for tests: it listens on 127.0.0.1 only (on a port the system
// chooses), speaks the packet framing and the socket key stream, and runs a script of
// expected and sent packets on a thread of its own. Anything the script does not expect
// (another packet, a broken header, a close, a time-out) fails the run, with the step and
// what arrived in Failure().
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sync/Sync.h"
#include "testserver/LoopbackServer.h"
#include "testserver/TestServerScript.h"

struct TestServerOptions {
    // Receive buffer of the listening socket and so of its connections (0: the system's).
    // A small one makes a client's sends back up while the script does not read.
    int receiveBufferBytes = 0;
    // How long one step may wait for the client.
    uint32_t stepTimeoutMs = 10000;
    // The port of another server of the run, for "{port:NAME}" in a sent payload; false for
    // an unknown name.
    std::function<bool(const std::string& name, uint16_t* port)> portOf;
};

// A packet the server received, deciphered, header included.
struct TestServerPacket {
    uint8_t category = 0;
    uint8_t subId = 0;
    std::vector<uint8_t> bytes;
};

class RsaKey;

class ScriptedTestServer : public LoopbackServer {
public:
    explicit ScriptedTestServer(TestServerScript script, TestServerOptions options = {});
    ~ScriptedTestServer() override;

    // Listens and starts the script; false when the port cannot be opened.
    bool Start();

    // Lets a "gate" step with this number go on.
    void OpenGate(uint32_t gate);
    // Waits at most `timeoutMs` for the script to end; true when it has.
    bool Wait(uint32_t timeoutMs);
    bool Passed() const;
    std::string Failure() const;
    std::vector<TestServerPacket> Received() const;
    // Stop() ends a script still running (it fails as stopped) and closes every socket.

private:
    enum class ReadResult { Packet, Closed, Failed };

    uint32_t Run() override;
    void OnStopping() override { gateOpened_.notify_all(); }
    bool Step(size_t index, const TestServerStep& step);
    ReadResult ReadPacket(TestServerPacket* packet, std::string* why);
    // The next packet that is not an allowed one; a forbidden one fails.
    ReadResult ReadScriptPacket(TestServerPacket* packet, std::string* why);
    // The login request checked against the step's account and password; "" when it holds.
    std::string CheckIdPass(const TestServerStep& step, const TestServerPacket& p);
    // The RSA blocks of an expect-rsa checked; "" when they hold.
    std::string CheckRsa(const TestServerStep& step, const TestServerPacket& p);
    bool SendAll(std::vector<uint8_t> bytes, bool encipher, std::string* why);
    bool Fail(size_t index, const TestServerStep& step, const std::string& why);

    TestServerScript script_;
    TestServerOptions options_;
    plat::Event done_{true, false};

    uint8_t recvKeyPos_ = 0;
    uint8_t sendKeyPos_ = 0;
    std::vector<uint8_t> input_;  // deciphered bytes not yet split

    std::condition_variable gateOpened_;
    std::set<uint32_t> openGates_;
    bool passed_ = false;
    std::string failure_;
    std::vector<TestServerPacket> received_;
    std::set<uint16_t> allowed_;
    std::set<uint16_t> forbidden_;
    // The key pair whose public key send-public-key sent.
    std::unique_ptr<RsaKey> key_;
};
