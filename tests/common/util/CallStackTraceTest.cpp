/*
 * Exercises CallStackTraceScope. A scope records its caller, checks its record when it closes and,
 * on a thread given a slot, counts nesting depth. An intact record passes, a throw unwinds
 * cleanly, and an overwritten record ends the process with a raised code.
 */
#include "common/util/CallStackTrace.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

__attribute__((noinline)) int Traced(int x) {
    CallStackTraceScope guard(GetCallerAddress());
    return x * 2;
}

__attribute__((noinline)) void TracedAndSmashed() {
    CallStackTraceScope guard(GetCallerAddress());
    // The volatile pointer keeps the compiler from dropping the store to the record's tail.
    volatile uint32_t* tail = &guard.Record().tail;
    *tail = 0x41414141;  // as an overrun of a local buffer would
}

__attribute__((noinline)) void TracedAndThrows() {
    CallStackTraceScope guard(GetCallerAddress());
    throw std::runtime_error("unwind");
}

TEST(CallStackTrace, IntactRecordPassesAndThreadsHaveNoSlot) {
    EXPECT_EQ(CallStackTraceSlot(), -1);
    EXPECT_EQ(Traced(21), 42);
    EXPECT_THROW(TracedAndThrows(), std::runtime_error);
    EXPECT_EQ(CallStackTraceDepth(), 0);
}

TEST(CallStackTrace, ThreadWithASlotCountsItsDepth) {
    SetCallStackTraceSlot(3);
    {
        CallStackTraceScope a(nullptr);
        CallStackTraceScope b(nullptr);
        EXPECT_EQ(CallStackTraceDepth(), 2);
    }
    EXPECT_EQ(CallStackTraceDepth(), 0);
    SetCallStackTraceSlot(-1);
}

TEST(CallStackTraceDeathTest, OverwrittenRecordRaises12345678) {
    EXPECT_DEATH(TracedAndSmashed(), "code 0x00BC614E");
}

}  // namespace
