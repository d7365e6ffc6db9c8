#pragma once
// Movies written by the SWF tools, loaded through a loader over memory and played by a
// movie root, with the platform clock driven by the test and a log that records every
// message; scripts are compiled into DoAction tags and observed through their trace lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvHostEventHandler.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/script/GASForward.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "platform/time/Clock.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"

namespace coretest {

// A definition whose characters are plain ones hit inside a box (twips) and drawing nothing;
// tests that record drawing override DisplayCharacter. Its characters do not hold it: the
// movie has to go first.
class HitBoxDefinition : public GmvCharDefinition {
public:
    explicit HitBoxDefinition(GRect<float> box) : box_(box) {}
    bool HitTestCharacter(const GPoint<float>& p, bool, GmvCharacter*) override {
        return p.x >= box_.left && p.x <= box_.right && p.y >= box_.top && p.y <= box_.bottom;
    }
    void GetCharacterBounds(GRect<float>* out) override { *out = box_; }
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding*) override {
        return new GmvPlainCharacter(this, parent, id);
    }

private:
    GRect<float> box_;
};

using loadtest::RecordingLog;

// Event records from the host: pointers in window pixels, keys by code and character.
GmvInputEvent PointerInput(uint32_t type, float x = 0, float y = 0, uint32_t pointer = 0, uint32_t button = 0);
GmvInputEvent KeyInput(uint32_t type, uint32_t code, uint32_t wide = 0, uint8_t modifiers = 0);

// Writes each cursor request as "kind:type:mouse".
class CursorRecorder : public GmvHostEventHandler {
public:
    void HandleEvent(MovieImpl*, const GmvCursorEvent& e) override {
        if (!events.empty()) events += "|";
        events += std::to_string(e.kind) + ":" + std::to_string(e.cursorType) + ":" + std::to_string(e.mouseIndex);
    }
    std::string events;
};

// Writes each FSCommand as "command argument".
class CommandRecorder : public GmvCommandHandler {
public:
    void Callback(MovieImpl*, const char* command, const char* argument) override {
        if (!commands.empty()) commands += "|";
        commands += std::string(command) + " " + argument;
    }
    std::string commands;
};

class MovieCoreTest : public kerneltest::KernelTest {
protected:
    static constexpr int kTraceKind = 34;

    void SetUp() override;
    void TearDown() override;

    // The compiled script as a DoAction tag (the test fails on a script the compiler refuses).
    swf::Tag Script(const std::string& source, uint8_t version = 8);
    std::vector<uint8_t> Compile(const std::string& source, uint8_t version = 8);
    // The assembled actions as a DoAction tag, for what the compiler does not write (the
    // test fails on text the assembler refuses).
    swf::Tag Assemble(const std::string& text);
    // The compiled script run at once on the root clip of level 0.
    void Run(const std::string& source);
    // Action bytes run at once on the root clip of level 0.
    void RunActions(const std::vector<uint8_t>& bytes);
    // The compiled script as an action block (one reference for the caller).
    GASActionBlock* Block(const std::string& source);
    // A movie of that version at 12 frames per second.
    static swf::Movie MovieOf(std::vector<swf::Tag> tags, uint8_t version = 8);
    // Loads and binds the movie and makes its root (first tick included unless asked not to).
    GmvMovieRoot* Play(const swf::Movie& movie, bool firstTick = true);
    // The same for movies that may not load (null then, without a failure).
    GmvMovieRoot* TryPlay(const swf::Movie& movie, bool firstTick = true);
    // One tick after moving the clock by the same time.
    float Tick(float seconds, int catchUp = 0);
    // Frames at 12 per second.
    void Frames(int count);

    std::vector<std::string> Traces() const;
    std::string TraceText() const;
    void ClearLog() { log->messages.clear(); }
    GmvSprite* Root() const { return root ? root->GetRoot() : nullptr; }
    // A placement of the character at the depth with a name (none when null).
    static swf::PlaceTag PlaceAt(uint16_t depth, uint16_t id, const char* name);
    // The child of a clip by name, or null.
    GmvSprite* Child(GmvSprite* parent, const char* name) const;

    std::unique_ptr<plat::TestClock> clock;
    GCountedRef<loadtest::MemoryOpener> opener;
    GCountedRef<RecordingLog> log;
    std::unique_ptr<GmvLoader> loader;
    GCountedRef<GmvMovieBinding> binding;
    GmvMovieRoot* root = nullptr;
    int movieCount = 0;
};

}  // namespace coretest
