// The shader manager: predefined shaders by id with the shader-model rule and their three
// sources, the declarations, the post-process targets, the shader-effect objects, the pass
// and material tables, the terrain index buffers, shader textures, and device loss.
#include <gtest/gtest.h>

#include <memory>

#include <mutex>
#include <string>
#include <vector>

#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelFxWaterMaterials.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Format.h"

namespace {

using namespace rendertest;
namespace dx = plat::d3dx;

// A shader-effect object of the test's own: it records its steps on the device's call list.
class RecordingShaderEffect : public QelShaderEffect {
public:
    // The flag decides what Initialize answers, so a test can make an object fail its setup.
    RecordingShaderEffect(const MoString& name, bool initializes) : QelShaderEffect(name), initializes_(initializes) {}
    bool Initialize() override {
        Note("Initialize");
        return initializes_;
    }
    bool RestoreDeviceObjects() override {
        Note("Restore");
        return true;
    }
    void ReleaseDeviceObjects() override { Note("Release"); }

private:
    // Records the step on the device's call list when a device exists, so the steps interleave
    // with device calls in one order.
    void Note(const char* step) {
        if (Device* d = QelRender::GetD3DDevice()) d->Record(std::string("effect object ") + step);
    }
    bool initializes_;
};

// Makes an object for every kind; kind 4's does not initialise.
class TestShaderMgr : public QelShaderMgr {
public:
    // Names of every object made, in order, including ones deleted afterwards.
    std::vector<MoString> made;

protected:
    // Replaces the manager's factory so every kind gets a recording object, and only kind 4's
    // fails to initialise.
    QelShaderEffect* NewShaderEffect(int32_t kind, const MoString& name) override {
        made.push_back(name);
        return new RecordingShaderEffect(name, kind != 4);
    }
};

class QelShaderMgrTest : public RenderFixture {
protected:
    fstest::TempDir dir;
    // dir is declared before folder, so it already exists when folder is built from it.
    std::u16string folder = dir.Game() + u"\\";
    rsc_test::VDiskOnly diskToo{false};

    void WriteFile(const std::u16string& name, const std::string& bytes) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + name, "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }
    // A minimal effect whose single parameter carries the given semantic, so the slot it fills
    // shows which file was loaded.
    static std::string Description(const char* semantic) {
        return std::string("effect 1\nparam float4 Marker : ") + semantic + "\ntechnique Tech0\npass P0\n";
    }
};

TEST_F(QelShaderMgrTest, FindShaderAddsTheModel2OffsetBelowShaderModel3) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    WriteFile(u"object_v3_0.fso", Description("EnableMixMap"));
    WriteFile(u"object_v2_0.fso", Description("VSRenderType"));
    // LoadShader stores each file under the id given: the v3 file as 3 and the v2 file as 26.
    ASSERT_TRUE(shaders.LoadShader(u"object_v3_0.fso", 3));
    ASSERT_TRUE(shaders.LoadShader(u"object_v2_0.fso", 26));
    struct Case {
        uint32_t model;
        int32_t id;
        int32_t slot;  // the slot the found shader fills; -1: none found
    };
    // Under model 3, id 3 finds the v3 file. Under model 2 the same id finds 26, the v2 file, an
    // offset of 23. Id 1 finds nothing under either model, since neither 1 nor 1 + 23 = 24 was
    // loaded.
    const Case cases[] = {{3, 3, QelSP::EnableMixMap}, {2, 3, QelSP::VSRenderType}, {3, 1, -1}, {2, 1, -1}};
    for (const Case& c : cases) {
        // The shader model is read at each lookup, so switching it changes the answer without
        // reloading.
        Device().SetShaderModel(c.model);
        const QelShaderData* found = shaders.FindShader(c.id);
        ASSERT_EQ(found != nullptr, c.slot >= 0) << c.model << " " << c.id;
        // FindShaderEffect gives the effect of the same shader, or null when FindShader finds
        // none.
        EXPECT_EQ(shaders.FindShaderEffect(c.id), found ? found->GetFX() : nullptr);
        if (found) {
            EXPECT_TRUE(found->HasParam(c.slot)) << c.model << " " << c.id;
        }
    }
}

