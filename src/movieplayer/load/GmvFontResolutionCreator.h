#pragma once
// Makes the resource of a font the movie defines when a binding is made. A movie imported
// by the binding may supply a font of the same name and style with glyphs; the first such
// font stands in for the movie's own. Otherwise the movie's font is wrapped as it is, and a
// font with a name but no glyphs of its own is marked as a placeholder that the font
// library fills by name.
#include "movieplayer/load/GmvResourceCreator.h"

class GmvFont;
class GmvMovieBinding;

class GmvFontResolutionCreator : public GmvResourceCreator {
public:
    static const GmvFontResolutionCreator& Instance();

    // `data` is the movie's GmvFont.
    bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                      GMemoryHeap* heap) const override;

    // The resource of the first font with glyphs of `supplier`'s movie whose name equals
    // `font`'s (ignoring letter case) and whose style supplies `font`'s; null when none.
    static GCountedRef<GmvResource> FindSuppliedFont(GmvMovieBinding* supplier, const GmvFont& font);
};
