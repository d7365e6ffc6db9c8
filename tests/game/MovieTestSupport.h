#pragma once
// The recording interface movie of the shell's and the windows' tests: it stands where the
// world's movie loader would put a loaded movie, records what the game asks of it, answers
// the texts a test scripts for it, and sends commands to its handler as the movie's own
// script would, also from inside an invoke.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/world/QelActionScriptCallback.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "netreplay/ReplayWindows.h"

namespace movietest {

// Records each call as "Name(arguments)" into a list the test keeps (which must outlive the
// world that owns the movie). Arguments are read as the pattern gives them: %d and %b an int,
// %f a double, %ls a UTF-16 text.
class RecordingMovie : public QelFlashMovie {
public:
    explicit RecordingMovie(std::vector<std::string>* calls) : calls_(calls) { m_nState = kLoaded; }

    std::string Invoke(const char* path) override {
        Note(std::string(path) + "()");
        return Answer(path);
    }
    std::string InvokeArgs(const char* path, const char* pattern, ...) override {
        va_list args;
        va_start(args, pattern);
        bool complete = true;
        std::string text = netreplay::DescribeInvokeArgs(pattern, args, &complete);
        va_end(args);
        if (!complete) ADD_FAILURE() << "pattern " << pattern;
        Note(std::string(path) + "(" + text + ")");
        return Answer(path);
    }
    void SetHideBackground(int32_t flag) override {
        Note("SetHideBackground(" + std::to_string(flag) + ")");
        QelFlashMovie::SetHideBackground(flag);
    }
    void SetFocus() override { Note("SetFocus()"); }
    void SetDrawGroup(int32_t group) override {
        Note("SetDrawGroup(" + std::to_string(group) + ")");
        QelFlashMovie::SetDrawGroup(group);
    }
    void SetScaleMode(int32_t mode) override { Note("SetScaleMode(" + std::to_string(mode) + ")"); }
    void Advance(uint32_t now, uint32_t ignored) override {
        Note("Advance(" + std::to_string(now) + ")");
        QelFlashMovie::Advance(now, ignored);
    }

    // Sends a command to the movie's handler as the movie's script would; the handler's
    // answer, false without one.
    bool Send(const char* command, const char* arguments) {
        QelActionScriptCallback* handler = GetCommandHandler();
        return handler && handler->OnActionScriptCallback(this, command, arguments);
    }

    // What an invoke of the path answers (empty for any other path).
    std::map<std::string, std::string> answers;
    // Runs inside each invoke after it was recorded, with the invoke's path: a test's movie
    // script (sending a command from inside the call, say).
    std::function<void(const char* path)> reply;

private:
    void Note(const std::string& call) { calls_->push_back(call); }
    std::string Answer(const char* path) {
        if (reply) reply(path);
        const auto it = answers.find(path);
        return it == answers.end() ? std::string() : it->second;
    }
    std::vector<std::string>* calls_;
};

// Puts a recording movie into the world's first free slot, which owns it from then on.
inline RecordingMovie* PutMovie(QelWorld* world, std::vector<std::string>* calls) {
    for (QelFlashMovie*& slot : world->m_FlashMovies) {
        if (slot) continue;
        auto* movie = new RecordingMovie(calls);
        slot = movie;
        return movie;
    }
    ADD_FAILURE() << "no free movie slot";
    return nullptr;
}

// Whether the movie is still in one of the world's slots.
inline bool InSlot(const QelWorld* world, const QelFlashMovie* movie) {
    for (const QelFlashMovie* slot : world->m_FlashMovies)
        if (slot == movie) return true;
    return false;
}

}  // namespace movietest
