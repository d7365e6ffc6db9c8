#pragma once
// Fixture movies for the movie player's tests, tools and demo: AVI files written with FFmpeg's
// encoders, MPEG-4 pictures of a test pattern (colour bars with a white bar that moves one step
// a frame) and the sound of a tone, as PCM or MP3.
#include <cstdint>
#include <string>
#include <vector>

namespace moviefix {

enum class MovieAudio { kPcm, kMp3, kNone };

struct MovieSpec {
    uint32_t width = 640;
    uint32_t height = 360;
    uint32_t fps = 25;
    double seconds = 3.0;
    double tone = 440.0;
    MovieAudio audio = MovieAudio::kPcm;
    int rate = 22050;
    int channels = 1;
};

// The pattern's colour (0xRRGGBB) at a pixel of frame `frame`: seven vertical bars, yellow,
// cyan, green, magenta, red, blue and grey, left to right, and a white bar 1/32 of the width
// wide that moves right by its width each frame, wrapping.
uint32_t PatternColor(uint32_t x, uint32_t y, uint32_t frame, uint32_t width, uint32_t height);
// The bars' colours, left to right.
const std::vector<uint32_t>& PatternBars();

// Whether a row of 8-bit RGBA pixels, `width` wide, shows the pattern of `frame`: the middle of
// every bar the moving bar does not cover, within `tolerance` per channel (`why` says where
// not).
bool RowShowsPattern(const uint8_t* rgba, uint32_t width, uint32_t frame, int tolerance, std::string* why);

// The AVI image; empty with `error` when an encoder is missing or fails.
std::vector<uint8_t> MakeMovie(const MovieSpec& spec, std::string& error);
// The frames the movie holds: seconds x fps, rounded.
uint32_t MovieFrameCount(const MovieSpec& spec);

}  // namespace moviefix
