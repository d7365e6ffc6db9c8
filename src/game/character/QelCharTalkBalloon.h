#pragma once
// A character's talk balloon, as the characters and the quest talk events reach it: the world
// text overlays give each character one; until then a character has none.
#include <cstdint>

#include "common/string/MoString.h"

class QelCharTalkBalloon {
public:
    virtual ~QelCharTalkBalloon() = default;
    // Shows the text in the colour from the start time on, at the offsets, for the display
    // time, in the style, on the side the flag chooses.
    virtual void Init(const MoString& text, uint32_t colour, uint32_t startTime, int16_t offsetX, int16_t offsetY,
                      uint32_t displayMs, int32_t style, bool side) = 0;
    // The text becomes empty and the timer restarts.
    virtual void Clear() = 0;

    // Cleared while a talk event hides the balloon.
    uint8_t m_bShown = 1;
};
