// Goals: loading a generated mesh file of four 25,000-vertex, 4-link, coloured-and-tangent
// nodes from an archive entry through QelMeshData::Load on the recording backend (the
// chunk walk, the vertex and index buffers built and filled) costs at most 4 times reading
// the same entry's bytes through the mesh manager and touching every byte; and CPU skinning
// of a 20,000-vertex 4-link mesh with QelCpuMeshEntity::UpdateVertex costs at most 1.5 times
// a plain loop doing the same weighted sums over a packed array of positions, normals and
// links. Prints both times and "ratio .../project" (project over bare) for each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "common/file/MoMappedFile.h"
#include "common/file/MoStreamUtil.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "modeltool/MeshWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

// A node of `vertices` vertices in a strip of quads, each vertex linked to four bones.
modelw::MeshNode BigNode(const std::u16string& name, uint16_t vertices, uint8_t links, bool colourAndTangent) {
    modelw::MeshNode n;
    n.name = name;
    n.linksPerVertex = links;
    // The colour and the extra four-float channel are switched on together, so tangents exist only
    // when colours do.
    n.colour = colourAndTangent;
    n.extra = colourAndTangent;
    // The eight palette entries match link bone indices 0 to 7.
    n.palette = {1, 2, 3, 4, 5, 6, 7, 8};
    modelw::MeshSubMesh sub;
    sub.diffuse = u"skin.tga";
    for (uint16_t v = 0; v < vertices; ++v) {
        // There are two vertices per column, which forms a strip. For example, v = 5 gives x = 2
        // and y = 1.
        const float x = float(v / 2), y = float(v % 2);
        n.positions.insert(n.positions.end(), {x * 0.01f, y, std::sin(x * 0.1f)});
        n.normals.insert(n.normals.end(), {0.0f, 0.0f, 1.0f});
        n.texCoords.insert(n.texCoords.end(), {x * 0.001f, y});
        if (colourAndTangent) {
            n.colours.insert(n.colours.end(), {0.5f, 0.6f, 0.7f});
            n.extra4.insert(n.extra4.end(), {1.0f, 0.0f, 0.0f, 1.0f});
        }
        std::vector<modelw::MeshLink> list;
        // The links go to bones (v + j) % 8, with the first weighted 0.4 and the rest 0.2, so four
        // links sum to 1.0. For example, v = 6 links bones 6, 7, 0 and 1.
        for (uint8_t j = 0; j < links; ++j) list.push_back({uint16_t((v + j) % 8), j == 0 ? 0.4f : 0.2f});
        n.links.push_back(list);
        // At each odd v from 3 upwards, two triangles close the quad before v. For example, v = 3
        // adds (0, 1, 2) and (1, 3, 2).
        if (v >= 2 && v % 2 == 1) sub.indices.insert(sub.indices.end(), {uint16_t(v - 3), uint16_t(v - 2), uint16_t(v - 1),
                                                                          uint16_t(v - 2), uint16_t(v), uint16_t(v - 1)});
    }
    // At most 65,535 indices a sub-mesh.
    if (sub.indices.size() > 65535) sub.indices.resize(65535 / 6 * 6);
    // A 25,000-vertex node yields 12,499 quads, or 74,994 indices, which is trimmed to 65,532 so
    // only whole quads remain. A 20,000-vertex node gives 59,994 indices and keeps them all.
    n.subMeshes.push_back(sub);
    modelw::FitBox(n);
    return n;
}

struct LoadFixture {
    // The device is declared first, so it is destroyed after every other member.
    RecordingBenchDevice device;
    std::filesystem::path folder;
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshMgr> meshes;
    size_t bytes = 0;

