/*
 * Turns the text form of a test-server script into TestServerStep records and back again. Parse
 * reads one server's steps line by line, checks each word with the small helpers below and appends
 * through the same chaining builders that tests call directly. ParseRun splits a multi-server text
 * into named sections and hands each to Parse with its line numbers kept. Describe and HexText go
 * the other way, rendering a step as a line of the same grammar for failure messages, and every
 * builder funnels through Add, so steps keep the order in which they were added.
 */
#include "testserver/TestServerScript.h"

#include <algorithm>
#include <charconv>
#include <sstream>

// Help text for the forms Parse accepts; a new step kind needs a line here as well as a branch in
// Parse so the two describe the same grammar.
const char kTestServerScriptGrammar[] =
    "script lines (\"#\" starts a comment, numbers are decimal, bytes are hex digits in pairs):\n"
    "  accept                          wait for the next connection (key streams restart)\n"
    "  expect CAT SUB HEX|-            the next packet: category, sub-id and exact payload (\"??\"\n"
    "                                  for a byte that may be anything, such as a time)\n"
    "  expect-any CAT SUB              the next packet with any payload\n"
    "  expect-length CAT SUB LEN       the next packet with a whole length of LEN bytes\n"
    "  send CAT SUB HEX|- [FLAGS]      frame and send a packet (flags: the header's top 3 bits);\n"
    "                                  \"{port:NAME}\" in HEX stands for the 2-byte port of the\n"
    "                                  run's server NAME\n"
    "  send-stream HEX                 bytes through the key stream without framing\n"
    "  send-wire HEX                   bytes as they are\n"
    "  delay MS                        pause\n"
    "  gate N                          wait until the test opens gate N\n"
    "  close                           end the connection in order\n"
    "  reset                           reset the connection\n"
    "  expect-closed                   the client closes; any packet before that fails\n"
    "  read-until-closed               take every packet (the test reads them) until the client closes\n"
    "  allow CAT SUB                   from here packets CAT/SUB may come anywhere and are taken\n"
    "  end-allow CAT SUB               by the step that reads them as if they had not come\n"
    "  forbid CAT SUB                  from here a packet CAT/SUB fails the script\n"
    "  end-forbid CAT SUB\n"
    "  send-public-key [CAT SUB]       make an RSA key pair and send its public key (11/13, or\n"
    "                                  CAT/SUB: 51 47 for the character passwords)\n"
    "  expect-rsa CAT SUB OFFSET LENGTH TEXT [OFFSET LENGTH TEXT]...\n"
    "                                  the next packet CAT/SUB whose payload holds at OFFSET an\n"
    "                                  RSA block of LENGTH bytes that decrypts with the pair sent\n"
    "                                  to TEXT (\"\\0\" a zero byte, \"-\" nothing), for each block,\n"
    "                                  and ends with the last block\n"
    "  expect-idpass CIPHER INDEX ACCOUNT PASSWORD LANGUAGE\n"
    "                                  the next packet is the login 11/1 with that account and\n"
    "                                  password, enciphered by CIPHER (\"xor\", \"tea\", \"rsa\" with\n"
    "                                  the pair sent, anything else plain) from key index INDEX\n"
    "                                  (hex) and sealed; LANGUAGE the index at +7 (\"-\": any)\n"
    "\n"
    "A run of several servers (login and zone servers) puts each one's steps after a line\n"
    "\"server NAME\"; a text without such lines is one server's script.\n";

namespace {

using Kind = TestServerStep::Kind;

// Splits on spaces, tabs and carriage returns, so CRLF lines lose their CR, and runs of separators
// give no empty words: "send\t1  2\r" gives send, 1 and 2.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Accepts only a whole decimal word no greater than max: "256" with max 255, "12x", "-1", an empty
// word and anything beyond uint32_t all fail, and out is written only on success.
bool Number(std::string_view word, uint32_t max, uint32_t* out) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v > max) return false;
    *out = v;
    return true;
}

