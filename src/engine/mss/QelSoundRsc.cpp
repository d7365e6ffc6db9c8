#include "engine/mss/QelSoundRsc.h"

#include <new>

#include "common/file/MoMappedFile.h"
#include "engine/mss/QelSoundRscMgr.h"

QelSoundRsc::~QelSoundRsc() { Unload(); }

bool QelSoundRsc::Load(const MoString& name) {
    if (IsLoaded()) return false;
    SetName(name);
    QelSoundRscMgr* manager = QelSoundRscMgr::GetInstance();
    MoMappedFile reader;
    if (!manager || !manager->LoadFileData(reader, name) || reader.GetSize() == 0) return false;
    try {
        data_.assign(reader.GetData(), reader.GetData() + reader.GetSize());
    } catch (const std::bad_alloc&) {
        return false;
    }
    reader.Close();
    SetLoaded(true);
    return true;
}

void QelSoundRsc::Unload() {
    std::vector<uint8_t>().swap(data_);
    SetLoaded(false);
}
