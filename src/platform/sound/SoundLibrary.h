#pragma once
// The sound library the engine's sound manager was written against: a digital driver, sample
// handles that each play one file image from memory (non-positional with volume and pan, or
// positional with distances), one 3D listener, and the library's memory for file images.
// Mixing, positioning and output are OpenAL Soft's; file images are decoded by FFmpeg
// (platform/sound/SoundDecoder.h). Every call may come from any thread.
//
// Choices of this stand-in, each kept in one place in SoundLibrary.cpp:
// - the sample budget: preference 1 answers it (64 unless a test sets another); the driver
//   has that many handles and the active count is the number of playing handles;
// - 3D: OpenAL's inverse-distance-clamped model, the reference distance = the sample's
//   minimum, the maximum distance = its maximum, the roll-off = the driver's factor; the
//   game's left-handed frame becomes OpenAL's right-handed one by negating z; no velocity is
//   ever set, so the distance factor changes nothing audible; a two-channel image played as
//   3D is mixed down to mono;
// - 2D pan: a listener-relative source on a half-circle in front of the listener (0 left,
//   0.5 centre, 1 right), without distance attenuation; volume is the linear gain;
// - output: the default device at the requested rate (48000 Hz where it refuses that rate),
//   16-bit stereo; tests and tools switch to the loopback device and render the mix into
//   memory themselves; QEL_SOUND_OUTPUT=none opens no output at all (the open answers null).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct SoundDriver;
struct SoundSample;
using HDIGDRIVER = SoundDriver*;
using HSAMPLE = SoundSample*;

// Sample statuses.
constexpr uint32_t SMP_FREE = 1;                  // not allocated, or released
constexpr uint32_t SMP_DONE = 2;                  // finished or ended
constexpr uint32_t SMP_PLAYING = 4;
constexpr uint32_t SMP_STOPPED = 8;               // paused
constexpr uint32_t SMP_PLAYINGBUTRELEASED = 16;   // never produced here

// Preference 1: the number of samples the driver mixes.
constexpr uint32_t DIG_MIXER_CHANNELS = 1;

// Keeps the folder and answers it.
const char* AIL_set_redist_directory(const char* folder);
int32_t AIL_startup();
void AIL_shutdown();
// Rate, bits, channel count, flags; null without an output.
HDIGDRIVER AIL_open_digital_driver(uint32_t rate, int32_t bits, int32_t channels, uint32_t flags);
void AIL_close_digital_driver(HDIGDRIVER driver);
intptr_t AIL_get_preference(uint32_t number);
int32_t AIL_active_sample_count(HDIGDRIVER driver);
HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver);
void AIL_release_sample_handle(HSAMPLE sample);
// The whole file image, decoded (once per image while it lives) to play from memory.
// 1 when it holds the image, 0 when it is not a sound this library reads.
int32_t AIL_set_sample_file(HSAMPLE sample, const void* image, int32_t size);
// The same for a track: decoded a slice at a time while it plays.
int32_t AIL_set_named_sample_file(HSAMPLE sample, const char* name, const void* image, int32_t size,
                                  int32_t block);
void AIL_set_sample_is_3D(HSAMPLE sample, int32_t on);
void AIL_set_sample_3D_distances(HSAMPLE sample, float maxDistance, float minDistance, int32_t autoMute);
void AIL_set_sample_3D_position(HSAMPLE sample, float x, float y, float z);
void AIL_set_listener_3D_position(HDIGDRIVER driver, float x, float y, float z);
void AIL_set_listener_3D_orientation(HDIGDRIVER driver, float frontX, float frontY, float frontZ, float upX,
                                     float upY, float upZ);
void AIL_set_3D_distance_factor(HDIGDRIVER driver, float factor);
void AIL_set_3D_rolloff_factor(HDIGDRIVER driver, float factor);
// 0 loops for ever, N plays N times.
void AIL_set_sample_loop_count(HSAMPLE sample, int32_t count);
void AIL_set_sample_volume_pan(HSAMPLE sample, float volume, float pan);
// From the beginning.
void AIL_start_sample(HSAMPLE sample);
// Pauses.
void AIL_stop_sample(HSAMPLE sample);
// Continues a paused sample.
void AIL_resume_sample(HSAMPLE sample);
// Ends it (done).
void AIL_end_sample(HSAMPLE sample);
uint32_t AIL_sample_status(HSAMPLE sample);
// Memory for file images; works with or without a driver. Freeing an image forgets what was
// decoded from it and silences every sample that holds it.
void* AIL_mem_alloc_lock(size_t size);
void AIL_mem_free_lock(void* block);

// Movie sound: one streaming source of the open driver, outside the sample budget. Frames are
// 16-bit interleaved; the gain is 10^(volume / 2000) with the volume in hundredths of a
// decibel (-10000 is silence). Without an open driver what is queued is discarded.
namespace moviesound {
void Open(int channels, int rate);
// Queued sound not yet played, in milliseconds.
uint32_t QueuedMs();
void Queue(const int16_t* frames, size_t frameCount);
void SetVolume(int32_t hundredthsDb);
void Pause(bool paused);
void Close();
}  // namespace moviesound

// What tests and tools use.
namespace soundtest {

// The sample budget preference 1 answers (64 by default).
void SetSampleBudget(int32_t budget);
int32_t GetSampleBudget();
// Drivers opened from now on render into memory on request instead of playing.
void UseLoopbackOutput(bool on);
bool IsLoopbackOutput();
// The rate a loopback driver mixes at, in place of the one asked for (0: the one asked for).
void SetLoopbackRate(uint32_t rate);
// Renders the mix of the open loopback driver: 16-bit stereo frames appended to `out`; the
// tracks' decoding runs inside the call. False without an open loopback driver.
bool Render(HDIGDRIVER driver, size_t frames, std::vector<int16_t>& out);
// The open driver (one at a time), or null.
HDIGDRIVER OpenDriver();
uint32_t DriverRate(HDIGDRIVER driver);

struct SampleView {
    bool allocated = false;
    uint32_t status = SMP_FREE;
    int32_t loopCount = 1;
    float volume = 1.0f;
    float pan = 0.5f;
    bool is3D = false;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float position[3] = {0, 0, 0};
    const void* image = nullptr;  // the image it holds (never read through)
    bool named = false;           // a track
};
SampleView ViewSample(HSAMPLE sample);
struct ListenerView {
    float position[3] = {0, 0, 0};
    float front[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
};
ListenerView ViewListener(HDIGDRIVER driver);
// How often the call of that name ran since the last reset.
uint64_t CallCount(const std::string& function);
void ResetCallCounts();
// Images with decoded sound kept for them.
size_t CachedImageCount();
// Allocated handles of the driver.
int32_t AllocatedSampleCount(HDIGDRIVER driver);
// While set, AIL_mem_alloc_lock answers null (the library's memory exhausted).
void RefuseImageMemory(bool refuse);

}  // namespace soundtest

}  // namespace plat
