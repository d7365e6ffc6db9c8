/*
 * Implements the sound library's AIL_ calls on OpenAL Soft with at most one open driver, g_driver.
 * Each sample handle is a SoundSample slot with one OpenAL source; a memory image is decoded whole
 * into one buffer, shared through a cache keyed by AIL_mem_alloc_lock blocks, while a named file
 * is streamed into queued buffers that ServiceStreams tops up from a service thread or, on a
 * loopback device, from soundtest::Render. Every entry point locks g_mutex and counts itself, and
 * MakeCurrent precedes OpenAL calls. moviesound feeds a separate queued source; soundtest exposes
 * state to tests.
 */
#include "platform/sound/SoundLibrary.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundDevices.h"

namespace plat {

// --- Choices of this stand-in -------------------------------------------------------------
namespace {
// Handles one driver may have allocated at once; AIL_get_preference reports it and
// soundtest::SetSampleBudget changes it.
constexpr int32_t kDefaultSampleBudget = 64;
// Used when the requested rate is refused, by alcCreateContext or by the loopback format check.
constexpr uint32_t kFallbackRate = 48000;
// A track keeps this much decoded sound queued ahead of what is played.
constexpr size_t kStreamAheadMs = 250;
// Frames asked of the decoder per Read; each slice becomes one queued buffer.
constexpr size_t kStreamSliceFrames = 4096;
// The loopback device renders in slices of this many frames, the tracks topped up between.
constexpr size_t kRenderSliceFrames = 1024;
constexpr double kPi = 3.14159265358979323846;

// The game's frame is left-handed (z into the screen), OpenAL's right-handed.
void ToOpenAl(const float in[3], float out[3]) {
    // Flipping z alone changes handedness: (1, 2, 3) becomes (1, 2, -3).
    out[0] = in[0];
    out[1] = in[1];
    out[2] = -in[2];
}

// Pan 0 left, 0.5 centre, 1 right: a point on the half-circle in front of the listener.
void PanPosition(float pan, float out[3]) {
    // Pan 0 gives angle -π/2 and position (-1, 0, 0), pan 0.5 gives (0, 0, -1) in front, pan 1
    // gives (1, 0, 0); values outside 0..1 are clamped.
    const double angle = (std::clamp(pan, 0.0f, 1.0f) - 0.5) * kPi;
    out[0] = float(std::sin(angle));
    out[1] = 0.0f;
    out[2] = float(-std::cos(angle));
}

// The same switch the device enumeration obeys; with it no driver opens.
bool OutputSwitchedOff() {
    const char* value = std::getenv("QEL_SOUND_OUTPUT");
    return value && std::strcmp(value, "none") == 0;
}
}  // namespace

// --- State ----------------------------------------------------------------------------------

struct StreamBuffer {
    // frames lets the amount queued ahead be summed without asking OpenAL.
    ALuint buffer = 0;
    size_t frames = 0;
};

// What an HSAMPLE points to: either a decoded sound with one buffer or a stream with queued
// buffers, since SetFile drops the old file first. SetFile resets loop count, volume and pan; the
// 3D setting, distances and position carry over.
struct SoundSample {
    SoundDriver* driver = nullptr;
    bool allocated = false;
    uint32_t status = SMP_FREE;
    // 1 plays once, n plays n times, 0 plays for ever; negative counts are stored as 0.
    int32_t loopCount = 1;
    float volume = 1.0f;
    float pan = 0.5f;
    bool is3D = false;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    float position[3] = {0, 0, 0};
    // Finds the cache entry and lets AIL_mem_free_lock drop the samples playing a freed block.
    const void* image = nullptr;
    bool named = false;
    // Made at allocation and kept across files until release or driver close.
    ALuint source = 0;
    // A file played from memory: the decoded sound and its buffer in the device.
    std::shared_ptr<const DecodedSound> sound;
    ALuint buffer = 0;
    // Whether buffer holds the mix-down, so StartSource rebuilds it when the 3D setting flips.
    bool bufferMono = false;
    // A track: its decoder and the buffers queued on the source.
    std::unique_ptr<SoundStreamDecoder> stream;
    bool streamMono = false;
    // Set once the decoder has nothing more for the plays left; only StartSource clears it for
    // another round.
    bool streamEnded = false;
    int32_t playsLeft = 0;  // a track's plays still to decode (0: for ever)
    // Front is the oldest buffer, the order in which OpenAL unqueues processed ones.
    std::deque<StreamBuffer> queued;
};

// What an HDIGDRIVER points to; only one exists at a time, in g_driver.
struct SoundDriver {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Rendered on demand by soundtest::Render instead of played, and given no service thread.
    bool loopback = false;
    // The rate actually obtained, possibly kFallbackRate; track look-ahead is computed from it.
    uint32_t rate = 0;
    soundtest::ListenerView listener;
    std::thread service;
    // Set under g_mutex by AIL_close_digital_driver; ServiceLoop checks it on each wake.
    bool stopService = false;
    // The any-lock variant because it waits on the recursive g_mutex.
    std::condition_variable_any serviceWake;
    // The movie's stream.
    ALuint movieSource = 0;
    int movieChannels = 0;
    int movieRate = 0;
    std::deque<StreamBuffer> movieQueued;
    bool moviePaused = false;
    // At -10000 the movie's sound is dropped: a source at gain 0 still lets its first slice
    // through while the mixer ramps to the new gain.
    bool movieSilent = false;
};

namespace {

struct CacheEntry {
    std::shared_ptr<const DecodedSound> sound;
    std::shared_ptr<const DecodedSound> mono;  // made from `sound` when a 3D sample needs it
};

// Recursive because locked calls make other locked calls, such as AIL_allocate_sample_handle
// calling soundtest::AllocatedSampleCount.
std::recursive_mutex g_mutex;
std::map<std::string, uint64_t> g_calls;
int32_t g_budget = kDefaultSampleBudget;
// Read only when a driver opens; an open driver keeps its kind.
bool g_loopback = false;
bool g_refuseMemory = false;
uint32_t g_loopbackRate = 0;
// Keeps the pointer AIL_set_redist_directory returns valid until the next call.
std::string g_redist;
SoundDriver* g_driver = nullptr;
// Lets MakeCurrent skip alcMakeContextCurrent for the context already current; reset when the
// driver closes.
ALCcontext* g_currentContext = nullptr;
std::deque<std::unique_ptr<SoundSample>> g_samples;  // handles are never freed: a stale one reads "free"
std::map<const void*, size_t> g_blocks;               // images from AIL_mem_alloc_lock
std::map<const void*, CacheEntry> g_cache;            // decoded sound of those images

using Lock = std::lock_guard<std::recursive_mutex>;

void Count(const char* function) { ++g_calls[function]; }

void MakeCurrent(SoundDriver* driver) {
    if (driver && driver->context != g_currentContext) {
        alcMakeContextCurrent(driver->context);
        g_currentContext = driver->context;
    }
}

// Closing the driver resets its samples, so their old handles stop being Live and read as free.
bool Live(HSAMPLE s) { return s && s->allocated && s->driver && s->driver == g_driver; }

// Averages each pair with integer division, so (1000, -3001) gives -1000; the input must have two
// channels.
std::shared_ptr<const DecodedSound> MixToMono(const DecodedSound& stereo) {
    auto mono = std::make_shared<DecodedSound>();
    mono->format = stereo.format;
    mono->channels = 1;
    mono->rate = stereo.rate;
    const size_t frames = stereo.Frames();
    mono->samples.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        mono->samples[i] = int16_t((int32_t(stereo.samples[2 * i]) + int32_t(stereo.samples[2 * i + 1])) / 2);
    return mono;
}

ALenum AlFormat(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Size in bytes is frames × channels × 2: 1024 stereo frames fill 4096 bytes. The caller deletes
// the buffer.
ALuint MakeBuffer(const int16_t* samples, size_t frames, int channels, int rate) {
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AlFormat(channels), samples, ALsizei(frames * size_t(channels) * sizeof(int16_t)), rate);
    return buffer;
}

// Stopping marks every queued buffer processed and AL_BUFFER 0 detaches them all, so
// alDeleteBuffers can free them; the source stays.
void ClearQueue(ALuint source, std::deque<StreamBuffer>& queued) {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    for (const StreamBuffer& b : queued) alDeleteBuffers(1, &b.buffer);
    queued.clear();
}

// Stops the sample and lets go of what it plays (the source stays).
void DropSound(SoundSample& s) {
    // The whole-file buffer is detached before the delete below, since OpenAL does not delete a
    // buffer still attached to a source.
    if (s.source) {
        alSourceStop(s.source);
        alSourcei(s.source, AL_LOOPING, AL_FALSE);
        alSourcei(s.source, AL_BUFFER, 0);
    }
    if (s.buffer) alDeleteBuffers(1, &s.buffer);
    s.buffer = 0;
    if (s.source) ClearQueue(s.source, s.queued);
    s.sound.reset();
    s.stream.reset();
    s.image = nullptr;
    s.named = false;
    s.streamEnded = false;
}

// A 3D sample sits at its world position with its distances and the listener's rolloff; a 2D one
// sits relative to the listener on the pan half-circle, rolloff 0 keeping its loudness independent
// of distance. Negative volume and distances become 0.
void ApplySource(SoundSample& s) {
    if (!s.source) return;
    alSourcef(s.source, AL_GAIN, std::max(s.volume, 0.0f));
    if (s.is3D) {
        float p[3];
        ToOpenAl(s.position, p);
        alSourcei(s.source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcefv(s.source, AL_POSITION, p);
        alSourcef(s.source, AL_REFERENCE_DISTANCE, std::max(s.minDistance, 0.0f));
        alSourcef(s.source, AL_MAX_DISTANCE, std::max(s.maxDistance, 0.0f));
        alSourcef(s.source, AL_ROLLOFF_FACTOR, std::max(s.driver->listener.rolloffFactor, 0.0f));
    } else {
        float p[3];
        PanPosition(s.pan, p);
        alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcefv(s.source, AL_POSITION, p);
        alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

// Decodes slices of a track until enough is queued ahead (at least `aheadFrames`).
void TopUpStream(SoundSample& s, size_t aheadFrames) {
    // First unqueues and deletes buffers OpenAL finished, then decodes slices until the frames
    // still queued reach aheadFrames or the track ends; at 48000 Hz the 250 ms target is 12000
    // frames, three slices of 4096.
    if (!s.stream || !s.source) return;
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !s.queued.empty()) {
        ALuint done = 0;
        alSourceUnqueueBuffers(s.source, 1, &done);
        alDeleteBuffers(1, &done);
        s.queued.pop_front();
    }
    size_t ahead = 0;
    for (const StreamBuffer& b : s.queued) ahead += b.frames;
    // Stops a track that yields nothing even right after a rewind from looping here for ever.
    bool rewoundEmpty = false;
    while (!s.streamEnded && ahead < aheadFrames) {
        std::vector<int16_t> slice;
        s.stream->Read(slice, kStreamSliceFrames);
        if (slice.empty()) {
            // The end of one play: the next, or the end of the track.
            if (s.playsLeft == 1 || rewoundEmpty || !s.stream->Rewind()) {
                s.streamEnded = true;
                break;
            }
            if (s.playsLeft > 1) --s.playsLeft;
            rewoundEmpty = true;
            continue;
        }
        rewoundEmpty = false;
        // Each slice keeps the decoder's own rate and channel count; OpenAL resamples it to the
        // device.
        const size_t frames = slice.size() / size_t(s.stream->Channels());
        const ALuint buffer = MakeBuffer(slice.data(), frames, s.stream->Channels(), s.stream->Rate());
        alSourceQueueBuffers(s.source, 1, &buffer);
        s.queued.push_back({buffer, frames});
        ahead += frames;
    }
}

// A playing sample whose source has stopped has finished, unless it is a track that ran dry
// before its end, which plays on.
void RefreshStatus(SoundSample& s) {
    if (s.status != SMP_PLAYING || !s.source) return;
    ALint state = AL_STOPPED;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    // An underrun stops the source with sound still to come, so the track is refilled and
    // restarted instead of marked done.
    if (s.stream && !s.streamEnded) {
        TopUpStream(s, s.driver->rate * kStreamAheadMs / 1000);
        if (!s.queued.empty()) {
            alSourcePlay(s.source);
            return;
        }
    }
    s.status = SMP_DONE;
}

// Refills each playing track and refreshes its status, then reclaims the movie buffers already
// played. With aheadFrames 0 the top-up decodes nothing new, though a track found stopped is still
// refilled by RefreshStatus.
void ServiceStreams(SoundDriver& d, size_t aheadFrames) {
    MakeCurrent(&d);
    for (auto& s : g_samples)
        if (s->allocated && s->driver == &d && s->stream && s->status == SMP_PLAYING) {
            TopUpStream(*s, aheadFrames);
            RefreshStatus(*s);
        }
    // The movie's stream: buffers played are let go.
    if (d.movieSource) {
        ALint processed = 0;
        alGetSourcei(d.movieSource, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !d.movieQueued.empty()) {
            ALuint done = 0;
            alSourceUnqueueBuffers(d.movieSource, 1, &done);
            alDeleteBuffers(1, &done);
            d.movieQueued.pop_front();
        }
    }
}

// Always starts from the beginning: the source is stopped and emptied, a track rewound and
// refilled, a whole-file sound queued afresh. Without a file it returns before playing and keeps
// its status.
void StartSource(SoundSample& s) {
    alSourceStop(s.source);
    alSourcei(s.source, AL_LOOPING, AL_FALSE);
    alSourcei(s.source, AL_BUFFER, 0);
    if (s.stream) {
        ClearQueue(s.source, s.queued);
        s.stream->Rewind();
        s.streamEnded = false;
        s.playsLeft = s.loopCount;
        TopUpStream(s, s.driver->rate * kStreamAheadMs / 1000);
    } else if (s.sound) {
        // A two-channel image played as 3D is positioned as one channel.
        const bool mono = s.is3D && s.sound->channels == 2;
        // The buffer is kept between starts and rebuilt only when missing or when the mono choice
        // changes.
        if (!s.buffer || mono != s.bufferMono) {
            if (s.buffer) alDeleteBuffers(1, &s.buffer);
            std::shared_ptr<const DecodedSound> sound = s.sound;
            if (mono) {
                // A cached image keeps its mix-down in its entry for every sample using it; any
                // other image is mixed anew.
                auto cached = g_cache.find(s.image);
                if (cached != g_cache.end()) {
                    if (!cached->second.mono) cached->second.mono = MixToMono(*s.sound);
                    sound = cached->second.mono;
                } else {
                    sound = MixToMono(*s.sound);
                }
            }
            s.buffer = MakeBuffer(sound->samples.data(), sound->Frames(), sound->channels, sound->rate);
            s.bufferMono = mono;
        }
        // Count 0 loops the one buffer; otherwise the same buffer is queued count times, three
        // entries for 3, and the source stops after the last.
        if (s.loopCount == 0) {
            alSourcei(s.source, AL_BUFFER, ALint(s.buffer));
            alSourcei(s.source, AL_LOOPING, AL_TRUE);
        } else {
            for (int32_t i = 0; i < s.loopCount; ++i) alSourceQueueBuffers(s.source, 1, &s.buffer);
        }
    } else {
        return;
    }
    ApplySource(s);
    alSourcePlay(s.source);
    // RefreshStatus turns this into SMP_DONE once the source stops for good.
    s.status = SMP_PLAYING;
}

// Holds g_mutex except while waiting: wait_for releases it for up to 20 ms or until the close
// notifies, so other threads' calls get through between passes.
void ServiceLoop(SoundDriver* d) {
    std::unique_lock lock(g_mutex);
    while (!d->stopService) {
        ServiceStreams(*d, d->rate * kStreamAheadMs / 1000);
        d->serviceWake.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Leaves status SMP_DONE even when the new file fails. A named file becomes a stream decoded while
// it plays; any other is decoded whole, and cached under its address when it is an
// AIL_mem_alloc_lock block.
bool SetFile(HSAMPLE s, const void* image, int32_t size, bool named) {
    if (!Live(s)) return false;
    MakeCurrent(s->driver);
    DropSound(*s);
    s->status = SMP_DONE;
    s->loopCount = 1;
    s->volume = 1.0f;
    s->pan = 0.5f;
    if (!image || size <= 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (named) {
        auto stream = SoundStreamDecoder::Open(bytes, size_t(size));
        if (!stream) return false;
        // A track must give at least one frame to count as sound.
        std::vector<int16_t> probe;
        stream->Read(probe, 1);
        // Rewinding discards the probe, so the first play starts at the first frame.
        if (probe.empty() || !stream->Rewind()) return false;
        s->stream = std::move(stream);
    } else {
        // Only blocks allocated here are cached, since only their freeing is seen and can evict
        // the entry.
        const bool cacheable = g_blocks.count(image) != 0;
        auto cached = cacheable ? g_cache.find(image) : g_cache.end();
        if (cached != g_cache.end()) {
            s->sound = cached->second.sound;
        } else {
            auto decoded = DecodeSoundImage(bytes, size_t(size));
            if (!decoded) return false;
            auto sound = std::make_shared<const DecodedSound>(std::move(*decoded));
            if (cacheable) g_cache[image].sound = sound;
            s->sound = std::move(sound);
        }
    }
    s->image = image;
    s->named = named;
    return true;
}

}  // namespace

// --- The library's calls ----------------------------------------------------------------------

const char* AIL_set_redist_directory(const char* folder) {
    Lock lock(g_mutex);
    Count("AIL_set_redist_directory");
    g_redist = folder ? folder : "";
    return g_redist.c_str();
}

int32_t AIL_startup() {
    Lock lock(g_mutex);
    Count("AIL_startup");
    return 1;
}

void AIL_shutdown() {
    Lock lock(g_mutex);
    Count("AIL_shutdown");
}

HDIGDRIVER AIL_open_digital_driver(uint32_t rate, int32_t, int32_t, uint32_t) {
    Lock lock(g_mutex);
    Count("AIL_open_digital_driver");
    // A second open returns null while one driver is open, as does the none switch.
    if (OutputSwitchedOff() || g_driver) return nullptr;
    QuietSoundLibraries();
    auto driver = std::make_unique<SoundDriver>();
    driver->loopback = g_loopback;
    if (g_loopback) {
        // Without OpenAL Soft's loopback functions no loopback driver opens.
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        if (!open || !supported) return nullptr;
        driver->device = open(nullptr);
        if (!driver->device) return nullptr;
        uint32_t useRate = g_loopbackRate ? g_loopbackRate : rate;
        // The test's rate if set, else the caller's; a rate the device cannot render as stereo
        // 16-bit falls back to 48000.
        if (!supported(driver->device, ALCsizei(useRate), ALC_STEREO_SOFT, ALC_SHORT_SOFT)) useRate = kFallbackRate;
        // Stereo 16-bit with HRTF off, the interleaved int16 pairs Render reads back.
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                ALC_FREQUENCY, ALCint(useRate), ALC_HRTF_SOFT, ALC_FALSE, 0};
        driver->context = alcCreateContext(driver->device, attrs);
        driver->rate = useRate;
    } else {
        driver->device = alcOpenDevice(nullptr);
        if (!driver->device) return nullptr;
        // The first context created fixes driver->rate.
        for (uint32_t tryRate : {rate, kFallbackRate}) {
            const ALCint attrs[] = {ALC_FREQUENCY, ALCint(tryRate), 0};
            driver->context = alcCreateContext(driver->device, attrs);
            if (driver->context) {
                driver->rate = tryRate;
                break;
            }
        }
    }
    if (!driver->context) {
        alcCloseDevice(driver->device);
        return nullptr;
    }
    MakeCurrent(driver.get());
    // Gain is ref / (ref + rolloff × (distance − ref)), distance clamped between the min and max
    // distances: min 1, rolloff 1, distance 3 gives 1/3.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    g_driver = driver.release();
    // A loopback driver's tracks are topped up by Render between slices instead.
    if (!g_driver->loopback) g_driver->service = std::thread(ServiceLoop, g_driver);
    return g_driver;
}

void AIL_close_digital_driver(HDIGDRIVER driver) {
    std::unique_lock lock(g_mutex);
    Count("AIL_close_digital_driver");
    if (!driver || driver != g_driver) return;
    // The lock is released for the join: ServiceLoop must retake g_mutex to see stopService and
    // return, so joining with it held would never end.
    if (driver->service.joinable()) {
        driver->stopService = true;
        driver->serviceWake.notify_all();
        lock.unlock();
        driver->service.join();
        lock.lock();
    }
    MakeCurrent(driver);
    // Each sample of this driver is stopped, its source deleted and its slot reset, so the handle
    // is no longer Live and the slot can be reused.
    for (auto& s : g_samples)
        if (s->driver == driver) {
            DropSound(*s);
            if (s->source) alDeleteSources(1, &s->source);
            *s = SoundSample{};
        }
    if (driver->movieSource) {
        ClearQueue(driver->movieSource, driver->movieQueued);
        alDeleteSources(1, &driver->movieSource);
    }
    alcMakeContextCurrent(nullptr);
    g_currentContext = nullptr;
    alcDestroyContext(driver->context);
    alcCloseDevice(driver->device);
    g_driver = nullptr;
    delete driver;
}

intptr_t AIL_get_preference(uint32_t number) {
    Lock lock(g_mutex);
    Count("AIL_get_preference");
    // Only DIG_MIXER_CHANNELS has an answer; other preferences read 0.
    return number == DIG_MIXER_CHANNELS ? g_budget : 0;
}

int32_t AIL_active_sample_count(HDIGDRIVER driver) {
    Lock lock(g_mutex);
    Count("AIL_active_sample_count");
    // Statuses are refreshed first, so samples that ended since the last look are not counted.
    if (!driver || driver != g_driver) return 0;
    MakeCurrent(driver);
    int32_t active = 0;
    for (auto& s : g_samples)
        if (s->allocated && s->driver == driver) {
            RefreshStatus(*s);
            if (s->status == SMP_PLAYING) ++active;
        }
    return active;
}

HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver) {
    Lock lock(g_mutex);
    Count("AIL_allocate_sample_handle");
    if (!driver || driver != g_driver) return nullptr;
    // The budget counts allocated handles, playing or not.
    if (soundtest::AllocatedSampleCount(driver) >= g_budget) return nullptr;
    SoundSample* free = nullptr;
    for (auto& s : g_samples)
        if (!s->allocated) {
            free = s.get();
            break;
        }
    // Free slots are reused before the deque grows; slots never leave it, so old handles stay
    // valid pointers.
    if (!free) free = g_samples.emplace_back(std::make_unique<SoundSample>()).get();
    MakeCurrent(driver);
    *free = SoundSample{};
    free->driver = driver;
    free->allocated = true;
    free->status = SMP_DONE;
    // Clears earlier errors so the check sees only alGenSources; on failure the slot is handed
    // back free.
    alGetError();
    alGenSources(1, &free->source);
    if (alGetError() != AL_NO_ERROR) {
        free->allocated = false;
        free->source = 0;
        free->status = SMP_FREE;
        return nullptr;
    }
    return free;
}

void AIL_release_sample_handle(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_release_sample_handle");
    if (!Live(s)) return;
    MakeCurrent(s->driver);
    DropSound(*s);
    if (s->source) alDeleteSources(1, &s->source);
    *s = SoundSample{};
}

int32_t AIL_set_sample_file(HSAMPLE s, const void* image, int32_t size) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_file");
    return SetFile(s, image, size, false) ? 1 : 0;
}

// The name and last argument go unused; the image is always streamed.
int32_t AIL_set_named_sample_file(HSAMPLE s, const char*, const void* image, int32_t size, int32_t) {
    Lock lock(g_mutex);
    Count("AIL_set_named_sample_file");
    return SetFile(s, image, size, true) ? 1 : 0;
}

void AIL_set_sample_is_3D(HSAMPLE s, int32_t on) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_is_3D");
    if (!Live(s)) return;
    s->is3D = on != 0;
    MakeCurrent(s->driver);
    ApplySource(*s);
}

// Max comes before min here; the last argument goes unused.
void AIL_set_sample_3D_distances(HSAMPLE s, float maxDistance, float minDistance, int32_t) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_3D_distances");
    if (!Live(s)) return;
    s->maxDistance = maxDistance;
    s->minDistance = minDistance;
    MakeCurrent(s->driver);
    ApplySource(*s);
}

void AIL_set_sample_3D_position(HSAMPLE s, float x, float y, float z) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_3D_position");
    if (!Live(s)) return;
    s->position[0] = x;
    s->position[1] = y;
    s->position[2] = z;
    MakeCurrent(s->driver);
    ApplySource(*s);
}

