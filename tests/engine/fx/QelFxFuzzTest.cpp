// Damaged effect files through the loader, then attached, started and run: seeded and
// bounded. Each controller class's Load is fed damaged records directly, and damaged
// definition files go through both definition classes.
#include <gtest/gtest.h>

#include <random>

#include "cfxtool/CfxModel.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRsc.h"
#include "engine/fx/QelFxUserController.h"

namespace {

// Keyed tags get two keys of `width` floats: all 1 at time 0 and all 0 at time 9. Tag 560 instead
// gets slot 0 set to 1, one entry, and three four-float keys at times 1, 2 and 3, which replace
// any keys set above.
cfx::Controller Ctrl(uint32_t tag, size_t width) {
    cfx::Controller c;
    c.tag = tag;
    if (cfx::HasKeys(tag)) c.keys = {{0.0f, std::vector<float>(width, 1.0f)}, {9.0f, std::vector<float>(width, 0.0f)}};
    if (tag == 560) {
        c.slots[0] = 1;
        c.entries = {{u"e", u"f", 1.0f, 2.0f, 0}};
        c.keys = {{1.0f, {1, 0, 0, 0}}, {2.0f, {2, 0, 0, 0}}, {3.0f, {3, 0, 0, 0}}};
    }
    return c;
}

// Sixteen tags. The second test's switch maps eight of them to named classes; the other eight
// reach the controller pool by the kind `cfx::KindOfTag` gives.
const uint32_t kAllTags[] = {113, 1025, 1280, 129, 145, 257, 273, 289, 305, 321, 337, 353, 513, 528, 544, 560};

// The root carries five controllers (305, 513, 528, 544, 560), an attached mesh and an attached
// node. The child carries a mesh with two animations. The emitter carries every tag of `kAllTags`
// except 513, 528 and 544, which gives thirteen controllers.
cfx::Effect Everything() {
    cfx::Effect e;
    e.name = u"fuzz";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    for (uint32_t t : {305u, 513u, 528u, 544u, 560u}) root.controllers.push_back(Ctrl(t, cfx::KeyWidth(t)));
    root.attachMeshes = {u"none.msh"};
    cfx::Node attached;
    attached.name = u"box";
    root.attachNodes = {attached};
    cfx::Node child;
    child.name = u"child";
    child.meshes = {{u"", u"none.msh", {u"a.ani", u"b.ani"}}};
    cfx::Node emitter;
    emitter.type = cfx::Node::kEmitter;
    emitter.name = u"em";
    for (uint32_t t : kAllTags)
        if (t != 513 && t != 528 && t != 544) emitter.controllers.push_back(Ctrl(t, cfx::KeyWidth(t)));
    root.children = {child, emitter};
    e.root = root;
    return e;
}

// Each step returned below is ignored, so damaged input can fail at any point. `Release` runs in
// every case, whether or not the load or the attach succeeded.
void RunEffect(const std::vector<uint8_t>& bytes, MoString* error) {
    QelFxUserController c;
    c.LoadBytes(bytes.data(), bytes.size(), error);
    QelSceneNode parent(u"parent", nullptr);
    if (c.Attach(&parent)) {
        c.Start();
        if (QelFxSceneNode* root = c.GetRoot()) {
            root->Play();
            // 100 steps of 1/30 second cover about 3.3 seconds of effect time.
            for (int i = 0; i < 100; ++i) {
                root->UpdateEffect(1.0f / 30.0f);
                // Only direct children whose node type is an effect type are cast and stepped. The
                // type check is what makes the static_cast sound, and any other child is skipped.
                for (auto& [name, child] : root->GetChildMap())
                    if (child && QelFxSceneNode::IsEffectType(child->GetNodeType()))
                        static_cast<QelFxSceneNode*>(child)->UpdateEffect(1.0f / 30.0f);
            }
        }
    }
    c.Release();
}

TEST(QelFxFuzz, DamagedEffectFilesLoadAndRunSafely) {
    const std::vector<uint8_t> sound = cfx::Write(Everything()).bytes;
    // A fixed seed makes every round, and any failure, repeat exactly.
    std::mt19937 rng(80);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = sound;
        // Rounds 0, 3, 6, … cut the file to a random shorter length. The result can be zero bytes,
        // and then the `!bytes.empty()` guard on the flips stops a modulo by zero.
        if (round % 3 == 0) bytes.resize(rng() % bytes.size());
        // Each round flips 1 to 8 single bits at random positions.
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips && !bytes.empty(); ++i) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        MoString empty, skip = u"skip";
        // The same damaged bytes run three times, with no error string, an empty one and a
        // non-empty one.
        RunEffect(bytes, nullptr);
        RunEffect(bytes, &empty);
        RunEffect(bytes, &skip);
    }
}

