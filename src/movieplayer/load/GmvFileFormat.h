#pragma once
// What kind of file a movie or image file is, from its first four bytes or, failing that,
// its extension.
#include <cstdint>

class GFile;

enum GmvFileFormat : uint32_t {
    FileFormat_None = 0,
    FileFormat_Unknown = 1,
    FileFormat_SWF = 2,
    FileFormat_GFX = 3,
    FileFormat_JPEG = 10,
    FileFormat_PNG = 11,
    FileFormat_GIF = 12,
    FileFormat_TGA = 13,
    FileFormat_DDS = 14,
};

// The file's position is the same afterwards, unless its first read fails.
GmvFileFormat DetectFileFormat(GFile* file);