// Either case is accepted; -1 marks any other character, which every caller treats as a parse
// error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits in pairs; "-" is no bytes.
bool Hex(std::string_view word, std::vector<uint8_t>* out) {
    out->clear();
    if (word == "-") return true;
    // An odd count of digits cannot form pairs, so "abc" fails while "0a1F" gives 0x0a 0x1f; a bad
    // digit midway fails with the bytes read so far left in out.
    if (word.size() % 2 != 0) return false;
    for (size_t i = 0; i < word.size(); i += 2) {
        const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// Hex digits in pairs with "??" for a free byte; `mask` gets 1 for fixed bytes, 0 for free.
bool MaskedHex(std::string_view word, std::vector<uint8_t>* out, std::vector<uint8_t>* mask) {
    out->clear();
    mask->clear();
    if (word == "-") return true;
    if (word.size() % 2 != 0) return false;
    bool any = false;
    for (size_t i = 0; i < word.size(); i += 2) {
        if (word[i] == '?' && word[i + 1] == '?') {
            out->push_back(0);
            mask->push_back(0);
            any = true;
            continue;
        }
        const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
        mask->push_back(1);
    }
    // With no free byte the mask is emptied, the form that means every byte must match and that
    // Describe prints as plain hex.
    if (!any) mask->clear();
    return true;
}

// Hex digits in pairs with "{port:NAME}" tokens, each 2 bytes whose offset goes to `refs`.
bool HexWithPorts(std::string_view word, std::vector<uint8_t>* out, std::vector<std::pair<uint32_t, std::string>>* refs) {
    out->clear();
    refs->clear();
    if (word == "-") return true;
    size_t i = 0;
    while (i < word.size()) {
        // A token reserves two zero bytes at the current offset and records that offset with the
        // name: "01{port:zone}02" gives 01 00 00 02 with the ref (1, zone).
        if (word[i] == '{') {
            const size_t close = word.find('}', i);
            constexpr std::string_view kPort = "{port:";
            // Only the "{port:" prefix is allowed and the name runs to the first closing brace; an
            // unclosed brace or an empty name fails.
            if (close == std::string_view::npos || word.substr(i, kPort.size()) != kPort) return false;
            const std::string name(word.substr(i + kPort.size(), close - i - kPort.size()));
            if (name.empty()) return false;
            refs->push_back({uint32_t(out->size()), name});
            out->insert(out->end(), {0, 0});
            i = close + 1;
            continue;
        }
        // Outside tokens digits still come in pairs, so a lone digit at the end or just before a
        // brace fails.
        if (i + 1 >= word.size()) return false;
        const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
        i += 2;
    }
    return true;
}

// The text of an RSA block: "-" is empty, "\\0" a zero byte, "\\\\" a backslash; another
// escape is refused.
bool RsaText(std::string_view word, std::string* out) {
    out->clear();
    if (word == "-") return true;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out->push_back(word[i]);
            continue;
        }
        // A backslash at the end or before any character other than 0 or a backslash fails, so
        // ab\0 gives three bytes, the last one zero.
        if (i + 1 >= word.size() || (word[i + 1] != '0' && word[i + 1] != '\\')) return false;
        out->push_back(word[++i] == '0' ? '\0' : '\\');
    }
    return true;
}

// Inverse of RsaText for Describe: zero bytes and backslashes are escaped and an empty text is
// written as "-".
std::string RsaTextWord(const std::string& text) {
    if (text.empty()) return "-";
    std::string word;
    for (char c : text) {
        if (c == '\0') word += "\\0";
        else if (c == '\\') word += "\\\\";
        else word += c;
    }
    return word;
}

}  // namespace

// Every builder appends through here and returns the script, so calls chain, as in
// script.Accept().Expect(11, 1).
TestServerScript& TestServerScript::Add(TestServerStep step) {
    steps_.push_back(std::move(step));
    return *this;
}

