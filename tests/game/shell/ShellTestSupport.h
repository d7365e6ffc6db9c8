#pragma once
// Fixtures of the shell's tests: a demo client folder (made by the demo builder) as the
// current folder, the settings objects the process entry makes, the headless window system,
// a recording render system of shader model 3, the driven clock, and the main window with
// the game object, made as the entry makes them. The game log is read back as its message
// lines; message boxes are recorded.
#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/vdisk/MoDataFile.h"
#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/MovieTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelGameIntro.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelMainWindow.h"
#include "game/shell/QelZoneLoadControl.h"
#include "netreplay/ReplayWindows.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/MemoryStatus.h"
#include "platform/process/Process.h"
#include "platform/sound/SoundDevices.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace shelltest {

// The launch token as a test writes it on a command line (UTF-8).
inline const std::string kLaunchTokenUtf8 = "\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ";

// A demo client folder, the current folder while it lives.
class DemoFolder {
public:
    explicit DemoFolder(const demobuild::DemoOptions& options = {}) {
        std::string error;
        written_ = demobuild::WriteDemoClient(dir_.Root().string(), error, options);
        EXPECT_TRUE(written_) << error;
        inside_.emplace(dir_.Root());
    }
    const fstest::TempDir& Dir() const { return dir_; }
    std::vector<std::string> GameLog() const { return enginetest::LogMessages(dir_.ReadFile("Data/QelGame.log")); }

private:
    fstest::TempDir dir_;
    std::optional<fstest::CurrentDirGuard> inside_;
    bool written_ = false;
};

