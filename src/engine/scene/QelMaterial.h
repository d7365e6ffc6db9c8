#pragma once
// One Direct3D material as a value: diffuse, ambient and specular start white, emissive
// black, power 0. Entities hold one with power 10; the render device keeps its current
// material in one.
#include "platform/render/D3DTypes.h"

class QelMaterial {
public:
    QelMaterial() {
        material.Diffuse = material.Ambient = material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        material.Power = 0.0f;
    }
    explicit QelMaterial(const plat::d3d::Material& m) : material(m) {}
    virtual ~QelMaterial() = default;
    QelMaterial(const QelMaterial&) = default;
    QelMaterial& operator=(const QelMaterial&) = default;

    plat::d3d::Material material;
};
