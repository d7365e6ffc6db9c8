/*
 * Checks movie files independently of the writer. WalkMovie validates the 8-byte header, inflates
 * the body with zlib when the signature starts with 'C', then reads the stage rectangle, frame
 * rate and frame count. It hands the tag stream to Walker, which records every tag into the
 * WalkResult and parses the bodies of tags it knows: shapes go through WalkShapeRecords, and
 * action blocks go through WalkActions. Every parser reads through BitReader, which clears its ok
 * flag and returns zeros once it reads past its data, so callers check Ok() after a group of reads
 * rather than after each one. Only the first error found is kept.
 */
#include "TestWalker.h"

#include <cctype>
#include <cstdio>

#include <zlib.h>

namespace swftest {

// Bits are packed most significant bit first, starting a new byte every eighth digit; "101" gives
// one byte 0xA0.
std::vector<uint8_t> Bits(const std::string& bits) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Each pair of hex digits completes one byte, so "0A ff" gives {0x0A, 0xFF}; a trailing odd digit
// is dropped.
std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    int digits = 0, value = 0;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        if (++digits == 2) {
            out.push_back(uint8_t(value));
            digits = value = 0;
        }
    }
    return out;
}

// Output is upper case and separated by spaces, so {0x0A, 0xFF} becomes "0A FF".
std::string ToHex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// Reads n bits most significant first, crossing byte boundaries as needed; n of 0 returns 0.
// Running out clears ok_ and returns 0 even if some bits were already read.
uint32_t BitReader::UB(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (pos_ >= size_) {
            ok_ = false;
            return 0;
        }
        v = (v << 1) | ((data_[pos_] >> (7 - bit_)) & 1u);
        if (++bit_ == 8) {
            bit_ = 0;
            ++pos_;
        }
    }
    return v;
}

int32_t BitReader::SB(int n) {
    if (n == 0) return 0;
    uint32_t v = UB(n);
    // Sign-extends from bit n-1. For n=3 and bits 101, v=5 has bit 2 set, so the bits above bit 2
    // are filled with ones and the result is -3. At n=32 the value is already full width.
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1);
    return int32_t(v);
}

uint8_t BitReader::U8() {
    // Byte reads first drop any partly read byte, so a U8 after UB(3) starts at the next whole
    // byte.
    if (bit_) {
        bit_ = 0;
        ++pos_;
    }
    if (pos_ >= size_) {
        ok_ = false;
        return 0;
    }
    return data_[pos_++];
}

uint16_t BitReader::U16() {
    // The low byte is read in its own statement, so the two U8 calls happen in a fixed order; the
    // value is little-endian.
    const uint16_t lo = U8();
    return uint16_t(lo | U8() << 8);
}

uint32_t BitReader::U32() {
    const uint32_t lo = U16();
    return lo | uint32_t(U16()) << 16;
}

std::string BitReader::String() {
    std::string s;
    for (;;) {
        const uint8_t c = U8();
        // On running out, the partial string is returned with ok_ cleared, so callers must check
        // Ok().
        if (!ok_) return s;
        if (c == 0) return s;
        s += char(c);
    }
}

void BitReader::Skip(size_t n) {
    if (bit_) {
        bit_ = 0;
        ++pos_;
    }
    // An overrun clears ok_ and parks the position at the end, so later reads also fail rather
    // than wrap around.
    if (n > Left()) {
        ok_ = false;
        pos_ = size_;
        return;
    }
    pos_ += n;
}

// Reads a 5-bit field width, then four signed fields of that width, in the order x min, x max, y
// min, y max.
Rect ReadRect(BitReader& r) {
    r.Align();
    Rect rc;
    rc.bits = int(r.UB(5));
    rc.xMin = r.SB(rc.bits);
    rc.xMax = r.SB(rc.bits);
    rc.yMin = r.SB(rc.bits);
    rc.yMax = r.SB(rc.bits);
    return rc;
}

// Two optional pairs of fields, each behind a 1-bit flag and with its own 5-bit width, followed by
// a pair that is always present.
void SkipMatrix(BitReader& r) {
    r.Align();
    if (r.UB(1)) {
        const int n = int(r.UB(5));
        r.UB(n);
        r.UB(n);
    }
    if (r.UB(1)) {
        const int n = int(r.UB(5));
        r.UB(n);
        r.UB(n);
    }
    const int n = int(r.UB(5));
    r.UB(n);
    r.UB(n);
}

