/*
 * Writes skeletons as modelw::Skeleton values, serialises them and reads them back into
 * QelBipData, so every expectation compares a written value with what the loader kept. Covers each
 * bone's kind, names, parent, extra id and rest transform, the id pairs and named boxes, a bone
 * list cut short, a zero-sized chunk, and loading through QelBipDataMgr.
 */
#include "engine/anim/QelBipData.h"

#include <gtest/gtest.h>

#include "engine/anim/AnimTestSupport.h"
#include "common/file/Chunk.h"
#include "engine/resource/QelBipDataMgr.h"
#include "platform/fs/FsTestSupport.h"
#include "engine/resource/ResourceTestSupport.h"

namespace {

using namespace animtest;

TEST(QelBipData, BonesKeepTheirKindNamesParentsAndRestTransforms) {
    modelw::Skeleton s;
    // Kinds 1 and 2 are stored as written; kind 7 is stored as 0.
    const struct {
        uint8_t kind;
        uint8_t kept;
    } kinds[] = {{1, 1}, {2, 2}, {7, 0}};
    uint16_t id = 1;
    for (const auto& k : kinds) {
        // Bone n is named "Bone n", sits at y = n and has bone n - 1 as its parent; bone 1 takes
        // the 0xFFFF parent, which the loader turns into kNoId.
        modelw::Bone b = BoneAt(id, u"Bone " + std::u16string(1, char16_t(u'0' + id)), id == 1 ? 0xFFFF : id - 1,
                                id == 1 ? u"" : u"Bone " + std::u16string(1, char16_t(u'0' + id - 1)), 0, float(id), 0);
        b.kind = k.kind;
        b.extraId = uint16_t(100 + id);
        s.bones.push_back(b);
        ++id;
    }
    s.bones[2].name = u"MiXeD Case";
    s.bones[1].rotation = {0.0f, 0.6f, 0.0f, 0.8f};
    s.bones[1].scale = {2, 3, 4};
    // Twelve floats are read as the first three columns of four rows; the loader adds 0, 0, 0, 1
    // as the last column, which gives the 4x4 expected below.
    s.bones[1].matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1, 7, 8, 9};
    const auto data = MakeSkeleton(s, u"kinds.mbf");
    EXPECT_EQ(data->GetName(), u"kinds.mbf");
    ASSERT_EQ(data->GetBones().size(), 3u);
    for (uint16_t i = 1; i <= 3; ++i) EXPECT_EQ(data->GetBone(i)->kind, kinds[i - 1].kept) << i;
    EXPECT_EQ(data->GetBone(3)->name, u"MiXeD Case") << "names are stored unchanged";
    const QelExportedNode* two = data->GetBone(2);
    EXPECT_EQ(two->parentId, 1);
    EXPECT_EQ(two->parentName, u"Bone 1");
    EXPECT_EQ(data->GetBone(1)->parentId, QelExportedNode::kNoId);
    EXPECT_EQ(two->extraId, 102);
    EXPECT_TRUE(Near(two->position, {0, 2, 0}));
    EXPECT_TRUE(Near(two->rotation, {0.0f, 0.6f, 0.0f, 0.8f}));
    EXPECT_TRUE(Near(two->scale, {2, 3, 4}));
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(two->matrix.m[r][c], expected[r][c]) << r << "," << c;
    // An id that no bone has gives null.
    EXPECT_EQ(data->GetBone(4), nullptr);
}

TEST(QelBipData, PairsKeepTheirFirstValueAndNamedBoxesTheirFileOrder) {
    modelw::Skeleton s;
    s.bones.push_back(BoneAt(1, u"Bip01", 0xFFFF, u"", 0, 0, 0));
    // Key 0 appears twice; the map keeps its first value 1 and drops the pair {0, 9}.
    s.pairs = {{0, 1}, {1, 5}, {0, 9}, {2, 6}};
    // Written out of order so file order can be told from sorting: the boxes come back as 30, 10,
    // 20, named box3, box1, box2.
    for (uint16_t id : {30, 10, 20}) {
        modelw::NamedBox box;
        box.id = id;
        box.name = u"box" + std::u16string(1, char16_t(u'0' + id / 10));
        box.centre = {float(id), 0, 0};
        box.extents = {1, 2, float(id)};
        s.boxes.push_back(box);
    }
    const auto data = MakeSkeleton(s);
    EXPECT_EQ(data->GetIdPairs(), (QelBipData::PairMap{{0, 1}, {1, 5}, {2, 6}}));
    ASSERT_EQ(data->GetNamedBoxes().size(), 3u);
    const uint16_t order[] = {30, 10, 20};
    for (size_t i = 0; i < 3; ++i) {
        const QelNamedBox& box = *data->GetNamedBoxes()[i];
        EXPECT_EQ(box.id, order[i]);
        EXPECT_EQ(box.name, u"box" + std::u16string(1, char16_t(u'0' + order[i] / 10)));
        EXPECT_FLOAT_EQ(box.box.centre.x, float(order[i]));
        EXPECT_FLOAT_EQ(box.box.extent[2], float(order[i]));
        EXPECT_FLOAT_EQ(box.box.axis[1].y, 1.0f);
    }
}

