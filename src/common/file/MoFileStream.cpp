/*
 * Implements MoStream over a platform file, with open_ telling whether the file may be used. Each
 * read, write and position call on a closed stream returns 0 or -1 without touching the file. Both
 * Open overloads close any earlier file first, so a failed open leaves the stream closed.
 */
#include "common/file/MoFileStream.h"

#include <optional>
#include <string>

namespace {

// Mode strings are ASCII; anything else cannot be a mode.
std::optional<std::string> NarrowMode(const MoString& mode) {
    std::string out;
    for (char16_t c : mode) {
        // A zero unit would cut the mode short as a C string, and a non-ASCII unit does not narrow
        // to one char.
        if (c == 0 || c > 0x7f) return std::nullopt;
        out += char(c);
    }
    return out;
}

}  // namespace

bool MoFileStream::Open(const char* path, const char* mode) {
    if (!path || !mode) {
        // Null arguments still close the current file, as the other overload does.
        Close();
        return false;
    }
    return Open(AnsiToWide(path), AnsiToWide(mode));
}

bool MoFileStream::Open(const MoString& path, const MoString& mode) {
    Close();
    const std::optional<std::string> m = NarrowMode(mode);
    if (!m || !file_.Open(path, *m)) return false;
    open_ = true;
    return true;
}

void MoFileStream::Close() {
    if (file_.IsOpen()) file_.Close();
    open_ = false;
}

size_t MoFileStream::Read(void* buffer, size_t elementSize, size_t count) {
    if (!open_ || !buffer) return 0;
    return file_.Read(buffer, elementSize, count);
}

size_t MoFileStream::Write(const void* buffer, size_t elementSize, size_t count) {
    if (!open_ || !buffer) return 0;
    return file_.Write(buffer, elementSize, count);
}

int MoFileStream::Seek(int64_t offset, int origin) {
    if (!open_) return -1;
    // Maps the file's success or failure to fseek's 0 or -1.
    return file_.Seek(offset, origin) ? 0 : -1;
}

int64_t MoFileStream::Tell() { return open_ ? file_.Tell() : -1; }

int64_t MoFileStream::Length() { return open_ ? file_.Size() : -1; }

int64_t MoFileStream::BytesLeft() {
    const int64_t at = Tell();
    const int64_t length = Length();
    if (at < 0 || length < 0) return -1;
    // A position past the end, after a seek there, counts as 0 bytes left.
    return at >= length ? 0 : length - at;
}

bool MoFileStream::ReadChunkHeader(MoChunkHeader& header) {
    header = {};
    if (!open_) return false;
    // Tag and size are read as raw host-order words, and the size is not checked here.
    if (file_.Read(&header.tag, 4, 1) != 1) return false;
    return file_.Read(&header.size, 4, 1) == 1;
}

MoString MoFileStream::ReadString() {
    MoString s;
    if (!open_) return s;
    char16_t c = 0;
    // Stops at a zero unit or at the end of the file, returning whatever was read.
    while (file_.Read(&c, sizeof c, 1) == 1 && c != 0) {
        if (s.size() < kMaxStringUnits) s += c;
    }
    return s;
}