    LoadFixture() {
        // The device is published before the mesh manager is made. The destructor resets the
        // manager before unpublishing the device.
        QelRender::PublishD3DDevice(device.device);
        meshes = std::make_unique<QelMeshMgr>();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        modelw::Mesh mesh;
        for (int i = 0; i < 4; ++i)
            mesh.nodes.push_back(BigNode(u"part" + std::u16string(1, char16_t(u'0' + i)), 25000, 4, true));
        mvd::PackEntry entry;
        entry.path = u"bango\\big.mmf";
        entry.bytes = modelw::WriteMesh(mesh);
        // The mesh's byte size is kept for SetBytesProcessed in both load benchmarks.
        bytes = entry.bytes.size();
        std::vector<uint8_t> image;
        std::string error;
        mvd::BuildArchive({entry}, image, error);
        // The folder name carries the process id, so concurrent runs do not share or delete each
        // other's archive.
        folder = std::filesystem::temp_directory_path() /
                 ("qel-mesh-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "Model.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        // The archive is mounted as a virtual disk, and its search prefix ends in the entry's
        // folder.
        meshes->AddSearchDir(disks.AddVDisk(*plat::Utf8ToUtf16(file.string())), u"vdisk root\\bango\\");
    }
    ~LoadFixture() {
        meshes.reset();
        QelRender::PublishD3DDevice(nullptr);
        std::error_code ec;
        // The error_code overload is used so that a failed clean-up does not throw from the
        // destructor.
        std::filesystem::remove_all(folder, ec);
    }
};

void Load_project(benchmark::State& state) {
    // The whole fixture, including the archive, is built outside the timing loop, once per
    // benchmark run.
    LoadFixture f;
    for (auto _ : state) {
        QelMeshData data;
        if (!data.Load(u"big.mmf")) state.SkipWithError("the mesh did not load");
        // Asking for the fourth node keeps the loaded result observable.
        benchmark::DoNotOptimize(data.GetMesh(3));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void Load_bare(benchmark::State& state) {
    LoadFixture f;
    for (auto _ : state) {
        MoMappedFile reader;
        if (!f.meshes->LoadFileData(reader, u"big.mmf")) state.SkipWithError("not found");
        uint32_t sum = 0;
        const uint8_t* p = reader.GetData();
        // Summing every byte forces each page of the mapped entry to be read.
        for (size_t i = 0; i < reader.GetSize(); ++i) sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

constexpr uint16_t kSkinVertices = 20000;

void Skin_project(benchmark::State& state) {
    RecordingBenchDevice device;
    QelRender::PublishD3DDevice(device.device);
    {
        QelMeshMgr meshes;
        // The shader path is off here, unlike the load fixture.
        meshes.SetShaderOn(false);
        modelw::Mesh mesh;
        mesh.nodes.push_back(BigNode(u"skin", kSkinVertices, 4, false));
        const std::vector<uint8_t> bytes = modelw::WriteMesh(mesh);
        QelMeshData data;
        if (!data.LoadBytes(u"skin.mmf", bytes.data(), bytes.size())) state.SkipWithError("the mesh did not load");
        QelSceneNode owner(u"Owner", nullptr);
        // The entity is declared after `data` and `owner`, so it is destroyed before both.
        std::unique_ptr<QelMeshEntity> entity(QelMeshFactory::CreateMeshEntity(0));
        auto* cpu = static_cast<QelCpuMeshEntity*>(entity.get());
        cpu->SetOwner(&owner);
        cpu->AttachMeshNodeData(data.GetMesh(0), true, nullptr);
        // Each iteration reskins all 20,000 vertices.
        for (auto _ : state) cpu->UpdateVertex();
        cpu->SetOwner(nullptr);
    }
    QelRender::PublishD3DDevice(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations() * kSkinVertices));
}

// The same sums over a packed array: position and normal, four (bone, weight) links, eight
// matrices; texture coordinates copied.
void Skin_bare(benchmark::State& state) {
    struct Vertex {
        // The six floats hold the position followed by the normal.
        float p[6];
        float uv[2];
        uint16_t bone[4];
        float weight[4];
    };
    std::vector<Vertex> in(kSkinVertices);
    for (uint16_t v = 0; v < kSkinVertices; ++v) {
        in[v] = Vertex{{float(v / 2) * 0.01f, float(v % 2), 0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}, {}, {0.4f, 0.2f, 0.2f, 0.2f}};
        for (int j = 0; j < 4; ++j) in[v].bone[j] = uint16_t((v + j) % 8);
    }
    std::vector<float> out(size_t(kSkinVertices) * 8);
    float palette[8][4][4];
    for (int b = 0; b < 8; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) palette[b][r][c] = r == c ? 1.0f : (r == 3 ? 0.1f * float(b) : 0.0f);
    for (auto _ : state) {
        for (size_t v = 0; v < in.size(); ++v) {
            const Vertex& x = in[v];
            float r[6] = {0, 0, 0, 0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                const float(&m)[4][4] = palette[x.bone[j]];
                const float w = x.weight[j];
                for (int c = 0; c < 3; ++c) {
                    // Positions take the translation row m[3].
                    r[c] += w * (x.p[0] * m[0][c] + x.p[1] * m[1][c] + x.p[2] * m[2][c] + m[3][c]);
                    // Normals use only the upper 3 x 3 part, so the translation does not shift
                    // them.
                    r[3 + c] += w * (x.p[3] * m[0][c] + x.p[4] * m[1][c] + x.p[5] * m[2][c]);
                }
            }
            // Each vertex writes eight floats: position, normal, then uv.
            float* o = &out[v * 8];
            for (int c = 0; c < 6; ++c) o[c] = r[c];
            o[6] = x.uv[0];
            o[7] = x.uv[1];
        }
        benchmark::DoNotOptimize(out.data());
        // ClobberMemory stops the writes to `out` from being dropped or merged across iterations.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kSkinVertices));
}

}  // namespace

BENCHMARK(Load_project)->Name("Load/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Load_bare)->Name("Load/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Skin_project)->Name("Skin/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Skin_bare)->Name("Skin/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
