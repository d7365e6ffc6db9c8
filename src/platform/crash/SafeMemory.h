#pragma once
// Reads of the process's own memory that cannot fault: a crash report shows the bytes at
// the faulting instruction and the faulting thread's stack, which may lie on pages that
// are gone or protected.
#include <cstddef>
#include <cstdint>

namespace plat {

// Copies up to `count` bytes from `address` into `out` and returns how many leading bytes
// could be read; the first unreadable byte ends the copy. Safe inside a signal handler.
size_t ReadOwnMemory(uint64_t address, void* out, size_t count);

}  // namespace plat
