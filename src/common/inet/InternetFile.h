#pragma once
// A remote file in the shape of the movie player's file interface: it holds one
// downloader and answers the interface's operations in their order (path, validity,
// positions, length, reads, seeks; writes are refused). Movies and their resources opened
// by an "http://" or "ftp://" path come through here.
#include <cstdint>

#include "common/inet/InternetDownloader.h"

class GFile;

class InternetFile {
public:
    // Takes the downloader (open, made by OpenInternetFile).
    explicit InternetFile(InternetDownloader* downloader);
    // Frees a downloader that was never closed.
    ~InternetFile();
    InternetFile(const InternetFile&) = delete;
    InternetFile& operator=(const InternetFile&) = delete;

    const char* GetPath();  // the downloader's agent text (empty)
    bool IsValid();         // a downloader is held
    bool CanWrite();
    int32_t Tell();
    int64_t LTell();
    int32_t GetLength();
    int64_t LGetLength();
    int32_t GetErrorCode();  // the thread's last error
    int32_t Write(const uint8_t* buffer, int32_t count);
    int32_t Read(uint8_t* buffer, int32_t count);  // 0 at the end, -1 on failure
    int32_t SkipBytes(int32_t count);
    int32_t BytesAvailable();
    bool Flush();
    int32_t Seek(int32_t offset, int32_t origin);
    int64_t LSeek(int64_t offset, int32_t origin);
    bool ChangeSize(int32_t newSize);
    int32_t CopyFromStream(GFile* source, int32_t byteCount);
    // Closes the handles and frees the downloader; false when there is none.
    bool Close();

private:
    InternetDownloader* downloader_;
};

// Makes a downloader and opens `url`; on success wraps it in a new internet file, else
// frees it and answers null.
InternetFile* OpenInternetFile(const char* url);