// The messages of a log that contain `needle`, in order.
inline std::vector<std::string> Containing(const std::vector<std::string>& log, const std::string& needle) {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

using enginetest::InOrder;

// The recording movie and its slot helpers are shared with the window tests.
using movietest::InSlot;
using movietest::PutMovie;
using movietest::RecordingMovie;

// A message box shown, as a presenter records it.
struct ShownBox {
    std::u16string text;
    std::u16string caption;
    uint32_t style;
};

// A flow of the tests' own: records what the game asks of it.
class RecordingFlow : public QelLobbyAccess {
public:
    explicit RecordingFlow(std::vector<std::string>* calls) : calls_(calls) {}
    ~RecordingFlow() override { Note("deleted"); }
    bool Enter() override {
        Note("enter");
        return true;
    }
    void Leave() override { Note("leave"); }
    void RenderStep() override { Note("render"); }
    void Update() override {
        Note("update");
        if (onUpdate) onUpdate();
    }
    bool OnWindowMessage(plat::HWND, uint32_t message, plat::WPARAM, plat::LPARAM) override {
        messages.push_back(message);
        return false;
    }
    void OnLoadingNotice1() override { Note("notice 1"); }
    void OnLoadingNotice2() override { Note("notice 2"); }
    void OnLoadingNotice3() override { Note("notice 3"); }
    void ConfirmQuit() override { Note("confirm quit"); }
    void SetMode(int32_t mode) override { Note("mode " + std::to_string(mode)); }
    void SetSelectCharStep() override { Note("select character"); }
    void SetCharacterListClosed() override { Note("character list closed"); }
    void SetEnableSelect(bool enable) override { Note(enable ? "select on" : "select off"); }
    void DisablePasswordButton() override { Note("password off"); }
    int32_t GetLoginMode() const override { return loginMode; }
    MoString GetAccountName() const override { return account; }
    MoString GetPassword() const override { return password; }
    bool IsLoginInProgress() const override { return loginInProgress; }
    void EnableLogin() override {
        loginInProgress = false;
        Note("EnableLogin");
    }
    void ShowNotice(const MoString& text) override { Note("ShowNotice " + plat::Utf16ToUtf8Lossy(text)); }
    void ShowServerError(uint32_t code) override { Note(plat::FormatA("ShowServerError 0x%08x", code)); }
    void OnServerListBegin() override { Note("OnServerListBegin"); }
    void ReceiveAddServerList(const QelPacketView& packet) override {
        Note("ReceiveAddServerList " + std::to_string(packet.Length()));
    }
    void ReceiveServerActiveList(const QelPacketView& packet) override {
        Note("ReceiveServerActiveList " + std::to_string(packet.Length()));
    }
    void GotoSelectServer() override { Note("GotoSelectServer"); }
    void ReceiveLastConnectServer() override { Note("ReceiveLastConnectServer"); }
    void ReceiveConnectWait(const QelPacketView& packet) override {
        Note("ReceiveConnectWait " + std::to_string(packet.Length()));
    }
    void CloseConnectWait() override { Note("CloseConnectWait"); }
    void ClearServerSelectionSent() override { Note("ClearServerSelectionSent"); }
    void OnCharListBegin() override { Note("OnCharListBegin"); }
    void AddCharacter(const QelPacketView& p) override { Note("AddCharacter " + std::to_string(p.U32(4))); }
    void GotoSelectChar() override { Note("GotoSelectChar"); }
    void OnGameStartAccepted(uint32_t id) override { Note("OnGameStartAccepted " + std::to_string(id)); }
    void ReceiveDeleteCharacter(uint32_t id) override { Note("ReceiveDeleteCharacter " + std::to_string(id)); }
    void StartDeleteWait(uint32_t id, uint16_t minutes) override {
        Note("StartDeleteWait " + std::to_string(id) + " " + std::to_string(minutes));
    }
    void ReceiveDeleteCancel(uint32_t id, bool result) override {
        Note("ReceiveDeleteCancel " + std::to_string(id) + " " + std::to_string(result));
    }
    void ReceivePenalty(const QelPacketView& p) override { Note("ReceivePenalty " + std::to_string(p.Length())); }
    void ReceiveAllianceLimit(uint32_t kind, bool on) override {
        Note("ReceiveAllianceLimit " + std::to_string(kind) + " " + std::to_string(on));
    }
    void ReceiveSetPasswordResult(const QelPacketView& p) override { Note(plat::FormatA("ReceiveSetPasswordResult 0x%08x", p.U32(4))); }
    void ReceiveChangePasswordResult(const QelPacketView& p) override {
        Note(plat::FormatA("ReceiveChangePasswordResult 0x%08x", p.U32(4)));
    }
    void ReceiveClearPasswordResult(const QelPacketView& p) override {
        Note(plat::FormatA("ReceiveClearPasswordResult 0x%08x", p.U32(4)));
    }
    void OpenCharPassword(int32_t mode, int32_t purpose) override {
        Note("OpenCharPassword " + std::to_string(mode) + " " + std::to_string(purpose));
    }
    void ReceivePasswordKey(const uint8_t* blob, size_t bytes) override {
        Note("ReceivePasswordKey " + std::to_string(bytes) + " " + std::to_string(blob ? blob[0] : 0));
    }
    void SettingErrorMsgDlgCallBack(QelGuiMsgDlg*) override { Note("SettingErrorMsgDlgCallBack"); }

    int32_t loginMode = kLoginModeAccount;
    MoString account;
    MoString password;
    bool loginInProgress = false;
    std::vector<uint32_t> messages;
    std::function<void()> onUpdate;

private:
    void Note(const std::string& call) {
        if (calls_) calls_->push_back(call);
    }
    std::vector<std::string>* calls_;
};

// The flow table's rows for the tests' flows: each id makes a RecordingFlow writing into the
// calls of its id; the table is restored at the end.
class TestFlows {
public:
    TestFlows() {
        for (int32_t id = 1; id <= 4; ++id) saved_[id] = QelGame::GetFlowEntry(id);
        g_self = this;
        QelGame::SetFlowEntry(1, {[]() -> QelGameFlow* { return Make(1); }, Hook});
        QelGame::SetFlowEntry(2, {[]() -> QelGameFlow* { return Make(2); }, Hook});
        QelGame::SetFlowEntry(3, {[]() -> QelGameFlow* { return Make(3); }, Hook});
        QelGame::SetFlowEntry(4, {[]() -> QelGameFlow* { return Make(4); }, Hook});
    }
    ~TestFlows() {
        for (int32_t id = 1; id <= 4; ++id) QelGame::SetFlowEntry(id, saved_[id]);
        g_self = nullptr;
    }
    // What the flows were asked, in order: "<id>: <call>".
    std::vector<std::string> calls;
    std::vector<std::string> made;

private:
    static QelGameFlow* Make(int32_t id) {
        g_self->made.push_back(std::to_string(id));
        auto* flow = new RecordingFlow(&g_self->calls);
        return flow;
    }
    static bool Hook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
        QelGame* game = QelGame::Instance();
        QelGameFlow* flow = game ? game->GetCurrentFlow() : nullptr;
        return flow && flow->OnWindowMessage(hwnd, message, wParam, lParam);
    }
    static inline TestFlows* g_self = nullptr;
    QelGame::FlowEntry saved_[5];
};

