/*
 * Maps font names, ignoring case, to a new name, a style and a scale. Entries are only ever added;
 * a second entry for a name is refused. A lookup copies the stored mapping out to the caller.
 */
#include "movieplayer/font/GmvFontMap.h"

#include <cstring>

GmvFontMap::~GmvFontMap() = default;

uint32_t GmvFontMap::EntryHash::Hash(const char* name) { return GString::HashCaseInsensitive(name, std::strlen(name)); }

bool GmvFontMap::MapFont(const char* fontName, const char* newFontName, uint32_t flags, float scale) {
    // The lookup ignores case, so an existing "Arial" blocks "ARIAL". A null new name is stored as
    // empty.
    if (!fontName || map_.Find(fontName)) return false;
    Entry e;
    e.Name = fontName;
    e.Map.NewName = newFontName ? newFontName : "";
    e.Map.Scale = scale;
    e.Map.Flags = flags;
    return map_.Add(e);
}

bool GmvFontMap::GetFontMapping(Mapping* out, const char* fontName) const {
    // An empty map answers before any name is hashed.
    if (!fontName || map_.Empty()) return false;
    const int i = map_.FindIndex(fontName);
    if (i < 0) return false;
    *out = map_.ItemAt(i).Map;
    return true;
}
