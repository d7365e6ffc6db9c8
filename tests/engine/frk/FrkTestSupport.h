#pragma once
// The particle integration's tests: a windowed recording device, the Frk manager started
// with the engine's configuration and reading effect files and textures from a folder on
// disk, and effect files written by psbtool's writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/frk/FrkDataServer.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkGeomDisplayList.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/FrkEffectFile.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"
#include "psbtool/PsbModel.h"

namespace frkeng {

using namespace rendertest;

// An emitter section of the writer with the defaults of a new emitter.
inline psb::Section Emitter(const std::string& name, int32_t renderKind = 1, float life = 1.0f) {
    psb::Section s;
    s.name = name;
    s.kind = kFrkSectionEmitter;
    s.emitter.def = psb::DefaultDef();
    s.emitter.def.shapeWord = uint32_t(renderKind) << 8;
    s.emitter.def.param21 = life;
    s.emitter.def.emissionRate = 10.0f;
    return s;
}

inline psb::Section Reference(const std::string& file) {
    psb::Section s;
    s.name = file;
    s.kind = kFrkSectionReference;
    return s;
}

inline psb::Asset FrameTexture(const std::string& path) {
    psb::Asset a;
    a.kind = 1;
    a.path = path;
    return a;
}

// A 4 x 4 white DDS texture.
inline std::vector<uint8_t> WhiteDds() {
    return fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 4, 4, 1, std::vector<uint8_t>(64, 0xFF));
}

class FrkFixture : public RenderFixture {
protected:
    fstest::TempDir dir;
    std::u16string folder = dir.Game() + u"\\";
    rsc_test::VDiskOnly diskToo{false};
    std::unique_ptr<FrkTxtrMgr> textures;
    std::unique_ptr<FrkMgr> manager;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        textures = std::make_unique<FrkTxtrMgr>();
        textures->AddSearchDir(nullptr, folder);
        manager = std::make_unique<FrkMgr>();
        ASSERT_TRUE(manager->Init());
        manager->AddSearchDir(nullptr, folder);
    }
    void TearDown() override {
        manager.reset();
        textures.reset();
        RenderFixture::TearDown();
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + plat::Utf8ToUtf16(name).value_or(u""), "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }
    void WriteEffect(const std::string& name, const std::vector<psb::Section>& sections) {
        psb::Effect e;
        e.sections = sections;
        WriteFile(name, psb::Write(e));
    }
    FrkDataServer* Server() { return GetFrkDataServer(); }
};

}  // namespace frkeng
