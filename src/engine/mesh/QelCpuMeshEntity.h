#pragma once
// The mesh entities skinned on the CPU (type 1, and type 17 with a value of its own), made
// when the device skins without shaders: they keep a bone palette of their own, 16-byte
// aligned, and move the vertices of their CPU-skinned buffer (QelSimpleVertexBuffer.h) into
// its output buffer, which the fixed-function path draws.
#include <cstdint>

#include "engine/mesh/QelMeshEntity.h"

class QelSimpleVertexBuffer;

class QelCpuMeshEntity : public QelMeshEntity {
public:
    static constexpr int32_t kType = 1;

    using QelMeshEntity::QelMeshEntity;
    // The palette freed, then the mesh entity.
    ~QelCpuMeshEntity() override;
    int32_t GetType() const override { return kType; }
    // The base attachment, then a palette of bone-count matrices for a skinned mesh.
    bool AttachMeshNodeData(QelExportedMesh* data, bool namesOnly, MoString* message) override;
    // A skinned mesh's lines come from the skinned output buffer.
    void DrawNormals() override;

    // Skin the vertices of a format-0 (UpdateVertex) or format-1 (UpdateColorVertex) buffer
    // into its output buffer: weighted sums of the links' palette matrices, no renormalising,
    // links at or beyond the bone count skipped; texture coordinates (and the colour) copied.
    // When a lock fails nothing is skinned that time (one line per entity).
    void UpdateVertex() { Skin(false); }
    void UpdateColorVertex() { Skin(true); }

    const Matrix* GetBonePalette() const { return m_pBonePalette; }

private:
    void Skin(bool colour);
    QelSimpleVertexBuffer* CpuBuffer() const;
    void FreePalette();

    Matrix* m_pBonePalette = nullptr;
    bool m_bLockWarned = false;
};

// Type 17: skinned on the CPU with a value of its callers'.
class QelCpuValueMeshEntity : public QelCpuMeshEntity {
public:
    static constexpr int32_t kType = 17;

    using QelCpuMeshEntity::QelCpuMeshEntity;
    ~QelCpuValueMeshEntity() override { m_nValue = 0; }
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
