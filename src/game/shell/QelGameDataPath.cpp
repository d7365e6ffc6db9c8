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
    QelMountDataArchives(dataPath);

    // Interface movies and their images come from these two, in this order.
    RegisterMovieArchive("Icon.mvd");
    RegisterMovieArchive("FlashUI.mvd");
    RegisterVDisk(disks->FindVDisk(u"ShaderObject.mvd"));
    disks->AddVDisk(dataPath + u"Movie.mvd");
    RegisterVDisk(disks->FindVDisk(u"Movie.mvd"));
    disks->AddVDisk(dataPath + u"MaskTexture.mvd");

    QelAddDataFolders(dataPath, soundPath, ostPath, openSound);
}
