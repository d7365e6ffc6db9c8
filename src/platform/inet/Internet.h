#pragma once
// The internet client the client's code was written against (handles for a session, an
// FTP connection and an open file or URL), over libcurl.
//
// - The session never uses a proxy, whatever the environment says.
// - An HTTP URL is read whole into memory when it is opened, so that its length, seeks and
//   positions are exact; so is an FTP file. A body larger than kInternetMaxBody fails the
//   open (error 8) instead of filling memory. An HTTP answer outside 200..299 fails the
//   open with the status as the last error.
// - An FTP connection logs in when it is made (an empty or null user logs in anonymously)
//   and remembers the server's current folder; transfers are binary and use passive or
//   active data connections as the connection was made. The connect time-out and the
//   data stall limit (no byte for that long) come from the session's options.
// - A port written in a server's name ("127.0.0.1:2121") is used; otherwise the one given,
//   or the scheme's default.
// Failures return null or false and set the thread's last error (process/LastError.h) to
// the codes below.
#include <cstddef>
#include <cstdint>

namespace plat {

struct InternetHandle;
using HINTERNET = InternetHandle*;

constexpr size_t kInternetMaxBody = size_t(64) << 20;

constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr uint16_t INTERNET_DEFAULT_FTP_PORT = 21;
constexpr uint32_t INTERNET_SERVICE_FTP = 1;
constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr uint32_t FTP_TRANSFER_TYPE_BINARY = 0x2;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr uint32_t INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;  // the server refused (an FTP reply)
constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr uint32_t ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;

HINTERNET InternetOpenA(const char* agent, uint32_t accessType, const char* proxy, const char* proxyBypass,
                        uint32_t flags);
// The two time-outs, in milliseconds (a 32-bit value); other options are refused.
bool InternetSetOptionA(HINTERNET session, uint32_t option, const void* buffer, uint32_t length);
// Opens (and reads) an HTTP or FTP URL. Headers, flags and context are accepted for the
// call's shape.
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers, uint32_t headersLength,
                           uint32_t flags, uintptr_t context);
// Only the FTP service.
HINTERNET InternetConnectA(HINTERNET session, const char* server, uint16_t port, const char* user,
                           const char* password, uint32_t service, uint32_t flags, uintptr_t context);
// Opens a file for reading; a relative name is taken from the connection's current folder.
HINTERNET FtpOpenFileA(HINTERNET connection, const char* file, uint32_t access, uint32_t flags, uintptr_t context);
uint32_t FtpGetFileSize(HINTERNET file, uint32_t* sizeHigh);
// `length` holds the buffer's size in and the text's length out.
bool FtpGetCurrentDirectoryA(HINTERNET connection, char* directory, uint32_t* length);
// Fails when the server has no such folder.
bool FtpSetCurrentDirectoryA(HINTERNET connection, const char* directory);
bool FtpCreateDirectoryA(HINTERNET connection, const char* directory);
// Stores a local file (a game path) under `remoteFile`.
bool FtpPutFileA(HINTERNET connection, const char* localFile, const char* remoteFile, uint32_t flags,
                 uintptr_t context);
// Reads up to `toRead` bytes; 0 read at the end.
bool InternetReadFile(HINTERNET file, void* buffer, uint32_t toRead, uint32_t* read);
// Moves within an open file; the new position, or INVALID_SET_FILE_POINTER outside the
// file (error 87).
uint32_t InternetSetFilePointer(HINTERNET file, int32_t distance, int32_t* distanceHigh, uint32_t moveMethod,
                                uintptr_t context);
bool InternetCloseHandle(HINTERNET handle);

}  // namespace plat
