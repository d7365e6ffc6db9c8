#pragma once
// The channel window (the zone's parallel copies). The network client only asks whether it
// exists: the channel-move delay goes to the main movie only then. The interface
// framework implements it.
#include <cstdint>

class QelGuiChannel {
public:
    virtual ~QelGuiChannel() = default;
    // The channel the player is on; 255 while none is known.
    uint16_t m_nCurrentChannel = 255;
};
