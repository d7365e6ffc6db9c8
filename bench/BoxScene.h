#pragma once
// The generated scene of the benchmarks that walk or draw a large scene graph: 20 groups of
// 25 branches of 40 leaves (about 20,000 scene nodes), spread over a square of about 200 by
// 200 around the origin, each leaf with box entities 2 units across, stacked 2 apart upwards
// from the ground.
#include <string>

#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"

namespace boxscene {

class BoxEntity : public QelEntity {
public:
    BoxEntity(const MoString& name, const plat::d3dx::Vector3& c) : QelEntity(name) {
        m_BoundBox.Set({c.x - 1, c.y - 1, c.z - 1}, {c.x + 1, c.y + 1, c.z + 1});
    }
    int32_t GetType() const override { return 1; }
    void Apply(uintptr_t) override {}
};

constexpr int kGroups = 20, kBranches = 25, kLeaves = 40;

// The scene under the manager's root, with `entitiesPerLeaf` entities on every leaf.
inline void BuildBoxScene(QelSceneMgr& scene, int entitiesPerLeaf) {
    QelSceneNode* root = scene.GetRoot();
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new QelSceneNode(u"g" + std::u16string(1, char16_t(u'A' + g)), &scene);
        root->AddChild(group);
        for (int b = 0; b < kBranches; ++b) {
            auto* branch = new QelSceneNode(u"b" + std::u16string(1, char16_t(u'A' + b)), &scene);
            group->AddChild(branch);
            for (int l = 0; l < kLeaves; ++l) {
                auto* leaf = new QelSceneNode(u"l" + std::u16string(1, char16_t(u'A' + l)), &scene);
                branch->AddChild(leaf);
                const float x = float(g * 10 - 100) + float(l % 8);
                const float z = float(b * 8 - 100) + float(l / 8);
                for (int e = 0; e < entitiesPerLeaf; ++e)
                    leaf->AttachEntity(new BoxEntity(u"e" + std::u16string(1, char16_t(u'0' + e)), {x, float(e * 2), z}),
                                       false);
            }
        }
    }
}

}  // namespace boxscene
