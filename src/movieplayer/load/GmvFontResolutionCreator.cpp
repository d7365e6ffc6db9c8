/*
 * Binds a movie's font by asking each imported binding, in import order, for a matching font with
 * glyphs, and takes the first hit's resource from that binding. Otherwise the movie's own font is
 * wrapped in a new resource tied to the binding. The scan walks the supplier's font records, which
 * the load run may still be appending to.
 */
#include "movieplayer/load/GmvFontResolutionCreator.h"

#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"

const GmvFontResolutionCreator& GmvFontResolutionCreator::Instance() {
    static const GmvFontResolutionCreator creator;
    return creator;
}

GCountedRef<GmvResource> GmvFontResolutionCreator::FindSuppliedFont(GmvMovieBinding* supplier, const GmvFont& font) {
    GmvMovieDefinition* definition = supplier ? supplier->GetDefinition() : nullptr;
    GmvMovieLoadData* d = definition ? definition->GetLoadData() : nullptr;
    if (!d) return {};
    const char* name = font.GetName();
    // The acquire loads pair with the release publishing of Next, so any record reached is fully
    // written.
    for (GmvFontRecord* r = d->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire)) {
        const GmvFont* candidate = r->Font;
        if (!candidate || !candidate->HasGlyphs()) continue;
        if (!GmvFont::SuppliesStyle(font.GetFontFlags(), candidate->GetFontFlags())) continue;
        if (GString::CompareNoCase(candidate->GetName(), name) != 0) continue;
        // The resource comes from the supplier's binding at the record's bind index, so the
        // importer shares what that binding resolved.
        return supplier->ResolveHandle(GmvResourceHandle::FromIndex(r->BindIndex));
    }
    return {};
}

bool GmvFontResolutionCreator::MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                                            GMemoryHeap* heap) const {
    auto* font = static_cast<GmvFont*>(data);
    if (!font || !out) return false;
    if (context.Binding) {
        GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
        context.Binding->CopyImportedBindings(&imports);
        for (size_t i = 0; i < imports.GetSize(); ++i) {
            // Imports served by the font library are null in the copy, and FindSuppliedFont
            // returns null for them.
            if (GCountedRef<GmvResource> supplied = FindSuppliedFont(imports[i].Get(), *font)) {
                *out = supplied;
                return true;
            }
        }
    }
    const char* name = font->GetName();
    // The placeholder flag goes on the font object that data points to, so it stays set after this
    // call.
    if (!font->HasGlyphs() && name && *name) font->AddFontFlags(GmvFont::Font_Placeholder);
    // A resource already in *out on entry is kept, not replaced.
    if (!*out) {
        // After Detach the binding comes back null; the resource is still made, without a binding.
        GCountedRef<GmvMovieBinding> binding = context.Binding ? context.Binding->GetBinding() : GCountedRef<GmvMovieBinding>();
        auto* resource = heap ? new (heap) GmvFontResource(font, binding.Get()) : new GmvFontResource(font, binding.Get());
        if (resource) *out = GCountedRef<GmvResource>::Adopt(resource);
    }
    return bool(*out);
}