TEST_F(QelShaderMgrTest, WithoutPixelShader2NothingIsLoaded) {
    // Shader model 2 with vertex shader 1.1 and pixel shader 1.4 caps leaves the device without
    // pixel shader 2.
    system->SetShaderModel(2);
    system->MutableCaps().VertexShaderVersion = VS_VERSION(1, 1);
    system->MutableCaps().PixelShaderVersion = PS_VERSION(1, 4);
    ASSERT_NE(CreateWindowed(), nullptr);
    ASSERT_FALSE(render->HasPixelShader2());
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    WriteFile(u"object_v2_0.fso", Description("VSRenderType"));
    Backend()->ClearCalls();
    // Without pixel shader 2 the predefined set fails outright. No shader or declaration is stored
    // and no effect or declaration is created, even though a matching file is in the folder.
    EXPECT_FALSE(shaders.CreatePreDefShader());
    EXPECT_EQ(shaders.GetShaderCount(), 0u);
    EXPECT_EQ(shaders.GetDeclaration(0), nullptr);
    EXPECT_TRUE(CallsWith({"CreateEffect", "CreateVertexDeclaration"}).empty());
}

TEST_F(QelShaderMgrTest, PredefinedShadersDeclarationsAndTheirFailures) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    WriteFile(u"object_v3_0.fso", Description("TerrainShadow"));
    WriteFile(u"Glow_v2_0.fso", Description("ShadowDarkness"));
    WriteFile(u"skinning1_v3_0.fso", "broken");
    // Three files in the folder override or break members of the predefined set; the rest come
    // from project effects.
    EXPECT_TRUE(shaders.CreatePreDefShader());
    // The two shader-model variants of the seventeen files that have project effects; the
    // lightmap has no source here.
    EXPECT_EQ(shaders.GetShaderCount(), 34u);
    Device().SetShaderModel(3);
    ASSERT_NE(shaders.FindShader(3), nullptr);
    EXPECT_TRUE(shaders.FindShader(3)->HasParam(QelSP::TerrainShadow)) << "the file in the folder comes first";
    ASSERT_NE(shaders.FindShader(4), nullptr);
    // The broken v3 file fails, and the same id is filled from its project source, named by the
    // folder and the .h stem.
    EXPECT_EQ(shaders.FindShader(4)->GetName(), folder + u"skinning1_v3_0.h") << "the broken file falls to the source";
    ASSERT_NE(shaders.FindShader(0), nullptr);
    // Ids 0 and 11 come from project effects whose techniques are TerrainSplatting and Skybox.
    EXPECT_NE(shaders.FindShader(0)->GetFX()->GetTechniqueByName("TerrainSplatting"), nullptr);
    ASSERT_NE(shaders.FindShader(11), nullptr);
    EXPECT_NE(shaders.FindShader(11)->GetFX()->GetTechniqueByName("Skybox"), nullptr);
    EXPECT_EQ(shaders.FindShader(18), nullptr) << "the lightmap";
    Device().SetShaderModel(2);
    // Under model 2, id 20 is the folder's Glow_v2_0 file, shown by its marker semantic.
    ASSERT_NE(shaders.FindShader(20), nullptr);
    EXPECT_TRUE(shaders.FindShader(20)->HasParam(QelSP::ShadowDarkness));
    EXPECT_NE(shaders.FindShader(13)->GetFX()->GetTechniqueByName("Tech0"), nullptr);
    // Every one of the kDeclarations declarations is built.
    for (size_t i = 0; i < QelShaderMgr::kDeclarations; ++i) EXPECT_NE(shaders.GetDeclaration(i), nullptr) << i;
    // The terrain declaration: position, normal, colour and five sets, the last of three.
    VertexElement elements[MAXDECLLENGTH + 1];
    uint32_t count = 0;
    ASSERT_EQ(shaders.GetDeclaration(4)->GetDeclaration(elements, &count), OK);
    // Eight elements are listed in the comment above, and the ninth in the count is the closing
    // one.
    ASSERT_EQ(count, 9u);
    EXPECT_EQ(elements[7].Type, DECLTYPE_FLOAT3);
    // Element 7 is the fifth texture set, usage index 4, and takes three floats.
    EXPECT_EQ(elements[7].UsageIndex, 4);

}

