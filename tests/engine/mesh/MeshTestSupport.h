#pragma once
// The mesh tests' world: a windowed recording device, the mesh manager (skinning mode and
// declarations as the test asks), the mesh-texture manager reading the sample textures from
// a folder on disk, and mesh files written by modeltool's mesh writer and read through the
// mesh reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/mesh/QelMeshData.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "modeltool/MeshWriter.h"
#include "platform/fs/File.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"

namespace meshtest {

using namespace rendertest;
namespace dx = plat::d3dx;

class MeshFixture : public RenderFixture {
protected:
    fstest::TempDir dir;
    std::u16string folder = dir.Game() + u"\\";
    rsc_test::VDiskOnly diskToo{false};
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshMgr> meshes;
    std::unique_ptr<QelMeshTxtrMgr> textures;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        Device().SetShaderModel(3);
        meshes = std::make_unique<QelMeshMgr>();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        meshes->AddSearchDir(nullptr, folder);
        // The textures come from an archive, as the client's do.
        std::vector<mvd::PackEntry> files;
        for (const auto& [name, bytes] : modelw::SampleTextureFiles())
            files.push_back(rsc_test::File(u"tex\\" + std::u16string(name.begin(), name.end()), bytes));
        textures = std::make_unique<QelMeshTxtrMgr>();
        textures->AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Texture2.mvd", files)), u"vdisk root\\tex\\");
    }
    void TearDown() override {
        textures.reset();
        meshes.reset();
        RenderFixture::TearDown();
    }

    // How often the text appears in what the engine log received.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.Lines().find(text); at != std::string::npos; at = log.Lines().find(text, at + 1)) ++n;
        return n;
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + plat::Utf8ToUtf16(name).value_or(u""), "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }
    void WriteSamples() {
        for (const auto& [name, bytes] : modelw::SampleMeshFiles()) WriteFile(name, bytes);
    }

    // The mesh read from the writer's image (not through the manager); the handle owns it.
    QelRscHandle<QelMeshData> Read(const std::vector<uint8_t>& bytes, const MoString& name = u"test.mmf",
                                   bool* loaded = nullptr) {
        auto* data = new QelMeshData;
        const bool ok = data->LoadBytes(name, bytes.data(), bytes.size());
        if (loaded) *loaded = ok;
        return QelRscHandle<QelMeshData>(data);
    }
    QelRscHandle<QelMeshData> ReadMesh(const modelw::Mesh& mesh, const MoString& name = u"test.mmf") {
        bool loaded = false;
        QelRscHandle<QelMeshData> handle = Read(modelw::WriteMesh(mesh), name, &loaded);
        EXPECT_TRUE(loaded) << "the writer's mesh loads";
        return handle;
    }
};

// The bytes of a vertex buffer.
inline std::vector<uint8_t> BufferBytes(plat::d3d::VertexBuffer* buffer) {
    void* data = nullptr;
    if (!buffer || plat::d3d::Failed(buffer->Lock(0, 0, &data, plat::d3d::LOCK_READONLY))) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + buffer->Length());
    buffer->Unlock();
    return out;
}
inline std::vector<uint16_t> IndexBytes(plat::d3d::IndexBuffer* buffer) {
    void* data = nullptr;
    if (!buffer || plat::d3d::Failed(buffer->Lock(0, 0, &data, plat::d3d::LOCK_READONLY))) return {};
    std::vector<uint16_t> out(buffer->Length() / 2);
    std::memcpy(out.data(), data, out.size() * 2);
    buffer->Unlock();
    return out;
}

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
    float f = 0.0f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

inline std::string Utf8(const MoString& s) { return plat::Utf16ToUtf8(s).value_or("?"); }

}  // namespace meshtest
