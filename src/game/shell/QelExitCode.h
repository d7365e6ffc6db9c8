#pragma once
// How the client's process ends: its exit status, all in one place. A process that ends
// because of a failure never ends with 0.
#include <cstdint>

#include "engine/core/QelApp.h"

enum QelExitCode : int {
    // The game was closed, or the updater handshake handed over to the updater.
    kQelExitNormal = 0,
    // The main window could not be made, the start-up ended in a MoException, the message
    // loop's crash filter handled an exception, the updater's files stayed locked, or the
    // game data could not be loaded.
    kQelExitFailure = 1,
    // The engine's fatal start-up failures.
    kQelExitNoRenderWindow = int(QelApp::StartupFailure::kNoRenderWindow),
    kQelExitNoPixelShader2 = int(QelApp::StartupFailure::kNoPixelShader2),
};

static_assert(kQelExitNoRenderWindow == 1 && kQelExitNoPixelShader2 == 2);
