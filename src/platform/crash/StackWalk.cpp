#include "platform/crash/StackWalk.h"

#include <libunwind.h>

#include <cstring>

namespace plat {

size_t WalkStack(const CONTEXT& context, StackFrame* frames, size_t max) {
    if (max == 0) return 0;
    if (!context.hasNative) {
        frames[0] = StackFrame{};
        frames[0].ip = context.Rip;
        frames[0].sp = context.Rsp;
        return 1;
    }
    // The walk reads the registers from a private copy; the context stays as it was.
    unw_context_t uc;
    static_assert(sizeof uc <= sizeof context.native);
    std::memcpy(&uc, context.native, sizeof uc);
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, &uc, context.fromSignal ? UNW_INIT_SIGNAL_FRAME : 0) != 0) {
        frames[0] = StackFrame{};
        frames[0].ip = context.Rip;
        frames[0].sp = context.Rsp;
        return 1;
    }
    size_t n = 0;
    uint64_t lastSp = 0;
    for (;;) {
        StackFrame& f = frames[n];
        f = StackFrame{};
        unw_word_t ip = 0;
        unw_word_t sp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        if (ip == 0) break;
        f.ip = ip;
        f.sp = sp;
        unw_word_t off = 0;
        if (unw_get_proc_name(&cursor, f.name, sizeof f.name, &off) == 0 ||
            (f.name[0] != 0 && std::memchr(f.name, 0, sizeof f.name))) {
            f.offset = off;
        } else {
            f.name[0] = 0;
        }
        f.name[sizeof f.name - 1] = 0;
        ++n;
        // A frame that does not move up the stack would repeat for ever.
        if (n >= max || (n > 1 && sp < lastSp)) break;
        lastSp = sp;
        if (unw_step(&cursor) <= 0) break;
    }
    return n;
}

}  // namespace plat
