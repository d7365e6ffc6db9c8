// The sounds a clip keeps: volume and pan combined with the ancestors', re-applied down the
// tree, and channels that keep the clip advancing until their sound ends.
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/core/MovieCoreTestSupport.h"

namespace {

using namespace coretest;
using namespace GmvSpriteSounds;

// Keeps the last volume and pan it was given and counts Stop calls, so the tests can read what was
// applied.
class FakeSound : public GmvSoundObject {
public:
    void Stop() override {
        playing = false;
        ++stops;
    }
    bool IsPlaying() const override { return playing; }
    void SetVolume(float v) override { volume = v; }
    void SetPan(float p) override { pan = p; }
    void SetPaused(bool) override {}
    bool playing = true;
    int stops = 0;
    float volume = -1;
    float pan = -9;
};

// Counts the completion notices a channel sends to its owner.
class CountingOwner : public GmvSoundOwner {
public:
    void OnSoundComplete() override { ++completed; }
    int completed = 0;
};

class SpriteSoundTest : public MovieCoreTest {
protected:
    // _root.outer.inner, both stopped clips.
    static swf::Tag Place(uint16_t id, uint16_t depth, const char* name) {
        swf::PlaceTag p;
        p.depth = depth;
        p.characterId = id;
        p.matrix = swf::Matrix::Translate(0, 0);
        p.name = name;
        // PlaceObject2 at version 8, with a name, so scripts and Child can find the clip.
        return swf::PlaceObject2(p, 8);
    }
    // Sprite 1 becomes inner and sprite 2 becomes outer, holding inner. Every timeline stops at
    // once, so only sound channels can keep a clip advancing.
    void PlayNested() {
        const swf::Tag stop = Script("stop();");
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {stop, swf::ShowFrameTag()}),
                                  swf::DefineSprite(2, {Place(1, 1, "inner"), stop, swf::ShowFrameTag()}),
                                  Place(2, 1, "outer"), stop, swf::ShowFrameTag()})));
        outer = Child(Root(), "outer");
        ASSERT_TRUE(outer);
        inner = Child(outer, "inner");
        ASSERT_TRUE(inner);
    }
    // Set while the clip is in the movie's list of clips advanced each frame.
    bool InAdvanceList(GmvSprite* s) const { return s->HasFlag(GmvScriptCharacter::Flag_InAdvanceList); }
    GmvSprite* outer = nullptr;
    GmvSprite* inner = nullptr;
};

TEST_F(SpriteSoundTest, WorldVolumeAndPan) {
    PlayNested();
    EXPECT_EQ(GetVolume(inner), 100);
    EXPECT_EQ(GetPan(inner), 0);
    // No sound state exists until a channel is attached.
    EXPECT_FALSE(inner->soundState);

    auto sound = GCountedRef<FakeSound>::Adopt(new FakeSound);
    AttachSoundChannel(inner, sound.Get(), nullptr, nullptr);
    SetVolume(inner, 50);
    EXPECT_FLOAT_EQ(sound->volume, 0.5f);
    // The parent's change reaches the sounds of its descendants.
    SetVolume(outer, 50);
    EXPECT_FLOAT_EQ(GetWorldVolume(inner), 0.25f);
    EXPECT_FLOAT_EQ(sound->volume, 0.25f);

    struct Case {
        int outerPan;
        int innerPan;
        float world;
    };
    // The world pan is the sum of both percentages, clamped to [-1, 1]. For example, 30 + (-50) =
    // -20 gives -0.2, and 80 + 60 = 140 clamps to 1.0.
    const Case cases[] = {{0, -50, -0.5f}, {30, -50, -0.2f}, {80, 60, 1.0f}, {-100, -100, -1.0f}};
    for (const Case& c : cases) {
        SetPan(outer, c.outerPan);
        SetPan(inner, c.innerPan);
        EXPECT_FLOAT_EQ(GetWorldPan(inner), c.world) << c.outerPan << " " << c.innerPan;
        EXPECT_FLOAT_EQ(sound->pan, c.world);
    }
}

TEST_F(SpriteSoundTest, ChannelsKeepTheClipAdvancingUntilTheirSoundEnds) {
    PlayNested();
    Frames(1);
    EXPECT_FALSE(InAdvanceList(inner));
    auto sound = GCountedRef<FakeSound>::Adopt(new FakeSound);
    CountingOwner owner;
    AttachSoundChannel(inner, sound.Get(), &owner, nullptr);
    // The same sound with the same owner is attached twice, yet only one channel results.
    AttachSoundChannel(inner, sound.Get(), &owner, nullptr);
    ASSERT_EQ(inner->soundState->channels.size(), 1u);
    EXPECT_TRUE(InAdvanceList(inner));
    EXPECT_TRUE(IsSoundPlaying(inner, &owner));

    Frames(1);
    EXPECT_EQ(owner.completed, 0);
    // Once the sound reports not playing, the next frame tells the owner once, removes the channel
    // and takes the clip out of the advance list.
    sound->playing = false;
    Frames(1);
    EXPECT_EQ(owner.completed, 1);
    EXPECT_FALSE(HasChannels(inner));
    EXPECT_FALSE(InAdvanceList(inner));
}

TEST_F(SpriteSoundTest, StoppingSounds) {
    PlayNested();
    auto a = GCountedRef<FakeSound>::Adopt(new FakeSound);
    auto b = GCountedRef<FakeSound>::Adopt(new FakeSound);
    auto resource = GCountedRef<FakeSound>::Adopt(new FakeSound);
    AttachSoundChannel(inner, a.Get(), nullptr, resource.Get());
    AttachSoundChannel(outer, b.Get(), nullptr, nullptr);
    // It stops sounds of outer and its descendants whose resource matches: a on inner stops, while
    // b, which has no resource, keeps playing.
    StopSoundsOf(outer, resource.Get());
    EXPECT_FALSE(a->playing);
    EXPECT_TRUE(b->playing);
    EXPECT_FALSE(HasChannels(inner));
    StopAllSounds(Root());
    EXPECT_FALSE(b->playing);
    EXPECT_FALSE(HasChannels(outer));

    auto stream = GCountedRef<FakeSound>::Adopt(new FakeSound);
    SetVolume(outer, 40);
    // The stream sound gets the clip's current volume of 40, read as 0.4, and counts as a channel.
    SetStreamSound(outer, stream.Get());
    EXPECT_FLOAT_EQ(stream->volume, 0.4f);
    EXPECT_TRUE(HasChannels(outer));
    // Null stops the stream sound that was there.
    SetStreamSound(outer, nullptr);
    EXPECT_FALSE(stream->playing);
    // A clip without sound state stays without one.
    SetStreamSound(Root(), nullptr);
    EXPECT_FALSE(Root()->soundState);
}

}  // namespace
