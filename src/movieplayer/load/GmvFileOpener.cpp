/*
 * Opens files through the system file layer; OpenFileLogged goes through the virtual OpenFile, so
 * an override is used there too.
 */
#include "movieplayer/load/GmvFileOpener.h"

#include "movieplayer/kernel/GSysFile.h"
#include "movieplayer/load/GmvLogSink.h"

GmvFileOpener::~GmvFileOpener() = default;

GFile* GmvFileOpener::OpenFile(const char* path, int flags, int mode) {
    // A null path is opened as an empty path rather than rejected.
    return new GSysFile(GString(path ? path : ""), flags, mode);
}

int64_t GmvFileOpener::GetModifyTime(const char* path) {
    GFileStat stat;
    if (!path || !GSysFile::GetFileStat(&stat, GString(path))) return -1;
    return stat.ModifiedTime;
}

GFile* GmvFileOpener::OpenFileLogged(const char* path, GmvLogSink* log, int flags, int mode) {
    GFile* file = OpenFile(path, flags, mode);
    if (file && file->GetErrorCode() == 0) return file;
    if (log) log->LogError("Error: GmvLoader failed to open '%s'\n", path ? path : "");
    // A file that was made but reports an error is released here, so the caller gets either a file
    // that opened or null.
    if (file) file->Release();
    return nullptr;
}
