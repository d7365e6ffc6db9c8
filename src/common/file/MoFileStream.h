#pragma once
// MoStream over a C runtime file, opened with its mode string ("rb", "wb", "rbR" ...).
// Usually a local: opened, used, and closed by its destructor.
#include "common/file/MoStream.h"
#include "platform/fs/File.h"

class MoFileStream : public MoStream {
public:
    // The longest string ReadString returns; the rest of a longer one is skipped.
    static constexpr size_t kMaxStringUnits = 4095;

    MoFileStream() = default;
    ~MoFileStream() override { Close(); }

    bool Open(const char* path, const char* mode) override;
    bool Open(const MoString& path, const MoString& mode) override;
    // Flushes, closes and forgets the file; the stream is closed afterwards.
    void Close() override;
    size_t Read(void* buffer, size_t elementSize, size_t count) override;
    size_t Write(const void* buffer, size_t elementSize, size_t count) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    bool ReadChunkHeader(MoChunkHeader& header) override;
    MoString ReadString() override;

    // The file's length in bytes, -1 when closed.
    int64_t Length();

protected:
    int64_t BytesLeft() override;

private:
    plat::File file_;
};