TestServerScript& TestServerScript::Accept() { return Add({Kind::Accept}); }
// The braces fill the step's fields in order: kind, category, sub-id, value, bytes; an expect
// built here has an empty mask, so every payload byte must match.
TestServerScript& TestServerScript::Expect(uint8_t category, uint8_t subId, std::vector<uint8_t> payload) {
    return Add({Kind::Expect, category, subId, 0, std::move(payload)});
}
TestServerScript& TestServerScript::ExpectAny(uint8_t category, uint8_t subId) {
    return Add({Kind::ExpectAny, category, subId});
}
TestServerScript& TestServerScript::ExpectLength(uint8_t category, uint8_t subId, uint32_t length) {
    return Add({Kind::ExpectLength, category, subId, length});
}
// The flags go into value, the field Describe prints after the payload when it is nonzero.
TestServerScript& TestServerScript::Send(uint8_t category, uint8_t subId, std::vector<uint8_t> payload,
                                         uint8_t flags) {
    return Add({Kind::Send, category, subId, flags, std::move(payload)});
}
TestServerScript& TestServerScript::SendStream(std::vector<uint8_t> bytes) {
    return Add({Kind::SendStream, 0, 0, 0, std::move(bytes)});
}
TestServerScript& TestServerScript::SendWire(std::vector<uint8_t> bytes) {
    return Add({Kind::SendWire, 0, 0, 0, std::move(bytes)});
}
// Delay and Gate keep their number in value, with category and sub-id left zero.
TestServerScript& TestServerScript::Delay(uint32_t ms) { return Add({Kind::Delay, 0, 0, ms}); }
TestServerScript& TestServerScript::Gate(uint32_t gate) { return Add({Kind::Gate, 0, 0, gate}); }
TestServerScript& TestServerScript::Close() { return Add({Kind::Close}); }
TestServerScript& TestServerScript::Reset() { return Add({Kind::Reset}); }
TestServerScript& TestServerScript::ExpectClosed() { return Add({Kind::ExpectClosed}); }
TestServerScript& TestServerScript::ReadUntilClosed() { return Add({Kind::ReadUntilClosed}); }
// The same step kind as Expect; only the mask differs, so an empty mask here behaves like Expect.
TestServerScript& TestServerScript::ExpectMasked(uint8_t category, uint8_t subId, std::vector<uint8_t> payload,
                                                 std::vector<uint8_t> mask) {
    TestServerStep step{Kind::Expect, category, subId, 0, std::move(payload)};
    step.mask = std::move(mask);
    return Add(std::move(step));
}
// Builds a send with flags 0 and attaches the port refs, as Parse's send line does when it holds
// {port:NAME} tokens.
TestServerScript& TestServerScript::SendWithPorts(uint8_t category, uint8_t subId, std::vector<uint8_t> payload,
                                                  std::vector<std::pair<uint32_t, std::string>> portRefs) {
    TestServerStep step{Kind::Send, category, subId, 0, std::move(payload)};
    step.portRefs = std::move(portRefs);
    return Add(std::move(step));
}
TestServerScript& TestServerScript::Allow(uint8_t category, uint8_t subId) { return Add({Kind::Allow, category, subId}); }
TestServerScript& TestServerScript::EndAllow(uint8_t category, uint8_t subId) {
    return Add({Kind::EndAllow, category, subId});
}
TestServerScript& TestServerScript::Forbid(uint8_t category, uint8_t subId) {
    return Add({Kind::Forbid, category, subId});
}
TestServerScript& TestServerScript::EndForbid(uint8_t category, uint8_t subId) {
    return Add({Kind::EndForbid, category, subId});
}
TestServerScript& TestServerScript::SendPublicKey(uint8_t category, uint8_t subId) {
    return Add({Kind::SendPublicKey, category, subId});
}
TestServerScript& TestServerScript::ExpectRsa(uint8_t category, uint8_t subId,
                                              std::vector<TestServerStep::RsaBlock> blocks) {
    TestServerStep step{Kind::ExpectRsa, category, subId};
    step.blocks = std::move(blocks);
    return Add(std::move(step));
}
TestServerScript& TestServerScript::ExpectIdPass(std::string cipher, uint8_t keyIndex, std::string account,
                                                 std::string password, uint32_t language) {
    // Category and sub-id are fixed at 11/1; the key index goes into value and the language into
    // flags, the fields Describe reads back.
    TestServerStep step{Kind::ExpectIdPass, 11, 1, keyIndex};
    step.cipher = std::move(cipher);
    step.account = std::move(account);
    step.password = std::move(password);
    step.flags = language;
    return Add(std::move(step));
}

