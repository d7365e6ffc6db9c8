/*
 * Reads an AVI image held in memory through FFmpeg and hands back its pictures and sound one item
 * at a time. Impl owns the demuxer input, a single packet and frame reused for both streams, the
 * two decoder contexts, the audio converter and the scaler, and MovieDecoder forwards each call to
 * it. Open must succeed first: it picks the best video and audio streams, keeps them only when
 * their sizes, channel counts and rates are in range, and works out a duration. Next then pulls
 * packets, feeding and draining the decoders until a picture, some sound or the end is ready, and
 * WritePicture and TakeSound read what it left in the shared frame and sound buffer.
 */
#include "platform/movie/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "platform/sound/FfmpegSupport.h"

namespace plat::dshow::detail {

struct MovieDecoder::Impl {
    ffmpeg::MemoryInput input;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int videoStream = -1, audioStream = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    std::unique_ptr<ffmpeg::AudioConverter> converter;
    SwsContext* scaler = nullptr;
    uint32_t width = 0, height = 0;
    double fps = 0;
    int64_t frames = 0, duration = 0;
    AVRational videoBase{1, 1};
    bool readEnded = false;     // no more packets
    bool heldVideoPacket = false;  // a packet the video decoder could not take yet
    bool flushVideo = false;       // the end still to be told to the video decoder
    // Time of the picture now held in frame, set by ReceivePicture and read through PictureTime.
    int64_t pictureTime = 0;
    // Stays -1 until the first picture; it is the base from which broken timestamps are rebuilt.
    int64_t lastTime = -1;
    // Interleaved 16-bit samples filled by TakeSoundFrames and emptied by TakeSound; Next reports
    // kAudio while it holds any.
    std::vector<int16_t> sound;

    ~Impl() {
        if (scaler) sws_freeContext(scaler);
        if (video) avcodec_free_context(&video);
        if (audio) avcodec_free_context(&audio);
        converter.reset();
        if (packet) av_packet_free(&packet);
        if (frame) av_frame_free(&frame);
        // The input closes after the codec contexts that were opened from its streams' parameters.
        input.Close();
    }

    // Converts a stream timestamp to 100-ns ticks, with -1 for an unknown value or a
    // zero-denominator base; for example 90 in base 1/30 gives 30,000,000.
    static int64_t To100ns(int64_t value, AVRational base) {
        if (value == AV_NOPTS_VALUE || base.den == 0) return -1;
        return av_rescale_q(value, base, AVRational{1, 10'000'000});
    }

    // One frame's length in ticks: at 25 fps, 10,000,000 / 25 gives 400,000, which is also the
    // length used when fps is unknown.
    int64_t FrameTicks() const { return fps > 0 ? int64_t(std::llround(10'000'000.0 / fps)) : 400'000; }

    void OpenVideo() {
        AVFormatContext* ctx = input.Context();
        videoStream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoStream < 0) return;
        AVStream* s = ctx->streams[videoStream];
        const AVCodecParameters* par = s->codecpar;
        // A stream with an out-of-range side is dropped, so HasVideo reports false.
        if (par->width < 1 || par->height < 1 || uint32_t(par->width) > kMaxMovieSide ||
            uint32_t(par->height) > kMaxMovieSide) {
            videoStream = -1;
            return;
        }
        video = ffmpeg::OpenDecoder(par);
        if (!video) {
            videoStream = -1;
            return;
        }
        width = uint32_t(par->width);
        height = uint32_t(par->height);
        videoBase = s->time_base;
        // avg_frame_rate is preferred; r_frame_rate is used when either part of the average is not
        // positive.
        const AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) fps = av_q2d(rate);
        // A NaN rate or one above 1000 becomes 0, so FrameTicks falls back to 400,000.
        if (!(fps > 0 && fps <= 1000)) fps = 0;
        // Clamped so an unknown or negative count reads as 0.
        frames = std::max<int64_t>(s->nb_frames, 0);
        const int64_t streamDuration = To100ns(s->duration, s->time_base);
        // Left at 0 here unless the stream gives a positive length; Open tries the container next.
        if (streamDuration > 0) duration = streamDuration;
    }

