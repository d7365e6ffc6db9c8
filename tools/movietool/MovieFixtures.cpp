/*
 * Builds the fixture AVI entirely in memory. The test pattern and the tone are encoded into
 * packets, and every packet is kept, sorted by time and only then handed to the AVI muxer, which
 * writes into a seekable memory buffer. PatternColor defines each pixel, and RowShowsPattern
 * checks a decoded row against that same function by sampling the middle of each bar. MakeMovie
 * runs its steps inside a do/while(false) block that breaks at the first failure; everything
 * allocated up to that point is freed on one shared path after the block, and a failure returns an
 * empty image with a message in `error`.
 */
#include "movietool/MovieFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "sndtool/AudioEncoding.h"
#include "sndtool/SoundFixtures.h"

namespace moviefix {
namespace {

// One encoded packet, cloned and owned here until it is written or freed; `stream` is the muxer
// stream's index.
struct Packet {
    int stream;
    double seconds;  // the packet's time, for the interleaving order
    AVPacket* packet;
};

// A seekable output in memory: the AVI muxer goes back to complete its headers, and over a
// stream that cannot seek it leaves the audio stream's format out.
struct MemoryOutput {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // A write past the end grows `bytes`, while a write after a seek back overwrites in place;
    // e.g. at 10 with 12 bytes held, a 4-byte write resizes to 14.
    static int Write(void* opaque, uint8_t* data, int size) {
        auto* out = static_cast<MemoryOutput*>(opaque);
        // A zero or negative size writes nothing and reports 0 bytes.
        if (size <= 0) return 0;
        if (out->at + size_t(size) > out->bytes.size()) out->bytes.resize(out->at + size_t(size));
        std::copy(data, data + size, out->bytes.begin() + ptrdiff_t(out->at));
        out->at += size_t(size);
        return size;
    }
    // AVSEEK_SIZE reports the total size without moving, and the AVSEEK_FORCE flag is dropped.
    // SEEK_SET counts from 0. A position past the end is allowed: the next Write's resize
    // zero-fills the gap. A negative position is refused.
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* out = static_cast<MemoryOutput*>(opaque);
        if (whence & AVSEEK_SIZE) return int64_t(out->bytes.size());
        whence &= ~AVSEEK_FORCE;
        const int64_t base = whence == SEEK_CUR ? int64_t(out->at) : whence == SEEK_END ? int64_t(out->bytes.size()) : 0;
        if (base + offset < 0) return AVERROR(EINVAL);
        out->at = size_t(base + offset);
        return int64_t(out->at);
    }
};

}  // namespace

// Built once and shared by PatternColor and RowShowsPattern, so the drawn and the checked colours
// cannot drift apart.
const std::vector<uint32_t>& PatternBars() {
    static const std::vector<uint32_t> bars = {0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x808080};
    return bars;
}

// `y` and `height` do not affect the result. For width 640: the bar is 20 wide and there are 32
// steps, so frame 33 puts the white bar at x 20 to 39. Elsewhere the bar index is x*7/width,
// clamped to 6, so x 100 gives 700/640 = 1 (the second bar) and x 639 gives 6.
uint32_t PatternColor(uint32_t x, uint32_t y, uint32_t frame, uint32_t width, uint32_t height) {
    const uint32_t bar = std::max<uint32_t>(1, width / 32);
    const uint32_t steps = std::max<uint32_t>(1, width / bar);
    const uint32_t at = (frame % steps) * bar;
    if (x >= at && x < at + bar) return 0xFFFFFF;
    const std::vector<uint32_t>& bars = PatternBars();
    return bars[std::min<size_t>(bars.size() - 1, size_t(x) * bars.size() / std::max<uint32_t>(width, 1))];
}

// Checks one sample per bar, at x = (2b+1)*width/14; for width 640, bar 0 is sampled at x 45. Only
// the R, G and B bytes of each 4-byte pixel are compared, and alpha is ignored. `rgba` must hold
// `width` pixels.
bool RowShowsPattern(const uint8_t* rgba, uint32_t width, uint32_t frame, int tolerance, std::string* why) {
    const std::vector<uint32_t>& bars = PatternBars();
    for (size_t b = 0; b < bars.size(); ++b) {
        const uint32_t x = uint32_t((2 * b + 1) * width / (2 * bars.size()));
        const uint32_t expected = PatternColor(x, 0, frame, width, 1);
        // A sample the moving white bar covers says nothing about the bars beneath it.
        if (expected == 0xFFFFFF) continue;
        for (int c = 0; c < 3; ++c) {
            // Shifts of 16, 8 and 0 pick red, green and blue for c = 0, 1 and 2, matching the RGBA
            // byte order.
            const int want = int((expected >> (16 - 8 * c)) & 0xFF);
            const int got = rgba[size_t(x) * 4 + size_t(c)];
            if (std::abs(got - want) > tolerance) {
                // `why` may be null, in which case only the result is reported.
                if (why)
                    *why = "bar " + std::to_string(b) + " at x " + std::to_string(x) + " channel " + std::to_string(c) +
                           ": " + std::to_string(got) + " for " + std::to_string(want);
                return false;
            }
        }
    }
    return true;
}

