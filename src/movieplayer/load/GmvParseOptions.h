#pragma once
// State 13: the parse flags that streams copy when they start reading. Verbose traces are
// accepted and produce no output in this player.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

class GmvParseOptions : public GmvStateRefBase {
public:
    enum : uint32_t {
        Parse_Verbose = 0x01,
        Parse_VerboseActions = 0x02,
        Parse_VerboseShapes = 0x10,
    };
    explicit GmvParseOptions(uint32_t flags = 0) : GmvStateRefBase(State_ParseOptions), flags_(flags) {}
    uint32_t GetParseFlags() const { return flags_; }
    void SetParseFlags(uint32_t flags) { flags_ = flags; }

private:
    uint32_t flags_;
};
