#pragma once
// Sound file images decoded to 16-bit PCM through FFmpeg's libraries. Only RIFF WAVE and MP3
// are read, recognised by their first bytes; the demuxer is chosen from those bytes, never by
// probing, so no other input format is ever reached.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

enum class SoundImageFormat { None, Wave, Mp3 };

// What the first bytes of an image say it is.
SoundImageFormat DetectSoundImage(const uint8_t* image, size_t size);

struct DecodedSound {
    SoundImageFormat format = SoundImageFormat::None;
    int channels = 0;      // 1 or 2
    int rate = 0;          // frames per second
    std::vector<int16_t> samples;  // interleaved
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Decodes a slice at a time; the image must outlive the decoder. Sound with more than two
// channels is mixed down to two; `mono` mixes everything to one.
class SoundStreamDecoder {
public:
    ~SoundStreamDecoder();
    SoundStreamDecoder(const SoundStreamDecoder&) = delete;
    SoundStreamDecoder& operator=(const SoundStreamDecoder&) = delete;

    // Null for an image that is not WAVE or MP3, or whose stream cannot be opened.
    static std::unique_ptr<SoundStreamDecoder> Open(const uint8_t* image, size_t size, bool mono = false);

    SoundImageFormat Format() const;
    int Channels() const;
    int Rate() const;
    // Appends up to `maxFrames` decoded frames; false once nothing more can be decoded (the
    // end of the stream, or damage from which no frame follows).
    bool Read(std::vector<int16_t>& out, size_t maxFrames);
    // Back to the first frame.
    bool Rewind();

private:
    struct Impl;
    explicit SoundStreamDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The whole image; nullopt when it is not WAVE or MP3 or decodes to no frame at all.
std::optional<DecodedSound> DecodeSoundImage(const uint8_t* image, size_t size, bool mono = false);

}  // namespace plat