// 3.0 s at 25 fps gives 75 frames; 0.05 s at 25 fps gives 1.25, which rounds to 1.
uint32_t MovieFrameCount(const MovieSpec& spec) { return uint32_t(std::lround(spec.seconds * spec.fps)); }

std::vector<uint8_t> MakeMovie(const MovieSpec& spec, std::string& error) {
    av_log_set_level(AV_LOG_QUIET);
    // YUV 4:2:0 pictures share chroma over 2x2 blocks, so odd sizes are refused. A rate of 0 would
    // make the time base 1/0.
    if (spec.width < 2 || spec.height < 2 || spec.width % 2 || spec.height % 2 || spec.fps == 0) {
        error = "the size must be even and the rate above 0";
        return {};
    }
    const AVCodec* videoEncoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!videoEncoder) {
        error = "no MPEG-4 encoder in libavcodec";
        return {};
    }
    // Each pointer is either null or allocated before the block, so the cleanup after it can free
    // whatever was reached.
    AVCodecContext* video = avcodec_alloc_context3(videoEncoder);
    AVCodecContext* audio = nullptr;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = av_frame_alloc();
    std::vector<Packet> packets;
    MemoryOutput output;
    std::vector<uint8_t> result;
    // 0 channels becomes 1, and 6 becomes 2.
    const int channels = std::clamp(spec.channels, 1, 2);
    do {
        if (!video || !picture) {
            error = "out of memory";
            break;
        }
        video->width = int(spec.width);
        video->height = int(spec.height);
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = AVRational{1, int(spec.fps)};
        video->framerate = AVRational{int(spec.fps), 1};
        // A key frame every 12 frames. With no B-frames, packets leave the encoder in picture
        // order.
        video->gop_size = 12;
        video->max_b_frames = 0;
        // 640x360 at 25 fps gives 1,440,000 bits per second.
        video->bit_rate = int64_t(spec.width) * spec.height * spec.fps / 4;
        if (avcodec_open2(video, videoEncoder, nullptr) < 0) {
            error = "the MPEG-4 encoder refused the format";
            break;
        }
        if (spec.audio != MovieAudio::kNone) {
            // When this fails, the message the encoder helper left in `error` stands.
            audio = sndfix::OpenAudioEncoder(spec.audio == MovieAudio::kMp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_PCM_S16LE,
                                             spec.rate, channels, 128000, error);
            if (!audio) break;
        }
        if (avformat_alloc_output_context2(&muxer, nullptr, "avi", nullptr) < 0 || !muxer) {
            error = "no AVI muxer";
            break;
        }
        AVStream* videoStream = avformat_new_stream(muxer, nullptr);
        if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video) < 0) {
            error = "no video stream";
            break;
        }
        // keep() rescales from the codec's time base to the stream's only after the header is
        // written, so whatever base the muxer settles on is the one used.
        videoStream->time_base = video->time_base;
        AVStream* audioStream = nullptr;
        if (audio) {
            audioStream = avformat_new_stream(muxer, nullptr);
            if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio) < 0) {
                error = "no audio stream";
                break;
            }
            audioStream->time_base = audio->time_base;
        }
        constexpr int kIoBuffer = 65536;
        uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
        io = ioBuffer ? avio_alloc_context(ioBuffer, kIoBuffer, 1, &output, nullptr, &MemoryOutput::Write,
                                           &MemoryOutput::Seek)
                      : nullptr;
        // Here no context owns the buffer yet, so it is freed directly.
        if (!io) {
            av_free(ioBuffer);
            error = "out of memory";
            break;
        }
        muxer->pb = io;
        // The header goes out before any packet, and the muxer seeks back through
        // MemoryOutput::Seek to complete it.
        if (avformat_write_header(muxer, nullptr) < 0) {
            error = "the AVI header was not written";
            break;
        }

        // Every packet is kept, then written in time order.
        auto keep = [&](AVCodecContext* codec, AVStream* stream) {
            // An encoder's priming delay starts its stream before 0 (MP3); the muxer would
            // shift every stream to make up for it, and the AVI would gain an empty video
            // frame at the start. The stream starts at 0 instead.
            return [&, codec, stream, shift = std::optional<int64_t>()](AVPacket* p) mutable {
                // The packet is cloned because the caller unrefs and reuses its packet as soon as
                // the sink returns.
                AVPacket* copy = av_packet_clone(p);
                if (!copy) return false;
                copy->stream_index = stream->index;
                av_packet_rescale_ts(copy, codec->time_base, stream->time_base);
                int64_t ts = copy->dts != AV_NOPTS_VALUE ? copy->dts : copy->pts;
                if (!shift) shift = ts != AV_NOPTS_VALUE && ts < 0 ? -ts : 0;
                if (*shift) {
                    if (copy->pts != AV_NOPTS_VALUE) copy->pts += *shift;
                    if (copy->dts != AV_NOPTS_VALUE) copy->dts += *shift;
                    ts += *shift;
                }
                // The time in seconds is used only to order packets across streams.
                packets.push_back({stream->index, double(ts) * av_q2d(stream->time_base), copy});
                return true;
            };
        };
        // Once `ok` turns false, the remaining steps are skipped, but cleanup still runs.
        bool ok = true;
        if (audio) {
            sndfix::ToneSpec tone;
            tone.tones = {spec.tone};
            tone.seconds = spec.seconds;
            tone.rate = spec.rate;
            tone.channels = channels;
            // All of the audio is encoded and kept before the first picture is drawn.
            ok = sndfix::EncodeAudio(audio, sndfix::ToneFrames(tone), channels, keep(audio, audioStream));
        }
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = int(spec.width);
        picture->height = int(spec.height);
        ok = ok && av_frame_get_buffer(picture, 0) >= 0;
        // The size is the same in and out, so the scaler only converts RGB24 to YUV420P, using
        // point sampling.
        scaler = sws_getContext(int(spec.width), int(spec.height), AV_PIX_FMT_RGB24, int(spec.width), int(spec.height),
                                AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        ok = ok && scaler;
        std::vector<uint8_t> rgb(size_t(spec.width) * spec.height * 3);
        auto sinkVideo = keep(video, videoStream);
        AVPacket* packet = av_packet_alloc();
        // Takes every packet the encoder has ready. The sink clones each one, so `packet` is
        // unreffed and reused.
        auto drainVideo = [&] {
            while (ok && avcodec_receive_packet(video, packet) >= 0) {
                ok = sinkVideo(packet);
                av_packet_unref(packet);
            }
        };
        const uint32_t frames = MovieFrameCount(spec);
        // The loop also stops when the packet could not be allocated.
        for (uint32_t f = 0; f < frames && ok && packet; ++f) {
            for (uint32_t y = 0; y < spec.height; ++y)
                for (uint32_t x = 0; x < spec.width; ++x) {
                    const uint32_t c = PatternColor(x, y, f, spec.width, spec.height);
                    uint8_t* p = &rgb[(size_t(y) * spec.width + x) * 3];
                    p[0] = uint8_t(c >> 16);
                    p[1] = uint8_t(c >> 8);
                    p[2] = uint8_t(c);
                }
            // The encoder may still hold a reference to the last frame's buffer; a copy is made
            // before drawing over it if so.
            ok = av_frame_make_writable(picture) >= 0;
            const uint8_t* planes[1] = {rgb.data()};
            const int pitches[1] = {int(spec.width * 3)};
            if (ok) sws_scale(scaler, planes, pitches, 0, int(spec.height), picture->data, picture->linesize);
            // In the time base 1/fps, frame f is shown at f/fps seconds.
            picture->pts = f;
            if (ok && avcodec_send_frame(video, picture) < 0) ok = false;
            drainVideo();
        }
        // A null frame flushes the encoder, and the drain that follows collects its last packets.
        if (ok) avcodec_send_frame(video, nullptr);
        drainVideo();
        av_packet_free(&packet);
        // A stable sort keeps insertion order for equal times, so audio kept first stays ahead of
        // video at the same moment.
        std::stable_sort(packets.begin(), packets.end(),
                         [](const Packet& a, const Packet& b) { return a.seconds < b.seconds; });
        // After a failed write, the remaining packets are only freed.
        for (Packet& p : packets) {
            if (ok && av_interleaved_write_frame(muxer, p.packet) < 0) ok = false;
            av_packet_free(&p.packet);
        }
        // Cleared so the cleanup loop below does not free these packets a second time.
        packets.clear();
        if (!ok || av_write_trailer(muxer) < 0) {
            // A more specific message set earlier is kept.
            if (error.empty()) error = "the encoders failed";
            break;
        }
        // The flush moves whatever the AVIO buffer still holds into `output` before its bytes are
        // taken.
        avio_flush(io);
        result = std::move(output.bytes);
    } while (false);
    // Frees the packets left behind when a break skipped the write loop.
    for (Packet& p : packets) av_packet_free(&p.packet);
    if (io) {
        // avio_context_free leaves the I/O buffer alone, so the buffer is freed here first. `pb`
        // is then cleared because it points at the freed context.
        av_freep(&io->buffer);
        avio_context_free(&io);
        if (muxer) muxer->pb = nullptr;
    }
    if (muxer) avformat_free_context(muxer);
    if (scaler) sws_freeContext(scaler);
    av_frame_free(&picture);
    avcodec_free_context(&video);
    if (audio) avcodec_free_context(&audio);
    // Covers an image that came out empty without any step reporting a fault.
    if (result.empty() && error.empty()) error = "the encoders wrote nothing";
    return result;
}

}  // namespace moviefix
