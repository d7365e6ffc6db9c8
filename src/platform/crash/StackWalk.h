#pragma once
// Walks a thread's stack from a captured context, naming each frame's function by its
// symbol (as the linker knows it) and the offset into it. Source files and lines are
// looked up afterwards, in the report process (Symbols.h).
#include <cstddef>
#include <cstdint>

#include "platform/crash/Exception.h"

namespace plat {

constexpr size_t kFrameNameBytes = 256;

struct StackFrame {
    uint64_t ip = 0;      // the frame's instruction pointer (a return address above frame 0)
    uint64_t sp = 0;
    uint64_t offset = 0;  // bytes from the function's start; 0 without a name
    char name[kFrameNameBytes] = {};  // the symbol, cut to fit; empty when unknown
};

// Fills at most `max` frames, innermost first, and returns how many. Frame 0 is the
// context's own instruction. Neither allocates nor takes locks the faulting thread may
// hold: safe inside a signal handler.
size_t WalkStack(const CONTEXT& context, StackFrame* frames, size_t max);

}  // namespace plat