void AIL_set_listener_3D_position(HDIGDRIVER d, float x, float y, float z) {
    Lock lock(g_mutex);
    Count("AIL_set_listener_3D_position");
    if (!d || d != g_driver) return;
    // The listener keeps the game's coordinates; only OpenAL gets the z-flipped copy.
    d->listener.position[0] = x;
    d->listener.position[1] = y;
    d->listener.position[2] = z;
    float p[3];
    ToOpenAl(d->listener.position, p);
    MakeCurrent(d);
    alListenerfv(AL_POSITION, p);
}

void AIL_set_listener_3D_orientation(HDIGDRIVER d, float fx, float fy, float fz, float ux, float uy, float uz) {
    Lock lock(g_mutex);
    Count("AIL_set_listener_3D_orientation");
    if (!d || d != g_driver) return;
    const float front[3] = {fx, fy, fz}, up[3] = {ux, uy, uz};
    std::copy(front, front + 3, d->listener.front);
    std::copy(up, up + 3, d->listener.up);
    float orientation[6];
    ToOpenAl(front, orientation);
    ToOpenAl(up, orientation + 3);
    MakeCurrent(d);
    alListenerfv(AL_ORIENTATION, orientation);
}

void AIL_set_3D_distance_factor(HDIGDRIVER d, float factor) {
    Lock lock(g_mutex);
    Count("AIL_set_3D_distance_factor");
    // Only stored for the listener view; no OpenAL setting uses it.
    if (d && d == g_driver) d->listener.distanceFactor = factor;
}

