// The Sound object's "start", "stop" and "getBytesLoaded" on a Sound object made here: the
// client makes none itself and installs no sound renderer.
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvSoundScript.h"
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/core/MovieCoreTestSupport.h"

namespace {

using namespace coretest;

// Reports playing until Stop is called; volume, pan and pause are ignored, so the tests see only
// whether Stop was reached.
class QuietSound : public GmvSoundObject {
public:
    void Stop() override { playing = false; }
    bool IsPlaying() const override { return playing; }
    void SetVolume(float) override {}
    void SetPan(float) override {}
    void SetPaused(bool) override {}
    bool playing = true;
};

// Each test starts with a one-sprite movie exporting sprite 1 as "clipExport", a Sound object
// aimed at the root, and one live QuietSound channel on the root.
class SoundScriptTest : public MovieCoreTest {
protected:
    void SetUp() override {
        MovieCoreTest::SetUp();
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                  swf::ExportAssets({{1, "clipExport"}}), swf::ShowFrameTag()})));
        env = Root()->QueryEnvironment();
        sound = new (root->GetHeap()) GASSoundObject(env->GetContext(), nullptr);
        // The holder takes the object before Release drops the creation reference, so the object
        // always has a holder; TearDown lets it go.
        holder.SetObject(sound);
        sound->Release();
        sound->SetTarget(Root()->GetCharacterRef());
        playing = GCountedRef<QuietSound>::Adopt(new QuietSound);
        // Null owner and null resource: this channel belongs to no Sound object and matches no
        // exported sound.
        GmvSpriteSounds::AttachSoundChannel(Root(), playing.Get(), nullptr, nullptr);
    }
    void TearDown() override {
        // The script value and the fake sound are dropped before the base TearDown takes the movie
        // down.
        holder.SetUndefined();
        playing = GCountedRef<QuietSound>();
        MovieCoreTest::TearDown();
    }
    // Arguments are pushed last to first, so args[0] ends on top of the stack. The result starts
    // at 7.0, so a callback that never writes it is visible. Drop pops the arguments afterwards to
    // keep the stack balanced.
    GASScriptValue Call(GASNativeCallback method, GASObjectInterface* self, std::vector<GASScriptValue> args = {}) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) env->Push(*it);
        GASScriptValue result(7.0);
        GASCallContext call(&result, self, env, int(args.size()), env->Stack().TopIndex());
        method(call);
        env->Drop(uint32_t(args.size()));
        return result;
    }

    GASRunEnvironment* env = nullptr;
    GASSoundObject* sound = nullptr;
    GASScriptValue holder;
    GCountedRef<QuietSound> playing;
};

// The target's sprite and its sound state are both found from the Sound object; with the target
// cleared, no state is found.
TEST_F(SoundScriptTest, TargetLookup) {
    EXPECT_EQ(GmvSoundTargetClip(env, sound), Root());
    EXPECT_EQ(GmvSoundTargetState(env, sound), Root()->soundState);
    sound->SetTarget(nullptr);
    EXPECT_EQ(GmvSoundTargetState(env, sound), nullptr);
}

TEST_F(SoundScriptTest, StartWithoutASoundRendererDoesNothing) {
    // Two numeric arguments, yet with no renderer nothing starts and the existing channel is
    // untouched.
    Call(&GASSoundStart, sound, {GASScriptValue(2.0), GASScriptValue(3.0)});
    EXPECT_EQ(Root()->soundState->channels.size(), 1u);
    EXPECT_TRUE(playing->playing);
}

TEST_F(SoundScriptTest, Stop) {
    // Not a Sound object, then the name of an exported clip: nothing stops.
    Call(&GASSoundStop, Root());
    Call(&GASSoundStop, sound, {GASScriptValue(root->GetStrings()->Intern("clipExport"))});
    Call(&GASSoundStop, sound, {GASScriptValue(root->GetStrings()->Intern("noSuchExport"))});
    EXPECT_TRUE(playing->playing);
    // With no arguments, stop ends every channel of the target and removes them.
    Call(&GASSoundStop, sound);
    EXPECT_FALSE(playing->playing);
    EXPECT_FALSE(GmvSpriteSounds::HasChannels(Root()));
}

TEST_F(SoundScriptTest, GetBytesLoaded) {
    struct Case {
        bool attached;
        bool loaded;
        const char* answer;
    };
    // Attached gives undefined even with bytes set; neither flag gives undefined; loaded and not
    // attached gives the 512 bytes.
    const Case cases[] = {{true, false, "undefined"}, {false, false, "undefined"}, {false, true, "512"}};
    sound->bytesLoaded = 512;
    for (const Case& c : cases) {
        sound->attached = c.attached;
        sound->loaded = c.loaded;
        EXPECT_STREQ(Call(&GASSoundGetBytesLoaded, sound).ToString(env).ToCStr(), c.answer);
    }
    // A non-Sound object as this gets undefined.
    EXPECT_TRUE(Call(&GASSoundGetBytesLoaded, Root()).IsUndefined());
}

}  // namespace
