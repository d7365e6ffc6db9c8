#pragma once
// Cull results as the render interface keeps them: besides the core's lists, one billboard
// index buffer per base tree, covering the slots of every visible cell in one range.
#include <cstdint>

#include "vegetation/buffers/CGeometryBufferRI.h"
#include "vegetation/core/CMap.h"
#include "vegetation/forest/SForestCullResults.h"

namespace Dendra {

class CTreeRI;

struct SBillboardIbo {
    CGeometryBufferRI m_cBuffer;  // indices only, 32-bit
    int32_t m_nCount = 0;         // indices to draw
    int32_t m_nLowestVertex = 0;
    int32_t m_nVertexRange = 0;
};

class SForestCullResultsRI : public SForestCullResults {
public:
    SForestCullResultsRI() : m_mBillboardIbos(10) {}
    ~SForestCullResultsRI() override { DestroyBillboardIbos(); }

    // Makes one index buffer for every tree with billboards, sized for `cellCapacity` cells of
    // 40 instances with all the billboard kinds the tree keeps in its slots, then reserves the
    // cell lists. The per-cell instance count is fixed at 40; that argument is not read.
    bool InitBillboardIndexBuffers(const CArray<CTree*>* registry, int32_t numTrees, int32_t cellCapacity,
                                   int32_t maxInstancesPerTreePerCell, bool horizontal) override;
    void DestroyBillboardIbos() { m_mBillboardIbos.clear(); }
    // A tree's record, made with its buffer when missing; null when none could be made.
    SBillboardIbo* MakeBillboardIbo(CTreeRI* tree, int32_t cellCapacity, bool leafCardsAsQuads);

    CMap<const CTreeRI*, SBillboardIbo> m_mBillboardIbos;
};

}  // namespace Dendra
