#pragma once
// The FSCommand handler the world installs in its movie loader (state 8). Every command a
// movie sends comes here with the movie's root: the roll-over reports "RollOverInform" and
// "RollOverInform2" go into the process-wide roll-over bookkeeping and nowhere else; any
// other command of a movie of the world goes to the world's command listener first (a true
// answer ends it), then to the movie's own handler.
//
// The roll-over bookkeeping is what the world's button and double-click notifications read:
// the element under the mouse as the movies last reported it, the one before it, and the one
// a button press went to. Its texts are narrow, at most 127 characters.
#include <cstddef>
#include <cstdint>

#include "movieplayer/core/GmvCommandHandler.h"

class QelWorld;

struct QelRollOverState {
    static constexpr size_t kTextSize = 128;
    char currentName[kTextSize] = "null";
    char currentSubName[kTextSize] = "";
    char previousName[kTextSize] = "null";
    char previousSubName[kTextSize] = "null";
    char pressedName[kTextSize] = "null";
    // GetTickCount of the last "RollOverInform".
    uint32_t lastInformTick = 0;

    // "RollOverInform": the current element becomes the previous one and the argument the
    // current one, without a sub-name.
    void Inform(const char* name);
    // "RollOverInform2": "name.sub" becomes the current name and sub-name, split at the
    // first ".".
    void Inform2(const char* nameAndSub);
};

// The process's bookkeeping; lives as long as the process.
QelRollOverState& QelRollOver();

class QelAppCommandHandler : public GmvCommandHandler {
public:
    explicit QelAppCommandHandler(QelWorld* world) : m_pApp(world) {}

    void Callback(MovieImpl* movie, const char* command, const char* arguments) override;

    QelWorld* GetWorld() const { return m_pApp; }
    // The world lets go of its handler before it goes.
    void ForgetWorld() { m_pApp = nullptr; }

private:
    QelWorld* m_pApp;
};
