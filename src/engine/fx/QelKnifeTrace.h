#pragma once
// One weapon trace: the ribbon a swung blade leaves in the air. Each update samples the
// blade's two points in world space (five interpolated pairs between the previous and the
// current matrix), keeps the newest 60 samples and rebuilds the triangle strip. A weapon
// that moves without turning neither grows nor draws. The weapon-trace manager draws the
// strip with the trace's texture.
#include <cstdint>
#include <memory>

#include "common/string/MoString.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/D3DXMath.h"

class QelKnifeTrace {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;
    using Quaternion = plat::d3dx::Quaternion;

    static constexpr uint32_t kCapacity = 200;
    static constexpr uint32_t kSamplesKept = 60;
    static constexpr uint32_t kPairsPerUpdate = 5;
    // A change of the rotation's w below this is no turn.
    static constexpr float kTurnEpsilon = 0.000002f;

    struct Vertex {
        float x, y, z, u, v;
    };
    static_assert(sizeof(Vertex) == 20);

    explicit QelKnifeTrace(const float parameters[4]);
    virtual ~QelKnifeTrace() = default;
    QelKnifeTrace(const QelKnifeTrace&) = delete;
    QelKnifeTrace& operator=(const QelKnifeTrace&) = delete;

    // Point B (the blade's tip side) and point A, in the weapon node's frame.
    void SetBladePoints(const Vector3& pointB, const Vector3& pointA);
    const Vector3& GetPointB() const { return m_PointB; }
    const Vector3& GetPointA() const { return m_PointAReference; }
    // Samples the blade at the new world matrix; true when a strip was built (the trace then
    // wants drawing this frame).
    bool Update(const Matrix& world);
    // The samples start over.
    void Restart();
    // The texture of that name from the shader manager replaces the one held (the old one
    // released, the new one counted); without a shader manager or the file the trace holds
    // none and draws untextured.
    void SetTexture(const MoString& name);
    plat::d3d::BaseTexture* GetTexture() const { return m_Texture ? m_Texture->GetTexture() : nullptr; }
    const QelRscHandle<QelShaderTxtr>& GetTextureHandle() const { return m_Texture; }

    uint32_t GetSampleCount() const { return m_nCount; }
    const Vector3& GetSample(uint32_t i) const { return m_Samples[i]; }
    const Vertex& GetVertex(uint32_t i) const { return m_Vertices[i]; }
    bool IsFirstSample() const { return m_bFirstSample != 0; }
    const float* GetParameters() const { return m_Parameters; }

private:
    void Append(const Matrix& m);
    void BuildStrip();

    uint32_t m_nValue = 0;
    Vector3 m_PointAReference{0.0f, 0.0f, 0.0f};
    Vector3 m_PointA{0.0f, 0.0f, 0.0f};
    Vector3 m_PointB{0.0f, 0.0f, 0.0f};
    Matrix m_Current;
    Matrix m_Previous;
    Quaternion m_PreviousRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float m_Parameters[4];
    uint32_t m_bFirstSample = 1;
    uint32_t m_nCapacity = kCapacity;
    uint32_t m_nCount = 0;
    std::unique_ptr<Vector3[]> m_Samples;
    std::unique_ptr<Vertex[]> m_Vertices;
    QelRscHandle<QelShaderTxtr> m_Texture;
    uint32_t m_nSamplesKept = kSamplesKept;
};