// The 4-bit width applies to every field. For example, alpha with both add and multiply set reads
// 4 * 2 = 8 fields.
void SkipCxForm(BitReader& r, bool alpha) {
    r.Align();
    const bool add = r.UB(1), mult = r.UB(1);
    const int n = int(r.UB(4));
    const int channels = alpha ? 4 : 3;
    for (int i = 0; i < channels * ((add ? 1 : 0) + (mult ? 1 : 0)); ++i) r.UB(n);
}

namespace {

// Type 0 is a colour of 3 bytes, or 4 bytes from version 3. Types with bit 0x10 have a matrix and
// a count in the low 4 bits, with 4- or 5-byte entries. Types with bit 0x40 have 2 bytes and a
// matrix. Any other type reads only the type byte.
void SkipFill(BitReader& r, int version) {
    const uint8_t type = r.U8();
    if (type == 0) {
        r.Skip(version >= 3 ? 4 : 3);
    } else if (type & 0x10) {
        SkipMatrix(r);
        const int n = r.U8() & 0x0F;
        r.Skip(size_t(n) * (version >= 3 ? 5 : 4));
        // Type 0x13 carries 2 more bytes after its entries.
        if (type == 0x13) r.Skip(2);
    } else if (type & 0x40) {
        r.Skip(2);
        SkipMatrix(r);
    }
}

// A count byte of 0xFF is an escape to a 16-bit count, but only from version 2; before that, 0xFF
// is a real count.
size_t Count(BitReader& r, int version) {
    size_t n = r.U8();
    if (n == 0xFF && version >= 2) n = r.U16();
    return n;
}

void SkipStyles(BitReader& r, int version) {
    const size_t fills = Count(r, version);
    for (size_t i = 0; i < fills && r.Ok(); ++i) SkipFill(r, version);
    const size_t lines = Count(r, version);
    for (size_t i = 0; i < lines && r.Ok(); ++i) {
        // Every line style starts with 2 bytes. From version 4, two flag bytes follow, with 2
        // extra bytes when bits 4-5 of the first equal 2. Bit 0x08 replaces the 4-byte colour with
        // a full fill style.
        r.Skip(2);
        if (version >= 4) {
            const uint8_t a = r.U8();
            r.U8();
            if (((a >> 4) & 3) == 2) r.Skip(2);
            if (a & 0x08)
                SkipFill(r, version);
            else
                r.Skip(4);
        } else {
            r.Skip(version == 3 ? 4 : 3);
        }
    }
}

}  // namespace

// Starts on a byte boundary with 4-bit fill and line index widths. Each record starts with a 1-bit
// type flag: 1 means an edge, 0 means a style change or the end record.
ShapeWalk WalkShapeRecords(BitReader& r, int shapeVersion) {
    ShapeWalk w;
    r.Align();
    int fb = int(r.UB(4)), lb = int(r.UB(4));
    for (;;) {
        // This is checked first because a failed UB returns 0, which would otherwise be read as
        // the all-zero end record.
        if (!r.Ok()) {
            w.error = "shape records run past their data";
            return w;
        }
        if (r.UB(1)) {
            const bool straight = r.UB(1);
            // Edge deltas are 2 bits wider than the stored 4-bit value, so a stored 0 means 2-bit
            // deltas.
            const int n = int(r.UB(4)) + 2;
            if (straight) {
                // A straight edge either has both deltas, or has one direction bit followed by a
                // single delta; a curved edge always has four deltas.
                if (r.UB(1)) {
                    r.UB(n);
                    r.UB(n);
                } else {
                    r.UB(1);
                    r.UB(n);
                }
            } else {
                for (int i = 0; i < 4; ++i) r.UB(n);
            }
            ++w.edges;
            continue;
        }
        const uint32_t flags = r.UB(5);
        // Five zero flag bits form the end record.
        if (flags == 0) break;
        ++w.styleChanges;
        // Flag 0x01 is a move with its own 5-bit width, and flags 0x02, 0x04 and 0x08 carry
        // indices. Flag 0x10 brings new style arrays followed by new index widths, and those
        // widths apply to all later records.
        if (flags & 0x01) {
            const int n = int(r.UB(5));
            r.UB(n);
            r.UB(n);
        }
        if (flags & 0x02) w.fillIndices.push_back(r.UB(fb));
        if (flags & 0x04) w.fillIndices.push_back(r.UB(fb));
        if (flags & 0x08) w.lineIndices.push_back(r.UB(lb));
        if (flags & 0x10) {
            SkipStyles(r, shapeVersion);
            fb = int(r.UB(4));
            lb = int(r.UB(4));
        }
    }
    // The end position is rounded up to the next whole byte, which is what DefineShape compares
    // with the tag length.
    r.Align();
    w.end = r.Pos();
    w.ok = r.Ok();
    if (!w.ok) w.error = "shape records run past their data";
    return w;
}

