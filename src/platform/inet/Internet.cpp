/*
 * Provides WinINet-style session, URL, FTP and file calls on top of libcurl. Every handle is an
 * InternetHandle whose raw pointer is kept in a global set under a mutex; Find checks membership
 * and kind before any use, and InternetCloseHandle removes and deletes it. A session holds the
 * agent and time-outs. InternetConnectA copies those into an FTP connection, which owns one curl
 * handle reused for every request, logs in at once and tracks its current folder itself.
 * InternetOpenUrlA and FtpOpenFileA download a whole body into a File handle, which
 * InternetReadFile and InternetSetFilePointer then serve from memory; failures set the thread's
 * last error as Windows codes.
 */
#include "platform/inet/Internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/File.h"
#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

namespace plat {

// One struct serves all three kinds; kind says which group of fields below is in use.
struct InternetHandle {
    enum class Kind { Session, Connection, File };
    Kind kind = Kind::Session;

    // Session (and what a connection inherits from it).
    std::string agent;
    // Set only on a session, through InternetSetOptionA, and copied by value in InternetConnectA,
    // so a later change leaves existing connections as they were.
    uint32_t connectMs = 60000;
    uint32_t receiveMs = 60000;

    // Connection.
    std::string host;
    // Zero until InternetConnectA fills it from the argument, the default FTP port, or a ":port"
    // suffix on the server name.
    uint16_t port = 0;
    std::string user;
    std::string password;
    // Always overwritten from INTERNET_FLAG_PASSIVE in InternetConnectA; ResetRequest turns false
    // into active mode.
    bool passive = true;
    // The server folder that relative names are joined to; it comes from the entry path at login
    // and changes only after the server accepts a CWD.
    std::string cwd;
    // Owned by a connection and freed by the destructor; null for session and file handles.
    CURL* curl = nullptr;

    // File.
    std::vector<uint8_t> body;
    // Read position in body, kept within 0..body.size() by InternetReadFile and
    // InternetSetFilePointer.
    size_t pos = 0;

    ~InternetHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

namespace {

std::mutex g_handlesMutex;
// HINTERNET values are these raw pointers; a value not in the set is rejected before it is
// dereferenced.
std::set<InternetHandle*> g_handles;

// Runs curl_global_init once per process; InternetOpenA calls it, and every other call needs a
// session first.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Ownership passes into the set; the object is freed only by InternetCloseHandle.
HINTERNET Register(std::unique_ptr<InternetHandle> h) {
    std::lock_guard lock(g_handlesMutex);
    InternetHandle* raw = h.release();
    g_handles.insert(raw);
    return raw;
}

// Null or unknown handles give the invalid-handle error; a live handle of the wrong kind, such as
// a connection passed to InternetReadFile, gives the incorrect-handle-type error.
InternetHandle* Find(HINTERNET h, InternetHandle::Kind kind) {
    std::lock_guard lock(g_handlesMutex);
    if (!h || !g_handles.count(h)) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    if (h->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return h;
}

// Any curl result not listed becomes ERROR_INTERNET_EXTENDED_ERROR; an oversized body maps to
// not-enough-memory, as in Perform.
uint32_t ErrorOf(CURLcode rc) {
    switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED: return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_FILESIZE_EXCEEDED: return kErrorNotEnoughMemory;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    default: return ERROR_INTERNET_EXTENDED_ERROR;
    }
}

// Collects a body, refusing one above the cap.
struct Sink {
    std::vector<uint8_t>* out;
    bool tooBig = false;
};
// Returning less than n makes curl abort the transfer; tooBig lets Perform report
// not-enough-memory instead of a write error. With 10 bytes held and a 5-byte chunk, the test is
// 15 against the cap.
size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->out->size() + n > kInternetMaxBody) {
        sink->tooBig = true;
        return 0;
    }
    sink->out->insert(sink->out->end(), data, data + n);
    return n;
}

struct Source {
    const std::vector<uint8_t>* in;
    size_t pos = 0;
};
// Copies at most what is left; returning 0 tells curl the upload has ended.
size_t ReadFromSource(char* buffer, size_t size, size_t count, void* user) {
    auto* src = static_cast<Source*>(user);
    const size_t n = std::min(size * count, src->in->size() - src->pos);
    std::memcpy(buffer, src->in->data() + src->pos, n);
    src->pos += n;
    return n;
}

// NOSIGNAL keeps curl from using signals for its time-outs, and the accept time-out bounds how
// long an active-mode transfer waits for the server to connect back.
void CommonOptions(CURL* c, const InternetHandle& settings) {
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // No proxy, whatever the environment says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectMs));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, long(settings.connectMs));
    // A data connection that moves no byte for the receive time-out has stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The receive time-out is rounded up to whole seconds: 1500 ms gives 2, 1 ms gives 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((settings.receiveMs + 999) / 1000));
    if (!settings.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, settings.agent.c_str());
}

// Runs one request on `c` into `body` (null: no body). False with the last error set.
bool Perform(CURL* c, std::vector<uint8_t>* body) {
    // With no caller buffer the body still goes somewhere, so the size cap applies to it too.
    std::vector<uint8_t> ignored;
    Sink sink{body ? body : &ignored};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToSink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Lets curl refuse early when the server announces a size over the cap; tooBig is tested
    // before rc because a refused write also makes curl fail.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kInternetMaxBody));
    const CURLcode rc = curl_easy_perform(c);
    if (sink.tooBig) {
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
    if (rc != CURLE_OK) {
        SetLastError(ErrorOf(rc));
        return false;
    }
    return true;
}

// The prefix must be lowercase; a shorter s stops at its NUL, which matches no prefix character.
bool StartsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*s)) != *prefix) return false;
    return true;
}

