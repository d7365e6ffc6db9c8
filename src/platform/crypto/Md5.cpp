/*
 * Computes MD5 in one EVP call; zero size passes a literal, so data may be null.
 */
#include "platform/crypto/Md5.h"

#include <openssl/evp.h>

namespace plat {

Md5Digest Md5(const void* data, size_t size) {
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_Digest(size ? data : "", size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

}  // namespace plat
