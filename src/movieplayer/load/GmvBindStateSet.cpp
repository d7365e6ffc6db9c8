/*
 * Holds nine counted state references in slot order, filled from a state bag in one FetchStates
 * call. A copy shares the same states, the destructor releases them from the last slot to the
 * first, and sets compare by identity rather than contents.
 */
#include "movieplayer/load/GmvBindStateSet.h"

#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvUrlComposer.h"

// Slot i holds the state of type kTypes[i], so this order must match the Slot enum.
const uint32_t GmvBindStateSet::kTypes[kCount] = {
    State_FileOpener,       State_UrlComposer, State_ImageMaker, State_ImportVisitor, State_Binding22,
    State_GlyphPreparation, State_DataKey26,   State_Binding31,  State_ImagePacker,
};

GmvBindStateSet::GmvBindStateSet(GmvStateBag* bag) {
    if (bag) bag->FetchStates(states_, kTypes, kCount);
}

GmvBindStateSet::GmvBindStateSet(const GmvBindStateSet& other) : GRefCountImpl() {
    for (unsigned i = 0; i < kCount; ++i) states_[i] = other.states_[i];
}

GmvBindStateSet::~GmvBindStateSet() {
    for (unsigned i = kCount; i > 0; --i) states_[i - 1].Clear();
}

GmvFileOpener* GmvBindStateSet::GetFileOpener() const {
    return static_cast<GmvFileOpener*>(states_[Slot_FileOpener].Get());
}
GmvUrlComposer* GmvBindStateSet::GetUrlComposer() const {
    return static_cast<GmvUrlComposer*>(states_[Slot_UrlComposer].Get());
}
GmvImageMaker* GmvBindStateSet::GetImageMaker() const {
    return static_cast<GmvImageMaker*>(states_[Slot_ImageMaker].Get());
}

// Two sets match only when every slot points to the very same state object.
bool GmvBindStateSet::SameStates(const GmvBindStateSet& other) const {
    for (unsigned i = 0; i < kCount; ++i)
        if (states_[i].Get() != other.states_[i].Get()) return false;
    return true;
}
