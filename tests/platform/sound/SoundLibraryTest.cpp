/*
 * Drives the AIL sample API against loopback output: the fixture opens a 48 kHz 16-bit stereo
 * driver, Image copies generated tones into library memory, a sample handle is given the image and
 * started, and soundtest::Render mixes output whose per-channel levels are measured. The tests
 * cover the handle budget, status changes, looping, volume and pan, 3D distance gain and
 * direction, decoding of fixtures, refusal of non-sounds, named tracks, freeing of cached images
 * and the none output. The last suite plays seeded damaged images, each of which must be refused
 * or played.
 */
#include "platform/sound/SoundLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundDevices.h"
#include "sndtool/SoundFixtures.h"

namespace {

using namespace plat;

// The driver's output rate; RenderLevels turns milliseconds into frames with it, e.g. 200 ms gives
// 9600 frames.
constexpr uint32_t kRate = 48000;

// An image in the library's memory, as the sound resources hold them.
struct Image {
    void* data = nullptr;
    int32_t size = 0;
    // Copies the bytes into a block from AIL_mem_alloc_lock, which the destructor frees;
    // AFreedImageLeavesNoCacheEntryAndSilencesItsSample relies on that free.
    explicit Image(const std::vector<uint8_t>& bytes) {
        data = AIL_mem_alloc_lock(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        size = int32_t(bytes.size());
    }
    ~Image() { AIL_mem_free_lock(data); }
};

sndfix::ToneSpec Tone(double seconds, int channels = 1, double hz = 440) {
    sndfix::ToneSpec spec;
    spec.tones = {hz};
    spec.seconds = seconds;
    // Tones are made at 22050 Hz, not at kRate; FixturesDecodeToTheirLength expects the decoded
    // rate to stay at the spec's rate.
    spec.rate = 22050;
    spec.channels = channels;
    return spec;
}

// A ratio of 2 gives about 6.02 dB, so the checks for more than 6 dB ask for roughly twice the
// level.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

class SoundLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(soundtest::IsLoopbackOutput());
        driver = AIL_open_digital_driver(kRate, 16, 2, 0);
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override {
        AIL_close_digital_driver(driver);
        // Resets the budget so a value lowered by one test does not carry into the next.
        soundtest::SetSampleBudget(64);
    }
    std::vector<sndfix::ChannelLevel> RenderLevels(uint32_t ms) {
        std::vector<int16_t> mix;
        EXPECT_TRUE(soundtest::Render(driver, kRate * ms / 1000, mix));
        // The mix is interleaved stereo, so frames are half the samples; index 0 of the result is
        // left and 1 is right.
        return sndfix::Levels(mix.data(), mix.size() / 2, 2);
    }
    // Plays the image once as set up by `prepare` and answers the levels of its first 200 ms.
    template <class Prepare>
    std::vector<sndfix::ChannelLevel> PlayLevels(const Image& image, Prepare prepare) {
        HSAMPLE s = AIL_allocate_sample_handle(driver);
        EXPECT_EQ(AIL_set_sample_file(s, image.data, image.size), 1);
        prepare(s);
        AIL_start_sample(s);
        auto levels = RenderLevels(200);
        // Releasing the handle after rendering gives each call a fresh handle.
        AIL_release_sample_handle(s);
        return levels;
    }
    HDIGDRIVER driver = nullptr;
};

TEST_F(SoundLibrary, TheBudgetBoundsHandlesAndOnlyPlayingHandlesAreActive) {
    soundtest::SetSampleBudget(3);
    // The budget shows up as the mixer-channel preference.
    EXPECT_EQ(AIL_get_preference(DIG_MIXER_CHANNELS), 3);
    Image tone(sndfix::ToneWave(Tone(1.0)));
    HSAMPLE a = AIL_allocate_sample_handle(driver), b = AIL_allocate_sample_handle(driver),
            c = AIL_allocate_sample_handle(driver);
    ASSERT_TRUE(a && b && c);
    // A fourth handle is refused with the budget at 3.
    EXPECT_EQ(AIL_allocate_sample_handle(driver), nullptr);
    // Handles count as active only while playing, so three allocated ones count 0.
    EXPECT_EQ(AIL_active_sample_count(driver), 0);
    ASSERT_EQ(AIL_set_sample_file(a, tone.data, tone.size), 1);
    ASSERT_EQ(AIL_set_sample_file(b, tone.data, tone.size), 1);
    AIL_start_sample(a);
    AIL_start_sample(b);
    AIL_stop_sample(b);
    // a plays, b was stopped and c never had a file, so one handle is active.
    EXPECT_EQ(AIL_active_sample_count(driver), 1);
    AIL_release_sample_handle(c);
    EXPECT_EQ(AIL_sample_status(c), SMP_FREE);
    // Releasing c frees a slot under the budget again.
    EXPECT_NE(AIL_allocate_sample_handle(driver), nullptr);
}

TEST_F(SoundLibrary, StatusesFollowStartPauseResumeEndAndTheNaturalEnd) {
    Image tone(sndfix::ToneWave(Tone(0.1)));
    HSAMPLE s = AIL_allocate_sample_handle(driver);
    // A new handle reports done before any file is set.
    EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
    ASSERT_EQ(AIL_set_sample_file(s, tone.data, tone.size), 1);
    // Setting a file gives one pass, full volume and centre pan.
    const auto fresh = soundtest::ViewSample(s);
    EXPECT_EQ(fresh.loopCount, 1);
    EXPECT_FLOAT_EQ(fresh.volume, 1.0f);
    EXPECT_FLOAT_EQ(fresh.pan, 0.5f);
    AIL_start_sample(s);
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
    AIL_stop_sample(s);
    EXPECT_EQ(AIL_sample_status(s), SMP_STOPPED);
    AIL_resume_sample(s);
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
    AIL_end_sample(s);
    EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
    AIL_start_sample(s);
    RenderLevels(50);
    // The tone lasts 100 ms: it is still playing after 50 ms and done after 130.
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
    RenderLevels(80);
    EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
}

TEST_F(SoundLibrary, LoopCountZeroPlaysOnAfterThreeLengths) {
    Image tone(sndfix::ToneWave(Tone(0.1)));
    HSAMPLE s = AIL_allocate_sample_handle(driver);
    ASSERT_EQ(AIL_set_sample_file(s, tone.data, tone.size), 1);
    // A loop count of zero plays for ever; 300 ms is three lengths of the 100 ms tone.
    AIL_set_sample_loop_count(s, 0);
    AIL_start_sample(s);
    const auto levels = RenderLevels(300);
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
    EXPECT_GT(levels[0].rms, 0.05);
}

TEST_F(SoundLibrary, VolumeIsTheLinearGainAndPanPlacesTheSound) {
    Image tone(sndfix::ToneWave(Tone(0.5)));
    const auto full = PlayLevels(tone, [](HSAMPLE) {});
    const auto half = PlayLevels(tone, [](HSAMPLE s) { AIL_set_sample_volume_pan(s, 0.5f, 0.5f); });
    // Linear gain: volume 0.5 halves the RMS in each channel, within 0.02.
    EXPECT_NEAR(half[0].rms / full[0].rms, 0.5, 0.02);
    EXPECT_NEAR(half[1].rms / full[1].rms, 0.5, 0.02);

    struct Case {
        float pan;
        int louder;  // -1 left, 0 balanced, 1 right
    };
    for (const Case c : {Case{0.0f, -1}, Case{0.5f, 0}, Case{1.0f, 1}}) {
        const auto l = PlayLevels(tone, [&](HSAMPLE s) { AIL_set_sample_volume_pan(s, 1.0f, c.pan); });
        const double db = Db(l[1].rms / l[0].rms);  // right over left
        // Multiplying by louder turns the left case's negative dB positive, so one check covers
        // both sides.
        if (c.louder == 0)
            EXPECT_LT(std::abs(db), 1.0) << c.pan;
        else
            EXPECT_GT(db * c.louder, 6.0) << c.pan;
    }
}

TEST_F(SoundLibrary, ThreeDGainFollowsTheInverseClampedCurve) {
    Image tone(sndfix::ToneWave(Tone(0.5)));
    AIL_set_listener_3D_position(driver, 0, 0, 0);
    AIL_set_listener_3D_orientation(driver, 0, 0, 1, 0, 1, 0);
    AIL_set_3D_rolloff_factor(driver, 1.0f);
    auto at = [&](float z) {
        return PlayLevels(tone, [&](HSAMPLE s) {
            AIL_set_sample_is_3D(s, 1);
            // Maximum 100 and minimum 10, as the checks below read them: the expected gain is 10 /
            // d, e.g. 0.2 at 50.
            AIL_set_sample_3D_distances(s, 100.0f, 10.0f, 0);
            AIL_set_sample_3D_position(s, 0, 0, z);
        })[0].rms;
    };
    // Distance 10 is the minimum, where the formula gives 1.
    const double reference = at(10.0f);
    ASSERT_GT(reference, 0.01);
    for (float d : {20.0f, 50.0f, 100.0f}) {
        // 10 / (10 + (d - 10)) is 10 / d: 0.5 at 20, 0.2 at 50 and 0.1 at 100, each within 10
        // percent.
        const double expected = 10.0 / (10.0 + (d - 10.0));
        EXPECT_NEAR(at(d) / reference, expected, expected * 0.1) << d;
    }
    // Beyond the maximum the gain stays where it was at the maximum.
    EXPECT_NEAR(at(400.0f) / reference, 0.1, 0.01);
}

TEST_F(SoundLibrary, ASourceToTheListenersRightIsLouderOnTheRight) {
    Image tone(sndfix::ToneWave(Tone(0.5)));
    struct Case {
        float front[3];
        float source[3];
    };
    // Facing +z the right is +x; facing +x (a quarter turn clockwise seen from above) it is -z.
    const Case cases[] = {{{0, 0, 1}, {200, 0, 0}}, {{1, 0, 0}, {0, 0, -200}}};
    for (const Case& c : cases) {
        AIL_set_listener_3D_position(driver, 0, 0, 0);
        // Up is +y in every case; only the facing changes.
        AIL_set_listener_3D_orientation(driver, c.front[0], c.front[1], c.front[2], 0, 1, 0);
        const auto l = PlayLevels(tone, [&](HSAMPLE s) {
            AIL_set_sample_is_3D(s, 1);
            // The source at 200 lies inside the 100 to 5000 range in both cases, so the cases
            // differ only in direction.
            AIL_set_sample_3D_distances(s, 5000.0f, 100.0f, 0);
            AIL_set_sample_3D_position(s, c.source[0], c.source[1], c.source[2]);
        });
        EXPECT_GT(Db(l[1].rms / l[0].rms), 6.0) << c.front[0];
    }
}

TEST_F(SoundLibrary, FixturesDecodeToTheirLength) {
    struct Case {
        int channels;
        int bits;
        bool mp3;
    };
    // WAV at 8 and 16 bits in mono and stereo, MP3 only at 16 bits.
    const Case cases[] = {{1, 8, false}, {1, 16, false}, {2, 8, false}, {2, 16, false}, {1, 16, true}, {2, 16, true}};
    for (const Case& c : cases) {
        sndfix::ToneSpec spec = Tone(0.5, c.channels);
        spec.bits = c.bits;
        std::string why;
        const std::vector<uint8_t> bytes = c.mp3 ? sndfix::ToneMp3(spec, true, why) : sndfix::ToneWave(spec);
        // An empty result is a failure, reported with why.
        ASSERT_FALSE(bytes.empty()) << why;
        const auto decoded = DecodeSoundImage(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << c.channels << " " << c.bits << " " << c.mp3;
        EXPECT_EQ(decoded->channels, c.channels);
        EXPECT_EQ(decoded->rate, spec.rate);
        const double expected = double(sndfix::ToneFrameCount(spec));
        // An MP3 frame holds 1152 frames; the encoder adds its delay and pads the last one.
        EXPECT_NEAR(double(decoded->Frames()), expected, c.mp3 ? 2 * 1152.0 : 0.0);
        Image image(bytes);
        HSAMPLE s = AIL_allocate_sample_handle(driver);
        // Every fixture must also be accepted as a sample file.
        EXPECT_EQ(AIL_set_sample_file(s, image.data, image.size), 1);
        AIL_release_sample_handle(s);
    }
}

TEST_F(SoundLibrary, AStereoImagePlaysAsThreeD) {
    Image tone(sndfix::ToneWave(Tone(0.5, 2)));
    const auto l = PlayLevels(tone, [](HSAMPLE s) {
        AIL_set_sample_is_3D(s, 1);
        AIL_set_sample_3D_distances(s, 5000.0f, 100.0f, 0);
        AIL_set_sample_3D_position(s, 0, 0, 50);
    });
    EXPECT_GT(l[0].rms, 0.05);
    EXPECT_GT(l[1].rms, 0.05);
}

TEST_F(SoundLibrary, WhatIsNotASoundIsRefused) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(4000);
    // The fixed seed 7 makes the noise the same on each run.
    for (uint8_t& b : noise) b = uint8_t(random());
    const std::string text = "This is a text file, not a sound.\n";
    // 4000 random bytes, a line of text and a single zero byte.
    const std::vector<std::vector<uint8_t>> images = {noise, std::vector<uint8_t>(text.begin(), text.end()), {0}};
    HSAMPLE s = AIL_allocate_sample_handle(driver);
    for (const auto& bytes : images) {
        Image image(bytes);
        EXPECT_EQ(AIL_set_sample_file(s, image.data, image.size), 0);
        EXPECT_EQ(AIL_set_named_sample_file(s, "x", image.data, image.size, 0), 0);
    }
    // Null data with size 0 is refused too.
    EXPECT_EQ(AIL_set_sample_file(s, nullptr, 0), 0);
}

TEST_F(SoundLibrary, ATrackIsDecodedWhileItPlays) {
    std::string why;
    const std::vector<uint8_t> bytes = sndfix::ToneMp3(Tone(1.0), false, why);
    ASSERT_FALSE(bytes.empty()) << why;
    Image track(bytes);
    HSAMPLE s = AIL_allocate_sample_handle(driver);
    // Set by name, the MP3 is kept as a named sample, the form decoded while it plays.
    ASSERT_EQ(AIL_set_named_sample_file(s, "track.mp3", track.data, track.size, 0), 1);
    EXPECT_TRUE(soundtest::ViewSample(s).named);
    // Once: sound for its whole length, then done.
    AIL_start_sample(s);
    EXPECT_GT(RenderLevels(900)[0].rms, 0.1);
    // The track is one second long: still playing at 900 ms, done by 1200.
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
    RenderLevels(300);
    EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
    // For ever: still sounding after three lengths.
    AIL_set_sample_loop_count(s, 0);
    AIL_start_sample(s);
    // 2500 plus 500 ms makes three lengths of the one-second track.
    RenderLevels(2500);
    EXPECT_GT(RenderLevels(500)[0].rms, 0.1);
    EXPECT_EQ(AIL_sample_status(s), SMP_PLAYING);
}

TEST_F(SoundLibrary, AFreedImageLeavesNoCacheEntryAndSilencesItsSample) {
    // Counted first so that images cached by earlier tests do not matter.
    const size_t before = soundtest::CachedImageCount();
    HSAMPLE s = AIL_allocate_sample_handle(driver);
    {
        Image tone(sndfix::ToneWave(Tone(1.0)));
        ASSERT_EQ(AIL_set_sample_file(s, tone.data, tone.size), 1);
        AIL_start_sample(s);
        EXPECT_EQ(soundtest::CachedImageCount(), before + 1);
    }
    // Leaving the block frees the image while it plays: its cache entry goes, the sample ends and
    // the output is silent.
    EXPECT_EQ(soundtest::CachedImageCount(), before);
    EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
    EXPECT_LT(RenderLevels(100)[0].peak, 0.001);
}

TEST(SoundLibraryOutput, NoneOpensNothingAndListsNothing) {
    ::setenv("QEL_SOUND_OUTPUT", "none", 1);
    SetScriptedSoundDevices(std::vector<std::u16string>{u"Speakers"});
    EXPECT_EQ(AIL_open_digital_driver(49152, 16, 2, 0), nullptr);
    int listed = 0;
    DirectSoundEnumerateW([](const SoundDeviceGuid*, const char16_t*, const char16_t*, void* n) {
        ++*static_cast<int*>(n);
        return true;
    }, &listed);
    EXPECT_EQ(listed, 0);
    ::unsetenv("QEL_SOUND_OUTPUT");
    // With the variable gone, the machine's own list comes back for later tests.
    SetScriptedSoundDevices(std::nullopt);
}

TEST(SoundLibraryOutput, ImagesAreKeptWithoutADriver) {
    // No driver is open in this test, yet memory blocks are still handed out and freed.
    EXPECT_EQ(soundtest::OpenDriver(), nullptr);
    void* block = AIL_mem_alloc_lock(100);
    ASSERT_NE(block, nullptr);
    AIL_mem_free_lock(block);
    // The directory given is returned unchanged.
    EXPECT_STREQ(AIL_set_redist_directory("C:\\game\\MssRedist"), "C:\\game\\MssRedist");
}

}  // namespace

