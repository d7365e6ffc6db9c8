/*
 * Runs parts of the game's interface code outside the game. route sends interface-movie commands
 * through the window manager's router. markup and tooltip build label or tooltip HTML from a UTF-8
 * file. defineinfo writes the define-information file, and particle appends a particle to a text.
 * For route, recording subclasses of the window, movie, chat and sound classes all append to one
 * shared Record. Each command clears it, runs through the router, and prints the answer, marks for
 * changed manager and global flags, and the recorded lines in order. Escape and Unescape give
 * command files and output a reversible one-line encoding, and RunGuiTool maps failures to exit
 * codes 2 and 3.
 */
#include "guitool/GuiTool.h"

#include <cctype>
#include <cstdlib>
#include <cstdarg>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/string/MoString.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/sound/QelGameSoundMgr.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Unicode.h"

namespace guitool {
namespace {

constexpr const char* kUsage =
    "usage: guitool route FILE\n"
    "       guitool markup [--colour RRGGBB] [--size N] FILE\n"
    "       guitool tooltip [--size N] [--kind K] [--title T] [--hint KEY] [--no-peepwall]\n"
    "                       [--colour RRGGBB] FILE\n"
    "       guitool defineinfo DIR\n"
    "       guitool particle KIND TEXT\n"
    "route: runs each interface-movie command of FILE through the window manager's router,\n"
    "with recording windows in every row but the notice and count-box dialog, and prints\n"
    "what it reached.\n"
    "markup: the label HTML of the UTF-8 text in FILE (white, size 14 by default).\n"
    "tooltip: the tooltip HTML of the UTF-8 text in FILE, with no interface texts, so the\n"
    "hint labels show their fallbacks.\n"
    "defineinfo: writes Data\\defineinfofile.diff under DIR.\n"
    "particle: the text with the Korean particle of KIND (0 to 4) appended.\n"
    "FILE: one command a line, \"COMMAND<TAB>ARGUMENTS\"; \\t, \\n, \\\\ and \\xHH escapes.\n"
    "Output per command:\n"
    "  > COMMAND<TAB>ARGUMENTS\n"
    "  answer true|false\n"
    "  row N KEY cmd=COMMAND args=ARGUMENTS\n"
    "  invoke PATH PATTERN ARGS\n"
    "  chat TYPE TEXT | chat-id TYPE KEY\n"
    "  mark NAME VALUE\n"
    "  focus FLAG\n"
    "Exit codes: 0 done, 2 unreadable FILE, 3 bad arguments.\n";

// Converts lossily to UTF-8 and then escapes, so control characters in engine text cannot break
// the one-line output.
std::string U8(const MoString& text) { return Escape(plat::Utf16ToUtf8Lossy(text)); }

// One Record is shared by every recording object of a route run. RouteCommands resets its lines
// and key before each command.
struct Record {
    std::vector<std::string> lines;
    std::string key;  // the routing key of the command being run
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

class RecordingWindow : public QelGuiBaseWindow {
public:
    RecordingWindow(QelGuiWindowMgr* owner, Record* record, std::string row)
        : QelGuiBaseWindow(owner), record_(record), row_(std::move(row)) {}
    // Sets only the init flag; the base Init is not called.
    void Init() override { m_bInit = 1; }
    // Each callback the router delivers to this window becomes one row line, tagged with the row
    // name and the current routing key.
    void OnActionScriptCallback(const MoString& command, const char* arguments) override {
        record_->Add("row " + row_ + " " + record_->key + " cmd=" + U8(command) + " args=" + Escape(arguments));
    }

private:
    Record* record_;
    std::string row_;
};

class RecordingMovie : public QelFlashMovie {
public:
    // Marks itself loaded without reading any movie file.
    explicit RecordingMovie(Record* record) : record_(record) { m_nState = kLoaded; }
    std::string Invoke(const char* path) override {
        record_->Add(std::string("invoke ") + path + " -");
        return {};
    }
    // Formats the variadic arguments in the order the pattern gives them: %d and %b each take an
    // int, and %ls a UTF-16 string. Any other conversion appends "?" and stops, since its argument
    // type is unknown. A '%' at the very end also lands there, so the loop never steps past the
    // terminator. Example: "%d,%ls" with 5 and u"ab" records "5,ab".
    std::string InvokeArgs(const char* path, const char* pattern, ...) override {
        va_list args;
        va_start(args, pattern);
        std::string text;
        for (const char* p = pattern; *p; ++p) {
            if (*p != '%') {
                text += *p;
                continue;
            }
            ++p;
            if (*p == 'd' || *p == 'b') {
                text += std::to_string(va_arg(args, int));
            } else if (*p == 'l' && p[1] == 's') {
                ++p;
                text += U8(va_arg(args, const char16_t*));
            } else {
                text += "?";
                break;
            }
        }
        va_end(args);
        record_->Add(std::string("invoke ") + path + " " + pattern + " " + text);
        return {};
    }
    void SetFocus() override { record_->Add("focus 1"); }

private:
    Record* record_;
};

class RecordingChat : public QelGuiChatWindowMgr {
public:
    explicit RecordingChat(Record* record) : record_(record) {}
    // Both AddChat forms record only the type and the text; the extra arguments of the long form
    // are dropped.
    void AddChat(const MoString& text, int32_t type) override {
        record_->Add("chat " + std::to_string(type) + " " + U8(text));
    }
    void AddChat(uint32_t, const MoString&, const MoString& text, uint8_t, uint8_t, int32_t type, uint8_t) override {
        record_->Add("chat " + std::to_string(type) + " " + U8(text));
    }
    void OpenWorldChatInput() override {}
    // Returns the text unchanged, so recorded chat shows exactly what was routed.
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }
    void AddChatById(const MoString& key, int32_t type) override {
        record_->Add("chat-id " + std::to_string(type) + " " + U8(key));
    }

private:
    Record* record_;
};

class RecordingSound : public QelGameSoundMgr {
public:
    explicit RecordingSound(Record* record) : record_(record) {}
    void PlayHelperOpenSound() override {}
    bool OnMovieCommand(const char*, const char*) override { return false; }
    // The only sound call that is recorded; every other override here does nothing.
    void PlaySoundW(uint16_t id) override { record_->Add("sound " + std::to_string(id)); }
    // The windows start no music.
    void PlayBGMById(uint32_t) override {}
    void PlayBGMBySoundId(uint32_t) override {}
    void PlayNewInfoSound() override {}
    void PlayBGM(const char16_t*) override {}
    void PlayClickSound() override {}
    void Play2DSoundFile(const char16_t*) override {}

private:
    Record* record_;
};

// The manager of the tool: the program's, with its dialog registry.
using ToolMgr = QelGuiWindowMgr;

// One name for each HUD member index. Recorded rows of HUD windows are labelled hud: followed by
// this name.
const char* const kHudNames[QelGuiGame::kMemberCount] = {"playerState", "quickSlot", "mainMenu", "expBar",
                                                          "minimap", "statusList", "chat"};

}  // namespace

// Tab, newline and backslash get two-character escapes. Other control bytes and DEL become \x
// followed by two upper-case hex digits, so byte 0x1B becomes \x1B. Bytes from 0x80 up pass
// through unchanged, so UTF-8 survives.
std::string Escape(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reverses Escape into out and also accepts lower-case hex. It returns false on a lone trailing
// backslash, an unknown escape, or \x without two hex digits after it, and out then holds only the
// part decoded so far.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        const char c = text[i];
        if (c == 't') {
            out += '\t';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == '\\') {
            out += '\\';
        } else if (c == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both characters are known hex digits here, so stoi parses them; for example, \x41
            // gives 'A'.
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string RouteCommands(const std::string& text) {
    Record record;
    QelGameOption options;
    options.useSavedWindowPositions = 1;
    RecordingChat chat(&record);
    RecordingSound sound(&record);
    // The global sound pointer is replaced by the recorder for the whole run and restored before
    // returning, so sounds the windows play are recorded.
    QelGameSoundMgr* previousSound = g_pGameSound;
    g_pGameSound = &sound;
    RecordingMovie main(&record);
    ToolMgr windows;
    // The notice window and the count-box dialog are the program's own.
    for (int32_t row = 1; row < QelGuiWindowMgr::kRowSlots; ++row)
        if (row != QelGuiWindowMgr::kRowNotice && row != QelGuiWindowMgr::kRowCountBox)
            windows.RowSpecAt(row).create = [&record, row](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* {
            return new RecordingWindow(owner, &record, std::to_string(row));
        };
    // HUD members are built through the same recording window, named from kHudNames.
    windows.m_HudMembers = [&record](QelGuiGame& hud) {
        for (int m = 0; m < QelGuiGame::kMemberCount; ++m)
            hud.m_Factories[static_cast<size_t>(m)] = [&record, m](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* {
                return new RecordingWindow(owner, &record, std::string("hud:") + kHudNames[m]);
            };
    };
    windows.Init();
    windows.m_pMainMovie = &main;
    windows.m_pChatWindowMgr = &chat;

    std::string out;
    std::istringstream lines(text);
    std::string line;
    // Blank lines are skipped without output. Each other line is echoed first, so a bad escape
    // still shows which line failed.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // With no tab, the whole line is the command and the arguments stay empty.
        const size_t tab = line.find('\t');
        std::string command, arguments;
        out += "> " + line + "\n";
        if (!Unescape(line.substr(0, tab), command) ||
            (tab != std::string::npos && !Unescape(line.substr(tab + 1), arguments))) {
            out += "error bad escape\n";
            continue;
        }
        record.lines.clear();
        // The key printed on row lines is the first '@'-separated piece of the command.
        record.key = U8(SplitString(AnsiToWide(command.c_str()), u"@", 3).front());
        // The two global flags are cleared before each command, so a mark reports only what this
        // command set.
        g_bGuiMouseTaken = 0;
        g_bGuiWheelTaken = 0;
        // Icon view, text focus and movie-load state are sampled before the call so that changes
        // can be reported as marks afterwards.
        const uint8_t iconView = windows.m_bMouseIconView;
        const bool focus = windows.HasTextFocus();
        const bool loaded = windows.AreMoviesLoaded();
        const bool answer = windows.OnActionScriptCallback(&main, command.c_str(), arguments.c_str());
        if (windows.m_bMouseIconView != iconView) record.Add("mark iconView " + std::to_string(windows.m_bMouseIconView));
        if (g_bGuiMouseTaken) record.Add("mark mouseTaken 1");
        if (g_bGuiWheelTaken) record.Add("mark wheelTaken 1");
        // The mark prints the new focus value: 1 when focus was gained, 0 when it was lost.
        if (windows.HasTextFocus() != focus) record.Add(focus ? "mark textFocus 0" : "mark textFocus 1");
        if (windows.AreMoviesLoaded() != loaded) record.Add("mark moviesLoaded 1");
        out += std::string("answer ") + (answer ? "true" : "false") + "\n";
        // Recorded effects print after the answer, in the order they happened.
        for (const std::string& effect : record.lines) out += effect + "\n";
    }
    // The movie and chat pointers are detached before Clear, so the manager keeps no pointers to
    // these locals.
    windows.m_pMainMovie = nullptr;
    windows.m_pChatWindowMgr = nullptr;
    windows.Clear();
    g_pGameSound = previousSound;
    return out;
}

namespace {

// Reads in binary mode, so carriage returns are kept; RouteCommands strips a carriage return at
// each line end.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = bytes.str();
    return true;
}

bool ParseNumber(const std::string& text, int base, int64_t lo, int64_t hi, int64_t* value) {
    // The value must have at most 12 characters, strtoll must consume all of it in the given base,
    // and it must lie in [lo, hi]. For example, "FF0000" in base 16 gives 16711680. Twelve
    // characters keep strtoll well below overflow in either base used here.
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, base);
    if (*end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Parses "[options] FILE" with the options the command allows; false on anything else.
struct TextOptions {
    // White unless --colour is given.
    int64_t colour = 0xFFFFFF;
    // -1 means --size was not given, so each command keeps its own default size.
    int64_t size = -1;
    int64_t kind = 0;
    std::string title;
    // Tells an empty --title apart from no title at all.
    bool hasTitle = false;
    std::string hint;
    bool peepWall = true;
    std::string file;
};

// args[0] is the command name. An option that takes a value needs one after it, and tooltip-only
// options are rejected for markup. The file must be the last argument and must not start with
// "--".
bool ParseTextOptions(const std::vector<std::string>& args, bool tooltip, TextOptions* options) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--colour" && hasValue) {
            // Exactly six hex digits are required, so "FFF" or "0xFFFFFF" fails.
            if (args[i + 1].size() != 6 || !ParseNumber(args[++i], 16, 0, 0xFFFFFF, &options->colour)) return false;
        } else if (a == "--size" && hasValue) {
            if (!ParseNumber(args[++i], 10, 1, 200, &options->size)) return false;
        } else if (tooltip && a == "--kind" && hasValue) {
            if (!ParseNumber(args[++i], 10, 0, 1000, &options->kind)) return false;
        } else if (tooltip && a == "--title" && hasValue) {
            options->title = args[++i];
            options->hasTitle = true;
        } else if (tooltip && a == "--hint" && hasValue) {
            options->hint = args[++i];
        } else if (tooltip && a == "--no-peepwall") {
            options->peepWall = false;
        } else if (a.rfind("--", 0) != 0 && options->file.empty() && i + 1 == args.size()) {
            options->file = a;
        } else {
            return false;
        }
    }
    return !options->file.empty();
}

}  // namespace

int RunGuiTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out = kUsage;
        return 0;
    }
    // Bad arguments exit with 3, and an unreadable or undecodable file exits with 2.
    const auto bad = [&] {
        err = kUsage;
        return 3;
    };
    const auto unreadable = [&](const std::string& path) {
        err = "guitool: cannot read " + path + "\n";
        return 2;
    };
    if (args.empty()) return bad();
    const std::string& command = args[0];
    if (command == "route") {
        if (args.size() != 2) return bad();
        std::string text;
        if (!ReadFile(args[1], text)) return unreadable(args[1]);
        out = RouteCommands(text);
        return 0;
    }
    if (command == "markup" || command == "tooltip") {
        TextOptions options;
        if (!ParseTextOptions(args, command == "tooltip", &options)) return bad();
        std::string text;
        if (!ReadFile(options.file, text)) return unreadable(options.file);
        const std::optional<std::u16string> decoded = plat::Utf8ToUtf16(text);
        // Text that is not valid UTF-8 is reported as unreadable.
        if (!decoded) return unreadable(options.file);
        const MoString& wide = *decoded;
        MoString html;
        if (command == "markup") {
            BuildFontHtml(wide, static_cast<uint32_t>(options.colour), html,
                          options.size < 0 ? 14 : static_cast<int32_t>(options.size));
        } else {
            // A fresh tooltip with no owner is reset and then given the options. Title and hint
            // point into options, which lives until BuildHtml returns.
            QelGuiToolTip tooltip(nullptr);
            tooltip.Reset();
            if (options.size >= 0) tooltip.m_nFontSize = static_cast<int32_t>(options.size);
            tooltip.m_nKind = static_cast<int32_t>(options.kind);
            tooltip.m_nColour = static_cast<uint32_t>(options.colour);
            tooltip.m_pTitle = options.hasTitle ? options.title.c_str() : nullptr;
            // An empty --hint counts as no hint, while an empty --title still sets an empty title.
            tooltip.m_pHint = options.hint.empty() ? nullptr : options.hint.c_str();
            tooltip.m_bPeepWallLine = options.peepWall ? 1 : 0;
            tooltip.BuildHtml(wide, html);
        }
        out = plat::Utf16ToUtf8Lossy(html) + "\n";
        return 0;
    }
    if (command == "defineinfo") {
        if (args.size() != 2) return bad();
        // A folder that is empty or not valid UTF-8 is a usage error.
        MoString folder = plat::Utf8ToUtf16(args[1]).value_or(MoString());
        if (folder.empty()) return bad();
        // A separator is added when it is missing, so "out" becomes "out\" and the file goes under
        // out\Data\.
        if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        // The result of creating the folder is not checked; a failure shows up as a failed write
        // below.
        plat::CreateDirectories(folder + u"Data\\");
        if (!QelGuiWindowMgr::WriteDefineInfo(folder)) {
            err = "guitool: cannot write the define-information file under " + args[1] + "\n";
            return 2;
        }
        // On success, the define-information text is also printed.
        out = DefineInfoText() + "\n";
        return 0;
    }
    if (command == "particle") {
        int64_t kind = 0;
        // Needs exactly KIND and TEXT, with KIND a decimal number from 0 to 4.
        if (args.size() != 3 || !ParseNumber(args[1], 10, 0, 4, &kind)) return bad();
        // Language 0, whatever the machine's settings say.
        const std::optional<std::u16string> decoded = plat::Utf8ToUtf16(args[2]);
        if (!decoded) return bad();
        MoString text = *decoded;
        QelClientProperty properties;
        properties.textLanguage = 0;
        AppendKoreanParticle(text, static_cast<int32_t>(kind));
        out = plat::Utf16ToUtf8Lossy(text) + "\n";
        return 0;
    }
    return bad();
}

}  // namespace guitool
