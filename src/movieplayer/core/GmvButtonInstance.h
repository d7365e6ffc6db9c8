#pragma once
// A button placed on a timeline: a script character whose two own operations continue the
// table at 79 and 80.
#include <cstdint>

#include "movieplayer/core/GmvScriptCharacter.h"

class GmvButtonRecord;

class GmvButtonInstance : public GmvScriptCharacter {
public:
    // The button's mouse states.
    enum MouseState : uint32_t {
        MouseState_Up = 0,
        MouseState_Down = 1,
        MouseState_Over = 2,
    };

    using GmvScriptCharacter::GmvScriptCharacter;

    int QueryObjectType() const override { return GASObjectType_Button; }

    // 79: the bounds of one record's character under the matrix.
    virtual GRect<float>* ComputeRecordBounds(GRect<float>* out, const GMatrix2D& matrix,
                                              const GmvButtonRecord* record) = 0;
    // 80: the bounds of what a mouse state shows under the matrix.
    virtual GRect<float>* ComputeStateBounds(GRect<float>* out, const GMatrix2D& matrix, uint32_t state) = 0;
};
