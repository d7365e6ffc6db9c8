/*
 * Tells each resource manager where to search for its files: in mounted archives, in folders
 * inside them, and in folders on disk. kFolders lists rows, each pairing a manager name with an
 * archive, a folder and a kind. QelMountDataArchives mounts a fixed list of archives.
 * QelAddDataFolders then walks the rows in order: it mounts an archive where a row asks, finds the
 * archive and the manager, and adds one search directory per row. The openSound flag chooses
 * between the loose sound folders and the Sound.mvd rows. Reaching the soundtrack row with sound
 * open lets every manager fall back on loose files.
 */
#include "engine/resource/QelDataFolders.h"

#include <string_view>

#include "engine/fx/QelFxRscMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/frk/FrkMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"

namespace {

using K = QelDataFolderKind;

// The skeletons' folder in NpcData.mvd is spelt "_skelecton" in the archives. The two sound
// lists differ in order: loose files in the folder's order, the archive in its own.
constexpr QelDataFolder kFolders[] = {
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\bango\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\weapon\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\yumir\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\attom\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\chaos\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\fx\\"},
    {u"QelMeshMgr", u"Model.mvd", u"vdisk root\\simple\\"},
    {u"QelAniDataMgr", u"Animation.mvd", u"vdisk root\\bango\\"},
    {u"QelAniDataMgr", u"Animation.mvd", u"vdisk root\\yumir\\"},
    {u"QelAniDataMgr", u"Animation.mvd", u"vdisk root\\attom\\"},
    {u"QelAniDataMgr", u"Animation.mvd", u"vdisk root\\chaos\\"},
    {u"QelAniDataMgr", u"Animation.mvd", u"vdisk root\\fx\\"},
    {u"QelBipDataMgr", u"Animation.mvd", u"vdisk root\\skeleton\\"},
    {u"QelBipDataMgr", u"Animation.mvd", u"vdisk root\\fxskeleton\\"},
    {u"QelBipDataMgr", u"Animation.mvd", u"vdisk root\\weapon\\"},
    {u"QelFxRscMgr", u"Fx.mvd", u"vdisk root\\background\\"},
    {u"QelFxRscMgr", u"Fx.mvd", u"vdisk root\\misc\\"},
    {u"QelFxRscMgr", u"Fx.mvd", u"vdisk root\\skill\\"},
    {u"QelFxRscMgr", u"Fx.mvd", u"vdisk root\\custom\\"},
    {u"QelSoundRscMgr", nullptr, u"", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"background\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"character\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"firstchangejob\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"mobsound\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"npcvoice\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"skill\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", nullptr, u"ui\\", false, K::kSoundFolder},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\background\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\character\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\skill\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\ui\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\firstchangejob\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\mobsound\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", u"Sound.mvd", u"vdisk root\\npcvoice\\", false, K::kSoundArchive},
    {u"QelSoundRscMgr", nullptr, u"", false, K::kSoundtrack},
    {u"QelShaderMgr", nullptr, u"Shader\\", false, K::kDataFolder},
    {u"QelShaderMgr", nullptr, u"TreeShader\\", false, K::kDataFolder},
    {u"QelMeshMgr", u"ShaderObject.mvd", u"vdisk root\\model\\"},
    {u"QelShaderMgr", u"ShaderObject.mvd", u"vdisk root\\shadertexture\\"},
    {u"QelShaderMgr", u"ShaderObject.mvd", u"vdisk root\\shader\\"},
    {u"QelMeshTxtrMgr", u"ShaderObject.mvd", u"vdisk root\\shadertexture\\"},
    {u"QelFxTxtrMgr", u"ShaderObject.mvd", u"vdisk root\\shadertexture\\"},
    {u"QelMeshMgr", u"Event.mvd", u"vdisk root\\Event\\"},
    {u"QelAniDataMgr", u"Event.mvd", u"vdisk root\\Event\\"},
    {u"QelBipDataMgr", u"Event.mvd", u"vdisk root\\Event\\"},
    {u"QelMeshTxtrMgr", u"Event.mvd", u"vdisk root\\Event\\"},
    {u"QelFxTxtrMgr", u"FxTexture.mvd", u"vdisk root\\background\\"},
    {u"QelFxTxtrMgr", u"FxTexture.mvd", u"vdisk root\\skill\\"},
    {u"QelFxTxtrMgr", u"FxTexture.mvd", u"vdisk root\\decal\\"},
    {u"QelFxTxtrMgr", u"FxTexture.mvd", u"vdisk root\\custom\\"},
    {u"QelMeshTxtrMgr", u"FxTexture.mvd", u"vdisk root\\background\\"},
    {u"QelMeshTxtrMgr", u"FxTexture.mvd", u"vdisk root\\skill\\"},
    {u"QelMeshTxtrMgr", u"FxTexture.mvd", u"vdisk root\\decal\\"},
    {u"QelMeshTxtrMgr", u"FxTexture.mvd", u"vdisk root\\custom\\"},
    {u"QelGuiTxtrMgr", u"Icon.mvd", u"vdisk root\\icon\\"},
    {u"QelMeshTxtrMgr", u"Texture1.mvd", u"vdisk root\\attom\\"},
    {u"QelMeshTxtrMgr", u"Texture2.mvd", u"vdisk root\\bango\\"},
    {u"QelMeshTxtrMgr", u"Texture3.mvd", u"vdisk root\\yumir\\"},
    {u"QelMeshTxtrMgr", u"Texture4.mvd", u"vdisk root\\chaos\\"},
    {u"QelMeshTxtrMgr", u"Texture5.mvd", u"vdisk root\\weapon\\"},
    {u"QelMeshTxtrMgr", u"Texture5.mvd", u"vdisk root\\cubemap\\"},
    {u"QelMeshTxtrMgr", u"Texture5.mvd", u"vdisk root\\simple\\"},
    {u"QelMeshTxtrMgr", u"FxTexture.mvd", u"vdisk root\\fxtexture\\"},
    {u"QelTerrainTxtrMgr", u"MaskTexture.mvd", u"vdisk root\\texture\\"},
    {u"QelAniDataMgr", u"NpcData.mvd", u"vdisk root\\_animation\\", false, K::kArchive, true},
    {u"QelBipDataMgr", u"NpcData.mvd", u"vdisk root\\_skelecton\\"},
    {u"QelMeshMgr", u"NpcData.mvd", u"vdisk root\\_model\\"},
    {u"QelSoundRscMgr", u"NpcData.mvd", u"vdisk root\\_sound\\"},
    {u"QelMeshTxtrMgr", u"NpcTexture1.mvd", u"vdisk root\\npctexture1\\"},
    {u"QelMeshTxtrMgr", u"NpcTexture2.mvd", u"vdisk root\\npctexture2\\"},
    {u"QelMeshTxtrMgr", u"NpcTexture3.mvd", u"vdisk root\\npctexture3\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\particle\\background\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\particle\\character\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\particle\\misc\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\model\\background\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\model\\character\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\model\\misc\\"},
    {u"FrkMgr", u"FrkParticle.mvd", u"vdisk root\\track\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\frktex\\background\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\frktex\\character\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\frktex\\misc\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\modeltex\\background\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\modeltex\\character\\"},
    {u"FrkTxtrMgr", u"FrkTexture.mvd", u"vdisk root\\modeltex\\misc\\"},
    {u"QelMeshTxtrMgr", u"CraftTexture1.mvd", u"vdisk root\\attom\\", true},
    {u"QelMeshTxtrMgr", u"CraftTexture2.mvd", u"vdisk root\\bango\\", true},
    {u"QelMeshTxtrMgr", u"CraftTexture3.mvd", u"vdisk root\\yumir\\", true},
    {u"QelMeshTxtrMgr", u"CraftTexture4.mvd", u"vdisk root\\chaos\\", true},
    {u"QelMeshTxtrMgr", u"CraftTexture5.mvd", u"vdisk root\\weapon\\", true},
};

}  // namespace

