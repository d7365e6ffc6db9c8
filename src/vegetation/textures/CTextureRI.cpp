/*
 * Keeps one process-wide cache of file textures, keyed by name and reference-counted, and lets
 * each CTextureRI record show how it holds its pointer: borrowed from another record, counted in
 * the cache under its key, owned outright, or through a secondary pointer. LoadTextureFromFile
 * looks the name up first and reads and creates the texture only on a miss, entering it with a
 * count of 1; each later find adds one. ReleaseTexture picks its release path from the borrowed
 * flag and the cache key, so a loaded record must keep its key until it releases. The cache map is
 * made on first lookup and deleted again once it empties.
 */
#include "vegetation/textures/CTextureRI.h"

#include "common/file/MoStreamUtil.h"
#include "common/vdisk/MoDataFile.h"
#include "platform/render/D3DXTexture.h"
#include "vegetation/core/Memory.h"
#include "vegetation/render/DX9.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

using namespace plat::d3d;

namespace {

// Created by the first CacheFind or CacheAdd and deleted again by DestroyCacheWhenEmpty;
// CacheRelease only reads it and returns false while it is null.
TextureCacheMap* g_pCache = nullptr;

TextureCacheMap* CacheObject() {
    if (!g_pCache) g_pCache = TrackedNew<TextureCacheMap>(10u);
    return g_pCache;
}

// Called after an erase and after a failed load, so a map created only for a lookup does not
// outlive its last entry.
void DestroyCacheWhenEmpty() {
    if (g_pCache && g_pCache->empty()) {
        TrackedDelete(g_pCache);
        g_pCache = nullptr;
    }
}

// Triangle filtering, mirrored at the edges, for the image and its levels.
constexpr uint32_t kFilter = 0x70004;

}  // namespace

// A copy becomes a borrowed record: it shares other's pointer but not its cache key, so releasing
// the copy never counts the cache down or releases the device texture. Copying an empty record
// leaves the copy empty and not borrowed.
CTextureRI& CTextureRI::operator=(const CTextureRI& other) {
    if (this == &other) return *this;
    // This record's own hold goes first, through the path that matches how it held its texture.
    ReleaseTexture();
    m_pTexture = other.m_pTexture;
    m_bBorrowed = m_pTexture != nullptr;
    m_strFilename = other.m_strFilename;
    return *this;
}

CTextureRI::~CTextureRI() { ReleaseTexture(); }

const TextureCacheMap* CTextureRI::Cache() { return g_pCache; }

// Each hit counts the entry once more, so each successful find must be matched by one CacheRelease
// of the same name. An entry whose texture is null counts as a miss and is not counted.
BaseTexture* CTextureRI::CacheFind(const char* name) {
    TextureCacheMap* cache = CacheObject();
    if (!cache || !name) return nullptr;
    auto it = cache->find(CStrBuf256(name));
    if (it == cache->end() || !it->second.m_pTexture) return nullptr;
    ++it->second.m_nRefCount;
    return it->second.m_pTexture;
}

void CTextureRI::CacheAdd(BaseTexture* texture, const char* name) {
    TextureCacheMap* cache = CacheObject();
    if (!cache || !texture || !name) return;
    // An existing entry of the same name is overwritten with the new texture and a count of 1.
    STextureCacheEntry* entry = cache->FindOrInsert(CStrBuf256(name));
    if (!entry) return;
    entry->m_pTexture = texture;
    entry->m_nRefCount = 1;
}

// A name missing from an existing cache still returns true and leaves the record untouched.
// Example: a texture loaded once and found twice more has a count of 3; three releases bring it to
// 0, and only the third releases the device texture, erases the entry and may delete the map.
bool CTextureRI::CacheRelease(const char* name, CTextureRI& record) {
    if (!g_pCache) return false;
    auto it = g_pCache->find(CStrBuf256(name ? name : ""));
    if (it == g_pCache->end()) return true;
    // The record's pointer goes whatever the count: the texture is the cache's, and a record
    // still pointing at it would release it as its own later.
    record.m_pTexture = nullptr;
    if (--it->second.m_nRefCount <= 0) {
        if (it->second.m_pTexture) it->second.m_pTexture->Release();
        g_pCache->erase(it);
        DestroyCacheWhenEmpty();
    }
    return true;
}

