#pragma once
// The world text's tests: a recording render device with its window, the font manager,
// fonts Debian ships (plain and scrambled into ".ttx" files), a scene with a camera, and
// readers of what the device drew.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/camera/QelFreeCamera.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"
#include "engine/gui/QelUITalkBalloon.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/FaceAlias.h"
#include "platform/text/Unicode.h"

namespace guitest {

using plat::d3dx::Vector3;

// The game path of a native file.
inline std::u16string GamePathOf(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return *plat::Utf8ToUtf16(native);
}

inline std::vector<uint8_t> ReadNative(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A font family's file; the font packages are part of the build's dependencies.
inline std::string FontFile(std::string_view family) {
    const std::string file = plat::NativeFontFileOfFamily(family);
    EXPECT_FALSE(file.empty()) << family;
    return file;
}

// The family's file scrambled as a ".ttx" under `rel` in the folder; its game path.
inline std::u16string WriteTtx(const fstest::TempDir& dir, std::string_view rel, std::string_view family) {
    std::vector<uint8_t> bytes = ReadNative(FontFile(family));
    QelUIFontMgr::ScrambleFontBytes(bytes);
    dir.MakeFile(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return dir.Game(*plat::Utf8ToUtf16(std::string(rel)));
}

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The quads drawn from memory, in order.
inline std::vector<std::array<Vertex, 4>> QuadsOf(const plat::d3d::RecordingDevice* device) {
    std::vector<std::array<Vertex, 4>> out;
    for (const std::vector<uint8_t>& bytes : device->UserVertexData()) {
        if (bytes.size() != 4 * sizeof(Vertex)) continue;
        std::array<Vertex, 4> q;
        std::memcpy(q.data(), bytes.data(), bytes.size());
        out.push_back(q);
    }
    return out;
}

// The interface icons and the balloon frames in one archive, with the two texture
// managers reading it.
struct OverlayTextures {
    explicit OverlayTextures(const fstest::TempDir& dir, bool withTop = true) {
        std::vector<mvd::PackEntry> files;
        auto image = [](uint32_t rgba) {
            plat::d3d::RgbaImage img = fixtures::Gradient(8, 8);
            for (size_t i = 0; i < img.pixels.size(); i += 4) {
                img.pixels[i] = uint8_t(rgba >> 24);
                img.pixels[i + 1] = uint8_t(rgba >> 16);
                img.pixels[i + 2] = uint8_t(rgba >> 8);
                img.pixels[i + 3] = uint8_t(rgba);
            }
            return fixtures::MakePng(img);
        };
        for (const char16_t* icon : {u"icon_enemy.png", u"star.png", u"shield.png"})
            files.push_back(rsc_test::File(std::u16string(u"icon\\") + icon, image(0xFF0000FFu)));
        for (const char16_t* piece : QelUITalkBalloon::kPieceFiles)
            if (withTop || std::u16string_view(piece) != u"Top.dds")
                files.push_back(rsc_test::File(std::u16string(u"custom\\") + piece, image(0xEEEEEEFFu)));
        auto archive = disks.AddVDisk(rsc_test::Archive(dir, "Overlay.mvd", files));
        gui.AddSearchDir(archive, u"vdisk root\\icon\\");
        fx.AddSearchDir(archive, u"vdisk root\\custom\\");
    }
    QelVDiskMgr disks;
    QelGuiTxtrMgr gui;
    QelFxTxtrMgr fx;
};

class GuiFixture : public rendertest::RenderFixture {
protected:
    void SetUp() override {
        CreateWindowed();
        // The overlays draw inside a scene, as in the world's render.
        Device().GetDevice()->BeginScene();
        camera = std::make_unique<QelFreeCamera>(u"eye", nullptr);
        camera->SetPosition({0.0f, 0.0f, -100.0f});
        camera->SetLookAt({0.0f, 0.0f, 0.0f});
        Backend()->ClearCalls();
    }
    void TearDown() override {
        scene.ResetRoot();
        if (render && render->GetDevice()) render->GetDevice()->EndScene();
        QelUIFontMgr::ResetProgramState();
        RenderFixture::TearDown();
    }
    QelSceneNode* NodeAt(const Vector3& at, QelNode* parent = nullptr) {
        auto* node = new QelSceneNode(u"n" + *plat::Utf8ToUtf16(std::to_string(nodes_++)), &scene);
        (parent ? parent : scene.GetRoot())->AddChild(node);
        node->SetPosition(at);
        return node;
    }
    // A renderer with the Latin test font.
    void CreateLatin(QelUIFreeTypeNamePad& pad) {
        ASSERT_TRUE(pad.Create(GamePathOf(FontFile("DejaVu Sans")), 0, 0.5f, 0.2f, 1, 1));
    }

    QelUIFontMgr fonts;
    fstest::TempDir dir;
    QelSceneMgr scene{nullptr};
    std::unique_ptr<QelFreeCamera> camera;

private:
    int nodes_ = 0;
};

// The pixel of level 0 of a texture.
inline uint32_t PixelAt(plat::d3d::Texture* texture, uint32_t x, uint32_t y) {
    plat::d3d::Surface* s = texture->Level(0);
    uint32_t v;
    std::memcpy(&v, s->Bits() + size_t(y) * s->Pitch() + size_t(x) * 4, 4);
    return v;
}

}  // namespace guitest
