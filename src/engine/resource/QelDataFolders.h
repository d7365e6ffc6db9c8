#pragma once
// Where each resource manager looks for its files, as the data-path set-up gives them with
// AddSearchDir: one table of rows in the set-up's order, which is also the order in which
// each manager searches its folders. An archive row names the archive by its mounted name
// and a folder in it that begins with "vdisk root\\" and ends with "\\"; when the archive
// is not mounted the folder is given as a plain folder of the same text. The other kinds are
// plain disk folders under the data, sound or soundtrack folder.
#include <cstdint>
#include <span>
#include <string_view>

class QelRscMgr;

#include "common/string/MoString.h"

enum class QelDataFolderKind : uint8_t {
    kArchive,
    // The data path followed by the folder.
    kDataFolder,
    // In "Sound.mvd": only while sound files are read from the archive.
    kSoundArchive,
    // The sound folder followed by the folder: only while loose sound files are read.
    kSoundFolder,
    // The soundtrack folder itself.
    kSoundtrack,
};

struct QelDataFolder {
    const char16_t* manager;
    const char16_t* archive;  // null for the plain kinds
    const char16_t* folder;
    // Given only when the archive is mounted (the craft textures are optional).
    bool onlyWhenMounted = false;
    QelDataFolderKind kind = QelDataFolderKind::kArchive;
    // The set-up mounts the archive just before this row ("NpcData.mvd").
    bool mountHere = false;
};

std::span<const QelDataFolder> QelDataFolders();

// The resource manager a folder row names by its class name ("QelMeshMgr"), or null for a
// manager the engine does not have (made or not).
QelRscMgr* QelDataFolderManager(std::u16string_view name);
// The data folder's archives mounted in the game's order (the data path ends with "\\").
void QelMountDataArchives(const MoString& dataPath);
// Every resource manager given its folders from the table, in its order; "NpcData.mvd" is
// mounted on its row. Sound rows follow the open-sound switch.
void QelAddDataFolders(const MoString& dataPath, const MoString& soundPath, const MoString& ostPath, bool openSound);
