#pragma once
// The font states of a movie: its font library (19), font map (21), font provider (20) and
// translator (3), in front of the state bag that answers every other type.
#include <cstdint>

#include "movieplayer/load/GmvStateBag.h"

class GmvFontLib;
class GmvFontMap;
class GmvFontProvider;

class GmvFontStates : public GmvStateBag {
public:
    // What SetStates reports changed.
    enum Change : uint32_t { Change_Map = 0x1, Change_Provider = 0x2 };

    explicit GmvFontStates(GmvStateBag* parent = nullptr);
    ~GmvFontStates() override;

    void AssignState(uint32_t type, GmvStateRefBase* state) override;
    GmvStateRef FetchState(uint32_t type) override;
    void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) override;

    // Replaces what differs. Bit 0: the map or the translator changed; bit 1: the provider
    // or the translator changed; a new library alone is no change for the fonts found.
    uint32_t SetStates(GmvStateRefBase* fontLib, GmvStateRefBase* fontMap, GmvStateRefBase* provider,
                       GmvStateRefBase* translator);

    GmvFontLib* GetFontLib() const;
    GmvFontMap* GetFontMap() const;
    GmvFontProvider* GetFontProvider() const;

private:
    GmvStateRefBase** Slot(uint32_t type);

    GmvStateBag* parent_;
    GmvStateRefBase* fontLib_ = nullptr;
    GmvStateRefBase* fontMap_ = nullptr;
    GmvStateRefBase* provider_ = nullptr;
    GmvStateRefBase* translator_ = nullptr;
};