// Everything the process entry sets up around the game, in a demo client folder.
class ShellFixture : public ::testing::Test {
protected:
    explicit ShellFixture(const demobuild::DemoOptions& options = {}) : folder_(options) {}

    void SetUp() override {
        GetProgramSwitches().Reset();
        g_bVDiskOnly = true;
        previousBoxes_ = plat::SetMessageBoxPresenter([this](std::u16string_view text, std::u16string_view caption,
                                                             uint32_t style) {
            boxes.push_back({std::u16string(text), std::u16string(caption), style});
            return plat::kIdOk;
        });
        ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
        // The pointer in the middle of the desktop, over the main window.
        plat::SetCursorPos(960, 540);
        properties = std::make_unique<QelClientProperty>();
        properties->Load();
        userData = std::make_unique<QelUserData>();
        options = std::make_unique<QelGameOption>();
        options->LoadGameOption();
    }

    void TearDown() override {
        // Whatever a test left in the thread's queue goes undelivered.
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        }
        DeleteGame();
        options.reset();
        userData.reset();
        properties.reset();
        plat::StopWindowSystem();
        plat::UnregisterClassW(kMainWindowClass);
        plat::SetMessageBoxPresenter(previousBoxes_);
        plat::SetPhysicalMemoryOverride(std::nullopt);
        GetProgramSwitches().Reset();
        g_bVDiskOnly = true;
    }

    // The main window with the game object and the zone-load control.
    void MakeWindow() {
        RegisterMainWindowClass(0);
        CreateMainWindow(0, plat::SW_SHOWNORMAL);
        game = QelGame::Instance();
        ASSERT_NE(game, nullptr);
        window = GetMainWindow();
    }
    // The window, then the game's start-up.
    void Start() {
        MakeWindow();
        ASSERT_TRUE(game->Initialize());
    }
    // The game goes as the shutdown tail deletes it; the archives it registered for the
    // data-file reader are taken off the process-wide list first.
    void DeleteGame() {
        if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance()) {
            for (const char16_t* name : {u"ShaderObject.mvd", u"Movie.mvd"})
                if (auto archive = disks->FindVDisk(name)) UnregisterVDisk(archive.get());
        }
        delete QelGame::Instance();
        delete QelZoneLoadControl::Instance();
        // The movie archives the data-path set-up registered go with this test's folder.
        ClearMovieArchives();
        ForgetMainWindow();
        game = nullptr;
    }
    // Takes every waiting message through the window procedure.
    void Pump() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (m.message == plat::WM_QUIT) quit = true;
            plat::TranslateMessage(&m);
            plat::DispatchMessageW(&m);
        }
    }
    std::vector<std::string> Log() const { return folder_.GameLog(); }
    const fstest::TempDir& Dir() const { return folder_.Dir(); }

    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::TestClock clock{100000};
    DemoFolder folder_;
    std::unique_ptr<QelClientProperty> properties;
    std::unique_ptr<QelUserData> userData;
    std::unique_ptr<QelGameOption> options;
    std::vector<ShownBox> boxes;
    QelGame* game = nullptr;
    plat::HWND window = nullptr;
    bool quit = false;

private:
    plat::MessageBoxPresenter previousBoxes_;
};

}  // namespace shelltest
