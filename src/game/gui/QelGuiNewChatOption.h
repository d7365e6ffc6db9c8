#pragma once
// The chat option window, as far as the network client reaches it so far: the option set
// the server keeps for the player. The social windows implement it.
#include <cstdint>

class QelGuiNewChatOption {
public:
    virtual ~QelGuiNewChatOption() = default;
    // Stores and shows the 64 option bits (bits 0 to 31, bits 32 to 63).
    virtual void SetOptionBits(uint32_t low, uint32_t high) = 0;
};
