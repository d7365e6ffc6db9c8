/*
 * Tests the animation reader. Animations come either from modeltool's writer or from chunk images
 * built by hand with ByteWriter and ChunkWriter. They are read back through ReadAnimation or
 * MakeAnimation, and their nodes are inspected through FindNode. The cases cover how vector and
 * rotation tracks are kept or resampled, duplicate node names, header fields, unknown and
 * malformed chunks, files cut short, a save and reload round trip, the manager's lookup and
 * sharing by name, and the refusal of a file whose tracks would need too many keys.
 */
#include "engine/anim/QelAniData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/anim/AnimTestSupport.h"
#include "common/file/Chunk.h"
#include "common/file/LogCapture.h"
#include "engine/resource/QelAniDataMgr.h"
#include "platform/fs/FsTestSupport.h"
#include "engine/resource/ResourceTestSupport.h"

namespace {

using namespace animtest;

// One vector-track case: the keys written for a single node and the x of every key expected after
// loading.
struct TrackCase {
    const char* what;
    std::vector<modelw::VectorKey> keys;
    std::vector<float> x;  // the x of every key held, key i at frame i (one key: frame as read)
};

// From the table: keys of x 0, 4, 4 at frames 0, 4, 8 become nine keys, one per frame, with x
// rising by one per frame to 4 and then holding. Two keys (x 1 and 5 at frames 0 and 10), three
// keys whose first two are equal, and a single key each keep just one key. No keys give an empty
// track.
TEST(QelAniData, VectorTracksKeepOneKeyOrResampleToOneKeyPerFrame) {
    const TrackCase cases[] = {
        {"keys at 0 and 10", {{0, 1, 0, 0}, {10, 5, 0, 0}}, {1}},
        {"equal first two of three", {{0, 2, 0, 0}, {5, 2, 0, 0}, {10, 7, 0, 0}}, {2}},
        {"0, 4, 4 at frames 0, 4, 8", {{0, 0, 0, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}}, {0, 1, 2, 3, 4, 4, 4, 4, 4}},
        {"one key", {{3, 9, 0, 0}}, {9}},
        {"no key", {}, {}},
    };
    for (const TrackCase& c : cases) {
        const auto anim = MakeAnimation(AnimationOf({MovingNode(u"Bip01", c.keys)}));
        const QelExportedAniNode* node = anim->FindNode(u"Bip01");
        ASSERT_NE(node, nullptr) << c.what;
        ASSERT_EQ(node->posKeys.size(), c.x.size()) << c.what;
        for (size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_FLOAT_EQ(node->posKeys[i].value.x, c.x[i]) << c.what << " key " << i;
            // Frames are checked only when the track was resampled, since a single kept key keeps
            // whatever frame was read.
            if (c.x.size() > 1) {
                EXPECT_EQ(node->posKeys[i].frame, i) << c.what;
            }
        }
        // The node carries only a position track, so its rotation and scale vectors must come back
        // empty.
        EXPECT_TRUE(node->rotKeys.empty() && node->sclKeys.empty()) << c.what << ": tracks not in the file stay empty";
    }
}

// Spherical interpolation written out: sin((1 - t) w) / sin w a + sin(t w) / sin w b.
Quaternion SlerpFormula(const Quaternion& a, const Quaternion& b, double t) {
    // The dot product is taken in double and its acos gives the angle w. Both pairs used below are
    // distinct rotations, so sin w is not zero.
    const double c = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    const double w = std::acos(c);
    const double s0 = std::sin((1 - t) * w) / std::sin(w), s1 = std::sin(t * w) / std::sin(w);
    return {float(s0 * a.x + s1 * b.x), float(s0 * a.y + s1 * b.y), float(s0 * a.z + s1 * b.z),
            float(s0 * a.w + s1 * b.w)};
}

// Keys at frames 0, 4 and 8 resample to nine keys. The keys on their own frames must match the
// stored quaternions byte for byte. Frame 2 is t = 2/4 = 0.5 from q0 to q4, and frame 7 is t = 3/4
// = 0.75 from q4 to q8.
TEST(QelAniData, RotationTracksResampleBySlerpAndKeepKeysOnFramesBitForBit) {
    const Vector3 up{0, 1, 0}, side{1, 0, 0};
    const Quaternion q0 = AboutAxis(up, 0.0f), q4 = AboutAxis(up, 1.2f), q8 = AboutAxis(side, 0.9f);
    const auto anim = MakeAnimation(AnimationOf({RotatingNode(u"Bip01", {RotKey(0, q0), RotKey(4, q4), RotKey(8, q8)})}));
    const QelExportedAniNode* node = anim->FindNode(u"Bip01");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->rotKeys.size(), 9u);
    EXPECT_EQ(std::memcmp(&node->rotKeys[4].value, &q4, sizeof q4), 0) << "the key on frame 4 is the stored one";
    EXPECT_EQ(std::memcmp(&node->rotKeys[8].value, &q8, sizeof q8), 0);
    EXPECT_TRUE(Near(node->rotKeys[2].value, SlerpFormula(q0, q4, 0.5), 1e-5f)) << Text(node->rotKeys[2].value);
    EXPECT_TRUE(Near(node->rotKeys[7].value, SlerpFormula(q4, q8, 0.75), 1e-5f)) << Text(node->rotKeys[7].value);
}

