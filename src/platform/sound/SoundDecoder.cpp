/*
 * Decodes WAVE or MP3 images held in memory to interleaved 16-bit PCM. DetectSoundImage picks the
 * format from the first bytes; the decoder's Impl opens the matching demuxer, the best audio
 * stream's decoder, and an AudioConverter per opening. Decoded samples gather in a pending vector
 * that Read hands out, decoding more only once all of it has been taken, and Rewind reopens
 * everything. DecodeSoundImage drives one decoder to the end.
 */
#include "platform/sound/SoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/sound/FfmpegSupport.h"

namespace plat {

SoundImageFormat DetectSoundImage(const uint8_t* image, size_t size) {
    if (!image || size < 4) return SoundImageFormat::None;
    if (size >= 12 && std::memcmp(image, "RIFF", 4) == 0 && std::memcmp(image + 8, "WAVE", 4) == 0)
        return SoundImageFormat::Wave;
    if (size >= 10 && std::memcmp(image, "ID3", 3) == 0) return SoundImageFormat::Mp3;
    // An MPEG audio frame header: the sync bits, a layer, a bit rate that is not "bad" and a
    // sampling rate that is not reserved.
    const uint8_t b1 = image[1], b2 = image[2];
    // For the bytes FF FB 90: b1 & 0xE0 is 0xE0, the layer bits (0xFB >> 1) & 3 are 1, the
    // bit-rate index 0x90 >> 4 is 9 and (0x90 >> 2) & 3 is 0, so the image counts as MP3.
    if (image[0] == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 15 &&
        ((b2 >> 2) & 3) != 3)
        return SoundImageFormat::Mp3;
    return SoundImageFormat::None;
}

// image, size and mono survive Close, so Open can be repeated for Rewind.
struct SoundStreamDecoder::Impl {
    const uint8_t* image = nullptr;
    size_t size = 0;
    bool mono = false;
    SoundImageFormat format = SoundImageFormat::None;
    ffmpeg::MemoryInput input;
    AVCodecContext* codec = nullptr;
    std::unique_ptr<ffmpeg::AudioConverter> converter;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int outChannels = 0;
    int rate = 0;
    bool ended = false;
    std::vector<int16_t> pending;  // decoded frames not handed out yet
    // Values of pending already handed out by Read; pending is emptied only once this reaches its
    // end.
    size_t pendingAt = 0;

    ~Impl() { Close(); }

    // Clearing pending drops samples of the previous opening, and dropping the converter makes the
    // next opening build its own from its first frame.
    void Close() {
        converter.reset();
        if (codec) avcodec_free_context(&codec);
        if (packet) av_packet_free(&packet);
        if (frame) av_frame_free(&frame);
        input.Close();
        pending.clear();
        pendingAt = 0;
        ended = false;
    }

    bool Open() {
        Close();
        format = DetectSoundImage(image, size);
        if (format == SoundImageFormat::None) return false;
        if (!input.Open(image, size, format == SoundImageFormat::Wave ? "wav" : "mp3")) return false;
        AVFormatContext* ctx = input.Context();
        stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        codec = ffmpeg::OpenDecoder(ctx->streams[stream]->codecpar);
        if (!codec) return false;
        const int inChannels = codec->ch_layout.nb_channels;
        rate = codec->sample_rate;
        if (inChannels < 1 || inChannels > 64 || rate < 1000 || rate > 384000) return false;
        // Six source channels give two out, one with mono; the converter does the mix-down.
        outChannels = mono ? 1 : std::min(inChannels, 2);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    // Converts the frame just received and appends it to the pending samples.
    void TakeFrame() {
        // A frame the converter refuses (another rate, empty, not convertible) adds nothing to
        // pending.
        if (!converter) converter = std::make_unique<ffmpeg::AudioConverter>(outChannels, rate);
        converter->Append(frame, pending);
    }

    // Decodes until some frames are pending or the stream ends.
    void DecodeMore() {
        // Runs only while every pending value was taken; the vector is emptied first, so it holds
        // only what the latest packet or the final drain produced.
        while (!ended && pending.size() == pendingAt) {
            if (pendingAt) {
                pending.clear();
                pendingAt = 0;
            }
            const int read = av_read_frame(input.Context(), packet);
            if (read < 0) {
                // The null packet makes the decoder give up every frame it still buffers.
                avcodec_send_packet(codec, nullptr);  // drain what the decoder holds
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    TakeFrame();
                    av_frame_unref(frame);
                }
                ended = true;
                break;
            }
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    TakeFrame();
                    av_frame_unref(frame);
                }
            }
            // A packet that does not decode is skipped.
            av_packet_unref(packet);
        }
    }
};

SoundStreamDecoder::SoundStreamDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoundStreamDecoder::~SoundStreamDecoder() = default;

std::unique_ptr<SoundStreamDecoder> SoundStreamDecoder::Open(const uint8_t* image, size_t size, bool mono) {
    ffmpeg::QuietLibraries();
    auto impl = std::make_unique<Impl>();
    impl->image = image;
    impl->size = size;
    impl->mono = mono;
    if (!impl->Open()) return nullptr;
    return std::unique_ptr<SoundStreamDecoder>(new SoundStreamDecoder(std::move(impl)));
}

SoundImageFormat SoundStreamDecoder::Format() const { return impl_->format; }
int SoundStreamDecoder::Channels() const { return impl_->outChannels; }
int SoundStreamDecoder::Rate() const { return impl_->rate; }

// Copies until maxFrames frames were appended or nothing more comes: asking 4096 stereo frames
// with 1000 pending copies 2000 values, decodes again and goes on.
bool SoundStreamDecoder::Read(std::vector<int16_t>& out, size_t maxFrames) {
    Impl& d = *impl_;
    const size_t ch = size_t(d.outChannels);
    size_t wanted = maxFrames;
    while (wanted > 0) {
        d.DecodeMore();
        const size_t available = (d.pending.size() - d.pendingAt) / ch;
        if (available == 0) break;
        const size_t take = std::min(available, wanted);
        out.insert(out.end(), d.pending.begin() + ptrdiff_t(d.pendingAt),
                   d.pending.begin() + ptrdiff_t(d.pendingAt + take * ch));
        d.pendingAt += take * ch;
        wanted -= take;
    }
    // False only when the request went short, nothing is pending and the stream ended; a read that
    // exactly fills maxFrames returns true, the next one false.
    return wanted == 0 || d.pending.size() > d.pendingAt || !d.ended;
}

bool SoundStreamDecoder::Rewind() { return impl_->Open(); }

std::optional<DecodedSound> DecodeSoundImage(const uint8_t* image, size_t size, bool mono) {
    auto decoder = SoundStreamDecoder::Open(image, size, mono);
    if (!decoder) return std::nullopt;
    DecodedSound sound;
    sound.format = decoder->Format();
    sound.channels = decoder->Channels();
    sound.rate = decoder->Rate();
    while (decoder->Read(sound.samples, 65536)) {
    }
    // An image that opens but yields no frame counts as undecodable.
    if (sound.samples.empty()) return std::nullopt;
    return sound;
}

}  // namespace plat
