#pragma once
// A file on disk, opened through the platform's file stand-in (game paths: either
// separator, names matched without regard to case) with the C runtime's mode for the open
// flags. Positions are 64-bit underneath; the 32-bit operations keep their 32-bit results.
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GString.h"
#include "platform/fs/File.h"

class GStdioFile : public GFile {
public:
    // Opens at once; IsValid tells whether it worked, GetErrorCode why not.
    GStdioFile(const GString& path, int flags);
    ~GStdioFile() override;

    // The C runtime mode for open flags ("rb", "wb", "w+b", "ab", "a+b", "r+b").
    static const char* ModeForFlags(int flags);
    // The file error for a platform error code.
    static int ErrorFromPlatform(uint32_t platformError);

    const char* GetPath() override { return path_.ToCStr(); }
    bool IsValid() override { return opened_; }
    bool CanWrite() override { return opened_ && (flags_ & OpenFlag_Write); }
    int Tell() override;
    int64_t LTell() override;
    int GetLength() override;
    int64_t LGetLength() override;
    int GetErrorCode() override { return error_; }
    int Write(const uint8_t* data, int count) override;
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool Flush() override;
    int Seek(int offset, int origin) override;
    int64_t LSeek(int64_t offset, int origin) override;
    bool ChangeSize(int newSize) override;
    int CopyFromStream(GFile* source, int byteCount) override { return CopyFromStreamThroughBuffer(source, byteCount); }
    bool Close() override;

private:
    void SetErrorFromPlatform();

    GString path_;
    bool opened_ = false;
    plat::File file_;
    int flags_;
    int error_ = FileError_None;
};
