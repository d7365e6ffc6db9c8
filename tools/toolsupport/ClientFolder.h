#pragma once
// A client folder as the tools that start the engine on one (--data) mount it: its "Data",
// "Sound" and "OST" folders, as the client's properties name them, through the engine's
// mounting functions, with "Movie.mvd" beside the archives as the game mounts it.
// Header-only; a tool that links the engine includes it.
#include <string>

#include "common/string/MoString.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/text/Unicode.h"

namespace toolsupport {

// `folder` in the game's form: backslashes, with one at the end.
inline MoString GamePathOfFolder(const std::string& folder) {
    MoString path = plat::Utf8ToUtf16(folder).value_or(MoString());
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path;
}

inline void MountClientFolder(const std::string& folder) {
    const MoString root = GamePathOfFolder(folder);
    const MoString data = root + u"Data\\";
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    QelMountDataArchives(data);
    disks->AddVDisk(data + u"Movie.mvd");
    QelAddDataFolders(data, root + u"Sound\\", root + u"OST\\", false);
}

}  // namespace toolsupport
