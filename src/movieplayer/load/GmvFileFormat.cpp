/*
 * Tells a file's format from its first four bytes and then rewinds; when no signature matches, a
 * ".tga" extension, compared without letter case, gives TGA.
 */
#include "movieplayer/load/GmvFileFormat.h"

#include <cstring>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GString.h"

GmvFileFormat DetectFileFormat(GFile* file) {
    if (!file) return FileFormat_None;
    const int start = file->Tell();
    uint8_t b[4] = {0, 0, 0, 0};
    // A failed or empty first read returns here, without rewinding.
    if (file->Read(b, 4) <= 0) return FileFormat_Unknown;
    GmvFileFormat format = FileFormat_Unknown;
    switch (b[0]) {
    // After 'F' or 'C', a following "WS" gives SWF and a following "FX" gives GFX.
    case 'F':
    case 'C':
        if (b[1] == 'W' && b[2] == 'S')
            format = FileFormat_SWF;
        else if (b[1] == 'F' && b[2] == 'X')
            format = FileFormat_GFX;
        break;
    case 'G':
        if (b[1] == 'I' && b[2] == 'F' && b[3] == '8')
            format = FileFormat_GIF;
        else if (b[1] == 'F' && b[2] == 'X')
            format = FileFormat_GFX;
        break;
    case 'D':
        if (b[1] == 'D' && b[2] == 'S') format = FileFormat_DDS;
        break;
    // PNG needs all four bytes to match, JPEG only the two-byte start marker.
    case 0x89:
        if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') format = FileFormat_PNG;
        break;
    case 0xFF:
        if (b[1] == 0xD8) format = FileFormat_JPEG;
        break;
    default:
        break;
    }
    // The rewind comes before the extension check, so every path past the read leaves the position
    // as it found it.
    file->Seek(start, SeekFrom_Start);
    if (format == FileFormat_Unknown) {
        const char* path = file->GetPath();
        const char* dot = path ? std::strrchr(path, '.') : nullptr;
        if (dot && GString::CompareNoCase(dot, ".tga") == 0) format = FileFormat_TGA;
    }
    return format;
}
