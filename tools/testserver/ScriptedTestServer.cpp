/*
 * Plays a TestServerScript against one client connection at a time on the server thread. Run walks
 * the steps in order through Step, stops at the first one that fails, then closes both sockets,
 * records the verdict and sets done_. Incoming bytes are deciphered with the socket key stream as
 * they arrive, and ReadPacket splits them into packets. ReadScriptPacket then filters those
 * packets through the allowed and forbidden sets built by the Allow and Forbid steps. Outgoing
 * bytes go through SendAll with a separate key position. The verdict, the first failure text and
 * the received packets sit under mutex_ for other threads to read.
 */
#include "testserver/ScriptedTestServer.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "common/crypto/QeCipher.h"
#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"
#include "common/io/ByteReader.h"
#include "common/io/ByteWriter.h"
#include "common/network/QeKeyStream.h"
#include "common/network/QePacket.h"

namespace {

using Kind = TestServerStep::Kind;

// Gives the category/subId, the full length and the payload after the header in hex, for failure
// texts.
std::string DescribePacket(const TestServerPacket& p) {
    std::ostringstream o;
    o << int(p.category) << '/' << int(p.subId) << " length " << p.bytes.size() << " payload "
      << TestServerScript::HexText(p.bytes.data() + kQePacketHeaderBytes, p.bytes.size() - kQePacketHeaderBytes,
                                   64);
    return o.str();
}

}  // namespace

ScriptedTestServer::ScriptedTestServer(TestServerScript script, TestServerOptions options)
    : script_(std::move(script)), options_(options) {}

ScriptedTestServer::~ScriptedTestServer() { Stop(); }

namespace {

// Packs the category into the high byte and the subId into the low byte, so 11/1 gives 0x0B01 and
// each pair is one set key.
uint16_t IdOf(uint8_t category, uint8_t subId) { return uint16_t(category << 8 | subId); }

}  // namespace

// Skips packets whose id is in allowed_ and reads on; forbidden_ is checked first, so an id in
// both sets fails.
ScriptedTestServer::ReadResult ScriptedTestServer::ReadScriptPacket(TestServerPacket* packet, std::string* why) {
    for (;;) {
        const ReadResult r = ReadPacket(packet, why);
        if (r != ReadResult::Packet) return r;
        const uint16_t id = IdOf(packet->category, packet->subId);
        if (forbidden_.count(id)) {
            *why = "forbidden " + DescribePacket(*packet);
            return ReadResult::Failed;
        }
        if (!allowed_.count(id)) return r;
    }
}

std::string ScriptedTestServer::CheckIdPass(const TestServerStep& step, const TestServerPacket& p) {
    const std::vector<uint8_t>& b = p.bytes;
    // The login packet must be 11/1 with at least 8 bytes. Byte 4 is the block length, bytes 5 and
    // 6 are the account and password lengths, byte 7 is the language, and the block follows.
    if (p.category != 11 || p.subId != 1 || b.size() < 8) return "got " + DescribePacket(p);
    const uint32_t blockBytes = b[4];
    // The block must fill the rest exactly: a 40-byte block needs a 48-byte packet.
    if (b.size() != 8 + blockBytes) return "block length " + std::to_string(blockBytes) + " in " + DescribePacket(p);
    if (b[5] != step.account.size() || b[6] != step.password.size())
        return "lengths " + std::to_string(b[5]) + " and " + std::to_string(b[6]);
    if (step.flags != TestServerStep::kAnyLanguage && b[7] != step.flags) return "language " + std::to_string(b[7]);
    std::vector<uint8_t> expected;
    // The expected plaintext is the account, then the password, with a zero byte after each
    // character: "ab" becomes 61 00 62 00.
    for (char ch : step.account + step.password) expected.insert(expected.end(), {uint8_t(ch), 0});
    std::vector<uint8_t> block(b.begin() + 8, b.end());
    std::vector<uint8_t> opened;
    // "rsa" decrypts with the pair from an earlier SendPublicKey step, and n shrinks to the
    // plaintext length.
    if (step.cipher == "rsa") {
        if (!key_) return "no key pair was sent";
        uint32_t n = uint32_t(block.size());
        if (!key_->Decrypt(block.data(), &n)) return "the block does not decrypt";
        opened.assign(block.begin(), block.begin() + n);
    } else {
        // Any other name goes to QeCipher::Create, with the step's value as the key index. After
        // the check byte holds, the output is cut to the expected length, so bytes past it are not
        // compared.
        std::unique_ptr<QeCipher> cipher(QeCipher::Create(step.cipher.c_str()));
        cipher->SetDecryptKeyIndex(uint8_t(step.value));
        opened.resize(block.size());
        if (!cipher->Decrypt(block.data(), uint32_t(block.size()), opened.data())) return "the block does not decrypt";
        if (!cipher->Verify(opened.data(), uint32_t(opened.size()))) return "the check byte does not hold";
        opened.resize(std::min(opened.size(), expected.size()));
    }
    if (opened != expected) return "the account and password read " + TestServerScript::HexText(opened.data(), opened.size());
    return {};
}

