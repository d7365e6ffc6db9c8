/*
 * Supplies the copy loop shared by file classes and finds the file-name part of a path.
 */
#include "movieplayer/kernel/GFile.h"

GFile::~GFile() = default;

int GFile::CopyFromStreamThroughBuffer(GFile* source, int count) {
    if (count <= 0 || !source) return 0;
    uint8_t buffer[16384];
    int total = 0;
    int remaining = count;
    for (;;) {
        const int want = remaining < int(sizeof buffer) ? remaining : int(sizeof buffer);
        const int got = source->Read(buffer, want);
        const int written = got > 0 ? Write(buffer, got) : 0;
        if (written > 0) {
            total += written;
            remaining -= written;
        }
        // A short read or a short write leaves written below want, which ends the loop at end of
        // source or on error.
        if (written < want || remaining == 0) break;
    }
    return total;
}

const char* FindFileNameStart(const char* path) {
    // A null path gives null.
    if (!path) return path;
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    return start;
}
