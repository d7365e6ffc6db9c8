// The data paths: the client properties' folders, mounted by the engine's one mounting step
// (QelMountDataPath).
#include "common/log/QelLog.h"
#include "engine/resource/QelDataPath.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"

namespace {

constexpr char16_t kBanner67[] = u"===================================================================";

}  // namespace

void QelGame::SetDataPath() {
    QelLogPrintf(u"[QelGame::SetDataPath]");
    const QelClientProperty* properties = QelClientProperty::Instance();
    QelDataPaths paths;
    if (properties) {
        paths.data = properties->GetDataPath();
        paths.sound = properties->GetSoundPath();
        paths.soundtrack = properties->GetOstPath();
        paths.openSound = properties->openSound;
    }
    QelLogPrintf(kBanner67);
    QelLogPrintf(u"DataPath: %s", paths.data);
    QelLogPrintf(kBanner67);
    QelMountDataPath(paths);
}
