/*
 * Wraps libavformat, libavcodec and libswresample for decoding from memory. MemoryInput feeds a
 * file image to a named demuxer through its own AVIOContext, whose Read and Seek callbacks move a
 * cursor over the image. OpenDecoder opens a decoder for one of the input's streams.
 * AudioConverter turns that decoder's frames into interleaved 16-bit samples, building its
 * resampler from the first frame it sees.
 */
#include "platform/sound/FfmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat::ffmpeg {

// Runs at most once per process, so every caller may call it before using FFmpeg.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Copies bytes from the cursor onward and advances it, reporting AVERROR_EOF rather than 0 at the
// end; with 100 bytes, the cursor at 90 and size 16384 it copies 10 and returns 10.
int MemoryInput::Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryInput*>(opaque);
    if (size <= 0) return 0;
    const size_t left = self->size_ - std::min(self->at_, self->size_);
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, self->image_ + self->at_, n);
    self->at_ += n;
    return int(n);
}

// Works as fseek and returns the new offset; on a 100-byte image SEEK_END with -4 gives 96, while
// a target below 0 or past 100 is refused and leaves the cursor as it was.
int64_t MemoryInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const int64_t size = int64_t(self->size_);
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = int64_t(self->at_) + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    self->at_ = size_t(to);
    return to;
}

bool MemoryInput::Open(const uint8_t* image, size_t size, const char* demuxer) {
    Close();
    QuietLibraries();
    // The demuxer is named, never probed; an unknown name, a null image or an empty one fails
    // before anything is allocated.
    const AVInputFormat* format = av_find_input_format(demuxer);
    if (!format || !image || size == 0) return false;
    image_ = image;
    size_ = size;
    at_ = 0;
    constexpr int kBufferSize = 16384;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &MemoryInput::Read, nullptr, &MemoryInput::Seek);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    context_ = avformat_alloc_context();
    if (!context_) {
        Close();
        return false;
    }
    context_->pb = io_;
    // With this flag libavformat leaves pb to the caller, which is why Close frees the I/O context
    // and its buffer itself.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&context_, nullptr, format, nullptr) < 0) {
        // Nulled so that Close does not free the context a second time.
        context_ = nullptr;
        Close();
        return false;
    }
    if (avformat_find_stream_info(context_, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

void MemoryInput::Close() {
    if (context_) avformat_close_input(&context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    image_ = nullptr;
    size_ = 0;
    at_ = 0;
}

// Every failure frees what was allocated and yields null, so the caller owns a context only on
// success.
AVCodecContext* OpenDecoder(const AVCodecParameters* parameters) {
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return nullptr;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (!codec) return nullptr;
    if (avcodec_parameters_to_context(codec, parameters) < 0 || avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

AudioConverter::~AudioConverter() {
    if (swr_) swr_free(&swr_);
}

bool AudioConverter::Make(const AVFrame* f) {
    if (swr_) return true;
    AVChannelLayout in{};
    // No channel order or no channels gives the default layout for the count, at least one
    // channel; otherwise the frame's layout is copied.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
        av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
        return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels_);
    const int ok = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, &in, AVSampleFormat(f->format),
                                       f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // A failed init frees the half-made context, so the next Append tries again from scratch.
    if (ok < 0 || !swr_ || swr_init(swr_) < 0) {
        if (swr_) swr_free(&swr_);
        return false;
    }
    return true;
}

bool AudioConverter::Append(const AVFrame* frame, std::vector<int16_t>& out) {
    if (frame->sample_rate != rate_ || frame->nb_samples <= 0) return false;
    if (!Make(frame)) return false;
    // The upper bound of output frames: out grows by that many frames and is cut back to what
    // swr_convert wrote, so 1152 stereo frames converted leave out 2304 values longer.
    const int capacity = swr_get_out_samples(swr_, frame->nb_samples);
    if (capacity <= 0) return false;
    const size_t at = out.size();
    out.resize(at + size_t(capacity) * size_t(channels_));
    uint8_t* to = reinterpret_cast<uint8_t*>(out.data() + at);
    const int got = swr_convert(swr_, &to, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    out.resize(at + size_t(std::max(got, 0)) * size_t(channels_));
    return got >= 0;
}

}  // namespace plat::ffmpeg
