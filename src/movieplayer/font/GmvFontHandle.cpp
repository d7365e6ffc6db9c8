/*
 * Builds, copies and tears down font handles, and compares them for the font resolver's cache. The
 * resource constructor delegates to the name constructor with the font's name and flags (an empty
 * name and flags 0 when there is no resource or font), then takes its own references on the
 * resource and the source movie. The copy constructor takes fresh references on both, and the
 * destructor takes the handle out of its owner's cache before letting them go. HashKey narrows a
 * lookup to a bucket and MatchesKey then picks the handle within it.
 */
#include "movieplayer/font/GmvFontHandle.h"

#include <cstring>

#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvMovieBinding.h"

GmvFontHandle::GmvFontHandle(const char* fontName, uint32_t fontFlags, uint32_t extraFlags, float scale,
                             const char* requestedName)
    : fontName_(fontName), fontFlags_(fontFlags), extraFlags_(extraFlags), scale_(scale) {
    // The override is kept only when the names differ beyond case, so a request for "arial" on the
    // font "Arial" leaves GetName with the font's own spelling.
    if (requestedName && GString::CompareNoCase(requestedName, fontName_.ToCStr()) != 0)
        nameOverride_ = requestedName;
}

GmvFontHandle::GmvFontHandle(GmvFontResolver* owner, GmvFontResource* resource, uint32_t extraFlags, float scale,
                             const char* requestedName, GmvMovieBinding* sourceMovie)
    : GmvFontHandle(resource && resource->GetFont() ? resource->GetFont()->GetName() : "",
                    resource && resource->GetFont() ? resource->GetFont()->GetFontFlags() : 0u, extraFlags, scale,
                    requestedName) {
    owner_ = owner;
    resource_ = resource;
    sourceMovie_ = sourceMovie;
    if (resource_) resource_->AddRef();
    if (sourceMovie_) sourceMovie_->AddRef();
}

GmvFontHandle::GmvFontHandle(const GmvFontHandle& other)
    : GRefCountNTSImpl(),
      fontName_(other.fontName_),
      fontFlags_(other.fontFlags_),
      extraFlags_(other.extraFlags_),
      nameOverride_(other.nameOverride_),
      scale_(other.scale_),
      owner_(other.owner_),
      resource_(other.resource_),
      sourceMovie_(other.sourceMovie_) {
    if (resource_) resource_->AddRef();
    if (sourceMovie_) sourceMovie_->AddRef();
}

GmvFontHandle::~GmvFontHandle() {
    // The owner's cache drops this handle before its references go, so the cache never holds a
    // handle that is being torn down.
    if (owner_) owner_->RemoveHandle(this);
    if (resource_) resource_->Release();
    if (sourceMovie_) sourceMovie_->Release();
}

GmvFont* GmvFontHandle::GetFont() const { return resource_ ? resource_->GetFont() : nullptr; }

bool GmvFontHandle::EqualsHandle(const GmvFontHandle& other) const {
    // Only effective flags are compared, so a font that is bold by itself equals a regular font
    // with faux bold (extra 0x2): both give 0x2 under the mask.
    if (((GetEffectiveFlags() ^ other.GetEffectiveFlags()) & Font_MatchMask) != 0) return false;
    return GString::CompareNoCase(GetName().ToCStr(), other.GetName().ToCStr()) == 0;
}

uint32_t GmvFontHandle::HashKey(const char* name, uint32_t flags) {
    // Only bold and italic enter the hash, so handles that differ in the device or code page bits
    // share a bucket and MatchesKey separates them; the name must not be null.
    return GString::HashCaseInsensitive(name, std::strlen(name)) ^ (flags & 0x3u);
}

bool GmvFontHandle::MatchesKey(const char* name, uint32_t requestFlags) const {
    // Example: a request of 0x102 (bold, ANSI) gives the mask 0x303; a handle with effective flags
    // 0x112 masks to 0x102 and matches, because the device bit was not asked for.
    const uint32_t mask = 0x3u | (requestFlags & Font_Device) | ((requestFlags & Font_CodePageMask) ? 0x300u : 0u);
    if ((GetEffectiveFlags() & mask) != (requestFlags & Font_MatchMask)) return false;
    return GString::CompareNoCase(GetName().ToCStr(), name) == 0;
}
