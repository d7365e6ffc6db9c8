#pragma once
// The script of a scripted test server: what it expects from the client and what it sends,
// step by step, in order. Tests build scripts in code; the testserver program reads them
// from text, one step per line, in the grammar of kTestServerScriptGrammar (which
// `testserver --help` prints).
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
        Allow,
        EndAllow,
        Forbid,
        EndForbid,
        SendPublicKey,
        ExpectIdPass,
        ExpectRsa,
    };
    Kind kind = Kind::Accept;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t value = 0;  // length, flags, milliseconds, gate number, key index or language
    std::vector<uint8_t> bytes;
    // For expect: 1 for each byte that must equal `bytes`, 0 for one that may be anything
    // (empty: every byte must).
    std::vector<uint8_t> mask;
    // For send: the 2-byte ports of named servers, written at their payload offsets.
    std::vector<std::pair<uint32_t, std::string>> portRefs;
    // For expect-idpass: cipher, account and password; `value` is the key index, `flags`
    // the language (kAnyLanguage for any).
    std::string cipher, account, password;
    uint32_t flags = 0;
    // For expect-rsa: each RSA block of the payload (offset and length counted in the payload)
    // and the bytes it must decrypt to.
    struct RsaBlock {
        uint32_t offset = 0;
        uint32_t length = 0;
        std::string text;
    };
    std::vector<RsaBlock> blocks;
    static constexpr uint32_t kAnyLanguage = 0xFFFFFFFF;
};

struct TestServerNamedScript;

// The text form, as the usage shows it.
extern const char kTestServerScriptGrammar[];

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
    // An expect whose `mask` marks the bytes that must match (1) and the free ones (0).
    TestServerScript& ExpectMasked(uint8_t category, uint8_t subId, std::vector<uint8_t> payload,
                                   std::vector<uint8_t> mask);
    TestServerScript& SendWithPorts(uint8_t category, uint8_t subId, std::vector<uint8_t> payload,
                                    std::vector<std::pair<uint32_t, std::string>> portRefs);
    TestServerScript& Allow(uint8_t category, uint8_t subId);
    TestServerScript& EndAllow(uint8_t category, uint8_t subId);
    TestServerScript& Forbid(uint8_t category, uint8_t subId);
    TestServerScript& EndForbid(uint8_t category, uint8_t subId);
    // The key pair's public key as category/sub-id (11/13 for the login, 51/47 for the zone
    // server's character passwords).
    TestServerScript& SendPublicKey(uint8_t category = 11, uint8_t subId = 13);
    // The next packet CAT/SUB: each block decrypts with the key pair sent to its text, and
    // the payload ends with the last block.
    TestServerScript& ExpectRsa(uint8_t category, uint8_t subId, std::vector<TestServerStep::RsaBlock> blocks);
    TestServerScript& ExpectIdPass(std::string cipher, uint8_t keyIndex, std::string account, std::string password,
                                   uint32_t language = TestServerStep::kAnyLanguage);

    const std::vector<TestServerStep>& Steps() const { return steps_; }

    // Reads the text form; false with the line number and reason in `error`.
    static bool Parse(std::string_view text, TestServerScript* script, std::string* error);
    // One step as a line of the text form (for failure messages).
    static std::string Describe(const TestServerStep& step);
    // Bytes as hex digits, "-" for none; past `limit` bytes the rest shows as "...".
    static std::string HexText(const uint8_t* bytes, size_t count, size_t limit = SIZE_MAX);

    // A run's servers in order: each name with its script. A text without "server" lines is
    // one server with an empty name.
    static bool ParseRun(std::string_view text, std::vector<TestServerNamedScript>* run, std::string* error);

private:
    TestServerScript& Add(TestServerStep step);
    std::vector<TestServerStep> steps_;
};

// One server of a run: its name and its script.
struct TestServerNamedScript {
    std::string name;
    TestServerScript script;
};