// Builds into a local script and assigns *script only at the end, so a failed parse leaves the
// caller's script untouched; error may be null.
bool TestServerScript::Parse(std::string_view text, TestServerScript* script, std::string* error) {
    TestServerScript out;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        // Lines are counted from 1 and split on '\n'; a last line without a newline is still read.
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Everything from '#' on is dropped, so a blank or comment-only line is skipped below
        // without adding a step.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> w = Words(line);
        if (w.empty()) continue;
        // Reports "line N: why" with N counted over the text given, which ParseRun pads so that N
        // matches the whole run.
        auto fail = [&](const char* why) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        uint32_t a = 0, b = 0, c = 0;
        std::vector<uint8_t> bytes;
        const std::string_view op = w[0];
        const size_t n = w.size();
        // Each branch tests both the word and its field count, so a known word with the wrong
        // count reaches the final generic error.
        if ((op == "accept" || op == "close" || op == "reset" || op == "expect-closed" ||
             op == "read-until-closed") &&
            n == 1) {
            if (op == "accept") out.Accept();
            if (op == "close") out.Close();
            if (op == "reset") out.Reset();
            if (op == "expect-closed") out.ExpectClosed();
            if (op == "read-until-closed") out.ReadUntilClosed();
        } else if (op == "expect" && n == 4) {
            // Category and sub-id are one byte each, so values above 255 are refused.
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            std::vector<uint8_t> mask;
            if (!MaskedHex(w[3], &bytes, &mask)) return fail("bad payload");
            out.ExpectMasked(uint8_t(a), uint8_t(b), bytes, mask);
        } else if ((op == "allow" || op == "end-allow" || op == "forbid" || op == "end-forbid") && n == 3) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            if (op == "allow") out.Allow(uint8_t(a), uint8_t(b));
            if (op == "end-allow") out.EndAllow(uint8_t(a), uint8_t(b));
            if (op == "forbid") out.Forbid(uint8_t(a), uint8_t(b));
            if (op == "end-forbid") out.EndForbid(uint8_t(a), uint8_t(b));
        } else if (op == "send-public-key" && (n == 1 || n == 3)) {
            if (n == 3 && (!Number(w[1], 255, &a) || !Number(w[2], 255, &b))) return fail("bad category or sub-id");
            if (n == 1) out.SendPublicKey();
            else out.SendPublicKey(uint8_t(a), uint8_t(b));
        } else if (op == "expect-rsa" && n >= 6 && (n - 3) % 3 == 0) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            std::vector<TestServerStep::RsaBlock> blocks;
            for (size_t i = 3; i < n; i += 3) {
                TestServerStep::RsaBlock block;
                // A block must be non-empty and end within 4092 bytes, the same bound as a send
                // payload.
                if (!Number(w[i], 4092, &block.offset) || !Number(w[i + 1], 4092, &block.length) || block.length == 0 ||
                    block.offset + block.length > 4092)
                    return fail("bad block");
                if (!RsaText(w[i + 2], &block.text)) return fail("bad text");
                blocks.push_back(std::move(block));
            }
            out.ExpectRsa(uint8_t(a), uint8_t(b), std::move(blocks));
        } else if (op == "expect-idpass" && n == 6) {
            uint32_t language = TestServerStep::kAnyLanguage;
            std::vector<uint8_t> index;
            // The key index is exactly one hex byte: "0a" gives 10, while "a" or "0a0b" fail.
            if (!Hex(w[2], &index) || index.size() != 1) return fail("bad key index");
            // "-" keeps kAnyLanguage; anything else must be a number up to 255.
            if (w[5] != "-" && !Number(w[5], 255, &language)) return fail("bad language");
            out.ExpectIdPass(std::string(w[1]), index[0], std::string(w[3]), std::string(w[4]), language);
        } else if (op == "expect-any" && n == 3) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            out.ExpectAny(uint8_t(a), uint8_t(b));
        } else if (op == "expect-length" && n == 4) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            // The whole length runs from 4 to 4096, and 4096 is 4 more than the largest payload a
            // send accepts.
            if (!Number(w[3], 4096, &c) || c < 4) return fail("bad length");
            out.ExpectLength(uint8_t(a), uint8_t(b), c);
        } else if (op == "send" && (n == 4 || n == 5)) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            std::vector<std::pair<uint32_t, std::string>> refs;
            // The size is checked after tokens are expanded, so each port token counts two bytes
            // toward the 4092 limit.
            if (!HexWithPorts(w[3], &bytes, &refs) || bytes.size() > 4092) return fail("bad payload");
            // Flags run from 0 to 7; with only four fields c stays 0.
            if (n == 5 && !Number(w[4], 7, &c)) return fail("bad flags");
            out.Send(uint8_t(a), uint8_t(b), bytes, uint8_t(c));
            // Send takes no refs, so they are attached to the step it just appended.
            out.steps_.back().portRefs = std::move(refs);
        } else if ((op == "send-stream" || op == "send-wire") && n == 2) {
            // "-" parses to no bytes, which these steps refuse.
            if (!Hex(w[1], &bytes) || bytes.empty()) return fail("bad bytes");
            if (op == "send-stream")
                out.SendStream(bytes);
            else
                out.SendWire(bytes);
        } else if (op == "delay" && n == 2) {
            // Delays go up to 60000 ms; gate numbers on the next branch go up to 1000000.
            if (!Number(w[1], 60000, &a)) return fail("bad delay");
            out.Delay(a);
        } else if (op == "gate" && n == 2) {
            if (!Number(w[1], 1000000, &a)) return fail("bad gate");
            out.Gate(a);
        } else {
            return fail("unknown step or wrong number of fields");
        }
    }
    *script = std::move(out);
    return true;
}