std::string ScriptedTestServer::CheckRsa(const TestServerStep& step, const TestServerPacket& p) {
    if (p.category != step.category || p.subId != step.subId) return "got " + DescribePacket(p);
    if (!key_) return "no key pair was sent";
    size_t end = 0;
    // The payload must end exactly at the furthest block end: blocks at 0 and at 64, each 64 bytes
    // long, need a 128-byte payload.
    for (const TestServerStep::RsaBlock& b : step.blocks) end = std::max(end, size_t(b.offset) + b.length);
    if (p.bytes.size() != kQePacketHeaderBytes + end)
        return "length " + std::to_string(p.bytes.size()) + ", not " + std::to_string(kQePacketHeaderBytes + end);
    for (const TestServerStep::RsaBlock& b : step.blocks) {
        const auto from = p.bytes.begin() + std::ptrdiff_t(kQePacketHeaderBytes + b.offset);
        std::vector<uint8_t> block(from, from + b.length);
        uint32_t n = uint32_t(block.size());
        // Rejecting n above the block size keeps the text compare inside the decrypted buffer.
        if (!key_->Decrypt(block.data(), &n) || n > block.size())
            return "the block at " + std::to_string(b.offset) + " does not decrypt";
        if (std::string(block.begin(), block.begin() + n) != b.text)
            return "the block at " + std::to_string(b.offset) + " reads " + TestServerScript::HexText(block.data(), n);
    }
    return {};
}

bool ScriptedTestServer::Start() { return LoopbackServer::Start(options_.receiveBufferBytes); }

// A gate opened before its step runs stays open, since openGates_ is never cleared; notify_all
// wakes a Gate step already waiting.
void ScriptedTestServer::OpenGate(uint32_t gate) {
    std::lock_guard lock(mutex_);
    openGates_.insert(gate);
    gateOpened_.notify_all();
}

// True only when Run has set done_ within the time.
bool ScriptedTestServer::Wait(uint32_t timeoutMs) { return done_.Wait(timeoutMs) == plat::kWaitObject0; }

bool ScriptedTestServer::Passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
}

std::string ScriptedTestServer::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::vector<TestServerPacket> ScriptedTestServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

uint32_t ScriptedTestServer::Run() {
    const std::vector<TestServerStep>& steps = script_.Steps();
    bool ok = true;
    for (size_t i = 0; ok && i < steps.size(); ++i) ok = Step(i, steps[i]);
    CloseConnection();
    plat::CloseSocket(listener_);
    {
        std::lock_guard lock(mutex_);
        // passed_ is written before done_ is set, so a caller whose Wait returned true reads the
        // final verdict.
        passed_ = ok;
    }
    done_.Set();
    return ok ? 0 : 1;
}

// Keeps only the first failure, prefixed with the one-based step number and the step's
// description. It always answers false, so callers can write "ok || Fail(...)".
bool ScriptedTestServer::Fail(size_t index, const TestServerStep& step, const std::string& why) {
    std::lock_guard lock(mutex_);
    if (failure_.empty())
        failure_ = "step " + std::to_string(index + 1) + " (" + TestServerScript::Describe(step) + "): " + why;
    return false;
}