void AIL_set_3D_rolloff_factor(HDIGDRIVER d, float factor) {
    Lock lock(g_mutex);
    Count("AIL_set_3D_rolloff_factor");
    if (!d || d != g_driver) return;
    d->listener.rolloffFactor = factor;
    MakeCurrent(d);
    // Rolloff is per source in OpenAL, so every sample is reapplied; 2D samples keep rolloff 0.
    for (auto& s : g_samples)
        if (s->allocated && s->driver == d) ApplySource(*s);
}

void AIL_set_sample_loop_count(HSAMPLE s, int32_t count) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_loop_count");
    // Takes effect at the next start.
    if (Live(s)) s->loopCount = std::max(count, 0);
}

void AIL_set_sample_volume_pan(HSAMPLE s, float volume, float pan) {
    Lock lock(g_mutex);
    Count("AIL_set_sample_volume_pan");
    if (!Live(s)) return;
    s->volume = volume;
    s->pan = pan;
    MakeCurrent(s->driver);
    ApplySource(*s);
}

void AIL_start_sample(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_start_sample");
    if (!Live(s)) return;
    MakeCurrent(s->driver);
    StartSource(*s);
}

void AIL_stop_sample(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_stop_sample");
    if (!Live(s)) return;
    MakeCurrent(s->driver);
    RefreshStatus(*s);
    if (s->status != SMP_PLAYING) return;
    // Pauses rather than stops, so AIL_resume_sample continues from the same point.
    alSourcePause(s->source);
    s->status = SMP_STOPPED;
}

