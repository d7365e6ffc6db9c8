#pragma once
// The nine states a binding is made with (file opener, URL composer, image maker and the
// binding states 15, 22, 17, 26, 31, 32), taken from a store in one call. Sets taken from
// one store at different times may differ; a set is part of the key under which a binding
// is shared.
#include "movieplayer/load/GmvStateBag.h"

class GmvFileOpener;
class GmvImageMaker;
class GmvUrlComposer;

class GmvBindStateSet : public GRefCountImpl {
public:
    static constexpr unsigned kCount = 9;
    static const uint32_t kTypes[kCount];
    enum Slot : unsigned {
        Slot_FileOpener = 0,
        Slot_UrlComposer = 1,
        Slot_ImageMaker = 2,
        Slot_ImportVisitor = 3,
        Slot_Binding22 = 4,
        Slot_GlyphPreparation = 5,
        Slot_DataKey26 = 6,
        Slot_Binding31 = 7,
        Slot_ImagePacker = 8,
    };

    // The states of the bag (a missing one stays null).
    explicit GmvBindStateSet(GmvStateBag* bag);
    GmvBindStateSet(const GmvBindStateSet& other);
    // Released last to first.
    ~GmvBindStateSet() override;

    GmvStateRefBase* GetState(unsigned slot) const { return states_[slot].Get(); }
    GmvFileOpener* GetFileOpener() const;
    GmvUrlComposer* GetUrlComposer() const;
    GmvImageMaker* GetImageMaker() const;
    bool SameStates(const GmvBindStateSet& other) const;

private:
    GmvStateRef states_[kCount];
};
