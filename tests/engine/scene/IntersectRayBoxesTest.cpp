/*
 * Tests the picking of scene nodes by a ray against their collision boxes and entities.
 * IntersectRayBoxes takes the first box in the node's list that the ray hits, not the nearest, and
 * writes its distance. Collision boxes are tested in world space, so they move with the node after
 * an update. PickRay and IntersectRay stop at a node that has collision boxes and only fall
 * through to entities and children when it has none.
 */
#include <gtest/gtest.h>

#include "engine/scene/IntersectRayBoxes.h"
#include "engine/scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// The ray starts at the origin along +x and each cube has a half size of 1, so a cube centred at x
// = 20 is hit at 19 and one at x = 5 at 4.
TEST(IntersectRayBoxes, TheFirstBoxOfTheListThatTheRayHitsDecides) {
    struct Case {
        const char* what;
        std::vector<Vector3> centres;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"empty list", {}, false, -7.0f},
        // The farther box comes first in the list: its distance wins.
        {"farther first", {{20, 0, 0}, {5, 0, 0}}, true, 19.0f},
        {"nearer first", {{5, 0, 0}, {20, 0, 0}}, true, 4.0f},
        {"missed box first", {{5, 9, 0}, {20, 0, 0}}, true, 19.0f},
        {"all missed", {{5, 9, 0}, {20, -9, 0}}, false, -7.0f},
    };
    for (const Case& c : cases) {
        QelSceneNode node(u"picked", nullptr);
        for (const Vector3& centre : c.centres) node.AddCollisionBox(Cube(centre, 1.0f));
        // Starting at -7 shows the distance is left untouched when nothing is hit.
        float distance = -7.0f;
        EXPECT_EQ(IntersectRayBoxes(&node, {0, 0, 0}, {1, 0, 0}, &distance), c.hit) << c.what;
        EXPECT_FLOAT_EQ(distance, c.distance) << c.what;
    }
}

TEST(IntersectRayBoxes, TheWorldBoxesMoveWithTheNode) {
    QelSceneNode node(u"picked", nullptr);
    node.AddCollisionBox(Cube({0, 0, 0}, 1.0f));
    // Only after the update do the boxes take the new position: the cube's near face moves from -1
    // to 9.
    node.SetPosition(10.0f, 0.0f, 0.0f);
    node.Update(false, false);
    float distance = 0.0f;
    ASSERT_TRUE(IntersectRayBoxes(&node, {0, 0, 0}, {1, 0, 0}, &distance));
    EXPECT_FLOAT_EQ(distance, 9.0f);
}

TEST(QelSceneNodePicking, CollisionBoxesDecideAloneThenEntitiesThenChildren) {
    QelSceneNode root(u"root", nullptr);
    auto* child = new QelSceneNode(u"child", nullptr);
    root.AddChild(child);
    auto entity = EntityAt(u"body", {30, 0, 0});
    // The test entity reports a hit at distance 29 by these fields instead of by geometry.
    entity->pickHit = true;
    entity->pickDistance = 29.0f;
    child->AttachEntity(entity.release(), true);
    float distance = 0.0f;
    EXPECT_EQ(root.PickRay({0, 0, 0}, {1, 0, 0}, &distance), child) << "a child on the ray is found";
    EXPECT_FLOAT_EQ(distance, 29.0f);
    EXPECT_TRUE(root.IntersectRay({0, 0, 0}, {1, 0, 0}, &distance));

    // Collision boxes stop the search at the node, even off the ray.
    root.AddCollisionBox(Cube({0, 50, 0}, 1.0f));
    EXPECT_EQ(root.PickRay({0, 0, 0}, {1, 0, 0}, &distance), nullptr);
    EXPECT_FALSE(root.IntersectRay({0, 0, 0}, {1, 0, 0}, &distance));
    // Now the root's own box on the ray decides, at 5 - 1 = 4.
    root.AddCollisionBox(Cube({5, 0, 0}, 1.0f));
    EXPECT_EQ(root.PickRay({0, 0, 0}, {1, 0, 0}, &distance), &root);
    EXPECT_FLOAT_EQ(distance, 4.0f);
}

}  // namespace
