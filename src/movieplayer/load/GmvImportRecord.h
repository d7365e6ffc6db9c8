#pragma once
// What an ImportAssets tag asks of the binding: the movie to load (its URL) and the symbols
// to take from its exports, each under the id this movie uses for it and the binding index
// that id resolves to. Records are owned by the movie's load data and listed in file order;
// each knows its place in that list (its import index) and the frame that read it.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"

struct GmvImportSymbol {
    GString Name;
    uint32_t Id = 0;
    uint32_t BindIndex = 0;
};

class GmvImportRecord : public GNewOverrideBase {
public:
    GmvArrayStorage<GmvImportSymbol> Symbols;
    GString Url;
    uint32_t Frame = 0;
    uint32_t ImportIndex = 0;
    GmvImportRecord* Next = nullptr;
};