// Collects every section's name and text first, then parses them in order; the first failing
// section stops the run, and *run is written only when all of them parse.
bool TestServerScript::ParseRun(std::string_view text, std::vector<TestServerNamedScript>* run, std::string* error) {
    // Each "server NAME" line starts a section; a section is parsed with the other lines
    // blanked, so its errors name the lines of the whole text.
    std::vector<std::pair<std::string, std::string>> sections;
    size_t lineNo = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        ++lineNo;
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const std::vector<std::string_view> w = Words(line.substr(0, line.find('#')));
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // A server line needs exactly one name, and a name already used earlier is refused.
        if (!w.empty() && w[0] == "server") {
            if (w.size() != 2) return fail("a server needs one name");
            for (const auto& section : sections)
                if (section.first == w[1]) return fail("server " + std::string(w[1]) + " twice");
            sections.push_back({std::string(w[1]), std::string()});
        } else if (!w.empty() && sections.empty() && text.find("\nserver ") != std::string_view::npos) {
            return fail("a step before the first server");
        }
        // Every open section gets one newline per line but only the newest gets the line's text,
        // and the server line itself stays blank, so each section spans the text from its server
        // line on with other servers' lines empty.
        for (auto& section : sections) {
            if (&section == &sections.back() && !(w.size() == 2 && w[0] == "server")) section.second.append(line);
            section.second.push_back('\n');
        }
    }
    std::vector<TestServerNamedScript> out;
    // No server lines: the whole text is one script with an empty name.
    if (sections.empty()) {
        TestServerNamedScript one;
        if (!Parse(text, &one.script, error)) return false;
        out.push_back(std::move(one));
    }
    for (auto& [name, body] : sections) {
        TestServerNamedScript one;
        one.name = name;
        // The section's text starts at the first line of the whole.
        const std::string padded = std::string(lineNo - size_t(std::count(body.begin(), body.end(), '\n')), '\n') + body;
        if (!Parse(padded, &one.script, error)) {
            if (error) *error = "server " + name + ", " + *error;
            return false;
        }
        out.push_back(std::move(one));
    }
    *run = std::move(out);
    return true;
}

