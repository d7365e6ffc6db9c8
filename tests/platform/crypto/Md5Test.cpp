/*
 * Checks plat::Md5 against three published test vectors, comparing each digest as lowercase hex
 * text.
 */
#include "platform/crypto/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so 0xd4 becomes "d4".
std::string Hex(const plat::Md5Digest& d) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

TEST(Md5, MatchesTheReferenceVectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // RFC 1321, appendix A.5.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(plat::Md5(c.text.data(), c.text.size())), c.digest) << c.text;
}

}  // namespace