namespace {

// Damaged images, seeded and bounded: each is refused or played, never a crash.
TEST(SoundLibraryHostile, TruncatedAndFlippedImagesAreRefusedOrPlayed) {
    ASSERT_TRUE(plat::soundtest::IsLoopbackOutput());
    plat::HDIGDRIVER driver = plat::AIL_open_digital_driver(48000, 16, 2, 0);
    ASSERT_NE(driver, nullptr);
    std::string why;
    sndfix::ToneSpec spec;
    spec.seconds = 0.3;
    // A 0.3 s WAV and MP3 that keep the spec's other defaults.
    const std::vector<std::vector<uint8_t>> originals = {sndfix::ToneWave(spec), sndfix::ToneMp3(spec, true, why)};
    std::mt19937 random(1234);
    plat::HSAMPLE s = plat::AIL_allocate_sample_handle(driver);
    for (const auto& original : originals) {
        ASSERT_FALSE(original.empty()) << why;
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> bytes = original;
            if (round % 2) {
                // Odd rounds cut the image to a random length below its size, which may be 0 and
                // is then skipped; even rounds flip 8 random bits.
                bytes.resize(random() % bytes.size());
            } else {
                for (int flips = 0; flips < 8; ++flips) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            }
            if (bytes.empty()) continue;
            Image image(bytes);
            for (bool named : {false, true}) {
                const int32_t ok = named ? plat::AIL_set_named_sample_file(s, "x", image.data, image.size, 0)
                                         : plat::AIL_set_sample_file(s, image.data, image.size);
                // Refused images are skipped; accepted ones are played.
                if (!ok) continue;
                plat::AIL_start_sample(s);
                std::vector<int16_t> mix;
                // 4800 frames is 100 ms at 48000 Hz, and the sample is ended before the next image
                // is set.
                plat::soundtest::Render(driver, 4800, mix);
                plat::AIL_end_sample(s);
            }
        }
    }
    plat::AIL_close_digital_driver(driver);
}

}  // namespace
