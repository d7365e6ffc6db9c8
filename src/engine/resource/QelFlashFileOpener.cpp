#include "engine/resource/QelFlashFileOpener.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelMemGFile.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GSysFile.h"
#include "movieplayer/kernel/InternetFile.h"
#include "platform/process/LastError.h"

namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || std::tolower(uint8_t(*text)) != std::tolower(uint8_t(*prefix))) return false;
    return true;
}

// The whole file in a block of the player's global heap; null when it cannot be read or is
// empty.
uint8_t* ReadWholeFile(const char* path, int32_t* length) {
    GSysFile file(GString(path), OpenFlag_Read, 0666);
    if (!file.IsValid()) return nullptr;
    const int64_t size = file.LGetLength();
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    if (size <= 0 || size > INT32_MAX || !heap) return nullptr;
    auto* bytes = static_cast<uint8_t*>(heap->Alloc(size_t(size)));
    if (!bytes) return nullptr;
    if (file.Read(bytes, int(size)) != int(size)) {
        GMemoryHeap::FreeBlock(bytes);
        return nullptr;
    }
    *length = int32_t(size);
    return bytes;
}

}  // namespace

bool IsDownloadUrl(const char* path) {
    return path && (StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "ftp://"));
}

GFile* QelFlashFileOpener::OpenFile(const char* path, int, int) {
    if (!path) return nullptr;
    if (IsDownloadUrl(path)) {
        InternetFile* file = OpenInternetFile(path);
        // A downloaded file reports the thread's last error, which the requests that found
        // and opened the file may have left set; an open that succeeded starts clean, or the
        // loader would take it for a failure.
        if (file) plat::SetLastError(0);
        return file;
    }
    if (std::strstr(path, kDefineInfoName)) {
        int32_t length = 0;
        if (uint8_t* bytes = ReadWholeFile(kDefineInfoPath, &length)) {
            if (auto* file = new QelMemGFile(kDefineInfoPath, bytes, length)) return file;
            GMemoryHeap::FreeBlock(bytes);
        }
        return new GSysFile(GString(path), kSystemFileFlags, kSystemFileMode);
    }
    if (QelMVDGFile* file = OpenMovieFile(path)) return file;
    return new GSysFile(GString(path), kSystemFileFlags, kSystemFileMode);
}
