#pragma once
// Shared pieces of the image tests: files in memory (read-only from the loader tests, and a
// writable one that can refuse bytes past a limit), and checks on decoded images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "movieplayer/image/GImage.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace imagetest {

using loadtest::MemoryFile;
using ImageTest = kerneltest::KernelTest;

inline GCountedRef<MemoryFile> FileOf(std::vector<uint8_t> bytes, std::string path = "image.bin") {
    return GCountedRef<MemoryFile>::Adopt(new MemoryFile(std::move(bytes), std::move(path)));
}

// Takes writes until `limit` bytes are held; a write past it stores only what fits.
class WritableFile : public MemoryFile {
public:
    explicit WritableFile(size_t limit = SIZE_MAX) : MemoryFile({}, "out.jpg"), limit_(limit) {}
    bool CanWrite() override { return true; }
    int Write(const uint8_t* d, int n) override {
        const size_t room = limit_ > data.size() ? limit_ - data.size() : 0;
        const int put = int(std::min<size_t>(size_t(n), room));
        data.insert(data.end(), d, d + put);
        return put;
    }

private:
    size_t limit_;
};

// The image's pixels of row y (no padding).
inline std::vector<uint8_t> RowOf(const GImage& image, uint32_t y) {
    const uint8_t* p = image.pData + size_t(y) * image.Pitch;
    return std::vector<uint8_t>(p, p + size_t(image.Width) * GImageBase::BytesPerPixelOf(image.Format));
}

}  // namespace imagetest
