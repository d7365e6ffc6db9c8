// The character definition files: what a file with every element gives, the reader's edge
// cases, the failures of a load, the cache with its lock and its race, and the lists the
// game object and the zone keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "game/character/QelCharacterOptionList.h"
#include "platform/fs/FsTestSupport.h"

namespace {

using rsc_test::Bytes;

// One definition holding every element the reader knows, with each single element and the Texture
// element given twice, so the test shows which copy counts; the face SubMesh's id is negative.
const char kEveryElement[] =
    "<?xml version=\"1.0\"?>\n"
    "<Character>\n"
    " <Texture>\n"
    "  <Mesh name=\"pc_demo_body.mmf\">\n"
    "   <Node name=\"body\">\n"
    "    <Entity name=\"body_0\"><SubMesh id=\"0\" tex=\"body_a.dds\"/><SubMesh id=\"3\" tex=\"body_b.dds\"/></Entity>\n"
    "    <Entity name=\"body_1\"/>\n"
    "   </Node>\n"
    "  </Mesh>\n"
    "  <Mesh name=\"pc_demo_face.mmf\"><Node name=\"face\"><Entity name=\"face_0\">"
    "<SubMesh id=\"-2\" tex=\"face.dds\"/></Entity></Node></Mesh>\n"
    " </Texture>\n"
    " <Texture><Mesh name=\"ignored.mmf\"/></Texture>\n"
    " <Scale value=\"1.25\"/><Scale value=\"9\"/>\n"
    " <FxScale value=\"0.5\"/>\n"
    " <MoveAniSpeed value=\"1.5\"/>\n"
    " <MeshColor Red=\"0.25\" Green=\"0.5\" Blue=\"0.75\"/>\n"
    " <AlwaysEffect><EffectFile Name=\"aura.cfx\"/><EffectFile Name=\"glow.cfx\"/></AlwaysEffect>\n"
    " <AlwaysEffect><EffectFile Name=\"trail.cfx\"/><Other Name=\"no.cfx\"/></AlwaysEffect>\n"
    " <KnockBack DeadAni=\"0.6\" KBSpeed=\"2\"/>\n"
    " <KnockBack DeadAni=\"0.7\" KBSpeed=\"3\"/>\n"
    "</Character>\n";

// Mounts a temporary archive named Script.mvd, holding the given files, in its own disk manager.
// Members are destroyed in reverse order, so the disk handle and the manager go before the
// temporary folder is removed; resetting the whole object takes the archive away.
struct ScriptArchive {
    explicit ScriptArchive(std::vector<mvd::PackEntry> files) {
        disk = disks.AddVDisk(rsc_test::Archive(dir, "Script.mvd", files));
    }
    fstest::TempDir dir;
    QelVDiskMgr disks;
    std::shared_ptr<MoVDFile> disk;
};

TEST(QelCharacterOption, EveryElement) {
    QelCharacterOption option;
    // The size leaves out the array's terminating NUL, so the reader gets only the text.
    ASSERT_TRUE(option.LoadBytes(reinterpret_cast<const uint8_t*>(kEveryElement), sizeof kEveryElement - 1));
    // Only the first Texture's meshes are read: the mesh in the second Texture, ignored.mmf, would
    // make a third.
    ASSERT_EQ(option.m_Meshes.size(), 2u);
    const QelOptionMesh& body = *option.m_Meshes[0];
    EXPECT_EQ(body.name, u"pc_demo_body.mmf");
    ASSERT_EQ(body.nodes.size(), 1u);
    EXPECT_EQ(body.nodes[0]->name, u"body");
    ASSERT_EQ(body.nodes[0]->entities.size(), 2u);
    const QelOptionEntity& entity = *body.nodes[0]->entities[0];
    EXPECT_EQ(entity.name, u"body_0");
    ASSERT_EQ(entity.subMeshes.size(), 2u);
    EXPECT_EQ(entity.subMeshes[1]->id, 3);
    EXPECT_EQ(entity.subMeshes[1]->texture, u"body_b.dds");
    // An Entity without SubMesh children is still kept, with an empty list.
    EXPECT_TRUE(body.nodes[0]->entities[1]->subMeshes.empty());
    // Ids are read signed: -2 stays -2.
    EXPECT_EQ(option.m_Meshes[1]->nodes[0]->entities[0]->subMeshes[0]->id, -2);
    // The first of each single element counts.
    EXPECT_FLOAT_EQ(option.m_fScale, 1.25f);
    EXPECT_FLOAT_EQ(option.m_fFxScale, 0.5f);
    EXPECT_FLOAT_EQ(option.m_fMoveAniSpeed, 1.5f);
    EXPECT_FLOAT_EQ(option.m_fMeshColor[0], 0.25f);
    EXPECT_FLOAT_EQ(option.m_fMeshColor[1], 0.5f);
    EXPECT_FLOAT_EQ(option.m_fMeshColor[2], 0.75f);
    // Effect names gather across every AlwaysEffect in file order, and only EffectFile children
    // count, so no.cfx is left out.
    EXPECT_EQ(option.m_AlwaysEffects, (std::vector<MoString>{u"aura.cfx", u"glow.cfx", u"trail.cfx"}));
    // The last knock-back wins.
    EXPECT_FLOAT_EQ(option.m_fKnockBackDeadAni, 0.7f);
    EXPECT_FLOAT_EQ(option.m_fKnockBackSpeed, 3.0f);
}

TEST(QelCharacterOption, EdgeCases) {
    struct Case {
        const char* name;
        std::string xml;
        size_t meshes;
        float scale;
        float knockBackSpeed;
        float red;
        size_t subMeshes;  // of the first entity of the first node of the first mesh
    };
    // Each row gives the expected mesh count, scale, knock-back speed, red and first-entity
    // SubMesh count. An absent element leaves the default 1, while a present element without the
    // attribute reads 0: the third row's KnockBack has DeadAni but no KBSpeed, so the speed
    // becomes 0. In the names row scale and SCALE are skipped, Scale is found, but its attribute
    // is Value rather than value, so the scale reads 0.
    const Case cases[] = {
        {"defaults without any element", "<C/>", 0, 1.0f, 1.0f, 1.0f, 0},
        {"no Texture still loads", "<C><Scale value=\"2\"/></C>", 0, 2.0f, 1.0f, 1.0f, 0},
        {"a missing attribute reads 0", "<C><Scale/><KnockBack DeadAni=\"1\"/><MeshColor Green=\"1\"/></C>", 0, 0.0f,
         0.0f, 0.0f, 0},
        {"SubMesh outside an Entity ignored",
         "<C><Texture><Mesh name=\"m\"><Node name=\"n\"><SubMesh id=\"1\" tex=\"t\"/><Entity name=\"e\"/></Node>"
         "<SubMesh id=\"2\" tex=\"u\"/></Mesh></Texture></C>",
         1, 1.0f, 1.0f, 1.0f, 0},
        {"names matched exactly", "<C><scale value=\"5\"/><SCALE value=\"6\"/><Scale Value=\"7\"/></C>", 0, 0.0f, 1.0f,
         1.0f, 0},
        {"elements below the root's children are not the root's", "<C><X><Scale value=\"3\"/></X></C>", 0, 1.0f, 1.0f,
         1.0f, 0},
        {"numbers as the float reader reads them", "<C><Scale value=\" 2.5abc\"/></C>", 0, 2.5f, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        QelCharacterOption option;
        ASSERT_TRUE(option.LoadBytes(reinterpret_cast<const uint8_t*>(c.xml.data()), c.xml.size())) << c.name;
        EXPECT_EQ(option.m_Meshes.size(), c.meshes) << c.name;
        EXPECT_FLOAT_EQ(option.m_fScale, c.scale) << c.name;
        EXPECT_FLOAT_EQ(option.m_fKnockBackSpeed, c.knockBackSpeed) << c.name;
        EXPECT_FLOAT_EQ(option.m_fMeshColor[0], c.red) << c.name;
        // Only the row with a mesh reaches here; its one node must hold exactly the single Entity,
        // whose SubMesh list stays empty because the SubMesh elements sit beside it rather than
        // inside.
        if (c.meshes) {
            const QelOptionNode& node = *option.m_Meshes[0]->nodes.at(0);
            ASSERT_EQ(node.entities.size(), 1u) << c.name;
            EXPECT_EQ(node.entities[0]->subMeshes.size(), c.subMeshes) << c.name;
        }
    }
}

TEST(QelCharacterOption, LoadFailures) {
    {
        // No "Script.mvd" mounted.
        QelVDiskMgr none;
        // The manager here has no disk added, so the load finds no archive and fails.
        EXPECT_FALSE(QelCharacterOption().Load(u"pc.xml"));
    }
    // Load looks only in the character folder; the parts file sits in another folder to show that.
    ScriptArchive script({rsc_test::File(u"character\\pc.xml", Bytes(kEveryElement)),
                          rsc_test::File(u"character\\empty.xml", {}),
                          rsc_test::File(u"character\\noroot.xml", Bytes("just text, no element")),
                          rsc_test::File(u"character\\broken.xml", Bytes("<C><Scale value=\"4\"/><")),
                          rsc_test::File(u"parts\\pc_parts.xml", Bytes("<P><MeshColor Red=\"0.5\"/></P>"))});
    ASSERT_NE(script.disk, nullptr);
    struct Case {
        const char16_t* name;
        bool loads;
    };
    // An empty name, an absent file, a zero-length file and text with no element all fail; a file
    // whose syntax breaks after its first elements still loads.
    const Case cases[] = {{u"", false},          {u"missing.xml", false}, {u"empty.xml", false},
                          {u"noroot.xml", false}, {u"pc.xml", true},       {u"broken.xml", true}};
    for (const Case& c : cases) {
        QelCharacterOption option;
        // The UTF-16 name is narrowed one code unit per char for the failure message, which is
        // enough for these ASCII names.
        EXPECT_EQ(option.Load(c.name), c.loads) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    // An element read before a syntax error stays.
    QelCharacterOption broken;
    ASSERT_TRUE(broken.Load(u"broken.xml"));
    EXPECT_FLOAT_EQ(broken.m_fScale, 4.0f);
    // The part options' folder.
    QelCharacterOption part;
    // LoadFromFolder takes the folder explicitly, so kPartsFolder reaches parts\pc_parts.xml,
    // which the plain Load at the next check cannot find.
    ASSERT_TRUE(part.LoadFromFolder(QelCharacterOption::kPartsFolder, u"pc_parts.xml"));
    EXPECT_FLOAT_EQ(part.m_fMeshColor[0], 0.5f);
    EXPECT_FALSE(QelCharacterOption().Load(u"pc_parts.xml"));
}

TEST(QelCharacterOptionList, CachesByKey) {
    auto script = std::make_unique<ScriptArchive>(
        std::vector<mvd::PackEntry>{rsc_test::File(u"character\\pc.xml", Bytes(kEveryElement))});
    QelCharacterOptionList list;
    EXPECT_EQ(list.Find(7), nullptr);
    // A failed load leaves no entry, so the count stays 0.
    EXPECT_EQ(list.GetOrLoad(8, u"missing.xml"), nullptr);
    EXPECT_EQ(list.GetCount(), 0u);
    QelCharacterOption* first = list.GetOrLoad(7, u"pc.xml");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.Find(7), first);
    // The second ask reads no file: with the archive gone it still answers the entry.
    script.reset();
    EXPECT_EQ(list.GetOrLoad(7, u"pc.xml"), first);
    // Entries are keyed by the number, not the file name: key 9 is new, so it tries to read
    // pc.xml, and with the archive gone that fails.
    EXPECT_EQ(list.GetOrLoad(9, u"pc.xml"), nullptr);
    list.Clear();
    EXPECT_EQ(list.Find(7), nullptr);
    EXPECT_EQ(list.GetCount(), 0u);
}

// Both threads ask for the same key of a fresh list; twenty rounds make it likely that both loads
// overlap at least once.
TEST(QelCharacterOptionList, TwoThreadsLoadingOneKeyShareOneEntry) {
    ScriptArchive script({rsc_test::File(u"character\\pc.xml", Bytes(kEveryElement))});
    for (int round = 0; round < 20; ++round) {
        QelCharacterOptionList list;
        // Each thread writes only its own slot, and join orders those writes before the checks.
        QelCharacterOption* got[2] = {};
        std::thread a([&] { got[0] = list.GetOrLoad(1, u"pc.xml"); });
        std::thread b([&] { got[1] = list.GetOrLoad(1, u"pc.xml"); });
        a.join();
        b.join();
        // Both callers hold the one entry; a loser's copy is freed (the leak check says so).
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(list.GetCount(), 1u);
    }
}

}  // namespace