// Action codes below 0x80 are one byte with no payload (length 0). From 0x80 up, a code has a
// 2-byte little-endian payload length. Code 0 ends the block early, and it is still recorded.
bool WalkActions(const uint8_t* data, size_t size, std::vector<ActionRecord>* records, std::string& error) {
    size_t pos = 0;
    while (pos < size) {
        ActionRecord rec;
        rec.offset = pos;
        rec.code = data[pos];
        size_t next = pos + 1;
        if (rec.code >= 0x80) {
            if (size - pos < 3) {
                error = "action header cut at " + std::to_string(pos);
                return false;
            }
            rec.length = size_t(data[pos + 1] | data[pos + 2] << 8);
            next = pos + 3 + rec.length;
            if (next > size) {
                error = "action at " + std::to_string(pos) + " runs past the block";
                return false;
            }
        }
        // Each payload gets its own reader bounded by the declared length, so overreading a
        // payload fails through b.Ok() instead of running into the next record.
        const uint8_t* p = data + pos + 3;
        const size_t len = rec.length;
        BitReader b(p, len);
        switch (rec.code) {
        case 0x96:  // Push: typed entries that use up the payload exactly
            while (b.Left() > 0 && b.Ok()) {
                // Each entry's type byte fixes its size: a zero-terminated string, 4, 0, 1, 8 or 2
                // bytes. An unknown type stops the walk because its size cannot be known.
                switch (b.U8()) {
                case 0: b.String(); break;
                case 1: case 7: b.Skip(4); break;
                case 2: case 3: break;
                case 4: case 5: case 8: b.Skip(1); break;
                case 6: b.Skip(8); break;
                case 9: b.Skip(2); break;
                default:
                    error = "push of an unknown type at " + std::to_string(pos);
                    return false;
                }
            }
            break;
        case 0x88: {
            // A 16-bit count followed by that many strings.
            const uint16_t n = b.U16();
            for (uint16_t i = 0; i < n && b.Ok(); ++i) b.String();
            break;
        }
        case 0x9B: case 0x8E: {
            // A name string, then a 16-bit count. Code 0x8E has 3 extra bytes after the count and
            // one extra byte before each name. A 16-bit body size comes last.
            b.String();
            const uint16_t n = b.U16();
            if (rec.code == 0x8E) {
                b.U8();
                b.U16();
            }
            for (uint16_t i = 0; i < n && b.Ok(); ++i) {
                if (rec.code == 0x8E) b.U8();
                b.String();
            }
            const uint16_t body = b.U16();
            // The body follows this record inside the same block, so next plus its size must not
            // pass the end of the block.
            if (b.Ok() && next + body > size) {
                error = "function body at " + std::to_string(pos) + " leaves the block";
                return false;
            }
            break;
        }
        case 0x8F: {
            const uint8_t flags = b.U8();
            // Three 16-bit sizes cover the code that follows the record. Flag bit 4 chooses a
            // one-byte field instead of a name string.
            const size_t total = size_t(b.U16()) + b.U16() + b.U16();
            if (flags & 4)
                b.U8();
            else
                b.String();
            if (b.Ok() && next + total > size) {
                error = "try blocks at " + std::to_string(pos) + " leave the block";
                return false;
            }
            break;
        }
        case 0x94: {
            const uint16_t n = b.U16();
            if (b.Ok() && next + n > size) {
                error = "with body at " + std::to_string(pos) + " leaves the block";
                return false;
            }
            break;
        }
        case 0x83: b.String(); b.String(); break;
        case 0x81: case 0x99: case 0x9D: b.Skip(2); break;
        case 0x87: case 0x8D: case 0x9A: b.Skip(1); break;
        case 0x8A: b.Skip(3); break;
        case 0x8B: case 0x8C: b.String(); break;
        default: break;
        }
        // Any overread fails. The listed codes are parsed in full, so their parse must also use up
        // exactly the declared length; the other codes may leave payload bytes unread.
        if (!b.Ok() || (rec.code >= 0x80 && rec.code != 0x9F && b.Pos() != len &&
                        (rec.code == 0x96 || rec.code == 0x88 || rec.code == 0x9B || rec.code == 0x8E ||
                         rec.code == 0x83 || rec.code == 0x8B || rec.code == 0x8C))) {
            error = "payload of action 0x" + ToHex({rec.code}) + " at " + std::to_string(pos) +
                    " does not match its length";
            return false;
        }
        if (records) records->push_back(rec);
        if (rec.code == 0) break;
        pos = next;
    }
    return true;
}

