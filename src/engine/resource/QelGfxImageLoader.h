#pragma once
// The game's loader of the images movies and scripts name by URL ("img://..."), the movie
// player's state 5. The name after the scheme is opened from the movie archives; a help
// picture ("help/helpimage...#anchor") is also tried as its name before the "#" with ".png";
// where no picture results, or it cannot be decoded, the common icon stands in. The picture
// goes to the movie player as an image holder, whose textures the renderer of the movie's
// binding makes.
#include "movieplayer/load/GmvImageLoading.h"

class QelGfxImageLoader : public GmvImageLoader {
public:
    static constexpr size_t kSchemeChars = 6;  // "img://"
    static constexpr const char* kHelpImageMark = "help/helpimage";
    static constexpr const char* kCommonIcon = "icon_common.png";

    // Null for a URL of six characters or fewer, or when not even the common icon decodes.
    GImageTextureHolder* LoadImage(const char* url) override;
};
