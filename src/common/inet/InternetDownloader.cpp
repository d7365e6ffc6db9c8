#include "common/inet/InternetDownloader.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/process/LastError.h"
#include "platform/process/Process.h"
#include "platform/text/Format.h"

namespace {

// Shared by every downloader; it is flipped only after the other FTP mode succeeded.
std::atomic<bool> g_passive{true};

// Every line goes to the debugger output through a 4096-byte buffer.
template <class... Args>
void Trace(plat::AFormat<Args...> format, const Args&... args) {
    // Longer text is cut at 4095 characters, and the last byte is forced to zero.
    char buf[4096];
    plat::SnFormatA(buf, sizeof buf, format, args...);
    buf[sizeof buf - 1] = 0;
    plat::OutputDebugStringA(buf);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool InternetFtpPassive() { return g_passive.load(); }
void SetInternetFtpPassive(bool passive) { g_passive.store(passive); }

InternetDownloader::InternetDownloader() = default;
InternetDownloader::~InternetDownloader() { Close(); }

std::string InternetDownloader::CleanUrl(const char* url) {
    std::string s;
    if (!url) return s;
    // Copies at most kUrlChars characters, so a longer URL is cut before trimming; a null URL
    // gives an empty string.
    for (size_t i = 0; url[i] && i < kUrlChars; ++i) s += url[i];
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin])) ++begin;
    size_t end = s.size();
    while (end > begin && IsBlank(s[end - 1])) --end;
    s = s.substr(begin, end - begin);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool InternetDownloader::SplitFtpUrl(const std::string& url, std::string* host, std::string* folder,
                                     std::string* fileName) {
    const std::string rest = url.size() > 6 ? url.substr(6) : std::string();
    const size_t slash = rest.find('/');
    *host = rest.substr(0, slash);
    folder->clear();
    fileName->clear();
    if (slash == std::string::npos) return false;
    // The folder keeps its leading slash, so a file directly under the host opens as
    // "/file".
    const std::string path = rest.substr(slash);
    const size_t last = path.rfind('/');
    *folder = path.substr(0, last);
    *fileName = path.substr(last + 1);
    return true;
}

bool InternetDownloader::Open(const char* rawUrl) {
    const std::string url = CleanUrl(rawUrl);
    // Closing first means reopening a downloader never leaks the previous handles.
    status_ = 0;
    Close();
    root_ = plat::InternetOpenA(agent_, plat::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!root_) {
        Trace("InternetDownloader::DownloadFile - InternetOpen failed, %d\n", plat::GetLastError());
        return false;
    }
    if (!StartsWithNoCase(url, "ftp://")) {
        file_ = plat::InternetOpenUrlA(root_, url.c_str(), nullptr, 0, 0, 0);
        if (file_) {
            // The length is the position after seeking to the end; rewinding afterwards makes
            // reads start at byte 0.
            length_ = int32_t(plat::InternetSetFilePointer(file_, 0, nullptr, plat::FILE_END, 0));
            plat::InternetSetFilePointer(file_, 0, nullptr, plat::FILE_BEGIN, 0);
            Trace("InternetDownloader::Open - url '%s', length %d\n", url, length_);
        } else {
            Trace("InternetDownloader::Open - url '%s', failed %d\n", url, plat::GetLastError());
        }
    } else {
        std::string host;
        std::string folder;
        std::string fileName;
        const bool parsed = SplitFtpUrl(url, &host, &folder, &fileName);
        // 10000 ms, for connecting and for receiving data; a failure to set either is only traced.
        const uint32_t timeout = 10000;
        if (!plat::InternetSetOptionA(root_, plat::INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout))
            Trace("InternetDownloader::Open - INTERNET_OPTION_CONNECT_TIMEOUT set failed, error %d\n",
                  plat::GetLastError());
        if (!plat::InternetSetOptionA(root_, plat::INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &timeout, sizeof timeout))
            Trace("InternetDownloader::Open - INTERNET_OPTION_DATA_RECEIVE_TIMEOUT set failed, error %d\n",
                  plat::GetLastError());
        const bool passive = InternetFtpPassive();
        Trace("InternetDownloader::Open - try FTP, open (%s, %s, %s), passive %d\n", host, folder, fileName,
              passive ? 1 : 0);
        if (!parsed) {
            Trace("InternetDownloader::Open - URL Parse Error\n");
        } else {
            connection_ = OpenFtpFile(folder.c_str(), fileName.c_str(), host.c_str(), root_, passive);
            if (!connection_) {
                // Tries the opposite mode; on success the shared flag records it, so the next Open
                // starts with the mode that worked.
                connection_ = OpenFtpFile(folder.c_str(), fileName.c_str(), host.c_str(), root_, !passive);
                if (connection_) SetInternetFtpPassive(!passive);
            }
        }
    }
    // Success means a file handle exists; on failure the root is closed too, and OpenFtpFile has
    // already closed any connection it made.
    if (file_) return true;
    plat::InternetCloseHandle(root_);
    root_ = nullptr;
    return false;
}

plat::HINTERNET InternetDownloader::OpenFtpFile(const char* folder, const char* fileName, const char* host,
                                                plat::HINTERNET root, bool passive) {
    plat::HINTERNET connection =
        plat::InternetConnectA(root, host, plat::INTERNET_DEFAULT_FTP_PORT, nullptr, nullptr,
                               plat::INTERNET_SERVICE_FTP, passive ? plat::INTERNET_FLAG_PASSIVE : 0, 0);
    if (!connection) {
        Trace("InternetDownloader::OpenFtpFile - InternetConnect(%s) failed, error %d, passive %d\n", host,
              plat::GetLastError(), passive ? 1 : 0);
        return nullptr;
    }
    const std::string path = plat::FormatA("%s/%s", folder, fileName);
    // Sets the member file_ directly, while the caller keeps the returned connection, so both end
    // up on the downloader.
    file_ = plat::FtpOpenFileA(connection, path.c_str(), plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0);
    if (!file_) {
        plat::InternetCloseHandle(connection);
        return nullptr;
    }
    length_ = int32_t(plat::FtpGetFileSize(file_, nullptr));
    Trace("InternetDownloader::OpenFtpFile - filesize %d\n", length_);
    return connection;
}

bool InternetDownloader::Read(uint32_t count, void* buffer, uint32_t* bytesRead) {
    uint32_t read = 0;
    // A successful read of 0 bytes marks the end of the file; bytesRead may be null when the count
    // is not wanted.
    if (!plat::InternetReadFile(file_, buffer, count, &read)) {
        Trace("InternetDownloader::Read - read failed, error %d\n", plat::GetLastError());
        return false;
    }
    if (bytesRead) *bytesRead = read;
    Trace("InternetDownloader::Read - %d bytes read\n", read);
    return true;
}

void InternetDownloader::Close() {
    // Children close before the root they were opened under; nulling all three lets Close run
    // twice.
    if (file_) plat::InternetCloseHandle(file_);
    if (connection_) plat::InternetCloseHandle(connection_);
    if (root_) plat::InternetCloseHandle(root_);
    file_ = nullptr;
    connection_ = nullptr;
    root_ = nullptr;
}
