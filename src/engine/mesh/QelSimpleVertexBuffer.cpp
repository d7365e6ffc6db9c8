/*
 * Holds the CPU-skinned source vertices with their link table and a separate output buffer.
 * SetCount stores the class's stride and vertex format, BuildVertices packs the data through the
 * base's BuildLayout and takes over a given table, and CreateDeviceBuffer sizes the output buffer
 * from that same count and stride, so SetCount comes first.
 */
#include "engine/mesh/QelSimpleVertexBuffer.h"

#include <algorithm>

#include "common/file/MoStreamUtil.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

namespace {

// No link slots and no tangent: plain puts the texture coordinates at 24 and ends at 32 bytes;
// coloured puts its colour at 24, the coordinates at 28, and ends at 36.
constexpr QelVertexLayout kPlain{0, false, false, 32};
constexpr QelVertexLayout kColoured{0, true, false, 36};

}  // namespace

QelSimpleVertexBuffer::QelSimpleVertexBuffer() : QelSimpleVertexBuffer(false) {}

QelSimpleVertexBuffer::QelSimpleVertexBuffer(bool colour)
    : m_nOwnStride(colour ? kColoured.stride : kPlain.stride), m_nOwnFVF(colour ? 0x152 : 0x112), m_bColour(colour) {
    m_nFormatId = colour ? 1 : 0;
}

QelSimpleColorVertexBuffer::QelSimpleColorVertexBuffer() : QelSimpleVertexBuffer(true) {}

QelSimpleVertexBuffer::~QelSimpleVertexBuffer() {
    FreeLinkTable(m_pLinkTable, m_nLinkTableCount);
    m_pLinkTable = nullptr;
    SafeRelease(m_pDeviceBuffer);
}

QelVertexLinkList* QelSimpleVertexBuffer::AllocLinkTable(uint16_t count) {
    // At least one byte is asked for, so a count of 0 still gets an allocation; every list starts
    // value-initialised.
    auto* table = reinterpret_cast<QelVertexLinkList*>(
        MoStreamUtil::AllocBuffer(std::max<size_t>(size_t(count) * sizeof(QelVertexLinkList), 1)));
    for (uint16_t i = 0; i < count; ++i) table[i] = QelVertexLinkList{};
    return table;
}

void QelSimpleVertexBuffer::FreeLinkTable(QelVertexLinkList* table, uint16_t count) {
    if (!table) return;
    for (uint16_t i = 0; i < count; ++i) MoStreamUtil::FreeBuffer(table[i].links);
    MoStreamUtil::FreeBuffer(table);
}

void QelSimpleVertexBuffer::SetCount(uint16_t count) { StoreCount(count, m_nOwnStride, m_nOwnFVF); }

Result QelSimpleVertexBuffer::BuildVertices(const float* positions, const float* normals, const float* texCoords,
                                            const float* colours, const float* tangents,
                                            QelVertexLinkList* links) {
    const Result r =
        BuildLayout(m_bColour ? kColoured : kPlain, positions, normals, texCoords, colours, nullptr, nullptr);
    // The held table passed again is kept, not freed. The table's count is the vertex count at
    // this call, and the table is taken over even when Fill failed.
    if (links && links != m_pLinkTable) {
        FreeLinkTable(m_pLinkTable, m_nLinkTableCount);
        m_pLinkTable = links;
        m_nLinkTableCount = m_nVertexCount;
    }
    return r;
}

Result QelSimpleVertexBuffer::CreateDeviceBuffer(Device* device) {
    // An existing buffer answers OK before the device is checked, so a null device is only an
    // error the first time.
    if (m_pDeviceBuffer) return OK;
    if (!device) return ERR_INVALIDCALL;
    const Pool pool = QelRender::IsD3DEx() ? POOL_DEFAULT : POOL_MANAGED;
    return device->CreateVertexBuffer(uint32_t(m_nVertexCount) * m_nOwnStride, USAGE_WRITEONLY, m_nOwnFVF, pool,
                                      &m_pDeviceBuffer, nullptr);
}
