/*
 * Dumps a movie file as indented text. DumpMovie checks the signature, inflates compressed bodies
 * and reads the header rectangle, rate and frame count, then hands the tag stream to Dumper.
 * Dumper walks tag headers, printing each code, name and length. It sends DoAction, DoInitAction,
 * button and PlaceObject2/3 clip actions to the disassembler and recurses into DefineSprite.
 * Fields before the actions are skipped by size, with Bits reading the bit-packed matrix and
 * colour transform records. Only the first failure message is kept in error, and it stops the
 * walk; text already written stays in out.
 */
#include "swf/SwfDump.h"

#include <zlib.h>

#include <cstdio>

#include "common/io/ByteReader.h"
#include "swf/ActionDisassembler.h"

namespace swf {

namespace {

struct TagNameEntry {
    uint16_t code;
    const char* name;
};

// TagName searches this table linearly; codes not listed get no name.
const TagNameEntry kTagNames[] = {
    {0, "End"}, {1, "ShowFrame"}, {2, "DefineShape"}, {4, "PlaceObject"}, {5, "RemoveObject"},
    {6, "DefineBits"}, {7, "DefineButton"}, {8, "JPEGTables"}, {9, "SetBackgroundColor"},
    {10, "DefineFont"}, {11, "DefineText"}, {12, "DoAction"}, {13, "DefineFontInfo"},
    {14, "DefineSound"}, {15, "StartSound"}, {17, "DefineButtonSound"}, {18, "SoundStreamHead"},
    {19, "SoundStreamBlock"}, {20, "DefineBitsLossless"}, {21, "DefineBitsJPEG2"},
    {22, "DefineShape2"}, {23, "DefineButtonCxform"}, {24, "Protect"}, {26, "PlaceObject2"},
    {28, "RemoveObject2"}, {32, "DefineShape3"}, {33, "DefineText2"}, {34, "DefineButton2"},
    {35, "DefineBitsJPEG3"}, {36, "DefineBitsLossless2"}, {37, "DefineEditText"},
    {39, "DefineSprite"}, {43, "FrameLabel"}, {45, "SoundStreamHead2"}, {46, "DefineMorphShape"},
    {48, "DefineFont2"}, {56, "ExportAssets"}, {57, "ImportAssets"}, {59, "DoInitAction"},
    {60, "DefineVideoStream"}, {62, "DefineFontInfo2"}, {66, "SetTabIndex"},
    {69, "FileAttributes"}, {70, "PlaceObject3"}, {71, "ImportAssets2"}, {74, "CSMTextSettings"},
    {75, "DefineFont3"}, {77, "Metadata"}, {78, "DefineScalingGrid"}, {83, "DefineShape4"},
    {84, "DefineMorphShape2"}, {1000, "ExporterInfo"}, {1001, "DefineExternalImage"},
    {1002, "FontTextureInfo"}, {1003, "DefineExternalGradientImage"}, {1004, "DefineGradientMap"},
    {1005, "DefineCompactedFont"}, {1006, "DefineExternalSound"},
    {1007, "DefineExternalStreamSound"}, {1008, "ImageRegion"}, {1009, "DefineExternalImage2"},
};

// Bit fields over a bounded byte range, most significant bit first.
class Bits {
public:
    Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // Reads count bits into the low bits of the result. Running past n sets the failure flag and
    // returns 0, and every later read fails the same way; count 0 returns 0.
    uint32_t UB(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= n_) {
                ok_ = false;
                return 0;
            }
            v = v << 1 | ((p_[pos_] >> (7 - bit_)) & 1u);
            if (++bit_ == 8) {
                bit_ = 0;
                ++pos_;
            }
        }
        return v;
    }
    int32_t SB(int count) {
        const uint32_t v = UB(count);
        // Sign-extends from the top read bit: count 5 with v = 30 (binary 11110) has bit 4 set, so
        // v | ~0x1F gives -2. Counts of 0 or 32 are returned unchanged.
        if (count > 0 && count < 32 && (v >> (count - 1)) & 1) return int32_t(v | ~((1u << count) - 1));
        return int32_t(v);
    }
    void Align() {
        if (bit_) {
            bit_ = 0;
            ++pos_;
        }
    }
    // Aligns first, so the result is the number of bytes touched, a partly read byte counting as
    // whole.
    size_t Pos() {
        Align();
        return pos_;
    }
    // False once any read ran out, which lets callers read a whole record and check once.
    bool Ok() const { return ok_ && pos_ <= n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    int bit_ = 0;
    bool ok_ = true;
};

// Two optional pairs, each led by a flag bit and a 5-bit width, then a translate pair that is
// always present with its own 5-bit width.
void SkipMatrix(Bits& b) {
    b.Align();
    for (int k = 0; k < 2; ++k)
        if (b.UB(1)) {
            const int n = int(b.UB(5));
            b.UB(n);
            b.UB(n);
        }
    const int n = int(b.UB(5));
    b.UB(n);
    b.UB(n);
}

void SkipCxForm(Bits& b) {
    b.Align();
    // Two flag bits say how many terms are present; each present term has four values of the
    // shared 4-bit width.
    const int terms = int(b.UB(1)) + int(b.UB(1));
    const int n = int(b.UB(4));
    for (int i = 0; i < terms * 4; ++i) b.UB(n);
}

// Size of a filter's body by type; 0 for the variable-sized ones read from their count bytes.
bool SkipFilters(ByteReader& r) {
    // The fixed bodies are skipped by constant. Types 4 and 7 take 5 bytes per counted entry plus
    // 19, so a count of 2 skips 29. Type 5 takes two dimension bytes, and 3 by 3 skips 4*9+13 =
    // 49. An unknown type fails because its size cannot be known.
    const uint8_t count = r.U8();
    for (int i = 0; i < count && r.Ok(); ++i) {
        const uint8_t type = r.U8();
        switch (type) {
        case 0: r.Skip(23); break;
        case 1: r.Skip(9); break;
        case 2: r.Skip(15); break;
        case 3: r.Skip(27); break;
        case 4: case 7: r.Skip(5 * size_t(r.U8()) + 19); break;
        case 5: {
            const size_t x = r.U8(), y = r.U8();
            r.Skip(4 * x * y + 13);
            break;
        }
        case 6: r.Skip(80); break;
        default: return false;
        }
    }
    return r.Ok();
}

// Writes into the caller's out and error strings; version_ from the file header picks the
// clip-action width for PlaceObject2.
class Dumper {
public:
    Dumper(std::string& out, std::string& error, uint8_t version) : out_(out), error_(error), version_(version) {}

