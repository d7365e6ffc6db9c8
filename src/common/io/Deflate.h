#pragma once
// What deflate can make of its input: a length match costs at least a bit for its length
// and one for its distance, so no stream expands more than about 1032 to 1. A size that
// claims more than that of the compressed bytes present is a lie.
#include <cstddef>

constexpr size_t kMaxDeflateRatio = 1032;