namespace {

// Holds references to the shared result and the file bytes; all walking methods write counters,
// tags and the first error into res.
struct Walker {
    WalkResult& res;
    const std::vector<uint8_t>& file;

    // Keeps only the first error, so later failures while unwinding do not overwrite the root
    // cause. It always returns false so callers can write return Fail(...).
    bool Fail(const std::string& e) {
        if (res.error.empty()) res.error = e;
        return false;
    }

    bool Actions(const uint8_t* p, size_t n, const char* where) {
        std::string e;
        ++res.actionBlocks;
        // The block is counted even when it fails.
        if (!WalkActions(p, n, nullptr, e)) return Fail(std::string(where) + ": " + e);
        return true;
    }

    // r reads the tag body starting at base, so base + r.Pos() addresses the current record. Wide
    // forms use 32-bit event fields. A zero event field ends the list.
    bool ClipActions(BitReader& r, const uint8_t* base, bool wide) {
        r.U16();
        if (wide) r.U32(); else r.U16();
        for (;;) {
            const uint32_t events = wide ? r.U32() : r.U16();
            if (!r.Ok()) return Fail("clip actions without their end");
            if (events == 0) return true;
            uint32_t len = r.U32();
            // In wide form, event bit 0x20000 adds one byte that is counted in len, so len is
            // reduced before the action block is walked.
            if (wide && (events & 0x20000)) {
                r.U8();
                --len;
            }
            // len is checked against the remaining tag bytes before the block is walked and
            // skipped.
            if (len > r.Left()) return Fail("clip action runs past its tag");
            if (!Actions(base + r.Pos(), len, "clip action")) return false;
            r.Skip(len);
        }
    }

