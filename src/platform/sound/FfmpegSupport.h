#pragma once
// What the sound and movie stand-ins share of FFmpeg: an input read from a file image in
// memory through an I/O context of our own, with one named demuxer and no probing, and the
// conversion of decoded sound to 16-bit interleaved frames.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct SwrContext;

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

// A decoder for a stream's parameters, opened; null when libavcodec has none or refuses them.
// Freed with avcodec_free_context.
AVCodecContext* OpenDecoder(const AVCodecParameters* parameters);

// Decoded sound frames to 16-bit interleaved samples with `channels` channels (1 or 2, the
// source mixed down) at the source's rate. The converter is made from the first frame; a frame
// at another rate than `rate` is not taken (a stream that changes its rate half-way is cut
// there).
class AudioConverter {
public:
    AudioConverter(int channels, int rate) : channels_(channels), rate_(rate) {}
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Appends the frame's sound to `out`; false when it could not be converted.
    bool Append(const AVFrame* frame, std::vector<int16_t>& out);
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }

private:
    bool Make(const AVFrame* frame);
    int channels_;
    int rate_;
    SwrContext* swr_ = nullptr;
};

}  // namespace plat::ffmpeg
