#pragma once
// Fixtures of the terrain tests: a device on a recording system the test scripts (published
// as the render device's device, without a render device), the driven clock, the engine log
// caught, the virtual-disk, zone and light managers, and zones written by the zone tool's
// writer into a temporary folder in the game's layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/io/ByteReader.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelTZone.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolDevice.h"
#include "zonetool/ZoneMake.h"
#include "zonetool/ZoneWriter.h"

namespace terraintest {

// The sizes the formats fix.
constexpr size_t kVertexBytes = 72;
constexpr size_t kWaterBoxBytes = 132;
constexpr size_t kInfoChunkBytes = 12;
constexpr size_t kInfoFileBytes = 84;

inline std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The tools' scratch device published as the render device's device.
class ScriptedDevice : public tooldevice::ScratchDevice {
public:
    ScriptedDevice() { QelRender::PublishD3DDevice(Get()); }
    ~ScriptedDevice() { QelRender::PublishD3DDevice(nullptr); }
};

class TerrainFixture : public ::testing::Test {
protected:
    plat::TestClock clock{1000};
    LogCapture log;
    fstest::TempDir dir;
    ScriptedDevice device;
    QelVDiskMgr disks;
    QelTZoneMgr zones;
    QelLightMgr lights;

    ~TerrainFixture() override { g_bVDiskOnly = true; }

    std::vector<std::string> LogLines() const { return enginetest::MessagesOf(log.Lines()); }
    size_t CountLog(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : LogLines()) n += l.find(text) != std::string::npos;
        return n;
    }
    // The data folder as the game names it, with its closing separator.
    MoString DataFolder() const { return dir.Game() + u"\\"; }

    // Writes the zone into the temporary folder and gives the zone manager the data
    // archive's "zoneterrain" folder, as the game zone does.
    void WriteZone(const zonew::MakeOptions& options) {
        std::string error;
        ASSERT_TRUE(zonew::WriteZoneFolder(options, dir.Root().string(), error)) << error;
        MountData(zonew::DataArchiveName(options));
    }
    void MountData(const std::u16string& archive) {
        std::shared_ptr<MoVDFile> data = disks.AddVDisk(DataFolder() + archive);
        ASSERT_TRUE(data);
        zones.AddSearchDir(data, u"vdisk root\\zoneterrain\\");
    }
    // An archive of loose entries in the temporary folder.
    void WriteArchive(const std::string& name, const std::vector<mvd::PackEntry>& entries) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
        dir.MakeFile(name, Text(image));
    }
    // A manager on the zone NAME.ezo of the data folder, every patch loaded and ready.
    std::unique_ptr<QelTerrainSceneMgr> OpenZone(const zonew::MakeOptions& options, QelWorld* owner = nullptr) {
        auto terrain = std::make_unique<QelTerrainSceneMgr>(owner);
        OpenZoneIn(terrain.get(), options);
        return terrain;
    }
    // The same on a manager that exists (a world's).
    void OpenZoneIn(QelTerrainSceneMgr* terrain, const zonew::MakeOptions& options) {
        terrain->m_strDataFolder = DataFolder();
        terrain->SetZone(options.name + u".ezo", options.night);
        for (uint32_t r = 0; r < terrain->m_nPatchRows && terrain->GetZone(); ++r)
            for (uint32_t c = 0; c < terrain->m_nPatchCols; ++c) {
                QelPatch* patch = terrain->GetPatchByIndex(c, r);
                patch->Load(patch->GetFileName());
            }
        terrain->ClearLoadedPatches();
    }
};

// A zone read from the bytes of a zone file.
inline QelRscHandle<QelTZone> ZoneFrom(const std::vector<uint8_t>& bytes, bool* usable = nullptr) {
    QelRscHandle<QelTZone> zone(new QelTZone);
    const bool ok = zone->LoadTZone(ByteReader(bytes.data(), bytes.size()));
    if (ok) zone->SetLoaded(true);
    if (usable) *usable = ok;
    return zone;
}

