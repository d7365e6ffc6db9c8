/*
 * Stores how each kind of composition segment looks and copies that look onto highlight ranges.
 * The defaults give the first three kinds dotted, thick and single underlines. Phrase-length
 * segments get inverse colours, and low-confidence segments get a coloured underline. All five
 * mask bits are set by the defaults. Set and SetStyles only ever add mask bits, so SetStyles takes
 * just the kinds that the other set has marked.
 */
#include "movieplayer/text/GmvTextCompositionStyles.h"

#include <cstring>

void GmvTextCompositionStyle::ApplyTo(GmvTextHighlightRange* range) const {
    range->BackgroundColor = BackgroundColor;
    range->TextColor = TextColor;
    range->UnderlineColor = UnderlineColor;
    range->Flags = Flags;
}

void GmvTextCompositionStyles::InitDefaults() {
    using R = GmvTextHighlightRange;
    for (GmvTextCompositionStyle& s : Styles) s = GmvTextCompositionStyle();
    Styles[Kind_Composition].Flags = R::Underline_Dotted;
    Styles[Kind_Clause].Flags = R::Underline_Thick;
    Styles[Kind_Converted].Flags = R::Underline_Single;
    Styles[Kind_PhraseLengthAdj] = {0xFF000000u, 0xFFFFFFFFu, 0, R::Flag_Background | R::Flag_TextColor};
    Styles[Kind_LowConfidence] = {0, 0, 0x0000FF00u, R::Underline_Single | R::Flag_UnderlineColor};
    // 0x1F is one bit for each of the five kinds.
    Mask = 0x1F;
}

GmvTextCompositionStyles::Kind GmvTextCompositionStyles::SegmentKind(const char* name) {
    static const char* const kNames[Kind_Count] = {"compositionSegment", "clauseSegment", "convertedSegment",
                                                   "phraseLengthAdj", "lowConfSegment"};
    if (name)
        for (uint32_t k = 0; k < Kind_Count; ++k)
            if (std::strcmp(name, kNames[k]) == 0) return Kind(k);
    return Kind_Unknown;
}

bool GmvTextCompositionStyles::Set(uint32_t kind, const GmvTextCompositionStyle& style) {
    if (kind >= Kind_Count) return false;
    Styles[kind] = style;
    // For example, kind 3 sets the bit 0x08; an out-of-range kind is refused before the shift.
    Mask |= 1u << kind;
    return true;
}

void GmvTextCompositionStyles::SetStyles(const GmvTextCompositionStyles& other) {
    for (uint32_t k = 0; k < Kind_Count; ++k)
        if (other.Mask & (1u << k)) Set(k, other.Styles[k]);
}
