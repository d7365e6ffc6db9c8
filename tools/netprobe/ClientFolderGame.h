#pragma once
// The game object on a client folder, made as the client's process entry makes it (the folder
// as the current folder, its properties, user data and options, the headless window, the
// start-up with the engine, the world and the data paths) and taken down as its shutdown
// does. netprobe's --client-folder runs on it, and so does the zone benchmark.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/render/RecordingBackend.h"

class QelClientProperty;
class QelGame;
class QelGameOption;
class QelUserData;

namespace netprobe {

struct ClientFolderOptions {
    std::string folder;
    bool haveLanguage = false;
    int32_t language = 0;
    // The account the user data names (none with the machine's own authentication).
    std::u16string account;
    bool pcAuth = false;
    // OpenGL where it opens, else the recording render system; with `needGl` a folder
    // without OpenGL cannot be used, with `recording` OpenGL is not tried.
    bool needGl = false;
    bool recording = false;
    // The window's size; 0 keeps the options'.
    uint32_t width = 0, height = 0;
};

class ClientFolderGame {
public:
    ClientFolderGame();
    ClientFolderGame(const ClientFolderGame&) = delete;
    ClientFolderGame& operator=(const ClientFolderGame&) = delete;
    ~ClientFolderGame();

    // False with the reason when the folder cannot be used.
    bool Make(const ClientFolderOptions& options, std::string* why);
    QelGame* Game() const { return game_; }
    // Whether the game draws with OpenGL (else on the recording render system).
    bool OpenGl() const { return openGl_; }

private:
    std::optional<plat::d3d::ScopedRenderSystem> install_;
    std::filesystem::path previousDir_;
    bool windows_ = false;
    bool openGl_ = false;
    std::unique_ptr<QelClientProperty> properties_;
    std::unique_ptr<QelUserData> userData_;
    std::unique_ptr<QelGameOption> options_;
    QelGame* game_ = nullptr;
};

}  // namespace netprobe