// FTP commands travel as text lines, so a CR or LF inside a name would split a command; callers
// reject such names with the invalid-parameter error.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A path on the server: absolute as given, else below the connection's current folder.
std::string ServerPath(const InternetHandle& conn, const std::string& path) {
    // With cwd "/pub", "a.txt" gives "/pub/a.txt"; with cwd "/" it gives "/a.txt".
    if (!path.empty() && path[0] == '/') return path;
    std::string base = conn.cwd.empty() ? "/" : conn.cwd;
    if (base.back() != '/') base += '/';
    return base + path;
}

// The URL of an absolute server path; every name is escaped, and the leading "%2F" keeps
// the path absolute.
std::string FtpUrl(const InternetHandle& conn, const std::string& absPath) {
    std::string url = "ftp://" + conn.host + ":" + std::to_string(conn.port) + "/%2F";
    size_t start = 1;
    while (start <= absPath.size()) {
        size_t end = absPath.find('/', start);
        if (end == std::string::npos) end = absPath.size();
        const std::string segment = absPath.substr(start, end - start);
        char* escaped = curl_easy_escape(conn.curl, segment.c_str(), int(segment.size()));
        url += escaped ? escaped : "";
        curl_free(escaped);
        if (end < absPath.size()) url += '/';
        start = end + 1;
    }
    return url;
}

// Prepares the connection's handle for its next request.
void ResetRequest(InternetHandle& conn, const std::string& url) {
    // The connection's curl handle keeps its options between requests, so NOBODY, UPLOAD and QUOTE
    // left by the previous request are cleared here. A null FTPPORT means passive; "-" asks for
    // active mode.
    CURL* c = conn.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_FTPPORT, conn.passive ? nullptr : "-");
}

// Sends one command (CWD, MKD) on the connection; false when the server refuses it.
bool Command(InternetHandle& conn, const std::string& command) {
    // The command runs as a QUOTE before a no-body request on the root URL; the list is detached
    // from the handle before it is freed, since curl keeps the pointer.
    ResetRequest(conn, "ftp://" + conn.host + ":" + std::to_string(conn.port) + "/");
    curl_slist* list = curl_slist_append(nullptr, command.c_str());
    curl_easy_setopt(conn.curl, CURLOPT_QUOTE, list);
    curl_easy_setopt(conn.curl, CURLOPT_NOBODY, 1L);
    const bool ok = Perform(conn.curl, nullptr);
    curl_easy_setopt(conn.curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    return ok;
}

}  // namespace

// The proxy and flag arguments are not used; a session stores only the agent.
HINTERNET InternetOpenA(const char* agent, uint32_t accessType, const char*, const char*, uint32_t) {
    GlobalInit();
    auto h = std::make_unique<InternetHandle>();
    h->kind = InternetHandle::Kind::Session;
    h->agent = agent ? agent : "";
    (void)accessType;  // every session is direct
    return Register(std::move(h));
}

// Only the two time-outs are accepted, on a session, read from the first four bytes of buffer as
// milliseconds.
bool InternetSetOptionA(HINTERNET session, uint32_t option, const void* buffer, uint32_t length) {
    InternetHandle* s = Find(session, InternetHandle::Kind::Session);
    if (!s) return false;
    if (!buffer || length < sizeof(uint32_t) ||
        (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_DATA_RECEIVE_TIMEOUT)) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return false;
    }
    uint32_t ms = 0;
    std::memcpy(&ms, buffer, sizeof ms);
    (option == INTERNET_OPTION_CONNECT_TIMEOUT ? s->connectMs : s->receiveMs) = ms;
    return true;
}

