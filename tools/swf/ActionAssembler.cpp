/*
 * Turns SWF action bytecode written as text into bytes. ParseAssembly reads the text with Lexer
 * and Parser into a list of Instruction items: actions, Raw and Bytes items, labels, and the Close
 * and Section markers that shape the bodies of DefineFunction, DefineFunction2, With and Try.
 * Assemble then makes three passes. A layout pass encodes each item with zeroed Resolved values to
 * learn offsets, record counts and body sizes; a target pass turns labels into jump offsets and
 * skip counts; a final pass encodes again with those values. AssembleText chains parsing and
 * assembly and prefixes errors with the source line and column.
 */
#include "swf/ActionAssembler.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "common/io/ByteWriter.h"

namespace swf {

namespace {

struct NameEntry {
    uint8_t code;
    const char* name;
};

// This is the only table behind ActionName and ActionCode, both of which search it linearly. The
// parser accepts an action name only if it appears here.
const NameEntry kNames[] = {
    {0x00, "End"}, {0x04, "NextFrame"}, {0x05, "PreviousFrame"}, {0x06, "Play"}, {0x07, "Stop"},
    {0x08, "ToggleQuality"}, {0x09, "StopSounds"}, {0x0A, "Add"}, {0x0B, "Subtract"},
    {0x0C, "Multiply"}, {0x0D, "Divide"}, {0x0E, "Equals"}, {0x0F, "Less"}, {0x10, "And"},
    {0x11, "Or"}, {0x12, "Not"}, {0x13, "StringEquals"}, {0x14, "StringLength"},
    {0x15, "StringExtract"}, {0x17, "Pop"}, {0x18, "ToInteger"}, {0x1C, "GetVariable"},
    {0x1D, "SetVariable"}, {0x20, "SetTarget2"}, {0x21, "StringAdd"}, {0x22, "GetProperty"},
    {0x23, "SetProperty"}, {0x24, "CloneSprite"}, {0x25, "RemoveSprite"}, {0x26, "Trace"},
    {0x27, "StartDrag"}, {0x28, "EndDrag"}, {0x29, "StringLess"}, {0x2A, "Throw"},
    {0x2B, "CastOp"}, {0x2C, "ImplementsOp"}, {0x30, "RandomNumber"}, {0x31, "MBStringLength"},
    {0x32, "CharToAscii"}, {0x33, "AsciiToChar"}, {0x34, "GetTime"}, {0x35, "MBStringExtract"},
    {0x36, "MBCharToAscii"}, {0x37, "MBAsciiToChar"}, {0x3A, "Delete"}, {0x3B, "Delete2"},
    {0x3C, "DefineLocal"}, {0x3D, "CallFunction"}, {0x3E, "Return"}, {0x3F, "Modulo"},
    {0x40, "NewObject"}, {0x41, "DefineLocal2"}, {0x42, "InitArray"}, {0x43, "InitObject"},
    {0x44, "TypeOf"}, {0x45, "TargetPath"}, {0x46, "Enumerate"}, {0x47, "Add2"}, {0x48, "Less2"},
    {0x49, "Equals2"}, {0x4A, "ToNumber"}, {0x4B, "ToString"}, {0x4C, "PushDuplicate"},
    {0x4D, "StackSwap"}, {0x4E, "GetMember"}, {0x4F, "SetMember"}, {0x50, "Increment"},
    {0x51, "Decrement"}, {0x52, "CallMethod"}, {0x53, "NewMethod"}, {0x54, "InstanceOf"},
    {0x55, "Enumerate2"}, {0x60, "BitAnd"}, {0x61, "BitOr"}, {0x62, "BitXor"},
    {0x63, "BitLShift"}, {0x64, "BitRShift"}, {0x65, "BitURShift"}, {0x66, "StrictEquals"},
    {0x67, "Greater"}, {0x68, "StringGreater"}, {0x69, "Extends"},
    {0x81, "GotoFrame"}, {0x83, "GetURL"}, {0x87, "StoreRegister"}, {0x88, "ConstantPool"},
    {0x8A, "WaitForFrame"}, {0x8B, "SetTarget"}, {0x8C, "GoToLabel"}, {0x8D, "WaitForFrame2"},
    {0x8E, "DefineFunction2"}, {0x8F, "Try"}, {0x94, "With"}, {0x96, "Push"}, {0x99, "Jump"},
    {0x9A, "GetURL2"}, {0x9B, "DefineFunction"}, {0x9D, "If"}, {0x9E, "Call"},
    {0x9F, "GotoFrame2"},
};

// The actions whose text form opens a { } body: DefineFunction, DefineFunction2, With and Try, by
// their kNames codes.
bool Opens(const Instruction& in) {
    return in.kind == Instruction::Kind::Action &&
           (in.code == 0x9B || in.code == 0x8E || in.code == 0x94 || in.code == 0x8F);
}

// What the layout pass finds out for an instruction that needs it.
struct Resolved {
    int32_t jump = 0;       // Jump, If
    uint32_t skip = 0;      // WaitForFrame, WaitForFrame2
    size_t sizes[3] = {0, 0, 0};  // body size; or try, catch, finally sizes
};

// Holds the strings of the most recent ConstantPool for EncodePush to look up. When strings
// repeat, emplace keeps the first index.
struct Pool {
    std::vector<std::string> entries;
    std::unordered_map<std::string, size_t> first;
    // Replaces the whole pool, just as each ConstantPool record does for the pushes that follow
    // it.
    void Set(const std::vector<std::string>& strings) {
        entries = strings;
        first.clear();
        for (size_t i = 0; i < strings.size(); ++i) first.emplace(strings[i], i);
    }
};

// Keeps the first message, so later failures never overwrite it. It always returns false, so
// callers can return its result directly.
bool Fail(std::string& error, const std::string& message) {
    if (error.empty()) error = message;
    return false;
}

// Strings are written with a zero terminator, so text holding a zero byte would end early;
// EncodePush refuses such strings.
void Str(ByteWriter& w, const std::string& s) {
    w.Raw(s.data(), s.size());
    w.U8(0);
}

bool EncodePush(const Instruction& in, const Pool& pool, ByteWriter& p, std::string& error) {
    for (const PushValue& v : in.values) {
        // A pooled string found in the current pool is written as a reference instead of its text.
        // Index 3 becomes type 8 with one index byte; index 300 becomes type 9 with two. A string
        // not in the pool falls through and is written inline.
        if (v.type == PushValue::String && v.pooled) {
            auto it = pool.first.find(v.text);
            if (it != pool.first.end()) {
                if (it->second < 256) {
                    p.U8(8);
                    p.U8(uint8_t(it->second));
                } else {
                    p.U8(9);
                    p.U16(uint16_t(it->second));
                }
                continue;
            }
        }
        // The PushValue type value is written directly as the type byte.
        p.U8(v.type);
        switch (v.type) {
        case PushValue::String:
            if (v.text.find('\0') != std::string::npos) return Fail(error, "a pushed string holds a zero byte");
            Str(p, v.text);
            break;
        case PushValue::Float: p.F32(v.f); break;
        case PushValue::Null: case PushValue::Undefined: break;
        case PushValue::Register: case PushValue::Boolean: case PushValue::Constant8:
            // Register, Boolean and Constant8 each carry a single byte.
            if (v.index > 255) return Fail(error, "push operand beyond 255");
            p.U8(uint8_t(v.index));
            break;
        case PushValue::Double: {
            // High word first, each word little-endian.
            uint64_t bits;
            std::memcpy(&bits, &v.d, 8);
            p.U32(uint32_t(bits >> 32));
            p.U32(uint32_t(bits));
            break;
        }
        case PushValue::Integer: p.I32(v.i); break;
        case PushValue::Constant16:
            // The 16-bit field limits the index; the parser bounds c16: values the same way.
            if (v.index > 0xFFFF) return Fail(error, "pool index beyond 65535");
            p.U16(uint16_t(v.index));
            break;
        default: return Fail(error, "unknown push type");
        }
    }
    return true;
}

// Writes one instruction; `r` holds what the layout found (zeros during layout).
bool Encode(const Instruction& in, const Pool& pool, const Resolved& r, ByteWriter& out, std::string& error) {
    using K = Instruction::Kind;
    // Labels and the Close and Section markers emit no bytes. Every field that comes from Resolved
    // below has a fixed width, so the zeroed layout encoding has exactly the size of the final
    // one.
    if (in.kind == K::Label || in.kind == K::Close || in.kind == K::Section) return true;
    if (in.kind == K::Bytes) {
        out.Raw(in.bytes.data(), in.bytes.size());
        return true;
    }
    // Raw writes any code. Below 0x80 it must be a lone byte. Above that, the written length can
    // be set apart from the payload, so it may differ from the payload's real size.
    if (in.kind == K::Raw) {
        out.U8(in.code);
        if (in.code < 0x80) {
            if (!in.bytes.empty() || in.length) return Fail(error, "a short action has no payload");
            return true;
        }
        if (in.bytes.size() > 0xFFFF) return Fail(error, "payload beyond 65535 bytes");
        out.U16(in.length.value_or(uint16_t(in.bytes.size())));
        out.Raw(in.bytes.data(), in.bytes.size());
        return true;
    }
    // Codes below 0x80 are a single byte. The rest carry a 16-bit length and a payload, which is
    // built in p so its size is known before the length is written.
    out.U8(in.code);
    if (in.code < 0x80) return true;
    ByteWriter p;
    switch (in.code) {
    case 0x81: p.U16(uint16_t(in.number)); break;
    case 0x83: Str(p, in.name); Str(p, in.target); break;
    case 0x87: case 0x9A: p.U8(uint8_t(in.number)); break;
    case 0x88:
        if (in.strings.size() > 0xFFFF) return Fail(error, "more than 65535 pool strings");
        p.U16(uint16_t(in.strings.size()));
        for (const std::string& s : in.strings) Str(p, s);
        break;
    case 0x8A: p.U16(uint16_t(in.number)); p.U8(uint8_t(r.skip)); break;
    case 0x8B: case 0x8C: Str(p, in.name); break;
    case 0x8D: p.U8(uint8_t(r.skip)); break;
    case 0x9B:
        Str(p, in.name);
        p.U16(uint16_t(in.strings.size()));
        for (const std::string& s : in.strings) Str(p, s);
        // The body size is the number of bytes between the opening record and its Close.
        p.U16(uint16_t(r.sizes[0]));
        break;
    case 0x8E:
        Str(p, in.name);
        p.U16(uint16_t(in.strings.size()));
        p.U8(uint8_t(in.number));
        p.U16(uint16_t(in.number2));
        for (size_t i = 0; i < in.strings.size(); ++i) {
            // Each parameter name is preceded by its register; a parameter with no register entry
            // gets 0.
            p.U8(i < in.registers.size() ? in.registers[i] : 0);
            Str(p, in.strings[i]);
        }
        p.U16(uint16_t(r.sizes[0]));
        break;
    case 0x8F:
        // Try flags: bit 1 when there is a catch body or the parser saw a catch section, bit 2 for
        // finally, and bit 4 when the caught value goes to a register instead of a named variable.
        p.U8(uint8_t((r.sizes[1] || in.number & 1 ? 1 : 0) | (in.number & 2 ? 2 : 0) | (in.catchRegister ? 4 : 0)));
        p.U16(uint16_t(r.sizes[0]));
        p.U16(uint16_t(r.sizes[1]));
        p.U16(uint16_t(r.sizes[2]));
        if (in.catchRegister)
            p.U8(*in.catchRegister);
        else
            Str(p, in.name);
        break;
    case 0x94: p.U16(uint16_t(r.sizes[0])); break;
    case 0x96:
        if (!EncodePush(in, pool, p, error)) return false;
        break;
    // The signed offset comes from the target pass; during layout it is zero.
    case 0x99: case 0x9D: p.I16(int16_t(r.jump)); break;
    case 0x9E: break;
    case 0x9F:
        p.U8(uint8_t(in.number));
        // The scene bias is written only when the text gave one.
        if (in.hasNumber2) p.U16(uint16_t(in.number2));
        break;
    default: return Fail(error, "no layout for action code " + std::to_string(in.code));
    }
    // The length field is 16 bits, so larger payloads are refused.
    if (p.Size() > 0xFFFF) return Fail(error, std::string(ActionName(in.code)) + " payload beyond 65535 bytes");
    out.U16(uint16_t(p.Size()));
    out.Raw(p.Bytes().data(), p.Size());
    return true;
}

}  // namespace

// Returns nullptr for any code that is not in kNames.
const char* ActionName(uint8_t code) {
    for (const NameEntry& e : kNames)
        if (e.code == code) return e.name;
    return nullptr;
}

// Exact, case-sensitive match: "Push" is found, but "push" is not.
std::optional<uint8_t> ActionCode(const std::string& name) {
    for (const NameEntry& e : kNames)
        if (name == e.name) return e.code;
    return std::nullopt;
}

// On failure, out is emptied, error holds the message and *errorAt, when given, holds the index of
// the faulty item. Any earlier error text is cleared first.
bool Assemble(const std::vector<Instruction>& program, std::vector<uint8_t>& out, std::string& error,
              size_t* errorAt) {
    using K = Instruction::Kind;
    out.clear();
    error.clear();
    const size_t n = program.size();
    auto failAt = [&](size_t i, const std::string& message) {
        if (errorAt) *errorAt = i;
        error = message;
        out.clear();
        return false;
    };

    // Layout: offsets, record counts, labels and block boundaries.
    std::vector<size_t> offset(n + 1), records(n + 1);
    std::map<std::string, size_t> labelItem;
    std::vector<Resolved> resolved(n);
    // A body still being laid out: its opening item, the byte position just after that item's
    // record, and where its catch and finally sections begin.
    struct Open {
        size_t item;
        size_t start;
        size_t sections[2] = {SIZE_MAX, SIZE_MAX};  // catch, finally starts
    };
    std::vector<Open> open;
    std::vector<size_t> ends(n, SIZE_MAX);
    Pool pool;
    size_t at = 0, count = 0;
    for (size_t i = 0; i < n; ++i) {
        const Instruction& in = program[i];
        // offset[i] is the byte position where item i starts, and records[i] is the number of
        // records before it. The extra entries at n hold the totals. Items that emit nothing share
        // the offset of the next record.
        offset[i] = at;
        records[i] = count;
        if (in.kind == K::Label) {
            // Label names must be unique. A label maps to its item index, whose offset is that of
            // the next record.
            if (!labelItem.emplace(in.name, i).second) return failAt(i, "label '" + in.name + "' defined twice");
            continue;
        }
        if (in.kind == K::Close) {
            if (open.empty()) return failAt(i, "'}' without an open body");
            // Closes the innermost open body, so bodies nest like brackets.
            ends[open.back().item] = at;
            Open o = open.back();
            open.pop_back();
            Resolved& r = resolved[o.item];
            if (program[o.item].code == 0x8F) {
                const size_t c = o.sections[0], f = o.sections[1];
                // Try sizes come from the section starts. With the try body at 100, catch at 120,
                // finally at 150 and Close at 170, the sizes are 20, 30 and 20. A missing section
                // gets size 0, and the try part ends at the next section present.
                const size_t tryEnd = c != SIZE_MAX ? c : f != SIZE_MAX ? f : at;
                r.sizes[0] = tryEnd - o.start;
                r.sizes[1] = c != SIZE_MAX ? (f != SIZE_MAX ? f : at) - c : 0;
                r.sizes[2] = f != SIZE_MAX ? at - f : 0;
            } else {
                r.sizes[0] = at - o.start;
            }
            // Each size must fit the 16-bit field that Encode writes.
            for (size_t s : r.sizes)
                if (s > 0xFFFF) return failAt(o.item, std::string(ActionName(program[o.item].code)) + " body of " + std::to_string(s) + " bytes is beyond 65535");
            continue;
        }
        if (in.kind == K::Section) {
            if (open.empty() || program[open.back().item].code != 0x8F) return failAt(i, "'" + in.name + "' outside a Try");
            Open& o = open.back();
            const int which = in.name == "catch" ? 0 : in.name == "finally" ? 1 : -1;
            if (which < 0) return failAt(i, "unknown Try section '" + in.name + "'");
            // Each section may appear once, and catch may not follow finally.
            if (o.sections[which] != SIZE_MAX || (which == 0 && o.sections[1] != SIZE_MAX))
                return failAt(i, "Try section '" + in.name + "' out of order");
            o.sections[which] = at;
            continue;
        }
        ByteWriter w;
        std::string e;
        // With Resolved still zero, this only measures the item; w is then discarded.
        if (!Encode(in, pool, resolved[i], w, e)) return failAt(i, e);
        // The pool changes only after the ConstantPool itself is encoded, so only later pushes see
        // it. The final pass repeats this in the same order, so each push keeps the size measured
        // here.
        if (in.kind == K::Action && in.code == 0x88) pool.Set(in.strings);
        at += w.Size();
        // Every item that emits bytes, Raw and Bytes included, counts as one record.
        ++count;
        // The body starts after the opening record, so the record's own bytes are not part of its
        // size.
        if (Opens(in)) open.push_back({i, at, {SIZE_MAX, SIZE_MAX}});
    }
    offset[n] = at;
    records[n] = count;
    // Reports the innermost body that was never closed.
    if (!open.empty()) return failAt(open.back().item, std::string(ActionName(program[open.back().item].code)) + " body not closed");

    // Targets.
    for (size_t i = 0; i < n; ++i) {
        const Instruction& in = program[i];
        if (in.kind != K::Action) continue;
        const bool jump = in.code == 0x99 || in.code == 0x9D;
        const bool wait = in.code == 0x8A || in.code == 0x8D;
        if (!jump && !wait) continue;
        int64_t value;
        // A numeric offset from the text is used as written; otherwise the label is looked up.
        if (in.offset) {
            value = *in.offset;
        } else {
            auto it = labelItem.find(in.target);
            if (it == labelItem.end()) return failAt(i, "unknown label '" + in.target + "'");
            // Jump and If count bytes from the end of their own five-byte record: a Jump at 10 to
            // a label at 30 gives 30 - 15 = 15. The wait actions count records after their own, so
            // a target two records later gives a skip count of 1.
            value = jump ? int64_t(offset[it->second]) - int64_t(offset[i] + 5)
                         : int64_t(records[it->second]) - int64_t(records[i] + 1);
        }
        if (jump) {
            // Jumps must fit a signed 16-bit field, and skip counts a single byte.
            if (value < -32768 || value > 32767)
                return failAt(i, std::string(ActionName(in.code)) + " offset " + std::to_string(value) + " is beyond 16 bits");
            resolved[i].jump = int32_t(value);
        } else {
            if (value < 0 || value > 255)
                return failAt(i, std::string(ActionName(in.code)) + " skip count " + std::to_string(value) + " is beyond 0 to 255");
            resolved[i].skip = uint32_t(value);
        }
    }

    ByteWriter w;
    // The pool is reset so the final pass sees the same pool at each item as the layout pass did.
    pool = Pool();
    for (size_t i = 0; i < n; ++i) {
        std::string e;
        if (!Encode(program[i], pool, resolved[i], w, e)) return failAt(i, e);
        if (program[i].kind == K::Action && program[i].code == 0x88) pool.Set(program[i].strings);
    }
    out = w.Take();
    return true;
}

// ---- Text form ----

namespace {

// line and column are 1-based and point at the token's first character; an End token has empty
// text.
struct Token {
    enum Type { End, Newline, Ident, Number, String, Punct } type = End;
    std::string text;  // identifier, number text, decoded string, punctuation
    int line = 1, column = 1;
};

// Produces tokens one at a time on demand. It keeps a reference to the text, which must outlive
// the lexer.
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    // Skips blanks, and ';' comments up to but not including the newline, so a comment still ends
    // its line. Newline is a token because the grammar is line-based, and the end of the text
    // yields an End token rather than an error.
    bool Next(Token& t, std::string& error) {
        for (;;) {
            while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) Advance();
            if (pos_ < s_.size() && s_[pos_] == ';') {
                while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
                continue;
            }
            break;
        }
        t = Token();
        t.line = line_;
        t.column = col_;
        if (pos_ >= s_.size()) return true;
        const char c = s_[pos_];
        if (c == '\n') {
            Advance();
            t.type = Token::Newline;
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.type = Token::Ident;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
                t.text += s_[pos_];
                Advance();
            }
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+') && pos_ + 1 < s_.size() &&
                                                            (std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])) || s_[pos_ + 1] == 'I' || s_[pos_ + 1] == 'N'))) {
            t.type = Token::Number;
            t.text += c;
            Advance();
            // A number runs over letters, digits and dots, and takes a sign only right after e or
            // E in non-hex text. "1e-5" is one token, but in "0x1e-5" the e is a hex digit, so the
            // token stops before the '-'.
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                        ((s_[pos_] == '-' || s_[pos_] == '+') && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E') &&
                                         !(t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X'))))) {
                t.text += s_[pos_];
                Advance();
            }
            return true;
        }
        // A string must close on the same line. The token stores the decoded text, so "\x41" holds
        // one byte of value 0x41, and a token may hold any byte, including zero.
        if (c == '"') {
            t.type = Token::String;
            Advance();
            for (;;) {
                if (pos_ >= s_.size() || s_[pos_] == '\n') {
                    error = Where(t) + "string without its closing quote";
                    return false;
                }
                const char d = s_[pos_];
                Advance();
                if (d == '"') break;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                // A backslash at the very end of the text counts as an unclosed string.
                if (pos_ >= s_.size()) {
                    error = Where(t) + "string without its closing quote";
                    return false;
                }
                const char e = s_[pos_];
                Advance();
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'r': t.text += '\r'; break;
                case '"': t.text += '"'; break;
                case '\\': t.text += '\\'; break;
                case 'x': {
                    int v = 0;
                    for (int k = 0; k < 2; ++k) {
                        if (pos_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                            error = Where(t) + "\\x needs two hexadecimal digits";
                            return false;
                        }
                        const char h = s_[pos_];
                        v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                        Advance();
                    }
                    t.text += char(v);
                    break;
                }
                default:
                    error = Where(t) + "unknown escape \\" + std::string(1, e);
                    return false;
                }
            }
            return true;
        }
        // The only punctuation: ':' for labels and value prefixes, ',' between operands, braces
        // for bodies, parentheses for parameters and '=' after len.
        if (std::strchr(":,{}()=", c)) {
            t.type = Token::Punct;
            t.text = std::string(1, c);
            Advance();
            return true;
        }
        error = Where(t) + "unexpected character";
        return false;
    }

    static std::string Where(const Token& t) {
        return std::to_string(t.line) + ":" + std::to_string(t.column) + ": ";
    }

