#pragma once
// An 8184-byte read or write buffer over an inner file. Transfers above 4096 bytes go
// straight between the caller's memory and the inner file; in read mode Tell, and seeks and
// skips inside the buffered bytes, never touch the inner file.
#include "movieplayer/kernel/GFile.h"

class GBufferedFile : public GForwardingFile {
public:
    static constexpr int kBufferSize = 8184;
    static constexpr int kDirectTransfer = 4096;
    enum BufferModeType { BufMode_Idle = 0, BufMode_Read = 1, BufMode_Write = 2 };

    // Takes a reference to the inner file, which must not be null.
    explicit GBufferedFile(GFile* inner);
    ~GBufferedFile() override;

    int Tell() override { return int(LTell()); }
    int64_t LTell() override;
    int GetLength() override { return int(LGetLength()); }
    int64_t LGetLength() override;
    int Write(const uint8_t* data, int count) override;
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool Flush() override;
    int Seek(int offset, int origin) override { return int(SeekTo(offset, origin, false)); }
    int64_t LSeek(int64_t offset, int origin) override { return SeekTo(offset, origin, true); }
    bool ChangeSize(int newSize) override;
    int CopyFromStream(GFile* source, int byteCount) override { return CopyFromStreamThroughBuffer(source, byteCount); }
    bool Close() override;

    BufferModeType GetBufferMode() const { return mode_; }

protected:
    GBufferedFile();
    void FlushBuffer();
    void LoadBuffer();
    bool SetBufferMode(BufferModeType mode);

private:
    int64_t SeekTo(int64_t offset, int origin, bool wide);
    int DirectWrite(const uint8_t* data, int count);

    uint8_t* buffer_ = nullptr;
    BufferModeType mode_ = BufMode_Idle;
    int pos_ = 0;
    int valid_ = 0;
    int64_t tracked_ = 0;  // where the inner file's own position stands
};
