#pragma once
// MD5 digests, from the system's crypto library: archive entries carry one, and the machine
// identity sent with a login is one.
#include <array>
#include <cstddef>
#include <cstdint>

namespace plat {

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest Md5(const void* data, size_t size);

}  // namespace plat
