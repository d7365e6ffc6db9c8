/*
 * Owns range lights and point lights, advances them once per frame, and hands filtered,
 * nearest-first lists to render jobs. UpdateLights turns changes into version counters, and the
 * Collect functions skip work while the caller's cached version still matches. Removed or expired
 * point lights wait in m_ExpiredLights for kExpiredKeepMs before they are freed. Every change
 * asserts that update jobs are not running, because jobs read the lists without a lock. It also
 * maps sun colours and exposure values.
 */
#include "engine/light/QelLightMgr.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelVecMath.h"
#include "platform/time/Clock.h"

QelLightMgr* QelLightMgr::GetInstance() { return QelSingletonPointer<QelLightMgr>::Get(); }

QelLightMgr::QelLightMgr() {
    QelSingletonPointer<QelLightMgr>::Publish(this);
    Reset();
    m_nCycleStart = plat::GetTickCount();
}

QelLightMgr::~QelLightMgr() {
    ClearLights();
    QelSingletonPointer<QelLightMgr>::Withdraw(this);
}

void QelLightMgr::CheckChangeAllowed() const {
    // Jobs collect from these lists without a lock.
    assert(!QelRender::UpdateJobsRunning() && "lights change while update jobs run");
}

void QelLightMgr::Reset() {
    ClearLights();
    m_nLastUpdate = plat::GetTickCount();
    m_fAnimationFactor = 1.0f;
    m_ColourScale[0] = m_ColourScale[1] = m_ColourScale[2] = 1.0f;
    m_nRangeVersion = 0;
    m_nPointVersion = 0;
    m_bRangeChanged = m_bPointChanged = false;
    m_bEnabled = true;
    // Puts the renderer's two light value pairs back to their starting values when a renderer
    // exists.
    if (QelRender* render = QelRender::GetInstance()) {
        render->m_LightValuePairs[0][0] = 0.0f;
        render->m_LightValuePairs[0][1] = 1.0f;
        render->m_LightValuePairs[1][0] = 0.0f;
        render->m_LightValuePairs[1][1] = 150.0f;
    }
}

void QelLightMgr::ClearLights() {
    CheckChangeAllowed();
    m_RangeLights.clear();
    m_PointLights.clear();
    m_ExpiredLights.clear();
}

QelLight* QelLightMgr::AddRangeLight(const Vector3& position, int32_t kind, const MoString& name) {
    CheckChangeAllowed();
    auto light = std::make_unique<QelLight>();
    // Range lights start at full white with kRangeLightRange and the given kind.
    light->range = light->baseRange = kRangeLightRange;
    light->position = light->creationPosition = position;
    light->kind = kind;
    light->name = name;
    for (int i = 0; i < 4; ++i) light->colour[i] = light->baseColour[i] = 1.0f;
    QelLight* added = light.get();
    m_RangeLights.push_back(std::move(light));
    // UpdateLights turns this into a new range version.
    m_bRangeChanged = true;
    return added;
}

QelLight* QelLightMgr::AddPointLight(const float colour[4], const Vector3& position, float lifetime) {
    CheckChangeAllowed();
    auto light = std::make_unique<QelLight>();
    // The base colour keeps the scaled value even above 1, and only the current colour is clamped.
    for (int i = 0; i < 4; ++i) light->colour[i] = light->baseColour[i] = colour[i] * kPointLightColourScale;
    // Collections hand out the current colour with no channel above 1.
    light->ClampColour();
    light->range = light->baseRange = kPointLightRange;
    light->lifetime = lifetime;
    light->position = light->creationPosition = position;
    // Point lights always fade and expire when their lifetime runs out; a lifetime of 0 or less
    // expires on the first update.
    light->kind = QelLight::kFade;
    light->SetChannelMode(kPointLightChannelMode);
    QelLight* added = light.get();
    m_PointLights.push_back(std::move(light));
    m_bPointChanged = true;
    return added;
}