    // Walks the records in [p, p+n). base is the file offset of p, so messages give offsets in the
    // uncompressed data counting the 8-byte header; depth counts DefineSprite nesting.
    bool Tags(const uint8_t* p, size_t n, size_t base, int depth) {
        if (depth > 16) return Fail("sprites nested beyond 16 levels");
        ByteReader r(p, n);
        const std::string pad(size_t(depth) * 4, ' ');
        while (r.Remaining() > 0) {
            const size_t at = base + r.Offset();
            if (!r.Has(2)) return Fail("tag header cut at offset " + std::to_string(at));
            const uint16_t h = r.U16();
            // The upper 10 bits hold the code and the low 6 bits the length: 0x0303 is code 12
            // with length 3. A length of 0x3F means a 32-bit length follows.
            const uint16_t code = h >> 6;
            int64_t length = h & 0x3F;
            if (length == 0x3F) {
                if (!r.Has(4)) return Fail("long tag header cut at offset " + std::to_string(at));
                // Read as signed, so a length with the high bit set is printed and then refused as
                // negative.
                length = r.I32();
            }
            const char* name = TagName(code);
            // Printed before the length checks, so a broken tag still shows in the dump.
            out_ += pad + "tag " + std::to_string(code) + (name ? std::string(" ") + name : "") + " length " +
                    std::to_string(length) + "\n";
            if (length < 0) return Fail("tag at offset " + std::to_string(at) + " has a negative length");
            if (uint64_t(length) > r.Remaining())
                return Fail("tag at offset " + std::to_string(at) + " runs past the end of the data");
            const size_t bodyAt = base + r.Offset();
            const std::span<const uint8_t> body = r.Span(size_t(length));
            if (!Body(code, body.data(), body.size(), bodyAt, depth, pad + "    ")) return false;
            // End closes this level, including inside a sprite; any bytes after it are counted but
            // not parsed.
            if (code == 0) {
                if (r.Remaining() > 0) out_ += pad + "(" + std::to_string(r.Remaining()) + " bytes after End)\n";
                return true;
            }
        }
        return true;
    }

private:
    bool Fail(const std::string& e) {
        // Keeps the first message, so outer callers returning false cannot overwrite the inner
        // cause.
        if (error_.empty()) error_ = e;
        return false;
    }

