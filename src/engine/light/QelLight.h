#pragma once
// One light of the world: the sun, a range light placed by a zone, or a short-lived point
// light of a character or skill. Its kind decides how it changes every frame.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/D3DXMath.h"

class QelLight {
public:
    using Vector3 = plat::d3dx::Vector3;

    enum Kind : int32_t {
        kSteady = 0,   // colour = base colour x the manager's factor
        kFlicker = 1,  // the range wavers
        kPulse = 2,    // colour and range pulse
        kFade = 3,     // fades out over its lifetime and expires
    };
    // The base range never stays below this.
    static constexpr float kMinBaseRange = 10.0f;

    QelLight();
    virtual ~QelLight() = default;

    // One frame of dt seconds with the manager's factor f (kind 0).
    void Advance(float dt, float factor);
    // The channel selector by mode / 4 and the quadrant of the 2 x 2 light texture by
    // mode % 4.
    void SetChannelMode(uint16_t mode);
    // r, g and b of the colour clamped to at most 1.
    void ClampColour();

    int32_t kind = kSteady;
    float range = 0.0f;
    float baseRange = 0.0f;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 creationPosition{0.0f, 0.0f, 0.0f};
    Vector3 direction;
    float sortKey = 0.0f;
    float phase = 0.0f;
    float lifetime = -1.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float baseColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 directionCopy;
    bool expired = false;
    MoString name;
    uint16_t channelMode = 0;
    float atlasRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float channelSelector[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t expiryTime = 0;
    float colourBlocks[5][4] = {};
};
