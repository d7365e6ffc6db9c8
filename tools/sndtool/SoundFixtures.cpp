/*
 * Builds test sound images from a ToneSpec and measures sound levels. ToneFrames renders
 * interleaved 16-bit sine samples. ToneWave hands those samples to WaveImage, which writes a
 * 44-byte PCM header followed by the samples. ToneMp3 instead opens libavcodec's MP3 encoder
 * through OpenAudioEncoder, feeds it the same samples with EncodeAudio, and muxes the packets into
 * an in-memory MP3 stream. Levels and FormatLevels turn interleaved 16-bit samples into
 * per-channel peak and RMS lines.
 */
#include "sndtool/SoundFixtures.h"

#include "sndtool/AudioEncoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sndfix {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Little-endian, low byte first: 0x1234 becomes 34 12. Put32 builds on it the same way.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    // Byte by byte: g++ 12 takes a four-byte range insert after reserve for an overflow.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

}  // namespace

// Rounded to the nearest frame: 0.5 s at 22050 Hz gives 11025 frames.
size_t ToneFrameCount(const ToneSpec& spec) { return size_t(std::llround(spec.seconds * spec.rate)); }

std::vector<int16_t> ToneFrames(const ToneSpec& spec) {
    const size_t frames = ToneFrameCount(spec);
    // Channels outside 1..2 are clamped, and an empty tone list falls back to 440 Hz, so every
    // spec yields samples.
    const int channels = std::clamp(spec.channels, 1, 2);
    std::vector<int16_t> out(frames * size_t(channels));
    const std::vector<double> tones = spec.tones.empty() ? std::vector<double>{440.0} : spec.tones;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / spec.rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            // Mono averages all tones, so the sum of two full-scale sines stays within ±1 before
            // scaling.
            if (channels == 1) {
                for (double hz : tones) v += std::sin(2 * kPi * hz * t);
                v /= double(tones.size());
            } else {
                // Each stereo channel takes its own tone, and the last tone repeats. With one tone
                // both channels are equal; with 440,880 channel 0 gets 440 and channel 1 gets 880.
                v = std::sin(2 * kPi * tones[std::min(size_t(c), tones.size() - 1)] * t);
            }
            // Scaled by amplitude and 32767: the default 0.5 peaks near 16384, and amplitude 1
            // stays within the int16 range because |v| ≤ 1.
            out[i * size_t(channels) + size_t(c)] = int16_t(std::lround(v * spec.amplitude * 32767.0));
        }
    }
    return out;
}

// The data chunk size counts samples, not frames, times bytes per sample: 22050 mono 16-bit
// samples give 44100 bytes.
std::vector<uint8_t> WaveImage(const std::vector<int16_t>& frames, int channels, int rate, int bits) {
    const uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    const uint32_t dataSize = uint32_t(frames.size()) * bytesPerSample;
    std::vector<uint8_t> out;
    // 44 header bytes plus room for one possible pad byte.
    out.reserve(44 + dataSize + 1);
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own field. That is 4 bytes for "WAVE", 24 for the
    // fmt chunk and 8 for the data chunk header, making 36, plus the data and its pad byte.
    Put32(out, 36 + dataSize + (dataSize & 1));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, uint32_t(channels));
    Put32(out, uint32_t(rate));
    // Byte rate and block align: 22050 Hz stereo 16-bit gives 88200 bytes per second and 4 bytes
    // per frame.
    Put32(out, uint32_t(rate) * uint32_t(channels) * bytesPerSample);
    Put16(out, uint32_t(channels) * bytesPerSample);
    Put16(out, uint32_t(bits));
    PutTag(out, "data");
    Put32(out, dataSize);
    for (int16_t s : frames) {
        // 8-bit WAVE samples are unsigned, so the high byte is offset by 128: -32768 becomes 0, 0
        // becomes 128, and 32767 becomes 255.
        if (bits == 8)
            out.push_back(uint8_t((int32_t(s) >> 8) + 128));
        else
            Put16(out, uint16_t(s));
    }
    // An odd data size, such as 8-bit mono with an odd frame count, gets one pad byte, while the
    // data chunk size itself stays odd.
    if (dataSize & 1) out.push_back(0);
    return out;
}

