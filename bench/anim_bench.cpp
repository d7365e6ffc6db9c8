// Goal: the animation controller's frame (QelAnimController::Update) on a 60-bone skeleton in
// split mode, with a cross-fade running on both halves, costs at most 2 times a plain loop
// that samples the same resampled key arrays (the same lookup, lerp and slerp, and the same
// blend towards the previous pose) into an array of poses, without maps, caches or nodes.
// Prints both times per frame and "ratio Update/project" (project over bare).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "RatioReporter.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/scene/QelSceneNode.h"
#include "modeltool/ModelWriter.h"
#include "platform/time/Clock.h"

namespace {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

constexpr int kBones = 60;
constexpr uint16_t kFrames = 60;

std::u16string BoneName(int i) {
    if (i == 0) return u"Bip01";
    if (i == 1) return u"Bip01 Pelvis";
    if (i == 2) return u"Bip01 Spine1";
    const std::string digits = std::to_string(i);
    return (i % 2 ? u"Lower " : u"Upper ") + std::u16string(digits.begin(), digits.end());
}

// A tree of 60 bones: odd bones below the pelvis (the lower body), even ones below Spine1.
modelw::Skeleton Skeleton() {
    modelw::Skeleton s;
    for (int i = 0; i < kBones; ++i) {
        modelw::Bone b;
        b.id = uint16_t(i + 1);
        b.name = BoneName(i);
        if (i > 0) {
            const int parent = i <= 2 ? 0 : (i % 2 ? (i > 4 ? i - 2 : 1) : (i > 4 ? i - 2 : 2));
            b.parentId = uint16_t(parent + 1);
            b.parentName = BoneName(parent);
        }
        b.position = {0.1f * float(i % 3), 0.5f, 0.0f};
        s.bones.push_back(b);
    }
    return s;
}

// Every track of every bone with a key per frame, moving by `phase`.
modelw::Animation Animation(float phase) {
    modelw::Animation a;
    a.frameCount = kFrames;
    a.framesPerSecond = 30;
    for (int i = 0; i < kBones; ++i) {
        modelw::AniNode n;
        n.id = uint16_t(i + 1);
        n.name = BoneName(i);
        for (uint16_t f = 0; f <= kFrames; ++f) {
            const float t = phase + 0.1f * float(f) + 0.01f * float(i);
            const Vector3 axis{std::sin(t), 1.0f, std::cos(t)};
            Quaternion q;
            plat::d3dx::QuaternionRotationAxis(&q, &axis, 0.5f * std::sin(t));
            n.position.keys.push_back({f, 0.1f * std::sin(t), 0.5f, 0.1f * std::cos(t)});
            n.rotation.keys.push_back({f, q.x, q.y, q.z, q.w});
            n.scale.keys.push_back({f, 1.0f + 0.05f * std::sin(t), 1.0f, 1.0f});
        }
        a.nodes.push_back(n);
    }
    return a;
}

QelRscHandle<QelAniData> Load(const modelw::Animation& a, const MoString& name) {
    auto* data = new QelAniData;
    const std::vector<uint8_t> bytes = modelw::WriteAnimation(a);
    data->LoadBytes(name, bytes.data(), bytes.size());
    return QelRscHandle<QelAniData>(data);
}

QelRscHandle<QelBipData> LoadSkeleton() {
    auto* data = new QelBipData;
    const std::vector<uint8_t> bytes = modelw::WriteSkeleton(Skeleton());
    data->LoadBytes(u"bench.mbf", bytes.data(), bytes.size());
    return QelRscHandle<QelBipData>(data);
}

// Three animations: the whole body's, which the lower body keeps fading from, and two for
// the upper body, the second fading in over the first.
struct Animations {
    QelRscHandle<QelAniData> walk = Load(Animation(0.0f), u"walk.maf");
    QelRscHandle<QelAniData> wave = Load(Animation(1.0f), u"wave_upper.maf");
    QelRscHandle<QelAniData> cast = Load(Animation(2.0f), u"cast_upper.maf");
};

void Update_project(benchmark::State& state) {
    plat::TestClock clock(0);
    Animations anims;
    QelSceneNode model(u"Model", nullptr);
    model.SetSkeleton(LoadSkeleton());
    QelAnimController& c = *model.GetAnimController();
    c.PlayAnimation(anims.walk, 0, 1, false, true, 0.0f, 1.0f);
    c.Play();
    clock.Advance(100);
    c.Update();
    c.PlayAnimation(anims.wave, 0, 4, false, true, 0.0f, 1.0f);
    c.PlayAnimation(anims.cast, 0, 4, false, true, 0.3f, 0.0f);
    // The fades never end: both halves blend every frame.
    c.GetLayer(QelAnimController::kLowerLayer).blendSpeed = 0.0f;
    if (c.IsSingle() || !c.GetLayer(1).fading || !c.GetLayer(2).fading) state.SkipWithError("not split and fading");
    for (auto _ : state) {
        clock.Advance(16);
        c.Update();
    }
    benchmark::DoNotOptimize(model.GetSkeleton()->FindBoneByName(u"Upper 58")->GetRotation());
}

// The same resampled key arrays, sampled straight into poses.
struct Track {
    std::vector<QelVectorKey> pos, scl;
    std::vector<QelRotationKey> rot;
};

struct Pose {
    Vector3 pos, scl;
    Quaternion rot;
};

template <class Key, class Value>
void Sample(const std::vector<Key>& keys, float f, Value* out) {
    if (keys.size() == 1) {
        *out = keys[0].value;
        return;
    }
    const size_t last = keys.size() - 1;
    if (!(f < float(last))) {
        *out = keys[last].value;
        return;
    }
    const size_t i = size_t(f);
    qelmodel::Interpolate(keys[i].value, keys[i + 1].value, f - float(i), out);
}

void Update_bare(benchmark::State& state) {
    Animations anims;
    const float step = 1.0f / 30.0f;
    std::vector<Track> lower(kBones), upper(kBones);
    for (int i = 0; i < kBones; ++i) {
        const QelExportedAniNode* a = anims.walk->FindNode(BoneName(i));
        const QelExportedAniNode* b = anims.cast->FindNode(BoneName(i));
        lower[size_t(i)] = {a->posKeys, a->sclKeys, a->rotKeys};
        upper[size_t(i)] = {b->posKeys, b->sclKeys, b->rotKeys};
    }
    std::vector<Pose> poses(kBones, Pose{{0, 0.5f, 0}, {1, 1, 1}, {0, 0, 0, 1}});
    float lowerTime = 0.1f, upperTime = 0.0f;
    const float length = float(kFrames) * step;
    float upperWeight = 0.3f;
    for (auto _ : state) {
        lowerTime += 16 * 0.001f;
        upperTime += 16 * 0.001f;
        if (lowerTime > length) lowerTime = std::fmod(lowerTime, length);
        if (upperTime > length) upperTime = std::fmod(upperTime, length);
        for (int i = 0; i < kBones; ++i) {
            const bool isUpper = i % 2 == 0 && i != 0;
            const Track& t = isUpper ? upper[size_t(i)] : lower[size_t(i)];
            const float f = (isUpper ? upperTime : lowerTime) / step;
            const float w = isUpper ? upperWeight : 0.3f;
            Pose sampled;
            Sample(t.pos, f, &sampled.pos);
            Sample(t.rot, f, &sampled.rot);
            Sample(t.scl, f, &sampled.scl);
            Pose& p = poses[size_t(i)];
            plat::d3dx::Vec3Lerp(&p.pos, &p.pos, &sampled.pos, w);
            plat::d3dx::QuaternionSlerp(&p.rot, &p.rot, &sampled.rot, w);
            plat::d3dx::Vec3Lerp(&p.scl, &p.scl, &sampled.scl, w);
        }
        benchmark::DoNotOptimize(poses.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(Update_project)->Name("Update/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_bare)->Name("Update/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