    bool Body(const WalkTag& t, const uint8_t* p, size_t n) {
        BitReader r(p, n);
        switch (t.code) {
        case 12: return Actions(p, n, "DoAction");
        case 59:
            if (n < 2) return Fail("DoInitAction without its sprite id");
            // The first 2 bytes are skipped before the action block is walked.
            return Actions(p + 2, n - 2, "DoInitAction");
        case 39: {
            if (n < 4) return Fail("DefineSprite without its header");
            // Nested tags are walked one level deeper. The base is the tag offset plus its 2- or
            // 6-byte header plus the 4-byte sprite header, which keeps reported offsets relative
            // to the uncompressed file.
            return Tags(p + 4, n - 4, t.depth + 1, t.offset + 6 + (t.length >= 63 ? 4 : 0), nullptr);
        }
        case 2: case 22: case 32: case 83: {
            // Each of the four shape tag codes maps to a style version from 1 to 4. The version
            // decides colour sizes, the 0xFF count escape and the line style layout.
            const int version = t.code == 2 ? 1 : t.code == 22 ? 2 : t.code == 32 ? 3 : 4;
            r.U16();
            ReadRect(r);
            if (version == 4) {
                ReadRect(r);
                r.U8();
            }
            SkipStyles(r, version);
            ShapeWalk s = WalkShapeRecords(r, version);
            if (!s.ok) return Fail("DefineShape: " + s.error);
            // Shape records must fill the tag exactly; trailing bytes fail.
            if (s.end != n) return Fail("DefineShape: records end at " + std::to_string(s.end) + " of " + std::to_string(n));
            return true;
        }
        case 7: case 34: {
            r.U16();
            size_t actionStart = 0;
            // Code 34 stores a 16-bit offset measured from the offset field's own position; 0
            // means the button has no actions.
            if (t.code == 34) {
                r.U8();
                actionStart = r.Pos();
                const uint16_t off = r.U16();
                actionStart = off ? actionStart + off : 0;
            }
            for (;;) {
                const uint8_t flags = r.U8();
                if (!r.Ok()) return Fail("button records without their end");
                if (flags == 0) break;
                // A zero flags byte ends the records. Each record has 4 fixed bytes and a matrix,
                // plus a colour transform with alpha for code 34.
                r.Skip(4);
                SkipMatrix(r);
                if (t.code == 34) SkipCxForm(r, true);
                if (flags & 0x10) {
                    const uint8_t count = r.U8();
                    for (int i = 0; i < count && r.Ok(); ++i) {
                        const uint8_t type = r.U8();
                        // Filter types have fixed sizes. A type with size 0 here, or a type above
                        // 7, cannot be skipped, so the walk stops.
                        static const size_t sizes[] = {23, 9, 15, 27, 0, 0, 80, 0};
                        if (type > 7 || !sizes[type]) return Fail("button filter type not walked");
                        r.Skip(sizes[type]);
                    }
                }
                if (flags & 0x20) r.U8();
            }
            // For code 7, the rest of the tag after the records is one action block.
            if (t.code == 7) return Actions(p + r.Pos(), n - r.Pos(), "DefineButton");
            if (actionStart == 0) return true;
            if (actionStart != r.Pos()) return Fail("button action offset does not follow the records");
            size_t at = actionStart;
            for (;;) {
                if (n - at < 4 || at > n) return Fail("button condition action cut");
                // Each condition record starts with a 2-byte size that covers its 4-byte header;
                // size 0 marks the last record, which runs to the end of the tag. For example,
                // size 10 at offset 20 means actions at 24..29 and the next record at 30.
                const size_t size = size_t(p[at] | p[at + 1] << 8);
                if (size != 0 && size < 4) return Fail("button CondActionSize below 4");
                const size_t end = size ? at + size : n;
                if (end > n) return Fail("button condition action runs past its tag");
                if (!Actions(p + at + 4, end - at - 4, "button action")) return false;
                if (!size) return true;
                at = end;
                if (at >= n) return Fail("button condition actions without a last record");
            }
        }
        case 26: case 70: {
            const uint8_t flags = r.U8();
            // Code 70 has a second flags byte, so flags2 is read straight from byte 1 of the body.
            if (t.code == 70) r.U8();
            const uint8_t flags2 = t.code == 70 ? p[1] : 0;
            r.U16();
            if (flags & 0x02) r.U16();
            if (flags & 0x04) SkipMatrix(r);
            // Both codes read the colour transform with alpha.
            if (flags & 0x08) SkipCxForm(r, true);
            if (flags & 0x10) r.U16();
            if (flags & 0x20) r.String();
            if (flags & 0x40) r.U16();
            if (flags2 & 0x01) {
                const uint8_t count = r.U8();
                for (int i = 0; i < count && r.Ok(); ++i) {
                    const uint8_t type = r.U8();
                    static const size_t sizes[] = {23, 9, 15, 27, 0, 0, 80, 0};
                    if (type > 7 || !sizes[type]) return Fail("place filter type not walked");
                    r.Skip(sizes[type]);
                }
            }
            if (flags2 & 0x02) r.U8();
            if (flags2 & 0x04) r.U8();
            if (!r.Ok()) return Fail("PlaceObject fields run past the tag");
            // Clip actions use the wide event fields for code 70, or from file version 6.
            if (flags & 0x80) return ClipActions(r, p, t.code == 70 || res.version >= 6);
            return true;
        }
        default: return true;
        }
    }

