#pragma once
// The font map (state type 21): renames fonts, and can force a style and a scale. Entry
// flags: exactly 0x10 keeps the requested bold and italic; any other value replaces them
// with its own bits 0x1 and 0x2; bits 0x4 and 0x8 ask the text engine for faux italic and
// faux bold; 0x20 is carried over to the font handle.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvFontMap : public GmvStateRefBase {
public:
    enum MapFlag : uint32_t {
        Map_Italic = 0x1,
        Map_Bold = 0x2,
        Map_FauxItalic = 0x4,
        Map_FauxBold = 0x8,
        Map_KeepStyle = 0x10,
        Map_CarryOver = 0x20,
    };
    struct Mapping {
        GString NewName;
        float Scale = 1.0f;
        uint32_t Flags = Map_KeepStyle;
    };

    GmvFontMap() : GmvStateRefBase(State_FontMap) {}
    ~GmvFontMap() override;

    // False for a null name or a name already mapped (ignoring case): an entry is never
    // replaced.
    bool MapFont(const char* fontName, const char* newFontName, uint32_t flags = Map_KeepStyle, float scale = 1.0f);
    bool GetFontMapping(Mapping* out, const char* fontName) const;
    size_t GetCount() const { return map_.Size(); }

private:
    struct Entry {
        GString Name;
        Mapping Map;
    };
    struct EntryHash {
        uint32_t operator()(const Entry& e) const { return Hash(e.Name.ToCStr()); }
        uint32_t operator()(const char* name) const { return Hash(name); }
        static uint32_t Hash(const char* name);
    };
    struct EntryMatch {
        bool operator()(const Entry& e, const char* name) const {
            return GString::CompareNoCase(e.Name.ToCStr(), name) == 0;
        }
    };
    GmvHashStorage<Entry, EntryHash, EntryMatch> map_;
};
