/*
 * Sets a light's direction. A vertical vector first gets a small z, then the result is normalised
 * into both direction fields.
 */
#include "engine/light/QelSunLight.h"

void QelSunLight::SetDirection(QelLight* light, const plat::d3dx::Vector3& direction) {
    plat::d3dx::Vector3 d = direction;
    if (d.x == 0.0f && d.z == 0.0f) d.z = kVerticalNudge;
    plat::d3dx::Vec3Normalize(&d, &d);
    light->direction = d;
    light->directionCopy = d;
}
