#pragma once
// The vertex of particles and beams: view-space position, A8R8G8B8 colour and one pair of
// texture coordinates, 24 bytes, flexible vertex format 0x142.
#include <cmath>
#include <cstdint>

struct QelFxParticleVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t color = 0;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(QelFxParticleVertex) == 24);

constexpr uint32_t kQelFxParticleFVF = 0x142;  // XYZ | DIFFUSE | TEX1

// One colour channel as a byte: 1.0 or more is 255, 0 or less is 0, else v x 255 + 0.5
// truncated. Keys from a file can make a channel NaN, which has no integer value: it packs
// as 0.
inline uint32_t QelFxPackChannel(float v) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 1.0f) return 255;
    return uint32_t(v * 255.0f + 0.5f);
}

// Red, green, blue and alpha packed as A8R8G8B8.
inline uint32_t QelFxPackColor(float r, float g, float b, float a) {
    return QelFxPackChannel(a) << 24 | QelFxPackChannel(r) << 16 | QelFxPackChannel(g) << 8 | QelFxPackChannel(b);
}
