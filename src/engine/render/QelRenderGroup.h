#pragma once
// A render group draws one class of mesh pieces with one effect set-up. The shader render
// queue owns 22 of them and fills them every frame with draw records (QelRenderMeshItem, one
// per visible sub-mesh); each group binds its vertex declaration and effect once and draws
// its records. Two families derive from this base: the container groups (Solid, Bump,
// FxGpu), whose two containers hold and draw the records, and the sorted groups
// (Transparent, Membrane, Glow), which keep the records themselves from far to near.
//
// The queue holds a group's lock while it adds records to it (from the worker pool's
// threads) and while it draws it. Drop takes a record out before the record is freed.
//
// The values the groups share live here, one each: the view-projection and view matrices
// the queue and the Solid and Bump groups write before drawing, the bone palette the sorted
// groups fill, and the height-ambient factor of the lighting constants. They are used on the
// main thread only.
#include <cstdint>

#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelCamera;
class QelMeshEntity;
class QelShaderData;
struct QelRenderMeshItem;

class QelRenderGroup {
public:
    using Matrix = plat::d3dx::Matrix;

    // Bones one palette holds.
    static constexpr uint32_t kBonePaletteSize = 256;

    QelRenderGroup();
    virtual ~QelRenderGroup();
    QelRenderGroup(const QelRenderGroup&) = delete;
    QelRenderGroup& operator=(const QelRenderGroup&) = delete;

    // ---- The operations in their slot order ----
    // Stores the id; a negative id succeeds with no shader, another finds the predefined
    // effect of that id (false when there is none).
    virtual bool SetShader(int32_t id);
    // The lookup again by the stored id (after the shader manager rebuilt its shaders or the
    // shader model changed).
    virtual void ResetShader() { SetShader(m_nShaderId); }
    virtual void Clear() = 0;
    virtual void Add(QelRenderMeshItem* cell) {}
    // Takes every entry of the record out of the group (the caller holds the lock).
    virtual void Drop(QelRenderMeshItem* cell) {}
    virtual void Render(QelCamera* camera, int32_t arg1, int32_t arg2) = 0;

    void SetDeclaration(plat::d3d::VertexDeclaration* declaration) { m_pDeclaration = declaration; }
    plat::d3d::VertexDeclaration* GetDeclaration() const { return m_pDeclaration; }
    QelThreadLock& GetLock() { return m_Lock; }
    // A number of its own, never given to another group of the process.
    uint64_t GetSerial() const { return m_nSerial; }
    // Under the lock of the group of that serial, Drop(cell); nothing when that group no
    // longer exists.
    static void DropFromLiveGroup(uint64_t serial, QelRenderMeshItem* cell);
    bool IsEmpty() const { return m_bEmpty != 0; }
    int32_t GetShaderId() const { return m_nShaderId; }
    QelShaderData* GetShaderData() const { return m_pShaderData; }

    // ---- The shared values ----
    static Matrix& ViewProjection() { return s_ViewProjection; }
    static Matrix& View() { return s_View; }
    static Matrix* BonePalette() { return s_BonePalette; }
    static float GetHeightAmbientFactor() { return s_fHeightAmbientFactor; }
    static void SetHeightAmbientFactor(float k) { s_fHeightAmbientFactor = k; }
    // The mesh effects' per-item switches as integers, in the form of the shader model.
    static void SetFeatureSwitches(QelShaderData* s, const QelRenderMeshItem& item);
    // MeshRGBA (its alpha x 0.8 below 1), SkinRGB and, for a merged entity or one with a
    // customize mark, HairRGB (its fourth value 1 when the entity takes the hair colour).
    static void SetEntityColours(QelShaderData* s, QelMeshEntity* entity);
    // The camera brought up to date (Update, then the projection of its kind) and view x
    // projection stored as the shared view-projection.
    static void StoreViewProjection(QelCamera* camera);

protected:
    // The device taken from the render device at construction (again later when there was
    // none yet).
    plat::d3d::Device* D3DDevice();
    // The predefined effect of an id when it has its effect; null otherwise.
    static QelShaderData* FindShader(int32_t id);

    plat::d3d::Device* m_pDevice = nullptr;
    plat::d3d::VertexDeclaration* m_pDeclaration = nullptr;
    uint8_t m_bEmpty = 1;
    int32_t m_nShaderId = -1;
    QelShaderData* m_pShaderData = nullptr;
    QelThreadLock m_Lock;

private:
    uint64_t m_nSerial = 0;
    static inline Matrix s_ViewProjection{};
    static inline Matrix s_View{};
    static inline Matrix s_BonePalette[kBonePaletteSize]{};
    // The lighting constants' factor of light from above; the effect containers use the same.
    static inline float s_fHeightAmbientFactor = 0.5f;
};
