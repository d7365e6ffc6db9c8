#pragma once
// Recording stand-ins for the interface windows and the sound the network client's chat,
// channel and invitation handlers reach: a window manager with its main movie, chat window
// manager, notice window, chat option window, channel window and party window, and a game
// sound manager. Each call becomes one line, in the order made:
//
//   chat TYPE "TEXT"                     a chat line
//   chat TYPE "TEXT" from="NAME" key=K   a line a character said (flag, value and last
//                                        value are kept in `chats`)
//   announce 0xAARRGGBB "TEXT"           the notice window's announcement
//   dialog "TEXT"                        a message dialog shown
//   worldinput                           the world-message input opened
//   chatoption 0xLOW 0xHIGH              the chat option bits
//   invoke NAME(ARGS)                    a main-movie call (%d and %b as numbers, %ls as
//                                        text)
//   sound helper                         the helper sound
//   sound command NAME "ARGS"            an interface movie's sound command
//
// Texts are UTF-8 in double quotes, with '\' and '"' escaped. The network tests install
// them; the client carries none of its own.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChannel.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNewChatOption.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiParty.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/sound/QelGameSoundMgr.h"

namespace netreplay {

// The arguments of a movie call with a printf-like pattern (%d, %b, %f, %ls), as text; an
// unknown conversion ends the text with "?" and clears *complete.
std::string DescribeInvokeArgs(const char* pattern, va_list args, bool* complete = nullptr);

// The quoted form of a text in the lines.
std::string QuoteText(const MoString& text);

// Every argument of one chat line.
struct ChatRecord {
    bool said = false;  // the seven-argument form
    int32_t chatType = 0;
    MoString text;
    uint32_t senderKey = 0;
    MoString senderName;
    uint8_t flag = 0;
    uint8_t value = 0;
    uint8_t lastValue = 0;
    bool operator==(const ChatRecord&) const = default;
};

// Where every recorder writes.
struct WindowRecord {
    std::vector<std::string> lines;
    std::vector<ChatRecord> chats;
    // Called with every line as it comes (a probe prints them).
    std::function<void(const std::string&)> onLine;

    void Add(std::string line);
};

class RecordingChatWindowMgr : public QelGuiChatWindowMgr {
public:
    explicit RecordingChatWindowMgr(WindowRecord* record) : record_(record) {}
    void AddChat(const MoString& text, int32_t chatType) override;
    void AddChat(uint32_t senderKey, const MoString& senderName, const MoString& text, uint8_t flag, uint8_t value,
                 int32_t chatType, uint8_t lastValue) override;
    void OpenWorldChatInput() override { record_->Add("worldinput"); }
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }

private:
    WindowRecord* record_;
};

class RecordingNotice : public QelGuiNotice {
public:
    explicit RecordingNotice(WindowRecord* record) : record_(record) {}
    void ShowAnnouncement(const MoString& text, uint32_t colour) override;

private:
    WindowRecord* record_;
};

class RecordingChatOption : public QelGuiNewChatOption {
public:
    explicit RecordingChatOption(WindowRecord* record) : record_(record) {}
    void SetOptionBits(uint32_t low, uint32_t high) override;

private:
    WindowRecord* record_;
};

// A loaded main movie that records its calls.
class RecordingMainMovie : public QelFlashMovie {
public:
    explicit RecordingMainMovie(WindowRecord* record) : record_(record) { m_nState = kLoaded; }
    std::string Invoke(const char* path) override;
    std::string InvokeArgs(const char* path, const char* pattern, ...) override;

private:
    WindowRecord* record_;
};

class RecordingSound : public QelGameSoundMgr {
public:
    explicit RecordingSound(WindowRecord* record) : record_(record) {}
    void PlayHelperOpenSound() override { record_->Add("sound helper"); }
    void PlaySoundW(uint16_t soundId) override { record_->Add("sound " + std::to_string(soundId)); }
    // The windows start no music.
    void PlayBGMById(uint32_t) override {}
    void PlayBGMBySoundId(uint32_t) override {}
    void PlayNewInfoSound() override {}
    void PlayBGM(const char16_t*) override {}
    void PlayClickSound() override {}
    void Play2DSoundFile(const char16_t*) override {}
    // Answers `commandAnswer`.
    bool OnMovieCommand(const char* command, const char* arguments) override;

    bool commandAnswer = true;

private:
    WindowRecord* record_;
};

class RecordingPartyWindow : public QelGuiParty {
public:
    explicit RecordingPartyWindow(WindowRecord* record) : record_(record) {}
    void SetDungeonName(const MoString& name) override;

private:
    WindowRecord* record_;
};

// The window manager with every member present; a test takes one away by clearing its
// pointer. With `dialogsAvailable` false no dialog can be shown (ShowMsgDlg answers null).
class RecordingWindowMgr : public QelGuiWindowMgr {
public:
    RecordingWindowMgr();
    QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id) override;
    // The one dialog, while it shows the text.
    QelGuiMsgDlg* GetMsgDlg(const MoString& text) override { return text == dialogText ? &dialog : nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg* dialog) override;
    void CloseAllMsgDlg() override { record.Add("close dialogs"); }
    void CloseAllWindows() override { record.Add("close windows"); }

    WindowRecord record;
    RecordingChatWindowMgr chat{&record};
    RecordingNotice notice{&record};
    RecordingChatOption chatOption{&record};
    RecordingMainMovie mainMovie{&record};
    RecordingSound sound{&record};
    QelGuiChannel channel;
    RecordingPartyWindow party{&record};
    QelGuiMsgDlg dialog;
    MoString dialogText;
    bool dialogsAvailable = true;
};

// Installs the window manager as g_spGuiWindowMgr and its sound as g_pGameSound for its
// lifetime.
class InstalledWindows {
public:
    explicit InstalledWindows(RecordingWindowMgr& windows);
    ~InstalledWindows();
    InstalledWindows(const InstalledWindows&) = delete;
    InstalledWindows& operator=(const InstalledWindows&) = delete;
};

}  // namespace netreplay
