#pragma once
// Where each resource manager looks for its files: the archive (by its mounted name) and the
// folders inside it that the data-path set-up gives the manager with AddSearchDir, in this
// order. Every folder begins with "vdisk root\\" and ends with "\\".
#include <span>

struct QelDataFolder {
    const char16_t* manager;
    const char16_t* archive;
    const char16_t* folder;
    // Given only when the archive is mounted (the craft textures are optional).
    bool onlyWhenMounted = false;
};

std::span<const QelDataFolder> QelDataFolders();