TEST_F(QelShaderMgrTest, PostProcessTargetsAreMadeOnceWithTheirSizes) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    struct Case {
        int32_t slot;
        uint32_t width, height;
        Format format;
    };
    // The window-format targets follow the default window's back-buffer format.
    const Format window = render->GetDefaultWindow()->GetBackBufferFormat();
    // Slot 0 is 1024 by 768, slot 6 is 1024 by 1024, and slots 1, 7 and 11 are 512 by 512. Slots 7
    // and 11 use A8R8G8B8.
    const Case cases[] = {{0, 1024, 768, window},        {1, 512, 512, window},         {6, 1024, 1024, window},
                          {7, 512, 512, FMT_A8R8G8B8},   {11, 512, 512, FMT_A8R8G8B8}};
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        bool created = false;
        Texture* t = shaders.GetTexPPRT(c.slot, &w, &h, &created);
        ASSERT_NE(t, nullptr) << c.slot;
        EXPECT_EQ(w, c.width) << c.slot;
        EXPECT_EQ(h, c.height) << c.slot;
        EXPECT_TRUE(created) << c.slot;
        SurfaceDesc desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.format) << c.slot;
        EXPECT_EQ(desc.Pool, POOL_DEFAULT) << c.slot;
        EXPECT_EQ(desc.Usage, USAGE_RENDERTARGET) << c.slot;
        // The texture is cached per slot, so the second request returns it and reports it was not
        // created.
        EXPECT_EQ(shaders.GetTexPPRT(c.slot, &w, &h, &created), t) << c.slot;
        EXPECT_FALSE(created) << "the second call finds it";
    }
    bool created = true;
    // Slot 12 is out of range: the answer is null, and created is set to false rather than left as
    // it was.
    EXPECT_EQ(shaders.GetTexPPRT(12, nullptr, nullptr, &created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(shaders.GetTexPPRT(-1, nullptr, nullptr, &created), nullptr);

    // With render-target support for A8R8G8B8 turned off, slot 10, not yet made, fails with a
    // single logged error.
    system->SetFormatSupport(RTYPE_TEXTURE, USAGE_RENDERTARGET, FMT_A8R8G8B8, false);
    EXPECT_EQ(shaders.GetTexPPRT(10, nullptr, nullptr, &created), nullptr);
    EXPECT_EQ(CountLog("ERROR - [QelShaderMgr::GetTexPPRT] Failed D3DXCreateTexture [RT_SRC11] ("), 1u);
}

TEST_F(QelShaderMgrTest, ShaderEffectObjectsAreMadeOnceAndKind3Never) {
    ASSERT_NE(CreateWindowed(), nullptr);
    TestShaderMgr shaders;
    // Kind 2 is the Skybox object, and a second request returns the cached one.
    QelShaderEffect* sky = shaders.CreateShaderEffect(2);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetName(), u"Skybox");
    EXPECT_EQ(shaders.CreateShaderEffect(2), sky);
    // Kind 3 never gets an object, and 6 and -1 are outside the kinds.
    EXPECT_EQ(shaders.CreateShaderEffect(3), nullptr);
    EXPECT_EQ(shaders.CreateShaderEffect(6), nullptr);
    EXPECT_EQ(shaders.CreateShaderEffect(-1), nullptr);
    // An object that does not initialise is deleted, and the next request tries again.
    EXPECT_EQ(shaders.CreateShaderEffect(4), nullptr);
    EXPECT_EQ(shaders.CreateShaderEffect(4), nullptr);
    // Three constructions: Skybox once and LakeWater twice.
    EXPECT_EQ(shaders.made, (std::vector<MoString>{u"Skybox", u"LakeWater", u"LakeWater"}));
    for (int32_t kind : {0, 1, 5}) ASSERT_NE(shaders.CreateShaderEffect(kind), nullptr);
    EXPECT_EQ(shaders.GetShaderEffect(0)->GetName(), u"QelPostProcess");
    EXPECT_EQ(shaders.GetShaderEffect(1)->GetName(), u"SimpleWater");
    EXPECT_EQ(shaders.GetShaderEffect(5)->GetName(), u"QelHDR");

    // With the manager's own factory, kind 4 initialises too. Each kind is asked twice, and both
    // answers carry the kind's name.
    QelShaderMgr plain;
    struct Made {
        int32_t kind;
        const char16_t* name;
    };
    for (const Made& m : {Made{0, u"QelPostProcess"}, Made{1, u"SimpleWater"}, Made{2, u"Skybox"}, Made{4, u"LakeWater"},
                          Made{5, u"QelHDR"}}) {
        ASSERT_NE(plain.CreateShaderEffect(m.kind), nullptr) << m.kind;
        EXPECT_EQ(plain.CreateShaderEffect(m.kind)->GetName(), MoString(m.name));
    }
    EXPECT_EQ(plain.CreateShaderEffect(3), nullptr);
}

