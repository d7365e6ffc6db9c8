#pragma once
// The host's switches for action logging, read by the movie root at every tick.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

class GmvActionOptions : public GmvStateRefBase {
public:
    enum Flags : uint32_t {
        Option_Verbose = 0x1,
        Option_QuietErrors = 0x2,
        Option_Log1 = 0x4,
        Option_Log2 = 0x8,
        Option_Log3 = 0x10,
    };
    explicit GmvActionOptions(uint32_t flags = 0) : GmvStateRefBase(State_MovieRoot6), Flags(flags) {}
    uint32_t Flags;
};