// Returns a packet as soon as input_ holds a whole one and leaves any later bytes for the next
// call; otherwise it receives more. The first 16 bits, masked with kQePacketLengthMask, give the
// length including the header.
ScriptedTestServer::ReadResult ScriptedTestServer::ReadPacket(TestServerPacket* packet, std::string* why) {
    for (;;) {
        if (input_.size() >= kQePacketHeaderBytes) {
            ByteReader header(input_.data(), input_.size());
            const uint32_t length = header.U16() & kQePacketLengthMask;
            // A length outside the allowed range means the stream has lost its framing, so the
            // read fails instead of waiting for bytes.
            if (length < kQePacketMinBytes || length > kQePacketMaxBytes) {
                *why = "broken header, length " + std::to_string(length);
                return ReadResult::Failed;
            }
            if (input_.size() >= length) {
                packet->category = input_[2];
                packet->subId = input_[3];
                packet->bytes.assign(input_.begin(), input_.begin() + length);
                input_.erase(input_.begin(), input_.begin() + length);
                // Every packet is recorded for Received(), including allowed ones that are skipped
                // later.
                std::lock_guard lock(mutex_);
                received_.push_back(*packet);
                return ReadResult::Packet;
            }
        }
        uint8_t chunk[16384];
        const int n = plat::Recv(Connection(), chunk, sizeof chunk, options_.stepTimeoutMs);
        // A close between packets reads as Closed; a close that leaves a partial packet in input_
        // fails.
        if (n == 0) {
            if (!input_.empty()) *why = "closed inside a packet";
            return input_.empty() ? ReadResult::Closed : ReadResult::Failed;
        }
        if (n < 0) {
            const uint32_t error = plat::WSAGetLastError();
            // A reset counts as a close, the same as an orderly one.
            if (error == plat::kWsaEConnReset) return ReadResult::Closed;
            *why = error == plat::kWsaETimedOut ? "timed out" : "receive failed (" + std::to_string(error) + ")";
            return ReadResult::Failed;
        }
        // Deciphering each chunk in arrival order keeps recvKeyPos_ in step with the client's
        // stream.
        QeApplyKeyStream(chunk, size_t(n), QeSocketKeyTable(), &recvKeyPos_);
        input_.insert(input_.end(), chunk, chunk + n);
    }
}

// The bytes go out in one timed Send, and a short send fails. Only enciphered sends advance
// sendKeyPos_, so SendWire bytes leave the key stream where it was.
bool ScriptedTestServer::SendAll(std::vector<uint8_t> bytes, bool encipher, std::string* why) {
    if (encipher) QeApplyKeyStream(bytes.data(), bytes.size(), QeSocketKeyTable(), &sendKeyPos_);
    if (plat::Send(Connection(), bytes.data(), int(bytes.size()), options_.stepTimeoutMs) == int(bytes.size()))
        return true;
    *why = "send failed (" + std::to_string(plat::WSAGetLastError()) + ")";
    return false;
}

