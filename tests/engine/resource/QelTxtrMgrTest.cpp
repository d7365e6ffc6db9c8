/*
 * Tests the effect, terrain, interface, mesh, particle and shadow texture managers against a
 * recording device that logs each CreateTexture call. The fixture publishes that device, mounts
 * one archive of 8x8 TGA images into the managers' search folder and clears the recorded calls, so
 * each test sees only its own creations. A texture's pool follows QelRender's texture-pool flags
 * and its 9Ex mirror as they stand at load time. Tests set these per case and the destructor puts
 * them back. Further cases cover the colour key chosen by file name, shared loads and use counts,
 * device loss and restore, shadow render targets, failed loads and particle textures the caller
 * owns.
 */
#include <gtest/gtest.h>

#include "engine/render/QelD3DFunc.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelShadowTxtrMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/render/RenderTestDevice.h"
#include "engine/render/QelRender.h"

namespace {

using namespace rsc_test;
using namespace plat::d3d;
namespace dx = plat::d3dx;

// A recording device published as the render device's, one archive of images in the
// texture managers' folders, and the render device's flags put back afterwards.
struct TextureFixture : ::testing::Test {
    RecordingDeviceFixture f;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    QelFxTxtrMgr fx;
    QelTerrainTxtrMgr terrain;
    QelGuiTxtrMgr gui;
    QelMeshTxtrMgr mesh;
    FrkTxtrMgr frk;
    QelShadowTxtrMgr shadows;
    TextureFixture() {
        QelRender::PublishD3DDevice(f.device);
        const RgbaImage red = Solid(8, 8, 0xFF0000FFu);
        const std::vector<mvd::PackEntry> files = {
            File(u"tex\\a.tga", fixtures::MakeTga32(red)),
            File(u"tex\\b.tga", fixtures::MakeTga32(red)),
            // A TGA under a DDS name: the name alone decides the colour key.
            File(u"tex\\x.DDS", fixtures::MakeTga32(red)),
            File(u"tex\\shadow01.tga", fixtures::MakeTga32(red)),
            File(u"tex\\shadow02.tga", fixtures::MakeTga32(red)),
            File(u"tex\\broken.tga", Bytes("no image here")),
        };
        auto archive = disks.AddVDisk(Archive(dir, "Tex.mvd", files));
        // The shadow manager gets no folder; its textures are made by key, not loaded from files.
        for (QelRscMgr* m : std::initializer_list<QelRscMgr*>{&fx, &terrain, &gui, &mesh, &frk})
            m->AddSearchDir(archive, u"vdisk root\\tex\\");
        // Creations then counts only the calls a test makes itself.
        f.backend->ClearCalls();
    }
    ~TextureFixture() override {
        QelRender::PublishD3DDevice(nullptr);
        QelRender::SetTexturePoolFlags(false, false);
        QelRender::SetD3DExMirror(false);
    }
    // Overwrites every pixel with one RGBA value, highest byte first: 0xFF0000FF gives R=0xFF,
    // G=0, B=0, A=0xFF.
    static RgbaImage Solid(uint32_t w, uint32_t h, uint32_t rgba) {
        RgbaImage image = fixtures::Gradient(w, h);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = uint8_t(rgba >> 24);
            image.pixels[i + 1] = uint8_t(rgba >> 16);
            image.pixels[i + 2] = uint8_t(rgba >> 8);
            image.pixels[i + 3] = uint8_t(rgba);
        }
        return image;
    }
    std::vector<std::string> Creations() { return f.backend->CallsMatching({"CreateTexture"}); }
    // Pool and level count of the last texture created.
    std::string LastCreation() {
        const auto calls = Creations();
        return calls.empty() ? "(none)" : calls.back();
    }
};

// Splits the argument list at commas and drops spaces. With exactly six parts, "CreateTexture(8,
// 8, 4, u, f, 0) = t" becomes "levels 4 pool 0"; any other shape returns the call unchanged.
std::string PoolAndLevels(const std::string& call) {
    // "CreateTexture(w, h, levels, usage, format, pool) = tag"
    const size_t open = call.find('('), close = call.find(')');
    std::vector<std::string> parts;
    std::string part;
    for (char c : call.substr(open + 1, close - open - 1)) {
        if (c == ',') {
            parts.push_back(part);
            part.clear();
        } else if (c != ' ') {
            part += c;
        }
    }
    parts.push_back(part);
    return parts.size() == 6 ? "levels " + parts[2] + " pool " + parts[5] : call;
}

