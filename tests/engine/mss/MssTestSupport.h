#pragma once
// Fixtures of the sound tests: sound files written into a disk folder of the sound resource
// manager, the driven clock, the game log and recording trace hooks.
#include <filesystem>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/time/Clock.h"
#include "sndtool/SoundFixtures.h"

namespace mss_test {

// What the two trace hooks received, one text a line ("screen C L TEXT" for the second).
inline std::vector<std::string>& Traces() {
    static std::vector<std::string> traces;
    return traces;
}

inline void RecordTrace(const char* format, std::span<const plat::FormatArg> args) {
    Traces().push_back(plat::VFormatToStringA(format, args));
}

inline void RecordScreen(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    Traces().push_back("screen " + std::to_string(column) + " " + std::to_string(row) + " " +
                       plat::VFormatToStringA(format, std::span<const plat::FormatArg>(&value, 1)));
}

struct TraceHooks {
    TraceHooks() {
        Traces().clear();
        oldTrace = SetQelDebugTraceHook(RecordTrace);
        oldScreen = SetQelDebugScreenTextHook(RecordScreen);
    }
    ~TraceHooks() {
        SetQelDebugTraceHook(oldTrace);
        SetQelDebugScreenTextHook(oldScreen);
    }
    bool Has(const std::string& text) const {
        for (const std::string& t : Traces())
            if (t == text) return true;
        return false;
    }
    QelDebugTraceHook oldTrace;
    QelDebugScreenTextHook oldScreen;
};

inline std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline sndfix::ToneSpec ShortTone(double seconds, double hz = 440) {
    sndfix::ToneSpec spec;
    spec.tones = {hz};
    spec.seconds = seconds;
    spec.rate = 22050;
    return spec;
}

// A sound resource manager reading a disk folder of the test's own files.
struct SoundFolder {
    SoundFolder() : clock(1000), diskOnly(g_bVDiskOnly.exchange(false)) {
        sounds.AddSearchDir(nullptr, dir.Game(u"") + u"\\");
    }
    ~SoundFolder() {
        plat::soundtest::SetSampleBudget(64);
        g_bVDiskOnly = diskOnly;
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.MakeFile(name, std::string(bytes.begin(), bytes.end()));
    }
    void WriteTone(const std::string& name, double seconds = 1.0, double hz = 440) {
        Write(name, sndfix::ToneWave(ShortTone(seconds, hz)));
    }
    fstest::TempDir dir;
    plat::TestClock clock;
    bool diskOnly;  // loose files are read only while it is off
    QelSoundRscMgr sounds;
    LogCapture log;
};

}  // namespace mss_test
