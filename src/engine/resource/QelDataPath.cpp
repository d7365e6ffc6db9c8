#include "engine/resource/QelDataPath.h"

#include <string>

#include "common/log/QelLog.h"
#include "common/vdisk/MoDataFile.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"

namespace {

// The archives mounted first, in this order. "Event.mvd" is named twice: the second mount
// finds it mounted already.
constexpr const char16_t* kArchives[] = {
    u"Model.mvd",       u"Animation.mvd",   u"Fx.mvd",          u"Sound.mvd",       u"ShaderObject.mvd",
    u"FxTexture.mvd",   u"Texture1.mvd",    u"Texture2.mvd",    u"Texture3.mvd",    u"Texture4.mvd",
    u"Texture5.mvd",    u"Event.mvd",       u"CBD.mvd",         u"Script.mvd",      u"Event.mvd",
    u"NpcTexture1.mvd", u"NpcTexture2.mvd", u"NpcTexture3.mvd", u"FrkParticle.mvd", u"FrkTexture.mvd",
    u"FlashUI.mvd",     u"Icon.mvd",
};

// The resource manager of a folder row, or null for a manager the engine does not have.
QelRscMgr* ManagerNamed(std::u16string_view name) {
    if (name == u"QelMeshMgr") return QelMeshMgr::GetInstance();
    if (name == u"QelAniDataMgr") return QelAniDataMgr::GetInstance();
    if (name == u"QelBipDataMgr") return QelBipDataMgr::GetInstance();
    if (name == u"QelFxRscMgr") return QelFxRscMgr::GetInstance();
    if (name == u"QelFxTxtrMgr") return QelFxTxtrMgr::GetInstance();
    if (name == u"QelMeshTxtrMgr") return QelMeshTxtrMgr::GetInstance();
    if (name == u"QelTerrainTxtrMgr") return QelTerrainTxtrMgr::GetInstance();
    if (name == u"QelGuiTxtrMgr") return QelGuiTxtrMgr::GetInstance();
    if (name == u"QelSoundRscMgr") return QelSoundRscMgr::GetInstance();
    if (name == u"FrkTxtrMgr") return FrkTxtrMgr::GetInstance();
    if (name == u"QelShaderMgr") return QelShaderMgr::GetInstance();
    return nullptr;
}

}  // namespace

void QelMountDataPath(const QelDataPaths& paths) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    for (const char16_t* name : kArchives) disks->AddVDisk(paths.data + name);

    // Interface movies and their images come from these two, in this order.
    RegisterMovieArchive("Icon.mvd");
    RegisterMovieArchive("FlashUI.mvd");
    RegisterVDisk(disks->FindVDisk(u"ShaderObject.mvd"));
    disks->AddVDisk(paths.data + u"Movie.mvd");
    RegisterVDisk(disks->FindVDisk(u"Movie.mvd"));
    disks->AddVDisk(paths.data + u"MaskTexture.mvd");

    for (const QelDataFolder& row : QelDataFolders()) {
        if (row.mountHere) disks->AddVDisk(paths.data + row.archive);
        if (row.kind == QelDataFolderKind::kSoundArchive && paths.openSound) continue;
        if (row.kind == QelDataFolderKind::kSoundFolder && !paths.openSound) continue;
        std::shared_ptr<MoVDFile> archive;
        if (row.archive) {
            archive = disks->FindVDisk(row.archive);
            if (!archive && row.onlyWhenMounted) continue;
        }
        // Loose sound files: from now on every manager tries the disk for what its archives
        // lack.
        if (row.kind == QelDataFolderKind::kSoundtrack && paths.openSound) g_bVDiskOnly = false;
        QelRscMgr* manager = ManagerNamed(row.manager);
        if (!manager) continue;
        switch (row.kind) {
        case QelDataFolderKind::kArchive:
        case QelDataFolderKind::kSoundArchive:
            // Without the archive the same text names a plain folder, searched only while
            // files may come from the disk.
            manager->AddSearchDir(archive, row.folder);
            break;
        case QelDataFolderKind::kDataFolder: manager->AddSearchDir(nullptr, paths.data + row.folder); break;
        case QelDataFolderKind::kSoundFolder: manager->AddSearchDir(nullptr, paths.sound + row.folder); break;
        case QelDataFolderKind::kSoundtrack: manager->AddSearchDir(nullptr, paths.soundtrack); break;
        }
    }
}
