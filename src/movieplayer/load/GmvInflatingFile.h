#pragma once
// A read-only file of the inflated bytes of a zlib stream in a source file, from the
// source's position at creation on. It seeks forward by inflating, backward within the last
// 2048 bytes produced through a window, and further backward by starting again. Any zlib
// failure sets its error code: reads then give nothing, lengths 0, and seeks stay put.
#include "movieplayer/kernel/GFile.h"

class GmvInflatingFile : public GFile {
public:
    static constexpr int kInputSize = 4096;
    static constexpr int kWindowSize = 2048;

    // Without a valid source the file has no state and every operation fails.
    explicit GmvInflatingFile(GFile* source);
    // Puts back unread input and lets the source go without closing it.
    ~GmvInflatingFile() override;

    const char* GetPath() override;
    bool IsValid() override { return impl_ != nullptr; }
    bool CanWrite() override { return false; }
    int Tell() override;
    int64_t LTell() override { return Tell(); }
    int GetLength() override;
    int64_t LGetLength() override { return GetLength(); }
    int GetErrorCode() override;
    int Write(const uint8_t*, int) override { return 0; }
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override { return Seek(count, SeekFrom_Current); }
    int BytesAvailable() override;
    bool Flush() override { return true; }
    int Seek(int offset, int origin) override;
    int64_t LSeek(int64_t offset, int origin) override { return Seek(int(offset), origin); }
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return 0; }
    // Puts the source back just after the compressed data, ends inflation and closes the
    // source; true when zlib ended cleanly.
    bool Close() override;

    // How many bytes zlib has produced since the last start.
    int GetProducedCount() const;

private:
    struct Impl;
    int Inflate(uint8_t* destination, int count);
    int SeekTo(int target);
    bool Finish(bool closeSource);

    Impl* impl_ = nullptr;
};
