/*
 * Each override turns one window or sound call into a text line and adds it through
 * WindowRecord::Add, which hands the line to onLine before storing it. Chat calls also keep their
 * arguments in chats. RecordingWindowMgr owns the record and every recorder, and points its
 * base-class members at them. InstalledWindows publishes it and its sound as the globals for as
 * long as it lives.
 */
#include "netreplay/ReplayWindows.h"

#include <cstdarg>

#include "platform/text/Format.h"
#include "platform/text/Unicode.h"

namespace netreplay {

std::string QuoteText(const MoString& text) {
    std::string out = "\"";
    // The text is turned to UTF-8 first, then each backslash and double quote gets a backslash, so
    // a quote in the text cannot end the field. Example: a"b becomes "a\"b".
    for (const char c : plat::Utf16ToUtf8Lossy(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void WindowRecord::Add(std::string line) {
    // onLine sees the line before it is moved into lines.
    if (onLine) onLine(line);
    lines.push_back(std::move(line));
}

void RecordingChatWindowMgr::AddChat(const MoString& text, int32_t chatType) {
    ChatRecord chat;
    chat.chatType = chatType;
    chat.text = text;
    // The short form leaves said false and the sender fields at zero or empty, so it never
    // compares equal to a seven-argument record.
    record_->chats.push_back(chat);
    record_->Add("chat " + std::to_string(chatType) + " " + QuoteText(text));
}

void RecordingChatWindowMgr::AddChat(uint32_t senderKey, const MoString& senderName, const MoString& text,
                                     uint8_t flag, uint8_t value, int32_t chatType, uint8_t lastValue) {
    record_->chats.push_back({true, chatType, text, senderKey, senderName, flag, value, lastValue});
    record_->Add("chat " + std::to_string(chatType) + " " + QuoteText(text) + " from=" + QuoteText(senderName) +
                 " key=" + std::to_string(senderKey));
}

void RecordingNotice::ShowAnnouncement(const MoString& text, uint32_t colour) {
    char hex[16];
    // Always eight hex digits with leading zeros. Example: colour 0xFF prints as 0x000000ff.
    std::snprintf(hex, sizeof hex, "0x%08x", colour);
    record_->Add(std::string("announce ") + hex + " " + QuoteText(text));
}

void RecordingChatOption::SetOptionBits(uint32_t low, uint32_t high) {
    char line[48];
    std::snprintf(line, sizeof line, "chatoption 0x%08x 0x%08x", low, high);
    record_->Add(line);
}

// Copies literal characters and reads one variadic argument for each conversion. %d and %b both
// read an int. Example: "%d,%ls" with 3 and u"ab" gives "3,ab". A lone '%' at the end, or "%%",
// takes the unknown branch.
std::string DescribeInvokeArgs(const char* pattern, va_list args, bool* complete) {
    std::string text;
    if (complete) *complete = true;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        ++p;
        if (*p == 'd' || *p == 'b') {
            text += std::to_string(va_arg(args, int));
        } else if (*p == 'f') {
            text += plat::FormatA("%f", va_arg(args, double));
        } else if (*p == 's') {
            text += va_arg(args, const char*);
        } else if (*p == 'l' && p[1] == 's') {
            ++p;
            text += plat::Utf16ToUtf8Lossy(va_arg(args, const char16_t*));
        } else {
            // A conversion the game's calls never use: its argument cannot be read safely.
            text += "?";
            if (complete) *complete = false;
            // Stops here because after an unknown conversion the position of later arguments
            // cannot be known.
            break;
        }
    }
    return text;
}

std::string RecordingMainMovie::Invoke(const char* path) {
    record_->Add(std::string("invoke ") + path + "()");
    // The movie's answer is always empty.
    return {};
}

std::string RecordingMainMovie::InvokeArgs(const char* path, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // Completeness is not asked for; a truncated argument list still makes a line.
    std::string text = DescribeInvokeArgs(pattern, args);
    va_end(args);
    record_->Add(std::string("invoke ") + path + "(" + text + ")");
    return {};
}

RecordingWindowMgr::RecordingWindowMgr() {
    // The base class reaches its windows through these pointers. A test can null one to take that
    // window away.
    m_pMainMovie = &mainMovie;
    m_pChatWindowMgr = &chat;
    m_pNotice = &notice;
    m_pNewChatOption = &chatOption;
    m_pChannel = &channel;
    m_pParty = &party;
}

QelGuiMsgDlg* RecordingWindowMgr::ShowMsgDlg(const MoString& text, int32_t id) {
    // Nothing is recorded when dialogs are unavailable.
    if (!dialogsAvailable) return nullptr;
    record.Add("dialog " + QuoteText(text) + (id != 0 ? " id=" + std::to_string(id) : std::string()));
    // Kept so GetMsgDlg can find the dialog by its text and CloseMsgDlg can name it.
    dialogText = text;
    return &dialog;
}

void RecordingWindowMgr::CloseMsgDlg(QelGuiMsgDlg* closed) {
    // Pointers other than the one dialog are ignored and nothing is recorded.
    if (closed != &dialog) return;
    record.Add("close dialog " + QuoteText(dialogText));
    // Cleared so GetMsgDlg no longer matches the closed text.
    dialogText.clear();
}

bool RecordingSound::OnMovieCommand(const char* command, const char* arguments) {
    // Null arguments are recorded as empty, and arguments that fail UTF-8 conversion as "?".
    const MoString text = plat::Utf8ToUtf16(arguments ? arguments : "").value_or(u"?");
    record_->Add(std::string("sound command ") + (command ? command : "") + " " + QuoteText(text));
    return commandAnswer;
}

void RecordingPartyWindow::SetDungeonName(const MoString& name) { record_->Add("party dungeon " + QuoteText(name)); }

InstalledWindows::InstalledWindows(RecordingWindowMgr& windows) {
    // The destructor sets both globals to null rather than to their earlier values.
    g_spGuiWindowMgr = &windows;
    g_pGameSound = &windows.sound;
}

InstalledWindows::~InstalledWindows() {
    g_spGuiWindowMgr = nullptr;
    g_pGameSound = nullptr;
}

}  // namespace netreplay
