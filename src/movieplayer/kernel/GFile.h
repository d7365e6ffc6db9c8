#pragma once
// The byte-stream interface behind every file the movie player reads or writes. Sizes,
// positions and counts are signed 32-bit; the operations whose names begin with L use
// 64 bits. Files are counted objects in the global heap.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GString;

enum GFileOpenFlags : int {
    OpenFlag_Read = 0x01,
    OpenFlag_Write = 0x02,
    OpenFlag_Truncate = 0x04,
    OpenFlag_Create = 0x08,
    OpenFlag_Buffered = 0x20,
};

enum GFileSeekOrigin : int { SeekFrom_Start = 0, SeekFrom_Current = 1, SeekFrom_End = 2 };

enum GFileError : int {
    FileError_None = 0,
    FileError_NotFound = 0x1001,
    FileError_AccessDenied = 0x1002,
    FileError_IO = 0x1003,
    FileError_DiskFull = 0x1004,
};

struct GFileStat {
    int64_t ModifiedTime = 0;  // seconds since 1970-01-01
    int64_t AccessedTime = 0;
    int64_t ByteSize = 0;
};

class GFile : public GRefCountImpl {
public:
    ~GFile() override;
    virtual const char* GetPath() = 0;
    virtual bool IsValid() = 0;
    virtual bool CanWrite() = 0;
    virtual int Tell() = 0;
    virtual int64_t LTell() = 0;
    virtual int GetLength() = 0;
    virtual int64_t LGetLength() = 0;
    virtual int GetErrorCode() = 0;
    virtual int Write(const uint8_t* data, int count) = 0;
    virtual int Read(uint8_t* data, int count) = 0;
    virtual int SkipBytes(int count) = 0;
    virtual int BytesAvailable() = 0;
    virtual bool Flush() = 0;
    virtual int Seek(int offset, int origin = SeekFrom_Start) = 0;
    virtual int64_t LSeek(int64_t offset, int origin = SeekFrom_Start) = 0;
    virtual bool ChangeSize(int newSize) = 0;
    virtual int CopyFromStream(GFile* source, int byteCount) = 0;
    virtual bool Close() = 0;

protected:
    // Reads from the source and writes here through a 16 KB buffer, until `count` bytes went
    // across, the source ran dry or a write fell short; returns the bytes written.
    int CopyFromStreamThroughBuffer(GFile* source, int count);
};

// The character just past the last slash or backslash of a path (the path itself when it
// has none).
const char* FindFileNameStart(const char* path);

// Stands for the absence of a file: every query fails the same way.
class GClosedFile : public GFile {
public:
    const char* GetPath() override { return nullptr; }
    bool IsValid() override { return false; }
    bool CanWrite() override { return false; }
    int Tell() override { return 0; }
    int64_t LTell() override { return 0; }
    int GetLength() override { return 0; }
    int64_t LGetLength() override { return 0; }
    int GetErrorCode() override { return FileError_NotFound; }
    int Write(const uint8_t*, int) override { return -1; }
    int Read(uint8_t*, int) override { return -1; }
    int SkipBytes(int) override { return 0; }
    int BytesAvailable() override { return 0; }
    bool Flush() override { return false; }
    int Seek(int, int) override { return -1; }
    int64_t LSeek(int64_t, int) override { return -1; }
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    bool Close() override { return false; }
};

// Passes every operation to an inner file.
class GForwardingFile : public GFile {
public:
    explicit GForwardingFile(GFile* inner = nullptr) : inner_(inner) {
        if (inner_) inner_->AddRef();
    }
    ~GForwardingFile() override {
        if (inner_) inner_->Release();
    }
    GFile* GetInner() const { return inner_; }

    const char* GetPath() override { return inner_ ? inner_->GetPath() : nullptr; }
    bool IsValid() override { return inner_ && inner_->IsValid(); }
    bool CanWrite() override { return inner_ && inner_->CanWrite(); }
    int Tell() override { return inner_ ? inner_->Tell() : -1; }
    int64_t LTell() override { return inner_ ? inner_->LTell() : -1; }
    int GetLength() override { return inner_ ? inner_->GetLength() : -1; }
    int64_t LGetLength() override { return inner_ ? inner_->LGetLength() : -1; }
    int GetErrorCode() override { return inner_ ? inner_->GetErrorCode() : FileError_NotFound; }
    int Write(const uint8_t* d, int n) override { return inner_ ? inner_->Write(d, n) : -1; }
    int Read(uint8_t* d, int n) override { return inner_ ? inner_->Read(d, n) : -1; }
    int SkipBytes(int n) override { return inner_ ? inner_->SkipBytes(n) : -1; }
    int BytesAvailable() override { return inner_ ? inner_->BytesAvailable() : 0; }
    bool Flush() override { return inner_ && inner_->Flush(); }
    int Seek(int offset, int origin) override { return inner_ ? inner_->Seek(offset, origin) : -1; }
    int64_t LSeek(int64_t offset, int origin) override { return inner_ ? inner_->LSeek(offset, origin) : -1; }
    bool ChangeSize(int n) override { return inner_ && inner_->ChangeSize(n); }
    int CopyFromStream(GFile* s, int n) override { return inner_ ? inner_->CopyFromStream(s, n) : -1; }
    bool Close() override { return inner_ && inner_->Close(); }

protected:
    // Takes over a reference the caller holds (releasing the previous inner file).
    void SetInner(GFile* inner) {
        if (inner_) inner_->Release();
        inner_ = inner;
    }

    GFile* inner_;
};