    void Actions(const uint8_t* p, size_t n, const std::string& pad) { out_ += Disassemble(p, n, pad); }

    bool ClipActions(ByteReader& r, const uint8_t* base, bool wide, const std::string& pad) {
        // Skips a reserved 16-bit field and the all-events mask, which is 32-bit when wide and
        // 16-bit otherwise. Records follow until an event mask of zero.
        r.U16();
        if (wide) r.U32(); else r.U16();
        for (;;) {
            if (!r.Has(wide ? 4 : 2)) return Fail("clip actions without their end");
            const uint32_t events = wide ? r.U32() : r.U16();
            if (events == 0) return true;
            if (!r.Has(4)) return Fail("clip action record cut");
            uint32_t length = r.U32();
            std::string key;
            // A key-press event carries a key code byte that the record length counts, so the
            // length is reduced before the actions are read.
            if (wide && (events & 0x20000)) {
                if (length == 0 || !r.Has(1)) return Fail("key-press clip action without its key");
                key = " key " + std::to_string(r.U8());
                --length;
            }
            char buf[48];
            std::snprintf(buf, sizeof buf, "clip event 0x%08X", events);
            out_ += pad + buf + key + " length " + std::to_string(length) + "\n";
            if (length > r.Remaining()) return Fail("clip action runs past its tag");
            // The actions sit at this offset within the tag body; they are disassembled, then
            // skipped by length.
            Actions(base + r.Offset(), length, pad + "    ");
            r.Skip(length);
        }
    }

    // Tags not listed are accepted without looking inside.
    bool Body(uint16_t code, const uint8_t* p, size_t n, size_t at, int depth, const std::string& pad) {
        ByteReader r(p, n);
        switch (code) {
        case 12: Actions(p, n, pad); return true;
        case 59:
            if (n < 2) return Fail("DoInitAction without its sprite id");
            out_ += pad + "sprite " + std::to_string(r.U16()) + "\n";
            Actions(p + 2, n - 2, pad);
            return true;
        case 39: {
            if (n < 4) return Fail("DefineSprite without its header");
            const uint16_t id = r.U16(), frames = r.U16();
            out_ += pad + "sprite " + std::to_string(id) + ", " + std::to_string(frames) + " frames\n";
            // Offsets inside the sprite stay file-relative by adding the 4 header bytes to at.
            return Tags(p + 4, n - 4, at + 4, depth + 1);
        }
        case 7: case 34: return Button(code, p, n, pad);
        case 26: case 70: return Place(code, p, n, pad);
        default: return true;
        }
    }

