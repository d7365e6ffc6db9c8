// Goals: a swept-quad face pick (QelMeshEntity::IntersectSquareFaces) over a skinned mesh of
// 20,000 faces on the recording backend costs at most 1.5 times a plain loop that moves the
// same positions by their first bone's matrix and runs the same bounding-box test and
// triangle-triangle test over a packed array; and merging a character of eight skinned parts
// with 512 x 512 DXT5 textures into one merged entity (QelMergeMeshEntity::MergeMesh: the
// collection, palettes, merged buffers and the 2048 x 2048 atlas made and filled) costs at
// most 3 times copying the same texture bytes and vertex and index bytes with plain copies.
// Prints both times and "ratio .../project" (project over bare) for each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "modeltool/MeshWriter.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// A skinned grid of `cols` x `rows` quads on the ground (y from a gentle wave), each vertex on
// one of eight bones.
modelw::MeshNode Grid(const std::u16string& name, uint16_t cols, uint16_t rows, const std::u16string& diffuse) {
    modelw::MeshNode n;
    n.name = name;
    n.linksPerVertex = 2;
    n.palette = {1, 2, 3, 4, 5, 6, 7, 8};
    modelw::MeshSubMesh sub;
    sub.diffuse = diffuse;
    for (uint16_t r = 0; r <= rows; ++r)
        for (uint16_t c = 0; c <= cols; ++c) {
            n.positions.insert(n.positions.end(), {float(c) * 0.1f, 0.05f * std::sin(float(c + r) * 0.3f), float(r) * 0.1f});
            n.normals.insert(n.normals.end(), {0.0f, 1.0f, 0.0f});
            n.texCoords.insert(n.texCoords.end(), {float(c) / cols, float(r) / rows});
            n.links.push_back({{uint16_t((c / 8) % 8), 0.75f}, {uint16_t((r / 8) % 8), 0.25f}});
        }
    for (uint16_t r = 0; r < rows; ++r)
        for (uint16_t c = 0; c < cols; ++c) {
            const uint16_t a = uint16_t(r * (cols + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + cols + 1),
                           e = uint16_t(d + 1);
            sub.indices.insert(sub.indices.end(), {a, d, b, b, d, e});
        }
    n.subMeshes.push_back(sub);
    modelw::FitBox(n);
    return n;
}

// 100 x 100 quads: 20,000 faces.
constexpr uint16_t kCols = 100, kRows = 100;

// The quad over the grid's middle, at a height that cuts the grid's waves, so that both
// sides run the triangle-triangle test on the faces inside its box.
const Vector3 kC1{4.0f, 0.02f, 4.0f}, kC2{6.0f, 0.02f, 4.0f}, kC3{4.0f, 0.02f, 6.0f}, kC4{6.0f, 0.02f, 6.0f};
const Vector3 kDown{0.0f, -1.0f, 0.0f};

void SquarePick_project(benchmark::State& state) {
    RecordingBenchDevice device;
    QelRender::PublishD3DDevice(device.device);
    {
        QelMeshMgr meshes;
        meshes.SetShaderOn(true);
        meshes.CreateShaderDecl();
        modelw::Mesh mesh;
        mesh.nodes.push_back(Grid(u"ground", kCols, kRows, u"skin.tga"));
        const std::vector<uint8_t> bytes = modelw::WriteMesh(mesh);
        QelMeshData data;
        if (!data.LoadBytes(u"grid.mmf", bytes.data(), bytes.size())) state.SkipWithError("the mesh did not load");
        QelSceneNode owner(u"Owner", nullptr);
        QelShaderMeshEntity entity(u"ground");
        entity.SetOwner(&owner);
        entity.AttachMeshNodeData(data.GetMesh(0), true, nullptr);
        for (auto _ : state) {
            Vector3 hit{}, normal{};
            float distance = 0.0f;
            benchmark::DoNotOptimize(entity.IntersectSquareFaces(kC1, kC2, kC3, kC4, kDown, &hit, &normal, &distance));
        }
        entity.SetOwner(nullptr);
    }
    QelRender::PublishD3DDevice(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}

// The same faces from a packed array: each vertex moved by its first bone's matrix (all
// identities here, as the entity's palette without a skeleton), the quad's bounding-box test,
// the quad's two halves (c1, c2, c3) and (c2, c4, c3) against the face with the higher end
// of each cut segment offered, the downward ray from c4 offered too, and the highest kept.
void SquarePick_bare(benchmark::State& state) {
    struct Vertex {
        float p[3];
        uint16_t bone;
    };
    std::vector<Vertex> vertices;
    for (uint16_t r = 0; r <= kRows; ++r)
        for (uint16_t c = 0; c <= kCols; ++c)
            vertices.push_back({{float(c) * 0.1f, 0.05f * std::sin(float(c + r) * 0.3f), float(r) * 0.1f},
                                uint16_t((c / 8) % 8)});
    std::vector<uint16_t> indices;
    for (uint16_t r = 0; r < kRows; ++r)
        for (uint16_t c = 0; c < kCols; ++c) {
            const uint16_t a = uint16_t(r * (kCols + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + kCols + 1),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    float palette[64][4][4];
    for (auto& m : palette)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
    const Vector3 low{std::min({kC1.x, kC2.x, kC3.x, kC4.x}), std::min({kC1.y, kC2.y, kC3.y, kC4.y}),
                      std::min({kC1.z, kC2.z, kC3.z, kC4.z})};
    const Vector3 high{std::max({kC1.x, kC2.x, kC3.x, kC4.x}), std::max({kC1.y, kC2.y, kC3.y, kC4.y}),
                       std::max({kC1.z, kC2.z, kC3.z, kC4.z})};
    auto move = [&](const Vertex& v) {
        const float(&m)[4][4] = palette[v.bone];
        return Vector3{v.p[0] * m[0][0] + v.p[1] * m[1][0] + v.p[2] * m[2][0] + m[3][0],
                       v.p[0] * m[0][1] + v.p[1] * m[1][1] + v.p[2] * m[2][1] + m[3][1],
                       v.p[0] * m[0][2] + v.p[1] * m[1][2] + v.p[2] * m[2][2] + m[3][2]};
    };
    for (auto _ : state) {
        float best = -1e9f;
        for (size_t f = 0; f + 2 < indices.size(); f += 3) {
            const Vector3 a = move(vertices[indices[f]]), b = move(vertices[indices[f + 1]]),
                          c = move(vertices[indices[f + 2]]);
            const bool beyond = std::max({a.x, b.x, c.x}) < low.x || std::min({a.x, b.x, c.x}) > high.x ||
                                std::max({a.y, b.y, c.y}) < low.y || std::min({a.y, b.y, c.y}) > high.y ||
                                std::max({a.z, b.z, c.z}) < low.z || std::min({a.z, b.z, c.z}) > high.z;
            if (!beyond)
                for (const Vector3* half : {&kC1, &kC4}) {
                    int32_t coplanar = 0;
                    Vector3 s{}, t{};
                    const bool cut = half == &kC1 ? QelIntersectSquareTriangle(kC1, kC2, kC3, a, b, c, &coplanar, &s, &t)
                                                  : QelIntersectSquareTriangle(kC2, kC4, kC3, a, b, c, &coplanar, &s, &t);
                    if (cut && !coplanar) best = std::max({best, s.y, t.y});
                }
            Vector3 point{};
            float along = 0.0f;
            if (QelIntersectRayTriangle(kC4, kDown, a, b, c, &point, &along, nullptr)) best = std::max(best, point.y);
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}

constexpr int kParts = 8;
constexpr uint32_t kTextureSize = 512;

// Eight skinned parts on children of a character node, each with its own 512 x 512 DXT5
// texture registered with the mesh-texture manager, and a skeleton of the parts' bones.
struct Character {
    RecordingBenchDevice device;
    std::unique_ptr<QelMeshMgr> meshes;
    std::unique_ptr<QelMeshTxtrMgr> textures;
    std::vector<std::unique_ptr<QelMeshData>> data;
    std::vector<QelRscHandle<QelMeshTxtr>> kept;
    QelSceneNode root{u"Character", nullptr};
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    size_t textureBytes = 0, vertexBytes = 0;

    Character() {
        using namespace plat::d3d;
        QelRender::PublishD3DDevice(device.device);
        meshes = std::make_unique<QelMeshMgr>();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        textures = std::make_unique<QelMeshTxtrMgr>();
        for (uint16_t id = 1; id <= 8; ++id) {
            bones.push_back(std::make_unique<QelBoneNode>(u"bone" + std::u16string(1, char16_t(u'0' + id))));
            bones.back()->SetBoneIndex(id);
            skeleton.RegisterBone(bones.back().get(), id == 1);
        }
        for (int k = 0; k < kParts; ++k) {
            const std::u16string name = u"part" + std::u16string(1, char16_t(u'0' + k));
            Texture* texture = nullptr;
            device.device->CreateTexture(kTextureSize, kTextureSize, 0, 0, FMT_DXT5, POOL_MANAGED, &texture, nullptr);
            for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
                LockedRect r{};
                SurfaceDesc d{};
                texture->GetLevelDesc(level, &d);
                texture->LockRect(level, &r, nullptr, 0);
                const size_t bytes = size_t(std::max(1u, d.Height / 4)) * r.Pitch;
                std::memset(r.pBits, 0x40 + k, bytes);
                textureBytes += bytes;
                texture->UnlockRect(level);
            }
            auto* txtr = new QelMeshTxtr;
            txtr->SetFromTexture(name + u".dds", texture, kTextureSize, kTextureSize, uint16_t(texture->GetLevelCount()));
            kept.push_back(textures->AddTexture(txtr));
            modelw::Mesh mesh;
            mesh.nodes.push_back(Grid(name, 30, 30, name + u".dds"));
            const std::vector<uint8_t> bytes = modelw::WriteMesh(mesh);
            data.push_back(std::make_unique<QelMeshData>());
            data.back()->LoadBytes(name + u".mmf", bytes.data(), bytes.size());
            auto* entity = new QelShaderMeshEntity(name);
            entity->AttachMeshNodeData(data.back()->GetMesh(0), true, nullptr);
            entity->GetSubMesh(0)->SetTextureName(QelSubMesh::kDiffuse, name + u".dds");
            auto* node = new QelSceneNode(name, nullptr);
            root.AddChild(node);
            node->AttachEntity(entity, false);
            QelVertexBuffer* vb = data.back()->GetMesh(0)->GetVertexBuffer();
            vertexBytes += size_t(vb->GetVertexCount()) * vb->GetStride() + 31 * 31 * 6 * 2;
        }
    }
    ~Character() {
        root.DeleteAllChildNodes();
        data.clear();
        kept.clear();
        textures.reset();
        meshes.reset();
        QelRender::PublishD3DDevice(nullptr);
    }
};

void Merge_project(benchmark::State& state) {
    Character c;
    for (auto _ : state) {
        {
            QelMergeMeshEntity merged(u"Character_MergeMeshEntity_LOD_NONE");
            merged.SetOwner(&c.root);
            merged.SetSkeletonInst(&c.skeleton);
            if (!merged.MergeMesh(0, 0, true, false, false)) state.SkipWithError("the merge was refused");
            benchmark::DoNotOptimize(merged.GetSubMeshCount());
        }
        // With its last wearer gone only the manager's map holds the atlas, as any texture
        // nobody uses until the idle pass lets it go; taken from the map here, so every pass
        // makes it anew.
        const MoString atlasName = u"Merge_part0_part1_part2_part3_part4_part5_part6_part7_";
        state.PauseTiming();
        {
            QelRscHandle<QelRsc> atlas = c.textures->FindRsc(atlasName);
            if (!atlas || atlas->GetRefCount() != 2) state.SkipWithError("the merged entity kept its atlas");
        }
        c.textures->RemoveRsc(atlasName);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (c.textureBytes + c.vertexBytes)));
}

// The same bytes copied plainly: every texture level into its place in an atlas-sized block
// buffer row by row, and the vertex and index bytes into one buffer.
void Merge_bare(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> levels;
    size_t textureBytes = 0;
    for (int k = 0; k < kParts; ++k)
        for (uint32_t size = kTextureSize; size >= 4; size /= 2) {
            levels.emplace_back(size_t(size / 4) * (size / 4) * 16, uint8_t(0x40 + k));
            textureBytes += levels.back().size();
        }
    const size_t vertexBytes = size_t(kParts) * (31 * 31 * 48 + 31 * 31 * 6 * 2);
    std::vector<uint8_t> vertices(vertexBytes, 1), mergedVertices(vertexBytes);
    const size_t atlasPitch = 2048 / 4 * 16;
    std::vector<uint8_t> atlas(atlasPitch * 2048 / 4 * 2);
    for (auto _ : state) {
        size_t at = 0;
        for (const std::vector<uint8_t>& level : levels) {
            const size_t rowBytes = size_t(std::sqrt(double(level.size() / 16))) * 16;
            for (size_t row = 0; row * rowBytes < level.size(); ++row)
                std::memcpy(&atlas[(at + row * atlasPitch) % (atlas.size() - rowBytes)], &level[row * rowBytes], rowBytes);
            at += rowBytes;
        }
        std::memcpy(mergedVertices.data(), vertices.data(), vertexBytes);
        benchmark::DoNotOptimize(atlas.data());
        benchmark::DoNotOptimize(mergedVertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (textureBytes + vertexBytes)));
}

}  // namespace

BENCHMARK(SquarePick_project)->Name("SquarePick/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(SquarePick_bare)->Name("SquarePick/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(Merge_project)->Name("Merge/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Merge_bare)->Name("Merge/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