void AIL_resume_sample(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_resume_sample");
    // Only a sample paused by AIL_stop_sample resumes.
    if (!Live(s) || s->status != SMP_STOPPED) return;
    MakeCurrent(s->driver);
    alSourcePlay(s->source);
    s->status = SMP_PLAYING;
}

void AIL_end_sample(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_end_sample");
    if (!Live(s)) return;
    MakeCurrent(s->driver);
    alSourceStop(s->source);
    // A done or free status stays; the source keeps its buffers until the next start or file.
    if (s->status == SMP_PLAYING || s->status == SMP_STOPPED) s->status = SMP_DONE;
}

uint32_t AIL_sample_status(HSAMPLE s) {
    Lock lock(g_mutex);
    Count("AIL_sample_status");
    if (!Live(s)) return SMP_FREE;
    MakeCurrent(s->driver);
    RefreshStatus(*s);
    return s->status;
}

void* AIL_mem_alloc_lock(size_t size) {
    Lock lock(g_mutex);
    Count("AIL_mem_alloc_lock");
    if (g_refuseMemory) return nullptr;
    // A zero size gets one byte so each call returns a distinct block; g_blocks records the size
    // asked.
    void* block = std::malloc(size ? size : 1);
    if (block) g_blocks[block] = size;
    return block;
}