// A zone of `patches` x `patches` patches of `cells` cells of `cellSize` units.
inline zonew::ZoneFile SmallZone(uint32_t patches, uint32_t cells, float cellSize) {
    zonew::ZoneFile z;
    z.cellsPerPatch = cells;
    z.patchCols = z.patchRows = patches;
    z.cellsX = z.cellsZ = patches * cells;
    z.cellSize = cellSize;
    return z;
}

// ---- Patches of a small zone: 2 x 2 patches of 2 cells of 10 units ----

constexpr uint32_t kCells = 2;       // cells per patch side
constexpr float kCellSize = 10.0f;   // units per cell
constexpr uint32_t kPatches = 2;     // patches per side
constexpr float kDepth = kCells * kPatches * kCellSize;

// The patch file of (row, column) on the surface `height`, one layer per cell with mask 1.
inline zonew::PatchFile PatchOn(uint32_t row, uint32_t column, const std::function<float(float, float)>& height) {
    zonew::PatchFile p;
    p.vertsX = p.vertsZ = kCells + 1;
    for (uint32_t r = 0; r <= kCells; ++r)
        for (uint32_t c = 0; c <= kCells; ++c) {
            zonew::PatchVertex v;
            v.position[0] = kCellSize * float(column * kCells + c);
            v.position[2] = kDepth - kCellSize * float(row * kCells + r);
            v.position[1] = height(v.position[0], v.position[2]);
            v.colour = 0xff000000u | (r * 100 << 16) | (c * 100);
            p.vertices.push_back(v);
        }
    for (uint32_t i = 0; i < kCells * kCells; ++i) p.cells.push_back({{uint16_t(32767 + i), uint8_t(1)}});
    return p;
}

inline zonew::PatchFile Flat(float h = 50.0f) {
    return PatchOn(0, 0, [h](float, float) { return h; });
}

class PatchFixture : public TerrainFixture {
protected:
    QelRscHandle<QelTZone> zone = ZoneFrom(zonew::ZoneBytes(SmallZone(kPatches, kCells, kCellSize)));
    std::unique_ptr<QelWorld> world = std::make_unique<QelWorld>(u"patch");
    std::unique_ptr<QelTerrainSceneMgr> alone;
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();

    PatchFixture() {
        zones.AddSearchDir(nullptr, DataFolder());
        g_bVDiskOnly = false;
        terrain->m_spZone = zone;
    }
    ~PatchFixture() override { terrain->m_spZone.Reset(); }
    void WithoutWorld() {
        alone = std::make_unique<QelTerrainSceneMgr>(nullptr);
        alone->m_spZone = zone;
        terrain = alone.get();
    }
    // The patch of (row, column) read from the bytes.
    std::unique_ptr<QelPatch> Read(const std::vector<uint8_t>& bytes, uint32_t row = 0, uint32_t column = 0) {
        const std::string name = "p_" + std::to_string(row) + "_" + std::to_string(column) + ".epa";
        dir.MakeFile(name, Text(bytes));
        auto patch = std::make_unique<QelPatch>();
        patch->SetZone(zone);
        patch->Init(int32_t(row * kCells), int32_t(row), int32_t(column), int32_t(column * kCells), terrain);
        patch->LoadFile(std::u16string(name.begin(), name.end()));
        return patch;
    }
    std::unique_ptr<QelPatch> Read(const zonew::PatchFile& file) { return Read(zonew::PatchBytes(file)); }
    std::unique_ptr<QelPatch> Ready(const zonew::PatchFile& file) {
        std::unique_ptr<QelPatch> patch = Read(file);
        patch->CreateDeviceObjects();
        return patch;
    }
    std::string VertexBufferCall() const {
        char call[80];
        std::snprintf(call, sizeof call, "CreateVertexBuffer(%u, 0x00000008, 0x01000552, 1)",
                      unsigned((kCells + 1) * (kCells + 1) * kVertexBytes));
        return call;
    }
};

}  // namespace terraintest
