#pragma once
// The Windows C runtime's error numbers as its callers print them: the number the runtime
// sets when a Windows call behind it fails, and strerror's text for a number. The file
// services report Windows codes (platform/process/LastError.h); code that prints what the runtime
// would print goes through these two.
#include <cstdint>

namespace plat {

// The runtime's error number for a Windows error code, as the runtime maps it after a failed
// call; 22 (invalid argument) for codes it does not know.
int CrtErrnoFromWin32(uint32_t code);
// strerror's text for a runtime error number; "Unknown error" for numbers without one.
const char* CrtStrError(int errnum);

}  // namespace plat