    // Walks one tag stream. sawEnd is null for sprites. A stream that ends without an End tag
    // still returns true, and WalkMovie then checks sawEnd.
    bool Tags(const uint8_t* p, size_t n, int depth, size_t base, bool* sawEnd) {
        res.maxDepth = std::max(res.maxDepth, depth);
        size_t pos = 0;
        while (pos < n) {
            if (n - pos < 2) return Fail("tag header cut at " + std::to_string(base + pos));
            WalkTag t;
            t.offset = base + pos;
            t.depth = depth;
            const uint16_t h = uint16_t(p[pos] | p[pos + 1] << 8);
            // The header packs the code into the upper 10 bits and the length into the lower 6; h
            // = 0x0040 gives code 1 with length 0. A length of 0x3F means a 32-bit length follows.
            t.code = h >> 6;
            t.length = h & 0x3F;
            size_t body = pos + 2;
            if (t.length == 0x3F) {
                if (n - pos < 6) return Fail("long tag header cut at " + std::to_string(t.offset));
                t.length = int32_t(uint32_t(p[pos + 2] | p[pos + 3] << 8 | p[pos + 4] << 16 | uint32_t(p[pos + 5]) << 24));
                body = pos + 6;
            }
            // The tag is recorded before it is validated, so a failing tag is still listed in
            // res.tags.
            res.tags.push_back(t);
            // A 32-bit length of 2^31 or more becomes negative through the int32_t cast and is
            // rejected.
            if (t.length < 0) return Fail("negative tag length at " + std::to_string(t.offset));
            if (size_t(t.length) > n - body) return Fail("tag at " + std::to_string(t.offset) + " runs past its end");
            if (depth == 0 && t.code == 1) ++res.showFrames;
            if (!Body(t, p + body, size_t(t.length))) return false;
            pos = body + size_t(t.length);
            // An End tag must close its stream exactly; any bytes after it fail.
            if (t.code == 0) {
                if (sawEnd) *sawEnd = true;
                if (pos != n) return Fail("End tag before the end at " + std::to_string(t.offset));
                return true;
            }
        }
        return true;
    }
};

}  // namespace

WalkResult WalkMovie(const std::vector<uint8_t>& file) {
    WalkResult res;
    Walker w{res, file};
    if (file.size() < 8) {
        w.Fail("file shorter than its header");
        return res;
    }
    res.signature.assign(reinterpret_cast<const char*>(file.data()), 3);
    res.version = file[3];
    res.fileLength = uint32_t(file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24);
    // A leading 'C' marks zlib data after the first 8 bytes.
    const bool compressed = file[0] == 'C';
    if (res.signature != "FWS" && res.signature != "CWS" && res.signature != "GFX" && res.signature != "CFX") {
        w.Fail("unknown signature");
        return res;
    }
    // The uncompressed header is kept in front of the body, so every offset refers to the
    // uncompressed file.
    std::vector<uint8_t> plain(file.begin(), file.begin() + 8);
    if (compressed) {
        // The output buffer is sized from the length field, and only when that length is above 8
        // and below 64 MiB. uncompress fails when the data inflates to more than the buffer holds.
        std::vector<uint8_t> out(res.fileLength > 8 && res.fileLength < (64u << 20) ? res.fileLength - 8 : 0);
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, file.data() + 8, uLong(file.size() - 8)) != Z_OK) {
            w.Fail("compressed data does not inflate to the length field");
            return res;
        }
        out.resize(size);
        plain.insert(plain.end(), out.begin(), out.end());
    } else {
        plain.insert(plain.end(), file.begin() + 8, file.end());
    }
    res.actualLength = plain.size();
    BitReader r(plain);
    // The header fields start at byte 8; U16 after the rectangle realigns to a whole byte.
    r.Seek(8);
    res.stage = ReadRect(r);
    res.frameRate = r.U16();
    res.frameCount = r.U16();
    if (!r.Ok()) {
        w.Fail("header cut");
        return res;
    }
    const size_t start = r.Pos();
    bool sawEnd = false;
    if (!w.Tags(plain.data() + start, plain.size() - start, 0, start, &sawEnd)) return res;
    if (!sawEnd) {
        w.Fail("no End tag");
        return res;
    }
    // Signatures ending in 'X' require the first tag to be code 1000.
    if (res.signature[2] == 'X' && (res.tags.empty() || res.tags[0].code != 1000)) {
        w.Fail("GFX file without its exporter record");
        return res;
    }
    // The remaining checks run only after a clean tag walk, in this order: length field, frame
    // count against top-level ShowFrame tags, then sprite depth.
    if (res.fileLength != plain.size()) {
        w.Fail("length field differs from the file's size");
        return res;
    }
    if (res.frameCount != res.showFrames) {
        w.Fail("frame count differs from the ShowFrame tags");
        return res;
    }
    if (res.maxDepth > 1) {
        w.Fail("sprite nested in a sprite");
        return res;
    }
    res.ok = true;
    return res;
}

}  // namespace swftest