void QelLightMgr::RemovePointLight(QelLight* light) {
    CheckChangeAllowed();
    auto it = std::find_if(m_PointLights.begin(), m_PointLights.end(),
                           [light](const std::unique_ptr<QelLight>& l) { return l.get() == light; });
    if (it != m_PointLights.end()) {
        (*it)->expiryTime = plat::GetTickCount();
        m_ExpiredLights.push_back(std::move(*it));
        m_PointLights.erase(it);
    }
    // Set even when the light was not found, so the point version still moves.
    m_bPointChanged = true;
}

void QelLightMgr::UpdateLights() {
    CheckChangeAllowed();
    const uint32_t now = plat::GetTickCount();
    // The unsigned difference stays correct across tick-counter wraparound; ticks 1000 to 1500
    // give dt 0.5.
    const float dt = float(now - m_nLastUpdate) * 0.001f;
    m_nLastUpdate = now;
    if (m_bRangeChanged) {
        m_bRangeChanged = false;
        ++m_nRangeVersion;
    }
    for (auto it = m_PointLights.begin(); it != m_PointLights.end();) {
        QelLight& light = **it;
        // Point lights advance with factor 1, while range lights below use m_fAnimationFactor.
        light.Advance(dt, 1.0f);
        if (light.expired) {
            light.expiryTime = now;
            m_ExpiredLights.push_back(std::move(*it));
            it = m_PointLights.erase(it);
            m_bPointChanged = true;
            continue;
        }
        // The fade's base colour stays as it was; only the current colour is clamped.
        light.ClampColour();
        ++it;
    }
    for (auto& light : m_RangeLights) light->Advance(dt, m_fAnimationFactor);
    if (m_bPointChanged) {
        m_bPointChanged = false;
        ++m_nPointVersion;
    }
    std::erase_if(m_ExpiredLights, [now](const std::unique_ptr<QelLight>& light) {
        return !light || now - light->expiryTime >= kExpiredKeepMs;
    });
}

void QelLightMgr::Collect(std::vector<QelLight*>* out, const LightList& lights, const Vector3& min,
                          const Vector3& max) {
    // The box is treated as its bounding sphere: min (0,0,0) and max (2,0,0) give centre (1,0,0)
    // and radius 1. A light at (5,0,0) with range 3 reaches 4, and 16 is not above the squared
    // distance 16, so the light is left out.
    const Vector3 centre = qelmath::Scale(qelmath::Add(min, max), 0.5f);
    const float radius = std::sqrt(qelmath::LengthSq(qelmath::Sub(max, min))) * 0.5f;
    auto distanceSq = [&centre](const QelLight* light) {
        return qelmath::LengthSq(qelmath::Sub(light->position, centre));
    };
    for (const auto& light : lights) {
        const float reach = light->range + radius;
        // Matches are appended, so callers clear out first.
        if (reach * reach > distanceSq(light.get())) out->push_back(light.get());
    }
    // The lights are shared by every job that collects: the order is worked out here
    // instead of in their sort keys.
    std::sort(out->begin(), out->end(),
              [&](const QelLight* a, const QelLight* b) { return distanceSq(a) < distanceSq(b); });
}

void QelLightMgr::CollectPointLights(std::vector<QelLight*>* out, int32_t* version, const QelLightMgr* manager,
                                     const Vector3& min, const Vector3& max) {
    const int32_t current = manager->m_nPointVersion.load();
    // When the version is unchanged, out is left as it was.
    if (current == *version) return;
    *version = current;
    out->clear();
    // A disabled manager gives an empty list but still takes the new version.
    if (!manager->m_bEnabled) return;
    Collect(out, manager->m_PointLights, min, max);
}