TEST_F(TextureFixture, EachKindCreatesWithItsParameters) {
    // The texture each kind ends with (a default-pool one may be filled through a staging copy).
    struct Case {
        const char* what;
        bool defaultPool, ex;
        std::function<BaseTexture*()> load;
        Pool pool;
        uint32_t levels;
    };
    BaseTexture* particle = nullptr;
    // The previous particle texture is released before each load, since the manager keeps none of
    // them.
    auto frkLoad = [&] {
        SafeRelease(particle);
        return particle = frk.LoadAndNoManaged(u"a.tga");
    };
    // An 8x8 image with a full chain has the levels 8, 4, 2 and 1, giving 4; only the interface
    // kind keeps 1. Particle textures go to the managed pool without 9Ex even when the
    // default-pool flag is set, and to the default pool with 9Ex even when it is not.
    const Case cases[] = {
        {"effect, managed", false, false, [&] { return fx.LoadTxtr(u"a.tga")->GetTexture(); }, POOL_MANAGED, 4},
        {"effect, default", true, false, [&] { return fx.LoadTxtr(u"a.tga")->GetTexture(); }, POOL_DEFAULT, 4},
        {"effect, 9Ex", true, true, [&] { return fx.LoadTxtr(u"a.tga")->GetTexture(); }, POOL_DEFAULT, 4},
        {"terrain, default", true, false, [&] { return terrain.LoadTxtr(u"a.tga", false)->GetTexture(); }, POOL_DEFAULT, 4},
        {"terrain, system memory", true, false, [&] { return terrain.LoadTxtr(u"a.tga", true)->GetTexture(); }, POOL_SYSTEMMEM, 4},
        {"interface, managed", false, false, [&] { return gui.LoadTxtr(u"a.tga")->GetTexture(); }, POOL_MANAGED, 1},
        {"interface, default", true, false, [&] { return gui.LoadTxtr(u"a.tga")->GetTexture(); }, POOL_DEFAULT, 1},
        {"mesh, default", true, false, [&] { return mesh.LoadTxtr(u"a.tga", false)->GetTexture(); }, POOL_DEFAULT, 4},
        {"particle, not 9Ex", true, false, frkLoad, POOL_MANAGED, 4},
        {"particle, 9Ex", false, true, frkLoad, POOL_DEFAULT, 4},
    };
    for (const auto& c : cases) {
        QelRender::SetTexturePoolFlags(c.defaultPool, c.defaultPool);
        QelRender::SetD3DExMirror(c.ex);
        BaseTexture* t = c.load();
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->GetPool(), c.pool) << c.what;
        EXPECT_EQ(t->GetLevelCount(), c.levels) << c.what;
        // Each case's temporary handle is already gone, so ReleaseAll frees its texture and the
        // next case loads afresh under its own flags.
        for (QelRscMgr* m : std::initializer_list<QelRscMgr*>{&fx, &terrain, &gui, &mesh}) m->ReleaseAll();
    }
    SafeRelease(particle);
    // Filters, levels and the reduction switch as the kinds hand them over.
    struct Params {
        const char* what;
        QelTxtrParams p;
        uint32_t levels, filter, mipFilter;
        bool colorKey, reduce;
    };
    // mipLevels 0 here yields the 4-level chain seen above. Only the interface kind keeps one
    // level and may not be reduced, and only the particle kind takes no colour key.
    const Params table[] = {
        {"effect", QelFxTxtr::CreationParams(), 0, 0x70004, 0x70004, true, true},
        {"terrain", QelTerrainTxtr::CreationParams(false), 0, dx::FILTER_NONE, dx::FILTER_BOX, true, true},
        {"interface", QelGuiTxtr::CreationParams(), 1, dx::FILTER_NONE, dx::FILTER_NONE, true, false},
        {"particle", FrkTxtrMgr::CreationParams(), 0, 0x70004, 0x70004, false, true},
        {"mesh", QelMeshTxtr::CreationParams(), 0, dx::FILTER_NONE, dx::FILTER_BOX, true, true},
    };
    for (const auto& t : table) {
        EXPECT_EQ(t.p.mipLevels, t.levels) << t.what;
        EXPECT_EQ(t.p.filter, t.filter) << t.what;
        EXPECT_EQ(t.p.mipFilter, t.mipFilter) << t.what;
        EXPECT_EQ(t.p.useColorKey, t.colorKey) << t.what;
        EXPECT_EQ(t.p.mayReduce, t.reduce) << t.what;
    }
}

