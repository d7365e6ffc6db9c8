/*
 * Serializes a CrashDump into a flat little record and parses it back, and offers two helpers: a
 * module lookup by address and a bounded UTF-8 copy into fixed text fields. WriteCrashDump and
 * ReadCrashDump must walk the fields in exactly the same order, since the format carries no tags,
 * only counts and lengths before each variable part. The writer clamps every count to its array's
 * capacity. The reader rejects any count that would overrun a field or the input, returning null
 * with a short reason. CrashDumpMaxBytes is the size bound of what the writer can emit for the
 * same layout.
 */
#include "common/crash/CrashDump.h"

#include <cstring>

#include "common/io/ByteReader.h"

namespace {

// Length of text up to its first NUL, but never reading past capacity bytes, so an unterminated
// field stops at its end.
size_t BoundedLength(const char* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n]) ++n;
    return n;
}

// Writes a length-prefixed text without its terminator; the length is capped at capacity - 1 so
// the reader, which needs room for the NUL, always accepts it.
void Text16(ByteWriter& out, const char* field, size_t capacity) {
    const size_t n = BoundedLength(field, capacity - 1);
    out.U16(uint16_t(n));
    out.Raw(field, n);
}

// A length equal to capacity is refused because the terminator written after the n bytes must
// still fit; on failure the field is left untouched and error reads "bad " plus what.
bool ReadText16(ByteReader& in, char* field, size_t capacity, std::string* error, const char* what) {
    const uint16_t n = in.U16();
    if (!in.Ok() || n >= capacity || !in.Has(n)) {
        *error = std::string("bad ") + what;
        return false;
    }
    in.Bytes(field, n);
    field[n] = 0;
    return true;
}

}  // namespace

// Linear search over at most kMaxModules entries, returning the first module whose range holds
// address.
const CrashDumpModule* CrashDump::ModuleAt(uint64_t address) const {
    for (uint32_t i = 0; i < moduleCount && i < kMaxModules; ++i) {
        const CrashDumpModule& m = modules[i];
        // Subtracting first avoids the overflow that base + size could hit near the top of the
        // address space.
        if (address >= m.base && address - m.base < m.size) return &m;
    }
    return nullptr;
}

// Worst-case size of WriteCrashDump's output, term by term in the writer's order.
size_t CrashDumpMaxBytes() {
    size_t n = 12;                                 // magic, version, flags
    n += 8 + 16;                                   // ids, time
    // Code, flags, address, parameter count, then all 15 information slots, which are written
    // whether used or not.
    n += 4 + 4 + 8 + 4 + 8 * 15;                   // record
    n += 17 * 8 + 4 + 2 + 2;                       // registers
    n += 16 + 2;                                   // bytes at the instruction pointer
    n += 8 + 4 + CrashDump::kMaxStackBytes;        // stack
    // Texts keep one byte of their field for the terminator.
    n += 4 + CrashDump::kMaxFrames * (16 + 2 + CrashDumpFrame::kNameBytes - 1);
    // Executable and user name, then processors, processor type, total physical and resident
    // bytes.
    n += 2 * (2 + CrashDump::kTextBytes - 1) + 4 + 4 + 8 + 8;
    n += 4 + 2 * CrashDump::kMaxUserReportUnits;
    // Per module: base and size (16), path length and at most kPathBytes - 1 bytes, then the build
    // id's size byte and its bytes.
    n += 4 + CrashDump::kMaxModules * (16 + 2 + CrashDumpModule::kPathBytes - 1 + 1 + CrashDumpModule::kBuildIdBytes);
    return n;
}

