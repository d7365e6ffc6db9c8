#pragma once
// Movies with font tags made by the SWF writer, read through a load run with the default
// tag table, and the fonts they define.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "../load/LoadTestSupport.h"
#include "swf/Fonts.h"

namespace fonttest {

inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A DejaVu Sans subset as a font tag of `version` (2 or 3).
inline swf::FontTag DejaVuSubset(int version, uint16_t id, const std::vector<uint16_t>& codes) {
    swf::FontTag f;
    f.id = id;
    f.version = version;
    std::string error;
    EXPECT_TRUE(swf::LoadFontFace(kDejaVuSans, codes, f, error)) << error;
    return f;
}

inline std::vector<uint16_t> LatinCodes() {
    std::vector<uint16_t> codes;
    for (uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
    codes.push_back(' ');
    codes.push_back('.');
    return codes;
}

// Reads a movie of these tags; the harness keeps the definition and its fonts.
inline void LoadTags(loadtest::LoadHarness* h, std::vector<swf::Tag> tags) {
    tags.push_back(swf::ShowFrameTag());
    h->Load(loadtest::Build(loadtest::MovieOf(swf::Signature::FWS, std::move(tags))));
}

// The movie's font of an id (no reference added), or null.
inline GmvFont* MovieFont(loadtest::LoadHarness& h, uint32_t id) {
    for (GmvFontRecord* r = h.definition->GetLoadData()->GetFirstFont(); r; r = r->Next.load())
        if (r->FontId == id) return r->Font;
    return nullptr;
}

}  // namespace fonttest
