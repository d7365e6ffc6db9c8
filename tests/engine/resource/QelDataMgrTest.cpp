/*
 * Drives the resource managers with test resource kinds: mesh sharing, naming and the bump switch,
 * logged allocation failures in the mesh and animation managers, the effect manager's choice of
 * class by extension, sound reloading and idle release, zone unloading and sky range, and the
 * table of data folders. TestMesh answers the manager's questions from static tables keyed by
 * resource name, so they persist from one test to the next and a test that relies on them sets or
 * clears them first. Each test builds its own managers, and the first shows a mesh manager
 * registering itself as the instance.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/fx/QelFxRscMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/terrain/QelTZone.h"
#include "platform/time/Clock.h"

namespace {

using namespace rsc_test;

// A mesh kind of the tests: what the mesh manager's rules read of a mesh.
class TestMesh : public TextRsc {
public:
    // Names that report position-only meshes; shared by every TestMesh the manager creates.
    static inline std::set<std::u16string> positionOnly;
    // Sub-mesh shader ids per name; a name not listed gives an empty list.
    static inline std::map<std::u16string, std::vector<uint32_t>> shaderIds;
    // Names in the order RefreshMaterials was called on them.
    static inline std::vector<std::u16string> refreshed;
    void SetCpuAccess(bool on) { cpuAccess = on; }
    bool HasPositionOnlyMeshes() const { return positionOnly.count(GetName()) != 0; }
    std::vector<uint32_t> GetSubMeshShaderIds() const {
        const auto it = shaderIds.find(GetName());
        return it == shaderIds.end() ? std::vector<uint32_t>{} : it->second;
    }
    void RefreshMaterials() { refreshed.push_back(GetName()); }
    // The first test shows the manager setting this from the flag passed to LoadAs: true for a,
    // false for b.
    bool cpuAccess = false;
};

TEST(QelMeshMgr, MeshesWithPositionOnlyMeshesAreNeverShared) {
    QelMeshMgr meshes;
    EXPECT_EQ(QelMeshMgr::GetInstance(), &meshes);
    // Load with no mesh class named creates nothing and returns an empty handle.
    EXPECT_FALSE(meshes.Load(u"any.mmf")) << "nothing is created until the mesh class exists";
    TestMesh::positionOnly = {u"tree.mmf"};
    // Each unshared load takes the next counter value: tree.mmf twice takes n and n + 1, while the
    // shared rock.mmf takes none, so the counter ends at n + 2.
    const uint32_t n = QelMeshMgr::GetUniqueNameCounter();
    QelRscHandle<TestMesh> a = meshes.LoadAs<TestMesh>(u"tree.mmf", true);
    QelRscHandle<TestMesh> b = meshes.LoadAs<TestMesh>(u"tree.mmf", false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.GetPtr(), b.GetPtr());
    // An unshared mesh is filed under the asked name, then "_M_H_", then its counter value.
    EXPECT_EQ(a->GetName(), u"tree.mmf_M_H_" + Utf8ToWide(std::to_string(n).c_str()));
    EXPECT_EQ(b->GetName(), u"tree.mmf_M_H_" + Utf8ToWide(std::to_string(n + 1).c_str()));
    EXPECT_TRUE(a->cpuAccess);
    EXPECT_FALSE(b->cpuAccess);
    QelRscHandle<TestMesh> c = meshes.LoadAs<TestMesh>(u"rock.mmf", false);
    EXPECT_EQ(meshes.LoadAs<TestMesh>(u"rock.mmf", false).GetPtr(), c.GetPtr()) << "an ordinary mesh is shared";
    EXPECT_EQ(QelMeshMgr::GetUniqueNameCounter(), n + 2);
    // A fresh manager has an empty decal and skinning mode 0.
    EXPECT_EQ(meshes.GetDecal().vertexCount, 0u);
    EXPECT_EQ(meshes.GetSkinningMode(), 0);
}

TEST(QelMeshMgr, SetBumpRefreshesMeshesWithoutKeptShaders) {
    QelMeshMgr meshes;
    TestMesh::positionOnly.clear();
    TestMesh::refreshed.clear();
    // Ids per name; b (5, 18) and c (22) are the ones left out of the refresh below.
    TestMesh::shaderIds = {{u"a", {3, 17}}, {u"b", {5, 18}}, {u"c", {22}}, {u"d", {23, 1}}, {u"e", {}}};
    std::vector<QelRscHandle<TestMesh>> held;
    for (const char16_t* name : {u"e", u"d", u"c", u"b", u"a"}) held.push_back(meshes.LoadAs<TestMesh>(name, false));
    // The bump setting starts false, so setting false again refreshes nothing.
    meshes.SetBumpAs<TestMesh>(false);
    EXPECT_TRUE(TestMesh::refreshed.empty()) << "the stored value: nothing happens";
    meshes.SetBumpAs<TestMesh>(true);
    // The refresh runs a, d, e, while the loads ran e, d, c, b, a.
    EXPECT_EQ(TestMesh::refreshed, (std::vector<std::u16string>{u"a", u"d", u"e"}));
    EXPECT_TRUE(meshes.GetBump());
}

TEST(QelMeshMgr, AllocationFailuresAreLogged) {
    // A class operator new with a file and line hides the plain one, so the managers must allocate
    // through that form; this one throws bad_alloc, which each manager must catch, log and turn
    // into an empty handle.
    struct Huge : TestMesh {
        static void* operator new(size_t, const char*, int) { throw std::bad_alloc(); }
        static void operator delete(void* p) { ::operator delete(p); }
    };
    QelMeshMgr meshes;
    LogCapture log;
    EXPECT_FALSE(meshes.LoadAs<Huge>(u"x.mmf", false));
    EXPECT_TRUE(log.Has("alloc failed"));
    // The log names the allocating function and its line; the mesh manager writes "alloc failed",
    // the animation manager "Alloc failed", and each is checked in its own spelling.
    EXPECT_TRUE(log.Has("QelLib::QelMeshMgr::Load, Line: 73")) << log.Lines();
    QelAniDataMgr animations;
    log.Reset();
    EXPECT_FALSE(animations.LoadAs<Huge>(u"x.maf"));
    EXPECT_TRUE(log.Has("Alloc failed"));
    EXPECT_TRUE(log.Has("QelLib::QelAniDataMgr::Load, Line: 65"));
}

// Three distinct classes so dynamic_cast can tell which one the effect manager created.
struct Basic : TextRsc {};
struct Second : TextRsc {};
struct Third : TextRsc {};

TEST(QelFxRscMgr, TheExtensionChoosesTheClassExactly) {
    QelFxRscMgr effects;
    struct Case {
        std::u16string name;
        QelFxRscMgr::Kind kind;
    };
    // Only .afx and .bfx give the second class and .ofx the third, matched case-sensitively and
    // only at the very end after a dot; a 255-unit name still counts, while a 300-unit one falls
    // back to the basic class.
    const Case cases[] = {
        {u"a.afx", QelFxRscMgr::Kind::kSecond},
        {u"a.bfx", QelFxRscMgr::Kind::kSecond},
        {u"a.ofx", QelFxRscMgr::Kind::kThird},
        {u"a.cfx", QelFxRscMgr::Kind::kBasic},
        {u"a.mfx", QelFxRscMgr::Kind::kBasic},
        {u"a.AFX", QelFxRscMgr::Kind::kBasic},
        {u"afx", QelFxRscMgr::Kind::kBasic},
        {u"dir.afx\\name", QelFxRscMgr::Kind::kBasic},
        {std::u16string(296, u'n') + u".afx", QelFxRscMgr::Kind::kBasic},
        {std::u16string(251, u'n') + u".afx", QelFxRscMgr::Kind::kSecond},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QelFxRscMgr::KindOf(c.name), c.kind) << c.name.size();
        // The class arguments come in the order basic, second, third, and every case must still
        // yield a resource.
        QelRscHandle<QelRsc> h = effects.LoadAs<Basic, Second, Third>(c.name);
        ASSERT_TRUE(h);
        const bool right = c.kind == QelFxRscMgr::Kind::kSecond ? dynamic_cast<Second*>(h.GetPtr()) != nullptr
                           : c.kind == QelFxRscMgr::Kind::kThird ? dynamic_cast<Third*>(h.GetPtr()) != nullptr
                                                                 : dynamic_cast<Basic*>(h.GetPtr()) != nullptr;
        EXPECT_TRUE(right) << c.name.size();
    }
    // Load hands out the resource already filed under the name.
    EXPECT_EQ(effects.Load(u"a.afx").GetPtr(), effects.FindRsc(u"a.afx").GetPtr());
    // A definition file that is not there creates nothing.
    EXPECT_FALSE(effects.Load(u"missing.ofx"));
}

TEST(QelSoundRscMgr, ASoundFoundUnloadedIsReadAgainAndIdlePassesLeaveSounds) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    plat::TestClock clock(100000);
    FrameTick tick(0);
    QelSoundRscMgr sounds;
    auto archive = disks.AddVDisk(Archive(dir, "Sound.mvd", {File(u"ui\\click.wav", Bytes("RIFF....WAVE"))}));
    sounds.AddSearchDir(archive, u"vdisk root\\ui\\");
    QelRscHandle<QelSoundRsc> click = sounds.LoadSound(u"click.wav");
    ASSERT_TRUE(click);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(click->GetData()), click->GetSize()), "RIFF....WAVE");
    // Unloading drops the data but keeps the resource filed, so loading the name again returns the
    // same object and reads it again.
    click->Unload();
    EXPECT_EQ(click->GetData(), nullptr);
    EXPECT_EQ(sounds.LoadSound(u"click.wav").GetPtr(), click.GetPtr());
    EXPECT_TRUE(click->IsLoaded()) << "read again";
    EXPECT_FALSE(sounds.LoadSound(u"missing.wav"));
    // With no handle left and the clock moved on, the idle pass still keeps the sound in the
    // manager.
    click.Reset();
    clock.Advance(60000);
    sounds.ReleaseIdle();
    EXPECT_EQ(sounds.GetRscCount(), 1u);
    LogCapture log;
    {
        QelSoundRscMgr second;
    }
    // Destroying a manager writes this exact line to the log.
    EXPECT_TRUE(log.Has("[ QelSoundRscMgr:::~QelSoundRscMgr() ]"));
}

struct TestZone : QelTZone {
    // Marks the zone loaded with 64 cells per patch without reading any file.
    bool Load(const MoString& name) override {
        SetName(name);
        SetLoaded(true);
        SetCellsPerPatch(64);
        return true;
    }
};

TEST(QelTZone, UnloadKeepsTheZoneAndTheSkyRangeForScaleSeven) {
    QelTZoneMgr zones;
    QelRscHandle<TestZone> z = zones.LoadAs<TestZone>(u"zone.ezo");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->GetSkyScale(), 1000.0f);
    EXPECT_EQ(z->GetCellSize(), 10.0f);
    // Unload leaves the zone loaded and its cells per patch unchanged.
    z->Unload();
    EXPECT_TRUE(z->IsLoaded());
    EXPECT_EQ(z->GetCellsPerPatch(), 64u);
    z->UpdateSkyRangeForScaleSeven();
    // 640 is 64 cells times the cell size of 10; trunc(7 / 640) is 0, so the range is one patch.
    EXPECT_EQ(z->GetSkyRange(), 640.0f) << "patch 640: (trunc(7 / 640) + 1) x 640";
    struct Case {
        float patch, range;
    };
    // Each range is (trunc(7 / patch) + 1) × patch: 2 gives (3 + 1) × 2 = 8, 7 gives 2 × 7 = 14,
    // 3.5 gives 3 × 3.5 = 10.5, and 0 gives 0.
    for (const Case c : {Case{2, 8}, Case{7, 14}, Case{0, 0}, Case{3.5f, 10.5f}})
        EXPECT_EQ(QelTZone::SkyRangeForScaleSeven(c.patch), c.range) << c.patch;
    // With zero cells per patch the range comes out 0.
    z->SetCellsPerPatch(0);
    z->UpdateSkyRangeForScaleSeven();
    EXPECT_EQ(z->GetSkyRange(), 0.0f);
    QelBipDataMgr skeletons;
    // Neither manager creates anything when no class is named.
    EXPECT_FALSE(skeletons.Load(u"a.mbf"));
    EXPECT_FALSE(zones.Load(u"a.ezo"));
}

TEST(QelDataFolders, MatchTheArchiveLayout) {
    std::map<std::u16string, std::vector<std::u16string>> byManager;
    std::vector<std::u16string> plain;
    for (const QelDataFolder& f : QelDataFolders()) {
        const std::u16string folder(f.folder);
        // Entries of neither archive kind carry no archive and are collected as manager:folder in
        // table order.
        if (f.kind != QelDataFolderKind::kArchive && f.kind != QelDataFolderKind::kSoundArchive) {
            EXPECT_EQ(f.archive, nullptr);
            plain.push_back(std::u16string(f.manager) + u":" + folder);
            continue;
        }
        ASSERT_TRUE(folder.starts_with(u"vdisk root\\")) << std::string(folder.begin(), folder.end());
        ASSERT_TRUE(folder.ends_with(u"\\"));
        // The 11 units of "vdisk root\" and the trailing separator are cut off, so "vdisk
        // root\bango\" files as "bango".
        byManager[f.manager].push_back(std::u16string(f.archive) + u":" + folder.substr(11, folder.size() - 12));
    }
    EXPECT_EQ(byManager[u"QelMeshMgr"],
              (std::vector<std::u16string>{u"Model.mvd:bango", u"Model.mvd:weapon", u"Model.mvd:yumir", u"Model.mvd:attom",
                                           u"Model.mvd:chaos", u"Model.mvd:fx", u"Model.mvd:simple",
                                           u"ShaderObject.mvd:model", u"Event.mvd:Event", u"NpcData.mvd:_model"}));
    EXPECT_EQ(byManager[u"QelBipDataMgr"],
              (std::vector<std::u16string>{u"Animation.mvd:skeleton", u"Animation.mvd:fxskeleton", u"Animation.mvd:weapon",
                                           u"Event.mvd:Event", u"NpcData.mvd:_skelecton"}));
    EXPECT_EQ(byManager[u"QelSoundRscMgr"].size(), 8u);
    EXPECT_EQ(byManager[u"QelSoundRscMgr"][3], u"Sound.mvd:ui") << "the archive's own order";
    EXPECT_EQ(byManager[u"QelSoundRscMgr"].back(), u"NpcData.mvd:_sound");
    EXPECT_EQ(byManager[u"QelShaderMgr"],
              (std::vector<std::u16string>{u"ShaderObject.mvd:shadertexture", u"ShaderObject.mvd:shader"}));
    // 22 mesh texture folders; weapon of Texture5.mvd sits at index 10 and the effect textures at
    // 13.
    EXPECT_EQ(byManager[u"QelMeshTxtrMgr"].size(), 22u);
    // The effect textures' own folder follows the five texture archives.
    EXPECT_EQ(byManager[u"QelMeshTxtrMgr"][10], u"Texture5.mvd:weapon");
    EXPECT_EQ(byManager[u"QelMeshTxtrMgr"][13], u"FxTexture.mvd:fxtexture");
    EXPECT_EQ(byManager[u"QelGuiTxtrMgr"], std::vector<std::u16string>{u"Icon.mvd:icon"});
    EXPECT_EQ(byManager[u"QelTerrainTxtrMgr"], std::vector<std::u16string>{u"MaskTexture.mvd:texture"});
    EXPECT_EQ(byManager[u"FrkTxtrMgr"].front(), u"FrkTexture.mvd:frktex\\background");
    EXPECT_EQ(byManager[u"QelFxTxtrMgr"].size(), 5u);
    EXPECT_EQ(byManager[u"QelAniDataMgr"].size(), 7u);
    EXPECT_EQ(byManager[u"QelFxRscMgr"].size(), 4u);
    EXPECT_EQ(byManager.count(u"QelTZoneMgr"), 0u) << "zones get their folders from the zone loading";
    // Two sound entries have an empty folder, one first and one last among the sound entries.
    EXPECT_EQ(plain, (std::vector<std::u16string>{
                         u"QelSoundRscMgr:", u"QelSoundRscMgr:background\\", u"QelSoundRscMgr:character\\",
                         u"QelSoundRscMgr:firstchangejob\\", u"QelSoundRscMgr:mobsound\\",
                         u"QelSoundRscMgr:npcvoice\\", u"QelSoundRscMgr:skill\\", u"QelSoundRscMgr:ui\\",
                         u"QelSoundRscMgr:", u"QelShaderMgr:Shader\\", u"QelShaderMgr:TreeShader\\"}));
    size_t optional = 0;
    size_t mounts = 0;
    // Five entries in all are flagged onlyWhenMounted, and exactly one is flagged mountHere, on
    // NpcData.mvd.
    for (const QelDataFolder& f : QelDataFolders()) {
        optional += f.onlyWhenMounted;
        if (f.mountHere) {
            ++mounts;
            EXPECT_EQ(std::u16string(f.archive), u"NpcData.mvd");
        }
    }
    EXPECT_EQ(optional, 5u) << "the five craft texture archives";
    EXPECT_EQ(mounts, 1u);
}

}  // namespace