    // DefineButton2 has a flags byte and then a 16-bit offset, measured from that field, to the
    // first condition record; 0 means none. With the field at 3 and an offset of 20, actionsAt is
    // 23.
    bool Button(uint16_t code, const uint8_t* p, size_t n, const std::string& pad) {
        ByteReader r(p, n);
        const uint16_t id = r.U16();
        size_t actionsAt = 0;
        if (code == 34) {
            r.U8();
            const size_t field = r.Offset();
            const uint16_t offset = r.U16();
            actionsAt = offset ? field + offset : 0;
        }
        if (!r.Ok()) return Fail("button header cut");
        out_ += pad + "button " + std::to_string(id) + "\n";
        for (;;) {
            if (!r.Has(1)) return Fail("button records without their end");
            const uint8_t flags = r.U8();
            if (flags == 0) break;
            // Skips the four fixed bytes that come before the matrix.
            r.Skip(4);
            if (!r.Ok()) return Fail("button record cut");
            // Bits covers the rest of the body, and Pos gives the bytes the bit fields used, after
            // which r skips past them.
            Bits b(p + r.Offset(), r.Remaining());
            SkipMatrix(b);
            if (code == 34) SkipCxForm(b);
            const size_t used = b.Pos();
            if (!b.Ok() || used > r.Remaining()) return Fail("button record cut");
            r.Skip(used);
            // Flag 0x10 marks a filter list and 0x20 a blend byte.
            if ((flags & 0x10) && !SkipFilters(r)) return Fail("button filters cut");
            if (flags & 0x20) r.U8();
            if (!r.Ok()) return Fail("button record cut");
        }
        // In DefineButton the rest of the tag is one action block, printed under the label
        // condition 0x0008.
        if (code == 7) {
            out_ += pad + "condition 0x0008\n";
            Actions(p + r.Offset(), r.Remaining(), pad + "    ");
            return true;
        }
        if (actionsAt == 0) return true;
        size_t recordAt = actionsAt;
        for (;;) {
            // Each record has a 16-bit size to the next record, 16-bit conditions, then actions.
            // Size 0 marks the last record, which runs to the tag end. A record at 23 with size 30
            // has actions at 27..52, and the next record starts at 53.
            if (recordAt > n || n - recordAt < 4) return Fail("button condition action cut");
            const size_t size = size_t(p[recordAt] | p[recordAt + 1] << 8);
            const uint16_t conditions = uint16_t(p[recordAt + 2] | p[recordAt + 3] << 8);
            if (size != 0 && size < 4) return Fail("button CondActionSize " + std::to_string(size) + " is below 4");
            const size_t end = size ? recordAt + size : n;
            if (end > n) return Fail("button condition action runs past its tag");
            char buf[32];
            std::snprintf(buf, sizeof buf, "condition 0x%04X", conditions);
            out_ += pad + buf + "\n";
            Actions(p + recordAt + 4, end - recordAt - 4, pad + "    ");
            // Also stops when a nonzero size lands exactly on the tag end.
            if (size == 0 || end >= n) return true;
            recordAt = end;
        }
    }

    // Bits of the first flags byte select optional fields in order; without 0x80 there are no clip
    // actions, so only the depth is printed. PlaceObject3 adds a second flags byte.
    bool Place(uint16_t code, const uint8_t* p, size_t n, const std::string& pad) {
        ByteReader r(p, n);
        const uint8_t flags = r.U8();
        const uint8_t flags2 = code == 70 ? r.U8() : 0;
        const uint16_t depth = r.U16();
        if (!r.Ok()) return Fail("PlaceObject cut");
        out_ += pad + "depth " + std::to_string(depth) + "\n";
        if (!(flags & 0x80)) return true;
        // 0x02 is a character id. The matrix (0x04) and colour transform (0x08) share one bit
        // reader because they are packed back to back.
        if (flags & 0x02) r.U16();
        if (flags & 0x0C) {
            Bits b(p + r.Offset(), r.Remaining());
            if (flags & 0x04) SkipMatrix(b);
            if (flags & 0x08) SkipCxForm(b);
            const size_t used = b.Pos();
            if (!b.Ok() || used > r.Remaining()) return Fail("PlaceObject fields cut");
            r.Skip(used);
        }
        // 0x10 is a 16-bit ratio, 0x20 a zero-terminated name and 0x40 a clip depth; the name loop
        // also stops at the tag end.
        if (flags & 0x10) r.U16();
        if (flags & 0x20)
            while (r.Has(1) && r.U8() != 0) {
            }
        if (flags & 0x40) r.U16();
        // In the second flags byte, 0x01 is a filter list, and 0x02 and 0x04 are one byte each.
        if ((flags2 & 0x01) && !SkipFilters(r)) return Fail("PlaceObject filters cut");
        if (flags2 & 0x02) r.U8();
        if (flags2 & 0x04) r.U8();
        if (!r.Ok()) return Fail("PlaceObject fields cut");
        // Event masks are 32-bit for PlaceObject3 or file version 6 and up, and 16-bit otherwise.
        return ClipActions(r, p, code == 70 || version_ >= 6, pad);
    }

