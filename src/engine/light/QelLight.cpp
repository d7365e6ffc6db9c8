/*
 * Advances a light once per frame by its kind and sets its texture-atlas channel data. Advance
 * changes range and colour, and for a fading light it sets expired, which the manager checks after
 * each call.
 */
#include "engine/light/QelLight.h"

#include <cmath>

#include "platform/crt/Random.h"

namespace {

QelLight::Vector3 DefaultDirection() {
    const QelLight::Vector3 d{1.0f, -1.0f, 1.0f};
    QelLight::Vector3 n;
    plat::d3dx::Vec3Normalize(&n, &d);
    return n;
}

}  // namespace

QelLight::QelLight() : direction(DefaultDirection()), directionCopy(direction) {}

void QelLight::Advance(float dt, float factor) {
    if (baseRange < kMinBaseRange) baseRange = kMinBaseRange;
    switch (kind) {
        case kSteady:
            for (int i = 0; i < 3; ++i) colour[i] = baseColour[i] * factor;
            break;
        case kFlicker:
            // The phase steps by 1 to 3 times dt at random, so the flicker speed jitters, while
            // range stays between 0.8 and 1.0 of the base range.
            phase += float(plat::CrtRand() % 3 + 1) * dt;
            range = (std::sin(3.0f * phase) * 0.1f + 0.9f) * baseRange;
            break;
        case kPulse: {
            phase += float(plat::CrtRand() % 3 + 1) * dt;
            // Colour swings between 0.5 and 1.5 times base and range between 0.8 and 1.0 times
            // base; only r, g and b change.
            const float k = std::cos(2.0f * phase) * 0.5f + 1.0f;
            for (int i = 0; i < 3; ++i) colour[i] = baseColour[i] * k;
            range = (std::sin(2.0f * phase) * 0.1f + 0.9f) * baseRange;
            break;
        }
        case kFade: {
            // A light without a lifetime ends at once instead of shining without bound.
            if (phase > lifetime || lifetime <= 0.0f) {
                expired = true;
                break;
            }
            phase += dt;
            if (phase == 0.0f) phase = 0.000001f;
            // The light falls with the square of the time left: lifetime 2 at phase 1 gives 0.25,
            // so range is a quarter of base and colour is 2 times base.
            const float left = (lifetime - phase) / lifetime;
            const float r = left * left;
            range = r * baseRange;
            for (int i = 0; i < 3; ++i) colour[i] = baseColour[i] * r * 8.0f;
            break;
        }
        default:
            break;
    }
}

void QelLight::SetChannelMode(uint16_t mode) {
    channelMode = mode;
    static constexpr float kRects[4][4] = {
        {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};
    for (float& c : channelSelector) c = 0.0f;
    // Mode 6 picks channel 1 and quadrant 2, the rect {0, 0.5, 0.5, 1}; modes from 16 up fall back
    // to channel 0.
    const uint16_t channel = mode / 4;
    channelSelector[channel <= 3 ? channel : 0] = 1.0f;
    for (int i = 0; i < 4; ++i) atlasRect[i] = kRects[mode % 4][i];
}

void QelLight::ClampColour() {
    for (int i = 0; i < 3; ++i)
        if (colour[i] > 1.0f) colour[i] = 1.0f;
}
