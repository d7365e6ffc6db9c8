#include "platform/sound/FfmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat::ffmpeg {

void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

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
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&context_, nullptr, format, nullptr) < 0) {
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

}  // namespace plat::ffmpeg