private:
    // A newline moves to the next line and resets the column to 1.
    void Advance() {
        if (s_[pos_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }
    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1, col_ = 1;
};

// Accepts an optional sign, an optional 0x or 0X prefix and at least one digit. Any other
// character fails, so "1.5" and "12f" are not integers and callers fall back to other readings.
// Values above 2^40 fail, which keeps the accumulator and the callers' range checks from
// overflowing.
bool ParseInteger(const std::string& text, int64_t& v) {
    if (text.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (text[0] == '-' || text[0] == '+') {
        neg = text[0] == '-';
        i = 1;
    }
    int base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    uint64_t acc = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (std::isdigit(static_cast<unsigned char>(c)))
            d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        if (d >= base) return false;
        acc = acc * uint64_t(base) + uint64_t(d);
        if (acc > (uint64_t(1) << 40)) return false;
    }
    v = neg ? -int64_t(acc) : int64_t(acc);
    return true;
}

// A recursive-descent parser with one statement per line. tok_ always holds the current token, and
// each helper consumes only what it accepts. The first error message wins.
class Parser {
public:
    Parser(const std::string& text, std::vector<Instruction>& out) : lex_(text), out_(out) {}

    // Blank lines are skipped. Every other line must be a complete statement ended by a newline or
    // the end of the text.
    bool Run(std::string& error) {
        if (!Advance()) return Error(error);
        while (tok_.type != Token::End) {
            if (tok_.type == Token::Newline) {
                if (!Advance()) return Error(error);
                continue;
            }
            if (!Line()) return Error(error);
        }
        return true;
    }

private:
    // Reports the first stored error, not the most recent failure.
    bool Error(std::string& error) {
        error = error_;
        return false;
    }
    bool Fail(const Token& t, const std::string& m) {
        if (error_.empty()) error_ = Lexer::Where(t) + m;
        return false;
    }
    // Lexer errors are stored in error_ as well, so Error also reports them.
    bool Advance() {
        std::string e;
        if (!lex_.Next(tok_, e)) {
            if (error_.empty()) error_ = e;
            return false;
        }
        return true;
    }
    bool IsPunct(const char* p) const { return tok_.type == Token::Punct && tok_.text == p; }
    bool Expect(const char* p) {
        if (!IsPunct(p)) return Fail(tok_, std::string("expected '") + p + "'");
        return Advance();
    }
    // A statement may end at End without a newline, so the last line needs no trailing newline.
    bool EndOfLine() {
        if (tok_.type != Token::Newline && tok_.type != Token::End) return Fail(tok_, "unexpected '" + tok_.text + "' at the end of the line");
        return tok_.type == Token::End || Advance();
    }
    // The range is inclusive and is checked after ParseInteger has succeeded.
    bool Integer(int64_t lo, int64_t hi, int64_t& v, const char* what) {
        if (tok_.type != Token::Number || !ParseInteger(tok_.text, v)) return Fail(tok_, std::string("expected ") + what);
        if (v < lo || v > hi) return Fail(tok_, std::string(what) + " out of range");
        return Advance();
    }
    bool String(std::string& s) {
        if (tok_.type != Token::String) return Fail(tok_, "expected a string");
        s = tok_.text;
        return Advance();
    }
    // Reads hex digits from a string, ignoring spaces: "96 0A 00" gives three bytes, while "9 6 0"
    // fails with an odd digit count.
    bool HexBytes(std::vector<uint8_t>& out) {
        std::string s;
        const Token at = tok_;
        if (!String(s)) return false;
        int digits = 0, v = 0;
        for (char c : s) {
            if (c == ' ') continue;
            if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail(at, "hexadecimal bytes expected");
            v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
            if (++digits == 2) {
                out.push_back(uint8_t(v));
                digits = v = 0;
            }
        }
        if (digits) return Fail(at, "odd number of hexadecimal digits");
        return true;
    }
    // "prefix:" forms: r:1, c8:2, c16:300, str:"x", d:0x..., f:0x..., b:2
    bool PushValueOf(PushValue& v) {
        const Token at = tok_;
        // A bare string uses PushValue::Str with one argument, while the str: prefix below passes
        // false as its second argument.
        if (tok_.type == Token::String) {
            v = PushValue::Str(tok_.text);
            return Advance();
        }
        if (tok_.type == Token::Ident) {
            const std::string id = tok_.text;
            if (!Advance()) return false;
            if (IsPunct(":")) {
                if (!Advance()) return false;
                int64_t n = 0;
                if (id == "str") {
                    std::string s;
                    if (!String(s)) return false;
                    v = PushValue::Str(s, false);
                    return true;
                }
                // r:, b: and c8: take a single byte.
                if (id == "r" || id == "b" || id == "c8") {
                    if (!Integer(0, 255, n, "a byte")) return false;
                    v = PushValue::Of(id == "r" ? PushValue::Register : id == "b" ? PushValue::Boolean : PushValue::Constant8);
                    v.index = uint32_t(n);
                    return true;
                }
                if (id == "c16") {
                    if (!Integer(0, 65535, n, "a pool index")) return false;
                    v = PushValue::Of(PushValue::Constant16);
                    v.index = uint32_t(n);
                    return true;
                }
                // d: and f: take the raw bit pattern as hex starting with lowercase "0x"; f: keeps
                // only the low 32 bits.
                if (id == "d" || id == "f") {
                    if (tok_.type != Token::Number || tok_.text.size() < 3 || tok_.text.compare(0, 2, "0x")) return Fail(tok_, "expected hexadecimal bits");
                    uint64_t bits = std::strtoull(tok_.text.c_str() + 2, nullptr, 16);
                    if (id == "d") {
                        v = PushValue::Of(PushValue::Double);
                        std::memcpy(&v.d, &bits, 8);
                    } else {
                        v = PushValue::Of(PushValue::Float);
                        const uint32_t b32 = uint32_t(bits);
                        std::memcpy(&v.f, &b32, 4);
                    }
                    return Advance();
                }
                return Fail(at, "unknown value prefix '" + id + "'");
            }
            // These bare words need no Advance, since the identifier was already consumed above.
            if (id == "true" || id == "false") {
                v = PushValue::Bool(id == "true");
                return true;
            }
            if (id == "null") {
                v = PushValue::Of(PushValue::Null);
                return true;
            }
            if (id == "undefined") {
                v = PushValue::Of(PushValue::Undefined);
                return true;
            }
            if (id == "NaN" || id == "Infinity") {
                v = PushValue::Num(id == "NaN" ? std::nan("") : HUGE_VAL);
                return true;
            }
            return Fail(at, "unknown value '" + id + "'");
        }
        if (tok_.type == Token::Number) {
            std::string text = tok_.text;
            if (text == "-Infinity" || text == "+Infinity") {
                v = PushValue::Num(text[0] == '-' ? -HUGE_VAL : HUGE_VAL);
                return Advance();
            }
            // A trailing f marks a 32-bit float except in hex text, where f is a digit: "1.5f" is
            // a Float, but "0xff" is an integer.
            const bool isFloat = text.back() == 'f' && text.find("0x") == std::string::npos;
            if (isFloat) text.pop_back();
            int64_t n;
            // Integers that fit 32 bits become Int. "3000000000" fails here rather than becoming a
            // double, while "1.5" fails ParseInteger and is read as a double.
            if (!isFloat && ParseInteger(text, n)) {
                if (n < INT32_MIN || n > INT32_MAX) return Fail(at, "integer beyond 32 bits");
                v = PushValue::Int(int32_t(n));
                return Advance();
            }
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            if (end != text.c_str() + text.size()) return Fail(at, "bad number '" + tok_.text + "'");
            if (isFloat) {
                v = PushValue::Of(PushValue::Float);
                v.f = float(d);
            } else {
                v = PushValue::Num(d);
            }
            return Advance();
        }
        return Fail(at, "expected a value");
    }
    // An identifier names a label that Assemble resolves later. A number is a literal offset, from
    // -32768 to 32767 for jumps or from 0 to 255 for skip counts.
    bool Target(Instruction& in, bool jump) {
        if (tok_.type == Token::Ident) {
            in.target = tok_.text;
            return Advance();
        }
        int64_t v;
        if (!Integer(jump ? -32768 : 0, jump ? 32767 : 255, v, jump ? "a label or an offset" : "a label or a skip count")) return false;
        in.offset = int32_t(v);
        return true;
    }

    // Parses one statement and appends it to out_, stamped with the line and column of its first
    // token.
    bool Line() {
        const Token head = tok_;
        auto add = [&](Instruction in) {
            in.line = head.line;
            in.column = head.column;
            out_.push_back(std::move(in));
        };
        if (IsPunct("}")) {
            if (!Advance()) return false;
            Instruction c;
            c.kind = Instruction::Kind::Close;
            // "} catch {" and "} finally {" add only a Section item and no Close, because the Try
            // body stays open across its sections.
            if (tok_.type == Token::Ident && (tok_.text == "catch" || tok_.text == "finally")) {
                Instruction s;
                s.kind = Instruction::Kind::Section;
                s.name = tok_.text;
                if (!Advance() || !Expect("{")) return false;
                add(s);
                return EndOfLine();
            }
            add(c);
            return EndOfLine();
        }
        // Any other statement starts with an identifier: an action name, or a label followed by a
        // colon.
        if (head.type != Token::Ident) return Fail(head, "expected an action name or a label");
        const std::string name = head.text;
        if (!Advance()) return false;
        if (IsPunct(":")) {
            Instruction l;
            l.kind = Instruction::Kind::Label;
            l.name = name;
            if (!Advance()) return false;
            add(l);
            return EndOfLine();
        }
        Instruction in;
        int64_t n = 0;
        // Raw takes a code, an optional hex string and an optional len=N.
        if (name == "Raw") {
            in.kind = Instruction::Kind::Raw;
            if (!Integer(0, 255, n, "an action code")) return false;
            in.code = uint8_t(n);
            if (tok_.type == Token::String && !HexBytes(in.bytes)) return false;
            if (tok_.type == Token::Ident && tok_.text == "len") {
                if (!Advance() || !Expect("=") || !Integer(0, 65535, n, "a length")) return false;
                in.length = uint16_t(n);
            }
            add(in);
            return EndOfLine();
        }
        if (name == "Bytes") {
            in.kind = Instruction::Kind::Bytes;
            if (!HexBytes(in.bytes)) return false;
            add(in);
            return EndOfLine();
        }
        // Actions with no operands, such as Play or Call, take the default branch and need only
        // their name.
        const std::optional<uint8_t> code = ActionCode(name);
        if (!code) return Fail(head, "unknown action '" + name + "'");
        in.code = *code;
        bool opens = false;
        switch (in.code) {
        case 0x81:
            if (!Integer(0, 65535, n, "a frame")) return false;
            in.number = uint32_t(n);
            break;
        case 0x83:
            if (!String(in.name) || !String(in.target)) return false;
            break;
        case 0x87: case 0x9A:
            if (!Integer(0, 255, n, "a byte")) return false;
            in.number = uint32_t(n);
            break;
        case 0x88:
            // ConstantPool takes any number of strings, including none, with optional commas
            // between them.
            while (tok_.type == Token::String) {
                in.strings.push_back(tok_.text);
                if (!Advance()) return false;
                if (IsPunct(",") && !Advance()) return false;
            }
            break;
        case 0x8A:
            if (!Integer(0, 65535, n, "a frame")) return false;
            in.number = uint32_t(n);
            if (!Target(in, false)) return false;
            break;
        case 0x8D:
            if (!Target(in, false)) return false;
            break;
        case 0x8B: case 0x8C:
            if (!String(in.name)) return false;
            break;
        case 0x96:
            for (;;) {
                PushValue v;
                if (!PushValueOf(v)) return false;
                in.values.push_back(v);
                if (!IsPunct(",")) break;
                if (!Advance()) return false;
            }
            break;
        case 0x99: case 0x9D:
            if (!Target(in, true)) return false;
            break;
        // A scene bias is read only when a number follows the flags.
        case 0x9F:
            if (!Integer(0, 255, n, "flags")) return false;
            in.number = uint32_t(n);
            if (tok_.type == Token::Number) {
                if (!Integer(0, 65535, n, "a scene bias")) return false;
                in.number2 = uint32_t(n);
                in.hasNumber2 = true;
            }
            break;
        case 0x9B: case 0x8E:
            if (!String(in.name)) return false;
            if (in.code == 0x8E) {
                if (!Integer(0, 255, n, "a register count")) return false;
                in.number = uint32_t(n);
                if (!Integer(0, 65535, n, "flags")) return false;
                in.number2 = uint32_t(n);
            }
            if (!Expect("(")) return false;
            // Parameters are strings with optional commas between them. For DefineFunction2 each
            // may carry an r:N register, which defaults to 0.
            while (!IsPunct(")")) {
                uint8_t reg = 0;
                if (in.code == 0x8E && tok_.type == Token::Ident && tok_.text == "r") {
                    if (!Advance() || !Expect(":") || !Integer(0, 255, n, "a register")) return false;
                    reg = uint8_t(n);
                }
                std::string p;
                if (!String(p)) return false;
                in.strings.push_back(p);
                in.registers.push_back(reg);
                if (IsPunct(",") && !Advance()) return false;
            }
            // Advance consumes the ")" before the "{" that opens the body is expected.
            if (!Advance() || !Expect("{")) return false;
            opens = true;
            break;
        case 0x94:
            if (!Expect("{")) return false;
            opens = true;
            break;
        case 0x8F:
            // Try may name its catch variable with a string, or store the caught value in a
            // register with r:N; with neither, the name stays empty.
            if (tok_.type == Token::String) {
                if (!String(in.name)) return false;
            } else if (tok_.type == Token::Ident && tok_.text == "r") {
                if (!Advance() || !Expect(":") || !Integer(0, 255, n, "a register")) return false;
                in.catchRegister = uint8_t(n);
            }
            if (!Expect("{")) return false;
            opens = true;
            break;
        default: break;
        }
        (void)opens;
        add(std::move(in));
        return EndOfLine();
    }

    Lexer lex_;
    std::vector<Instruction>& out_;
    Token tok_;
    std::string error_;
};

}  // namespace

