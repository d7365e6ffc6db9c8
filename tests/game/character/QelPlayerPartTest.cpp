// A player's parts: meshes put on their nodes with the entities stamped, colours, visibility,
// the weapon hands with their sword traces, part effects and the enchant effects read from
// enchant files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cfxtool/CfxModel.h"
#include "engine/anim/AnimTestSupport.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/fx/QelTraceEntity.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/character/QelPlayerPart.h"
#include "modeltool/ModelWriter.h"

namespace {

using Colour = QelPartColorSet::Colour;
using V3 = plat::d3dx::Vector3;

// Builds an effect holding only a root node; written into Fx.mvd as custom\glow.cfx, it is what
// every "glow.cfx" in the part and enchant tests resolves to.
cfx::Effect PartGlow() {
    cfx::Effect e;
    e.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    e.root = root;
    return e;
}

// Two boxes, each a mesh node of its own.
modelw::Mesh TwoBoxes(const char16_t* a, const char16_t* b) {
    // Each attach of such a file yields two entities, and the tests find the nodes as children
    // named file stem, "@", node name, e.g. "boxes@box_a".
    modelw::Mesh mesh;
    mesh.nodes.push_back(modelw::BoxNode(a, {0, 1, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga"));
    modelw::MeshNode second = modelw::BoxNode(b, {0, 3, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga");
    // The second node is given id 1 so it carries an id of its own beside the first.
    second.id = 1;
    mesh.nodes.push_back(second);
    return mesh;
}

// A blade with its two trace points, or without.
modelw::Mesh Blade(bool points) {
    // The blade hangs below its node, and the tip and base sit on the y axis, so the traces' y
    // values are easy to check: tip -2, base -0.2.
    modelw::Mesh mesh;
    mesh.nodes.push_back(modelw::BoxNode(u"blade", {0, -1.0f, 0}, {0.08f, 1.0f, 0.2f}, u"checker.tga"));
    // With false the points are not written; plain_blade.mmf is made this way and takes the trace
    // away when attached.
    mesh.writeBlade = points;
    mesh.bladeTip = {0, -2.0f, 0};
    mesh.bladeBase = {0, -0.2f, 0};
    return mesh;
}

// An enchant skeleton: a root and two effect bones.
modelw::Skeleton EnchantBones() {
    // FX01 sits at y 1 and FX02 at y 2 under Dummy01; no bone here carries the enchant file's
    // third level-3 bone name, so that record is skipped.
    modelw::Skeleton s;
    modelw::Bone root;
    root.id = 0;
    root.name = u"Dummy01";
    modelw::Bone fx1;
    fx1.id = 1;
    fx1.parentId = 0;
    fx1.name = u"FX01";
    fx1.parentName = u"Dummy01";
    fx1.position = {0, 1, 0};
    // Copied from FX01 so it keeps the same parent id and parent name.
    modelw::Bone fx2 = fx1;
    fx2.id = 2;
    fx2.name = u"FX02";
    fx2.position = {0, 2, 0};
    s.bones = {root, fx1, fx2};
    return s;
}

// The tag and attribute names come in three letter cases so loading must ignore case; one level-1
// record and three level-3 records give the two levels and three records the enchant test checks,
// and the Pos y of 2 is the holder height it expects.
const char kEnchantXml[] =
    "<Effects>"
    "<Enchant level=\"1\"><Bone name=\"FX01\"/><Effect name=\"glow.cfx\"/></Enchant>"
    "<ENCHANT LEVEL=\"3\"><Bone name=\"FX01\"/><Effect name=\"glow.cfx\"/><Pos x=\"1\" y=\"2\" z=\"3\"/>"
    "<Scale x=\"2\" y=\"2\" z=\"2\"/></ENCHANT>"
    "<enchant level=\"3\"><Bone name=\"FX02\"/><Effect name=\"glow.cfx\"/></enchant>"
    "<Enchant level=\"3\"><Bone name=\"NoSuchBone\"/><Effect name=\"glow.cfx\"/></Enchant>"
    "</Effects>";

// Writes the mesh files and the two archives, then gives the player a character node with
// RightHand, LeftHand and Extra children for the parts to attach to.
class QelPlayerPartTest : public meshtest::MeshFixture {
protected:
    void SetUp() override {
        meshtest::MeshFixture::SetUp();
        WriteFile("boxes.mmf", modelw::WriteMesh(TwoBoxes(u"box_a", u"box_b")));
        WriteFile("other.mmf", modelw::WriteMesh(TwoBoxes(u"other_a", u"other_b")));
        WriteFile("blade.mmf", modelw::WriteMesh(Blade(true)));
        WriteFile("plain_blade.mmf", modelw::WriteMesh(Blade(false)));
        // The archive is kept and its custom folder registered as a search directory, so a bare
        // "glow.cfx" is found there.
        fxArchive = disks.AddVDisk(rsc_test::Archive(dir, "Fx.mvd", {rsc_test::File(u"custom\\glow.cfx", cfx::Write(PartGlow()).bytes)}));
        effects.AddSearchDir(fxArchive, u"vdisk root\\custom\\");
        const std::string xml = kEnchantXml;
        disks.AddVDisk(rsc_test::Archive(
            dir, "Script.mvd",
            {rsc_test::File(u"enchant\\sword_enchant.xml", std::vector<uint8_t>(xml.begin(), xml.end()))}));
        charNode = new QelSceneNode(u"char", nullptr);
        player.SetCharNode(charNode);
        // Each hand node starts at the origin with identity rotation and unit scale, so mesh,
        // trace and holder positions read as they were written.
        right = static_cast<QelSceneNode*>(charNode->CreateChildNode(u"RightHand", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        left = static_cast<QelSceneNode*>(charNode->CreateChildNode(u"LeftHand", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        extra = static_cast<QelSceneNode*>(charNode->CreateChildNode(u"Extra", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    }
    void TearDown() override {
        // Runs before the base TearDown, so the character is released while the fixture is still
        // set up.
        player.ReleaseCharacter();
        meshtest::MeshFixture::TearDown();
    }
    // Weapon part 0 gets node 0 on the right hand and node 1 on the left; every weapon test reads
    // the hands in that order.
    QelPlayerPartWeapon& Weapon() {
        QelPlayerPartWeapon& weapon = *player.GetWeaponPart(0);
        weapon.SetNode(0, right);
        weapon.SetNode(1, left);
        return weapon;
    }

    QelFxManager fx;
    QelFxRscMgr effects;
    QelKnifeTraceMgr traces;
    std::shared_ptr<MoVDFile> fxArchive;
    QelPlayerCharacter player;
    QelSceneNode* charNode = nullptr;
    QelSceneNode* right = nullptr;
    QelSceneNode* left = nullptr;
    QelSceneNode* extra = nullptr;
};

// Combine multiplies the base by both factors per channel; base and factors start white, so the
// first Combine yields white whatever result held. Example: base 0.5 grey, factor 0 red halved:
// 0.5*0.5=0.25, then 0.5, 0.5, alpha 1.
TEST(QelPartColorSet, CombinesItsFactorsAndTakesABaseColour) {
    QelPartColorSet set;
    set.result = {0, 0, 0, 0};
    set.Combine();
    EXPECT_EQ(set.result, (Colour{1, 1, 1, 1}));
    set.SetBaseColor({0.5f, 0.5f, 0.5f, 1});
    set.Combine();
    EXPECT_EQ(set.result, (Colour{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(set.factor[0], (Colour{1, 1, 1, 1}));
    EXPECT_EQ(set.factor[1], (Colour{1, 1, 1, 1}));
    set.factor[0] = {0.5f, 1, 1, 1};
    set.Combine();
    EXPECT_EQ(set.result, (Colour{0.25f, 0.5f, 0.5f, 1}));
}

// The short overload (name, detach flag) works on node 1, the long one (with the player) on node
// 0; with neither node set each logs once, and Logged counts every logged line containing its
// text, so the shorter text counts 2.
TEST_F(QelPlayerPartTest, MeshesOnBothNodesStampedWithThePartType) {
    QelPlayerPart& part = *player.GetPart(4);
    part.AttachMeshBasicNode(u"boxes.mmf", false);
    EXPECT_EQ(Logged("[QelPlayerPart::AttachMeshBasicNode] Add a mesh node does not exist can not create mesh item."), 1u);
    part.AttachMeshBasicNode(u"boxes.mmf", &player, true, 0, 0, 0);
    EXPECT_EQ(Logged("Add a mesh node does not exist"), 2u);

    part.SetNode(0, charNode);
    part.SetNode(1, extra);
    part.AttachMeshBasicNode(u"boxes.mmf", &player, true, 0, 0, 0);
    ASSERT_EQ(part.GetEntities(0).size(), 2u);
    // Every entity is stamped with the part's index, 4.
    for (QelMeshEntity* e : part.GetEntities(0)) EXPECT_EQ(e->GetPartField(), 4);
    EXPECT_NE(charNode->FindChildNode(u"boxes@box_a"), nullptr);
    EXPECT_EQ(part.GetMeshName(0), u"boxes.mmf");

    // Node 0: a new mesh takes the old one's place.
    part.AttachMeshBasicNode(u"other.mmf", &player, true, 0, 0, 0);
    // The old mesh's nodes are removed when the new one replaces it, and the entity count stays
    // two.
    EXPECT_EQ(charNode->FindChildNode(u"boxes@box_a"), nullptr);
    EXPECT_NE(charNode->FindChildNode(u"other@other_a"), nullptr);
    EXPECT_EQ(part.GetEntities(0).size(), 2u);
    // An empty name forgets the name and leaves the mesh.
    part.AttachMeshBasicNode(u"", &player, true, 0, 0, 0);
    EXPECT_EQ(part.GetMeshName(0), u"");
    EXPECT_NE(charNode->FindChildNode(u"other@other_a"), nullptr);

    // Node 1: an empty name detaches only when asked to.
    part.AttachMeshBasicNode(u"boxes.mmf", false);
    ASSERT_EQ(part.GetEntities(1).size(), 2u);
    EXPECT_EQ(part.GetEntities(1)[1]->GetPartField(), 4);
    part.AttachMeshBasicNode(u"", false);
    EXPECT_NE(extra->FindChildNode(u"boxes@box_a"), nullptr);
    EXPECT_EQ(part.GetMeshName(1), u"");
    // Reattached first so the detaching call has a mesh to remove; it then clears the entity list
    // too.
    part.AttachMeshBasicNode(u"boxes.mmf", false);
    part.AttachMeshBasicNode(u"", true);
    EXPECT_EQ(extra->FindChildNode(u"boxes@box_a"), nullptr);
    EXPECT_TRUE(part.GetEntities(1).empty());
}

// Enabled and hidden makes the entities transparent at alpha 128, enabled and shown opaque at 255;
// disabled leaves them opaque at 255 even when hidden, while IsVisible follows the argument in
// every row.
TEST_F(QelPlayerPartTest, VisibilityAlphaAndColours) {
    QelPlayerPart& part = *player.GetPart(9);
    part.SetNode(1, extra);
    part.AttachMeshBasicNode(u"boxes.mmf", false);
    ASSERT_EQ(part.GetEntities(1).size(), 2u);
    QelMeshEntity* a = part.GetEntities(1)[0];
    QelMeshEntity* b = part.GetEntities(1)[1];

    struct Row {
        bool enabled;
        bool visible;
        bool transparent;
        uint16_t alpha;
    };
    for (const Row& r : {Row{true, false, true, 128}, Row{true, true, false, 255}, Row{false, false, false, 255}}) {
        part.SetEnabled(r.enabled);
        part.UpdateVisibleState(r.visible);
        EXPECT_EQ(part.IsVisible(), r.visible);
        EXPECT_EQ(a->IsTransparent(), r.transparent) << r.visible << r.enabled;
        EXPECT_EQ(a->GetAlphaValue(), r.alpha) << r.visible << r.enabled;
    }
    part.SetEnabled(true);

    // Colours: the combined record into every entity that does not keep its own.
    b->SetKeepColour(true);
    b->SetMeshColor(0.1f, 0.2f, 0.3f);
    // Node 1's record: base (0.5, 0.25, 1) times factor 0 (0.5, 1, 1) gives (0.25, 0.25, 1) for a;
    // b keeps its own 0.1 red.
    part.SetBaseColor({0.5f, 0.25f, 1.0f, 1.0f});
    part.GetColor(1).factor[0] = {0.5f, 1, 1, 1};
    part.ApplyColor();
    float colour[4];
    a->GetMeshColour(colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[1], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    b->GetMeshColour(colour);
    EXPECT_FLOAT_EQ(colour[0], 0.1f);

    // Without the player's node the part only stores the flag.
    QelPlayerCharacter lonely;
    QelPlayerPart& other = *lonely.GetPart(9);
    other.UpdateVisibleState(false);
    EXPECT_EQ(Logged("CharNode NULL"), 1u);
    EXPECT_FALSE(other.IsVisible());

    // Show state: both nodes, and nothing while disabled.
    part.SetShowState(false);
    EXPECT_FALSE(extra->IsVisible());
    // While disabled a show request leaves the node hidden and node 1's show flag false.
    part.SetEnabled(false);
    part.SetShowState(true);
    EXPECT_FALSE(extra->IsVisible());
    EXPECT_FALSE(part.GetShow(1));
}

// Kind 15 fills both hands, kind 5 the left only, kind 1 the right only; the right node gets the
// weapon render group in every row, even kind 5.
TEST_F(QelPlayerPartTest, WeaponHandsByKind) {
    QelPlayerPartWeapon& weapon = Weapon();
    struct Row {
        uint32_t kind;
        bool left;
        bool right;
    };
    for (const Row& r : {Row{15, true, true}, Row{5, true, false}, Row{1, false, true}}) {
        // Both hands are cleared before each row so an earlier row's blade cannot satisfy its
        // checks.
        weapon.ClearWeapons();
        weapon.ClearLeftWeapon();
        weapon.AttachWeapon(u"blade.mmf", r.kind);
        EXPECT_EQ(right->FindChildNode(u"blade@blade") != nullptr, r.right) << r.kind;
        EXPECT_EQ(left->FindChildNode(u"blade@blade") != nullptr, r.left) << r.kind;
        EXPECT_EQ(weapon.GetWeaponMesh(), u"blade.mmf");
        EXPECT_EQ(weapon.GetWeaponKind(), r.kind);
        EXPECT_EQ(right->GetRenderMode(), QelPlayerPart::kWeaponRenderGroup);
    }
    // The left-hand item: kind 4 only.
    weapon.ClearWeapons();
    weapon.ClearLeftWeapon();
    weapon.AttachLeftHandWeapon(u"blade.mmf", 3);
    EXPECT_EQ(left->FindChildNode(u"blade@blade"), nullptr);
    weapon.AttachLeftHandWeapon(u"blade.mmf", 4);
    EXPECT_NE(left->FindChildNode(u"blade@blade"), nullptr);

    // Clearing: kinds 0, 7 and 15 clear the left hand too, kind 5 the left hand only.
    struct Clear {
        uint32_t kind;
        bool leftCleared;
        bool rightCleared;
    };
    for (const Clear& c : {Clear{0, true, true}, Clear{7, true, true}, Clear{15, true, true}, Clear{5, true, false},
                           Clear{1, false, true}}) {
        // Both hands are filled directly and the kind set apart, so ClearWeapons decides only from
        // the kind; kind 1 keeps the left blade and kind 5 the right, and the kind always returns
        // to 0.
        weapon.AttachMeshNodeRight(u"blade.mmf");
        weapon.AttachMeshNodeLeft(u"blade.mmf");
        weapon.SetWeaponKind(c.kind);
        weapon.ClearWeapons();
        EXPECT_EQ(left->FindChildNode(u"blade@blade") == nullptr, c.leftCleared) << c.kind;
        EXPECT_EQ(right->FindChildNode(u"blade@blade") == nullptr, c.rightCleared) << c.kind;
        EXPECT_EQ(weapon.GetWeaponKind(), 0u);
    }

    // A hand without its node.
    weapon.SetNode(0, nullptr);
    weapon.SetNode(1, nullptr);
    weapon.AttachWeapon(u"blade.mmf", 15);
    // Each hand logs its own failure once.
    EXPECT_EQ(Logged("Righthand Node does not exit !! Righthand weapon Put on failed!!"), 1u);
    EXPECT_EQ(Logged("Lefthand Node does not exit !!! Lefthand weapon Put on failed!!"), 1u);
}

TEST_F(QelPlayerPartTest, SwordTracesFromTheBladePoints) {
    QelPlayerPartWeapon& weapon = Weapon();
    // No trace kind: no trace.
    weapon.AttachMeshNodeRight(u"blade.mmf");
    // Without a trace kind, attaching a blade makes no trace.
    EXPECT_EQ(weapon.GetTrace(true), nullptr);
    weapon.SetTraceKind(u"trace.dds");
    // With a trace kind, kind 15 gives each hand a trace, registered on its hand node as
    // RightTrace and LeftTrace.
    weapon.AttachWeapon(u"blade.mmf", 15);
    QelTraceEntity* rightTrace = weapon.GetTrace(true);
    ASSERT_NE(rightTrace, nullptr);
    ASSERT_NE(weapon.GetTrace(false), nullptr);
    EXPECT_EQ(right->FindEntity(u"RightTrace"), rightTrace);
    EXPECT_EQ(left->FindEntity(u"LeftTrace"), weapon.GetTrace(false));
    ASSERT_NE(rightTrace->GetTrace(), nullptr);
    EXPECT_FLOAT_EQ(rightTrace->GetTrace()->GetPointB().y, -2.0f) << "the tip";
    EXPECT_FLOAT_EQ(rightTrace->GetTrace()->GetPointA().y, -0.2f) << "the base";
    EXPECT_FALSE(weapon.IsTraceOn()) << "a new weapon's traces are off";

    // ShowTraces(false, true) switches the traces off but keeps the on flag, and ReapplyTraces
    // restores them from that flag.
    weapon.ShowTraces(true, false);
    EXPECT_TRUE(weapon.IsTraceOn());
    EXPECT_TRUE(rightTrace->IsEnabled());
    weapon.ShowTraces(false, true);
    EXPECT_TRUE(weapon.IsTraceOn()) << "kept";
    EXPECT_FALSE(rightTrace->IsEnabled());
    weapon.ReapplyTraces();
    EXPECT_TRUE(rightTrace->IsEnabled());

    // Points scale per axis: y 3 gives -2*3 = -6 at the tip and -0.2*3 = -0.6 at the base.
    weapon.SetTraceScale({2, 3, 4}, true);
    EXPECT_FLOAT_EQ(rightTrace->GetTrace()->GetPointB().y, -6.0f);
    EXPECT_FLOAT_EQ(rightTrace->GetTrace()->GetPointA().y, -0.6f);

    // A mesh without points takes the trace away; an empty name does too.
    weapon.AttachMeshNodeRight(u"plain_blade.mmf");
    EXPECT_EQ(weapon.GetTrace(true), nullptr);
    EXPECT_EQ(right->FindEntity(u"RightTrace"), nullptr);
    // The scale of a weapon without points leaves the trace's points.
    QelTraceEntity* leftTrace = weapon.GetTrace(false);
    weapon.SetTraceScale({5, 5, 5}, false);
    EXPECT_FLOAT_EQ(leftTrace->GetTrace()->GetPointB().y, -2.0f);
    weapon.AttachMeshNodeLeft(u"");
    EXPECT_EQ(weapon.GetTrace(false), nullptr);
    EXPECT_EQ(left->FindEntity(u"LeftTrace"), nullptr);

    // Hiding the part switches the traces off.
    weapon.AttachMeshNodeRight(u"blade.mmf");
    weapon.ShowTraces(true, false);
    // Hiding the part clears the on flag as well, unlike ShowTraces(false, true).
    weapon.UpdateVisibleState(false);
    EXPECT_FALSE(weapon.IsTraceOn());
    EXPECT_FALSE(weapon.GetTrace(true)->IsEnabled());
}

// Names are read without regard to case and records grouped by level, with 0 when no level is
// given; the first Bone is kept, a later Pos replaces the whole position with missing axes at 0 (x
// back to 0, y 5), the last Effect wins, scale and rotation w default to 1, and elements of other
// names are skipped.
TEST(QelEnchantFile, RecordsDefaultsAndNames) {
    QelEnchantData data;
    ASSERT_TRUE(ParseEnchantText(u"<Any>"
                                 u"<enchant Level=\"2\"><Bone NAME=\"B\"/><bone name=\"ignored\"/>"
                                 u"<Rot x=\"90\" y=\"0\" z=\"0\" w=\"0.5\"/><Pos x=\"1\"/><Pos y=\"5\"/></enchant>"
                                 u"<Enchant><Effect name=\"a.cfx\"/><Effect name=\"b.cfx\"/></Enchant>"
                                 u"<Other level=\"9\"/>"
                                 u"</Any>",
                                 &data));
    ASSERT_EQ(data.size(), 2u);
    const QelEnchantRecord& two = data.at(2).at(0);
    EXPECT_EQ(two.boneName, u"B");
    EXPECT_EQ(two.effectName, u"");
    EXPECT_FLOAT_EQ(two.position.x, 0.0f) << "a later child overwrites";
    EXPECT_FLOAT_EQ(two.position.y, 5.0f);
    EXPECT_FLOAT_EQ(two.scale.z, 1.0f);
    EXPECT_FLOAT_EQ(two.rotation[0], 90.0f);
    EXPECT_FLOAT_EQ(two.rotation[3], 0.5f);
    const QelEnchantRecord& zero = data.at(0).at(0);
    EXPECT_EQ(zero.effectName, u"b.cfx");
    EXPECT_FLOAT_EQ(zero.rotation[3], 1.0f);

    QelEnchantData none;
    // Empty or non-XML text returns false and adds nothing.
    EXPECT_FALSE(ParseEnchantText(u"", &none));
    EXPECT_FALSE(ParseEnchantText(u"no xml here", &none));
    EXPECT_TRUE(none.empty());
}

TEST_F(QelPlayerPartTest, EnchantEffectsByLevelOwnedByThePart) {
    QelPlayerPartWeapon& weapon = Weapon();
    // The enchant effects hang on bones of the right hand's skeleton.
    right->SetSkeleton(animtest::MakeSkeleton(EnchantBones(), u"sword_enchant.mbf"));
    ASSERT_TRUE(weapon.LoadEnchantData(u"sword_enchant.xml"));
    EXPECT_FALSE(weapon.LoadEnchantData(u"missing.xml"));
    ASSERT_EQ(weapon.GetEnchantData().size(), 2u);
    EXPECT_EQ(weapon.GetEnchantData().at(3).size(), 3u);

    QelSkeletonInst* skeleton = right->GetSkeleton();
    struct Row {
        int32_t level;
        size_t effects;
        bool fx2;
    };
    // Level 0 absent: nothing; 1 and 2 use level 1; 3 and above level 3 (the record naming a
    // missing bone skipped).
    for (const Row& r : {Row{0, 0, false}, Row{2, 1, false}, Row{3, 2, true}, Row{50, 2, true}, Row{1, 1, false}}) {
        // The highest level at or below the one asked for is used, none below 1; each apply
        // replaces the previous effects, so the count falls from 2 to 1 at the last row.
        weapon.SetEnchantLevel(r.level);
        weapon.ApplyEnchantEffects(0);
        EXPECT_EQ(weapon.GetEnchantEffectCount(), r.effects) << r.level;
        EXPECT_EQ(skeleton->FindBoneByName(u"FX02")->FindDirectChild(u"Enchant") != nullptr, r.fx2) << r.level;
    }
    weapon.SetEnchantLevel(3);
    weapon.ApplyEnchantEffects(0);
    // Each effect's holder is a child named "Enchant" of its bone, placed by the record's Pos (y
    // 2); the effect's root is named after the bone and the effect is parented to the holder.
    QelNode* holder = skeleton->FindBoneByName(u"FX01")->FindDirectChild(u"Enchant");
    ASSERT_NE(holder, nullptr);
    EXPECT_FLOAT_EQ(holder->GetPosition().y, 2.0f);
    ASSERT_NE(weapon.GetEnchantEffect(0)->GetRoot(), nullptr);
    EXPECT_EQ(weapon.GetEnchantEffect(0)->GetRoot()->GetName(), u"FX01");
    EXPECT_EQ(weapon.GetEnchantEffect(0)->GetParent(), holder);

    // Hiding the part hides the effect roots.
    weapon.SetShowState(false);
    EXPECT_FALSE(weapon.GetEnchantEffect(1)->GetRoot()->IsVisible());

    // The nodes go with their effects; clearing leaves no effect behind (the leak check).
    weapon.RemoveEnchantNodes(0);
    EXPECT_EQ(weapon.GetEnchantEffectCount(), 0u);
    EXPECT_EQ(skeleton->FindBoneByName(u"FX01")->FindDirectChild(u"Enchant"), nullptr);
    // ClearEnchantData frees the applied effects along with the loaded records.
    weapon.ApplyEnchantEffects(0);
    weapon.ClearEnchantData();
    EXPECT_EQ(weapon.GetEnchantEffectCount(), 0u);
    EXPECT_TRUE(weapon.GetEnchantData().empty());
    weapon.LoadEnchantData(u"sword_enchant.xml");
    weapon.ApplyEnchantEffects(0);
    EXPECT_EQ(weapon.GetEnchantEffectCount(), 2u) << "the part's reset at destruction frees them";

    // Without a row for the proto nothing changes.
    weapon.SetProto(0x060b0001);
    // Returns false and leaves the two effects in place when the game data has no row for the
    // proto.
    EXPECT_FALSE(weapon.SetPartsEnchantData(true));
    EXPECT_EQ(weapon.GetEnchantEffectCount(), 2u);
}

// A null node, an empty name or a non-.cfx name adds nothing; the same file twice adds two
// effects, each a child of the node; clearing removes both children, and Reset frees the effects
// and clears node 0.
TEST_F(QelPlayerPartTest, PartEffectsStartedAndFreed) {
    QelPlayerPart& part = *player.GetPart(2);
    part.AttachPartEffect(nullptr, u"glow.cfx");
    part.AttachPartEffect(extra, u"");
    part.AttachPartEffect(extra, u"glow.psb");
    EXPECT_EQ(part.GetPartEffectCount(), 0u);
    part.AttachPartEffect(extra, u"glow.cfx");
    part.AttachPartEffect(extra, u"glow.cfx");
    EXPECT_EQ(part.GetPartEffectCount(), 2u);
    EXPECT_EQ(extra->GetChildCount(), 2u);
    part.ClearPartEffects();
    EXPECT_EQ(part.GetPartEffectCount(), 0u);
    EXPECT_EQ(extra->GetChildCount(), 0u);
    part.AttachPartEffect(extra, u"glow.cfx");
    part.Reset();
    EXPECT_EQ(part.GetPartEffectCount(), 0u);
    EXPECT_EQ(part.GetNode(0), nullptr);
}

}  // namespace