// Two nodes named Bip01 plus the head give a count of 2. The surviving Bip01 carries the second
// node's id 9 and key x 2, and the lowercase lookup finds nothing.
TEST(QelAniData, TheLaterOfTwoNodesOfOneNameStays) {
    modelw::AniNode first = MovingNode(u"Bip01", {{0, 1, 0, 0}});
    first.id = 7;
    modelw::AniNode second = MovingNode(u"Bip01", {{0, 2, 0, 0}});
    second.id = 9;
    const auto anim = MakeAnimation(AnimationOf({first, second, MovingNode(u"Bip01 Head", {{0, 3, 0, 0}})}));
    EXPECT_EQ(anim->GetNodeCount(), 2u);
    const QelExportedAniNode* node = anim->FindNode(u"Bip01");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, 9);
    EXPECT_FLOAT_EQ(node->posKeys[0].value.x, 2.0f);
    EXPECT_EQ(anim->FindNode(u"bip01"), nullptr) << "node names compare exactly";
}

// The frame range runs from 0 to the frame count, 45 here. The rate is the header's 25, and the
// blend speed reads -1 because nothing set it.
TEST(QelAniData, TheHeaderChunksSetFramesAndRate) {
    modelw::Animation a = AnimationOf({}, 45, 25);
    a.magic = 0x11111111;  // read, not compared
    const auto anim = MakeAnimation(a);
    EXPECT_EQ(anim->GetFirstFrame(), 0);
    EXPECT_EQ(anim->GetLastFrame(), 45);
    EXPECT_EQ(anim->GetFrameCount(), 45);
    EXPECT_EQ(anim->GetFramesPerSecond(), 25u);
    EXPECT_EQ(anim->GetMagic(), 0x11111111u);
    EXPECT_FLOAT_EQ(anim->GetBlendSpeed(), -1.0f);
}

