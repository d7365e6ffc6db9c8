#pragma once
// The owner of every light of the world: the sun, the range lights that zone files place
// (they stay until the zone is left) and the point lights of characters and skills (they
// fade, expire, and wait 30001 ms in the expired list before they are deleted, so that a
// pointer still held by a collected list or its creator stays valid). Once per frame the
// world advances them; scene nodes, mesh entities and terrain patches collect the lights
// that reach their box, nearest first. It also carries the fields of the day/night cycle
// that the terrain's environment step advances.
//
// Threads: collections run in the worker pool's jobs and only read the lights; adding,
// removing and UpdateLights happen on the main thread while no job runs (checked in debug
// builds). The list versions change by interlocked increments, so a job comparing its
// version sees either value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/light/QelLight.h"

class QelLightMgr {
public:
    using Vector3 = plat::d3dx::Vector3;
    using LightList = std::vector<std::unique_ptr<QelLight>>;

    static constexpr float kRangeLightRange = 300.0f;
    static constexpr float kPointLightRange = 50.0f;
    static constexpr float kPointLightColourScale = 0.5f;
    static constexpr float kDefaultShadowDarkness = 0.5f;
    static constexpr uint16_t kPointLightChannelMode = 3;
    // How long an expired point light is kept before it is deleted.
    static constexpr uint32_t kExpiredKeepMs = 30001;
    static constexpr uint32_t kDefaultCycleMs = 3600000;

    QelLightMgr();
    virtual ~QelLightMgr();
    QelLightMgr(const QelLightMgr&) = delete;
    QelLightMgr& operator=(const QelLightMgr&) = delete;
    static QelLightMgr* GetInstance();

    // Deletes every light and sets the per-zone state back.
    void Reset();
    // Deletes every light of the three lists (a zone is left or changed).
    void ClearLights();
    QelLight* AddRangeLight(const Vector3& position, int32_t kind, const MoString& name);
    QelLight* AddPointLight(const float colour[4], const Vector3& position, float lifetime);
    // Moves a point light to the expired list; in every case the point lights count as
    // changed.
    void RemovePointLight(QelLight* light);
    // The per-frame step: advances every light, moves expired point lights aside, clamps
    // the point lights' colours, counts the versions up and deletes old expired lights.
    void UpdateLights();

    // The lights whose range reaches the box (min, max), nearest first, into `out`; nothing
    // happens while `version` equals the list's version. The range variant answers false
    // then, true otherwise.
    static void CollectPointLights(std::vector<QelLight*>* out, int32_t* version, const QelLightMgr* manager,
                                   const Vector3& min, const Vector3& max);
    static bool CollectRangeLights(std::vector<QelLight*>* out, int32_t* version, const QelLightMgr* manager,
                                   const Vector3& min, const Vector3& max);

    // The day and night cycle at the tick `now`: the sun's direction, day or night light
    // blended over a hundredth of the cycle, the global ambient and the fog colour. A fixed
    // sun only reports full brightness.
    void UpdateSun(uint32_t now);
    // The horizon factor of a sun direction: 0 straight down (or up), 1 at the horizon.
    static float HorizonFactor(const Vector3& direction);

    // Each component clamped to at most 1.
    void SetColourScale(float r, float g, float b);
    // x <= 0 becomes 1/6 and x >= 1 becomes 0.999; the first exposure pair becomes
    // (0.1 / (1 - x), 0.9 / x).
    void SetExposureMidpoint(float x);
    // The sun intensity curve of the day/night step.
    void MapSunIntensity(float* value, float x) const;
    // The sun's light and ambient colours and the four factors for night or day at t.
    static void ComputeSunColours(float lightColour[3], float ambient[3], float factors[4], const QelLightMgr* manager,
                                  bool night, float t, const float colour[4]);

    QelLight& GetSunLight() { return m_SunLight; }
    const LightList& GetRangeLights() const { return m_RangeLights; }
    const LightList& GetPointLights() const { return m_PointLights; }
    const LightList& GetExpiredLights() const { return m_ExpiredLights; }
    int32_t GetRangeVersion() const { return m_nRangeVersion.load(); }
    int32_t GetPointVersion() const { return m_nPointVersion.load(); }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool on) { m_bEnabled = on; }
    float GetAnimationFactor() const { return m_fAnimationFactor; }
    void SetAnimationFactor(float f) { m_fAnimationFactor = f; }
    const float* GetColourScale() const { return m_ColourScale; }
    const float* GetExposure() const { return m_Exposure; }
    bool IsSecondMode() const { return m_bSecondMode; }
    void SetSecondMode(bool on) { m_bSecondMode = on; }

    // The day/night fields the environment step reads and writes.
    uint32_t m_nCycleStart = 0;
    uint32_t m_nCycleLength = kDefaultCycleMs;
    float m_SunAngles[2] = {0.4101523f, 0.7941247f};
    float m_DayColour[4] = {0.03f, 0.3f, 0.8f, 0.4f};
    float m_NightColour[4] = {0.374f, 0.231f, 0.941f, 1.0f};
    float m_fDayNightValue = 0.0f;
    // Set by a zone whose sun light is fixed: the sun keeps the zone's direction and colour
    // instead of following the day cycle.
    uint8_t m_bSunFixed = 0;
    // While set the game clock no longer moves the sun (the zone skips UpdateSun).
    uint8_t m_bSunFrozen = 0;
    // The cycle's state of the last UpdateSun.
    uint32_t m_nElapsed = 0;
    uint8_t m_bNight = 0;
    uint8_t m_bTransition = 0;
    uint32_t m_nTransitionStart = 0;
    float m_DayLightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_LastColourA[3] = {0.0f, 0.0f, 0.0f};
    float m_LastColourB[3] = {0.0f, 0.0f, 0.0f};
    float m_LastColourC[3] = {0.0f, 0.0f, 0.0f};
    float m_fLastSunHeight = 0.4f;
    uint8_t m_bDescending = 1;
    float m_fBrightness = 1.0f;
    float m_fHorizonFactor = 0.0f;
    Vector3 m_vSunDirection{0.0f, -1.0f, 0.0f};
    // Cleared while a render-to-texture target draws under its own light, set again after.
    uint8_t m_bSunUpdated = 1;
    // How much a shadowed point loses of the sun's light (the shadow receivers' darkening).
    float m_fShadowDarkness = kDefaultShadowDarkness;

private:
    static void Collect(std::vector<QelLight*>* out, const LightList& lights, const Vector3& min, const Vector3& max);
    void CheckChangeAllowed() const;

    QelLight m_SunLight;
    LightList m_RangeLights;
    LightList m_PointLights;
    LightList m_ExpiredLights;
    uint32_t m_nLastUpdate = 0;
    std::atomic<int32_t> m_nRangeVersion{0};
    std::atomic<int32_t> m_nPointVersion{0};
    bool m_bRangeChanged = false;
    bool m_bPointChanged = false;
    bool m_bEnabled = true;
    float m_fAnimationFactor = 1.0f;
    float m_Exposure[4] = {0.7752996f, 2.123502f, 0.4f, 2.123502f};
    float m_ColourScale[3] = {1.0f, 1.0f, 1.0f};
    bool m_bSecondMode = false;
};