// The rows are handed out in table order, which is the order in which QelAddDataFolders gives each
// manager its search directories.
std::span<const QelDataFolder> QelDataFolders() { return kFolders; }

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

}  // namespace

// Matches a row's exact manager name and returns that manager's instance; any other name gives
// null, and QelAddDataFolders then skips the row.
QelRscMgr* QelDataFolderManager(std::u16string_view name) {
    if (name == u"QelMeshMgr") return QelMeshMgr::GetInstance();
    if (name == u"QelAniDataMgr") return QelAniDataMgr::GetInstance();
    if (name == u"QelBipDataMgr") return QelBipDataMgr::GetInstance();
    if (name == u"QelFxRscMgr") return QelFxRscMgr::GetInstance();
    if (name == u"QelFxTxtrMgr") return QelFxTxtrMgr::GetInstance();
    if (name == u"QelMeshTxtrMgr") return QelMeshTxtrMgr::GetInstance();
    if (name == u"QelTerrainTxtrMgr") return QelTerrainTxtrMgr::GetInstance();
    if (name == u"QelTZoneMgr") return QelTZoneMgr::GetInstance();
    if (name == u"QelGuiTxtrMgr") return QelGuiTxtrMgr::GetInstance();
    if (name == u"QelSoundRscMgr") return QelSoundRscMgr::GetInstance();
    if (name == u"FrkMgr") return FrkMgr::GetInstance();
    if (name == u"FrkTxtrMgr") return FrkTxtrMgr::GetInstance();
    if (name == u"QelShaderMgr") return QelShaderMgr::GetInstance();
    return nullptr;
}

