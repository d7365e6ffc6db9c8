#include "testserver/TestServerScript.h"

#include <charconv>
#include <sstream>

namespace {

using Kind = TestServerStep::Kind;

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

bool Number(std::string_view word, uint32_t max, uint32_t* out) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v > max) return false;
    *out = v;
    return true;
}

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
    if (word.size() % 2 != 0) return false;
    for (size_t i = 0; i < word.size(); i += 2) {
        const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

}  // namespace

TestServerScript& TestServerScript::Add(TestServerStep step) {
    steps_.push_back(std::move(step));
    return *this;
}

TestServerScript& TestServerScript::Accept() { return Add({Kind::Accept}); }
TestServerScript& TestServerScript::Expect(uint8_t category, uint8_t subId, std::vector<uint8_t> payload) {
    return Add({Kind::Expect, category, subId, 0, std::move(payload)});
}
TestServerScript& TestServerScript::ExpectAny(uint8_t category, uint8_t subId) {
    return Add({Kind::ExpectAny, category, subId});
}
TestServerScript& TestServerScript::ExpectLength(uint8_t category, uint8_t subId, uint32_t length) {
    return Add({Kind::ExpectLength, category, subId, length});
}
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
TestServerScript& TestServerScript::Delay(uint32_t ms) { return Add({Kind::Delay, 0, 0, ms}); }
TestServerScript& TestServerScript::Gate(uint32_t gate) { return Add({Kind::Gate, 0, 0, gate}); }
TestServerScript& TestServerScript::Close() { return Add({Kind::Close}); }
TestServerScript& TestServerScript::Reset() { return Add({Kind::Reset}); }
TestServerScript& TestServerScript::ExpectClosed() { return Add({Kind::ExpectClosed}); }
TestServerScript& TestServerScript::ReadUntilClosed() { return Add({Kind::ReadUntilClosed}); }

bool TestServerScript::Parse(std::string_view text, TestServerScript* script, std::string* error) {
    TestServerScript out;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> w = Words(line);
        if (w.empty()) continue;
        auto fail = [&](const char* why) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        uint32_t a = 0, b = 0, c = 0;
        std::vector<uint8_t> bytes;
        const std::string_view op = w[0];
        const size_t n = w.size();
        if ((op == "accept" || op == "close" || op == "reset" || op == "expect-closed" ||
             op == "read-until-closed") &&
            n == 1) {
            if (op == "accept") out.Accept();
            if (op == "close") out.Close();
            if (op == "reset") out.Reset();
            if (op == "expect-closed") out.ExpectClosed();
            if (op == "read-until-closed") out.ReadUntilClosed();
        } else if (op == "expect" && n == 4) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            if (!Hex(w[3], &bytes)) return fail("bad payload");
            out.Expect(uint8_t(a), uint8_t(b), bytes);
        } else if (op == "expect-any" && n == 3) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            out.ExpectAny(uint8_t(a), uint8_t(b));
        } else if (op == "expect-length" && n == 4) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            if (!Number(w[3], 4096, &c) || c < 4) return fail("bad length");
            out.ExpectLength(uint8_t(a), uint8_t(b), c);
        } else if (op == "send" && (n == 4 || n == 5)) {
            if (!Number(w[1], 255, &a) || !Number(w[2], 255, &b)) return fail("bad category or sub-id");
            if (!Hex(w[3], &bytes) || bytes.size() > 4092) return fail("bad payload");
            if (n == 5 && !Number(w[4], 7, &c)) return fail("bad flags");
            out.Send(uint8_t(a), uint8_t(b), bytes, uint8_t(c));
        } else if ((op == "send-stream" || op == "send-wire") && n == 2) {
            if (!Hex(w[1], &bytes) || bytes.empty()) return fail("bad bytes");
            if (op == "send-stream")
                out.SendStream(bytes);
            else
                out.SendWire(bytes);
        } else if (op == "delay" && n == 2) {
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
    case Kind::Expect:
        o << "expect " << int(s.category) << ' ' << int(s.subId) << ' ' << HexText(s.bytes.data(), s.bytes.size());
        break;
    case Kind::ExpectAny: o << "expect-any " << int(s.category) << ' ' << int(s.subId); break;
    case Kind::ExpectLength:
        o << "expect-length " << int(s.category) << ' ' << int(s.subId) << ' ' << s.value;
        break;
    case Kind::Send:
        o << "send " << int(s.category) << ' ' << int(s.subId) << ' ' << HexText(s.bytes.data(), s.bytes.size());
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
    }
    return o.str();
}
