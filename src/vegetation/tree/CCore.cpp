/*
 * Manages a loaded tree model's lifetime: which blocks it owns, how a parse's results are kept or
 * thrown away, and how a continuous LOD value turns into per-geometry levels. LoadTreeFromImage
 * starts from ReleaseLoad, takes the image over, lets CStParser fill m_sGeometry with pointers
 * into that image, and then derives the presence flags from what was filled. DeleteGeometry frees
 * the image and the geometry arrays, optionally keeping the billboard table by copying it out of
 * the image first. SetLodRange stores the distances together with their squares.
 */
#include "vegetation/tree/CCore.h"

#include <cmath>
#include <cstring>

#include "vegetation/core/Memory.h"
#include "vegetation/tree/CStParser.h"

namespace Dendra {

const CCore::SDrawCall CCore::c_sEmptyDrawCall = {0, 0, 0, 0, 0};

CCore::CCore() { CreateErrorList(); }

CCore::~CCore() { ReleaseLoad(); }

// Only the blocks the parse allocated are deleted; the branch, frond and leaf-mesh pointers are
// views into m_pTriangles and are only nulled. The LOD counts are left as they are.
void CCore::ReleaseGeometryArrays() {
    SGeometry& g = m_sGeometry;
    TrackedDeleteArray(g.m_pTriangles);
    TrackedDeleteArray(g.m_pLeafCards);
    TrackedDeleteArray(g.m_pIndexCopy16);
    TrackedDeleteArray(g.m_pIndexCopy32);
    g.m_pTriangles = g.m_pBranches = g.m_pFronds = g.m_pLeafMeshes = nullptr;
    g.m_pLeafCards = nullptr;
    g.m_pIndexCopy16 = nullptr;
    g.m_pIndexCopy32 = nullptr;
}

// Ownership flags guard the file image and the billboard table because they may point into a block
// the model does not own. Geometry, collision objects, user strings, flags and name go back to
// their defaults; the LOD profiles, the wind and the bounding box are left untouched.
void CCore::ReleaseLoad() {
    if (m_bOwnsBillboardImages) TrackedDeleteArray(m_sGeometry.m_sVertBillboards.m_pImages);
    m_bOwnsBillboardImages = false;
    if (m_bOwnsFileImage) TrackedDeleteBytes(m_pFileImage);
    m_pFileImage = nullptr;
    m_bOwnsFileImage = false;
    TrackedDeleteArray(m_sGeometry.m_pMaterials);
    ReleaseGeometryArrays();
    // Resetting after the frees also zeroes the counts and the billboard pointer, so nothing keeps
    // describing freed arrays.
    m_sGeometry = SGeometry();
    TrackedDeleteArray(m_pCollisionObjects);
    m_pCollisionObjects = nullptr;
    m_nNumCollisionObjects = 0;
    TrackedDeleteBytes(m_pUserStringBlock);
    m_pUserStringBlock = nullptr;
    for (int k = 0; k < 5; ++k) {
        m_apUserStrings[k] = nullptr;
        m_anUserStringSizes[k] = 0;
    }
    m_bHasBranches = m_bHasFronds = m_bHasLeafCards = m_bHasLeafMeshes = false;
    m_bHasVertBillboards = m_bHasHorzBillboard = false;
    m_strName.Clear();
}

bool CCore::LoadTreeFromImage(uint8_t* image, uint32_t size, const char* name) {
    ReleaseLoad();
    // The model owns the image from here on, even if parsing fails below.
    m_pFileImage = image;
    m_bOwnsFileImage = image != nullptr;

    CStParser parser;
    parser.Reset();
    if (!parser.Parse(size, &m_sGeometry, image, this)) {
        // Nothing may keep pointing into the image that goes away with the failure.
        TrackedDeleteBytes(m_pFileImage);
        m_pFileImage = nullptr;
        m_bOwnsFileImage = false;
        ReleaseGeometryArrays();
        SGeometry& g = m_sGeometry;
        // Counts go to zero so that GetNumLods and ComputeLodLevels report no LODs for arrays that
        // were just freed.
        g.m_nNumBranchLods = g.m_nNumFrondLods = g.m_nNumLeafMeshLods = g.m_nNumLeafCardLods = 0;
        g.m_sVertBillboards.m_pImages = nullptr;
        return false;
    }
    ComputePresenceFlags();
    // The name is set only on success; a failure leaves it empty from ReleaseLoad.
    m_strName = name;
    return true;
}

// Branches, fronds and leaf meshes count as present when any LOD has vertices, positions, draw
// calls and an index array; leaf cards need a draw call with a positive count. Vertical billboards
// also need a positive width, whose default of -1 marks them absent.
void CCore::ComputePresenceFlags() {
    const SGeometry& g = m_sGeometry;
    auto anyTriangles = [](const SIndexedTriangles* lods, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            if (lods[i].HasGeometry()) return true;
        return false;
    };
    m_bHasBranches = anyTriangles(g.m_pBranches, g.m_nNumBranchLods);
    m_bHasFronds = anyTriangles(g.m_pFronds, g.m_nNumFrondLods);
    m_bHasLeafMeshes = anyTriangles(g.m_pLeafMeshes, g.m_nNumLeafMeshLods);
    m_bHasLeafCards = false;
    for (int32_t i = 0; i < g.m_nNumLeafCardLods; ++i)
        if (g.m_pLeafCards[i].HasGeometry()) m_bHasLeafCards = true;
    const SVerticalBillboards& vb = g.m_sVertBillboards;
    m_bHasVertBillboards = vb.m_nNumImages > 0 && vb.m_pImages && vb.m_fWidth > 0.0f;
    m_bHasHorzBillboard = g.m_sHorzBillboard.m_bPresent;
}

// The input ranges are only checked to be non-negative and are then recomputed from the distances.
// Example: near 100, far 150, start 500 and end 800 give ranges 50 and 300, squares 10000, 22500,
// 250000 and 640000, and squared ranges 12500 and 390000, which are the defaults. A failure leaves
// both stored profiles unchanged.
bool CCore::SetLodRange(const SLodProfile& p) {
    const bool valid = p.m_fFar > p.m_fNear && p.m_fBillboardEnd > p.m_fBillboardStart && p.m_f3dRange >= 0.0f &&
                       p.m_fBillboardRange >= 0.0f;
    if (!valid) {
        SetError("CCore::SetLodRange, one of the near/start values exceeds its corresponding far/end value");
        return false;
    }
    m_sLodProfile = p;
    m_sLodProfile.m_f3dRange = p.m_fFar - p.m_fNear;
    m_sLodProfile.m_fBillboardRange = p.m_fBillboardEnd - p.m_fBillboardStart;
    SLodProfile& s = m_sLodProfileSquared;
    s.m_fNear = p.m_fNear * p.m_fNear;
    s.m_fFar = p.m_fFar * p.m_fFar;
    s.m_fBillboardStart = p.m_fBillboardStart * p.m_fBillboardStart;
    s.m_fBillboardEnd = p.m_fBillboardEnd * p.m_fBillboardEnd;
    s.m_bEnabled = p.m_bEnabled;
    s.m_f3dRange = s.m_fFar - s.m_fNear;
    s.m_fBillboardRange = s.m_fBillboardEnd - s.m_fBillboardStart;
    return true;
}

// With keepBillboardImages, a table that still points into the file image is copied to an owned
// block first, because the image is freed below; without it, an owned table is deleted. A failed
// copy leaves the table pointer null while the image count stays.
void CCore::DeleteGeometry(bool keepBillboardImages) {
    SVerticalBillboards& vb = m_sGeometry.m_sVertBillboards;
    if (!keepBillboardImages && m_bOwnsBillboardImages) {
        TrackedDeleteArray(vb.m_pImages);
        vb.m_pImages = nullptr;
        m_bOwnsBillboardImages = false;
    }
    if (keepBillboardImages && !m_bOwnsBillboardImages && vb.m_nNumImages > 0 && vb.m_pImages) {
        float* copy = TrackedNewArray<float>(size_t(vb.m_nNumImages) * 4);
        if (copy) {
            std::memcpy(copy, vb.m_pImages, sizeof(float) * 4 * size_t(vb.m_nNumImages));
            m_bOwnsBillboardImages = true;
        }
        vb.m_pImages = copy;
    }
    // A table that is still not owned points into the image about to be freed, so it is dropped.
    if (!m_bOwnsBillboardImages) vb.m_pImages = nullptr;
    if (m_bOwnsFileImage) TrackedDeleteBytes(m_pFileImage);
    m_pFileImage = nullptr;
    m_bOwnsFileImage = false;
    TrackedDeleteArray(m_sGeometry.m_pMaterials);
    m_sGeometry.m_pMaterials = nullptr;
    ReleaseGeometryArrays();
}

int32_t CCore::GetNumLods(EGeometryKind kind) const {
    switch (kind) {
        case BRANCHES: return m_sGeometry.m_nNumBranchLods;
        case FRONDS: return m_sGeometry.m_nNumFrondLods;
        case LEAF_CARDS: return m_sGeometry.m_nNumLeafCardLods;
        case LEAF_MESHES: return m_sGeometry.m_nNumLeafMeshLods;
    }
    return 0;
}

// levels must hold four entries. A kind without LODs, a NaN value or exactly -1 gives -1; values
// at or below 0 give n - 1, and values at or above 1 give 0. Example with n = 4: 0.6 gives int(4 x
// 0.4) = 1, and 0.1 gives int(3.6) = 3.
void CCore::ComputeLodLevels(float lodValue, int8_t* levels) const {
    for (int k = 0; k < 4; ++k) {
        const int32_t n = GetNumLods(EGeometryKind(k));
        int32_t level;
        if (n <= 0 || std::isnan(lodValue) || lodValue == -1.0f)
            level = -1;
        else if (lodValue <= 0.0f)
            level = n - 1;
        else if (lodValue >= 1.0f)
            level = 0;
        else {
            level = int32_t(float(n) * (1.0f - lodValue));
            // Just above 0, n x (1 - v) rounds to n in single precision.
            if (level > n - 1) level = n - 1;
        }
        levels[k] = int8_t(level);
    }
}

}  // namespace Dendra