// Uses its own curl handle, follows at most 10 redirects and downloads the whole body before
// returning; the curl handle is freed, so the File handle holds only bytes.
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char*, uint32_t, uint32_t, uintptr_t) {
    InternetHandle* s = Find(session, InternetHandle::Kind::Session);
    if (!s) return nullptr;
    if (!url) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    const bool http = StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
    if (!http && !StartsWithNoCase(url, "ftp://")) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    CURL* c = curl_easy_init();
    if (!c) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    CommonOptions(c, *s);
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    auto f = std::make_unique<InternetHandle>();
    f->kind = InternetHandle::Kind::File;
    bool ok = Perform(c, &f->body);
    if (ok && http) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // An error page is not the file.
        if (status < 200 || status > 299) {
            // The HTTP status itself becomes the last error: a 404 reply leaves 404.
            SetLastError(uint32_t(status));
            ok = false;
        }
    }
    curl_easy_cleanup(c);
    return ok ? Register(std::move(f)) : nullptr;
}

// Only FTP is accepted. A server name with exactly one colon, such as "host:2121", overrides port;
// a name with more colons is kept whole.
HINTERNET InternetConnectA(HINTERNET session, const char* server, uint16_t port, const char* user,
                           const char* password, uint32_t service, uint32_t flags, uintptr_t) {
    InternetHandle* s = Find(session, InternetHandle::Kind::Session);
    if (!s) return nullptr;
    if (service != INTERNET_SERVICE_FTP || !server || !*server) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto conn = std::make_unique<InternetHandle>();
    conn->kind = InternetHandle::Kind::Connection;
    conn->agent = s->agent;
    conn->connectMs = s->connectMs;
    conn->receiveMs = s->receiveMs;
    conn->host = server;
    conn->port = port ? port : INTERNET_DEFAULT_FTP_PORT;
    const size_t colon = conn->host.rfind(':');
    if (colon != std::string::npos && conn->host.find(':') == colon) {
        const std::string digits = conn->host.substr(colon + 1);
        const unsigned long p = std::strtoul(digits.c_str(), nullptr, 10);
        // "host:", "host:21a", "host:0" and "host:70000" are all rejected.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || p == 0 || p > 65535) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return nullptr;
        }
        conn->port = uint16_t(p);
        conn->host.erase(colon);
    }
    conn->user = user ? user : "";
    conn->password = password ? password : "";
    conn->passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
    if (HasLineBreak(conn->host) || HasLineBreak(conn->user) || HasLineBreak(conn->password)) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    conn->curl = curl_easy_init();
    if (!conn->curl) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    CURL* c = conn->curl;
    CommonOptions(c, *conn);
    // Paths are always sent whole, from the connection's own idea of its current folder.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    if (!conn->user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, conn->user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, conn->password.c_str());
    }
    // Log in now, as the connection is made, and learn the server's current folder.
    ResetRequest(*conn, "ftp://" + conn->host + ":" + std::to_string(conn->port) + "/");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // On failure the unique_ptr frees the connection and its curl handle, so nothing is
    // registered.
    if (!Perform(c, nullptr)) return nullptr;
    const char* entry = nullptr;
    curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry);
    // An empty or missing entry path falls back to "/".
    conn->cwd = entry && *entry ? entry : "/";
    return Register(std::move(conn));
}

// Only GENERIC_READ is accepted; a relative name is joined to cwd and the whole file is downloaded
// now on the connection's curl handle.
HINTERNET FtpOpenFileA(HINTERNET connection, const char* file, uint32_t access, uint32_t, uintptr_t) {
    InternetHandle* conn = Find(connection, InternetHandle::Kind::Connection);
    if (!conn) return nullptr;
    if (!file || !*file || access != GENERIC_READ || HasLineBreak(file)) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    ResetRequest(*conn, FtpUrl(*conn, ServerPath(*conn, file)));
    auto f = std::make_unique<InternetHandle>();
    f->kind = InternetHandle::Kind::File;
    if (!Perform(conn->curl, &f->body)) return nullptr;
    return Register(std::move(f));
}

// Works on any File handle, including one from InternetOpenUrlA; the high 32 bits go to sizeHigh
// when it is given.
uint32_t FtpGetFileSize(HINTERNET file, uint32_t* sizeHigh) {
    InternetHandle* f = Find(file, InternetHandle::Kind::File);
    if (!f) return INVALID_SET_FILE_POINTER;
    if (sizeHigh) *sizeHigh = uint32_t(uint64_t(f->body.size()) >> 32);
    return uint32_t(f->body.size());
}

