#pragma once
// A texture of the render interface: a material layer of a tree, the grass texture, a
// fallback colour or an entry of the bound-texture cache. Textures read from files are shared
// through one process-wide cache keyed by file name and counted, so trees naming the same
// image hold one device texture; solid colours are made on the spot and not cached.
#include <cstdint>

#include "platform/render/Device.h"
#include "vegetation/core/CMap.h"
#include "vegetation/core/CStrBuf.h"

namespace Dendra {

struct STextureCacheEntry {
    plat::d3d::BaseTexture* m_pTexture = nullptr;
    int32_t m_nRefCount = 0;
};

struct SStrBufLess {
    bool operator()(const CStrBuf256& a, const CStrBuf256& b) const { return a.View() < b.View(); }
};

using TextureCacheMap = CMap<CStrBuf256, STextureCacheEntry, SStrBufLess>;

class CTextureRI {
public:
    CTextureRI() = default;
    // Copies the texture pointer and the file name only, as the bound-texture cache keeps
    // records it does not own.
    CTextureRI(const CTextureRI& other) { *this = other; }
    CTextureRI& operator=(const CTextureRI& other);
    virtual ~CTextureRI();

    // Loads name through the cache, reporting "Failed to load texture [name]" when the record
    // ends without a texture.
    bool Load(const char* name);
    // The load itself, which reports nothing: true when the record holds a texture afterwards.
    bool LoadTextureFromFile(const char* name);
    // A 4 x 4 texture of one ARGB colour with a full mip chain; true even when creation fails.
    bool LoadColor(uint32_t argb);
    // False when the record held nothing.
    bool ReleaseTexture();

    plat::d3d::BaseTexture* Texture() const { return m_pTexture; }
    const CStrBuf256& Filename() const { return m_strFilename; }
    const CStrBuf256& CacheKey() const { return m_strCacheKey; }
    bool IsValid() const { return m_pTexture != nullptr; }

    // ---- the cache ----
    // A found entry is counted once more and its texture returned; null when not cached.
    static plat::d3d::BaseTexture* CacheFind(const char* name);
    // Enters the texture with a count of 1, replacing an entry of the same name.
    static void CacheAdd(plat::d3d::BaseTexture* texture, const char* name);
    // Counts the name's entry down (releasing its texture at 0) and clears the record's
    // pointer; false without a cache.
    static bool CacheRelease(const char* name, CTextureRI& record);
    // For tests and diagnostics: the cache, null while it has no entry.
    static const TextureCacheMap* Cache();

private:
    plat::d3d::BaseTexture* m_pTexture = nullptr;
    plat::d3d::BaseTexture* m_pSecondary = nullptr;
    // A copy points at a texture that another record (or the cache) holds: releasing the
    // copy forgets the pointer instead of releasing it a second time.
    bool m_bBorrowed = false;
    CStrBuf256 m_strCacheKey;
    CStrBuf256 m_strFilename;
};

}  // namespace Dendra
