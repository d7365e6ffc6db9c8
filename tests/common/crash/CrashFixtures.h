/*
 * Builds a filled-in CrashDump with a record, registers, code bytes, stack, frames, system figures
 * and one module. It also serialises any dump into a byte image with WriteCrashDump, so tests can
 * compare the results.
 */
#pragma once
// Small crash dumps the tests build themselves.
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/crash/CrashDump.h"

namespace crashfixture {

// An access violation (a write to 0) at 0x401010 with two named frames, 40 stack bytes,
// and a dump taken at 2009-03-04 05:06:07.
inline std::unique_ptr<CrashDump> AccessViolation() {
    auto d = std::make_unique<CrashDump>();
    d->hasRecord = true;
    d->processId = 4321;
    d->threadId = 4322;
    d->localTime = plat::SystemTime{2009, 3, 3, 4, 5, 6, 7, 8};
    d->record.ExceptionCode = plat::EXCEPTION_ACCESS_VIOLATION;
    d->record.ExceptionFlags = plat::EXCEPTION_NONCONTINUABLE;
    d->record.ExceptionAddress = 0x401010;
    d->record.NumberParameters = 2;
    // Parameter 1 with address 0 is what the report renders as a write to location 00000000.
    d->record.ExceptionInformation[0] = 1;
    d->record.ExceptionInformation[1] = 0;
    CrashDumpRegisters& g = d->registers;
    g.rax = 1;
    g.rbx = 2;
    g.rcx = 3;
    g.rdx = 4;
    g.rsi = 5;
    g.rdi = 6;
    g.rbp = 0x7ffc0000;
    g.rsp = 0x7ffbff00;
    g.rip = 0x401010;
    g.eflags = 0x10246;
    g.cs = 0x33;
    g.ss = 0x2b;
    // The seven listed bytes are followed by zeros, filling all 16 bytes that are copied.
    const uint8_t code[16] = {0xc7, 0x00, 0x34, 0x12, 0x00, 0x00, 0xc3};
    std::memcpy(d->ipBytes, code, sizeof code);
    d->ipReadable = 0x00FF;  // the last eight bytes lie on a page that cannot be read
    d->stackAddress = 0x7ffbff00;
    d->stackBytes = 40;
    // The first 16 bytes are the letters A to P and the rest equal their index, so the report's
    // stack dump shows both text and dots.
    for (uint32_t i = 0; i < 40; ++i) d->stack[i] = uint8_t(i < 16 ? 'A' + i : i);
    d->frameCount = 2;
    d->frames[0].ip = 0x401010;
    d->frames[0].offset = 16;
    std::strcpy(d->frames[0].name, "_Z5Faultv");
    d->frames[1].ip = 0x402020;
    d->frames[1].offset = 0x20;
    std::strcpy(d->frames[1].name, "main");
    std::strcpy(d->executable, "/opt/game/Lorvane");
    std::strcpy(d->userName, "player");
    d->processors = 4;
    d->processorType = 8664;
    // The report's 2000 MB equals these 2048 MB less the 48 MB resident.
    d->totalPhysical = uint64_t(2048) << 20;
    d->residentBytes = uint64_t(48) << 20;
    d->moduleCount = 1;
    d->modules[0].base = 0x400000;
    // This range covers both frame addresses, so both frames are named after the module.
    d->modules[0].size = 0x10000;
    std::strcpy(d->modules[0].path, "/opt/game/Lorvane");
    d->modules[0].buildIdSize = 4;
    d->modules[0].buildId[0] = 0xde;
    d->modules[0].buildId[3] = 0xef;
    return d;
}

inline std::vector<uint8_t> Image(const CrashDump& d) {
    ByteWriter w;
    WriteCrashDump(w, d);
    return w.Take();
}

}  // namespace crashfixture
