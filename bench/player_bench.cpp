// Goal: completing 100 players whose builds are done (UpdateFrame with the pending flag set:
// the node put back into the scene, shown, its render group set and its radius measured from
// the skeleton's box) costs at most 1.5 times attaching the same already-loaded part meshes to
// 100 plain scene nodes. Each player has a skeleton of 24 bones and six parts of two boxes.
// Prints both times and "ratio Complete100/project" (project over bare).
//
// Goal: completing 100 monsters whose builds are done (the same skeleton, one of the part
// meshes as the model) costs at most 1.5 times attaching that loaded mesh to 100 plain scene
// nodes. Prints "ratio NpcComplete100/project".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "game/character/QelPlayerCharacter.h"
#include "gbdtool/GbdWriter.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

constexpr int kPlayers = 100;
constexpr int kParts = 6;
constexpr int32_t kPartSlots[kParts] = {30, 31, 4, 9, 5, 7};
constexpr uint32_t kProto = 0x05010001;
constexpr uint32_t kMonsterProto = 0x05030002;

std::u16string PartName(int i) { return u"part" + std::u16string(1, char16_t(u'0' + i)) + u".mmf"; }

modelw::Skeleton Figure() {
    modelw::Skeleton s;
    for (uint16_t id = 0; id < 24; ++id) {
        modelw::Bone b;
        b.id = id;
        b.name = id == 0 ? u"Bip01" : u"Bone" + std::u16string(1, char16_t(u'A' + id));
        if (id != 0) {
            b.parentId = 0;
            b.parentName = u"Bip01";
        }
        b.position = {0.0f, float(id) * 0.5f, 0.0f};
        b.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, float(id) * 0.5f, 0};
        s.bones.push_back(b);
    }
    return s;
}

struct Fixture {
    RecordingBenchDevice device;
    std::filesystem::path folder;
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshMgr> meshes;
    std::unique_ptr<QelBipDataMgr> skeletons;
    std::unique_ptr<SfBaseCtrl> store;
    std::vector<QelRscHandle<QelMeshData>> loaded;

