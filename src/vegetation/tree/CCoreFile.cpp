// Whole-file reading for the library's own files.
#include <optional>
#include <string>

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

uint8_t* CCore::LoadFileIntoBuffer(const char* path, uint32_t& size) {
    size = 0;
    const char* shown = path ? path : "";
    plat::File file;
    const std::optional<std::u16string> wide = plat::MultiByteToWide(plat::kCpAcp, shown);
    if (!wide || wide->empty() || !file.Open(*wide, "rb")) {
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

}  // namespace Dendra