bool QelLightMgr::CollectRangeLights(std::vector<QelLight*>* out, int32_t* version, const QelLightMgr* manager,
                                     const Vector3& min, const Vector3& max) {
    const int32_t current = manager->m_nRangeVersion.load();
    // Returns whether the list was rebuilt; the point collector gives no such result.
    if (current == *version) return false;
    *version = current;
    out->clear();
    if (!manager->m_bEnabled) return true;
    Collect(out, manager->m_RangeLights, min, max);
    return true;
}

void QelLightMgr::SetColourScale(float r, float g, float b) {
    // Each channel scale is capped at 1, with no lower bound.
    m_ColourScale[0] = std::min(r, 1.0f);
    m_ColourScale[1] = std::min(g, 1.0f);
    m_ColourScale[2] = std::min(b, 1.0f);
}

void QelLightMgr::SetExposureMidpoint(float x) {
    // x=0.5 gives 0.2 and 1.8; x at or below 0 becomes 1/6, giving 0.12 and 5.4; capping x at
    // 0.999 keeps 1 - x above zero.
    if (x <= 0.0f) x = 1.0f / 6.0f;
    if (x >= 1.0f) x = 0.999f;
    m_Exposure[0] = 0.1f / (1.0f - x);
    m_Exposure[1] = 0.9f / x;
}

void QelLightMgr::MapSunIntensity(float* value, float x) const {
    // First mode: a constant 0.18 up to x=0.088, then linear, so x=1 gives 0.912 x 0.785 + 0.18,
    // about 0.896.
    if (!m_bSecondMode) {
        *value = x > 0.088f ? (x - 0.088f) * 0.785f + 0.18f : 0.18f;
        return;
    }
    // In the second mode, an x between 0.3 and 0.7 leaves *value as the caller passed it.
    if (x <= 0.3f)
        *value = 2.0f * x;
    else if (x >= 0.7f)
        *value = x > 0.912f ? (x - 0.912f) * 2.0f + 0.83f : 0.83f;
}

void QelLightMgr::ComputeSunColours(float lightColour[3], float ambient[3], float factors[4],
                                    const QelLightMgr* manager, bool night, float t, const float c[4]) {
    // s = 20t² + 10t + 1, so t=0 gives 1 and t=0.5 gives 11.
    const float s = (20.0f * t + 10.0f) * t + 1.0f;
    if (night) {
        // At night each channel from c is clamped into a narrow band and scaled by 1.5, and
        // ambient and factors are fixed.
        const float r = std::clamp((0.7f - 1.0f / s) * 0.06f + c[0], 0.374f, 0.424f);
        const float k = 1.0f - 2.0f / s;
        const float g = std::clamp(c[1] - 0.3f * k, 0.047f, 0.231f);
        const float b = std::clamp(c[2] - 0.4f * k, 0.553f, 0.941f);
        lightColour[0] = 1.5f * r, lightColour[1] = 1.5f * g, lightColour[2] = 1.5f * b;
        ambient[0] = 0.143f, ambient[1] = 0.2496f, ambient[2] = 0.715f;
        factors[0] = 2.5f, factors[1] = 2.5f, factors[2] = 2.0f, factors[3] = 1.0f;
        return;
    }
    const float p1 = manager->m_DayColour[1], p2 = manager->m_DayColour[2];
    // By day, green and blue are divided by a blend of 1 and s weighted by the day colour; with p1
    // = 0 or s = 1 the divisor is 1, so green is c[1] clamped to 0.36..1.
    const float g = std::clamp(c[1] / (p1 * s + (1.0f - p1)), 0.36f, 1.0f);
    const float b = std::clamp(c[2] / (p2 * s * 0.8333333f + (1.0f - p2)), 0.0f, 1.0f);
    lightColour[0] = 1.1f, lightColour[1] = 1.1f * g, lightColour[2] = 1.1f * b;
    ambient[0] = 0.275f, ambient[1] = 0.275f, ambient[2] = 0.44f;
    factors[0] = 3.2f, factors[1] = 3.2f, factors[2] = 3.0f, factors[3] = 1.0f;
}
