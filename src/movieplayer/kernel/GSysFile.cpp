/*
 * Opens files by path behind a forwarding wrapper. Open builds a stdio file and, with
 * OpenFlag_Buffered, wraps it in a buffered file; a failed open or a Close swaps in a closed-file
 * object. GetFileStat reports the times and size of a path without opening it.
 */
#include "movieplayer/kernel/GSysFile.h"

#include "movieplayer/kernel/GBufferedFile.h"
#include "movieplayer/kernel/GStdioFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Unicode.h"

GSysFile::GSysFile() { BecomeClosed(); }

GSysFile::GSysFile(const GString& path, int flags, int mode) { Open(path, flags, mode); }

// Installing a closed-file object means calls on an unopened file still reach an object that
// reports itself closed.
void GSysFile::BecomeClosed() { SetInner(new GClosedFile); }

bool GSysFile::Open(const GString& path, int flags, int) {
    auto* stdio = new GStdioFile(path, flags);
    if (!stdio || !stdio->IsValid()) {
        if (stdio) stdio->Release();
        BecomeClosed();
        return false;
    }
    // If the buffered wrapper is not made, the unbuffered stdio file is kept and Open still
    // succeeds.
    if (flags & OpenFlag_Buffered) {
        if (auto* buffered = new GBufferedFile(stdio)) {
            stdio->Release();  // the buffered file holds its own reference
            SetInner(buffered);
            return true;
        }
    }
    SetInner(stdio);
    return true;
}

bool GSysFile::Close() {
    if (!IsValid()) return false;
    inner_->Close();
    // The inner file is closed first, then replaced so later calls see a closed file.
    BecomeClosed();
    return true;
}

bool GSysFile::GetFileStat(GFileStat* stat, const GString& path) {
    // The UTF-8 path is converted to UTF-16 for the platform stat call.
    const auto wide = plat::Utf8ToUtf16(path.ToCStr());
    if (!wide) return false;
    const auto st = plat::GetFileStat(*wide);
    if (!st) return false;
    stat->ModifiedTime = st->mtime;
    stat->AccessedTime = st->atime;
    stat->ByteSize = st->size;
    return true;
}