TEST(QelBipData, AFieldCutShortKeepsItsValueAndASizeOfZeroFailsTheLoad) {
    modelw::Skeleton s;
    modelw::Bone b = BoneAt(4, u"Bip01", 0xFFFF, u"", 1, 2, 3);
    b.writeMatrix = false;
    b.writeBounds = false;
    s.bones.push_back(b);
    std::vector<uint8_t> bytes = modelw::WriteSkeleton(s);
    // Cut the bone list inside the rest transform, after the position and two rotation floats.
    const std::vector<uint8_t> whole = bytes;
    // Finds the offset where the four bytes that open the rest transform first appear; 0 stands
    // for not found, which the assert below turns into a failure.
    const size_t transform = [&] {
        for (size_t i = 0; i + 4 <= whole.size(); ++i)
            if (whole[i] == 0x01 && whole[i + 1] == 0x12 && whole[i + 2] == 0x36 && whole[i + 3] == 0x58) return i;
        return size_t(0);
    }();
    ASSERT_NE(transform, 0u);
    // Keeps the 8 bytes from the marker on, then 12 for the position's three floats and 8 for two
    // rotation floats, so the rest of the rotation is cut off.
    bytes.resize(transform + 8 + 12 + 8);
    bool loaded = false;
    const auto cut = ReadSkeleton(bytes, u"cut.mbf", &loaded);
    EXPECT_TRUE(loaded);
    const QelExportedNode* bone = cut->GetBone(4);
    ASSERT_NE(bone, nullptr);
    // Reading stops inside the rotation, yet the load succeeds, and the fields past the cut keep
    // their initial values.
    EXPECT_TRUE(Near(bone->position, {1, 2, 3}));
    EXPECT_TRUE(Near(bone->rotation, {0, 0, 0, 1})) << "the rotation keeps what was read and its initial rest";
    EXPECT_TRUE(Near(bone->scale, {0, 0, 0})) << "a scale not in the file stays zero";
    EXPECT_FLOAT_EQ(bone->matrix.m[3][3], 1.0f) << "a matrix not in the file stays the identity";

    // Builds a stream of one value chunk followed by a pair-list tag whose size field is 0; with
    // that zero size, Load reports failure.
    ByteWriter w;
    ChunkWriter c(w);
    c.U32Chunk(QelBipData::kTagValueA, 1);
    w.U32(QelBipData::kTagPairList), w.U32(0);
    ReadSkeleton(w.Take(), u"zero.mbf", &loaded);
    EXPECT_FALSE(loaded);
}

TEST(QelBipData, AMissingFileLoadsNothingAndTheManagerSharesOneResource) {
    fstest::TempDir dir;
    const auto bytes = modelw::WriteSkeleton(modelw::SampleFigure());
    dir.MakeFile("figure.mbf", std::string(bytes.begin(), bytes.end()));
    rsc_test::VDiskOnly loose(false);
    QelBipDataMgr manager;
    manager.AddSearchDir(nullptr, dir.Game() + u"\\");
    QelBipData lone;
    EXPECT_FALSE(lone.Load(u"missing.mbf"));
    EXPECT_FALSE(manager.LoadAs<QelBipData>(u"missing.mbf"));
    // The file was written as figure.mbf, so asking for FIGURE.mbf finds it regardless of case,
    // and the second request returns the same resource.
    const auto first = manager.LoadAs<QelBipData>(u"FIGURE.mbf");
    const auto second = manager.LoadAs<QelBipData>(u"FIGURE.mbf");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.GetPtr(), second.GetPtr());
    EXPECT_EQ(first->GetBones().size(), 16u);
}

}  // namespace
