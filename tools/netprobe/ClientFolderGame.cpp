/*
 * Sets up and tears down the client's game on a client folder. Make checks the folder, chooses
 * OpenGL or the recording render system and makes the folder current. It then starts the headless
 * window system, loads properties, user data and options, creates the main window and initializes
 * the game singleton. Each step leaves a member set, so the destructor undoes exactly the steps
 * taken, in reverse, even after Make failed part-way. Make expects a non-null why.
 */
#include "netprobe/ClientFolderGame.h"

#include <system_error>

#include "common/vdisk/MoDataFile.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelMainWindow.h"
#include "game/shell/QelZoneLoadControl.h"
#include "platform/render/GlDevice.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace netprobe {

ClientFolderGame::ClientFolderGame() = default;

ClientFolderGame::~ClientFolderGame() {
    // game_ is set even when Initialize fails, so the singletons made by then are still deleted.
    if (game_) {
        if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance()) {
            disks->SetMountObserver(nullptr);
            // Only these two archives are unregistered here, after the mount observer is detached
            // so no unmount line is reported.
            for (const char16_t* name : {u"ShaderObject.mvd", u"Movie.mvd"})
                if (auto archive = disks->FindVDisk(name)) UnregisterVDisk(archive.get());
        }
        delete QelGame::Instance();
        delete QelZoneLoadControl::Instance();
        ForgetMainWindow();
    }
    // Released in the reverse of their creation order in Make, after the game that may use them is
    // gone.
    options_.reset();
    userData_.reset();
    properties_.reset();
    if (windows_) {
        plat::StopWindowSystem();
        plat::UnregisterClassW(kMainWindowClass);
    }
    // The render system goes after the game and windows that draw with it.
    install_.reset();
    std::error_code ec;
    // Only a folder that Make actually left is made current again.
    if (!previousDir_.empty()) std::filesystem::current_path(previousDir_, ec);
}

bool ClientFolderGame::Make(const ClientFolderOptions& o, std::string* why) {
    std::error_code ec;
    const std::filesystem::path folder(o.folder);
    if (!std::filesystem::is_directory(folder, ec)) {
        *why = o.folder + ": not a folder";
        return false;
    }
    if (!std::filesystem::is_regular_file(folder / "Data" / "saldorine.gbd", ec)) {
        *why = o.folder + ": no Data/saldorine.gbd";
        return false;
    }
    std::string glWhy = "not tried";
    std::shared_ptr<plat::d3d::RenderSystem> system;
    // With recording, OpenGL is not tried and glWhy keeps "not tried".
    if (!o.recording) system = plat::d3d::GlSystem::Open(&glWhy);
    openGl_ = system != nullptr;
    if (!system) {
        if (o.needGl) {
            *why = "--png needs OpenGL (" + glWhy + ")";
            return false;
        }
        system = std::make_shared<plat::d3d::RecordingSystem>();
    }
    install_.emplace(system);
    previousDir_ = std::filesystem::current_path(ec);
    // Relative paths the client opens, such as its Data folder, resolve against the client folder
    // from here on.
    std::filesystem::current_path(folder, ec);
    if (ec) {
        *why = o.folder + ": " + ec.message();
        // The current folder did not change, so the destructor has nothing to restore.
        previousDir_.clear();
        return false;
    }
    windows_ = plat::StartWindowSystem(plat::WindowBackendKind::Headless);
    if (!windows_) {
        *why = "no window system";
        return false;
    }
    // Set before the properties, options and game start up.
    g_bVDiskOnly = true;
    properties_ = std::make_unique<QelClientProperty>();
    properties_->Load();
    if (o.haveLanguage) properties_->textLanguage = o.language;
    userData_ = std::make_unique<QelUserData>();
    if (!o.pcAuth) userData_->SetAccount(properties_->baseFolder, o.account);
    options_ = std::make_unique<QelGameOption>();
    options_->LoadGameOption();
    // Both must be non-zero; a single zero keeps both of the options' values.
    if (o.width && o.height) {
        options_->windowWidth = o.width;
        options_->windowHeight = o.height;
    }
    RegisterMainWindowClass(0);
    CreateMainWindow(0, plat::SW_SHOWNORMAL);
    game_ = QelGame::Instance();
    if (!game_ || !game_->Initialize()) {
        *why = o.folder + ": the start-up failed";
        return false;
    }
    // The probe enters at the lobby, past the intro whose language choice loads the client
    // base data; without it the zone finds no defines (the sky dome's mesh among them).
    if (QelGameExcelData* data = game_->GetExcelData()) data->InitCBD();
    return true;
}

}  // namespace netprobe