// The buffer must hold cwd and its NUL. For cwd "/pub", a short buffer sets *length to 5 and
// fails; a large one receives "/pub" and *length becomes 4.
bool FtpGetCurrentDirectoryA(HINTERNET connection, char* directory, uint32_t* length) {
    InternetHandle* conn = Find(connection, InternetHandle::Kind::Connection);
    if (!conn) return false;
    if (!directory || !length || *length < conn->cwd.size() + 1) {
        if (length) *length = uint32_t(conn->cwd.size() + 1);
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(directory, conn->cwd.c_str(), conn->cwd.size() + 1);
    *length = uint32_t(conn->cwd.size());
    return true;
}

// cwd changes only when the server accepts the CWD, and stores the path as built: "/pub" and "in"
// give "/pub/in".
bool FtpSetCurrentDirectoryA(HINTERNET connection, const char* directory) {
    InternetHandle* conn = Find(connection, InternetHandle::Kind::Connection);
    if (!conn) return false;
    if (!directory || !*directory || HasLineBreak(directory)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::string path = ServerPath(*conn, directory);
    if (!Command(*conn, "CWD " + path)) return false;
    conn->cwd = path;
    return true;
}

// Sends MKD with the absolute path; cwd is unchanged.
bool FtpCreateDirectoryA(HINTERNET connection, const char* directory) {
    InternetHandle* conn = Find(connection, InternetHandle::Kind::Connection);
    if (!conn) return false;
    if (!directory || !*directory || HasLineBreak(directory)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return Command(*conn, "MKD " + ServerPath(*conn, directory));
}

// The local file is read whole into memory before the upload starts; an empty file skips Read and
// uploads zero bytes.
bool FtpPutFileA(HINTERNET connection, const char* localFile, const char* remoteFile, uint32_t, uintptr_t) {
    InternetHandle* conn = Find(connection, InternetHandle::Kind::Connection);
    if (!conn) return false;
    if (!localFile || !remoteFile || !*remoteFile || HasLineBreak(remoteFile)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        File f;
        if (!f.Open(Utf8ToUtf16(localFile).value_or(std::u16string()), "rb")) return false;
        const int64_t size = f.Size();
        if (size < 0) return false;
        bytes.resize(static_cast<size_t>(size));
        if (size && f.Read(bytes.data(), 1, bytes.size()) != bytes.size()) {
            SetLastError(kErrorReadFault);
            return false;
        }
    }
    ResetRequest(*conn, FtpUrl(*conn, ServerPath(*conn, remoteFile)));
    Source src{&bytes};
    curl_easy_setopt(conn->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(conn->curl, CURLOPT_READFUNCTION, ReadFromSource);
    curl_easy_setopt(conn->curl, CURLOPT_READDATA, &src);
    curl_easy_setopt(conn->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
    const bool ok = Perform(conn->curl, nullptr);
    curl_easy_setopt(conn->curl, CURLOPT_UPLOAD, 0L);
    return ok;
}

// Copies from the downloaded body; at the end it still succeeds with *read set to 0. buffer may be
// null only when toRead is 0.
bool InternetReadFile(HINTERNET file, void* buffer, uint32_t toRead, uint32_t* read) {
    InternetHandle* f = Find(file, InternetHandle::Kind::File);
    if (!f) return false;
    if (!read || (!buffer && toRead)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const size_t n = std::min<size_t>(toRead, f->body.size() - f->pos);
    if (n) std::memcpy(buffer, f->body.data() + f->pos, n);
    f->pos += n;
    *read = uint32_t(n);
    return true;
}

// The target must lie within 0..body size: with 100 bytes, FILE_END and distance -10 give 90. Only
// the low 32 bits are returned.
uint32_t InternetSetFilePointer(HINTERNET file, int32_t distance, int32_t* distanceHigh, uint32_t moveMethod,
                                uintptr_t) {
    InternetHandle* f = Find(file, InternetHandle::Kind::File);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t move = distance;
    // A high word of -1 with a low word of 0xFFFFFFF6 gives -10.
    if (distanceHigh) move = int64_t(uint64_t(uint32_t(*distanceHigh)) << 32 | uint32_t(distance));
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) base = int64_t(f->pos);
    else if (moveMethod == FILE_END) base = int64_t(f->body.size());
    else if (moveMethod != FILE_BEGIN) {
        SetLastError(kErrorInvalidParameter);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + move;
    if (target < 0 || target > int64_t(f->body.size())) {
        SetLastError(kErrorInvalidParameter);
        return INVALID_SET_FILE_POINTER;
    }
    f->pos = size_t(target);
    if (distanceHigh) *distanceHigh = int32_t(uint64_t(target) >> 32);
    return uint32_t(target);
}

// Any kind of handle closes here. The handle is taken out of the set under the lock and deleted
// after it, so closing the same value twice fails with invalid handle the second time.
bool InternetCloseHandle(HINTERNET handle) {
    {
        std::lock_guard lock(g_handlesMutex);
        if (!handle || !g_handles.erase(handle)) {
            SetLastError(kErrorInvalidHandle);
            return false;
        }
    }
    delete handle;
    return true;
}

}  // namespace plat
