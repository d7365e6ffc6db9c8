/*
 * Keeps four counted references of its own (font library, font map, font provider and translator)
 * and passes every other state type on to an optional parent bag. Slot maps a type to one of the
 * four fields, or to null for any other type. Assign, fetch and batch fetch each try that slot
 * before forwarding to the parent. Each stored state holds one reference, taken when it is stored
 * and dropped when it is replaced or when the object is destroyed; the parent is held by one
 * reference for the object's whole lifetime. SetStates swaps all four at once and reports which
 * font lookups the swap affects.
 */
#include "movieplayer/font/GmvFontStates.h"

#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontMap.h"
#include "movieplayer/font/GmvFontProvider.h"

GmvFontStates::GmvFontStates(GmvStateBag* parent) : parent_(parent) {
    if (parent_) parent_->AddRef();
}

GmvFontStates::~GmvFontStates() {
    // Any of the four fields may be null; only the set ones hold a reference to drop.
    for (GmvStateRefBase* s : {fontLib_, fontMap_, provider_, translator_})
        if (s) s->Release();
    if (parent_) parent_->Release();
}

GmvStateRefBase** GmvFontStates::Slot(uint32_t type) {
    switch (type) {
    case State_FontLib: return &fontLib_;
    case State_FontMap: return &fontMap_;
    case State_FontProvider: return &provider_;
    case State_Translator: return &translator_;
    default: return nullptr;
    }
}

void GmvFontStates::AssignState(uint32_t type, GmvStateRefBase* state) {
    // A non-null state picks its slot by its own type, not by the passed type; a null state clears
    // the slot of the passed type. A state of a type outside the four is forwarded under the
    // passed type.
    const uint32_t t = state ? state->GetStateType() : type;
    GmvStateRefBase** slot = Slot(t);
    if (!slot) {
        if (parent_) parent_->AssignState(type, state);
        return;
    }
    // AddRef comes before Release so that assigning the object already held never lets its count
    // reach zero in between.
    if (state) state->AddRef();
    if (*slot) (*slot)->Release();
    *slot = state;
}

GmvStateRef GmvFontStates::FetchState(uint32_t type) {
    // An own slot answers even when it is empty: a null slot yields an empty ref and does not fall
    // back to the parent.
    if (GmvStateRefBase** slot = Slot(type)) return GmvStateRef(*slot);
    return parent_ ? parent_->FetchState(type) : GmvStateRef();
}

void GmvFontStates::FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (!states[i] && Slot(types[i])) states[i] = FetchState(types[i]);
    if (parent_) parent_->FetchStates(states, types, count);
}

uint32_t GmvFontStates::SetStates(GmvStateRefBase* fontLib, GmvStateRefBase* fontMap, GmvStateRefBase* provider,
                                  GmvStateRefBase* translator) {
    uint32_t changed = 0;
    auto replace = [](GmvStateRefBase** slot, GmvStateRefBase* state) {
        // The same pointer needs no reference change and sets no change bit.
        if (*slot == state) return false;
        if (state) state->AddRef();
        if (*slot) (*slot)->Release();
        *slot = state;
        return true;
    };
    // The library's result is discarded, so a new library alone returns 0.
    replace(&fontLib_, fontLib);
    if (replace(&fontMap_, fontMap)) changed |= Change_Map;
    if (replace(&provider_, provider)) changed |= Change_Provider;
    // Example: changing only the translator returns 0x3, and changing only the map returns 0x1.
    if (replace(&translator_, translator)) changed |= Change_Map | Change_Provider;
    return changed;
}

GmvFontLib* GmvFontStates::GetFontLib() const { return static_cast<GmvFontLib*>(fontLib_); }
GmvFontMap* GmvFontStates::GetFontMap() const { return static_cast<GmvFontMap*>(fontMap_); }
GmvFontProvider* GmvFontStates::GetFontProvider() const { return static_cast<GmvFontProvider*>(provider_); }
