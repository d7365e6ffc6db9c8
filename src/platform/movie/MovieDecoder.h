#pragma once
// The movie graph's reader of an AVI image in memory (FFmpeg: only the AVI demuxer, any
// decoder libavcodec has): the facts of its first video and first audio stream, then its
// pictures and sound in file order. Damaged input ends the movie where nothing more decodes;
// a picture that does not decode is skipped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat::dshow::detail {

// The largest frame side the video renderer takes.
constexpr uint32_t kMaxMovieSide = 4096;

enum class PixelLayout { kX8R8G8B8, kYuy2 };

class MovieDecoder {
public:
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Null when the image is not an AVI that opens.
    static std::unique_ptr<MovieDecoder> Open(const uint8_t* image, size_t size);

    // A video stream with a decoder and a frame of 1 to kMaxMovieSide pixels a side.
    bool HasVideo() const;
    uint32_t Width() const;
    uint32_t Height() const;
    double FramesPerSecond() const;
    int64_t FrameCount() const;
    // 100-ns units; 0 when the file does not say.
    int64_t Duration() const;
    // An audio stream with a decoder; its sound comes as 16-bit frames of one or two channels.
    bool HasAudio() const;
    int AudioChannels() const;
    int AudioRate() const;
    // A stream nobody renders is not decoded.
    void SkipVideo();
    void SkipAudio();

    enum class Item { kVideo, kAudio, kEnd };
    // Decodes on until a picture or some sound is ready, or nothing more decodes.
    Item Next();
    // The picture ready: its time in 100-ns units (the file's, or the previous one's plus
    // one frame where the file gives none) and its pixels, scaled to the stream's size if
    // a damaged frame is of another, written into `bits` rows `pitch` bytes apart.
    int64_t PictureTime() const;
    bool WritePicture(uint8_t* bits, uint32_t pitch, PixelLayout layout);
    // The sound ready (interleaved), taken.
    std::vector<int16_t> TakeSound();

private:
    struct Impl;
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::dshow::detail