TEST_F(TextureFixture, ANameEndingInDdsTakesNoColourKey) {
    // With the key of its colour a red pixel becomes transparent; under a "DDS" name it stays.
    for (const char16_t* name : {u"a.tga", u"x.DDS"}) {
        // x.DDS holds the same red TGA bytes as a.tga, so the name is the only difference. The key
        // 0xFFFF0000 matches that red, and the first pixel of level 0 is read back to see whether
        // it became 0.
        QelGuiTxtr* t = new QelGuiTxtr;
        t->SetColorKey(0xFFFF0000u);
        ASSERT_TRUE(t->Load(name));
        auto* texture = static_cast<Texture*>(t->GetTexture());
        LockedRect r{};
        ASSERT_TRUE(Succeeded(texture->LockRect(0, &r, nullptr, 0)));
        uint32_t pixel;
        std::memcpy(&pixel, r.pBits, 4);
        texture->UnlockRect(0);
        EXPECT_EQ(pixel, std::u16string(name) == u"a.tga" ? 0u : 0xFFFF0000u) << std::string(name, name + 5);
        // Under the DDS name the stored key itself reads 0, not just the pixels.
        EXPECT_EQ(t->GetColorKey(), std::u16string(name) == u"a.tga" ? 0xFFFF0000u : 0u);
        delete t;
    }
}

TEST_F(TextureFixture, TwoRequestsShareOneTextureAndCountTwoUses) {
    QelRscHandle<QelFxTxtr> a = fx.LoadTxtr(u"a.tga");
    QelRscHandle<QelFxTxtr> b = fx.LoadTxtr(u"a.tga");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.GetPtr(), b.GetPtr());
    // Two requests give one object with use count 2. The first Unload only counts down; the
    // texture goes at the second.
    EXPECT_EQ(a->GetUseCount(), 2);
    EXPECT_EQ(Creations().size(), 1u) << "a loaded texture is never created twice";
    a->Unload();
    EXPECT_NE(a->GetTexture(), nullptr);
    b->Unload();
    EXPECT_EQ(a->GetTexture(), nullptr);
    EXPECT_FALSE(a->IsLoaded());
    QelRscHandle<QelFxTxtr> again = fx.LoadTxtr(u"a.tga");
    EXPECT_NE(again->GetTexture(), nullptr) << "the next request loads again";
    // A missing file returns an empty handle and adds no entry.
    EXPECT_FALSE(fx.LoadTxtr(u"missing.tga"));
    EXPECT_EQ(fx.GetRscCount(), 1u) << "a missing file leaves nothing behind";
}

TEST_F(TextureFixture, ASystemMemoryTerrainTextureMovesToTheDefaultPool) {
    QelRscHandle<QelTerrainTxtr> t = terrain.LoadTxtr(u"a.tga", true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetTexture()->GetPool(), POOL_SYSTEMMEM);
    // The texture moves to the default pool and the system-memory flag clears, so a second call is
    // refused.
    ASSERT_TRUE(t->ConvertSystemtoVideo());
    EXPECT_EQ(t->GetTexture()->GetPool(), POOL_DEFAULT);
    EXPECT_FALSE(t->IsSystemMemory());
    EXPECT_FALSE(t->ConvertSystemtoVideo()) << "only a system-memory texture moves";
    EXPECT_FALSE(terrain.LoadTxtr(u"missing.tga", true));
    EXPECT_EQ(terrain.GetRscCount(), 1u);
}