// stopping_ is checked before each step, so a stop between steps fails the script as stopped.
bool ScriptedTestServer::Step(size_t index, const TestServerStep& step) {
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
    }
    if (stopping) return Fail(index, step, "stopped");
    std::string why;
    switch (step.kind) {
    case Kind::Accept: {
        // Drops any previous connection and restarts both key positions and the input buffer,
        // because each connection's key stream starts over.
        CloseConnection();
        const plat::SOCKET c = plat::Accept(listener_, nullptr, options_.stepTimeoutMs);
        if (c == plat::kInvalidSocket) return Fail(index, step, "no connection");
        if (!AdoptConnection(c)) return Fail(index, step, "stopped");
        recvKeyPos_ = kQeKeyStreamStart;
        sendKeyPos_ = kQeKeyStreamStart;
        input_.clear();
        return true;
    }
    case Kind::Expect:
    case Kind::ExpectAny:
    case Kind::ExpectLength: {
        TestServerPacket p;
        const ReadResult r = ReadScriptPacket(&p, &why);
        if (r == ReadResult::Closed) return Fail(index, step, "the client closed the connection");
        if (r == ReadResult::Failed) return Fail(index, step, why);
        bool match = p.category == step.category && p.subId == step.subId;
        if (step.kind == Kind::Expect) {
            match = match && p.bytes.size() == kQePacketHeaderBytes + step.bytes.size();
            for (size_t i = 0; match && i < step.bytes.size(); ++i)
                match = (!step.mask.empty() && !step.mask[i]) || step.bytes[i] == p.bytes[kQePacketHeaderBytes + i];
        }
        // ExpectLength compares the whole packet length, header included, with the step's value.
        if (step.kind == Kind::ExpectLength) match = match && p.bytes.size() == step.value;
        return match || Fail(index, step, "got " + DescribePacket(p));
    }
    case Kind::Send: {
        std::vector<uint8_t> payload = step.bytes;
        for (const auto& [offset, name] : step.portRefs) {
            uint16_t port = 0;
            if (!options_.portOf || !options_.portOf(name, &port)) return Fail(index, step, "no server " + name);
            // Ports are written low byte first at the offset: port 0x1F90 becomes 90 1F.
            payload[offset] = uint8_t(port);
            payload[offset + 1] = uint8_t(port >> 8);
        }
        ByteWriter w;
        const uint32_t length = kQePacketHeaderBytes + uint32_t(step.bytes.size());
        // The top three bits carry value & 7 and the rest carry the length: value 2 with a 10-byte
        // packet gives 0x400A.
        w.U16(uint16_t((step.value & 7) << 13 | (length & kQePacketLengthMask)));
        w.U8(step.category);
        w.U8(step.subId);
        w.Raw(payload.data(), payload.size());
        return SendAll(w.Take(), true, &why) || Fail(index, step, why);
    }
    case Kind::SendPublicKey: {
        // A new key pair replaces any earlier one, and later ExpectIdPass and ExpectRsa steps
        // decrypt with it.
        key_ = std::make_unique<RsaKey>();
        key_->SetCrypter(&RsaCrypter::Instance());
        uint32_t length = kRsaPublicKeyBlobBytes;
        if (!key_->CreateKey() || !key_->ExportPublicKey(&length)) return Fail(index, step, "no key pair");
        ByteWriter w;
        w.U16(uint16_t(kQePacketHeaderBytes + length));
        w.U8(step.category);
        w.U8(step.subId);
        w.Raw(RsaKey::PublicKeyBlob(), length);
        return SendAll(w.Take(), true, &why) || Fail(index, step, why);
    }
    case Kind::ExpectIdPass: {
        TestServerPacket p;
        const ReadResult r = ReadScriptPacket(&p, &why);
        if (r == ReadResult::Closed) return Fail(index, step, "the client closed the connection");
        if (r == ReadResult::Failed) return Fail(index, step, why);
        why = CheckIdPass(step, p);
        return why.empty() || Fail(index, step, why);
    }
    case Kind::ExpectRsa: {
        TestServerPacket p;
        const ReadResult r = ReadScriptPacket(&p, &why);
        if (r == ReadResult::Closed) return Fail(index, step, "the client closed the connection");
        if (r == ReadResult::Failed) return Fail(index, step, why);
        why = CheckRsa(step, p);
        return why.empty() || Fail(index, step, why);
    }
    case Kind::Allow: allowed_.insert(IdOf(step.category, step.subId)); return true;
    case Kind::EndAllow: allowed_.erase(IdOf(step.category, step.subId)); return true;
    case Kind::Forbid: forbidden_.insert(IdOf(step.category, step.subId)); return true;
    case Kind::EndForbid: forbidden_.erase(IdOf(step.category, step.subId)); return true;
    case Kind::SendStream: return SendAll(step.bytes, true, &why) || Fail(index, step, why);
    case Kind::SendWire: return SendAll(step.bytes, false, &why) || Fail(index, step, why);
    case Kind::Delay: {
        // Waiting on an event that nothing sets works as a sleep of the step's value in
        // milliseconds.
        plat::Event never(true, false);
        never.Wait(step.value);
        return true;
    }
    case Kind::Gate: {
        std::unique_lock lock(mutex_);
        // Waits up to the step time-out for the gate number to appear or for a stop to begin;
        // OnStopping's notify_all wakes it for a stop.
        const bool open = gateOpened_.wait_for(lock, std::chrono::milliseconds(options_.stepTimeoutMs), [&] {
            return stopping_ || openGates_.count(step.value) != 0;
        });
        if (stopping_) {
            // The lock is released first because Fail takes mutex_ itself.
            lock.unlock();
            return Fail(index, step, "stopped");
        }
        if (!open) {
            lock.unlock();
            return Fail(index, step, "the gate was not opened");
        }
        return true;
    }
    case Kind::Close:
        // Only the sending side: the client's bytes still in flight are read (or dropped)
        // without turning the close into a reset.
        plat::Shutdown(Connection(), plat::kSdSend);
        return true;
    case Kind::Reset:
        // A zero linger time makes the close abort the connection instead of closing it in order.
        plat::SetLinger(Connection(), true, 0);
        CloseConnection();
        return true;
    case Kind::ExpectClosed: {
        TestServerPacket p;
        const ReadResult r = ReadScriptPacket(&p, &why);
        // Allowed packets are skipped; any other packet before the close fails the step.
        if (r == ReadResult::Closed) return true;
        if (r == ReadResult::Packet) return Fail(index, step, "got " + DescribePacket(p) + " before the close");
        return Fail(index, step, why);
    }
    case Kind::ReadUntilClosed:
        // Reads and records packets until the client closes; forbidden ones still fail.
        for (;;) {
            TestServerPacket p;
            const ReadResult r = ReadScriptPacket(&p, &why);
            if (r == ReadResult::Closed) return true;
            if (r == ReadResult::Failed) return Fail(index, step, why);
        }
    }
    return Fail(index, step, "unknown step");
}
