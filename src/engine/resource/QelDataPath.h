#pragma once
// Mounts a client's data folder as the game does: the data folder's archives are mounted,
// some of them handed to the interface-movie reader and the data-file reader, and every
// resource manager gets its search folders from the one table of them (QelDataFolders), in
// its order. The game's data-path step and the tools that start the engine on a client
// folder call it.
#include "common/string/MoString.h"

struct QelDataPaths {
    MoString data;        // the data folder, ending in a backslash (or empty: the current one)
    MoString sound;       // the loose sound files' folder
    MoString soundtrack;  // the soundtrack folder
    bool openSound = false;  // sound files read loose from the disk instead of "Sound.mvd"
};

void QelMountDataPath(const QelDataPaths& paths);
