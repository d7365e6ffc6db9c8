// The particle resources: the library's start-up, the display list, the data server's
// texture and effect caches, the resolution of effect files with their references, and the
// particle resource kind.
#include <gtest/gtest.h>

#include "engine/frk/FrkLibrary.h"
#include "engine/frk/QelFrkFxRsc.h"
#include "engine/particles/EffectDef.h"
#include "engine/particles/FrkContext.h"
#include "engine/frk/FrkTestSupport.h"

namespace {

using namespace frkeng;

std::vector<uint16_t> ReadIndices(plat::d3d::IndexBuffer* buffer, size_t count) {
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), plat::d3d::OK);
    std::vector<uint16_t> out(count);
    std::memcpy(out.data(), data, count * 2);
    buffer->Unlock();
    return out;
}

TEST(FrkLibraryStart, EngineConfigurationAndItsFailures) {
    int64_t reserve = 0;
    frkReserveBudget(kFrkEngineConfig.reserve, kFrkEngineConfig.emitterHint, kFrkEngineConfig.particles, &reserve);
    EXPECT_EQ(reserve, 3737664);
    FrkLibraryBlock block;
    ASSERT_EQ(FrkInitLibrary(kFrkEngineConfig, &block), 0);
    EXPECT_NE(block.block, nullptr);
    EXPECT_EQ(block.context, frkGetContext());
    EXPECT_EQ(block.context->emitterCapacity, 640);
    EXPECT_GT(block.size, reserve);
    FrkShutdownLibrary(&block);
    EXPECT_EQ(block.block, nullptr);
    EXPECT_EQ(frkGetContext(), nullptr);
    // A budget that comes to nothing starts nothing.
    FrkLibraryConfig none = kFrkEngineConfig;
    none.particles = -100000;
    FrkLibraryBlock empty;
    EXPECT_EQ(FrkInitLibrary(none, &empty), -1);
    EXPECT_EQ(empty.block, nullptr);
    FrkShutdownLibrary(&empty);  // nothing set: nothing done
    frkResetConfig();
}

class FrkResourceTest : public FrkFixture {};