// Hand-built images place an unknown chunk before each known one at every nesting level. The
// reader must skip each unknown chunk by its declared size and still find node A.
TEST(QelAniData, ChunkSizesAndUnknownTagsAtEveryLevel) {
    // Writes a raw chunk header, tag then size. The size counts the 8 header bytes, so 12 below
    // means a header plus one u32, and 9 means a header plus one byte.
    auto header = [](ByteWriter& w, uint32_t tag, uint32_t size) { w.U32(tag), w.U32(size); };
    // A node "A" with a one-key position track, an unknown chunk before each known one.
    auto node = [&](ByteWriter& w) {
        ChunkWriter c(w);
        c.Begin(QelAniData::kTagNode);
        header(w, 0x7777, 12), w.U32(1);
        c.Begin(QelAniData::kTagNodeName);
        // The node name is a count of 1 followed by the character A.
        w.U16(1), w.U16(u'A');
        c.End();
        header(w, 0x7778, 8);
        c.Begin(QelAniData::kTagPositionTrack);
        // One key at frame 0 with x, y, z = 5, 6, 7, so z reads back as 7.
        w.U16(1), w.U16(0), w.F32(5), w.F32(6), w.F32(7);
        c.End();
        c.End();
    };
    {
        ByteWriter w;
        ChunkWriter c(w);
        header(w, 0x1234, 10), w.U16(0);
        c.U32Chunk(QelAniData::kTagFramesPerSecond, 24);
        c.Begin(QelAniData::kTagNodeList);
        header(w, 0x5555, 9), w.U8(0);
        node(w);
        c.End();
        bool loaded = false;
        const auto anim = ReadAnimation(w.Take(), u"u.maf", &loaded);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(anim->GetFramesPerSecond(), 24u);
        const QelExportedAniNode* a = anim->FindNode(u"A");
        ASSERT_NE(a, nullptr) << "unknown chunks are skipped at the top, in the list and in the node";
        ASSERT_EQ(a->posKeys.size(), 1u);
        EXPECT_FLOAT_EQ(a->posKeys[0].value.z, 7.0f);
    }
    {
        ByteWriter w;
        ChunkWriter c(w);
        c.U32Chunk(QelAniData::kTagFramesPerSecond, 24);
        // Size 0 is smaller than the 8-byte header itself, and at the top level that fails the
        // whole load.
        header(w, 0x1234, 0);
        c.U32Chunk(QelAniData::kTagMagic, 1);
        bool loaded = true;
        ReadAnimation(w.Take(), u"zero.maf", &loaded);
        EXPECT_FALSE(loaded) << "a top-level chunk of size 0 fails the load";
    }
    {
        ByteWriter w;
        ChunkWriter c(w);
        c.Begin(QelAniData::kTagNodeList);
        node(w);
        // A node header of size 3 inside the list stops the list there, yet the load continues to
        // the rate chunk written after the list.
        header(w, QelAniData::kTagNode, 3);
        c.End();
        c.U32Chunk(QelAniData::kTagFramesPerSecond, 12);
        bool loaded = false;
        const auto anim = ReadAnimation(w.Take(), u"list.maf", &loaded);
        EXPECT_TRUE(loaded) << "a size below 8 inside a list only ends that list";
        EXPECT_NE(anim->FindNode(u"A"), nullptr);
        EXPECT_EQ(anim->GetFramesPerSecond(), 12u);
    }
}

// Seven bytes are cut from the end. That cuts the last key in the middle, so the reader keeps the
// three whole keys and the load still succeeds with the header's 7 frames.
TEST(QelAniData, AChunkCutByItsParentsEndIsReadAsFarAsItGoes) {
    std::vector<uint8_t> bytes = modelw::WriteAnimation(
        AnimationOf({MovingNode(u"Bip01", {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}})}, 7));
    // Cut in the middle of the fourth key: three whole keys remain, the sizes still say four.
    bytes.resize(bytes.size() - 7);
    bool loaded = false;
    const auto anim = ReadAnimation(bytes, u"cut.maf", &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(anim->GetFrameCount(), 7);
    const QelExportedAniNode* node = anim->FindNode(u"Bip01");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->posKeys.size(), 3u);
    EXPECT_FLOAT_EQ(node->posKeys[2].value.x, 2.0f);
}

