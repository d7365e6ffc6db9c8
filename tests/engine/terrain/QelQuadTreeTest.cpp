/*
 * Tests a quadtree that files each scene node under the smallest square holding its box, and the
 * walks over that tree: culling by view state, pooled update jobs, ray collection, broadcasts and
 * the depth colours of shown bounds. BoxNode wraps one BoxEntity whose box serves as both its
 * bound and its ray test. Each BoxNode records every name and cull state a walk hands it into a
 * shared Reached. A global count of live BoxNodes lets the fixture check, once the tree is
 * dropped, that the nodes the tree still held were deleted with it. Tests that take nodes back
 * must therefore delete those nodes themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using scenetest::CameraAt;
using scenetest::RecordingQueue;
using Vector3 = plat::d3dx::Vector3;

// Raised by each BoxNode constructor and lowered by its destructor; the Tree fixture expects it
// back at 0 once its tree is gone.
std::atomic<int> g_liveNodes{0};

// An entity whose ray test is its box.
class BoxEntity : public QelEntity {
public:
    BoxEntity(const MoString& name, int32_t kind, const Vector3& min, const Vector3& max) : QelEntity(name), kind_(kind) {
        m_BoundBox.Set(min, max);
    }
    int32_t GetType() const override { return kind_; }
    void Apply(uintptr_t) override {}
    bool IntersectRay(const Vector3& origin, const Vector3& direction) override {
        return plat::d3dx::BoxBoundProbe(&m_BoundBox.GetMin(), &m_BoundBox.GetMax(), &origin, &direction);
    }

private:
    int32_t kind_;
};

// What the walks reached, by node name.
struct Reached {
    // Guards both sets, because pooled culls may call Add from several threads at once.
    std::mutex mutex;
    // A multiset, so a node handed over twice in one walk is counted twice and breaks the equality
    // checks below.
    std::multiset<std::u16string> names;
    std::set<int32_t> states;
    void Add(const std::u16string& name, int32_t state) {
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(name);
        states.insert(state);
    }
};

// A scene node of one box entity that records what the walks hand it.
class BoxNode : public QelSceneNode {
public:
    BoxNode(const MoString& name, const Vector3& min, const Vector3& max, Reached* reached, int32_t kind = 1)
        : QelSceneNode(name, nullptr), reached_(reached) {
        AttachEntity(new BoxEntity(name + u".e", kind, min, max), false);
        RecalcBoundBox();
        ++g_liveNodes;
    }
    ~BoxNode() override { --g_liveNodes; }
    void RunUpdateJob(QelCamera*, QelRenderQueue*, int32_t state) override {
        if (reached_) reached_->Add(GetName(), state);
    }
    void CollectEntities(QelCamera*, QelEntitySet* entities, int32_t state) override {
        if (reached_) reached_->Add(GetName(), state);
    }

private:
    Reached* reached_;
};

// The box takes x and z from the arguments and always spans y 0 to 5, which is why the bound test
// expects a max y of 5.
BoxNode* Box(const MoString& name, float x0, float z0, float x1, float z1, Reached* reached = nullptr, int32_t kind = 1) {
    return new BoxNode(name, {x0, 0.0f, z0}, {x1, 5.0f, z1}, reached, kind);
}

// The square of a tree of side 100 round the origin, depth 3.
struct Tree : ::testing::Test {
    const float centre[2] = {0.0f, 0.0f};
    // The root covers -50 to 50 on x and z, and each level halves the side: 50 at depth 1, 25 at
    // depth 2, 12.5 at depth 3.
    std::unique_ptr<QelQuadTree> tree = std::make_unique<QelQuadTree>(centre, 100.0f, uint16_t(3));
    // The tree is reset first so the count shows whether held nodes died with it; a node taken
    // back and left undeleted fails this check.
    ~Tree() override {
        tree.reset();
        EXPECT_EQ(g_liveNodes.load(), 0) << "every held node goes with the tree";
    }
};


TEST_F(Tree, NodesGoToTheSmallestSquareThatHoldsThem) {
    struct Case {
        const char* what;
        float x0, z0, x1, z1;
        int32_t depth;
    };
    // The box 30..30.5 fits the 0..50 quadrant, its 25..50 quarter and the 25..37.5 square, so it
    // goes to depth 3. The box 0..25 fills a depth-2 square exactly but is too wide for 12.5. A
    // box straddling the centre, or reaching past 50, stays at the root.
    const Case cases[] = {
        {"across the root's centre", -1, -1, 1, 1, 0},
        {"a tiny box", 30, 30, 30.5f, 30.5f, 3},
        {"the higher quadrant's quarter, edges touching", 0, 0, 25, 25, 2},
        {"a whole quadrant", -50, 0, 0, 50, 1},
        {"beyond the root", 40, 40, 60, 60, 0},
    };
    for (const Case& c : cases) {
        BoxNode* node = Box(std::u16string(c.what, c.what + std::strlen(c.what)), c.x0, c.z0, c.x1, c.z1);
        // Insert answers the depth it filed the node at, and FindHolder must agree with that
        // depth.
        EXPECT_EQ(tree->GetRoot()->Insert(node), c.depth) << c.what;
        QelQuadNode* holder = tree->GetRoot()->FindHolder(node->GetName());
        ASSERT_TRUE(holder) << c.what;
        EXPECT_EQ(holder->GetDepth(), c.depth) << c.what;
        EXPECT_EQ(tree->FindObject(node->GetName()), node) << c.what;
    }
    // The higher-x, higher-z quadrant is child 3.
    ASSERT_TRUE(tree->GetRoot()->GetChild(3));
    EXPECT_TRUE(tree->GetRoot()->GetChild(3)->GetChild(0)) << "its lower quarter holds the edge-touching box";
}

TEST_F(Tree, RemovingDetachesAndDeletingDeletes) {
    BoxNode* kept = Box(u"kept", 10, 10, 11, 11);
    // AddObject answers 0 on success, not a depth, although this box lands at depth 3.
    ASSERT_EQ(tree->AddObject(kept), 0);
    ASSERT_EQ(tree->AddObject(Box(u"other", -20, -20, -19, -19)), 0);
    EXPECT_EQ(tree->RemoveObject(u"nobody"), nullptr);
    // The removed node is detached and handed back, so the test deletes it itself.
    EXPECT_EQ(tree->RemoveObject(u"kept"), kept);
    EXPECT_EQ(tree->FindObject(u"kept"), nullptr);
    EXPECT_EQ(g_liveNodes.load(), 2) << "removing deletes nothing";
    delete kept;
    // Deletes the held node "other" but keeps the root, so the add that follows still works.
    tree->DeleteAllObjects();
    EXPECT_EQ(g_liveNodes.load(), 0);
    ASSERT_TRUE(tree->GetRoot());
    BoxNode* again = Box(u"again", 1, 1, 2, 2);
    EXPECT_EQ(tree->AddObject(again), 0) << "the root stays";
    EXPECT_EQ(tree->FindObject(u"again"), again);
    // Detaches without deleting, which leaves one node alive until the delete below.
    tree->RemoveAllObjects();
    EXPECT_EQ(tree->FindObject(u"again"), nullptr);
    EXPECT_EQ(g_liveNodes.load(), 1);
    delete again;
    tree->Reset();
}

TEST_F(Tree, ASecondNodeOfOneNameIsRefusedAndStaysWithTheCaller) {
    ASSERT_EQ(tree->AddObject(Box(u"twin", 10, 10, 11, 11)), 0);
    BoxNode* second = Box(u"twin", 10, 10, 11, 11);
    // A duplicate name gets -1 from both AddObject and Insert, and the tree holds nothing of the
    // second node.
    EXPECT_EQ(tree->AddObject(second), -1);
    EXPECT_EQ(tree->GetRoot()->Insert(second), -1);
    delete second;  // the caller disposes of it; the tree never owned it
}

TEST_F(Tree, BoundsGrowFromTheHeldNodes) {
    tree->AddObject(Box(u"a", 10, 10, 11, 11));
    tree->AddObject(Box(u"b", -30, -20, -25, -10));
    // The bound unites the held boxes: min x -30 comes from "b" and max z 11 from "a".
    tree->UpdateBound();
    EXPECT_EQ(tree->GetBound().GetMin().x, -30.0f);
    EXPECT_EQ(tree->GetBound().GetMax().z, 11.0f);
    EXPECT_EQ(tree->GetBound().GetMax().y, 5.0f);
    const float centre[2] = {0, 0};
    QelQuadTree empty(centre, 10.0f, 2);
    empty.UpdateBound();
    EXPECT_TRUE(empty.GetBound().IsEmpty());
    std::vector<QelEntity*> hits;
    // The direction comes first and the origin second, here as in the ray tests below.
    empty.GetRoot()->CollectEntitiesOnRay({0, -1, 0}, {0, 100, 0}, &hits);
    EXPECT_TRUE(hits.empty()) << "a tree whose bound is empty finds nothing";
}

TEST_F(Tree, CullStatesDecideWhatIsTested) {
    RecordingDeviceFixture device;
    Reached reached;
    // Seen from the origin looking along +z: a box ahead and one behind.
    // Each in a quadrant of its own, so that the quadrants' bounds are tested.
    tree->AddObject(Box(u"ahead", 1, 20, 3, 22, &reached));
    tree->AddObject(Box(u"behind", 1, -22, 3, -20, &reached));
    tree->UpdateBound();
    auto camera = CameraAt({0, 2, 0}, {0, 2, 10});
    RecordingQueue queue;

    // Intersecting state tests each bound against the view, so only the box ahead is handed on.
    tree->Cull(camera.get(), &queue, QelCamera::kIntersecting);
    EXPECT_EQ(reached.names, (std::multiset<std::u16string>{u"ahead"}));

    reached.names.clear();
    reached.states.clear();
    // Inside state skips every test, so both nodes are reached and each receives kInside.
    tree->Cull(camera.get(), &queue, QelCamera::kInside);
    EXPECT_EQ(reached.names, (std::multiset<std::u16string>{u"ahead", u"behind"})) << "state 1 is never tested again";
    EXPECT_EQ(reached.states, (std::set<int32_t>{QelCamera::kInside}));

    reached.names.clear();
    tree->GetRoot()->ShowBounds(true, 0);
    // Outside state reaches no node, but the root's bound box, shown at depth 0, is still queued
    // once.
    tree->Cull(camera.get(), &queue, QelCamera::kOutside);
    EXPECT_TRUE(reached.names.empty());
    EXPECT_EQ(queue.count, 1u) << "the shown bound box is submitted all the same";
    EXPECT_EQ(queue.entities.count(tree->GetRoot()->GetBoundBox()), 1u);
    EXPECT_EQ(tree->GetRoot()->GetBoundBox()->m_nDepth, 0);
}

TEST(QuadTreePool, PooledCullsReachWhatTheSynchronousWalkReaches) {
    // Runs the same check under each processor count the pool is told about; the set that is
    // reached must not depend on it.
    for (const uint32_t processors : {1u, 2u, 32u}) {
        plat::ThreadScript script;
        script.SetProcessorCount(processors);
        RecordingDeviceFixture device;
        QelRender render;
        const float centre[2] = {0.0f, 0.0f};
        auto tree = std::make_unique<QelQuadTree>(centre, 400.0f, uint16_t(3));
        Reached pooled, direct;
        // A grid of boxes over the square, some in view, some not.
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                // x and z run from -190 to 185 in steps of 25, all inside the -200..200 root. Two
                // letters give 256 distinct names.
                const float x = -190.0f + 25.0f * float(i);
                const float z = -190.0f + 25.0f * float(j);
                const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + i)) + std::u16string(1, char16_t(u'a' + j));
                tree->AddObject(Box(name, x, z, x + 2, z + 2, &pooled));
            }
        tree->UpdateBound();
        auto camera = CameraAt({0, 20, -50}, {0, 0, 100});
        RecordingQueue queue;
        tree->Cull(camera.get(), &queue, QelCamera::kIntersecting);
        // The cull queues update jobs, and waiting here ensures every job has recorded before the
        // names are copied.
        render.WaitForUpdateJobs();
        const std::multiset<std::u16string> culled = pooled.names;
        pooled.names.clear();
        QelEntitySet list;
        // The synchronous walk records into the same Reached, so the two multisets must match name
        // for name, repeats included.
        tree->CollectVisible(camera.get(), &list);
        EXPECT_FALSE(culled.empty()) << processors;
        EXPECT_EQ(culled, pooled.names) << processors;
        // Fewer than 256 shows that the view really left some boxes out.
        EXPECT_LT(culled.size(), 256u) << processors;
        tree.reset();
    }
}

TEST(QuadTreeRays, SegmentRejectionHoldsOutsideEditMode) {
    Reached reached;
    const float centre[2] = {0.0f, 0.0f};
    // Side 8000 puts all three boxes, up to z 3000, inside the root.
    QelQuadTree tree(centre, 8000.0f, 3);
    tree.AddObject(Box(u"near", 0, 90, 10, 100));
    tree.AddObject(Box(u"far", 0, 2990, 10, 3000));
    // Kind 15 with no recorder; the rays must pass it over.
    tree.AddObject(Box(u"spark", 0, 190, 10, 200, nullptr, 15));
    tree.UpdateBound();
    auto names = [&](bool nodes, const Vector3& direction, const Vector3& origin) {
        std::set<std::u16string> out;
        if (nodes) {
            std::vector<QelSceneNode*> hits;
            tree.GetRoot()->CollectNodesOnRay(direction, origin, &hits);
            for (QelSceneNode* n : hits) out.insert(n->GetName());
        } else {
            std::vector<QelEntity*> hits;
            tree.GetRoot()->CollectEntitiesOnRay(direction, origin, &hits);
            for (QelEntity* e : hits) out.insert(e->GetName());
        }
        return out;
    };
    // Without a render device rays are unlimited, as in edit mode.
    EXPECT_EQ(names(false, {0, 0, 1}, {5, 2, 0}), (std::set<std::u16string>{u"near.e", u"far.e"}))
        << "kind 15 is passed over";

    RecordingDeviceFixture device;
    QelRender render;
    QelWorld world(u"rays");
    render.SetCurrentWorld(&world);
    // With a current world outside edit mode, rays are cut short, and "far" begins 2990 units from
    // the origin.
    EXPECT_EQ(names(false, {0, 0, 1}, {5, 2, 0}), (std::set<std::u16string>{u"near.e"})) << "beyond 1500 units";
    world.GetTerrainSceneMgr()->m_bEditMode = 1;
    // Edit mode lifts the limit again.
    EXPECT_EQ(names(false, {0, 0, 1}, {5, 2, 0}), (std::set<std::u16string>{u"near.e", u"far.e"}));
    world.GetTerrainSceneMgr()->m_bEditMode = 0;
    // A vertical ray: the height of the segment plays no part.
    EXPECT_EQ(names(false, {0, -1, 0}, {5, 5000, 95}), (std::set<std::u16string>{u"near.e"}));
    EXPECT_TRUE(names(false, {0, -1, 0}, {50, 5000, 95}).empty());
    // Cleared because world, declared after render, is destroyed first.
    render.SetCurrentWorld(nullptr);
}

TEST(QuadTreeBroadcasts, ReachEveryHeldNode) {
    const float centre[2] = {0.0f, 0.0f};
    QelQuadTree tree(centre, 100.0f, 3);
    // "root" straddles the centre and stays at the root, while "deep" goes to depth 3, so the
    // broadcasts must reach both levels.
    BoxNode* root = Box(u"root", -1, -1, 1, 1);
    BoxNode* deep = Box(u"deep", 30, 30, 31, 31);
    tree.AddObject(root);
    tree.AddObject(deep);
    // The select value 7 lands in each entity's extra byte 0.
    tree.GetRoot()->BroadcastSelect(7);
    tree.GetRoot()->BroadcastDrawOption(1);
    tree.GetRoot()->BroadcastObjectOption(1);
    for (BoxNode* n : {root, deep}) {
        QelEntity* e = n->GetEntityByIndex(0);
        EXPECT_EQ(e->GetExtraByte(0), 7);
        EXPECT_TRUE(e->IsShowOBB());
        EXPECT_TRUE(e->IsShowBox());
    }
}

TEST(QuadNodeBox, ColoursByDepth) {
    struct Case {
        uint16_t depth;
        bool coloured;
        float r, g, b;
    };
    // Depths 0 to 4 give distinct colours with alpha 1; from depth 5 DepthColour answers false.
    const Case cases[] = {{0, true, 1, 0, 0}, {1, true, 0, 1, 0}, {2, true, 0, 0, 1},
                          {3, true, 0, 1, 1}, {4, true, 1, 0, 1}, {5, false, 0, 0, 0}};
    for (const Case& c : cases) {
        // Filled with 9 so that each written channel shows a change.
        float colour[4] = {9, 9, 9, 9};
        EXPECT_EQ(QelQuadNodeBox::DepthColour(c.depth, colour), c.coloured) << c.depth;
        if (!c.coloured) continue;
        EXPECT_EQ(colour[0], c.r) << c.depth;
        EXPECT_EQ(colour[1], c.g) << c.depth;
        EXPECT_EQ(colour[2], c.b) << c.depth;
        EXPECT_EQ(colour[3], 1.0f) << c.depth;
    }
    RecordingDeviceFixture device;
    QelRender render;
    render.SetGlobalAmbient1(0.25f, 0.25f, 0.25f, 1.0f);
    QelQuadNodeBox box;
    box.m_nDepth = 2;
    box.m_Box.Set({0, 0, 0}, {1, 1, 1});
    // Applying a depth-2 box must leave the global ambient as it was set beforehand.
    box.Apply(0);
    EXPECT_EQ(render.GetGlobalAmbient(), (std::array<float, 4>{0.25f, 0.25f, 0.25f, 1.0f})) << "restored";
}

}  // namespace
