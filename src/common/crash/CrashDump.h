#pragma once
// The crash dump: what the fault handler saw, in a file of the client's own format that
// the report process turns into the readable report. The handler fills a CrashDump in
// fixed storage and writes it through a ByteWriter with room reserved beforehand, so that
// nothing is allocated inside the signal handler; the report process adds the module list
// (which the handler cannot read without locks) and writes the file again.
//
// Layout (little-endian), in this order:
//   "QCDM", version 1, flags (bit 0: an exception record was given)
//   process id, thread id, local time (the eight 16-bit fields of SystemTime)
//   record: code, flags, address (64), parameter count (<= 15), 15 parameters (64)
//   context: 17 registers (64) RAX RBX RCX RDX RSI RDI RBP RSP R8-R15 RIP, EFLAGS (32),
//            CS (16), SS (16)
//   16 bytes at the instruction pointer, a 16-bit mask of the readable ones
//   stack: start address (64), byte count (32), the bytes
//   frames: count (32), each: instruction pointer (64), offset (64), name (16-bit length,
//           UTF-8)
//   machine: executable path, user name (16-bit length, UTF-8 each), processors (32),
//            processor type (32), total physical memory (64), resident size (64)
//   user report: unit count (32), UTF-16 units
//   modules: count (32), each: base (64), size (64), path (16-bit length, UTF-8),
//            build id (8-bit length, bytes)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/io/ByteWriter.h"
#include "platform/crash/Exception.h"
#include "platform/time/Clock.h"

constexpr uint32_t kCrashDumpMagic = 0x4D444351;  // "QCDM"
constexpr uint32_t kCrashDumpVersion = 1;

struct CrashDumpFrame {
    static constexpr size_t kNameBytes = 256;
    uint64_t ip = 0;
    uint64_t offset = 0;
    char name[kNameBytes] = {};  // zero-terminated UTF-8; empty when unknown
};

struct CrashDumpModule {
    static constexpr size_t kPathBytes = 512;
    static constexpr size_t kBuildIdBytes = 64;
    uint64_t base = 0;
    uint64_t size = 0;
    char path[kPathBytes] = {};
    uint8_t buildId[kBuildIdBytes] = {};
    uint8_t buildIdSize = 0;
};

struct CrashDumpRegisters {
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0;
    uint32_t eflags = 0;
    uint16_t cs = 0;
    uint16_t ss = 0;
};

struct CrashDump {
    static constexpr size_t kMaxStackBytes = 32768;
    static constexpr size_t kMaxFrames = 64;
    static constexpr size_t kMaxModules = 256;
    static constexpr size_t kMaxUserReportUnits = 4096;
    static constexpr size_t kTextBytes = 512;

    bool hasRecord = false;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    plat::SystemTime localTime{};
    plat::EXCEPTION_RECORD record;
    CrashDumpRegisters registers;
    uint8_t ipBytes[16] = {};
    uint16_t ipReadable = 0;  // bit i: ipBytes[i] could be read
    uint64_t stackAddress = 0;
    uint32_t stackBytes = 0;
    uint8_t stack[kMaxStackBytes] = {};
    uint32_t frameCount = 0;
    CrashDumpFrame frames[kMaxFrames];
    char executable[kTextBytes] = {};
    char userName[kTextBytes] = {};
    uint32_t processors = 0;
    uint32_t processorType = 0;
    uint64_t totalPhysical = 0;
    uint64_t residentBytes = 0;
    uint32_t userReportUnits = 0;
    char16_t userReport[kMaxUserReportUnits] = {};
    uint32_t moduleCount = 0;
    CrashDumpModule modules[kMaxModules];

    // The module whose range holds `address`, or null.
    const CrashDumpModule* ModuleAt(uint64_t address) const;
};

// The largest image WriteCrashDump can produce: reserve this much to write without
// allocating.
size_t CrashDumpMaxBytes();

// Appends the dump's image to `out`. Allocates nothing while `out` has Capacity() for
// CrashDumpMaxBytes() more bytes.
void WriteCrashDump(ByteWriter& out, const CrashDump& dump);

// Reads an image; null with a reason in `error` when it is not a whole, well-formed dump.
std::unique_ptr<CrashDump> ReadCrashDump(std::span<const uint8_t> bytes, std::string* error);

// Copies a UTF-8 text into a fixed field, cut at a character boundary and terminated.
// Allocates nothing.
void CopyDumpText(char* field, size_t fieldBytes, const char* text, size_t length);
