#pragma once
// Grass as square cells around the camera. Blades are not stored: each cull finds the cells
// the view sees up to the end distance, creates the ones that came into view, evicts the ones
// that left it and lists what the render interface must fill, reuse and draw.
#include <cstdint>

#include "vegetation/core/CArray.h"
#include "vegetation/core/CMap.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/forest/CCellBase.h"
#include "vegetation/wind/CWind.h"

namespace Dendra {

class CCameraView;

class CGrassCell : public CCellBase {
public:
    void* m_pRenderResource = nullptr;  // the render interface's blade buffer
    int32_t m_nNumBlades = 0;
    float m_fDistanceSquared = 0.0f;    // from the camera to the cell centre
};

struct SGrassCullResults {
    // 40 entries in each list; true when all three could be had.
    bool Reserve();

    CArray<CGrassCell*> m_aNewCells;        // visible cells that still need blade geometry
    CArray<void*> m_aReleasedResources;     // resources of cells evicted in this cull, nulls included
    CArray<CGrassCell*> m_aVisibleCells;    // every cell after the cull, farthest first
};

class CGrass {
public:
    enum EHint { HINT_MAX_GRASS_BLADES_PER_CELL = 0, HINT_MAX_NUM_VISIBLE_CELLS = 1 };
    using CCellMap = CMap<SCellKey, CGrassCell>;

    CGrass();
    CGrass(const CGrass&) = delete;
    CGrass& operator=(const CGrass&) = delete;
    virtual ~CGrass();

    // Takes the texture name, the atlas layout and the cell size, removes every cell (without
    // listing their resources) and builds the atlas coordinates.
    virtual bool Init(const char* textureName, int32_t rows, int32_t columns, float cellSize);
    virtual void Cull(const CCameraView& view, SGrassCullResults& results);

    void SetHint(EHint hint, int32_t value);
    int32_t GetHint() const { return m_nHintMaxBladesPerCell; }
    void AdvanceWind(float time) { m_cWind.Advance(true, time); }
    bool BuildTexCoordTable();
    void EvictStaleCells(CArray<void*>& releasedResources);

    const CCellMap& GetCells() const { return m_mCells; }
    const CArray<float>& GetTexCoords() const { return m_aTexCoords; }
    const CArray<uint8_t>& GetTexCoordBytes() const { return m_aTexCoordBytes; }
    const char* GetTextureName() const { return m_strTextureName.c_str(); }
    int32_t GetCullFrame() const { return m_nCullFrame; }
    int32_t GetMaxVisibleCells() const { return m_nHintMaxVisibleCells; }
    float GetCellSize() const { return m_fCellSize; }
    CWind& GetWind() { return m_cWind; }

    float m_fStartDistance = 200.0f;  // grass begins to fade
    float m_fEndDistance = 700.0f;    // grass fully faded; culling stops here
    float m_fMinHeight = -100.0f;
    float m_fMaxHeight = 100.0f;

protected:
    // Bounds of a cell from its row and column, and its centre.
    void SetCellBounds(CGrassCell& cell) const;

    CWind m_cWind;
    int32_t m_nCullFrame = 1;
    CCellMap m_mCells;
    float m_fCellSize = 1200.0f;
    CStrBuf256 m_strTextureName;
    int32_t m_nColumns = -1;
    int32_t m_nRows = -1;
    CArray<float> m_aTexCoords;
    CArray<uint8_t> m_aTexCoordBytes;
    int32_t m_nHintMaxBladesPerCell = 3200;
    int32_t m_nHintMaxVisibleCells = 75;
};

}  // namespace Dendra