    std::string& out_;
    std::string& error_;
    uint8_t version_;
};

}  // namespace

const char* TagName(uint16_t code) {
    for (const TagNameEntry& e : kTagNames)
        if (e.code == code) return e.name;
    return nullptr;
}

// Clears both strings first; on failure, out keeps the text produced so far.
bool DumpMovie(const std::vector<uint8_t>& file, std::string& out, std::string& error) {
    out.clear();
    error.clear();
    ByteReader head(file.data(), file.size());
    if (file.size() < 8) {
        error = "file shorter than its 8-byte header";
        return false;
    }
    // The first letter C marks a zlib stream after the 8-byte header; the other two signatures are
    // stored as is.
    const std::string sig(reinterpret_cast<const char*>(file.data()), 3);
    if (sig != "FWS" && sig != "CWS" && sig != "GFX" && sig != "CFX") {
        error = "not a movie file (signature '" + sig + "')";
        return false;
    }
    head.Skip(3);
    const uint8_t version = head.U8();
    const uint32_t length = head.U32();
    std::vector<uint8_t> data;
    if (sig[0] == 'C') {
        // The length field bounds the inflated size; a hostile one is capped.
        const size_t limit = std::min<size_t>(length > 8 ? length - 8 : 0, size_t(256) << 20);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            error = "zlib could not start";
            return false;
        }
        z.next_in = const_cast<Bytef*>(file.data() + 8);
        z.avail_in = uInt(file.size() - 8);
        int rc = Z_OK;
        // Grows data in 64 KiB steps up to the limit and trims the unused tail after each call.
        // Output beyond the limit is ignored, and input that runs out early leaves what was
        // inflated.
        while (rc == Z_OK && data.size() < limit) {
            const size_t have = data.size();
            data.resize(std::min(limit, have + 65536));
            z.next_out = data.data() + have;
            z.avail_out = uInt(data.size() - have);
            rc = inflate(&z, Z_NO_FLUSH);
            data.resize(data.size() - z.avail_out);
            if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
        }
        inflateEnd(&z);
        // Accepted outcomes are stream end, Z_OK when stopped at the limit, and exhausted input.
        if (rc != Z_STREAM_END && rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
            error = "compressed data is damaged";
            return false;
        }
    } else {
        data.assign(file.begin() + 8, file.end());
    }
    Bits b(data.data(), data.size());
    // A 5-bit width and four signed fields, then byte alignment: a width of 15 uses 65 bits, so
    // the rate starts at byte 9.
    const int nbits = int(b.UB(5));
    const int32_t xMin = b.SB(nbits), xMax = b.SB(nbits), yMin = b.SB(nbits), yMax = b.SB(nbits);
    const size_t rectEnd = b.Pos();
    ByteReader r(data.data(), data.size());
    r.Skip(rectEnd);
    const uint16_t rate = r.U16(), frames = r.U16();
    // Checked once after every read, since failed reads return 0 instead of stopping.
    if (!b.Ok() || !r.Ok()) {
        error = "header cut";
        return false;
    }
    // The rate is 8.8 fixed point, so 0x1800 prints as 24.00.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s version %u, length %u (%zu bytes uncompressed), stage %d %d %d %d twips, frame rate %.2f, %u frames\n",
                  sig.c_str(), version, length, data.size() + 8, xMin, yMin, xMax, yMax, rate / 256.0, frames);
    out = buf;
    Dumper d(out, error, version);
    // Tags start after the rate and frame count, and adding 8 keeps offsets counted from the start
    // of the file.
    return d.Tags(data.data() + r.Offset(), r.Remaining(), 8 + r.Offset(), 0);
}

}  // namespace swf
