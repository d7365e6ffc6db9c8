#pragma once
// State 10: how the loader opens files. The default opens system files; the game replaces
// OpenFile with its archives and keeps the other two.
#include <cstdint>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvLogSink;

class GmvFileOpener : public GmvStateRefBase {
public:
    GmvFileOpener() : GmvStateRefBase(State_FileOpener) {}
    ~GmvFileOpener() override;

    // A new file with one reference for the caller (a closed file when the path cannot be
    // opened), or null when none could be made.
    virtual GFile* OpenFile(const char* path, int flags = OpenFlag_Read | OpenFlag_Buffered, int mode = 0666);
    // The file's modification time (seconds), -1 when it cannot be examined.
    virtual int64_t GetModifyTime(const char* path);
    // OpenFile, keeping only a file that opened without error; otherwise null, with
    // "Error: GmvLoader failed to open '<path>'" in the log when one is given.
    virtual GFile* OpenFileLogged(const char* path, GmvLogSink* log, int flags = OpenFlag_Read | OpenFlag_Buffered,
                                  int mode = 0666);
};