// Two lowercase digits per byte, at most limit bytes: ab 01 02 with limit 2 gives "ab01...", and a
// count of 0 gives "-" whatever the limit.
std::string TestServerScript::HexText(const uint8_t* bytes, size_t count, size_t limit) {
    if (count == 0) return "-";
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < count && i < limit; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    if (count > limit) s += "...";
    return s;
}

std::string TestServerScript::Describe(const TestServerStep& s) {
    std::ostringstream o;
    switch (s.kind) {
    case Kind::Accept: o << "accept"; break;
    case Kind::Expect: {
        o << "expect " << int(s.category) << ' ' << int(s.subId) << ' ';
        std::string hex = HexText(s.bytes.data(), s.bytes.size());
        for (size_t i = 0; i < s.mask.size() && 2 * i + 1 < hex.size(); ++i)
            if (!s.mask[i]) hex[2 * i] = hex[2 * i + 1] = '?';
        o << hex;
        break;
    }
    case Kind::ExpectAny: o << "expect-any " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::ExpectLength:
        o << "expect-length " << int(s.category) << ' ' << int(s.subId) << ' ' << s.value;
        break;
    case Kind::Send:
        o << "send " << int(s.category) << ' ' << int(s.subId) << ' ' << HexText(s.bytes.data(), s.bytes.size());
        // Flags show only when nonzero, matching the optional fifth field; port tokens show as
        // their two zero bytes, not as {port:NAME}.
        if (s.value) o << ' ' << s.value;
        break;
    case Kind::SendStream: o << "send-stream " << HexText(s.bytes.data(), s.bytes.size()); break;
    case Kind::SendWire: o << "send-wire " << HexText(s.bytes.data(), s.bytes.size()); break;
    case Kind::Delay: o << "delay " << s.value; break;
    case Kind::Gate: o << "gate " << s.value; break;
    case Kind::Close: o << "close"; break;
    case Kind::Reset: o << "reset"; break;
    case Kind::ExpectClosed: o << "expect-closed"; break;
    case Kind::ReadUntilClosed: o << "read-until-closed"; break;
    case Kind::Allow: o << "allow " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::EndAllow: o << "end-allow " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::Forbid: o << "forbid " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::EndForbid: o << "end-forbid " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::SendPublicKey:
        o << "send-public-key";
        // The default 11/13 is left off, as in the text form.
        if (s.category != 11 || s.subId != 13) o << ' ' << int(s.category) << ' ' << int(s.subId);
        break;
    case Kind::ExpectRsa:
        o << "expect-rsa " << int(s.category) << ' ' << int(s.subId);
        for (const TestServerStep::RsaBlock& b : s.blocks)
            o << ' ' << b.offset << ' ' << b.length << ' ' << RsaTextWord(b.text);
        break;
    case Kind::ExpectIdPass:
        o << "expect-idpass " << s.cipher << ' ' << HexText(reinterpret_cast<const uint8_t*>(&s.value), 1) << ' '
          << s.account << ' ' << s.password << ' ';
        // kAnyLanguage prints as "-", the form Parse reads back.
        if (s.flags == TestServerStep::kAnyLanguage)
            o << '-';
        else
            o << s.flags;
        break;
    }
    return o.str();
}