void AIL_mem_free_lock(void* block) {
    Lock lock(g_mutex);
    Count("AIL_mem_free_lock");
    if (!block) return;
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) return;  // not ours: never freed blindly
    // Samples playing the block are emptied and its cached sounds dropped before the memory is
    // freed.
    for (auto& s : g_samples)
        if (s->allocated && s->image == block) {
            MakeCurrent(s->driver);
            DropSound(*s);
            s->status = SMP_DONE;
        }
    g_cache.erase(block);
    g_blocks.erase(it);
    std::free(block);
}

// --- Movie sound ------------------------------------------------------------------------------

namespace moviesound {

// Makes the single movie source once, empties any earlier movie's queue and centres it on the
// listener with no distance loss; only 1 or 2 channels and a positive rate are accepted.
void Open(int channels, int rate) {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || channels < 1 || channels > 2 || rate <= 0) return;
    MakeCurrent(d);
    if (!d->movieSource) {
        alGenSources(1, &d->movieSource);
        if (alGetError() != AL_NO_ERROR) {
            d->movieSource = 0;
            return;
        }
    }
    ClearQueue(d->movieSource, d->movieQueued);
    const float centre[3] = {0, 0, 0};
    alSourcei(d->movieSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcefv(d->movieSource, AL_POSITION, centre);
    alSourcef(d->movieSource, AL_ROLLOFF_FACTOR, 0.0f);
    d->movieChannels = channels;
    d->movieRate = rate;
    d->moviePaused = false;
    d->movieSilent = false;
}

// Played buffers are reclaimed first, so the sum is what is left: 24000 frames at 48000 Hz read as
// 500 ms.
uint32_t QueuedMs() {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || !d->movieSource || d->movieRate <= 0) return 0;
    MakeCurrent(d);
    ServiceStreams(*d, 0);
    size_t frames = 0;
    for (const StreamBuffer& b : d->movieQueued) frames += b.frames;
    return uint32_t(frames * 1000 / size_t(d->movieRate));
}