// The order of the checks decides ownership: a borrowed record only forgets, a record with a cache
// key counts the cache down, and only a record with neither releases its own pointer. The
// secondary pointer is released only when the primary one is null.
bool CTextureRI::ReleaseTexture() {
    bool held = true;
    if (m_bBorrowed) {
        held = m_pTexture != nullptr;
        m_bBorrowed = false;
    } else if (m_strCacheKey.Length() > 0) {
        CacheRelease(m_strCacheKey.c_str(), *this);
        m_strCacheKey.Clear();
    } else if (m_pTexture) {
        m_pTexture->Release();
    } else if (m_pSecondary) {
        m_pSecondary->Release();
        m_pSecondary = nullptr;
    } else {
        held = false;
    }
    m_pTexture = nullptr;
    return held;
}

// A record that already holds a texture drops it first, so a null or empty name then returns
// false.
bool CTextureRI::LoadTextureFromFile(const char* name) {
    if (m_pTexture) {
        ReleaseTexture();
        m_strFilename.Clear();
    }
    if (!name || !*name) return m_pTexture != nullptr;
    // The key is set before the lookup so that the record counts the cache down when released; it
    // is cleared again below if nothing was cached.
    m_strCacheKey = name;
    m_pTexture = CacheFind(name);
    if (!m_pTexture) {
        std::unique_ptr<MoDataFile> file = OpenDataFile(name);
        // A missing or invalid file gives -1 and an empty file 0, so both skip the read and fall
        // into the failure path below.
        const int32_t length = file && file->IsValid() ? file->GetLength() : -1;
        if (length > 0) {
            uint8_t* bytes = MoStreamUtil::AllocBuffer(size_t(length));
            plat::d3dx::ImageInfo info{};
            BaseTexture* texture = nullptr;
            // The texture is created only after the whole file has arrived and its image header
            // has parsed; if any step fails, m_pTexture stays null.
            if (file->Read(bytes, length) == length &&
                Succeeded(plat::d3dx::GetImageInfoFromFileInMemory(bytes, size_t(length), &info)) &&
                Succeeded(DX9::CreateTextureFromFileInMemory(bytes, uint32_t(length), plat::d3dx::DEFAULT,
                                                             plat::d3dx::DEFAULT, plat::d3dx::DEFAULT, FMT_UNKNOWN,
                                                             DX9::BufferPool(), kFilter, kFilter, 0, nullptr,
                                                             &texture)) &&
                texture) {
                m_pTexture = texture;
                // A newly created texture enters the cache with a count of 1, which this record's
                // later release balances.
                CacheAdd(texture, name);
            }
            // The read buffer is freed whether or not creation succeeded.
            MoStreamUtil::FreeBuffer(bytes);
        }
        // Nothing was cached under the key: the record must not release it later, and the
        // cache made for the lookup goes again when it holds nothing.
        if (!m_pTexture) {
            m_strCacheKey.Clear();
            DestroyCacheWhenEmpty();
        }
    }
    // The file name is recorded only on success.
    if (m_pTexture) m_strFilename = name;
    return m_pTexture != nullptr;
}

// Wraps the silent load with one error message per failure; a null name is shown as empty.
bool CTextureRI::Load(const char* name) {
    if (LoadTextureFromFile(name)) return true;
    CCore::SetError("Failed to load texture [%s]\n", name ? name : "");
    return false;
}

bool CTextureRI::LoadColor(uint32_t argb) {
    // Any earlier hold, cached or not, is released first; the colour texture made here is not
    // entered in the cache.
    ReleaseTexture();
    m_strFilename.Clear();
    Device* device = DX9::Device();
    if (device) {
        plat::d3d::Texture* texture = nullptr;
        // A default-pool texture is written only with dynamic usage.
        const uint32_t usage = DX9::D3D9Ex() ? USAGE_DYNAMIC : 0;
        // A 4 x 4 size with 0 levels asks the device for a full mip chain; a failed creation
        // leaves the record empty, but the function still returns true.
        if (Succeeded(device->CreateTexture(4, 4, 0, usage, FMT_A8R8G8B8, DX9::BufferPool(), &texture, nullptr))) {
            DX9::FillTextureColor(texture, argb);
            m_pTexture = texture;
        }
    } else {
        CCore::SetError("CTextureRI::LoadColor, DX9::Device( )");
    }
    // The name is set even without a device or texture; for example, argb 0xFF00FF00 gives
    // Color_ff00ff00.
    m_strFilename.Format("Color_%x", argb);
    return true;
}

}  // namespace Dendra
