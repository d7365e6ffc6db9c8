// A particle effect on a character's bone, end to end on the recording backend: the effect
// file with two emitters and a child effect, the Frk node made by the manager and hung below
// the bone its name's tag chooses, an animation on the driven clock carrying the bone through
// the figure's visibility step, every frame's draws, and the effect retiring after its life
// time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/anim/AnimTestSupport.h"
#include "engine/frk/FrkTestSupport.h"
#include "engine/frk/QelBoneTag.h"
#include "engine/mesh/QelPlainMeshEntity.h"
#include "engine/particles/EffectInstance.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"

namespace {

using namespace frkeng;
using plat::d3dx::Vector3;

// One draw as the device saw it.
struct Draw {
    plat::d3d::PrimitiveType type;
    uint32_t vertices, count;
    uint32_t blendOp, src, dest;
    std::vector<uint8_t> bytes;  // the drawn vertices
};

psb::Section Coloured(psb::Section s, float r, float g, float b, float a, int32_t blend) {
    for (auto& key : s.emitter.def.colour) key[0] = r, key[1] = g, key[2] = b, key[3] = a;
    s.emitter.def.blendMode = blend;
    s.emitter.def.speedMin = s.emitter.def.speedMax = 0.0f;
    s.emitter.def.lifeMin = s.emitter.def.lifeMax = 5.0f;
    s.emitter.lists.frames.push_back(FrameTexture("fx\\spark.dds"));
    return s;
}

int32_t LiveOf(PEmitter* e) {
    int32_t n = 0;
    for (Particle* p = frkEmitterFirstParticle(e); p; p = frkEmitterNextParticle(e)) ++n;
    return n;
}

class FrkEndToEndTest : public FrkFixture {};

TEST_F(FrkEndToEndTest, AnEffectOnATaggedBoneFollowsTheAnimationDrawsEachFrameAndRetires) {
    WriteFile("spark.dds", WhiteDds());
    WriteEffect("child.psb", {Coloured(Emitter("Spark", 0, 1.0f), 0.0f, 1.0f, 0.0f, 1.0f, 5)});
    WriteEffect("aura_BIPHEAD_.psb", {Coloured(Emitter("Glow", 1, 1.0f), 1.0f, 0.5f, 0.25f, 1.0f, 1),
                                      Coloured(Emitter("Dots", 4, 1.0f), 0.2f, 0.4f, 0.6f, 0.8f, 0),
                                      Reference("child.psb")});

    // The figure's root bone travels 0.1 along z a frame of its 30-frame animation: 0.3 for
    // each 0.1 s step of the clock, every bone above it carried along.
    animtest::FigureModel figure;
    std::vector<modelw::VectorKey> travel;
    for (uint16_t f = 0; f <= 30; ++f) travel.push_back({f, 0.0f, 4.0f, 0.1f * float(f)});
    const QelRscHandle<QelAniData> walk =
        animtest::MakeAnimation(animtest::AnimationOf({animtest::MovingNode(u"Bip01", travel)}), u"travel.maf");
    figure.Controller().PlayAnimation(walk, 0, 0, false, false, 0.0f, 1.0f);
    figure.Controller().Play();
    QelPlainMeshEntity body(u"body");
    body.SetSkeletonInst(&figure.Skeleton());
    auto camera = scenetest::CameraAt({0, 10, -30}, {0, 0, 0});
    manager->SetCamera(camera.get());
    const uint64_t start = 1000;
    clock.SetTicks(start);
    figure.node.Update(false, true);

    QelBoneNode* head = QelBoneTag::FindBone(&body, u"aura_BIPHEAD_.psb");
    ASSERT_EQ(head, figure.Bone(u"Bip01 Head"));
    QelFrkNode* node = manager->CreateFrkNode("aura_BIPHEAD_.psb");
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->Attach(head));
    node->Play();
    FrkEffect* effect = node->m_pEffect;
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->m_nEmitterCount, 2);
    ASSERT_EQ(effect->m_Children.size(), 1u);
    PEmitter* glow = effect->m_pEmitters[0];
    PEmitter* dots = effect->m_pEmitters[1];
    PEmitter* spark = effect->m_Children[0]->m_pEmitters[0];

    std::vector<Draw> draws;
    Backend()->drawHook = [&draws](const plat::d3d::DeviceState& s, const plat::d3d::DrawCall& c) {
        const plat::d3d::StreamBinding& b = s.streams[0];
        const size_t from = b.offset + size_t(c.baseVertex + int32_t(c.minIndex)) * b.stride;
        draws.push_back({c.type, c.numVertices, c.primitiveCount, s.renderStates[plat::d3d::RS_BLENDOP],
                         s.renderStates[plat::d3d::RS_SRCBLEND], s.renderStates[plat::d3d::RS_DESTBLEND],
                         std::vector<uint8_t>(b.buffer->Bytes() + from,
                                              b.buffer->Bytes() + from + size_t(c.numVertices) * b.stride)});
    };

    Device().GetDevice()->BeginScene();
    Vector3 first{};
    int frame = 0;
    for (; frame < 20 && node->m_nPlayState == 1; ++frame) {
        // The world's visibility step: the figure's controllers and skeleton run on the
        // clock, the bones carry the Frk node, which the walk marks visible.
        clock.SetTicks(start + 100 * uint64_t(frame + 1));
        figure.node.RunUpdateJob(camera.get(), nullptr, QelCamera::kInside);
        ASSERT_TRUE(node->IsVisibleMark());
        const Vector3 bone = head->GetWorldPos();
        if (frame == 0) first = bone;
        // The head rests 3.3 above the root bone; the root is where its keys put it.
        const float along = std::fmin(0.3f * float(frame + 1), 3.0f);
        EXPECT_NEAR(bone.x, 0.0f, 1e-3f) << "frame " << frame;
        EXPECT_NEAR(bone.y, 7.3f, 1e-3f) << "frame " << frame;
        EXPECT_NEAR(bone.z, along, 1e-3f) << "frame " << frame;
        // The node sits on the bone.
        EXPECT_NEAR(node->GetWorldPos().x, bone.x, 1e-4f);
        EXPECT_NEAR(node->GetWorldPos().y, bone.y, 1e-4f);
        EXPECT_NEAR(node->GetWorldPos().z, bone.z, 1e-4f);

        draws.clear();
        manager->Update(0.1f);
        if (node->m_nPlayState != 1) break;
        // One draw per emitter with particles: the squares, the points, the child's diamonds,
        // each with its blend mode's states.
        struct Want {
            PEmitter* emitter;
            plat::d3d::PrimitiveType type;
            uint32_t perParticle;
            uint32_t src, dest;
        };
        const Want wants[] = {
            {glow, plat::d3d::PT_TRIANGLESTRIP, 4, plat::d3d::BLEND_ONE, plat::d3d::BLEND_ONE},
            {dots, plat::d3d::PT_POINTLIST, 1, plat::d3d::BLEND_SRCALPHA, plat::d3d::BLEND_INVSRCALPHA},
            {spark, plat::d3d::PT_TRIANGLESTRIP, 4, plat::d3d::BLEND_ONE, plat::d3d::BLEND_INVSRCCOLOR},
        };
        size_t expected = 0;
        for (const Want& w : wants) {
            const uint32_t live = uint32_t(LiveOf(w.emitter));
            if (live == 0) continue;
            ++expected;
            // Each emitter's blend mode tells its draw.
            const Draw* found = nullptr;
            for (const Draw& d : draws)
                if (d.src == w.src && d.dest == w.dest) found = &d;
            ASSERT_NE(found, nullptr) << "frame " << frame;
            const Draw& d = *found;
            EXPECT_EQ(d.type, w.type) << "frame " << frame;
            EXPECT_EQ(d.vertices, live * w.perParticle) << "frame " << frame;
            EXPECT_EQ(d.count, w.type == plat::d3d::PT_POINTLIST ? live : 6 * live - 2) << "frame " << frame;
            EXPECT_EQ(d.blendOp, uint32_t(plat::d3d::BLENDOP_ADD));
            if (w.emitter != dots) continue;
            // The first point: the particle's position moved to the bone, the colour's
            // channels x 255 truncated.
            Particle* p = frkEmitterFirstParticle(dots);
            float xyz[3];
            uint32_t colour = 0;
            std::memcpy(xyz, d.bytes.data(), 12);
            std::memcpy(&colour, d.bytes.data() + 12, 4);
            EXPECT_NEAR(xyz[0], p->position[0] + bone.x, 1e-4f);
            EXPECT_NEAR(xyz[1], p->position[1] + bone.y, 1e-4f);
            EXPECT_NEAR(xyz[2], p->position[2] + bone.z, 1e-4f);
            const uint32_t want = uint32_t(0.8f * 255.0f) << 24 | uint32_t(0.2f * 255.0f) << 16 |
                                  uint32_t(0.4f * 255.0f) << 8 | uint32_t(0.6f * 255.0f);
            EXPECT_EQ(colour, want);
        }
        EXPECT_EQ(draws.size(), expected) << "frame " << frame;
        EXPECT_GT(expected, 0u) << "frame " << frame;
    }
    Device().GetDevice()->EndScene();
    Backend()->drawHook = nullptr;
    const Vector3 last = head->GetWorldPos();
    EXPECT_GT(last.z - first.z, 2.0f) << "the animation carried the bone";
    // The one-second effect retires on its tenth or eleventh frame of 0.1 s (the sum of the
    // steps lands on either side of 1).
    EXPECT_GE(frame, 9);
    EXPECT_LE(frame, 10);
    EXPECT_EQ(node->m_nPlayState, 2);
    EXPECT_EQ(node->m_pEffect, nullptr);
    EXPECT_EQ(manager->EffectCount(), 0u);
    manager->SetCamera(nullptr);
    delete head->DetachChildNode(node->GetName());
}

}  // namespace
