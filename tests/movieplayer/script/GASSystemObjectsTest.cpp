// System.capabilities and System.IME, with and without the player states they consult.
#include "movieplayer/script/GASSystemObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "movieplayer/text/GmvIMEManager.h"

namespace {

using scripttest::InterpreterTest;

// Records what System.IME hands the manager and answers what the test sets.
class RecordingIMEManager : public GmvIMEManager {
public:
    GString GetConversionMode() override { return GString("KOREAN"); }
    bool GetEnabled() override { return enabled; }
    bool SetCompositionString(const char* text) override {
        compositions.emplace_back(text);
        return true;
    }
    bool SetConversionMode(int32_t mode) override {
        modes.push_back(mode);
        return true;
    }
    bool SetEnabled(bool on) override {
        enabled = on;
        return true;
    }
    // enabled starts false, and SetEnabled stores what the script passes, so GetEnabled reads it
    // back. compositions and modes record every argument in call order.
    bool enabled = false;
    std::vector<std::string> compositions;
    std::vector<int32_t> modes;
};

// Gives the fixed capability bits from its constructor to the sound renderer query, and ignores
// sound tags.
class TestSound : public GmvSoundSupport {
public:
    explicit TestSound(uint32_t caps) : caps_(caps) {}
    void LoadSoundTag(GmvLoadRun*, const GmvTagDesc&) override {}
    bool QuerySoundRenderer(uint32_t* capabilities) override {
        *capabilities = caps_;
        return true;
    }

private:
    uint32_t caps_;
};

class SystemObjectsTest : public InterpreterTest {
protected:
    // Marks the requests as having a viewport, so capabilities report its buffer size as the
    // screen resolution.
    void SetViewport(int width, int height) {
        movie->requests.hasViewport = true;
        movie->requests.viewport.bufferWidth = width;
        movie->requests.viewport.bufferHeight = height;
    }
    template <class T>
    T* Install(T* state) {
        movie->requests.states->AssignState(state->GetStateType(), state);
        state->Release();
        return state;
    }
};

// With no sound state, hasAudio is false, yet the serverString's A field still reads t. The
// viewport gives both the resolution and the R field. Writing version leaves it unchanged.
TEST_F(SystemObjectsTest, CapabilitiesWithoutAudioAndWithAViewport) {
    SetViewport(1024, 768);
    RunScript(R"(
        var c = System.capabilities;
        trace(c.hasAudio + ' ' + c.hasMP3 + ' ' + c.hasStreamingAudio + ' ' + c.hasIME);
        trace(c.screenResolutionX + ' ' + c.screenResolutionY);
        trace(c.serverString);
        trace(c.version + ' ' + c.manufacturer + ' ' + c.os + ' ' + c.language + ' ' + c.playerType);
        trace(c.screenDPI + ' ' + c.pixelAspectRatio + ' ' + c.screenColor + ' ' + c.isDebugger);
        c.version = 'other';
        trace(c.version);
    )");
    EXPECT_EQ(TraceText(), "false false false false|1024 768|"
                           "A=t&MP3=f&SA=f&SV=f&EV=f&IME=f&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f"
                           "&V=WIN%208%2C0%2C0%2C0&M=Zavureruv%20Windows&R=1024x768&DP=72&COL=color&AR=1.0"
                           "&OS=Windows&L=en&PT=External&AVD=f&LFD=f&WD=f|"
                           "WIN 8,0,0,0 Zavureruv Windows Windows en External|72 1 color false|WIN 8,0,0,0");
}

// Capability bits 4 turn hasMP3 on but not streaming audio, and an installed IME manager turns
// hasIME on.
TEST_F(SystemObjectsTest, AudioAndInputMethodStatesShowInTheComputedMembers) {
    Install(new TestSound(4));
    Install(new RecordingIMEManager());
    RunScript(R"(
        var c = System.capabilities;
        trace(c.hasAudio + ' ' + c.hasMP3 + ' ' + c.hasStreamingAudio + ' ' + c.hasIME);
        trace(c.screenResolutionX + ' ' + c.screenResolutionY);
        trace(c.serverString);
    )");
    const std::vector<std::string> traces = Traces();
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[0], "true true false true");
    // Without a viewport the preset record answers.
    EXPECT_EQ(traces[1], "0 0");
    EXPECT_EQ(traces[2].rfind("A=t&MP3=t&SA=f&SV=f&EV=f&IME=t&", 0), 0u);
    EXPECT_NE(traces[2].find("&R=0x0&"), std::string::npos);
}

