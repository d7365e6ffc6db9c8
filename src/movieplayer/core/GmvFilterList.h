#pragma once
// The filters a PlaceObject3 record gives its character, as read (at most four kept). Sprites
// draw no filters; text characters fold them into their text effects.
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvFilterList.h"

class GmvFilterList : public GRefCountImpl {
public:
    static constexpr unsigned kMaxFilters = GmvFilterDesc::kMaxKept;
    GmvFilterDesc Filters[kMaxFilters];
    unsigned Count = 0;
};
