#pragma once
// The game's file opener for the movie player (its state 10): web and file-transfer URLs are
// downloaded, the define-info diff file is read whole from the data folder into memory, and
// every other path is read from the movie archives, else from disk. The open flags and mode
// the player passes are not used.
#include "movieplayer/load/GmvFileOpener.h"

class QelFlashFileOpener : public GmvFileOpener {
public:
    static constexpr const char* kDefineInfoName = "defineinfofile.diff";
    static constexpr const char* kDefineInfoPath = "Data\\defineinfofile.diff";
    // How a path that is neither downloaded nor found in the archives is opened from disk.
    static constexpr int kSystemFileFlags = 0x21;
    static constexpr int kSystemFileMode = 0666;

    GFile* OpenFile(const char* path, int flags = OpenFlag_Read | OpenFlag_Buffered, int mode = 0666) override;
};

// True for a path that begins with "http://" or "ftp://" in any letter case.
bool IsDownloadUrl(const char* path);
