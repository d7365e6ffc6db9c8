#pragma once
// A zone data file of an archive folder found by its lower-cased name (the archives keep their
// names lower-cased; a name with capitals is found all the same), read whole.
#include <cstdint>
#include <vector>

#include "common/file/MoMappedFile.h"
#include "common/string/MoString.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"

namespace qelterrain {

// The first file of the folder whose lower-cased name equals `lowerName`; false without the
// folder, without such a file or when it cannot be opened.
inline bool ReadLowerNamedFile(MoVDDir* folder, const MoString& lowerName, std::vector<uint8_t>* bytes) {
    if (!folder) return false;
    for (size_t i = 0; i < folder->GetFileCount(); ++i) {
        MoVDEntry* entry = folder->GetFileByIndex(i);
        if (!entry || ToLowerString(entry->GetName()) != lowerName) continue;
        MoMappedFile reader;
        if (!MoMappedFile::OpenVDEntry(reader, *entry)) return false;
        bytes->assign(reader.GetData(), reader.GetData() + reader.GetSize());
        reader.Close();
        return true;
    }
    return false;
}

}  // namespace qelterrain
