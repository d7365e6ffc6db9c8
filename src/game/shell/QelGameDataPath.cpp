// The data paths: the data folder's archives are mounted, some of them handed to the
// interface-movie reader and the data-file reader, and every resource manager gets its
// search folders from the one table of them (QelDataFolders), in its order.
#include <string>

#include "common/log/QelLog.h"
#include "common/vdisk/MoDataFile.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"

namespace {

constexpr char16_t kBanner67[] = u"===================================================================";

// The archives mounted first, in this order. "Event.mvd" is named twice: the second mount
// finds it mounted already.
constexpr const char16_t* kArchives[] = {
    u"Model.mvd",       u"Animation.mvd",   u"Fx.mvd",          u"Sound.mvd",       u"ShaderObject.mvd",
    u"FxTexture.mvd",   u"Texture1.mvd",    u"Texture2.mvd",    u"Texture3.mvd",    u"Texture4.mvd",
    u"Texture5.mvd",    u"Event.mvd",       u"CBD.mvd",         u"Script.mvd",      u"Event.mvd",
    u"NpcTexture1.mvd", u"NpcTexture2.mvd", u"NpcTexture3.mvd", u"FrkParticle.mvd", u"FrkTexture.mvd",
    u"FlashUI.mvd",     u"Icon.mvd",
};

}  // namespace

void QelGame::SetDataPath() {
    QelLogPrintf(u"[QelGame::SetDataPath]");
    const QelClientProperty* properties = QelClientProperty::Instance();
    const MoString dataPath = properties ? properties->GetDataPath() : MoString();
    const MoString soundPath = properties ? properties->GetSoundPath() : MoString();
    const MoString ostPath = properties ? properties->GetOstPath() : MoString();
    const bool openSound = properties && properties->openSound;
    QelLogPrintf(kBanner67);
    QelLogPrintf(u"DataPath: %s", dataPath);
    QelLogPrintf(kBanner67);

    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    for (const char16_t* name : kArchives) disks->AddVDisk(dataPath + name);

    // Interface movies and their images come from these two, in this order.
    RegisterMovieArchive("Icon.mvd");
    RegisterMovieArchive("FlashUI.mvd");
    RegisterVDisk(disks->FindVDisk(u"ShaderObject.mvd"));
    disks->AddVDisk(dataPath + u"Movie.mvd");
    RegisterVDisk(disks->FindVDisk(u"Movie.mvd"));
    disks->AddVDisk(dataPath + u"MaskTexture.mvd");

    for (const QelDataFolder& row : QelDataFolders()) {
        if (row.mountHere) disks->AddVDisk(dataPath + row.archive);
        if (row.kind == QelDataFolderKind::kSoundArchive && openSound) continue;
        if (row.kind == QelDataFolderKind::kSoundFolder && !openSound) continue;
        std::shared_ptr<MoVDFile> archive;
        if (row.archive) {
            archive = disks->FindVDisk(row.archive);
            if (!archive && row.onlyWhenMounted) continue;
        }
        // Loose sound files: from now on every manager tries the disk for what its archives
        // lack.
        if (row.kind == QelDataFolderKind::kSoundtrack && openSound) g_bVDiskOnly = false;
        QelRscMgr* manager = QelDataFolderManager(row.manager);
        if (!manager) continue;
        switch (row.kind) {
        case QelDataFolderKind::kArchive:
        case QelDataFolderKind::kSoundArchive:
            // Without the archive the same text names a plain folder, searched only while
            // files may come from the disk.
            manager->AddSearchDir(archive, row.folder);
            break;
        case QelDataFolderKind::kDataFolder: manager->AddSearchDir(nullptr, dataPath + row.folder); break;
        case QelDataFolderKind::kSoundFolder: manager->AddSearchDir(nullptr, soundPath + row.folder); break;
        case QelDataFolderKind::kSoundtrack: manager->AddSearchDir(nullptr, ostPath); break;
        }
    }
}
