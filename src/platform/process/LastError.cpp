/*
 * Keeps one last-error code per thread, starting at success, and translates errno values into the
 * Windows codes.
 */
#include "platform/process/LastError.h"

#include <cerrno>

namespace plat {
namespace {

// Thread-local, so a failure on one thread never overwrites the code another thread is about to
// read.
thread_local uint32_t t_lastError = kErrorSuccess;

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0: return kErrorSuccess;
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        // EBADF is reported as access denied as well.
        case EBADF: return kErrorAccessDenied;
        case EBUSY:
        case ETXTBSY: return kErrorSharingViolation;
        case EEXIST: return kErrorAlreadyExists;
        case ENOTEMPTY: return kErrorDirNotEmpty;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case ENOMEM: return kErrorNotEnoughMemory;
        case EXDEV: return kErrorNotSameDevice;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case ENAMETOOLONG: return kErrorFilenameExcedRange;
        case ELOOP: return kErrorBadPathname;
        case EIO: return kErrorReadFault;
        // Any errno not listed here, EINVAL for one, becomes 87.
        default: return kErrorInvalidParameter;
    }
}

}  // namespace plat
