#pragma once
// The geometry part of a sub-mesh: one material record of a mesh file with its index buffer
// and primitive count, and the flags drawing reads: two-sided (no culling), glow (drawn by the
// glow group) and alpha (blended or alpha-tested). The mesh reader fills it; the record's
// texture names and index copies come with the mesh subsystem.
#include <cstdint>

#include "platform/render/Device.h"

class QelMaterialInfo {
public:
    QelMaterialInfo() = default;
    virtual ~QelMaterialInfo() = default;
    QelMaterialInfo(const QelMaterialInfo&) = delete;
    QelMaterialInfo& operator=(const QelMaterialInfo&) = delete;

    plat::d3d::IndexBuffer* m_pIndexBuffer = nullptr;
    uint16_t m_nPrimitiveCount = 0;
    uint8_t m_bTwoSided = 0;
    uint8_t m_bGlow = 0;
    uint8_t m_bAlpha = 0;
};
