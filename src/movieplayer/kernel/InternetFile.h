#pragma once
// A remote file for the movie player: one internet downloader behind the file interface,
// so that movies and their resources can come from a web or FTP server. Positions,
// lengths and reads come from the downloader; writes are refused.
#include <cstdint>

#include "common/inet/InternetDownloader.h"
#include "movieplayer/kernel/GFile.h"

class InternetFile : public GFile {
public:
    // Takes the downloader (open, made by OpenInternetFile).
    explicit InternetFile(InternetDownloader* downloader);
    // Frees a downloader that was never closed.
    ~InternetFile() override;

    const char* GetPath() override;  // the downloader's agent text (empty)
    bool IsValid() override;         // a downloader is held
    bool CanWrite() override;
    int Tell() override;
    int64_t LTell() override;
    int GetLength() override;
    int64_t LGetLength() override;
    int GetErrorCode() override;  // the thread's last error
    int Write(const uint8_t* data, int count) override;
    int Read(uint8_t* data, int count) override;  // 0 at the end, -1 on failure
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool Flush() override;
    int Seek(int offset, int origin) override;
    int64_t LSeek(int64_t offset, int origin) override;
    bool ChangeSize(int newSize) override;
    int CopyFromStream(GFile* source, int byteCount) override;
    // Closes the handles and frees the downloader; false when there is none.
    bool Close() override;

private:
    InternetDownloader* downloader_;
};

// Makes a downloader and opens `url`; on success wraps it in a new internet file (in the
// movie player's global heap, one reference for the caller), else frees it and answers
// null.
InternetFile* OpenInternetFile(const char* url);