TEST(QelFxFuzz, EachControllerLoadTakesDamagedRecords) {
    std::mt19937 rng(81);
    for (uint32_t tag : kAllTags) {
        const std::vector<uint8_t> sound = cfx::WriteController(Ctrl(tag, cfx::KeyWidth(tag))).bytes;
        for (int round = 0; round < 60; ++round) {
            // Load is handed the record after its first 8 bytes.
            std::vector<uint8_t> bytes(sound.begin() + 8, sound.end());
            // Odd rounds cut the record to between 0 and its full length, inclusive.
            if (round % 2) bytes.resize(rng() % (bytes.size() + 1));
            // Four random bytes are XORed with random values. A value of 0 leaves that byte
            // unchanged.
            for (int i = 0; i < 4 && !bytes.empty(); ++i) bytes[rng() % bytes.size()] ^= uint8_t(rng());
            std::unique_ptr<QelFxIController> c;
            switch (tag) {
            case 113: c = std::make_unique<QelFxEmitController>(); break;
            case 1025: c = std::make_unique<QelFxRegionMeshEmitController>(); break;
            case 1280: c = std::make_unique<QelFxRegionOBBEmitController>(); break;
            case 129: c = std::make_unique<QelFxMoveOrbitController>(); break;
            case 513: c = std::make_unique<QelFxMeshUVController>(); break;
            case 528: c = std::make_unique<QelFxMeshColorController>(); break;
            case 544: c = std::make_unique<QelFxMeshTexAniController>(); break;
            case 560: c = std::make_unique<QelFxNodeTimingController>(); break;
            default: c.reset(QelFxControllerPool::NewParticleController(cfx::KindOfTag(tag))); break;
            }
            // The tag is streamed into the failure message, so a null controller names its case.
            ASSERT_TRUE(c) << tag;
            // Load's result is ignored, and `PostLoad` and `Start` run even after a failed load.
            QelFxChunkIn in(bytes.data(), bytes.size());
            c->Load(in);
            c->PostLoad();
            c->Start();
            // Bound to real storage so that the update paths run.
            QelFxParticle p;
            // The copy made for the particle may be null, and then no update runs. Otherwise it is
            // updated at 0, 7.5, … up to 142.5.
            std::unique_ptr<QelFxIController> instance(c->CreateForParticle(c.get(), &p));
            for (int i = 0; i < 20; ++i)
                if (instance) instance->Update(float(i) * 7.5f);
        }
    }
}

TEST(QelFxFuzz, DamagedDefinitionFiles) {
    // `BoneIdx` 99999999999 does not fit in 32 bits.
    const std::string xml =
        "<Def><BoneFileName File=\"b.bip\"/><StartAniFileList><AniFileName File=\"a.ani\"/></StartAniFileList>"
        "<StartMeshFileList><MeshFileName File=\"m.msh\"/></StartMeshFileList><StartDataPair>"
        "<EffectPair EffectName=\"e.cfx\" MeshNodeName=\"n\" BoneIdx=\"99999999999\"/></StartDataPair></Def>";
    std::mt19937 rng(82);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(xml.begin(), xml.end());
        if (round % 2) {
            // Odd rounds rewrite the text as UTF-16 little-endian behind an FF FE mark. Putting a
            // zero after each byte is enough only because the text is ASCII.
            std::vector<uint8_t> wide = {0xFF, 0xFE};
            for (uint8_t b : bytes) wide.push_back(b), wide.push_back(0);
            bytes = wide;
        }
        // Rounds 0, 3, 6, … cut the data to between 0 and its full length.
        if (round % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        for (int i = 0; i < 6 && !bytes.empty(); ++i) bytes[rng() % bytes.size()] ^= uint8_t(rng());
        QelFxMeshDefRsc mesh;
        QelFxBoneDefRsc bone;
        // Both definition classes read the same damaged bytes, and their results are ignored.
        mesh.LoadBytes(bytes.data(), bytes.size());
        bone.LoadBytes(bytes.data(), bytes.size());
    }
}

}  // namespace
