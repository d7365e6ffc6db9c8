#pragma once
// What a movie says of an image file outside it (the external-image tags): the file, its
// format and the exporter record that names the format when the tag does not, and, for the
// image, the size the movie shows it at, its use and the name it is exported under. The
// binding loads the file through its image maker. References are made in the global heap
// and counted with a plain count: one load or one binding uses them at a time.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvFileFormat.h"

struct GmvExporterRecord;

class GmvResourceFileInfo : public GRefCountNTSImpl {
public:
    ~GmvResourceFileInfo() override;

    uint32_t Format = FileFormat_Unknown;
    const GmvExporterRecord* Exporter = nullptr;  // not owned
    GString FileName;
};

class GmvImageFileInfo : public GmvResourceFileInfo {
public:
    // What an image is used as: font textures are read as alpha images.
    enum Use : uint32_t { Use_Bitmap = 1, Use_Gradient = 2, Use_FontTexture = 3 };

    GmvImageFileInfo() = default;
    // The copy the binding loads: the same file, format, exporter record, size and use; no
    // export name.
    GmvImageFileInfo(const GmvImageFileInfo& other);
    ~GmvImageFileInfo() override;

    uint16_t TargetWidth = 0;
    uint16_t TargetHeight = 0;
    uint32_t ImageUse = Use_Bitmap;
    GString ExportName;
};
