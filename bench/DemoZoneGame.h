/*
 * Writes the demo client, without movies, into a temporary folder with a random suffix, builds a
 * recording game on it as the account "bench", and asks the game to move to the zone flow for zone
 * A. The accessors hand out the world's terrain manager and tree renderer and the global game
 * zone. If any step fails the constructor returns early, so terrain_ and forest_ stay null and
 * Zone() and Terrain() answer null. The destructor deletes the folder whether or not setup worked.
 */
#pragma once
// The demo client folder written to a fresh temporary folder, the game made on it (recording
// render system) and the zone entered in zone A; the folder goes with the object.
#include <filesystem>
#include <random>
#include <string>

#include "demobuild/DemoBuild.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "netprobe/ClientFolderGame.h"

class DemoZoneGame {
public:
    explicit DemoZoneGame(const std::string& prefix) {
        std::error_code ec;
        // The error code keeps a failing temp_directory_path from throwing; the folder is then
        // only the name, relative to the working directory.
        folder_ = std::filesystem::temp_directory_path(ec) / (prefix + "-" + std::to_string(std::random_device()()));
        demobuild::DemoOptions demo;
        demo.movies = false;
        std::string error;
        if (!demobuild::WriteDemoClient(folder_.string(), error, demo)) return;
        netprobe::ClientFolderOptions options;
        options.folder = folder_.string();
        options.recording = true;
        options.account = u"bench";
        if (!client_.Make(options, &error) || !client_.Game()) return;
        QelGame* game = client_.Game();
        // The zone's proto is set before the flow request, so the request names zone A.
        game->m_nCurrentZoneProto = demobuild::kZoneA.proto;
        game->SetNextGameFlow(QelGame::kFlowZone);
        const QelWorld* world = game->GetWorld();
        terrain_ = world ? world->GetTerrainSceneMgr() : nullptr;
        forest_ = world ? world->GetDendraRenderer() : nullptr;
    }
    // Removing with an error code keeps a missing or half-written folder from throwing in the
    // destructor.
    ~DemoZoneGame() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    DemoZoneGame(const DemoZoneGame&) = delete;
    DemoZoneGame& operator=(const DemoZoneGame&) = delete;

    // The global zone is returned only when setup got as far as the terrain.
    QelGameZone* Zone() const { return terrain_ ? g_pGameZone : nullptr; }
    QelTerrainSceneMgr* Terrain() const { return terrain_; }
    Dendra::CDendraRenderer* Forest() const { return forest_; }

private:
    std::filesystem::path folder_;
    netprobe::ClientFolderGame client_;
    QelTerrainSceneMgr* terrain_ = nullptr;
    Dendra::CDendraRenderer* forest_ = nullptr;
};
