/*
 * Creates packet ciphers by name and computes and checks the check byte that every kind appends.
 * The configured name is a function-local static set at start-up and read by Create.
 */
#include "common/crypto/QeCipher.h"

#include <cstring>
#include <string>

#include "common/crypto/QePlainCipher.h"
#include "common/crypto/QeRsaCipher.h"
#include "common/crypto/QeTeaCipher.h"
#include "common/crypto/QeXorCipher.h"
#include "common/memory/TracedAlloc.h"

namespace {

std::string& ConfiguredNameStorage() {
    // Built on first use, so its default is in place before any static initialiser calls Create.
    static std::string name = "rsa";
    return name;
}

}  // namespace

uint8_t QeCheckByte(const uint8_t* data, uint32_t length) {
    uint8_t sum = kQeCheckSeed;
    // The sum wraps mod 256: bytes {1, 2} give 0x77 + 3 = 0x7A.
    for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + data[i]);
    return sum;
}

QeCipher* QeCipher::Create(const char* name) {
    if (name && std::strcmp(name, "xor") == 0) return new (__FILE__, __LINE__) QeXorCipher;
    if (name && std::strcmp(name, "tea") == 0) return new (__FILE__, __LINE__) QeTeaCipher;
    if (name && std::strcmp(name, "rsa") == 0) return new (__FILE__, __LINE__) QeRsaCipher;
    // A null or unknown name, such as the empty name that a null SetConfiguredName stores, gets
    // the plain kind.
    return new (__FILE__, __LINE__) QePlainCipher;
}

QeCipher* QeCipher::Create() { return Create(ConfiguredNameStorage().c_str()); }

void QeCipher::SetConfiguredName(const char* name) { ConfiguredNameStorage() = name ? name : ""; }

const char* QeCipher::ConfiguredName() { return ConfiguredNameStorage().c_str(); }

bool QeCipher::Verify(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return false;
    // The last byte is checked against the bytes before it; for a length of 1 it must equal the
    // seed, 0x77.
    return data[length - 1] == QeCheckByte(data, length - 1);
}
