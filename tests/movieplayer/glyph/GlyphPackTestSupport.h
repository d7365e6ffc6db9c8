#pragma once
// Movies with one embedded font for the glyph packing tests: DejaVu Sans outlines of a few
// characters in a DefineFont2 tag, and the font resource a binding of the movie resolves.
#include <string>
#include <vector>

#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "swf/Fonts.h"

namespace glyphpacktest {

// Font id 1 under the name, with the glyphs of the codes in order.
inline swf::FontTag DejaVuFont(std::vector<uint16_t> codes, const std::string& name) {
    swf::FontTag font;
    std::string error;
    EXPECT_TRUE(swf::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::move(codes), font, error))
        << error;
    font.id = 1;
    font.name = name;
    return font;
}

// The resource of font id 1 in the bound movie, or null.
inline GCountedRef<GmvResource> FontOf(GmvMovieBinding* binding) {
    GmvResourceHandle handle;
    if (!binding || !binding->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 1)) return {};
    GCountedRef<GmvResource> r = binding->ResolveHandle(handle);
    if (!r || r->GetResourceTypeCode() != GmvFontResource::kTypeCode) return {};
    return r;
}

}  // namespace glyphpacktest