// On failure program is left empty. On success, each Try also gets its catch and finally bits set
// from its sections.
bool ParseAssembly(const std::string& text, std::vector<Instruction>& program, std::string& error) {
    program.clear();
    error.clear();
    Parser p(text, program);
    if (p.Run(error)) {
        // A Try takes its finally flag from a finally section.
        std::vector<size_t> open;
        // Tracks the innermost open body by index, so each section marks the body it sits in.
        // Assemble later refuses sections outside a Try.
        for (size_t i = 0; i < program.size(); ++i) {
            Instruction& in = program[i];
            if (in.kind == Instruction::Kind::Action && Opens(in)) open.push_back(i);
            if (in.kind == Instruction::Kind::Section && !open.empty() && in.name == "finally")
                program[open.back()].number |= 2;
            if (in.kind == Instruction::Kind::Section && !open.empty() && in.name == "catch")
                program[open.back()].number |= 1;
            if (in.kind == Instruction::Kind::Close && !open.empty()) open.pop_back();
        }
        return true;
    }
    program.clear();
    return false;
}

// Parse errors already carry the line and column of their token. Assembly errors are prefixed with
// the position of the item that Assemble reported.
bool AssembleText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::vector<Instruction> program;
    if (!ParseAssembly(text, program, error)) return false;
    size_t at = 0;
    if (Assemble(program, out, error, &at)) return true;
    // When the reported index is past the last item, the message is prefixed with "end: " instead.
    if (at < program.size())
        error = std::to_string(program[at].line) + ":" + std::to_string(program[at].column) + ": " + error;
    else
        error = "end: " + error;
    return false;
}

}  // namespace swf
