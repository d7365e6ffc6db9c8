#pragma once
// What the sound and movie stand-ins share of FFmpeg: an input read from a file image in
// memory through an I/O context of our own, with one named demuxer and no probing.
#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;

namespace plat::ffmpeg {

// FFmpeg's own log lines off (damaged input would fill standard error).
void QuietLibraries();

class MemoryInput {
public:
    MemoryInput() = default;
    ~MemoryInput() { Close(); }
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

    // Opens the image with the demuxer of that short name ("wav", "mp3", "avi") and reads
    // its stream information; false when it does not open. The image must outlive the input.
    bool Open(const uint8_t* image, size_t size, const char* demuxer);
    void Close();
    AVFormatContext* Context() const { return context_; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    const uint8_t* image_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

}  // namespace plat::ffmpeg
