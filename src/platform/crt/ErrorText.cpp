/*
 * Maps Windows error codes to the Windows runtime's error numbers, and those numbers to strerror
 * texts, using that runtime's numbering rather than the host's. CrtErrnoFromWin32 tries its
 * explicit cases before its ranges. CrtStrError indexes a table by the number itself.
 */
#include "platform/crt/ErrorText.h"

namespace plat {

namespace {

// The Windows runtime's numbering, which is not the Linux one.
enum : int {
    kEPERM = 1, kENOENT = 2, kEINTR = 4, kEIO = 5, kE2BIG = 7, kENOEXEC = 8, kEBADF = 9, kECHILD = 10,
    kEAGAIN = 11, kENOMEM = 12, kEACCES = 13, kEEXIST = 17, kEXDEV = 18, kEINVAL = 22, kEMFILE = 24,
    kENOSPC = 28, kEPIPE = 32, kENOTEMPTY = 41,
};

// Indexed by error number, 0 through 42, so the position of each text must equal its runtime
// number: kEINVAL (22) lands on "Invalid argument" and kENOTEMPTY (41) on "Directory not empty".
// Numbers the runtime leaves unnamed hold "Unknown error".
const char* const kTexts[] = {
    "No error", "Operation not permitted", "No such file or directory", "No such process",
    "Interrupted function call", "Input/output error", "No such device or address", "Arg list too long",
    "Exec format error", "Bad file descriptor", "No child processes", "Resource temporarily unavailable",
    "Not enough space", "Permission denied", "Bad address", "Unknown error", "Resource device", "File exists",
    "Improper link", "No such device", "Not a directory", "Is a directory", "Invalid argument",
    "Too many open files in system", "Too many open files", "Inappropriate I/O control operation",
    "Unknown error", "File too large", "No space left on device", "Invalid seek", "Read-only file system",
    "Too many links", "Broken pipe", "Domain error", "Result too large", "Unknown error",
    "Resource deadlock avoided", "Unknown error", "Filename too long", "No locks available",
    "Function not implemented", "Directory not empty", "Illegal byte sequence",
};

}  // namespace

// The switch runs first, so explicit codes win and only unmatched codes reach the range checks.
// For example, 33 is matched by its case, 30 by the first range and 195 by the second, while 500
// falls through to kEINVAL.
int CrtErrnoFromWin32(uint32_t code) {
    switch (code) {
        case 1: case 12: case 13: case 87: case 131: return kEINVAL;
        case 2: case 3: case 15: case 18: case 53: case 67: case 161: case 206: return kENOENT;
        case 4: return kEMFILE;
        case 5: case 16: case 33: case 65: case 82: case 83: case 108: case 132: case 158: case 167: return kEACCES;
        case 6: case 114: case 130: return kEBADF;
        case 7: case 8: case 9: case 1816: return kENOMEM;
        case 10: return kE2BIG;
        case 11: return kENOEXEC;
        case 17: return kEXDEV;
        case 80: case 183: return kEEXIST;
        case 89: case 164: case 215: return kEAGAIN;
        case 109: return kEPIPE;
        case 112: return kENOSPC;
        case 128: case 129: return kECHILD;
        case 145: return kENOTEMPTY;
        default: break;
    }
    if (code >= 19 && code <= 36) return kEACCES;     // write-protect to sharing-buffer errors
    if (code >= 188 && code <= 202) return kENOEXEC;  // bad executable images
    return kEINVAL;
}

const char* CrtStrError(int errnum) {
    // Negative numbers and numbers at or past the table's end share the fallback text, so
    // CrtStrError(43) and CrtStrError(-1) both give "Unknown error".
    if (errnum < 0 || errnum >= int(sizeof kTexts / sizeof kTexts[0])) return "Unknown error";
    return kTexts[errnum];
}

}  // namespace plat
