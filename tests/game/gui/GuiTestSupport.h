#pragma once
// Fixtures of the window tests: a window manager whose four dialog operations are recorded,
// windows, a chat window manager and a sound manager that record what reaches them into one
// list, and the shared recording movie (which can answer an invoke with a command of its
// own, through its handler, from inside the invoke).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/CapturedLog.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiElement.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiPopupWindow.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/MovieTestSupport.h"
#include "game/sound/QelGameSoundMgr.h"
#include "platform/text/Unicode.h"

namespace guitest {

using Calls = std::vector<std::string>;

inline std::string U8(const MoString& text) { return plat::Utf16ToUtf8Lossy(text); }

class TestMgr : public QelGuiWindowMgr {
public:
    explicit TestMgr(Calls* calls) : calls_(calls) {}
    QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id) override {
        calls_->push_back("ShowMsgDlg " + U8(text) + " " + std::to_string(id));
        return nullptr;
    }
    QelGuiMsgDlg* GetMsgDlg(const MoString& text) override {
        calls_->push_back("GetMsgDlg " + U8(text));
        return nullptr;
    }
    void CloseMsgDlg(QelGuiMsgDlg*) override { calls_->push_back("CloseMsgDlg"); }
    void CloseAllMsgDlg() override { calls_->push_back("CloseAllMsgDlg"); }
    using QelGuiWindowMgr::CloseAllWindows;

private:
    Calls* calls_;
};

// A window that records its operations as "NAME op".
class TestWindow : public QelGuiBaseWindow {
public:
    TestWindow(QelGuiWindowMgr* owner, Calls* calls, std::string name)
        : QelGuiBaseWindow(owner), calls_(calls), name_(std::move(name)) {}
    ~TestWindow() override { Note("deleted"); }
    void Init() override {
        Note("Init");
        m_strWindowName = Utf8ToWide(name_.c_str());
        m_bInit = 1;
    }
    void Close() override {
        Note("Close");
        QelGuiBaseWindow::Close();
    }
    bool CloseFromList() override {
        Note("CloseFromList");
        if (onCloseFromList) onCloseFromList(*this);
        QelGuiBaseWindow::CloseFromList();
        return closeAnswer;
    }
    void OnActionScriptCallback(const MoString& command, const char* arguments) override {
        Note("cmd=" + U8(command) + " args=" + arguments);
    }
    void Update() override {
        Note("Update");
        if (onUpdate) onUpdate(*this);
    }
    void SetReopenFadeTime(int32_t ms) { m_nReopenFadeTime = ms; }
    void Open(bool registerWindow, int32_t fadeTimeMs) override {
        Note("Open " + std::to_string(registerWindow) + " " + std::to_string(fadeTimeMs));
        QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
    }

    std::function<void(TestWindow&)> onCloseFromList;
    std::function<void(TestWindow&)> onUpdate;
    bool closeAnswer = true;

private:
    void Note(const std::string& what) { calls_->push_back(name_ + " " + what); }
    Calls* calls_;
    std::string name_;
};

class TestPopup : public QelGuiPopupWindow {
public:
    using QelGuiPopupWindow::QelGuiPopupWindow;
    void Init() override {
        m_strWindowName = u"TestPopup";
        m_bInit = 1;
        m_bLoaded = 1;
    }
};

// Makes a factory of test windows for a row.
inline QelGuiWindowMgr::RowFactory TestRow(Calls* calls, std::string name) {
    return [calls, name](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* {
        calls->push_back(name + " created");
        return new TestWindow(owner, calls, name);
    };
}

class RecordingChat : public QelGuiChatWindowMgr {
public:
    explicit RecordingChat(Calls* calls) : calls_(calls) {}
    void AddChat(const MoString& text, int32_t type) override {
        calls_->push_back("chat " + std::to_string(type) + " " + U8(text));
    }
    void AddChat(uint32_t, const MoString&, const MoString&, uint8_t, uint8_t, int32_t, uint8_t) override {}
    void OpenWorldChatInput() override {}
    // The filter masks "bad" so tests see that it ran.
    MoString FilterText(const MoString& text) override {
        calls_->push_back("filter " + U8(text));
        MoString filtered = text;
        for (size_t at = filtered.find(u"bad"); at != MoString::npos; at = filtered.find(u"bad", at))
            filtered.replace(at, 3, u"***");
        return filtered;
    }
    void AddChatById(const MoString& key, int32_t type) override {
        calls_->push_back("chat-id " + std::to_string(type) + " " + U8(key));
    }
    MoString MakeItemLinkString(QelItem*) override {
        calls_->push_back("item link");
        return u"<item link>";
    }

private:
    Calls* calls_;
};

class RecordingSound : public QelGameSoundMgr {
public:
    explicit RecordingSound(Calls* calls) : calls_(calls) { g_pGameSound = this; }
    ~RecordingSound() override { g_pGameSound = nullptr; }
    void PlayHelperOpenSound() override {}
    bool OnMovieCommand(const char*, const char*) override { return false; }
    void PlaySoundW(uint16_t id) override { calls_->push_back("sound " + std::to_string(id)); }
    // The windows start no music.
    void PlayBGMById(uint32_t) override {}
    void PlayBGMBySoundId(uint32_t) override {}
    void PlayNewInfoSound() override {}
    void PlayBGM(const char16_t*) override {}
    void PlayClickSound() override {}
    void Play2DSoundFile(const char16_t*) override {}

private:
    Calls* calls_;
};

// The recording movie of the window tests: it answers and sends as its script would.
using ReplyingMovie = movietest::RecordingMovie;

// An element that records the fade it was asked for.
class TestElement : public QelGuiElement {
public:
    explicit TestElement(Calls* calls) : calls_(calls) {}
    void BeginFade() override {
        calls_->push_back("fade " + std::to_string(m_nFadeAlphaFrom) + "->" + std::to_string(m_nFadeAlphaTo) + " " +
                          std::to_string(m_nFadeTime));
        QelGuiElement::BeginFade();
    }

private:
    Calls* calls_;
};

}  // namespace guitest
