/*
 * Out-of-line destructors and the copy constructor. The copy builds a fresh base, so its reference
 * count starts anew rather than being copied.
 */
#include "movieplayer/load/GmvImageFileInfo.h"

GmvResourceFileInfo::~GmvResourceFileInfo() = default;

GmvImageFileInfo::GmvImageFileInfo(const GmvImageFileInfo& other)
    : GmvResourceFileInfo(),
      TargetWidth(other.TargetWidth),
      TargetHeight(other.TargetHeight),
      ImageUse(other.ImageUse) {
    Format = other.Format;
    Exporter = other.Exporter;
    FileName = other.FileName;
}

GmvImageFileInfo::~GmvImageFileInfo() = default;