void WriteCrashDump(ByteWriter& out, const CrashDump& d) {
    out.U32(kCrashDumpMagic);
    out.U32(kCrashDumpVersion);
    // Bit 0 of the flags word carries hasRecord; the reader ignores the other bits.
    out.U32(d.hasRecord ? 1u : 0u);
    out.U32(d.processId);
    out.U32(d.threadId);
    const plat::SystemTime& t = d.localTime;
    for (uint16_t v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
        out.U16(v);

    const plat::EXCEPTION_RECORD& r = d.record;
    out.U32(r.ExceptionCode);
    out.U32(r.ExceptionFlags);
    out.U64(r.ExceptionAddress);
    out.U32(r.NumberParameters);
    for (uint64_t p : r.ExceptionInformation) out.U64(p);

    const CrashDumpRegisters& g = d.registers;
    for (uint64_t v : {g.rax, g.rbx, g.rcx, g.rdx, g.rsi, g.rdi, g.rbp, g.rsp, g.r8, g.r9, g.r10, g.r11, g.r12,
                       g.r13, g.r14, g.r15, g.rip})
        out.U64(v);
    out.U32(g.eflags);
    out.U16(g.cs);
    out.U16(g.ss);

    out.Raw(d.ipBytes, sizeof d.ipBytes);
    out.U16(d.ipReadable);

    // An oversized stack count is written as no stack at all rather than a truncated one.
    const uint32_t stackBytes = d.stackBytes <= CrashDump::kMaxStackBytes ? d.stackBytes : 0;
    out.U64(d.stackAddress);
    out.U32(stackBytes);
    out.Raw(d.stack, stackBytes);

    // Frames, report units and modules are instead clamped to their capacity, keeping the leading
    // entries.
    const uint32_t frames = d.frameCount <= CrashDump::kMaxFrames ? d.frameCount : CrashDump::kMaxFrames;
    out.U32(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        out.U64(d.frames[i].ip);
        out.U64(d.frames[i].offset);
        Text16(out, d.frames[i].name, CrashDumpFrame::kNameBytes);
    }

    Text16(out, d.executable, CrashDump::kTextBytes);
    Text16(out, d.userName, CrashDump::kTextBytes);
    out.U32(d.processors);
    out.U32(d.processorType);
    out.U64(d.totalPhysical);
    out.U64(d.residentBytes);

    const uint32_t units =
        d.userReportUnits <= CrashDump::kMaxUserReportUnits ? d.userReportUnits : CrashDump::kMaxUserReportUnits;
    out.U32(units);
    for (uint32_t i = 0; i < units; ++i) out.U16(d.userReport[i]);

    const uint32_t modules = d.moduleCount <= CrashDump::kMaxModules ? d.moduleCount : CrashDump::kMaxModules;
    out.U32(modules);
    for (uint32_t i = 0; i < modules; ++i) {
        const CrashDumpModule& m = d.modules[i];
        out.U64(m.base);
        out.U64(m.size);
        Text16(out, m.path, CrashDumpModule::kPathBytes);
        // Like the stack, a build id whose size is out of range is dropped whole.
        const uint8_t idBytes = m.buildIdSize <= CrashDumpModule::kBuildIdBytes ? m.buildIdSize : 0;
        out.U8(idBytes);
        out.Raw(m.buildId, idBytes);
    }
}

// Returns null and sets error on the first problem; fixed fields are read unchecked and any short
// read among them shows up in the Ok test at the end.
std::unique_ptr<CrashDump> ReadCrashDump(std::span<const uint8_t> bytes, std::string* error) {
    std::string scratch;
    // Callers may pass a null error; the message then goes to a local string.
    if (!error) error = &scratch;
    ByteReader in(bytes);
    // Ok catches input shorter than four bytes.
    if (in.U32() != kCrashDumpMagic || !in.Ok()) {
        *error = "not a crash dump";
        return nullptr;
    }
    if (in.U32() != kCrashDumpVersion) {
        *error = "unknown version";
        return nullptr;
    }
    auto d = std::make_unique<CrashDump>();
    const uint32_t flags = in.U32();
    d->hasRecord = (flags & 1) != 0;
    d->processId = in.U32();
    d->threadId = in.U32();
    plat::SystemTime& t = d->localTime;
    for (uint16_t* v : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                        &t.wMilliseconds})
        *v = in.U16();

    plat::EXCEPTION_RECORD& r = d->record;
    r.ExceptionCode = in.U32();
    r.ExceptionFlags = in.U32();
    r.ExceptionAddress = in.U64();
    r.NumberParameters = in.U32();
    // All slots are read before NumberParameters is checked, matching the writer, which always
    // writes all 15.
    for (uint64_t& p : r.ExceptionInformation) p = in.U64();
    if (r.NumberParameters > plat::EXCEPTION_MAXIMUM_PARAMETERS) {
        *error = "bad parameter count";
        return nullptr;
    }

    CrashDumpRegisters& g = d->registers;
    for (uint64_t* v : {&g.rax, &g.rbx, &g.rcx, &g.rdx, &g.rsi, &g.rdi, &g.rbp, &g.rsp, &g.r8, &g.r9, &g.r10,
                        &g.r11, &g.r12, &g.r13, &g.r14, &g.r15, &g.rip})
        *v = in.U64();
    g.eflags = in.U32();
    g.cs = in.U16();
    g.ss = in.U16();

    in.Bytes(d->ipBytes, sizeof d->ipBytes);
    d->ipReadable = in.U16();

    d->stackAddress = in.U64();
    d->stackBytes = in.U32();
    // Each variable part is checked against both its capacity and the bytes left before it is
    // copied.
    if (!in.Ok() || d->stackBytes > CrashDump::kMaxStackBytes || !in.Has(d->stackBytes)) {
        *error = "bad stack size";
        return nullptr;
    }
    in.Bytes(d->stack, d->stackBytes);

    d->frameCount = in.U32();
    if (!in.Ok() || d->frameCount > CrashDump::kMaxFrames) {
        *error = "bad frame count";
        return nullptr;
    }
    for (uint32_t i = 0; i < d->frameCount; ++i) {
        d->frames[i].ip = in.U64();
        d->frames[i].offset = in.U64();
        if (!ReadText16(in, d->frames[i].name, CrashDumpFrame::kNameBytes, error, "frame name")) return nullptr;
    }

    if (!ReadText16(in, d->executable, CrashDump::kTextBytes, error, "executable path") ||
        !ReadText16(in, d->userName, CrashDump::kTextBytes, error, "user name"))
        return nullptr;
    d->processors = in.U32();
    d->processorType = in.U32();
    d->totalPhysical = in.U64();
    d->residentBytes = in.U64();

    d->userReportUnits = in.U32();
    // Each unit is two bytes, hence the count check with width 2.
    if (!in.Ok() || d->userReportUnits > CrashDump::kMaxUserReportUnits || !in.CheckCount(d->userReportUnits, 2)) {
        *error = "bad user report";
        return nullptr;
    }
    for (uint32_t i = 0; i < d->userReportUnits; ++i) d->userReport[i] = char16_t(in.U16());

    d->moduleCount = in.U32();
    if (!in.Ok() || d->moduleCount > CrashDump::kMaxModules) {
        *error = "bad module count";
        return nullptr;
    }
    for (uint32_t i = 0; i < d->moduleCount; ++i) {
        CrashDumpModule& m = d->modules[i];
        m.base = in.U64();
        m.size = in.U64();
        if (!ReadText16(in, m.path, CrashDumpModule::kPathBytes, error, "module path")) return nullptr;
        m.buildIdSize = in.U8();
        if (!in.Ok() || m.buildIdSize > CrashDumpModule::kBuildIdBytes || !in.Has(m.buildIdSize)) {
            *error = "bad build id";
            return nullptr;
        }
        in.Bytes(m.buildId, m.buildIdSize);
    }
    if (!in.Ok()) {
        *error = "truncated";
        return nullptr;
    }
    // The dump must fill the input exactly; extra bytes are an error, not ignored.
    if (!in.AtEnd()) {
        *error = "trailing bytes";
        return nullptr;
    }
    return d;
}

// A zero-sized field gets nothing, not even a terminator; otherwise the result is always
// NUL-terminated.
void CopyDumpText(char* field, size_t fieldBytes, const char* text, size_t length) {
    if (fieldBytes == 0) return;
    // Example: fieldBytes 4 and the four bytes 'a', 'b', 0xC3, 0xA9 give n = 3; text[3] is the
    // continuation byte 0xA9, so n backs up to 2 and only "ab" is kept.
    size_t n = length < fieldBytes - 1 ? length : fieldBytes - 1;
    // Never leave half a UTF-8 sequence at the cut.
    if (n < length)
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text, n);
    field[n] = 0;
}
