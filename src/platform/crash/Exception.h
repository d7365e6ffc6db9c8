#pragma once
// Exception records in the shape the client's crash handler reads: a code, flags, the
// faulting address, up to 15 parameters and the registers of the faulting thread. Faults
// arrive as signals here; FaultCapture.h turns each into such a record.
#include <cstddef>
#include <cstdint>

namespace plat {

// The codes, with their Windows values (they appear in reports and dump names).
constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
constexpr uint32_t EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr uint32_t EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr uint32_t EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr uint32_t EXCEPTION_INVALID_DISPOSITION = 0xC0000026;
constexpr uint32_t EXCEPTION_GUARD_PAGE = 0x80000001;
constexpr uint32_t EXCEPTION_INVALID_HANDLE = 0xC0000008;
// A C++ exception that no handler caught.
constexpr uint32_t EXCEPTION_CPP = 0xE06D7363;
// The C library's own fatal checks (abort) end here: the invalid-parameter code.
constexpr uint32_t STATUS_INVALID_CRUNTIME_PARAMETER = 0xC0000417;

constexpr uint32_t EXCEPTION_NONCONTINUABLE = 0x1;
constexpr uint32_t EXCEPTION_MAXIMUM_PARAMETERS = 15;

// What a filter answers.
constexpr int32_t EXCEPTION_EXECUTE_HANDLER = 1;
constexpr int32_t EXCEPTION_CONTINUE_SEARCH = 0;

struct EXCEPTION_RECORD {
    uint32_t ExceptionCode = 0;
    uint32_t ExceptionFlags = 0;
    uint64_t ExceptionAddress = 0;
    uint32_t NumberParameters = 0;
    // For an access violation: [0] 0 read, 1 write, 8 execute; [1] the address.
    uint64_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

// Room for the native register state the stack walk starts from.
constexpr size_t kNativeContextBytes = 1024;

// The registers of a 64-bit thread, and the native state they came from.
struct CONTEXT {
    uint64_t Rax = 0, Rbx = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0, Rbp = 0, Rsp = 0;
    uint64_t R8 = 0, R9 = 0, R10 = 0, R11 = 0, R12 = 0, R13 = 0, R14 = 0, R15 = 0;
    uint64_t Rip = 0;
    uint32_t EFlags = 0;
    uint16_t SegCs = 0;
    uint16_t SegSs = 0;
    // True when `native` holds the state taken from a signal (the walk then starts at a
    // signal frame) or from the current thread.
    bool hasNative = false;
    bool fromSignal = false;
    alignas(16) unsigned char native[kNativeContextBytes] = {};
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    CONTEXT* ContextRecord = nullptr;
};

}  // namespace plat
