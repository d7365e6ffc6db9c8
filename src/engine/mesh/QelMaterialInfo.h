#pragma once
// One sub-mesh record of a mesh file: its 16-bit index buffer (with, on a device without a
// managed pool, a copy in system memory that survives a reset), its face and index counts,
// the material flags and the nine texture and material names the mesh reader fills.
//
// The flags in their order: the blend flag (material flag 2: the render queue's alpha flag,
// drawn blended or alpha-tested), the two-sided flag (material flag 1: drawn without culling
// and picked from both sides), whether the fourth texture may be used, the glow flag (drawn
// by the glow group) and the alpha-test flag (material flag 3).
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/Device.h"

class QelMaterialInfo {
public:
    // The names in their order.
    enum Name : int {
        kDiffuse = 0,
        kSecond = 1,
        kSpecular = 2,  // the title + "_s.dds"
        kFourth = 3,    // the normal map the bump option switches on
        kSkinUn = 4,    // "_un.dds"
        kSkinEn = 5,    // "_en.dds"
        kCross = 6,     // "_x.dds"
        kGlow = 7,      // a glow node's diffuse name
        kReflect = 8,   // "_r.dds"
        kNameCount = 9,
    };
    static constexpr uint32_t kIndexFormat = plat::d3d::FMT_INDEX16;

    QelMaterialInfo() = default;
    // Releases both index buffers.
    virtual ~QelMaterialInfo();
    QelMaterialInfo(const QelMaterialInfo&) = delete;
    QelMaterialInfo& operator=(const QelMaterialInfo&) = delete;

    uint16_t GetTriangleCount() const { return m_nPrimitiveCount; }
    // Stores the index count, index size 2 and the 16-bit format, and creates the device
    // index buffer of count x 2 bytes with the usage and pool; the creation's result.
    plat::d3d::Result CreateIndexBuffer(plat::d3d::Device* device, uint16_t indexCount, uint32_t usage,
                                        plat::d3d::Pool pool);
    // The system-memory copy, when there is none: index size x index count bytes, no usage,
    // the record's format. The creation's result (OK when it exists).
    plat::d3d::Result CreateIndexCopy(plat::d3d::Device* device);
    // The copy into the device buffer (after the buffers were made again): 1 without a copy,
    // else the result of the last lock.
    plat::d3d::Result RestoreIndices();
    // The device buffer into the copy: 1 without a copy, else the result of the last lock.
    plat::d3d::Result BackupIndices();

    const MoString& GetName(Name name) const { return m_Names[name]; }

    plat::d3d::IndexBuffer* m_pIndexBuffer = nullptr;
    plat::d3d::IndexBuffer* m_pIndexCopy = nullptr;
    uint16_t m_nPrimitiveCount = 0;
    uint16_t m_nIndexCount = 0;
    uint16_t m_nIndexSize = 0;
    uint32_t m_nIndexFormat = kIndexFormat;
    uint8_t m_bAlpha = 0;
    uint8_t m_bTwoSided = 0;
    uint8_t m_bFourthUsable = 0;
    uint8_t m_bGlow = 0;
    uint8_t m_bAlphaTest = 0;
    MoString m_Names[kNameCount];
};