std::vector<uint8_t> ToneWave(const ToneSpec& spec) {
    return WaveImage(ToneFrames(spec), std::clamp(spec.channels, 1, 2), spec.rate, spec.bits == 8 ? 8 : 16);
}

AVCodecContext* OpenAudioEncoder(AVCodecID id, int rate, int channels, int64_t bitRate, std::string& error) {
    // This silences all libav logging for the whole process, not just this encoder.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) {
        error = std::string("no ") + avcodec_get_name(id) + " encoder in libavcodec";
        return nullptr;
    }
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    if (!codec) {
        error = "out of memory";
        return nullptr;
    }
    codec->sample_rate = rate;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->bit_rate = bitRate;
    // Takes the encoder's first listed sample format. EncodeAudio converts samples to that format
    // and fails on formats it has no case for.
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // A time base of one over the rate makes each pts a count of samples. The caller owns the
    // returned context and frees it with avcodec_free_context.
    codec->time_base = AVRational{1, rate};
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        error = std::string("the ") + avcodec_get_name(id) + " encoder refused the format";
        avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

bool EncodeAudio(AVCodecContext* codec, const std::vector<int16_t>& pcm, int channels,
                 const std::function<bool(AVPacket*)>& sink) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = frame && packet;
    // Hands every packet the encoder has ready to the sink. A sink that returns false sets ok to
    // false, which ends both this loop and the chunk loop.
    auto drain = [&] {
        while (ok && avcodec_receive_packet(codec, packet) >= 0) {
            if (!sink(packet)) ok = false;
            av_packet_unref(packet);
        }
    };
    // pcm is interleaved, so the frame count is its size divided by channels.
    const size_t total = pcm.size() / size_t(channels);
    // Encoders without a fixed frame size (PCM) take any count.
    const int step = codec->frame_size > 0 ? codec->frame_size : 1152;
    int64_t pts = 0;
    // Frames are sent in chunks of step, and the last chunk may be shorter: 22050 frames at 1152
    // per chunk make 19 full chunks and one chunk of 162.
    for (size_t at = 0; at < total && ok; at += size_t(step)) {
        const int n = int(std::min(size_t(step), total - at));
        frame->nb_samples = n;
        frame->format = codec->sample_fmt;
        // Format, layout and rate are set again on each pass because av_frame_unref below clears
        // them along with the buffer.
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->sample_rate = codec->sample_rate;
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) {
                const int16_t s = pcm[(at + size_t(i)) * size_t(channels) + size_t(c)];
                switch (codec->sample_fmt) {
                    case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = s; break;
                    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = s; break;
                    // The float formats map -32768 to -1.0. S32P moves each sample into the top 16
                    // bits.
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = float(s) / 32768.0f; break;
                    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[i * channels + c] = float(s) / 32768.0f; break;
                    case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(s) << 16; break;
                    default: ok = false; break;
                }
            }
        frame->pts = pts;
        pts += n;
        // Even after a failure, the frame is still unreferenced before the loop ends.
        if (!ok || avcodec_send_frame(codec, frame) < 0) ok = false;
        av_frame_unref(frame);
        drain();
    }
    // A null frame flushes the encoder, so the final drain collects its delayed packets. After a
    // failure the flush is skipped, and drain does nothing because it tests ok.
    if (ok) avcodec_send_frame(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return ok;
}

