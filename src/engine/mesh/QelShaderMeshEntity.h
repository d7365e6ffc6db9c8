#pragma once
// The mesh entities the shaders skin (type 2, type 16 with a value of its callers', type 19
// the membrane meshes with their pair of values), made when the device skins with shaders
// and, for type 19, whenever a mesh node carries render value A.
#include <cstdint>

#include "engine/mesh/QelMeshEntity.h"

class QelShaderMeshEntity : public QelMeshEntity {
public:
    static constexpr int32_t kType = 2;
    static constexpr float kShadingOff = 0.5f;
    static constexpr float kShadingOn = 1.0f;

    using QelMeshEntity::QelMeshEntity;
    int32_t GetType() const override { return kType; }
    // The flag, and the shading factor 1.0 while it is set, 0.5 while it is clear.
    void SetShadingFlag(uint8_t on) override {
        QelMeshEntity::SetShadingFlag(on);
        m_fShadingFactor = on ? kShadingOn : kShadingOff;
    }
    float GetShadingFactor() const { return m_fShadingFactor; }

private:
    float m_fShadingFactor = kShadingOff;
};

class QelShaderValueMeshEntity : public QelShaderMeshEntity {
public:
    static constexpr int32_t kType = 16;

    using QelShaderMeshEntity::QelShaderMeshEntity;
    ~QelShaderValueMeshEntity() override { m_nValue = 0; }
    int32_t GetType() const override { return kType; }
    uint32_t GetValue() const override { return m_nValue; }
    void SetValue(uint32_t value) override { m_nValue = value; }

    const QelFxMaterial* GetFxMaterial() const override { return m_bFxMaterial ? &m_FxMaterial : nullptr; }
    void SetFxRenderSettings(const QelFxMaterial& settings) override {
        m_FxMaterial = settings;
        m_bFxMaterial = true;
    }

private:
    QelFxMaterial m_FxMaterial;
    bool m_bFxMaterial = false;
    uint32_t m_nValue = 0;
};

// The membrane meshes: pair value 1 is the membrane kind the membrane group draws by.
class QelShaderPairMeshEntity : public QelShaderMeshEntity {
public:
    static constexpr int32_t kType = 19;

    QelShaderPairMeshEntity() { m_fFactorF = 1.0f; }
    explicit QelShaderPairMeshEntity(const MoString& name) : QelShaderMeshEntity(name) { m_fFactorF = 1.0f; }
    int32_t GetType() const override { return kType; }
    void SetPairValue1(uint16_t value) override { m_nPair1 = value; }
    uint16_t GetPairValue1() const override { return m_nPair1; }
    void SetPairValue2(uint16_t value) override { m_nPair2 = value; }
    uint16_t GetPairValue2() const override { return m_nPair2; }

private:
    uint16_t m_nPair1 = 1;
    uint16_t m_nPair2 = 1;
};