TEST_F(QelShaderMgrTest, EffectMeshPassesAndMaterialClasses) {
    QelShaderMgr shaders;
    struct Case {
        uint16_t links;
        uint8_t sub;
        int32_t pass;
        bool logged;
    };
    // For links 0 the pass is built from the bits of sub: bit 0 adds 4, bit 1 adds 1 and 0x10 adds
    // 2, so 0x13 gives 4 + 1 + 2 = 7. Links 1, 3 and 4 have their own entries. Links 2 with 0x10,
    // links 5, and sub 4 have none, so they answer 0 and log.
    const Case cases[] = {
        {0, 0, 0, false},    {0, 1, 4, false},  {0, 2, 1, false}, {0, 3, 5, false}, {0, 0x10, 2, false},
        {0, 0x11, 6, false}, {0, 0x12, 3, false}, {0, 0x13, 7, false}, {1, 1, 2, false}, {3, 2, 1, false},
        {4, 3, 3, false},    {2, 0x10, 0, true}, {5, 0, 0, true},   {0, 4, 0, true},
    };
    for (const Case& c : cases) {
        // The log is reset for each case, so only this lookup's failure can be seen.
        log.Reset();
        EXPECT_EQ(shaders.FindFxMeshShaderPass(c.sub, c.links), c.pass) << c.links << " " << int(c.sub);
        EXPECT_EQ(log.Has("Function: QelLib::QelShaderMgr::FindFxMeshShaderPass, Line: 529"), c.logged);
        EXPECT_EQ(log.Has("Desc: [QelShaderMgr::FindFxMeshShaderPass] Failed FindPass"), c.logged);
    }
    struct Kind {
        int32_t kind, cls;
    };
    // Material kinds 4, 5 and 6 map to classes 8, 9 and 10. Kinds 3 and 7 give -1 and no binder.
    for (const Kind& k : {Kind{4, 8}, Kind{5, 9}, Kind{6, 10}, Kind{3, -1}, Kind{7, -1}}) {
        EXPECT_EQ(shaders.FindFxMaterialClass(k.kind), k.cls) << k.kind;
        // CreateFxMaterial returns an owned object, which the unique_ptr deletes at the end of
        // each iteration.
        std::unique_ptr<QelFxBinder> binder(shaders.CreateFxMaterial(k.kind));
        switch (k.cls) {
            case 8: EXPECT_NE(dynamic_cast<QelFxOceanMaterial*>(binder.get()), nullptr); break;
            case 9:
                // Class 9 must be a water material that is not the tiled kind, so the two classes
                // stay distinct.
                EXPECT_NE(dynamic_cast<QelFxWaterMaterial*>(binder.get()), nullptr);
                EXPECT_EQ(dynamic_cast<QelFxTiledWaterMaterial*>(binder.get()), nullptr);
                break;
            case 10: EXPECT_NE(dynamic_cast<QelFxTiledWaterMaterial*>(binder.get()), nullptr); break;
            default: EXPECT_EQ(binder, nullptr) << k.kind;
        }
    }
}