// The do/while(false) lets each failing step break out to the shared cleanup below, so every path
// releases the codec, the muxer and the dynamic buffer.
std::vector<uint8_t> ToneMp3(const ToneSpec& spec, bool id3, std::string& error) {
    const int channels = std::clamp(spec.channels, 1, 2);
    // Opens the encoder at 128 kbit/s with the spec's rate and clamped channel count. If opening
    // fails, `error` already holds the reason.
    AVCodecContext* codec = OpenAudioEncoder(AV_CODEC_ID_MP3, spec.rate, channels, 128000, error);
    if (!codec) return {};
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    std::vector<uint8_t> result;
    auto fail = [&](const char* why) { error = why; };
    do {
        if (avformat_alloc_output_context2(&muxer, nullptr, "mp3", nullptr) < 0 || !muxer) { fail("no MP3 muxer"); break; }
        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) { fail("no stream"); break; }
        stream->time_base = AVRational{1, spec.rate};
        if (avio_open_dyn_buf(&io) < 0) { fail("out of memory"); break; }
        muxer->pb = io;
        AVDictionary* options = nullptr;
        // Setting id3v2_version to 0 drops the ID3 tag. write_xing is set to 0 in every case.
        if (!id3) av_dict_set(&options, "id3v2_version", "0", 0);
        av_dict_set(&options, "write_xing", "0", 0);
        const int header = avformat_write_header(muxer, &options);
        av_dict_free(&options);
        if (header < 0) { fail("the MP3 header was not written"); break; }
        const bool encoded = EncodeAudio(codec, ToneFrames(spec), channels, [&](AVPacket* packet) {
            packet->stream_index = stream->index;
            // Writing the header may change the stream's time base, so each packet's timestamps
            // are rescaled from the codec's 1/rate time base.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            return av_interleaved_write_frame(muxer, packet) >= 0;
        });
        if (!encoded || av_write_trailer(muxer) < 0) { fail("the MP3 encoder failed"); break; }
        uint8_t* bytes = nullptr;
        // Closing the dynamic buffer hands over its bytes. pb is cleared so that freeing the muxer
        // does not touch the closed I/O context.
        const int size = avio_close_dyn_buf(io, &bytes);
        io = nullptr;
        muxer->pb = nullptr;
        if (size > 0) result.assign(bytes, bytes + size);
        av_free(bytes);
    } while (false);
    // Reached only when a step after opening the buffer failed; the buffer is still closed here
    // and its bytes freed.
    if (io) {
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(io, &bytes);
        av_free(bytes);
        if (muxer) muxer->pb = nullptr;
    }
    if (muxer) avformat_free_context(muxer);
    avcodec_free_context(&codec);
    // Ensures that an empty result always comes with a reason.
    if (result.empty() && error.empty()) error = "the MP3 encoder wrote nothing";
    return result;
}

std::vector<ChannelLevel> Levels(const int16_t* frames, size_t frameCount, int channels) {
    // A channel count of zero or less yields an empty list before any sample is read.
    std::vector<ChannelLevel> out(size_t(std::max(channels, 0)));
    if (channels <= 0) return out;
    std::vector<double> sum(out.size(), 0.0);
    for (size_t i = 0; i < frameCount; ++i)
        for (int c = 0; c < channels; ++c) {
            // Levels are fractions of 32768: -32768 gives a peak of 1.0 and 16384 gives 0.5. A
            // full sine of amplitude 0.5 has an RMS near 0.354.
            const double v = std::abs(double(frames[i * size_t(channels) + size_t(c)])) / 32768.0;
            out[size_t(c)].peak = std::max(out[size_t(c)].peak, v);
            sum[size_t(c)] += v * v;
        }
    // With no frames the RMS is 0 instead of a division by zero.
    for (size_t c = 0; c < out.size(); ++c) out[c].rms = frameCount ? std::sqrt(sum[c] / double(frameCount)) : 0.0;
    return out;
}

std::string FormatLevels(const std::vector<ChannelLevel>& levels) {
    std::string out;
    char line[96];
    for (size_t c = 0; c < levels.size(); ++c) {
        std::snprintf(line, sizeof line, "channel %zu peak %.4f rms %.4f\n", c, levels[c].peak, levels[c].rms);
        out += line;
    }
    return out;
}

}  // namespace sndfix
