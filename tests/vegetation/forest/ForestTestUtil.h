/*
 * Builds test trees by filling a tool-side tree description from a TreeSpec, writing it to bytes
 * and loading it into a tree the forest creates, then gives it a LOD profile and registers it.
 * Instance and Add place single named instances of such a tree. AddTree must be called before any
 * instance of its tree is added.
 */
#pragma once
// Trees with chosen boxes and LOD profiles for the forest tests, loaded from written files.
#include <gtest/gtest.h>

#include "vegetation/VegetationTest.h"
#include "vegetation/forest/CForest.h"
#include "vegtool/SrtWriter.h"

namespace vegtest {

struct TreeSpec {
    // Min x, y, z followed by max x, y, z; AddTree copies entries 0-2 into boxMin and entries 3-5
    // into boxMax.
    float box[6] = {-1, -1, 0, 1, 1, 10};  // in the run-time system
    bool enabled = true;
    float nearD = 100, farD = 150, start = 500, end = 800;
    int branchLods = 3, frondLods = 2, cardLods = 1, meshLods = 0;
    int images = 0;
};

inline Dendra::CTree* AddTree(Dendra::CForest& forest, const TreeSpec& s = {}) {
    vegtool::SrtTree t;
    t.coordSys = uint32_t(Dendra::CCoordSys::GetCoordSys());
    t.textureConvention = Dendra::CCore::GetTextureConvention();
    for (int i = 0; i < 3; ++i) {
        t.boxMin[i] = s.box[i];
        t.boxMax[i] = s.box[3 + i];
    }
    // Each count only adds that many empty LOD entries, so a spec of 0 leaves that geometry kind
    // with no LODs.
    for (int i = 0; i < s.branchLods; ++i) t.lods[vegtool::SRT_BRANCHES].push_back({});
    for (int i = 0; i < s.frondLods; ++i) t.lods[vegtool::SRT_FRONDS].push_back({});
    for (int i = 0; i < s.meshLods; ++i) t.lods[vegtool::SRT_LEAF_MESHES].push_back({});
    for (int i = 0; i < s.cardLods; ++i) t.leafCards.push_back({});
    // Four floats per billboard image, all 0.5: images = 2 gives eight floats, and the default of
    // 0 gives none.
    t.billboardImages.assign(size_t(4 * s.images), 0.5f);
    t.billboardWidth = 1.0f;
    Dendra::CTree* tree = forest.CreateTree();
    // The tree's own settings take the run-time coordinate system and texture convention, which
    // are read when AddTree runs. EXPECT rather than ASSERT lets a failed load or registration be
    // reported while the tree is still returned.
    EXPECT_TRUE(LoadImage(*tree, vegtool::WriteSrt(t).bytes));
    Dendra::CCore::SLodProfile p;
    p.m_bEnabled = s.enabled;
    p.m_fNear = s.nearD;
    p.m_fFar = s.farD;
    p.m_fBillboardStart = s.start;
    p.m_fBillboardEnd = s.end;
    EXPECT_TRUE(tree->SetLodRange(p));
    EXPECT_TRUE(forest.RegisterTree(tree));
    return tree;
}

inline Dendra::CForestInstance Instance(const char* name, float x, float y, float z, float scale = 1.0f,
                                        float angle = 0.0f) {
    Dendra::CForestInstance i;
    i.m_strName = name;
    i.m_afPos[0] = x;
    i.m_afPos[1] = y;
    i.m_afPos[2] = z;
    i.m_fScale = scale;
    i.SetRotation(angle);
    return i;
}

inline bool Add(Dendra::CForest& forest, Dendra::CTree* tree, const Dendra::CForestInstance& i) {
    return forest.AddInstances(tree, &i, 1);
}

}  // namespace vegtest
