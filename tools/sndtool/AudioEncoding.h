#pragma once
// What the fixture writers share of FFmpeg's encoders: an audio encoder opened for a rate and
// channel count, fed 16-bit interleaved frames in its own frame size and format.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sndfix {

// Null, with `error`, when libavcodec has no such encoder or it refuses the format.
AVCodecContext* OpenAudioEncoder(AVCodecID codec, int rate, int channels, int64_t bitRate, std::string& error);

// Encodes every frame and flushes the encoder; each packet (its time in the encoder's time
// base, 1/rate) goes to `sink`, which answers false to stop. False when encoding failed.
bool EncodeAudio(AVCodecContext* codec, const std::vector<int16_t>& pcm, int channels,
                 const std::function<bool(AVPacket*)>& sink);

}  // namespace sndfix