// After Save and a reload, the magic and version are the class constants and every node's id and
// rotation and position keys match byte for byte. Scale tracks are compared only by count. Saving
// under a 300-character name fails.
TEST(QelAniData, SavedTracksLoadBackTheSameAndALongNameIsRefused) {
    fstest::TempDir dir;
    const auto anim = MakeAnimation(modelw::SampleWalk(), u"walk.maf");
    const MoString path = dir.Game(u"saved.maf");
    ASSERT_TRUE(anim->Save(path));
    std::string image = dir.ReadFile("saved.maf");
    bool loaded = false;
    const auto back = ReadAnimation(std::vector<uint8_t>(image.begin(), image.end()), u"saved.maf", &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(back->GetFrameCount(), anim->GetFrameCount());
    EXPECT_EQ(back->GetFramesPerSecond(), anim->GetFramesPerSecond());
    EXPECT_EQ(back->GetMagic(), QelAniData::kMagic);
    EXPECT_EQ(back->GetVersion(), QelAniData::kVersion);
    ASSERT_EQ(back->GetNodeCount(), anim->GetNodeCount());
    anim->ForEachNode([&](const QelExportedAniNode& node) {
        const QelExportedAniNode* other = back->FindNode(node.name);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->id, node.id);
        ASSERT_EQ(other->posKeys.size(), node.posKeys.size());
        ASSERT_EQ(other->rotKeys.size(), node.rotKeys.size());
        ASSERT_EQ(other->sclKeys.size(), node.sclKeys.size());
        for (size_t i = 0; i < node.rotKeys.size(); ++i)
            EXPECT_EQ(std::memcmp(&other->rotKeys[i], &node.rotKeys[i], sizeof node.rotKeys[i]), 0);
        for (size_t i = 0; i < node.posKeys.size(); ++i)
            EXPECT_EQ(std::memcmp(&other->posKeys[i], &node.posKeys[i], sizeof node.posKeys[i]), 0);
    });

    fstest::TempDir other;
    EXPECT_FALSE(anim->Save(other.Game(MoString(300, u'a') + u".maf")));
    // Nothing may appear in the second directory after the failed save.
    EXPECT_TRUE(std::filesystem::is_empty(other.Root())) << "nothing is written under a cut name";
}

// A missing name returns an empty handle. The typed and untyped loads of walk.maf return the same
// object. Load on an already loaded animation returns false.
TEST(QelAniData, TheManagerFindsNoFileAndSharesOneResourcePerName) {
    fstest::TempDir dir;
    dir.MakeFile("walk.maf", [] {
        const auto bytes = modelw::WriteAnimation(modelw::SampleWalk());
        return std::string(bytes.begin(), bytes.end());
    }());
    rsc_test::VDiskOnly loose(false);
    QelAniDataMgr manager;
    manager.AddSearchDir(nullptr, dir.Game() + u"\\");
    EXPECT_FALSE(manager.LoadAs<QelAniData>(u"missing.maf")) << "a missing file loads nothing";
    const QelRscHandle<QelAniData> first = manager.LoadAs<QelAniData>(u"walk.maf");
    const QelRscHandle<QelRsc> second = manager.Load(u"walk.maf");
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<QelRsc*>(first.GetPtr()), second.GetPtr());
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(first->GetName(), u"walk.maf");
    EXPECT_FALSE(first->Load(u"walk.maf")) << "a loaded animation does not load again";
}

TEST(QelAniData, AFileWhoseTracksWouldPassTheKeyBudgetIsRefusedWithItsLine) {
    // Each node asks for 65536 keys with three keys in the file; 64 nodes fill the budget,
    // the 65th passes it.
    auto hostile = [](int nodes) {
        std::vector<modelw::AniNode> list;
        for (int i = 0; i < nodes; ++i)
            list.push_back(MovingNode(u"n" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)),
                                      {{0, 0, 0, 0}, {1, 1, 0, 0}, {65535, 2, 0, 0}}));
        return modelw::WriteAnimation(AnimationOf(list));
    };
    LogCapture log;
    bool loaded = true;
    // 65 nodes of 65536 keys ask for 4259840 keys, above the 64 × 65536 = 4194304 budget named in
    // the log line.
    ReadAnimation(hostile(65), u"hostile.maf", &loaded);
    EXPECT_FALSE(loaded);
    // The logged line names the file that was refused.
    EXPECT_TRUE(log.Has("[QelAniData::Load] hostile.maf: the tracks would hold more than 4194304 keys")) << log.Lines();
}

}  // namespace