TEST_F(QelShaderMgrTest, TerrainIndexBuffersByKeyAndPool) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    struct Key {
        uint32_t a, b;
    };
    // A key part of 0x7fff or more, in either position, is refused, so nothing is created, found
    // or released. 0x7ffe is the largest part accepted.
    for (const Key& k : {Key{0x7fff, 1}, Key{1, 0x7fff}, Key{0x8000, 0}}) {
        EXPECT_EQ(shaders.CreateTerrainIB(k.a, k.b, 64), nullptr);
        EXPECT_EQ(shaders.FindTerrainIB(k.a, k.b), nullptr);
        EXPECT_FALSE(shaders.ReleaseTerrainIB(k.a, k.b));
    }
    // A zero size is refused as well.
    EXPECT_EQ(shaders.CreateTerrainIB(1, 2, 0), nullptr) << "no size";
    IndexBuffer* first = shaders.CreateTerrainIB(0x7ffe, 2, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shaders.FindTerrainIB(0x7ffe, 2), first);
    // Keys are ordered pairs, so swapping the parts finds nothing.
    EXPECT_EQ(shaders.FindTerrainIB(2, 0x7ffe), nullptr);
    IndexBufferDesc desc{};
    first->GetDesc(&desc);
    // Terrain buffers hold 16-bit indices, write-only, in the managed pool.
    EXPECT_EQ(desc.Format, FMT_INDEX16);
    EXPECT_EQ(desc.Pool, POOL_MANAGED);
    EXPECT_EQ(desc.Usage, USAGE_WRITEONLY);
    // The same key again replaces the buffer.
    IndexBuffer* second = shaders.CreateTerrainIB(0x7ffe, 2, 128);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shaders.FindTerrainIB(0x7ffe, 2), second);
    // Replacing the buffer keeps a single entry.
    EXPECT_EQ(shaders.GetTerrainIBCount(), 1u);

    // A size the device cannot hold fails with a logged error, and the earlier buffer stays under
    // the key.
    EXPECT_EQ(shaders.CreateTerrainIB(0x7ffe, 2, 0xFFFFFFF0u), nullptr) << "more than the device holds";
    EXPECT_EQ(CountLog("ERROR - terrain ib Create Error"), 1u);
    EXPECT_EQ(shaders.FindTerrainIB(0x7ffe, 2), second) << "a failure leaves the cache as it was";

    EXPECT_TRUE(shaders.ReleaseTerrainIB(0x7ffe, 2));
    // Releasing frees the entry, so a second release finds nothing.
    EXPECT_FALSE(shaders.ReleaseTerrainIB(0x7ffe, 2));
    EXPECT_EQ(shaders.FindTerrainIB(0x7ffe, 2), nullptr);
}

TEST_F(QelShaderMgrTest, ShaderTexturesLoadByNameWithTheirColourKey) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    // A 4 by 4 A8R8G8B8 DDS image: 64 bytes of pixel data, all 0x80.
    const std::vector<uint8_t> dds = fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, std::vector<uint8_t>(64, 0x80));
    WriteFile(u"X.DDS", std::string(dds.begin(), dds.end()));
    WriteFile(u"bad.tga", "not an image");
    QelRscHandle<QelShaderTxtr> texture = shaders.LoadTxtr(u"X.DDS");
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetColorKey(), 0u);
    ASSERT_NE(texture->GetTexture(), nullptr);
    SurfaceDesc desc{};
    static_cast<Texture*>(texture->GetTexture())->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, POOL_MANAGED);
    // Loading the same name through the general Load returns the cached resource, not a second
    // copy.
    QelRscHandle<QelRsc> again = shaders.Load(u"X.DDS");
    EXPECT_EQ(again.GetPtr(), texture.GetPtr());

    EXPECT_FALSE(shaders.LoadTxtr(u"bad.tga"));
    // A file that is not an image is logged once with its name. The missing file fails too, with
    // no log checked.
    EXPECT_EQ(CountLog("[QelShaderTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : bad.tga , ("), 1u);
    EXPECT_FALSE(shaders.LoadTxtr(u"missing.tga"));
}

TEST_F(QelShaderMgrTest, ThreeSourcesAreTriedInTurn) {
    ASSERT_NE(CreateWindowed(), nullptr);
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    // Only the project source holds this effect, so the load must pass over the folder source and
    // the data-path source first.
    dx::RegisterProjectEffect({"qeltest_third_v3_0", Description("FogColor"), {}});
    DebugPrints prints;
    Backend()->ClearCalls();
    ASSERT_TRUE(shaders.LoadShader(u"qeltest_third_v3_0.fso", 3));
    // The second source was asked by path before the third answered.
    EXPECT_EQ(DebugPrints::text, ".\\Data\\shader\\qeltest_third_v3_0.fso\n");
    Device().SetShaderModel(3);
    const QelShaderData* found = shaders.FindShader(3);
    ASSERT_NE(found, nullptr);
    // A shader loaded from the project source is named by the folder and the .h stem.
    EXPECT_EQ(found->GetName(), folder + u"qeltest_third_v3_0.h");
    EXPECT_TRUE(found->HasParam(QelSP::FogColor));

    // Nothing answers: false and no entry.
    EXPECT_FALSE(shaders.LoadShader(u"qeltest_none_v3_0.fso", 4));
    EXPECT_EQ(shaders.FindShader(4), nullptr);
    EXPECT_NE(DebugPrints::text.find("ShaderData Load Error("), std::string::npos);
    // The first source wins when it has the file.
    WriteFile(u"qeltest_third_v3_0.fso", Description("EyePosition"));
    DebugPrints::text.clear();
    // With the file now in the folder, the first source answers and prints nothing. It replaces id
    // 3, and the replacement has an empty name.
    ASSERT_TRUE(shaders.LoadShader(u"qeltest_third_v3_0.fso", 3));
    EXPECT_TRUE(DebugPrints::text.empty());
    EXPECT_TRUE(shaders.FindShader(3)->HasParam(QelSP::EyePosition));
    EXPECT_TRUE(shaders.FindShader(3)->GetName().empty());
}

