// The sample figure and its walk, packed into an archive and loaded through the managers onto
// a scene node, played on driven ticks across the loop, split into upper and lower body and
// joined again; every bone's world position is compared with the test's own reckoning from
// the written keys and the bone hierarchy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "engine/anim/AnimTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using animtest::Quaternion;
using animtest::Vector3;

// ---- The test's own arithmetic ----

Quaternion Product(const Quaternion& first, const Quaternion& then) {
    // The rotation `first` followed by `then`: then x first.
    const Quaternion& a = first;
    const Quaternion& b = then;
    // Components are listed in x, y, z, w order as Quaternion is brace-initialised; with then as
    // the identity (w 1) the result is first.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// Builds the rotation matrix of a unit quaternion in double and narrows each result to float; for
// example a quarter turn about z, with z and w both 0.7071, turns (1, 0, 0) into (0, 1, 0).
Vector3 Turn(const Quaternion& q, const Vector3& v) {
    // q v q*, written out.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    return {float(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z), float(m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z),
            float(m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z)};
}

// Plain linear blend: t 0 gives a, t 1 gives b.
Vector3 Mix(const Vector3& a, const Vector3& b, double t) {
    return {float(a.x + t * (b.x - a.x)), float(a.y + t * (b.y - a.y)), float(a.z + t * (b.z - a.z))};
}

