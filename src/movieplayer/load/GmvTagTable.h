#pragma once
// The loaders of the tags a load run reads, one entry per tag type 0 to 84 and 1000 to
// 1009; a type without a loader is skipped. The loop handles ShowFrame itself. The default
// table holds the loaders this player has; a copy may carry others (tests, tools).
#include <cstdint>

struct GmvTagDesc;
class GmvLoadRun;

// Called with the tag open; the loop closes it afterwards, whatever the loader read.
using GmvTagLoaderFunc = void (*)(GmvLoadRun* run, const GmvTagDesc& tag);

class GmvTagTable {
public:
    static constexpr unsigned kEntryCount = 95;

    // Every entry empty.
    GmvTagTable();
    static const GmvTagTable& Default();

    // True when the type has an entry and a loader in it.
    bool GetTagLoader(uint32_t type, GmvTagLoaderFunc* out) const;
    // False for a type outside the table.
    bool SetTagLoader(uint32_t type, GmvTagLoaderFunc loader);

    // The entry of a type, -1 for a type outside the table.
    static int IndexOf(uint32_t type);

private:
    GmvTagLoaderFunc loaders_[kEntryCount];
};

// The loader of a tag type in the default table.
bool GetTagLoader(uint32_t type, GmvTagLoaderFunc* out);
// For tags that are read and have nothing to do (End, Protect, the exporter record).
void Gmv_NoOpTagLoader(GmvLoadRun* run, const GmvTagDesc& tag);
