#pragma once
// Sound fixtures and measurements: tones written as RIFF WAVE files (the project's own
// writer) or as MP3 (libavcodec's MP3 encoder), and the peak and RMS levels of 16-bit sound.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sndfix {

struct ToneSpec {
    std::vector<double> tones{440.0};  // one per channel (the last repeats); mono sums them
    double seconds = 1.0;
    int rate = 22050;
    int channels = 1;  // 1 or 2
    int bits = 16;     // 8 or 16 (WAVE only)
    double amplitude = 0.5;
};

// Interleaved 16-bit frames of the tones.
std::vector<int16_t> ToneFrames(const ToneSpec& spec);
size_t ToneFrameCount(const ToneSpec& spec);

// A PCM WAVE image of 16-bit interleaved frames (8-bit: unsigned, converted from them).
std::vector<uint8_t> WaveImage(const std::vector<int16_t>& frames, int channels, int rate, int bits = 16);
std::vector<uint8_t> ToneWave(const ToneSpec& spec);
// An MP3 image of the tones; `id3` keeps the muxer's ID3 tag in front. Empty when the
// encoder is missing or fails (`error` says why).
std::vector<uint8_t> ToneMp3(const ToneSpec& spec, bool id3, std::string& error);

struct ChannelLevel {
    double peak = 0;  // fractions of full scale
    double rms = 0;
};
std::vector<ChannelLevel> Levels(const int16_t* frames, size_t frameCount, int channels);

// The levels as the tools print them: "channel I peak P rms R", four decimals, one a line.
std::string FormatLevels(const std::vector<ChannelLevel>& levels);

}  // namespace sndfix
