/*
 * Tests InflateGzipMembers. It decodes input holding one or more gzip members back to back into
 * one buffer that the caller frees with MoStreamUtil::FreeBuffer, and it reports failure with an
 * error text. Members come from the archive tool's mvd::GzipMember, or are built by hand with
 * zlib's raw deflate and ByteWriter to reach header fields that writer does not emit. The cases
 * cover concatenation, zero padding, damaged or cut members, the length hint in the final trailer,
 * inputs that inflate far past what they declare, and random damage. Every failure must leave no
 * output bytes.
 */
#include "common/vdisk/GzipMember.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/file/MoStreamUtil.h"
#include "common/io/ByteWriter.h"
#include "mvdtool/MvdWriter.h"
#include "common/vdisk/ArchiveTestSupport.h"

namespace {

using archive_test::SampleBytes;

// The result of one decode: success, the bytes copied out, and the error text.
struct Decoded {
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string error;
};

Decoded Inflate(const std::vector<uint8_t>& in) {
    Decoded d;
    uint8_t* out = nullptr;
    size_t size = 0;
    // The output is copied only when the call left a buffer, and it is then given back, so tests
    // only ever hold plain vectors.
    d.ok = InflateGzipMembers(in.data(), in.size(), out, size, d.error);
    if (out) d.bytes.assign(out, out + size);
    MoStreamUtil::FreeBuffer(out);
    return d;
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in) {
    z_stream z{};
    // Negative window bits give raw deflate with no zlib or gzip wrapper, which is what a
    // hand-built member's body needs.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The output is sized by deflateBound, so the single Z_FINISH call can finish the stream
    // without a second pass.
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A member with every optional header field: extra field, name, comment and header CRC.
std::vector<uint8_t> MemberWithAllFields(const std::vector<uint8_t>& data) {
    ByteWriter w;
    // Gzip magic 1f 8b, method 8 (deflate), then the flag byte with FEXTRA, FNAME, FCOMMENT and
    // FHCRC all set.
    w.U8(0x1f), w.U8(0x8b), w.U8(8), w.U8(0x04 | 0x08 | 0x10 | 0x02);
    // A four-byte modification time of 0, the extra-flags byte and the OS byte.
    w.U32(0), w.U8(0), w.U8(3);
    // The extra field: a two-byte length of 3 followed by its three bytes.
    w.U16(3), w.U8(1), w.U8(2), w.U8(3);
    // The name and comment counts include their terminating zero: 8 + 1 and 9 + 1.
    w.Raw("name.txt", 9);
    w.Raw("a comment", 10);
    w.U16(0xabcd);
    w.Raw(RawDeflate(data));
    // The trailer: the CRC-32 of the uncompressed bytes, then their length.
    w.U32(uint32_t(crc32(0, data.data(), uInt(data.size()))));
    w.U32(uint32_t(data.size()));
    return w.Take();
}

// The first vector is taken by value, so the copy is appended to and returned.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GzipMember, DecodesOneOrSeveralMembersWithAnyHeaderFields) {
    const std::vector<uint8_t> a = SampleBytes(70000, 1, true);
    const std::vector<uint8_t> b = SampleBytes(3000, 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // The zero padding case must succeed, unlike the nonzero trailing bytes in the next test.
    const Case cases[] = {
        {"one member", mvd::GzipMember(a), a},
        {"two members", Concat(mvd::GzipMember(a), mvd::GzipMember(b)), Concat(a, b)},
        {"optional header fields", MemberWithAllFields(b), b},
        {"an empty member", mvd::GzipMember(std::vector<uint8_t>{}), {}},
        {"zero padding after the last member", Concat(mvd::GzipMember(b), std::vector<uint8_t>(7, 0)), b},
    };
    for (const auto& c : cases) {
        const Decoded d = Inflate(c.in);
        EXPECT_TRUE(d.ok) << c.what << ": " << d.error;
        EXPECT_EQ(d.bytes, c.out) << c.what;
    }
}

TEST(GzipMember, DamagedMembersFailAsAWhole) {
    const std::vector<uint8_t> data = SampleBytes(20000, 3, true);
    const std::vector<uint8_t> good = mvd::GzipMember(data);
    // Returns a copy of the good member with one byte XORed by x.
    auto with = [&](size_t at, uint8_t x) {
        std::vector<uint8_t> v = good;
        v[at] ^= x;
        return v;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        const char* error;
    };
    // The trailer is the last 8 bytes, with the CRC-32 at size − 8 and the length at size − 4.
    // Offsets 2 and 3 are the method and flag bytes, and 0x20 is a reserved flag bit. Three bytes
    // that begin a second header count as a cut header, not as garbage.
    const Case cases[] = {
        {"wrong CRC-32", with(good.size() - 8, 0x01), "CRC-32"},
        {"wrong length", with(good.size() - 4, 0x01), "length"},
        {"cut in the deflate data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "truncated"},
        {"cut in the trailer", std::vector<uint8_t>(good.begin(), good.end() - 3), "trailer"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 6), "header"},
        {"method other than deflate", with(2, 0x01), "method"},
        {"reserved flag bits", with(3, 0x20), "flags"},
        {"garbage after the member", Concat(good, {1, 2, 3}), "after the last"},
        {"a second member cut short", Concat(good, {0x1f, 0x8b, 8}), "header"},
        {"not gzip at all", {'P', 'K', 3, 4}, "not a gzip"},
    };
    for (const auto& c : cases) {
        const Decoded d = Inflate(c.in);
        EXPECT_FALSE(d.ok) << c.what;
        // Failure is all or nothing: no partial output, even from members that decoded before the
        // damage.
        EXPECT_TRUE(d.bytes.empty()) << c.what;
        EXPECT_NE(d.error.find(c.error), std::string::npos) << c.what << ": " << d.error;
    }
}

TEST(GzipMember, ALyingLengthHintOnlySizesTheFirstBuffer) {
    const std::vector<uint8_t> data = SampleBytes(300000, 4, true);
    // Two members: the trailer at the very end tells only the second one's length.
    const std::vector<uint8_t> in = Concat(mvd::GzipMember(data), mvd::GzipMember(std::vector<uint8_t>{1, 2}));
    const Decoded d = Inflate(in);
    ASSERT_TRUE(d.ok) << d.error;
    // 300000 + 2 bytes: the 2-byte length in the final trailer sized only the starting buffer, and
    // the decode still grew to hold both members.
    EXPECT_EQ(d.bytes.size(), data.size() + 2);
}

// A member sized from its trailer: a small input that declares, or inflates to, far more than
// it may is refused without growing a buffer to match.
TEST(GzipMember, OutputIsBoundedByWhatTheMembersDeclareAndTheCeiling) {
    auto withLength = [](std::vector<uint8_t> v, uint32_t length) {
        // Overwrites the member's final four bytes, its declared length, in host byte order.
        std::memcpy(v.data() + v.size() - 4, &length, 4);
        return v;
    };
    // 8 << 20 zero bytes, 8 MiB, compressed at level 9.
    const std::vector<uint8_t> zeros(8 << 20, 0);
    const std::vector<uint8_t> bomb = mvd::GzipMember(zeros, 9);  // some 8 KB for 8 MiB
    // Checks that the member really is small, or the mismatch case would not show a small input
    // refusing a large output.
    ASSERT_LT(bomb.size(), 16000u);
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        const char* error;
    };
    const Case cases[] = {
        {"declares 2 GiB in a few bytes", withLength(mvd::GzipMember(std::vector<uint8_t>{1, 2, 3}), 0x80000000u), "length mismatch"},
        {"inflates to 8 MiB but declares 100 bytes", withLength(bomb, 100), "length mismatch"},
    };
    // Both cases must fail on the length check rather than allocate what the stream or the trailer
    // claims.
    for (const auto& c : cases) {
        const Decoded d = Inflate(c.in);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_NE(d.error.find(c.error), std::string::npos) << c.what << ": " << d.error;
    }
    // Honest: 8 MiB from some 8 KB is within deflate's ratio and the ceiling.
    const Decoded honest = Inflate(bomb);
    ASSERT_TRUE(honest.ok) << honest.error;
    EXPECT_EQ(honest.bytes.size(), zeros.size());
}

TEST(GzipMember, SurvivesBitFlipsAndTruncations) {
    const std::vector<uint8_t> good = Concat(mvd::GzipMember(SampleBytes(5000, 5, true)), mvd::GzipMember(SampleBytes(700, 6)));
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> v = good;
        if (i % 3 == 0) {
            // Every third run truncates the input to a random length, and the rest flip one to
            // four random bits.
            v.resize(rng() % v.size());
        } else {
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
        }
        const Decoded d = Inflate(v);
        // A damaged input may still decode; the only rule checked is that a failure always comes
        // with an error text.
        if (!d.ok) {
            EXPECT_FALSE(d.error.empty());
        }
    }
}

}  // namespace
