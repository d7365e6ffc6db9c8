/*
 * Copies a whole sound file into a block of the sound library's locked memory and frees that block
 * again. Load copies the bytes out of the mapped file, so the mapping can close before Load
 * returns; the destructor runs Unload as well.
 */
#include "engine/mss/QelSoundRsc.h"

#include <cstring>

#include "common/file/MoMappedFile.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "platform/sound/SoundLibrary.h"

QelSoundRsc::~QelSoundRsc() { Unload(); }

bool QelSoundRsc::Load(const MoString& name) {
    if (IsLoaded()) return false;
    SetName(name);
    QelSoundRscMgr* manager = QelSoundRscMgr::GetInstance();
    MoMappedFile reader;
    // A missing manager, an unreadable file and an empty file all fail before any library memory
    // is taken.
    if (!manager || !manager->LoadFileData(reader, name) || reader.GetSize() == 0) return false;
    auto* image = static_cast<uint8_t*>(plat::AIL_mem_alloc_lock(reader.GetSize()));
    if (!image) return false;
    std::memcpy(image, reader.GetData(), reader.GetSize());
    data_ = image;
    size_ = uint32_t(reader.GetSize());
    reader.Close();
    SetLoaded(true);
    return true;
}

void QelSoundRsc::Unload() {
    if (!data_) return;
    plat::AIL_mem_free_lock(data_);
    data_ = nullptr;
    size_ = 0;
    SetLoaded(false);
}