void QelMountDataArchives(const MoString& dataPath) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    for (const char16_t* name : kArchives) disks->AddVDisk(dataPath + name);
}

// dataPath prefixes both the archives a row mounts and the data folders; soundPath prefixes the
// loose sound folders; ostPath is the soundtrack folder itself. Nothing is added when no disk
// manager exists.
void QelAddDataFolders(const MoString& dataPath, const MoString& soundPath, const MoString& ostPath, bool openSound) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return;
    for (const QelDataFolder& row : QelDataFolders()) {
        // The mount comes before the sound filter, so a row that is skipped below still mounts its
        // archive.
        if (row.mountHere) disks->AddVDisk(dataPath + row.archive);
        // With openSound the loose sound folders are searched and the Sound.mvd rows are skipped;
        // without it, the reverse. The NpcData.mvd sound row is of the archive kind, so it is
        // added either way.
        if (row.kind == QelDataFolderKind::kSoundArchive && openSound) continue;
        if (row.kind == QelDataFolderKind::kSoundFolder && !openSound) continue;
        std::shared_ptr<MoVDFile> archive;
        if (row.archive) {
            // The archive is looked up by its bare name and stays null when that archive is not
            // mounted.
            archive = disks->FindVDisk(row.archive);
            // A row marked as needing its archive is dropped when the lookup fails; every other
            // row goes on with a null archive.
            if (!archive && row.onlyWhenMounted) continue;
        }
        // Loose sound files: from now on every manager tries the disk for what its archives
        // lack.
        if (row.kind == QelDataFolderKind::kSoundtrack && openSound) g_bVDiskOnly = false;
        QelRscMgr* manager = QelDataFolderManager(row.manager);
        // A manager name with no instance skips the row, after any mount the row asked for.
        if (!manager) continue;
        switch (row.kind) {
        case QelDataFolderKind::kArchive:
        case QelDataFolderKind::kSoundArchive:
            // Without the archive the same text names a plain folder, searched only while
            // files may come from the disk.
            manager->AddSearchDir(archive, row.folder);
            break;
        case QelDataFolderKind::kDataFolder: manager->AddSearchDir(nullptr, dataPath + row.folder); break;
        // The first loose sound row has an empty folder, so soundPath itself is searched.
        case QelDataFolderKind::kSoundFolder: manager->AddSearchDir(nullptr, soundPath + row.folder); break;
        // The soundtrack row ignores its folder and searches ostPath; it is added even when
        // openSound is false, in which case the loose-file flag stays unchanged.
        case QelDataFolderKind::kSoundtrack: manager->AddSearchDir(nullptr, ostPath); break;
        }
    }
}
