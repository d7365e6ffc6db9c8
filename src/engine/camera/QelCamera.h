#pragma once
// A camera gives the world its view and projection matrices and the six frustum planes
// that culling tests boxes against. Dirty flags drive all recomputation: setters mark the
// view or projection dirty, Update and UpdateProjection clean them and mark the frustum
// dirty, UpdateFrustum cleans the frustum. The world refreshes each camera once per frame
// before its scene walk; the walk's jobs then only read the planes (CullAABB), from any
// thread.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/D3DXMath.h"

class QelWorld;
class QelAABB;
class QelShaderData;

class QelCamera {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;
    using Plane = plat::d3dx::Plane;

    enum Kind : int32_t { kFree = 0, kGame = 1 };
    enum PlaneIndex : int { kLeft = 0, kRight, kBottom, kTop, kFar, kNear, kPlanes };
    // CullAABB's answers.
    enum Cull : int32_t { kOutside = 0, kInside = 1, kIntersecting = 2 };

    static constexpr float kDefaultFieldOfView = 0.7853982f;
    static constexpr float kWideFieldOfView = 0.8377579f;  // 48 degrees
    static constexpr float kDefaultAspect = 1.333f;
    static constexpr float kDefaultNear = 1.0f;
    static constexpr float kDefaultFar = 250.0f;
    static constexpr float kDefaultFurtherDistance = 3200.0f;
    static constexpr float kDefaultOrthoSize = 1000.0f;
    static constexpr float kOrthoNear = 0.0f;
    static constexpr float kOrthoFar = 30000.0f;
    static constexpr int32_t kDefaultShadowMode = 2;
    // The predefined terrain effect's id.
    static constexpr int32_t kTerrainShader = 0;
    // The render device's shadow setting of perspective shadow maps.
    static constexpr int32_t kShadowMapMode = 3;

    QelCamera(const MoString& name, QelWorld* world, int32_t kind);
    virtual ~QelCamera();
    QelCamera(const QelCamera&) = delete;

    virtual void SetDirection(const Vector3& direction) = 0;
    virtual Vector3 GetDirection() = 0;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual void SetLookAt(const Vector3& point) = 0;
    virtual Vector3 GetPosition() = 0;
    virtual Vector3 GetLookAt() = 0;
    virtual void Update() = 0;
    virtual void UpdateProjection();
    virtual void UpdateFrustum();
    virtual void UpdateView() = 0;
    virtual void UpdateOrthoFrustum();
    virtual void UpdateOrthoProjection();
    virtual void EndScript() {}
    virtual Vector3 GetMoveEnd() { return {0.0f, 0.0f, 0.0f}; }
    virtual void SetMoveEnd(const Vector3& point) {}

    // Runs Update, then copies the view matrix.
    void GetViewMatrix(Matrix* out);
    // The projection after its refresh.
    const Matrix& GetProjMatrix();
    // 0 outside, 1 inside, 2 intersecting the frustum; 1 with culling off, 2 for an empty
    // box (one without bounds).
    int32_t CullAABB(const QelAABB& box) const;
    // The same for a box given by its corners; an unbounded box intersects.
    int32_t CullBox(const Vector3& min, const Vector3& max, bool unbounded) const;

    // The terrain shader of the frame: the predefined terrain effect (the shader-model-2 one
    // below shader model 3); technique and pass start over. False without the effect.
    bool InitTerrainShader();
    // Switches to the technique of the kind ("TerrainSplatting" for 2, "TerrainOneTexture"
    // otherwise) with the camera's and the lights' parameters, and to the pass; nothing when
    // both are current. The effect, or null without one.
    QelShaderData* BeginTerrainTechnique(int32_t kind, int32_t pass);
    // Ends a begun terrain effect (pass, textures, effect) and drops the camera's hold on it.
    void EndTerrainShader();
    // The shadow map's texture matrix, depth texture and darkness on the effect.
    static void SetShadowMapParameters(QelShaderData* shader);
    QelShaderData* GetTerrainShader() const { return m_pTerrainShader; }
    int32_t GetTerrainTechnique() const { return m_nTerrainTechnique; }
    int32_t GetTerrainPass() const { return m_nTerrainPass; }

