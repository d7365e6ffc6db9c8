#pragma once
// The script of a scripted test server: what it expects from the client and what it sends,
// step by step, in order. Tests build scripts in code; the testserver program reads them
// from text, one step per line ("#" starts a comment, numbers are decimal, bytes are hex
// digits in pairs):
//
//   accept                          wait for the next connection (key streams restart)
//   expect CAT SUB HEX|-            the next packet: category, sub-id and exact payload
//   expect-any CAT SUB              the next packet with any payload
//   expect-length CAT SUB LEN       the next packet with a whole length of LEN bytes
//   send CAT SUB HEX|- [FLAGS]      frame and send a packet (flags: the header's top 3 bits)
//   send-stream HEX                 bytes through the key stream without framing
//   send-wire HEX                   bytes as they are
//   delay MS                        pause
//   gate N                          wait until the test opens gate N
//   close                           end the connection in order
//   reset                           reset the connection
//   expect-closed                   the client closes; any packet before that fails
//   read-until-closed               take every packet (see Received()) until the client closes
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TestServerStep {
    enum class Kind {
        Accept,
        Expect,
        ExpectAny,
        ExpectLength,
        Send,
        SendStream,
        SendWire,
        Delay,
        Gate,
        Close,
        Reset,
        ExpectClosed,
        ReadUntilClosed,
    };
    Kind kind = Kind::Accept;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t value = 0;  // length, flags, milliseconds or gate number
    std::vector<uint8_t> bytes;
};

class TestServerScript {
public:
    TestServerScript& Accept();
    TestServerScript& Expect(uint8_t category, uint8_t subId, std::vector<uint8_t> payload = {});
    TestServerScript& ExpectAny(uint8_t category, uint8_t subId);
    TestServerScript& ExpectLength(uint8_t category, uint8_t subId, uint32_t length);
    TestServerScript& Send(uint8_t category, uint8_t subId, std::vector<uint8_t> payload = {}, uint8_t flags = 0);
    TestServerScript& SendStream(std::vector<uint8_t> bytes);
    TestServerScript& SendWire(std::vector<uint8_t> bytes);
    TestServerScript& Delay(uint32_t ms);
    TestServerScript& Gate(uint32_t gate);
    TestServerScript& Close();
    TestServerScript& Reset();
    TestServerScript& ExpectClosed();
    TestServerScript& ReadUntilClosed();

    const std::vector<TestServerStep>& Steps() const { return steps_; }

    // Reads the text form; false with the line number and reason in `error`.
    static bool Parse(std::string_view text, TestServerScript* script, std::string* error);
    // One step as a line of the text form (for failure messages).
    static std::string Describe(const TestServerStep& step);
    // Bytes as hex digits, "-" for none; past `limit` bytes the rest shows as "...".
    static std::string HexText(const uint8_t* bytes, size_t count, size_t limit = SIZE_MAX);

private:
    TestServerScript& Add(TestServerStep step);
    std::vector<TestServerStep> steps_;
};
