#pragma once
// The load-time mesh state (binding state 26): shapes read while a load carries it get their
// static mesh at once, built at `Scale` (the screen scale they are expected to be drawn at),
// with edge anti-aliasing when `EdgeAntiAliasing` is set. Being a binding state it is part of
// the key under which a movie's data is shared, so movies prepared differently are not.
#include "movieplayer/load/GmvStateRefBase.h"

class GmvShapePrepState : public GmvStateRefBase {
public:
    GmvShapePrepState(bool edgeAntiAliasing, float scale)
        : GmvStateRefBase(State_DataKey26), EdgeAntiAliasing(edgeAntiAliasing), Scale(scale) {}

    bool EdgeAntiAliasing;
    float Scale;
};