// A source that ran dry and stopped restarts here unless paused; while silent the frames are
// dropped.
void Queue(const int16_t* frames, size_t frameCount) {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || !d->movieSource || !frames || frameCount == 0 || d->movieSilent) return;
    MakeCurrent(d);
    const ALuint buffer = MakeBuffer(frames, frameCount, d->movieChannels, d->movieRate);
    alSourceQueueBuffers(d->movieSource, 1, &buffer);
    d->movieQueued.push_back({buffer, frameCount});
    ALint state = AL_STOPPED;
    alGetSourcei(d->movieSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && !d->moviePaused) alSourcePlay(d->movieSource);
}

void SetVolume(int32_t hundredthsDb) {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || !d->movieSource) return;
    // Gain 10^(v/2000): -2000 gives 0.1, -600 about 0.5; -10000 or lower silences and empties the
    // queue.
    const int32_t v = std::clamp(hundredthsDb, -10000, 0);
    MakeCurrent(d);
    d->movieSilent = v <= -10000;
    if (d->movieSilent) ClearQueue(d->movieSource, d->movieQueued);
    alSourcef(d->movieSource, AL_GAIN, v <= -10000 ? 0.0f : float(std::pow(10.0, v / 2000.0)));
}

void Pause(bool paused) {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || !d->movieSource) return;
    MakeCurrent(d);
    d->moviePaused = paused;
    // With nothing queued, the next Queue starts the source instead.
    if (paused)
        alSourcePause(d->movieSource);
    else if (!d->movieQueued.empty())
        alSourcePlay(d->movieSource);
}

