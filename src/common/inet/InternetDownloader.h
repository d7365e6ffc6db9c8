#pragma once
// Reads a remote file over HTTP or FTP: opens a URL, knows the file's length and reads it
// in pieces, with seeking. Every diagnostic line goes to the debugger output, never to
// the log file. A downloader belongs to the thread that loads the movie.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/inet/Internet.h"

// The process-wide FTP passive switch: on at start; after a fallback it holds whichever
// mode worked.
bool InternetFtpPassive();
void SetInternetFtpPassive(bool passive);

class InternetDownloader {
public:
    static constexpr size_t kAgentBytes = 256;
    static constexpr size_t kUrlChars = 259;

    InternetDownloader();
    ~InternetDownloader();
    InternetDownloader(const InternetDownloader&) = delete;
    InternetDownloader& operator=(const InternetDownloader&) = delete;

    // Cleans the URL (at most 259 characters; spaces, tabs, CR and LF trimmed from both
    // ends; backslashes become slashes) and opens it: HTTP (and anything that is not
    // "ftp://") as a URL, FTP through a connection, passive first and then the other mode.
    bool Open(const char* url);
    // Connects to `host` and opens "folder/file"; the connection, or null (the connection
    // is then closed again).
    plat::HINTERNET OpenFtpFile(const char* folder, const char* fileName, const char* host, plat::HINTERNET root,
                                bool passive);
    bool Read(uint32_t count, void* buffer, uint32_t* bytesRead);
    // Closes the file, connection and root handles, in that order, whichever exist.
    void Close();

    int32_t Status() const { return status_; }
    const char* Agent() const { return agent_; }
    plat::HINTERNET FileHandle() const { return file_; }
    int32_t Length() const { return length_; }

    // The URL as Open uses it.
    static std::string CleanUrl(const char* url);
    // Splits "ftp://host/folder/file" (after "ftp://", in any case): the host up to the
    // first slash, the folder from that slash up to the last one (so a file directly under
    // the host has an empty folder), and the name after it. False without a slash after
    // the host.
    static bool SplitFtpUrl(const std::string& url, std::string* host, std::string* folder, std::string* fileName);

private:
    int32_t status_ = 0;
    char agent_[kAgentBytes] = {};
    plat::HINTERNET root_ = nullptr;
    plat::HINTERNET file_ = nullptr;
    plat::HINTERNET connection_ = nullptr;
    int32_t length_ = 0;
};