TEST_F(FrkResourceTest, DisplayListIndexBuffers) {
    FrkGeomDisplayList* list = GetFrkGeomDisplayList();
    ASSERT_NE(list->m_pIBDxQuad, nullptr);
    const std::vector<uint16_t> quad = ReadIndices(list->m_pIBDxQuad, 16384 * 6);
    EXPECT_EQ(std::vector<uint16_t>(quad.begin(), quad.begin() + 12),
              (std::vector<uint16_t>{0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    EXPECT_EQ(quad[16383 * 6 + 5], 65535);
    // Every vertex of the list has its own sequential index.
    const std::vector<uint16_t> misc = ReadIndices(list->m_pIBDxMisc, 65536);
    for (size_t i = 0; i < misc.size(); ++i) ASSERT_EQ(misc[i], i);
    // Write-only in the managed pool on the plain device.
    EXPECT_EQ(CountCalls("CreateVertexBuffer(1572864, 0x00000008, 0x00000000, 1)"), 1u);
    EXPECT_EQ(CountCalls("CreateIndexBuffer(196608, 0x00000008, "), 2u);
    // Lock and unlock keep the flag and the write position.
    ASSERT_TRUE(list->Lock());
    EXPECT_TRUE(list->m_bLocked);
    EXPECT_NE(list->m_pWrite, nullptr);
    list->m_nVertexCount = 5;
    list->ResetCount();
    EXPECT_FALSE(list->m_bLocked);
    EXPECT_EQ(list->m_nVertexCount, 0);
}

TEST_F(FrkResourceTest, TextureFallbacksAndTheTableGrowing) {
    // The texture manager lacks both names and no data-path file exists: null, kept.
    EXPECT_EQ(Server()->LoadTexture("missing.dds"), nullptr);
    EXPECT_EQ(Server()->LoadTexture("missing.dds"), nullptr);
    EXPECT_EQ(Server()->Textures().size(), 1u);
    // The data path's "null3.tga" stands in when it exists (the data path is under the
    // current folder, which the test makes its temporary folder).
    // More than 128 names: the table grows.
    for (int i = 0; i < 130; ++i) Server()->LoadTexture(("t" + std::to_string(i) + ".dds").c_str());
    EXPECT_EQ(Server()->Textures().size(), 131u);
    const std::string longName(5000, 'x');
    Server()->LoadTexture(longName.c_str());
    EXPECT_EQ(Server()->Textures().back().name, longName);
}

TEST_F(FrkResourceTest, EffectFileReadOnceForTwoEffectsAndReleasedByCount) {
    WriteEffect("one.psb", {Emitter("Fire")});
    FrkEffect a(nullptr), b(nullptr);
    EffectDef* first = FrkEffect::ResolveDefinition(&a, "one.psb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FrkEffect::ResolveDefinition(&b, "one.psb"), first);
    FrkDataServer::EffectEntry* e = Server()->FindEffectByName("one.psb");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->refs, 2);
    EXPECT_EQ(Server()->FindEffectByDefinition(first), e);
    EXPECT_FALSE(Server()->ReleaseEffectDefinition(first));
    EXPECT_EQ(e->refs, 1);
    EXPECT_TRUE(Server()->ReleaseEffectDefinition(first));
    EXPECT_EQ(Server()->FindEffectByName("one.psb"), nullptr);
    EffectDef* def = first;
    frkEffectDefFree(&def);
}

TEST_F(FrkResourceTest, ReferencesResolveAsChildrenAndAMissingOneFails) {
    WriteEffect("child.psb", {Emitter("Spark")});
    WriteEffect("parent.psb", {Emitter("Core"), Reference("child.psb")});
    WriteEffect("broken.psb", {Emitter("Core"), Reference("nowhere.psb")});
    WriteEffect("self.psb", {Emitter("Core"), Reference("self.psb")});
    FrkEffect a(nullptr);
    EffectDef* def = FrkEffect::ResolveDefinition(&a, "parent.psb");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->childCount, 1);
    EXPECT_EQ(def->children[0], Server()->FindEffectByName("child.psb")->definition);
    FrkEffect b(nullptr);
    EXPECT_EQ(FrkEffect::ResolveDefinition(&b, "broken.psb"), nullptr);
    // What the failed resolution took is given back.
    EXPECT_EQ(Server()->FindEffectByName("broken.psb"), nullptr);
    // A file that references itself keeps one reference and no child.
    FrkEffect c(nullptr);
    EffectDef* self = FrkEffect::ResolveDefinition(&c, "self.psb");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->childCount, 0);
    EXPECT_EQ(Server()->FindEffectByName("self.psb")->refs, 1);
    // A file that is no effect file.
    WriteFile("junk.psb", {1, 2, 3, 4, 5});
    FrkEffect d(nullptr);
    EXPECT_EQ(FrkEffect::ResolveDefinition(&d, "junk.psb"), nullptr);
    EXPECT_EQ(Server()->FindEffectByName("junk.psb"), nullptr);
}

TEST_F(FrkResourceTest, FullEffectTableHandsTheFileToItsEffect) {
    WriteEffect("a.psb", {Emitter("A", 1, 2.0f)});
    std::vector<std::unique_ptr<FrkEffectData>> keep;
    // Fill every slot with a file that is cached under another name.
    for (int i = 0; i < FrkDataServer::kEffectSlots; ++i) {
        std::unique_ptr<FrkEffectData> u;
        ASSERT_NE(Server()->LoadEffectFile("a.psb", &u), nullptr);
        ASSERT_EQ(u, nullptr);
    }
    std::unique_ptr<FrkEffectData> uncached;
    ASSERT_NE(Server()->LoadEffectFile("a.psb", &uncached), nullptr);
    EXPECT_NE(uncached, nullptr);
    EXPECT_EQ(Server()->EffectSearchStart(), 0);
    for (int i = 0; i < FrkDataServer::kEffectSlots; ++i) {
        FrkDataServer::EffectEntry* e = Server()->FindEffectByName("a.psb");
        ASSERT_NE(e, nullptr);
        *e = {};
    }
}

TEST_F(FrkResourceTest, ParticleResourceLoadsOnceAndAFailedLoadRewinds) {
    WriteFile("x.psb", {1, 2, 3});
    QelFrkFxRsc rsc;
    EXPECT_TRUE(rsc.Load(u"x.psb"));
    EXPECT_TRUE(rsc.IsLoaded());
    EXPECT_EQ(rsc.Stream().GetSize(), 3u);
    EXPECT_FALSE(rsc.Load(u"x.psb"));
    QelFrkFxRsc missing;
    EXPECT_FALSE(missing.Load(u"none.psb"));
    EXPECT_FALSE(missing.IsLoaded());
    // Through the manager: the same name gives the same resource.
    QelRscHandle<QelRsc> h1 = manager->Load(u"x.psb");
    QelRscHandle<QelRsc> h2 = manager->Load(u"x.psb");
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1.GetPtr(), h2.GetPtr());
    EXPECT_FALSE(manager->Load(u"none.psb"));
}

// The stream's close only rewinds; its destruction releases the data.
TEST(QelRscStreamTest, CloseRewinds) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    QelRscStream s;
    ASSERT_TRUE(s.OpenBuffer(bytes, 4, false));
    uint8_t b[2];
    s.Read(b, 1, 2);
    EXPECT_EQ(s.GetPosition(), 2u);
    s.Close();
    EXPECT_EQ(s.GetPosition(), 0u);
    EXPECT_EQ(s.GetSize(), 4u);
    EXPECT_NE(s.GetData(), nullptr);
}

}  // namespace
