/*
 * Keeps each thread's trace slot and nesting depth, and checks a scope's guard record when the
 * scope ends.
 */
#include "common/util/CallStackTrace.h"

#include "platform/process/StructuredException.h"

namespace {
thread_local int32_t t_slot = -1;
thread_local int32_t t_depth = 0;

bool HasSlot() { return t_slot >= 0 && t_slot < kCallStackTraceSlots; }
}  // namespace

int32_t CallStackTraceSlot() { return t_slot; }
void SetCallStackTraceSlot(int32_t slot) { t_slot = slot; }
int32_t CallStackTraceDepth() { return t_depth; }

void CallStackTracePush(void* /*returnAddress*/, CallStackGuardRecord* /*record*/) {
    if (HasSlot()) ++t_depth;
}

void CallStackTracePop(CallStackGuardRecord* record) {
    // Read through volatile pointers, so the words are fetched from the stack at this point.
    const volatile uint32_t* words = &record->head;
    const volatile uint32_t* tail = &record->tail;
    if (*words != kCallStackGuardWord || *tail != kCallStackGuardWord)
        plat::RaiseException(kCallStackSmashedCode, 0);
    // Depth counts only for a thread whose slot is 0 to 127, while the guard check above runs for
    // every thread.
    if (HasSlot()) --t_depth;
}
