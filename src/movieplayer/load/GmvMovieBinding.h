#pragma once
// A movie definition bound to the binding states of its load: what the loader hands out
// and what movie instances and their characters are made from.
#include "movieplayer/kernel/GmvResource.h"

class GmvMovieBinding : public GmvResource {
public:
    ~GmvMovieBinding() override;
    uint32_t GetResourceTypeCode() const override { return 0x300; }
};