void Close() {
    Lock lock(g_mutex);
    SoundDriver* d = g_driver;
    if (!d || !d->movieSource) return;
    MakeCurrent(d);
    ClearQueue(d->movieSource, d->movieQueued);
    alDeleteSources(1, &d->movieSource);
    d->movieSource = 0;
}

}  // namespace moviesound

// --- Tests and tools --------------------------------------------------------------------------

namespace soundtest {

// Affects later allocations only.
void SetSampleBudget(int32_t budget) {
    Lock lock(g_mutex);
    g_budget = budget;
}

int32_t GetSampleBudget() {
    Lock lock(g_mutex);
    return g_budget;
}

// Read when a driver opens, so set it before AIL_open_digital_driver.
void UseLoopbackOutput(bool on) {
    Lock lock(g_mutex);
    g_loopback = on;
}

void SetLoopbackRate(uint32_t rate) {
    Lock lock(g_mutex);
    g_loopbackRate = rate;
}

bool IsLoopbackOutput() {
    Lock lock(g_mutex);
    return g_loopback;
}

// Appends two values per frame in slices of 1024; before each slice tracks are topped up to the
// slice plus 4096 frames, 5120 for a full one, so none runs dry during it.
bool Render(HDIGDRIVER d, size_t frames, std::vector<int16_t>& out) {
    Lock lock(g_mutex);
    if (!d || d != g_driver || !d->loopback) return false;
    static auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!render) return false;
    while (frames > 0) {
        const size_t n = std::min(frames, kRenderSliceFrames);
        ServiceStreams(*d, n + kStreamSliceFrames);
        const size_t at = out.size();
        out.resize(at + n * 2);
        render(d->device, out.data() + at, ALCsizei(n));
        frames -= n;
    }
    // Leaves tracks ready for the next call.
    ServiceStreams(*d, kStreamSliceFrames);
    return true;
}