    void OpenAudio() {
        AVFormatContext* ctx = input.Context();
        audioStream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioStream < 0) return;
        audio = ffmpeg::OpenDecoder(ctx->streams[audioStream]->codecpar);
        const int channels = audio ? audio->ch_layout.nb_channels : 0;
        const int rate = audio ? audio->sample_rate : 0;
        // A decoder with an out-of-range channel count or rate is freed, so HasAudio reports
        // false.
        if (!audio || channels < 1 || channels > 64 || rate < 1000 || rate > 384000) {
            if (audio) avcodec_free_context(&audio);
            audioStream = -1;
            return;
        }
        // The converter is built for at most two channels; a 6-channel stream gets a 2-channel
        // converter.
        converter = std::make_unique<ffmpeg::AudioConverter>(std::min(channels, 2), rate);
    }

    bool Open(const uint8_t* image, size_t size) {
        if (!input.Open(image, size, "avi")) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) return false;
        OpenVideo();
        OpenAudio();
        // Falls back to the container's duration in AV_TIME_BASE units, then to frames / fps: 250
        // frames at 25 fps gives 100,000,000 ticks (10 s).
        if (duration <= 0) {
            const int64_t whole = To100ns(input.Context()->duration, AVRational{1, AV_TIME_BASE});
            if (whole > 0) duration = whole;
            else if (frames > 0 && fps > 0) duration = int64_t(double(frames) * 10'000'000.0 / fps);
        }
        return true;
    }

    // Drains every frame the audio decoder has ready; each is unreferenced so the shared frame is
    // empty again for video.
    void TakeSoundFrames() {
        while (avcodec_receive_frame(audio, frame) >= 0) {
            converter->Append(frame, sound);
            av_frame_unref(frame);
        }
    }

    // A picture from the video decoder, if it has one.
    bool ReceivePicture() {
        if (!video || avcodec_receive_frame(video, frame) < 0) return false;
        int64_t t = To100ns(frame->best_effort_timestamp, videoBase);
        // A time that is missing, goes back or leaps more than a second (damage) becomes
        // the previous one plus a frame, so a paced graph never waits for long.
        if (lastTime >= 0 && (t < lastTime || t > lastTime + 10'000'000)) t = lastTime + FrameTicks();
        // A missing time before any picture becomes 0.
        if (t < 0) t = lastTime < 0 ? 0 : lastTime + FrameTicks();
        lastTime = t;
        pictureTime = t;
        return true;
    }

    Item Next() {
        // Releases the picture from the previous call, so WritePicture must be called before Next
        // is called again.
        av_frame_unref(frame);
        for (;;) {
            if (ReceivePicture()) return Item::kVideo;
            // The decoder has just given out everything it had, so it takes what is sent now;
            // a packet it still refuses is dropped rather than offered for ever.
            if (heldVideoPacket) {
                heldVideoPacket = false;
                avcodec_send_packet(video, packet);
                av_packet_unref(packet);
                continue;
            }
            if (flushVideo) {
                flushVideo = false;
                avcodec_send_packet(video, nullptr);
                continue;
            }
            // Sound is reported only once the video decoder has nothing pending, so a ready
            // picture comes out first.
            if (!sound.empty()) return Item::kAudio;
            // The end is reported only after the flush has been sent and all sound taken.
            if (readEnded) return Item::kEnd;
            if (av_read_frame(input.Context(), packet) < 0) {
                // Whatever the decoders still hold comes out after the end.
                readEnded = true;
                // Told once its pictures are taken: a decoder with a full output refuses it.
                flushVideo = video != nullptr;
                if (audio) {
                    avcodec_send_packet(audio, nullptr);
                    TakeSoundFrames();
                }
                continue;
            }
            if (video && packet->stream_index == videoStream) {
                const int sent = avcodec_send_packet(video, packet);
                // EAGAIN means the decoder's output is full. The packet stays in the shared
                // packet, unreleased, and is resent once ReceivePicture has drained it.
                if (sent == AVERROR(EAGAIN)) {
                    heldVideoPacket = true;
                    continue;
                }
            } else if (audio && packet->stream_index == audioStream) {
                if (avcodec_send_packet(audio, packet) >= 0) TakeSoundFrames();
            }
            // A packet that does not decode is skipped.
            av_packet_unref(packet);
        }
    }

    bool WritePicture(uint8_t* bits, uint32_t pitch, PixelLayout layout) {
        if (!frame->data[0] || frame->width < 1 || frame->height < 1 || frame->width > int(kMaxMovieSide) ||
            frame->height > int(kMaxMovieSide))
            return false;
        // Any layout other than kYuy2 gets BGR0, which is four bytes a pixel.
        const AVPixelFormat to = layout == PixelLayout::kYuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR0;
        // The cached context is reused while the source size and format stay the same. The target
        // is always the stream's width and height, so a frame of another size is scaled to fit.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), int(width),
                                      int(height), to, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return false;
        uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
        int pitches[4] = {int(pitch), 0, 0, 0};
        // Only plane 0 is written, so the caller's buffer must hold Height() rows spaced pitch
        // bytes apart.
        return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) > 0;
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const uint8_t* image, size_t size) {
    auto impl = std::make_unique<Impl>();
    // On failure, the Impl destructor frees whatever Open had already set up.
    if (!impl->Open(image, size)) return nullptr;
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

bool MovieDecoder::HasVideo() const { return impl_->video != nullptr; }
uint32_t MovieDecoder::Width() const { return impl_->width; }
uint32_t MovieDecoder::Height() const { return impl_->height; }
double MovieDecoder::FramesPerSecond() const { return impl_->fps; }
int64_t MovieDecoder::FrameCount() const { return impl_->frames; }
int64_t MovieDecoder::Duration() const { return impl_->duration; }
bool MovieDecoder::HasAudio() const { return impl_->audio != nullptr; }
// Both values come from the converter, which outlives SkipAudio, so they keep describing the
// stream after the decoder is freed.
int MovieDecoder::AudioChannels() const { return impl_->converter ? impl_->converter->Channels() : 0; }
int MovieDecoder::AudioRate() const { return impl_->converter ? impl_->converter->Rate() : 0; }

void MovieDecoder::SkipVideo() {
    if (impl_->video) avcodec_free_context(&impl_->video);
    impl_->heldVideoPacket = false;
}

void MovieDecoder::SkipAudio() {
    if (impl_->audio) avcodec_free_context(&impl_->audio);
}

MovieDecoder::Item MovieDecoder::Next() { return impl_->Next(); }
int64_t MovieDecoder::PictureTime() const { return impl_->pictureTime; }

bool MovieDecoder::WritePicture(uint8_t* bits, uint32_t pitch, PixelLayout layout) {
    return impl_->WritePicture(bits, pitch, layout);
}

// The swap leaves the inner buffer empty, so Next stops reporting kAudio until more sound is
// decoded.
std::vector<int16_t> MovieDecoder::TakeSound() {
    std::vector<int16_t> out;
    out.swap(impl_->sound);
    return out;
}

}  // namespace plat::dshow::detail
