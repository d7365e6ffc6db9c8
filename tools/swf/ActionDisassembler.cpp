/*
 * Turns a block of action-record bytes back into the text form that ParseAssembly reads.
 * Disassemble first splits the bytes into records, then resolves jump and wait targets into
 * labels, and finally prints one line per record, indenting function, With and Try bodies by four
 * spaces. The last ConstantPool that decoded completely is kept as state while printing, so that
 * Push operands can be written in the form the assembler would turn back into the same bytes. Any
 * record that does not decode exactly is printed as Raw with its payload in hex, or as Bytes when
 * the block ends inside it.
 */
#include "swf/ActionDisassembler.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/io/ByteReader.h"
#include "swf/ActionAssembler.h"

namespace swf {

// Escapes quotes, backslashes and control characters; other bytes, including those at 0x80 and
// above, pass through unchanged. For example, byte 0x01 becomes \x01.
std::string QuoteString(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

namespace {

// Writes uppercase digit pairs inside quotes, so the bytes 0x96 0x02 become "9602".
std::string HexString(const uint8_t* p, size_t n) {
    std::string s = "\"";
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += buf;
    }
    return s + "\"";
}

// A NUL-terminated string inside the payload; false when it has no terminator.
bool ReadString(ByteReader& r, std::string& s) {
    s.clear();
    for (;;) {
        if (!r.Has(1)) {
            r.Fail();
            return false;
        }
        const uint8_t c = r.U8();
        if (c == 0) return true;
        s += char(c);
    }
}

// NaN is written as its raw bits so that its exact payload is kept. Otherwise %.17g is used, and
// ".0" is added when the text would read as an integer: 42 becomes "42.0" and -0 becomes "-0.0".
std::string Number(double d) {
    if (std::isnan(d)) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        char buf[32];
        std::snprintf(buf, sizeof buf, "d:0x%016" PRIX64, bits);
        return buf;
    }
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Works like Number but uses %.9g, which is enough digits for a float, and adds the f suffix.
// Infinities are also written as bits, so 2 becomes "2.0f".
std::string FloatText(float f) {
    char buf[40];
    if (std::isnan(f) || std::isinf(f)) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        std::snprintf(buf, sizeof buf, "f:0x%08" PRIX32, bits);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

// Holds one record. For a truncated record, payload and length cover the rest of the block
// starting at the code byte.
struct Record {
    size_t offset = 0;
    uint8_t code = 0;
    size_t length = 0;       // payload
    const uint8_t* payload = nullptr;
    bool truncated = false;  // the block ends inside this record
};

// Maps each string to the index of its first occurrence, which is the index the assembler would
// choose for it.
struct Pool {
    std::vector<std::string> entries;
    std::unordered_map<std::string, size_t> first;
};

// Text of a Push payload, or nothing when it does not decode cleanly.
std::optional<std::string> PushText(const Record& r, const Pool& pool) {
    ByteReader b(r.payload, r.length);
    std::string out;
    bool any = false;
    while (b.Remaining() > 0) {
        if (any) out += ", ";
        any = true;
        const uint8_t type = b.U8();
        switch (type) {
        case 0: {
            std::string s;
            if (!ReadString(b, s)) return std::nullopt;
            // A literal string that is also in the pool gets the str: prefix, so that reassembly
            // keeps it inline rather than turning it into a pool index.
            out += pool.first.count(s) ? "str:" + QuoteString(s) : QuoteString(s);
            break;
        }
        case 1: {
            if (!b.Has(4)) return std::nullopt;
            out += FloatText(b.F32());
            break;
        }
        case 2: out += "null"; break;
        case 3: out += "undefined"; break;
        case 4:
            if (!b.Has(1)) return std::nullopt;
            out += "r:" + std::to_string(b.U8());
            break;
        case 5: {
            if (!b.Has(1)) return std::nullopt;
            const uint8_t v = b.U8();
            out += v == 1 ? "true" : v == 0 ? "false" : "b:" + std::to_string(v);
            break;
        }
        case 6: {
            if (!b.Has(8)) return std::nullopt;
            // The high 32 bits of the double come first in the payload.
            const uint64_t hi = b.U32(), lo = b.U32();
            const uint64_t bits = hi << 32 | lo;
            double d;
            std::memcpy(&d, &bits, 8);
            out += Number(d);
            break;
        }
        case 7:
            if (!b.Has(4)) return std::nullopt;
            out += std::to_string(b.I32());
            break;
        case 8: case 9: {
            if (!b.Has(type == 8 ? 1 : 2)) return std::nullopt;
            const size_t i = type == 8 ? b.U8() : b.U16();
            // An index is shown as its quoted string only if reassembling that string would give
            // back the same type and index. For example, with pool "a","b","a", the value c8:2
            // stays c8:2 because "a" would be encoded as index 0.
            const bool natural = i < pool.entries.size() && pool.first.at(pool.entries[i]) == i &&
                                 (type == 8) == (i < 256);
            out += natural ? QuoteString(pool.entries[i]) : (type == 8 ? "c8:" : "c16:") + std::to_string(i);
            break;
        }
        default: return std::nullopt;
        }
    }
    if (!any) return std::nullopt;  // an empty Push has no text form but Raw
    return out;
}

}  // namespace

std::string Disassemble(const uint8_t* data, size_t size, const std::string& indent) {
    // Records, linearly.
    std::vector<Record> recs;
    size_t pos = 0;
    while (pos < size) {
        Record r;
        r.offset = pos;
        r.code = data[pos];
        if (r.code >= 0x80) {
            // A long record needs three header bytes: the code and a little-endian 16-bit length.
            if (size - pos < 3) {
                r.truncated = true;
            } else {
                r.length = size_t(data[pos + 1] | data[pos + 2] << 8);
                r.payload = data + pos + 3;
                if (r.length > size - pos - 3) r.truncated = true;
            }
        }
        if (r.truncated) {
            // The remainder of the block, including the code byte, is printed as one Bytes line,
            // and the scan stops there.
            r.length = size - pos;
            r.payload = data + pos;
            recs.push_back(r);
            break;
        }
        recs.push_back(r);
        pos += r.code >= 0x80 ? 3 + r.length : 1;
    }
    std::set<size_t> boundaries;
    std::map<size_t, size_t> indexAt;
    for (size_t i = 0; i < recs.size(); ++i) {
        boundaries.insert(recs[i].offset);
        indexAt[recs[i].offset] = i;
    }
    // The block end is treated as a boundary, so targets and bodies may end exactly at size;
    // indexAt maps it to one past the last record.
    boundaries.insert(size);
    indexAt[size] = recs.size();

    // Labels for jump and wait targets that land on records.
    std::map<size_t, std::string> labels;
    // Only reserves an entry at that offset; names are assigned later, once all targets are known.
    auto label = [&](size_t at) -> const std::string& {
        auto it = labels.find(at);
        if (it == labels.end()) it = labels.emplace(at, "").first;
        return it->second;
    };
    std::vector<std::optional<size_t>> targetOf(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        if (r.truncated) continue;
        const size_t next = r.offset + 3 + r.length;
        if ((r.code == 0x99 || r.code == 0x9D) && r.length == 2) {
            // The signed offset is counted from the next record. For example, a Jump at offset 10
            // with payload FB FF has next = 15 and offset -5, so its target is 10, the Jump
            // itself.
            const int64_t t = int64_t(next) + int16_t(uint16_t(r.payload[0] | r.payload[1] << 8));
            if (t >= 0 && boundaries.count(size_t(t))) targetOf[i] = size_t(t);
        } else if ((r.code == 0x8A && r.length == 3) || (r.code == 0x8D && r.length == 1)) {
            // The skip count is the last payload byte and counts records, not bytes. With skip 2
            // at record 4, the target is record 7's offset, or size when record 7 is one past the
            // end.
            const size_t skip = r.payload[r.length - 1];
            if (i + 1 + skip <= recs.size())
                targetOf[i] = i + 1 + skip < recs.size() ? recs[i + 1 + skip].offset : size;
        }
        if (targetOf[i]) label(*targetOf[i]);
    }
    size_t n = 0;
    // std::map is ordered, so labels are numbered L0, L1 and so on in ascending offset order.
    for (auto& [at, name] : labels) name = std::string(1, 'L') + std::to_string(n++);

    // Open bodies: the ends of their sections, innermost last.
    struct Open {
        std::vector<size_t> ends;    // end offset of each section in order
        std::vector<std::string> names;  // text that starts each later section
        size_t current = 0;
    };
    std::vector<Open> open;
    std::string out;
    std::string pad = indent;
    auto line = [&](const std::string& s) { out += pad + s + "\n"; };
    auto closeAt = [&](size_t at) {
        // Loops because several sections can end at the same offset: nested bodies that end
        // together, or empty catch and finally sections.
        while (!open.empty() && open.back().ends[open.back().current] == at) {
            Open& o = open.back();
            pad.resize(pad.size() - 4);
            if (o.current + 1 < o.ends.size()) {
                line("} " + o.names[o.current + 1] + " {");
                pad += "    ";
                ++o.current;
            } else {
                line("}");
                open.pop_back();
            }
        }
    };
    // Whether a body section ending at `end` can be opened: it lands on a record boundary and
    // stays inside the enclosing section.
    auto fits = [&](size_t end) {
        if (!boundaries.count(end)) return false;
        return open.empty() || end <= open.back().ends[open.back().current];
    };

    Pool pool;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        closeAt(r.offset);
        // Labels are printed at the base indent, not at the body padding.
        if (labels.count(r.offset)) out += indent + labels[r.offset] + ":\n";
        if (r.truncated) {
            line("Bytes " + HexString(r.payload, r.length));
            continue;
        }
        const char* name = ActionName(r.code);
        char codeText[8];
        std::snprintf(codeText, sizeof codeText, "0x%02X", r.code);
        const std::string raw = r.code >= 0x80 ? "Raw " + std::string(codeText) + " " + HexString(r.payload, r.length)
                                               : "Raw " + std::string(codeText);
        // Unknown codes are printed as Raw.
        if (!name) {
            line(raw);
            continue;
        }
        if (r.code < 0x80) {
            line(name);
            continue;
        }
        const size_t next = r.offset + 3 + r.length;
        ByteReader b(r.payload, r.length);
        std::string text = name;
        std::string s1, s2;
        bool ok = true;
        std::optional<Open> body;
        switch (r.code) {
        case 0x81: text += " " + std::to_string(b.U16()); break;
        case 0x83:
            ok = ReadString(b, s1) && ReadString(b, s2);
            text += " " + QuoteString(s1) + " " + QuoteString(s2);
            break;
        case 0x87: case 0x9A: text += " " + std::to_string(b.U8()); break;
        case 0x88: {
            const uint16_t count = b.U16();
            std::vector<std::string> entries;
            for (uint16_t k = 0; k < count && ok; ++k) {
                ok = ReadString(b, s1);
                entries.push_back(s1);
                text += " " + QuoteString(s1);
            }
            // The pool is replaced only when the whole ConstantPool decodes; otherwise the
            // previous pool stays in effect for later Push records.
            if (ok && b.Ok() && b.AtEnd()) {
                pool.entries = entries;
                pool.first.clear();
                for (size_t k = 0; k < entries.size(); ++k) pool.first.emplace(entries[k], k);
            }
            break;
        }
        case 0x8A: {
            const uint16_t frame = b.U16();
            b.U8();
            text += " " + std::to_string(frame) + " ";
            if (targetOf[i])
                text += labels[*targetOf[i]];
            else
                ok = false;
            break;
        }
        case 0x8D:
            b.U8();
            if (targetOf[i])
                text += " " + labels[*targetOf[i]];
            else
                ok = false;
            break;
        case 0x8B: case 0x8C:
            ok = ReadString(b, s1);
            text += " " + QuoteString(s1);
            break;
        case 0x96: {
            const std::optional<std::string> values = PushText(r, pool);
            if (values)
                text += " " + *values;
            else
                ok = false;
            // PushText has already checked the payload, so it is consumed here to satisfy the
            // AtEnd test below.
            b.Skip(b.Remaining());
            break;
        }
        case 0x99: case 0x9D:
            if (targetOf[i]) {
                text += " " + labels[*targetOf[i]];
                b.U16();
            } else {
                // A target that does not land on a record is printed as a plain signed number.
                text += " " + std::to_string(int16_t(b.U16()));
            }
            break;
        case 0x9E: break;
        case 0x9F: {
            const uint8_t flags = b.U8();
            text += " " + std::to_string(flags);
            if (flags & 2) text += " " + std::to_string(b.U16());
            break;
        }
        case 0x9B: case 0x8E: {
            ok = ReadString(b, s1);
            const uint16_t count = b.U16();
            text += " " + QuoteString(s1);
            if (r.code == 0x8E) {
                const uint8_t regs = b.U8();
                const uint16_t flags = b.U16();
                text += " " + std::to_string(regs) + " " + std::to_string(flags);
            }
            text += " (";
            for (uint16_t k = 0; k < count && ok; ++k) {
                if (k) text += ", ";
                if (r.code == 0x8E) {
                    const uint8_t reg = b.U8();
                    // Register 0 is left out of the text, since the parameter then has no
                    // register.
                    if (reg) text += "r:" + std::to_string(reg) + " ";
                }
                ok = ReadString(b, s2);
                text += QuoteString(s2);
            }
            text += ") {";
            // The body size follows the parameters, and the body's end is counted from the next
            // record.
            const size_t bodyEnd = next + b.U16();
            if (fits(bodyEnd)) body = Open{{bodyEnd}, {""}, 0};
            else ok = false;
            break;
        }
        case 0x94: {
            const size_t bodyEnd = next + b.U16();
            text += " {";
            if (fits(bodyEnd)) body = Open{{bodyEnd}, {""}, 0};
            else ok = false;
            break;
        }
        case 0x8F: {
            const uint8_t flags = b.U8();
            // The catch and finally sections follow the try section in order, so their ends are
            // running sums from next.
            const size_t trySize = b.U16(), catchSize = b.U16(), finallySize = b.U16();
            if (flags & 4) {
                text += " r:" + std::to_string(b.U8());
            } else {
                ok = ReadString(b, s1);
                text += " " + QuoteString(s1);
            }
            text += " {";
            // Only bits 0 (catch), 1 (finally) and 2 (catch register) are allowed; any other bit
            // forces Raw.
            if (flags & ~7) ok = false;
            // A section is written when its flag is set; a section without its flag must be empty.
            if ((!(flags & 1) && catchSize) || (!(flags & 2) && finallySize)) ok = false;
            Open o;
            o.ends.push_back(next + trySize);
            o.names.push_back("");
            if (flags & 1) {
                o.ends.push_back(next + trySize + catchSize);
                o.names.push_back("catch");
            }
            if (flags & 2) {
                o.ends.push_back(next + trySize + catchSize + finallySize);
                o.names.push_back("finally");
            }
            for (size_t e : o.ends)
                if (!fits(e)) ok = false;
            if (ok) body = o;
            break;
        }
        default: ok = false; break;
        }
        // A reader overrun or leftover payload bytes also force Raw, and in that case no body is
        // opened.
        if (!ok || !b.Ok() || !b.AtEnd()) {
            line(raw);
            continue;
        }
        line(text);
        if (body) {
            open.push_back(*body);
            pad += "    ";
        }
    }
    // Closes the bodies whose sections end exactly at the block end.
    closeAt(size);
    // Prints the label for targets that point just past the last record.
    if (labels.count(size)) out += indent + labels[size] + ":\n";
    return out;
}

}  // namespace swf
