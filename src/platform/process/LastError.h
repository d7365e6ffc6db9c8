#pragma once
// The calling thread's last error, with the Windows codes that callers log and test. Stand-ins
// that copy a Windows call's failure codes (files, paths, code pages) set it when they fail
// and leave it alone when they succeed; callers read it right after a failed call.
#include <cstdint>

namespace plat {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorNegativeSeek = 131;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorBadPathname = 161;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorFileInvalid = 1006;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The Windows code for a C library errno value (EACCES -> 5, EEXIST -> 183, ...). ENOENT
// maps to "file not found"; the path services tell a missing folder (3) apart themselves.
uint32_t Win32ErrorFromErrno(int err);

}  // namespace plat