    Fixture() {
        QelRender::PublishD3DDevice(device.device);
        meshes = std::make_unique<QelMeshMgr>();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        skeletons = std::make_unique<QelBipDataMgr>();
        std::vector<mvd::PackEntry> entries;
        for (int i = 0; i < kParts; ++i) {
            const std::u16string n = u"p" + std::u16string(1, char16_t(u'0' + i));
            modelw::Mesh mesh;
            mesh.nodes.push_back(modelw::BoxNode(n + u"_a", {0, 1, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga"));
            modelw::MeshNode second = modelw::BoxNode(n + u"_b", {0, 3, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga");
            second.id = 1;
            mesh.nodes.push_back(second);
            entries.push_back({u"bango\\" + PartName(i), modelw::WriteMesh(mesh)});
        }
        entries.push_back({u"skeleton\\pc_bench.mbf", modelw::WriteSkeleton(Figure())});
        std::vector<uint8_t> image;
        std::string error;
        mvd::BuildArchive(entries, image, error);
        folder = std::filesystem::temp_directory_path() /
                 ("qel-player-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "Model.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        const auto archive = disks.AddVDisk(*plat::Utf8ToUtf16(file.string()));
        meshes->AddSearchDir(archive, u"vdisk root\\bango\\");
        skeletons->AddSearchDir(archive, u"vdisk root\\skeleton\\");
        for (int i = 0; i < kParts; ++i) loaded.push_back(meshes->LoadMesh(PartName(i)));

        GbdFile data;
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            if (e.tableId == 0x0501) section.rows.push_back({GbdPackedRow(*e.cls, 1), {}});
            if (e.tableId == SfCharResRow::kTable) {
                std::vector<uint8_t> row = GbdPackedRow(*e.cls, 1);
                std::memcpy(row.data() + SfCharResRow::kSkeleton, "pc_bench.mbf", 12);
                section.rows.push_back({row, {}});
            }
            // The monster: its resource record names the skeleton and the first part as its model.
            if (e.tableId == 0x0503) section.rows.push_back({GbdPackedRow(*e.cls, 2), {}});
            if (e.tableId == SfNpcResRow::kTable) {
                std::vector<uint8_t> row = GbdPackedRow(*e.cls, 2);
                std::memcpy(row.data() + SfNpcResRow::kBone, "pc_bench.mbf", 12);
                section.rows.push_back({row, {}});
            }
            if (e.tableId == SfNpcMeshRow::kTable) {
                std::vector<uint8_t> row = GbdPackedRow(*e.cls, 2);
                std::memcpy(row.data() + SfNpcMeshRow::kModel, "part0.mmf", 9);
                section.rows.push_back({row, {}});
            }
            data.sections.push_back(std::move(section));
        }
        data.links.push_back({0x0501, 1, 1, uint8_t(SfCharRow::kResourceLink)});
        data.links.push_back({0x0503, 2, 2, uint8_t(SfNpcRow::kResourceLink)});
        data.links.push_back({SfNpcResRow::kTable, 2, 2, uint8_t(SfNpcResRow::kMeshLink)});
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(data), SfBDLoadOptions{}));
    }
    ~Fixture() {
        loaded.clear();
        store.reset();
        skeletons.reset();
        meshes.reset();
        QelRender::PublishD3DDevice(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Each pass marks every character's build done and completes it at its frame.
template <typename Character>
void CompleteEachPass(benchmark::State& state, std::vector<std::unique_ptr<Character>>& characters) {
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& c : characters) c->SetLoadCompletePending(true);
        state.ResumeTiming();
        for (auto& c : characters) c->UpdateFrame();
    }
    characters.clear();
    state.SetItemsProcessed(int64_t(state.iterations()) * kPlayers);
}

// Each pass attaches the first `count` loaded meshes to bare plain nodes.
void AttachEachPass(benchmark::State& state, size_t count, const Fixture& f) {
    QelSceneNode root(u"Plain", nullptr);
    std::vector<QelSceneNode*> nodes;
    for (int i = 0; i < kPlayers; ++i)
        nodes.push_back(static_cast<QelSceneNode*>(root.CreateChildNode(
            u"N" + std::u16string(plat::FormatW(u"%d", i + 1)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1})));
    for (auto _ : state) {
        state.PauseTiming();
        for (QelSceneNode* node : nodes) node->ReleaseMeshes();
        state.ResumeTiming();
        for (QelSceneNode* node : nodes)
            for (size_t m = 0; m < count; ++m) node->CreateMeshEntities(f.loaded[m], true, 0, 0, false, nullptr);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPlayers);
}

// The players built (synchronously, their parts on at once), each completed again per pass.
void Complete100_project(benchmark::State& state) {
    Fixture f;
    QelSceneNode root(u"Characters", nullptr);
    std::vector<std::unique_ptr<QelPlayerCharacter>> players;
    for (int i = 0; i < kPlayers; ++i) {
        auto player = std::make_unique<QelPlayerCharacter>();
        player->m_NetKey = uint32_t(i + 1);
        player->SetProto(kProto);
        auto* node = static_cast<QelSceneNode*>(root.CreateChildNode(
            u"P" + std::u16string(plat::FormatW(u"%d", i + 1)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        player->InitCharacter(node);
        player->LoadCharacterData(false);
        for (int p = 0; p < kParts; ++p) {
            QelPlayerPart* part = player->GetPart(kPartSlots[p]);
            part->SetNode(0, node);
            part->AttachMeshBasicNode(PartName(p), player.get(), false, 0, 0, 0);
        }
        if (!player->IsLoadCompletePending()) state.SkipWithError("a player did not build");
        players.push_back(std::move(player));
    }
    CompleteEachPass(state, players);
}

// The same meshes, already loaded, attached to plain nodes (each pass starts from bare nodes).
void Complete100_bare(benchmark::State& state) {
    Fixture f;
    AttachEachPass(state, f.loaded.size(), f);
}

// The monsters built (synchronously), each completed again per pass.
void NpcComplete100_project(benchmark::State& state) {
    Fixture f;
    QelSceneNode root(u"NPCNode", nullptr);
    std::vector<std::unique_ptr<QelNonPlayerCharacter>> monsters;
    for (int i = 0; i < kPlayers; ++i) {
        std::unique_ptr<QelNonPlayerCharacter> monster = QelNonPlayerCharFactory::Create(kMonsterProto);
        monster->m_NetKey = uint32_t(i + 1);
        monster->SetProto(kMonsterProto);
        auto* node = static_cast<QelSceneNode*>(root.CreateChildNode(
            u"M" + std::u16string(plat::FormatW(u"%d", i + 1)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        monster->InitCharacter(node);
        monster->LoadCharacterData(false);
        if (!monster->IsLoadCompletePending() || node->GetMeshMap().empty())
            state.SkipWithError("a monster did not build");
        monsters.push_back(std::move(monster));
    }
    CompleteEachPass(state, monsters);
}

// The model mesh, already loaded, attached to plain nodes (each pass starts from bare nodes).
void NpcComplete100_bare(benchmark::State& state) {
    Fixture f;
    AttachEachPass(state, 1, f);
}

}  // namespace

BENCHMARK(NpcComplete100_project)->Name("NpcComplete100/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(NpcComplete100_bare)->Name("NpcComplete100/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(Complete100_project)->Name("Complete100/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Complete100_bare)->Name("Complete100/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