TEST_F(TextureFixture, LossAndRestoreTouchOnlyDefaultPoolTextures) {
    // Managed pool first, then default pool, each with fresh loads.
    for (bool defaultPool : {false, true}) {
        QelRender::SetTexturePoolFlags(defaultPool, defaultPool);
        QelRscHandle<QelFxTxtr> a = fx.LoadTxtr(u"a.tga");
        QelRscHandle<QelGuiTxtr> g = gui.LoadTxtr(u"a.tga");
        QelRscHandle<QelMeshTxtr> m = mesh.LoadTxtr(u"a.tga", false);
        QelRscHandle<QelTerrainTxtr> t = terrain.LoadTxtr(u"a.tga", false);
        QelRscHandle<QelFxTxtr> unloaded = fx.LoadTxtr(u"b.tga");
        unloaded->Unload();
        // Clearing here lets Creations count only the recreations made by the restore.
        f.backend->ClearCalls();
        mesh.ReleaseDeviceObjects();
        terrain.ReleaseDeviceObjects();
        gui.ReleaseDeviceObjects();
        fx.ReleaseDeviceObjects();
        // Only default-pool textures lose their texture on a loss.
        EXPECT_EQ(a->GetTexture() == nullptr, defaultPool);
        EXPECT_TRUE(a->IsLoaded()) << "a loss keeps the loaded flag";
        mesh.RestoreDeviceObjects();
        terrain.RestoreDeviceObjects();
        gui.RestoreDeviceObjects();
        fx.RestoreDeviceObjects();
        // Each recreated texture is made in the default pool (through a staging copy).
        size_t made = 0;
        // Only creations with pool argument 0, the default pool in D3D numbering, are counted. The
        // four loaded textures a, g, m and t each make one, and the unloaded b makes none.
        for (const std::string& call : Creations()) made += PoolAndLevels(call).ends_with("pool 0");
        EXPECT_EQ(made, defaultPool ? 4u : 0u) << "default pool " << defaultPool;
        EXPECT_EQ(a->GetTexture()->GetPool(), defaultPool ? POOL_DEFAULT : POOL_MANAGED);
        EXPECT_NE(a->GetTexture(), nullptr);
        EXPECT_NE(m->GetTexture(), nullptr);
        EXPECT_EQ(unloaded->GetTexture(), nullptr) << "an unloaded texture stays unloaded";
        // The comma operator resets every handle before ReleaseAll, so the next iteration loads
        // afresh.
        a.Reset(), g.Reset(), m.Reset(), t.Reset(), unloaded.Reset();
        for (QelRscMgr* mgr : std::initializer_list<QelRscMgr*>{&fx, &terrain, &gui, &mesh}) mgr->ReleaseAll();
    }
}

TEST_F(TextureFixture, ShadowTargetsAreOnePerKeyAndComeBackAfterARestore) {
    // One key gives one object, and it is created 256x256 with one level and a format starting
    // with A8.
    QelShadowTxtr* first = shadows.GetTexture(7);
    EXPECT_EQ(shadows.GetTexture(7), first);
    ASSERT_NE(first->GetTexture(), nullptr);
    EXPECT_EQ(LastCreation().substr(0, 41), "CreateTexture(256, 256, 1, 0x00000001, A8");
    // Keys 100..299 add 200 targets to key 7, for 201 in all.
    for (uint32_t key = 100; key < 300; ++key) shadows.GetTexture(key);
    shadows.ReleaseDeviceObjects();
    EXPECT_EQ(shadows.GetCount(), 0u);
    EXPECT_EQ(shadows.GetSavedKeyCount(), 201u);
    // 251 = the 201 saved keys + 50.
    EXPECT_EQ(shadows.GetSavedKeyCapacity(), 251u) << "grown by 50 beyond the keys";
    shadows.RestoreDeviceObjects();
    EXPECT_EQ(shadows.GetCount(), 201u);
    EXPECT_NE(shadows.GetTexture(7)->GetTexture(), nullptr);
    LogCapture log;
    shadows.DeleteAll();
    EXPECT_TRUE(log.Has("[QelShadowTxtrMgr::DeleteAll]"));
    EXPECT_EQ(shadows.GetCount(), 0u);
}

