/*
 * Routes a movie's commands. The two roll-over reports go only into the process-wide QelRollOver()
 * state, even for a root without a host movie. Any other command needs the host movie and goes to
 * the world's listener first, then to the movie's own handler.
 */
#include "engine/world/QelAppCommandHandler.h"

#include <cstring>

#include "common/log/QelLog.h"
#include "engine/world/QelActionScriptCallback.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "movieplayer/core/MovieImpl.h"
#include "platform/time/Clock.h"

namespace {

// Copies at most 127 characters and always ends the text.
void CopyText(char (&to)[QelRollOverState::kTextSize], const char* from) {
    // A null text becomes an empty one. strncpy leaves a text that fills the buffer unterminated,
    // so the last byte is set by hand.
    std::strncpy(to, from ? from : "", QelRollOverState::kTextSize - 1);
    to[QelRollOverState::kTextSize - 1] = '\0';
}

}  // namespace

void QelRollOverState::Inform(const char* name) {
    lastInformTick = plat::GetTickCount();
    // The current pair moves to the previous one first. Inform2 never does this, so only Inform
    // shifts the history.
    std::memcpy(previousName, currentName, kTextSize);
    std::memcpy(previousSubName, currentSubName, kTextSize);
    CopyText(currentName, name);
    currentSubName[0] = '\0';
}

void QelRollOverState::Inform2(const char* nameAndSub) {
    CopyText(currentName, nameAndSub);
    currentSubName[0] = '\0';
    // Splits at the first dot only: "a.b.c" gives the name "a" and the sub-name "b.c". Without a
    // dot the whole text is the name.
    if (char* dot = std::strchr(currentName, '.')) {
        *dot = '\0';
        CopyText(currentSubName, dot + 1);
    }
}

QelRollOverState& QelRollOver() {
    static QelRollOverState state;
    return state;
}

void QelAppCommandHandler::Callback(MovieImpl* root, const char* command, const char* arguments) {
    auto* movie = root ? static_cast<QelFlashMovie*>(root->GetHostData()) : nullptr;
    if (command && std::strcmp(command, "RollOverInform") == 0) {
        QelRollOver().Inform(arguments);
        return;
    }
    if (command && std::strcmp(command, "RollOverInform2") == 0) {
        QelRollOver().Inform2(arguments);
        return;
    }
    if (!movie) return;
    if (!m_pApp) {
        QelLogPrintf(u"QelAppCommandHandler::m_pApp == NULL !!!!!");
    } else if (QelActionScriptCallback* listener = m_pApp->GetCommandListener()) {
        // A listener that returns true keeps the command from the movie's handler.
        if (listener->OnActionScriptCallback(movie, command, arguments)) return;
    }
    if (QelActionScriptCallback* handler = movie->GetCommandHandler())
        handler->OnActionScriptCallback(movie, command, arguments);
}
