// Reading the library's files: tree models through the data-file opener, and whole files.
#include <memory>
#include <optional>
#include <string>

#include "common/vdisk/MoDataFile.h"
#include "platform/crt/ErrorText.h"
#include "platform/fs/File.h"
#include "platform/process/LastError.h"
#include "platform/text/CodePage.h"
#include "vegetation/core/Memory.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

namespace {

// What the C runtime would print for the last failure.
const char* LastErrorText() { return plat::CrtStrError(plat::CrtErrnoFromWin32(plat::GetLastError())); }

}  // namespace

// Converts the path from the ANSI code page to UTF-16 and reads the whole file through the
// platform file layer. Each failure records a message with the system's error text and returns
// null with size 0; the block is returned only once every byte has been read.
uint8_t* CCore::LoadFileIntoBuffer(const char* path, uint32_t& size) {
    size = 0;
    const char* shown = path ? path : "";
    plat::File file;
    const std::optional<std::u16string> wide = plat::MultiByteToWide(plat::kCpAcp, shown);
    if (!wide || wide->empty() || !file.Open(*wide, "rb")) {
        // A failed conversion or an empty path sets an error code first, so the message below has
        // a cause to print.
        if (!wide || wide->empty()) plat::SetLastError(wide ? plat::kErrorFileNotFound : plat::kErrorInvalidParameter);
        SetError("Failed to open [%s]: [%s]\n", shown, LastErrorText());
        return nullptr;
    }
    int64_t length = -1;
    if (file.Seek(0, plat::kSeekEnd)) length = file.Tell();
    if (length <= 0) {
        SetError("File [%s] is empty, or ftell() failed", shown);
        return nullptr;
    }
    if (!file.Seek(0, plat::kSeekSet)) {
        SetError("fseek() failed to return to the beginning of the file [%s]: [%s]\n", shown, LastErrorText());
        return nullptr;
    }
    // A file longer than the tracked allocator's limit is refused like a failed allocation.
    uint8_t* block = size_t(length) <= Memory::kMaxBlockBytes ? TrackedNewBytes(size_t(length)) : nullptr;
    int64_t got = 0;
    if (!block) {
        plat::SetLastError(plat::kErrorNotEnoughMemory);
    } else {
        while (got < length) {
            const size_t n = file.Read(block + got, 1, size_t(length - got));
            if (n == 0) break;
            got += int64_t(n);
        }
    }
    if (got < length) {
        SetError("Only read %d of %d bytes from %s: [%s]", got, length, shown, LastErrorText());
        TrackedDeleteBytes(block);
        return nullptr;
    }
    size = uint32_t(length);
    return block;
}

// Unlike LoadFileIntoBuffer, this goes through OpenDataFile and reports no failure of its own;
// only parse failures in LoadTreeFromImage leave messages. The path becomes the model's name.
bool CCore::LoadTree(const char* path) {
    ReleaseLoad();
    std::unique_ptr<MoDataFile> stream = OpenDataFile(path);
    if (!stream) return false;
    const int32_t size = stream->GetLength();
    if (size <= 0) return false;
    uint8_t* block = TrackedNewBytes(size_t(size));
    if (!block) return false;
    // A read may deliver less than asked; the image is parsed only once all of it arrived.
    int32_t got = 0;
    while (got < size) {
        const int32_t n = stream->Read(block + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    if (got < size) {
        TrackedDeleteBytes(block);
        return false;
    }
    // The block is handed over; the model frees it even when parsing fails.
    return LoadTreeFromImage(block, uint32_t(size), path);
}

}  // namespace Dendra