HDIGDRIVER OpenDriver() {
    Lock lock(g_mutex);
    return g_driver;
}

uint32_t DriverRate(HDIGDRIVER d) {
    Lock lock(g_mutex);
    return d && d == g_driver ? d->rate : 0;
}

// Refreshes the status first; a handle that is not Live gives a default view.
SampleView ViewSample(HSAMPLE s) {
    Lock lock(g_mutex);
    SampleView view;
    if (!Live(s)) return view;
    MakeCurrent(s->driver);
    RefreshStatus(*s);
    view.allocated = true;
    view.status = s->status;
    view.loopCount = s->loopCount;
    view.volume = s->volume;
    view.pan = s->pan;
    view.is3D = s->is3D;
    view.minDistance = s->minDistance;
    view.maxDistance = s->maxDistance;
    std::copy(s->position, s->position + 3, view.position);
    view.image = s->image;
    view.named = s->named;
    return view;
}

ListenerView ViewListener(HDIGDRIVER d) {
    Lock lock(g_mutex);
    return d && d == g_driver ? d->listener : ListenerView{};
}

uint64_t CallCount(const std::string& function) {
    Lock lock(g_mutex);
    auto it = g_calls.find(function);
    return it == g_calls.end() ? 0 : it->second;
}

void ResetCallCounts() {
    Lock lock(g_mutex);
    g_calls.clear();
}

size_t CachedImageCount() {
    Lock lock(g_mutex);
    return g_cache.size();
}

// Counts slots bound to d whether or not d is still open.
int32_t AllocatedSampleCount(HDIGDRIVER d) {
    Lock lock(g_mutex);
    int32_t n = 0;
    for (auto& s : g_samples)
        if (s->allocated && s->driver == d) ++n;
    return n;
}

void RefuseImageMemory(bool refuse) {
    Lock lock(g_mutex);
    g_refuseMemory = refuse;
}

}  // namespace soundtest

}  // namespace plat
