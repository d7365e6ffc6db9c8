/*
 * LoadImage tries up to three archive files in turn, decoding each as PNG through DecodeFile,
 * which also releases the file; the first picture that decodes is wrapped in a holder.
 */
#include "engine/resource/QelGfxImageLoader.h"

#include <cstring>
#include <string>

#include "engine/resource/QelMVDGFile.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "platform/text/Format.h"

namespace {

// The picture of an archive file, or null when the file is missing or does not decode.
GImage* DecodeFile(QelMVDGFile* file) {
    if (!file) return nullptr;
    GImage* image = ReadPngImage(file, nullptr);
    file->Release();
    return image;
}

}  // namespace

GImageTextureHolder* QelGfxImageLoader::LoadImage(const char* url) {
    if (!url || std::strlen(url) <= kSchemeChars) return nullptr;
    const std::string name(url + kSchemeChars);
    QelMVDGFile* file = OpenMovieFile(name.c_str());
    // Example: "help/helpimage3#top" is also tried as "help/helpimage3.png"; with no "#", substr
    // takes the whole name and still appends ".png".
    if (!file && name.find(kHelpImageMark) != std::string::npos) {
        const std::string page = name.substr(0, name.find('#')) + ".png";
        file = OpenMovieFile(page.c_str());
    }
    GImage* image = DecodeFile(file);
    if (!image) {
        const std::string icon = plat::FormatA("icon\\%s", kCommonIcon);
        image = DecodeFile(OpenMovieFile(icon.c_str()));
    }
    if (!image) return nullptr;
    GImageTextureHolder* holder = new GImageHolder(image, false);
    // Once the holder is made, this function's own reference to the picture is released.
    image->Release();
    return holder;
}
