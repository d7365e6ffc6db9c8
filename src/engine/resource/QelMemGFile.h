#pragma once
// A player file over a whole file held in memory (the define-info diff file, read once and
// handed to the movie player). The file owns the bytes, which live in the player's global
// heap, and is valid when it has a path, data and a length above 0.
#include <cstdint>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GString.h"

class QelMemGFile : public GFile {
public:
    // Takes the bytes (a block of the player's global heap, freed with the file).
    QelMemGFile(const char* path, uint8_t* data, int32_t length);
    ~QelMemGFile() override;

    const char* GetPath() override { return path_.ToCStr(); }
    bool IsValid() override { return valid_; }
    bool CanWrite() override { return false; }
    int Tell() override { return position_; }
    int64_t LTell() override { return position_; }
    int GetLength() override { return length_; }
    int64_t LGetLength() override { return length_; }
    int GetErrorCode() override { return valid_ ? 0 : FileError_NotFound; }
    int Write(const uint8_t*, int) override { return -1; }
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override { return Seek(count, SeekFrom_Current); }
    int BytesAvailable() override { return length_ - position_; }
    bool Flush() override { return true; }
    // Positions outside the data are refused (-1, the position unchanged).
    int Seek(int offset, int origin = SeekFrom_Start) override;
    int64_t LSeek(int64_t offset, int origin = SeekFrom_Start) override;
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    bool Close() override;

private:
    GString path_;
    uint8_t* data_;
    int32_t length_;
    int32_t position_ = 0;
    bool valid_;
};