TEST_F(QelShaderMgrTest, ADeviceLossReleasesAndRestoresInStepOrder) {
    ASSERT_NE(CreateWindowed(), nullptr);
    Device().SetShaderModel(3);
    TestShaderMgr shaders;
    shaders.AddSearchDir(nullptr, folder);
    // Kind 2's recording object takes part in the device-loss steps below.
    ASSERT_NE(shaders.CreateShaderEffect(2), nullptr);
    // RestoreDeviceObjects builds the shaders and targets. Id 3 comes from the project effect of
    // the predefined object file.
    shaders.RestoreDeviceObjects();
    ASSERT_NE(shaders.FindShader(3), nullptr) << "the project effect answers the predefined file";
    EXPECT_TRUE(shaders.FindShader(3)->HasParam(QelSP::EnableMixMap));
    ASSERT_NE(shaders.CreateTerrainIB(1, 1, 64), nullptr);
    ASSERT_NE(shaders.GetTexPPRT(1, nullptr, nullptr, nullptr), nullptr);
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(shaders.GetRenderToSurface(i), nullptr) << i;
    EXPECT_NE(shaders.GetLakeReflection(), nullptr);
    EXPECT_NE(shaders.GetLakeRefraction(), nullptr);
    ASSERT_NE(shaders.GetCubeTarget(), nullptr);
    for (size_t f = 0; f < 6; ++f) EXPECT_NE(shaders.GetCubeFace(f), nullptr) << f;

    // The backend loses the device and allows the reset. Calls are then cleared so that only the
    // loss handling is seen.
    Backend()->LoseDevice();
    Backend()->AllowReset();
    Backend()->ClearCalls();
    render->ResetDevice();
    // The terrain index buffers are dropped and not remade.
    EXPECT_EQ(shaders.GetTerrainIBCount(), 0u) << "the terrain patches ask again";
    EXPECT_EQ(shaders.FindTerrainIB(1, 1), nullptr);
    ASSERT_NE(shaders.FindShader(3), nullptr);
    const std::vector<std::string> calls = CallsWith({"effect object", "Reset()", "CreateEffect",
                                                      "CreateVertexDeclaration", "CreateTexture", "CreateCubeTexture"});
    std::vector<std::string> steps;
    for (const std::string& c : calls) {
        // Each call is cut at its first '(' or '=' to give its step. Runs of the same step merge
        // into one, so many effect creations count once.
        const std::string step = c.substr(0, c.find_first_of("(="));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    // The loss; the reset; the restore begins with a release of its own, then the shaders
    // and the shadow map's targets, the declarations, the effect objects, the lake targets and
    // the cube target.
    EXPECT_EQ(steps, (std::vector<std::string>{"effect object Release", "Reset", "effect object Release",
                                               "CreateEffect", "CreateTexture", "CreateVertexDeclaration",
                                               "effect object Restore", "CreateTexture", "CreateCubeTexture"}))
        << ::testing::PrintToString(calls);
    // Counts the 512 by 512 X8R8G8B8 creations made with exactly these arguments.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("CreateTexture(512, 512, 1, 0x00000001, X8R8G8B8", 0) == 0; }),
              3)
        << "the two lake targets and the shadow map's colour target"
        << ::testing::PrintToString(calls);
    // After the reset, the render-to-surfaces, the cube faces and the post-process target are all
    // back.
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(shaders.GetRenderToSurface(i), nullptr) << i;
    for (size_t f = 0; f < 6; ++f) EXPECT_NE(shaders.GetCubeFace(f), nullptr) << f;
    EXPECT_EQ(shaders.GetTexPPRT(1, nullptr, nullptr, nullptr) != nullptr, true);
}

}  // namespace
