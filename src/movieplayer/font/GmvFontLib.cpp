#include "movieplayer/font/GmvFontLib.h"

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieLoadData.h"

GmvFontLib::~GmvFontLib() {
    for (size_t i = movies_.GetSize(); i-- > 0;) movies_[i]->Release();
}

void GmvFontLib::AddFontsFrom(GmvMovieBinding* movie, bool pin) {
    if (!movie || !movies_.PushBack(movie)) return;
    movie->AddRef();
    if (pin && movie->GetLibrary()) movie->GetLibrary()->PinResource(movie);
}

bool GmvFontLib::FindFont(FontResult* out, const char* name, uint32_t flags) {
    *out = FontResult();
    if (!name) return false;
    flags &= 0x313u;
    const uint32_t mask = 0x3u | (flags & 0x10u) | ((flags & 0x300u) ? 0x300u : 0u);
    for (size_t i = 0; i < movies_.GetSize(); ++i) {
        GmvMovieBinding* movie = movies_[i];
        // Its fonts are all known once the movie has loaded.
        movie->WaitForLoadFinish(false);
        GmvMovieDefinition* definition = movie->GetDefinition();
        GmvMovieLoadData* data = definition ? definition->GetLoadData() : nullptr;
        if (!data) continue;
        for (GmvFontRecord* r = data->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire)) {
            const GmvFont* font = r->Font;
            if (!font || (font->GetFontFlags() & mask) != flags || GString::CompareNoCase(font->GetName(), name) != 0)
                continue;
            GCountedRef<GmvResource> resource = movie->ResolveHandle(GmvResourceHandle::FromIndex(r->BindIndex));
            if (!resource || resource->GetResourceTypeCode() != GmvFontResource::kTypeCode) return false;
            out->Movie = GCountedRef<GmvMovieBinding>(movie);
            out->Resource = GCountedRef<GmvFontResource>(static_cast<GmvFontResource*>(resource.Get()));
            return true;
        }
    }
    return false;
}