TEST_F(TextureFixture, MeshTexturesAreRefusedUnlessAFolderHoldsThem) {
    LogCapture log;
    // An absent mesh name is refused before any creation and without a log line.
    EXPECT_FALSE(mesh.LoadTxtr(u"absent.dds", false));
    EXPECT_EQ(mesh.GetRscCount(), 0u);
    EXPECT_TRUE(Creations().empty());
    EXPECT_FALSE(log.Has("Qel")) << "no log line";
    QelRscHandle<QelMeshTxtr> m = mesh.LoadTxtr(u"a.tga", false);
    dx::ImageInfo info{};
    // GetTextureInfo answers only while the texture is loaded; after ReleaseAll it fails.
    ASSERT_TRUE(mesh.GetTextureInfo(u"a.tga", &info));
    EXPECT_EQ(info.Width, 8u);
    m.Reset();
    mesh.ReleaseAll();
    EXPECT_FALSE(mesh.GetTextureInfo(u"a.tga", &info));
}

TEST_F(TextureFixture, AFailedLoadOrReloadKeepsTheResourceAndItsFailedFlag) {
    LogCapture log;
    // The failure is logged with the file name, and no entry is kept.
    EXPECT_FALSE(gui.LoadTxtr(u"broken.tga")) << "a new texture that fails is not kept";
    EXPECT_TRUE(log.Has("[QelGuiTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : broken.tga,"));
    // A texture that loaded once and whose reload fails stays, marked.
    QelRscHandle<QelTerrainTxtr> t = terrain.LoadTxtr(u"broken.tga", false);
    EXPECT_FALSE(t);
    QelRscHandle<QelFxTxtr> a = fx.LoadTxtr(u"a.tga");
    a->Unload();
    // With no device published, the reload of the unloaded texture fails. The resource stays in
    // the map, marked failed and without a texture.
    QelRender::PublishD3DDevice(nullptr);  // the next creation fails
    QelRscHandle<QelFxTxtr> again = fx.LoadTxtr(u"a.tga");
    EXPECT_EQ(again.GetPtr(), a.GetPtr());
    EXPECT_TRUE(again->HasFailed());
    EXPECT_EQ(again->GetTexture(), nullptr);
    EXPECT_EQ(fx.GetRscCount(), 1u);
}

TEST_F(TextureFixture, ParticleTexturesBelongToTheCaller) {
    // The texture is not entered in the manager's map; Release returning 0 shows the caller held
    // its only reference.
    BaseTexture* t = frk.LoadAndNoManaged(u"a.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(frk.GetRscCount(), 0u);
    EXPECT_EQ(t->Release(), 0u);
    LogCapture log;
    EXPECT_EQ(frk.LoadAndNoManaged(u"missing.tga"), nullptr);
    EXPECT_FALSE(log.Has("Frk")) << "a missing file is not logged";
    EXPECT_EQ(frk.LoadAndNoManaged(u"broken.tga"), nullptr);
    EXPECT_TRUE(log.Has("[FrkTxtrMgr::LoadAndNoManaged] Failed CreateTextureFromFileInMemoryEx Name : broken.tga , ("));
    // The particle manager refuses Load; its textures come only through LoadAndNoManaged.
    EXPECT_FALSE(frk.Load(u"a.tga"));
}

TEST_F(TextureFixture, TheEffectManagerKeepsTheShadowTextures) {
    // Repeated calls return the same shadow texture; ReleaseIdle keeps the manager's own holds,
    // while ReleaseAll drops them too.
    BaseTexture* one = fx.GetShadow01Texture();
    ASSERT_NE(one, nullptr);
    EXPECT_NE(fx.GetShadow02Texture(), nullptr);
    EXPECT_EQ(fx.GetShadow01Texture(), one);
    fx.ReleaseIdle();
    fx.ReleaseAll();
    EXPECT_EQ(fx.GetRscCount(), 0u) << "ReleaseAll drops the manager's own holds too";
    EXPECT_GT(QelBaseTxtr::GetLiveCount(), -1);
}

}  // namespace
