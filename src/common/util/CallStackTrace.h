#pragma once
// The call-stack guard of the shared game rules: a traced function keeps a 32-byte record
// on its stack whose first and last words are 0x12345678. If either word has changed when
// the function ends, its frame was overwritten, and the program stops at once with the
// structured exception 12345678 rather than return through a smashed frame.
#include <cstdint>

constexpr uint32_t kCallStackGuardWord = 0x12345678u;
constexpr uint32_t kCallStackSmashedCode = 12345678u;  // 0x00BC614E
constexpr int32_t kCallStackTraceSlots = 128;

struct CallStackGuardRecord {
    uint32_t head = kCallStackGuardWord;
    uint32_t trace[6] = {};
    uint32_t tail = kCallStackGuardWord;
};
static_assert(sizeof(CallStackGuardRecord) == 32);

// The return address of the function that uses it (it must be expanded in that function).
#define GetCallerAddress() __builtin_return_address(0)

// The calling thread's trace slot: -1 (no slot) in every thread unless one is assigned.
int32_t CallStackTraceSlot();
void SetCallStackTraceSlot(int32_t slot);
int32_t CallStackTraceDepth();

// Called at the start of a traced function, only for a thread whose slot is below 128.
void CallStackTracePush(void* returnAddress, CallStackGuardRecord* record);
// Called when a traced function ends, normally or by unwinding.
void CallStackTracePop(CallStackGuardRecord* record);

// Builds the record and checks it at the end of the scope.
class CallStackTraceScope {
public:
    explicit CallStackTraceScope(void* returnAddress) {
        if (uint32_t(CallStackTraceSlot()) < uint32_t(kCallStackTraceSlots))
            CallStackTracePush(returnAddress, &record_);
    }
    ~CallStackTraceScope() { CallStackTracePop(&record_); }
    CallStackTraceScope(const CallStackTraceScope&) = delete;
    CallStackTraceScope& operator=(const CallStackTraceScope&) = delete;
    CallStackGuardRecord& Record() { return record_; }

private:
    CallStackGuardRecord record_;
};
