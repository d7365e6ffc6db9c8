#pragma once
// The font search of one movie root: a request (name, bold, italic, device, code page)
// searches the movie's own fonts and imports, the font map, the font library and the system
// font provider, then once more without the device bit; a styled face that is missing is
// made from the plain one with faux bold or italic. Every handle made is cached under its
// name and style, so a repeated request costs one lookup. With a search log each step writes
// one indented line and nothing is cached, so that the log shows the whole search.
#include <cstdint>

#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontMap.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvHashStorage.h"

class GmvFontProvider;
class GmvFontResource;
class GmvFontStates;
class GmvMovieBinding;
class GmvResourceTable;

// The text of a font search, one line per step, indented three blanks per level.
class GmvFontSearchLog {
public:
    void AddLine(const char* text);
    // One line of pieces; a null piece is skipped.
    void AddLine(std::initializer_list<const char*> pieces);

    int32_t Level = 0;
    GString Text;
};

class GmvFontResolver : public GRefCountImpl {
public:
    // The movie whose own fonts are searched first (may be null), its font states, and the
    // resource library provider fonts are shared through when the movie has none.
    GmvFontResolver(GmvMovieBinding* movie, GmvFontStates* states, GmvResourceTable* resourceLib = nullptr);
    // Handles still held elsewhere stay valid, without an owner.
    ~GmvFontResolver() override;

    // A handle with one reference for the caller, or null. With `fontList`, `name` is a
    // comma-separated list searched in order (names of 127 bytes or more are skipped).
    GmvFontHandle* CreateFontHandle(const char* name, uint32_t flags, bool fontList = false,
                                    GmvFontSearchLog* log = nullptr);
    // The search with the faux-style and empty-font fallbacks.
    GmvFontHandle* FindOrCreateHandle(const char* name, uint32_t flags, GmvFontSearchLog* log = nullptr);
    // The search proper. A movie font without glyphs asked for in bold or italic answers null
    // and is put in `glyphless` (when given).
    GmvFontHandle* FindFontHandle(const char* name, uint32_t flags, GCountedRef<GmvFontResource>* glyphless,
                                  GmvFontSearchLog* log);

    // The handle answered for "$IMECandidateListFont" before any search (a reference held).
    void SetIMECandidateFont(GmvFontHandle* handle);
    // The font states changed: every cached handle loses its owner and the cache empties.
    void CleanCache();
    // The handle text draws with when no font is found, with a reference added.
    GmvFontHandle* GetEmptyFontHandle();
    // A cached handle went.
    void RemoveHandle(GmvFontHandle* handle);
    size_t GetCacheSize() const { return cache_.Size(); }
    GmvFontStates* GetFontStates() const { return states_; }

    // The style text of log lines: "[Bold,Italic,Device]", "[Bold]", ... or empty.
    static const char* GetFlagsText(uint32_t flags);
    // The provider's font of the name and style, shared through `table` by every movie and
    // thread under (provider, lower-cased name, style & 3); with a reference, or null.
    static GCountedRef<GmvFontResource> FindProviderFont(const char* name, uint32_t flags, GmvFontProvider* provider,
                                                         GmvResourceTable* table);

private:
    struct RequestKey {
        const char* Name;
        uint32_t Flags;
    };
    struct CacheHash {
        uint32_t operator()(GmvFontHandle* h) const { return h->HashKey(); }
        uint32_t operator()(const RequestKey& k) const { return GmvFontHandle::HashKey(k.Name, k.Flags); }
    };
    struct CacheMatch {
        bool operator()(GmvFontHandle* h, const RequestKey& k) const { return h->MatchesKey(k.Name, k.Flags); }
        bool operator()(GmvFontHandle* h, const GmvFontHandle* same) const { return h == same; }
    };

    GmvFontHandle* FindInCache(const char* name, uint32_t flags);
    void AddToCache(GmvFontHandle* handle);
    GmvFontHandle* NewHandle(GmvFontResource* resource, uint32_t extraFlags, GmvMovieBinding* source, float scale,
                             const char* requestedName, GmvFontSearchLog* log);
    void CreateEmptyFont();
    GmvResourceTable* ProviderTable() const;

    GmvHashStorage<GmvFontHandle*, CacheHash, CacheMatch> cache_;
    GmvMovieBinding* movie_;
    GmvResourceTable* resourceLib_;
    GmvFontStates* states_;
    GmvFontHandle* emptyFont_ = nullptr;
    GmvFontMap::Mapping scratch_;
    GmvFontHandle* imeFont_ = nullptr;
};
