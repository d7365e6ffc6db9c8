#pragma once
// Fixtures of the animation tests: animations and skeletons written by modeltool's writer and
// read by the engine's readers, handles that own a resource no manager holds, and a scene
// node with the sample figure's bones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/QelAniData.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelBipData.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/SceneTestSupport.h"
#include "modeltool/ModelWriter.h"

namespace animtest {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

// The animation read from the writer's image; the handle owns it.
inline QelRscHandle<QelAniData> ReadAnimation(const std::vector<uint8_t>& bytes, const MoString& name = u"test.maf",
                                              bool* loaded = nullptr) {
    auto* data = new QelAniData;
    const bool ok = data->LoadBytes(name, bytes.data(), bytes.size());
    if (loaded) *loaded = ok;
    return QelRscHandle<QelAniData>(data);
}
inline QelRscHandle<QelAniData> MakeAnimation(const modelw::Animation& a, const MoString& name = u"test.maf") {
    bool loaded = false;
    QelRscHandle<QelAniData> handle = ReadAnimation(modelw::WriteAnimation(a), name, &loaded);
    EXPECT_TRUE(loaded) << "the writer's animation loads";
    return handle;
}

inline QelRscHandle<QelBipData> ReadSkeleton(const std::vector<uint8_t>& bytes, const MoString& name = u"test.mbf",
                                             bool* loaded = nullptr) {
    auto* data = new QelBipData;
    const bool ok = data->LoadBytes(name, bytes.data(), bytes.size());
    if (loaded) *loaded = ok;
    return QelRscHandle<QelBipData>(data);
}
inline QelRscHandle<QelBipData> MakeSkeleton(const modelw::Skeleton& s, const MoString& name = u"test.mbf") {
    bool loaded = false;
    QelRscHandle<QelBipData> handle = ReadSkeleton(modelw::WriteSkeleton(s), name, &loaded);
    EXPECT_TRUE(loaded) << "the writer's skeleton loads";
    return handle;
}

// A bone of a skeleton description at a local position.
inline modelw::Bone BoneAt(uint16_t id, const std::u16string& name, uint16_t parentId, const std::u16string& parentName,
                           float x, float y, float z) {
    modelw::Bone b;
    b.id = id;
    b.name = name;
    b.parentId = parentId;
    b.parentName = parentName;
    b.position = {x, y, z};
    b.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    return b;
}

// A node of an animation with only its rotation track (the others left out).
inline modelw::AniNode RotatingNode(const std::u16string& name, std::vector<modelw::RotationKey> keys) {
    modelw::AniNode n;
    n.name = name;
    n.position.write = false;
    n.scale.write = false;
    n.rotation.keys = std::move(keys);
    return n;
}

// A node with only a position track.
inline modelw::AniNode MovingNode(const std::u16string& name, std::vector<modelw::VectorKey> keys) {
    modelw::AniNode n;
    n.name = name;
    n.rotation.write = false;
    n.scale.write = false;
    n.position.keys = std::move(keys);
    return n;
}

inline modelw::Animation AnimationOf(std::vector<modelw::AniNode> nodes, uint16_t frames = 30, uint32_t fps = 30) {
    modelw::Animation a;
    a.frameCount = frames;
    a.framesPerSecond = fps;
    a.nodes = std::move(nodes);
    return a;
}

inline Quaternion AboutAxis(const Vector3& axis, float angle) {
    Quaternion q;
    plat::d3dx::QuaternionRotationAxis(&q, &axis, angle);
    return q;
}

inline modelw::RotationKey RotKey(uint16_t frame, const Quaternion& q) { return {frame, q.x, q.y, q.z, q.w}; }

using scenetest::Near;
using scenetest::Text;
inline std::string Text(const Quaternion& q) {
    return "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " + std::to_string(q.z) + ", " +
           std::to_string(q.w) + ")";
}

// A scene node carrying the sample figure's skeleton.
struct FigureModel {
    QelSceneNode node{u"Model", nullptr};
    explicit FigureModel(const modelw::Skeleton& skeleton = modelw::SampleFigure()) {
        node.SetSkeleton(MakeSkeleton(skeleton, u"figure.mbf"));
    }
    QelAnimController& Controller() { return *node.GetAnimController(); }
    QelSkeletonInst& Skeleton() { return *node.GetSkeleton(); }
    QelBoneNode* Bone(const MoString& name) { return Skeleton().FindBoneByName(name); }
};

}  // namespace animtest