Quaternion Arc(const Quaternion& a, Quaternion b, double t) {
    double c = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    // q and -q are the same rotation, so b is negated when the dot product is negative so the
    // blend takes the shorter arc.
    if (c < 0) {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    double s0 = 1 - t, s1 = t;
    // When the two are nearly equal, sin(o) is close to zero, so the linear weights already set
    // are kept.
    if (c < 1 - 1e-6) {
        const double o = std::acos(c);
        s0 = std::sin((1 - t) * o) / std::sin(o);
        s1 = std::sin(t * o) / std::sin(o);
    }
    return {float(s0 * a.x + s1 * b.x), float(s0 * a.y + s1 * b.y), float(s0 * a.z + s1 * b.z),
            float(s0 * a.w + s1 * b.w)};
}

// Keys are compared exactly, because both sides come from the same written values.
bool SameKey(const modelw::VectorKey& a, const modelw::VectorKey& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameKey(const modelw::RotationKey& a, const modelw::RotationKey& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// A track as the file's rules leave it: a 2-key track and a track whose keys but the last
// equal the first hold one value; the walk's other tracks have a key on every frame.
template <class Key>
std::vector<Key> Effective(const std::vector<Key>& keys) {
    // For example, keys A, A, B hold A, since only the keys between the first and the last are
    // checked; A, B, A stays as written.
    if (keys.size() == 2) return {keys[0]};
    if (keys.size() >= 3) {
        bool same = true;
        for (size_t i = 1; i + 1 < keys.size(); ++i) same = same && SameKey(keys[i], keys[0]);
        if (same) return {keys[0]};
    }
    return keys;
}

Vector3 Value(const modelw::VectorKey& k) { return {k.x, k.y, k.z}; }
Quaternion Value(const modelw::RotationKey& k) { return {k.x, k.y, k.z, k.w}; }

template <class Key, class T, class Blend>
T SampleTrack(const std::vector<Key>& keys, double time, Blend blend) {
    // Time in seconds times 30 gives a fractional frame: 0.51 s gives frame 15.3, so keys 15 and
    // 16 are blended at 0.3.
    const double f = time * 30.0;  // 30 frames per second
    const size_t last = keys.size() - 1;
    // A single key, or a time at or past the last key, holds the last key; callers never pass an
    // empty track.
    if (keys.size() == 1 || f >= double(last)) return Value(keys[last]);
    const size_t i = size_t(f);
    return blend(Value(keys[i]), Value(keys[i + 1]), f - double(i));
}

// A bone's position and rotation relative to its parent.
struct Pose {
    Vector3 position;
    Quaternion rotation;
};

// The test's model of one playing layer: time in seconds within the one-second loop, weight over
// the pose beneath, a fade that raises weight by 1 per second, and the millisecond tick of the
// previous advance.
struct Layer {
    bool active = false;
    double time = 0;
    double weight = 1;
    bool fading = false;
    uint32_t lastTick = 0;
};

TEST(AnimEndToEnd, TheWalkMovesEveryBoneWhereItsKeysAndHierarchyPutIt) {
    // The files in an archive, mounted, found by the managers in their folders.
    fstest::TempDir dir;
    const auto figure = modelw::WriteSkeleton(modelw::SampleFigure());
    const auto walkBytes = modelw::WriteAnimation(modelw::SampleWalk());
    QelVDiskMgr disks;
    auto archive = disks.AddVDisk(rsc_test::Archive(
        dir, "Animation.mvd",
        {rsc_test::File(u"skeleton\\figure.mbf", figure), rsc_test::File(u"bango\\figure_walk.maf", walkBytes)}));
    ASSERT_TRUE(archive);
    rsc_test::VDiskOnly archivesOnly(true);
    QelAniDataMgr animations;
    QelBipDataMgr skeletons;
    animations.AddSearchDir(archive, u"vdisk root\\bango\\");
    skeletons.AddSearchDir(archive, u"vdisk root\\skeleton\\");

    plat::TestClock clock(0);
    QelSceneNode model(u"Figure", nullptr);
    ASSERT_TRUE(model.AttachBone(u"figure.mbf"));
    const QelRscHandle<QelAniData> walk = animations.LoadAs<QelAniData>(u"figure_walk.maf");
    ASSERT_TRUE(walk);
    QelAnimController& controller = *model.GetAnimController();
    // The third argument is 1 here, 4 at the split and 0 at the join; after 4 the controller is no
    // longer single, and after 0 it is single again.
    controller.PlayAnimation(walk, 0, 1, false, true, 0.0f, 1.0f);
    controller.Play();

    // The test's reckoning: the figure's bones, the walk's tracks and the three layers.
    const modelw::Skeleton skeleton = modelw::SampleFigure();
    const modelw::Animation description = modelw::SampleWalk();
    std::map<std::u16string, const modelw::AniNode*> tracks;
    for (const auto& node : description.nodes) tracks[node.name] = &node;
    std::map<std::u16string, Pose> local;
    // Every bone starts at its rest position with no rotation, and bones without tracks keep that
    // pose.
    for (const auto& b : skeleton.bones) local[b.name] = {{b.position[0], b.position[1], b.position[2]}, {0, 0, 0, 1}};
    // Bones whose name contains one of these parts count as upper body; a name containing Spine
    // but not Spine1 stays lower.
    auto upperBody = [](const std::u16string& name) {
        for (const char16_t* part : {u"Spine1", u"Neck", u"Head", u"UpperArm", u"Forearm", u"Hand"})
            if (name.find(part) != std::u16string::npos) return true;
        return false;
    };
    Layer whole{true}, upper, lower;
    auto advance = [](Layer& l, uint32_t now) {
        // Unsigned milliseconds since the layer's last tick; a reset layer with lastTick 0 takes
        // all elapsed time at once.
        const uint32_t dt = now - l.lastTick;
        l.lastTick = now;
        l.time += dt * 0.001;
        if (l.fading) l.weight += dt * 0.001;
        if (l.fading && l.weight >= 1) l.weight = 1, l.fading = false;
        // The wrap happens only above 1.0: at frame 31 a time of 1.023 becomes 0.023.
        if (l.time > 1.0) l.time = std::fmod(l.time, 1.0);
    };
    // Overwrites the local poses in place; with all false, only bones on the chosen side of
    // upperBody are touched, and a weight below 1 blends from whatever pose the bone already holds
    // toward the sample.
    auto apply = [&](const Layer& l, bool upperPart, bool all) {
        for (auto& [name, pose] : local) {
            if (!all && upperBody(name) != upperPart) continue;
            const auto t = tracks.find(name);
            if (t == tracks.end()) continue;
            const modelw::AniNode& node = *t->second;
            Pose sampled = pose;
            if (!node.position.keys.empty())
                sampled.position = SampleTrack<modelw::VectorKey, Vector3>(Effective(node.position.keys), l.time, Mix);
            if (!node.rotation.keys.empty())
                sampled.rotation = SampleTrack<modelw::RotationKey, Quaternion>(Effective(node.rotation.keys), l.time, Arc);
            // advance clamps a finished fade to exactly 1, so this exact check holds once the fade
            // ends.
            if (l.weight == 1.0) {
                pose = sampled;
            } else {
                pose.position = Mix(pose.position, sampled.position, l.weight);
                pose.rotation = Arc(pose.rotation, sampled.rotation, l.weight);
            }
        }
    };
    // Collects the bone and its ancestors by following parentName until it is empty, then composes
    // from the root down, turning each local position by the accumulated parent rotation.
    auto worldOf = [&](const std::u16string& name) {
        std::vector<const modelw::Bone*> chain;
        for (std::u16string at = name; !at.empty();) {
            for (const auto& b : skeleton.bones)
                if (b.name == at) chain.push_back(&b);
            at = chain.back()->parentName;
        }
        Vector3 position{0, 0, 0};
        Quaternion rotation{0, 0, 0, 1};
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Pose& p = local[(*it)->name];
            const Vector3 turned = Turn(rotation, p.position);
            position = {position.x + turned.x, position.y + turned.y, position.z + turned.z};
            // World rotation is the parent's followed by... rather, the local rotation followed by
            // the parent's, that is parent times local.
            rotation = Product(p.rotation, rotation);
        }
        return position;
    };

    size_t compared = 0;
    // 45 ticks of 33 ms cover 1.485 s, crossing the loop's end as well as both the split and the
    // join.
    for (uint32_t frame = 1; frame <= 45; ++frame) {
        const uint32_t now = frame * 33;
        clock.SetTicks(now);
        model.UpdateControllers();
        if (whole.active) {
            advance(whole, now);
            apply(whole, false, true);
        } else {
            advance(lower, now);
            advance(upper, now);
            // Lower is applied before upper so each side of the body only takes its own layer.
            apply(lower, false, false);
            apply(upper, true, false);
        }
        // Every bone in the engine skeleton is checked on every frame; the final count expects 16
        // bones on all 45 frames.
        for (const auto& [id, bone] : model.GetSkeleton()->GetBoneIndexMap()) {
            const Vector3 expected = worldOf(std::u16string(bone->GetName()));
            EXPECT_TRUE(animtest::Near(bone->GetWorldPos(), expected, 1e-4f))
                << "frame " << frame << " " << plat::Utf16ToUtf8Lossy(bone->GetName()) << ": "
                << animtest::Text(bone->GetWorldPos()) << " against " << animtest::Text(expected);
            ++compared;
        }
        if (frame == 15) {
            // Split: the lower body goes on fading in from 0.3, the upper body starts the walk
            // on a reset layer, whose last tick is 0.
            controller.PlayAnimation(walk, 0, 4, false, true, 0.0f, 1.0f);
            // The lower layer keeps whole's time 0.495 and lastTick 495, so it goes on from there;
            // the fresh upper layer jumps to 0.528 on frame 16.
            lower = whole;
            lower.fading = true;
            lower.weight = 0.3;
            whole = Layer{};
            upper = Layer{true};
            ASSERT_FALSE(controller.IsSingle());
        }
        if (frame == 30) {
            // Join from the upper body, which the whole body takes over fading from 0.3.
            controller.PlayAnimation(walk, 0, 0, false, true, 0.0f, 1.0f);
            // The upper layer's time has reached 0.990 with lastTick 990, so on frame 31 the whole
            // layer wraps to 0.023.
            whole = upper;
            whole.fading = true;
            whole.weight = 0.3;
            upper = lower = Layer{};
            ASSERT_TRUE(controller.IsSingle());
        }
    }
    EXPECT_EQ(compared, 45u * 16u);
}

}  // namespace
