#pragma once
// Where each resource manager looks for its files, as the data-path set-up gives them with
// AddSearchDir: one table of rows in the set-up's order, which is also the order in which
// each manager searches its folders. An archive row names the archive by its mounted name
// and a folder in it that begins with "vdisk root\\" and ends with "\\"; when the archive
// is not mounted the folder is given as a plain folder of the same text. The other kinds are
// plain disk folders under the data, sound or soundtrack folder.
#include <cstdint>
#include <span>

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

// The data folder's first archives mounted through the virtual-disk manager, in the client's
// order (the data path ends with its separator).
void QelMountDataArchives(const char16_t* dataPath);
// Every resource manager that exists gets its folders from the table, in its order, with
// the archives of the rows that mount their own; the sound rows follow the open-sound
// setting (loose sound files also let every manager read loose files from then on).
void QelApplyDataFolders(const char16_t* dataPath, const char16_t* soundPath, const char16_t* ostPath,
                         bool openSound);
