// The animation and skeleton readers, through modeltool dump's load and listing, on thousands
// of damaged variants of the sample files and of files with hostile counts, sizes and frame
// numbers (seeded, so every run meets the same files); whatever loads is then played for a
// few driven frames. A run ends with a load result, never a sanitizer finding.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/scene/QelSceneNode.h"
#include "modeltool/ModelTool.h"
#include "modeltool/ModelWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

std::vector<std::vector<uint8_t>> AnimationBases() {
    std::vector<std::vector<uint8_t>> bases = {modelw::WriteAnimation(modelw::SampleWalk()),
                                               modelw::WriteAnimation(modelw::SampleIdle())};
    // A count far above the keys that follow, and frame numbers at the top of the range.
    modelw::Animation hostile = modelw::SampleWalk();
    hostile.nodes[1].rotation.countOverride = true;
    hostile.nodes[1].rotation.count = 65535;
    hostile.nodes[2].position.keys = {{0, 0, 0, 0}, {9, 1, 1, 1}, {65535, 2, 2, 2}};
    hostile.frameCount = 65535;
    hostile.framesPerSecond = 0;
    bases.push_back(modelw::WriteAnimation(hostile));
    return bases;
}

std::vector<std::vector<uint8_t>> SkeletonBases() {
    std::vector<std::vector<uint8_t>> bases = {modelw::WriteSkeleton(modelw::SampleFigure())};
    // Bones of one name, a bone that is its own parent, ids out of order and a zero scale.
    modelw::Skeleton hostile = modelw::SampleFigure();
    hostile.bones[3].name = hostile.bones[2].name;
    hostile.bones[5].parentName = hostile.bones[5].name;
    hostile.bones[6].id = 0xFFFF;
    hostile.bones[7].scale = {0, 0, 0};
    hostile.bones[8].matrix = {};
    hostile.pairs.emplace_back(9, 0xFFFF);
    bases.push_back(modelw::WriteSkeleton(hostile));
    return bases;
}

// A damaged copy: cut short, bits flipped, or a 32-bit field overwritten with a hostile value.
std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 2);
    switch (kind(rng)) {
    case 0:
        bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
        break;
    case 1: {
        const int flips = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < flips; ++i) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
            bytes[at] ^= uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(rng));
        }
        break;
    }
    default: {
        const uint32_t values[] = {0, 1, 7, 8, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, uint32_t(bytes.size())};
        const uint32_t v = values[std::uniform_int_distribution<size_t>(0, std::size(values) - 1)(rng)];
        const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 4)(rng);
        std::memcpy(bytes.data() + at, &v, 4);
        break;
    }
    }
    return bytes;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ModelToolFuzz, DamagedAnimationsLoadOrFailAndPlayWhenTheyLoad) {
    fstest::TempDir dir;
    fstest::QuietDebugOutput quiet;
    const std::string path = dir.NativeString("variant.maf");
    const auto bases = AnimationBases();
    std::mt19937 rng(71);
    plat::TestClock clock(0);
    // The figure's session outlives the model, which holds its skeleton.
    modeltool::ModelSession figureSession;
    QelSceneNode model(u"Model", nullptr);
    {
        Write(dir.NativeString("figure.mbf"), modelw::WriteSkeleton(modelw::SampleFigure()));
        std::string err;
        model.SetSkeleton(figureSession.LoadSkeleton(dir.NativeString("figure.mbf"), err));
        ASSERT_TRUE(model.HasSkeleton());
    }
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        // The hostile base (a track resamples to 65536 keys, a long listing) one time in 32.
        Write(path, Damage(bases[i % 32 == 31 ? 2 : size_t(i) % 2], rng));
        modeltool::ModelSession session;
        std::string err;
        const QelRscHandle<QelAniData> anim = session.LoadAnimation(path, err);
        if (!anim) {
            EXPECT_NE(err.find("variant.maf"), std::string::npos) << err;
            continue;
        }
        ++loaded;
        size_t keys = 0;
        anim->ForEachNode([&](const QelExportedAniNode& n) { keys += n.posKeys.size() + n.rotKeys.size() + n.sclKeys.size(); });
        EXPECT_LE(keys, QelAniData::kMaxResampledKeys + 65536) << "variant " << i;
        EXPECT_FALSE(modeltool::DumpAnimation(*anim.GetPtr()).empty());
        QelAnimController& controller = *model.GetAnimController();
        controller.PlayAnimation(anim, uint16_t(i % 70), uint32_t(i % 6), i % 11 == 0, i % 2 == 0, 0.3f, 2.0f);
        controller.Play();
        for (int frame = 0; frame < 4; ++frame) {
            clock.Advance(40);
            model.UpdateControllers();
        }
        controller.Reset();
        controller.ClearAll();
        for (const auto& [index, bone] : model.GetSkeleton()->GetBoneIndexMap()) controller.AttachNode(bone->GetName(), bone);
    }
    EXPECT_GT(loaded, 100) << "the damage leaves many variants loadable";
}

TEST(ModelToolFuzz, DamagedSkeletonsLoadOrFailAndCarryAnAnimationWhenTheyLoad) {
    fstest::TempDir dir;
    fstest::QuietDebugOutput quiet;
    const std::string path = dir.NativeString("variant.mbf");
    const auto bases = SkeletonBases();
    std::mt19937 rng(72);
    plat::TestClock clock(0);
    Write(dir.NativeString("walk.maf"), modelw::WriteAnimation(modelw::SampleWalk()));
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        Write(path, Damage(bases[size_t(i) % bases.size()], rng));
        modeltool::ModelSession session;
        std::string err;
        const QelRscHandle<QelBipData> skeleton = session.LoadSkeleton(path, err);
        if (!skeleton) {
            EXPECT_NE(err.find("variant.mbf"), std::string::npos) << err;
            continue;
        }
        ++loaded;
        EXPECT_FALSE(modeltool::DumpSkeleton(*skeleton.GetPtr()).empty());
        const QelRscHandle<QelAniData> walk = session.LoadAnimation(dir.NativeString("walk.maf"), err);
        ASSERT_TRUE(walk);
        QelSceneNode model(u"Model", nullptr);
        model.SetSkeleton(skeleton);
        model.GetAnimController()->PlayAnimation(walk, 0, 1, false, true, 0.0f, 1.0f);
        model.GetAnimController()->Play();
        for (int frame = 0; frame < 3; ++frame) {
            clock.Advance(40);
            model.UpdateControllers();
        }
        if (i % 2 == 0) model.GetAnimController()->PlayAnimation(walk, 0, 4, false, true, 0.0f, 1.0f);
        clock.Advance(40);
        model.UpdateControllers();
        QelOBB box;
        model.GetBoundBox(&box);
        float distance = 0.0f;
        model.IntersectRay({0, 4, -20}, {0, 0, 1}, &distance);
        model.GetSkeleton()->GetBoneByIndex(uint16_t(i % 20));
        if (i % 3 == 0) model.SetSkeleton(skeleton);
        model.ReleaseSkeleton();
    }
    EXPECT_GT(loaded, 100);
}

}  // namespace