// MakeScriptMovie makes a new movie, so the manager is installed again for each version. Version 6
// matches member names without regard to letter case, so hasime finds hasIME. From version 7 names
// must match exactly.
TEST_F(SystemObjectsTest, NamesMatchThroughLetterCaseBeforeVersion7) {
    const char* const script = "trace(System.capabilities.hasime); trace(System.capabilities.hasIME);";
    MakeScriptMovie(6);
    Install(new RecordingIMEManager());
    RunScript(script);
    EXPECT_EQ(TraceText(), "true|true");
    MakeScriptMovie(7);
    Install(new RecordingIMEManager());
    RunScript(script);
    EXPECT_EQ(TraceText(), "undefined|true");
}

// With no manager, getEnabled is undefined, getConversionMode is UNKNOWN, each setter returns
// false and doConversion is undefined. The mode constants are read-only: writing KOREAN keeps 50.
TEST_F(SystemObjectsTest, IMEWithoutAManagerAnswersTheDefaults) {
    RunScript(R"(
        var ime = System.IME;
        trace(ime.getEnabled() + ' ' + ime.getConversionMode());
        trace(ime.setEnabled(true) + ' ' + ime.setConversionMode(2) + ' ' + ime.setCompositionString('x'));
        trace(ime.doConversion());
        trace(ime.KOREAN + ' ' + ime.UNKNOWN + ' ' + ime.JAPANESE_KATAKANA_HALF + ' ' + ime.CHINESE + ' ' +
              ime.ALPHANUMERIC_FULL + ' ' + ime.ALPHANUMERIC_HALF + ' ' + ime.JAPANESE_HIRAGANA + ' ' +
              ime.JAPANESE_KATAKANA_FULL);
        ime.KOREAN = 1;
        trace(ime.KOREAN + ' ' + typeof ime.addListener);
    )");
    EXPECT_EQ(TraceText(), "undefined UNKNOWN|false false false|undefined|50 100 22 2 0 1 4 8|50 function");
}

// setConversionMode turns its argument into a 32-bit integer. '2.9' gives 2 and -1.5 gives -1.
// 4294967301 wraps to 5, since it is 2^32 plus 5. NaN and a missing argument give 0. Each setter
// returns the manager's answer, true here.
TEST_F(SystemObjectsTest, IMEHandsItsArgumentsToTheManager) {
    RecordingIMEManager* manager = Install(new RecordingIMEManager());
    // This own reference keeps the manager readable after the script. It is released at the end of
    // the test.
    manager->AddRef();
    RunScript(R"(
        var ime = System.IME;
        trace(ime.setConversionMode('2.9') + ' ' + ime.setConversionMode(-1.5) + ' ' +
              ime.setConversionMode(4294967301) + ' ' + ime.setConversionMode(NaN));
        ime.setConversionMode();
        trace(ime.setCompositionString('abc') + ' ' + ime.setEnabled(1) + ' ' + ime.getEnabled());
        trace(ime.getConversionMode());
    )");
    EXPECT_EQ(TraceText(), "true true true true|true true true|KOREAN");
    EXPECT_EQ(manager->modes, (std::vector<int32_t>{2, -1, 5, 0, 0}));
    EXPECT_EQ(manager->compositions, (std::vector<std::string>{"abc"}));
    manager->Release();
}

// An empty composition text reaches the listener as null. DisplayStatusWindow passes no arguments.
// The listener has no handler for RemoveStatusWindow, so that event traces nothing.
TEST_F(SystemObjectsTest, IMEEventsReachTheListeners) {
    RunScript(R"(
        var l = {};
        l.onIMEComposition = function (text) { trace('composition ' + text + ' ' + (text === null)); };
        l.onDisplayStatusWindow = function () { trace('display ' + arguments.length); };
        l.onSetIMEName = function (text) { trace('name ' + text); };
        System.IME.addListener(l);
    )");
    GASDispatchIMEEvent(Env(), GASIMEEvent_Composition, "");
    GASDispatchIMEEvent(Env(), GASIMEEvent_Composition, "ka");
    GASDispatchIMEEvent(Env(), GASIMEEvent_DisplayStatusWindow, nullptr);
    GASDispatchIMEEvent(Env(), GASIMEEvent_SetIMEName, "Hangul");
    GASDispatchIMEEvent(Env(), GASIMEEvent_RemoveStatusWindow, nullptr);
    EXPECT_EQ(TraceText(), "composition null true|composition ka false|display 0|name Hangul");
    // Once System.IME or System itself is undefined, a dispatch finds no listener and traces
    // nothing.
    RunScript("System.IME = undefined;");
    ClearLog();
    GASDispatchIMEEvent(Env(), GASIMEEvent_Composition, "x");
    RunScript("System = undefined;");
    GASDispatchIMEEvent(Env(), GASIMEEvent_Composition, "x");
    EXPECT_EQ(TraceText(), "");
}

}  // namespace