    // Always 48 degrees.
    void SetFieldOfView();
    // The whole perspective at once: field of view, aspect, near and far distances for the
    // projection and the culling far distance for the frustum.
    void SetProjection(float fieldOfView, float aspect, float nearDistance, float farDistance, float cullingFar);
    void SetAspect(float aspect);
    void SetFar(float distance);
    void SetCullingFar(float distance);
    void SetPerspective(bool on);
    void SetCullingOff(bool off) { m_bCullingOff = off ? 1 : 0; }
    void SetUpVector(const Vector3& up);
    const Vector3& GetUpVector() const { return m_Up; }
    // A view kept earlier put back, with its dirty mark (the water passes move the camera
    // and give it back as it was).
    void RestoreView(const Matrix& view, bool dirty) {
        m_View = view;
        m_bViewDirty = dirty ? 1 : 0;
        m_bFrustumDirty = 1;
    }
    // The far distance a scene manager gives the camera before it collects for it, and the
    // flag that it collected.
    void SetCollectFarDistance(float distance) { m_fFurtherDistance[0] = distance; }
    float GetCollectFarDistance() const { return m_fFurtherDistance[0]; }
    void SetCollectFlag(bool on) { m_bCollect = on ? 1 : 0; }
    bool GetCollectFlag() const { return m_bCollect != 0; }

    // The camera's render kind: 1 makes the terrain draw every patch with its colour map;
    // the water's reflection pass sets 1 or 2 and gives the old value back.
    int32_t GetValue() const { return m_nValue; }
    void SetValue(int32_t value) { m_nValue = value; }
    // Passes that want no terrain clear it.
    bool GetDrawFlag() const { return m_bDraw != 0; }
    void SetDrawFlag(bool on) { m_bDraw = on ? 1 : 0; }

    const MoString& GetName() const { return m_strName; }
    QelWorld* GetWorld() const { return m_pWorld; }
    int32_t GetKind() const { return m_nKind; }
    int32_t GetShadowMode() const { return m_nShadowMode; }
    void SetShadowMode(int32_t mode) { m_nShadowMode = mode; }
    float GetFieldOfView() const { return m_fFieldOfView; }
    float GetAspect() const { return m_fAspect; }
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    float GetCullingFar() const { return m_fCullingFar; }
    float GetOrthoSize() const { return m_fOrthoSize; }
    bool IsPerspective() const { return m_bPerspective != 0; }
    const Plane& GetPlane(int index) const { return m_Planes[index]; }
    const Matrix& GetView() const { return m_View; }
    const Matrix& GetProjection() const { return m_Projection; }
    bool IsViewDirty() const { return m_bViewDirty != 0; }
    bool IsProjectionDirty() const { return m_bProjectionDirty != 0; }
    bool IsFrustumDirty() const { return m_bFrustumDirty != 0; }
    void MarkViewDirty() { m_bViewDirty = 1; }
    void SetClampOff(bool off) { m_bClampOff = off ? 1 : 0; }
    // Matrices made elsewhere (the shadow map's light camera): both kept as given, neither
    // rebuilt until a setter marks it again.
    void SetMatrices(const Matrix& view, const Matrix& projection) {
        m_View = view;
        m_Projection = projection;
        m_bViewDirty = 0;
        m_bProjectionDirty = 0;
        m_bFrustumDirty = 1;
    }

protected:
    // Copies every value; the kinds copy through it, keeping their own name (CopyFrom).
    QelCamera& operator=(const QelCamera&) = default;
    // The planes from the columns of m, normalised, in the order left, right, bottom, top,
    // far, near.
    void PlanesFrom(const Matrix& m);

    uint8_t m_bCullingOff = 0;
    uint8_t m_bCollect = 0;
    int32_t m_nShadowMode = kDefaultShadowMode;
    int32_t m_nValue = 0;
    uint8_t m_bDraw = 1;
    QelShaderData* m_pTerrainShader = nullptr;
    int32_t m_nTerrainPass = -1;
    int32_t m_nTerrainTechnique = 0;
    int32_t m_nKind;
    Vector3 m_Up{0.0f, 1.0f, 0.0f};
    MoString m_strName;
    QelWorld* m_pWorld;
    float m_fFieldOfView = kDefaultFieldOfView;
    float m_fAspect = kDefaultAspect;
    float m_fNear = kDefaultNear;
    float m_fFar = kDefaultFar;
    float m_fCullingFar = kDefaultFar;
    float m_fFurtherDistance[2] = {kDefaultFurtherDistance, kDefaultFurtherDistance};
    float m_fOrthoSize = kDefaultOrthoSize;
    uint8_t m_bClampOff = 0;
    uint32_t m_nLastTick = 0;
    Matrix m_Projection;
    Matrix m_View;
    Plane m_Planes[kPlanes] = {};
    uint8_t m_bViewDirty = 1;
    uint8_t m_bProjectionDirty = 1;
    uint8_t m_bFrustumDirty = 1;
    uint8_t m_bPerspective = 1;
    uint8_t m_bSkipOrbit = 0;
};
