/*
 * Runs the engine's sound manager from a script, one operation a line, and prints what each
 * operation caused. RunMssRun reads the command line and the script, then sets the sound library's
 * loopback output, rate and sample budget. It installs the trace and screen hooks and routes the
 * debug output into a string the game log is read from. It then hands the lines to a Runner, and
 * afterwards restores every one of these settings and can write the rendered mix as a WAVE file.
 * For each line, Runner splits the words, lets Step carry out the operation on the manager, the
 * scene nodes, the clock and the mix, and prints the log lines, hook texts, result and manager
 * lists.
 */
#include "mssrun/MssRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/string/MoString.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "sndtool/SoundFixtures.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/LogEcho.h"
#include "toolsupport/ToolFiles.h"

namespace mssrun {

// Usage text: printed to the output stream for --help, and to the error stream after every
// command-line error by Usage.
const char kGrammar[] =
    "usage: mssrun [--data FOLDER] [--dir PATH]... [--budget N] [--rate HZ] [--mix OUT.wav] SCRIPT\n"
    "The script has one operation a line, words separated by blanks; \"#\" starts a comment; a name\n"
    "with blanks is written in double quotes. Operations:\n"
    "  start | term                      construct or delete the sound manager\n"
    "  node ID X,Y,Z | delnode ID        a scene node made or moved; its sounds removed, then deleted\n"
    "  play2d NAME [priority=P] [limit=N] [restart=0|1] [volume=V] [pan=P] [loop=0|1]\n"
    "  play3d NAME [priority=P] [pos=X,Y,Z] [node=ID] [min=D] [max=D] [limit=N] [restart=0|1]\n"
    "         [tiebreak=0|1] [volume=V] [loop=0|1]\n"
    "  env NAME ID (pos=X,Y,Z|node=ID) [priority=P] [min=D] [max=D] [volume=V]   (AddEnvSound)\n"
    "  loop NAME ID (pos=X,Y,Z|node=ID) [priority=P] [min=D] [max=D] [volume=V]  (AddLoopSound)\n"
    "  listener X,Y,Z FX,FY,FZ | valid 0|1 | setlistener\n"
    "  bgm NAME | worldenv NAME | stopbgm | stop3d NAME\n"
    "  fxon 0|1 | envon 0|1 | worldenvon 0|1 | bgmplaying 0|1 | fxvolume V | bgmvolume V\n"
    "  options B0 B1 B2 B3 B4 B5\n"
    "  stopall | clearpool | clearloops | clearworld | deletecache | trace | dump\n"
    "  advance MS                        the clock moves by MS and MS of the mix is rendered\n"
    "  levels                            the mix rendered since the previous levels\n"
    "Output per operation: the game log lines as \"log TEXT\", the hook texts as \"trace TEXT\" and\n"
    "\"screen CATEGORY LEVEL TEXT\", \"= RESULT\" (the number for play3d, env and loop, - otherwise),\n"
    "then \"lists 2d=[NAME:STATUS,...] 3d=[...] pool2d=[...] pool3d=[...] loops=[ID:NAME:channel|none,...]\"\n"
    "with STATUS playing, paused, done, free or empty; levels print \"mix frames N\" and\n"
    "\"channel I peak P rms R\" lines.\n"
    "exit status: 0 done, 1 a file or a script line that cannot be read or written, 2 bad command line\n";

namespace {

// Exit statuses returned by RunMssRun; they match the last line of kGrammar.
constexpr int kDone = 0, kFault = 1, kUsage = 2;
// Default for Options::rate and therefore for the loopback rate and the WAVE header.
constexpr uint32_t kDefaultRate = 49152;

// What the hooks and the log said during one operation.
std::vector<std::string>* g_said = nullptr;

// Formats the trace text with its arguments and strips trailing CR and LF so each call becomes
// exactly one output line. Text arriving while g_said is null, that is outside a Step, is dropped.
void TraceHook(const char* format, std::span<const plat::FormatArg> args) {
    std::string text = plat::VFormatToStringA(format, args);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (g_said) g_said->push_back("trace " + text);
}

// Wraps the single argument as a one-element span for the formatter and prints the two integers
// before the text, as "screen C R TEXT". Like TraceHook, it keeps nothing while no operation runs.
void ScreenHook(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    std::string text = plat::VFormatToStringA(format, std::span<const plat::FormatArg>(&value, 1));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (g_said) g_said->push_back("screen " + std::to_string(column) + " " + std::to_string(row) + " " + text);
}

// Command-line settings filled by RunMssRun. The budget default of 64 is also the value RunMssRun
// restores after the run.
struct Options {
    std::string data;
    std::vector<std::string> dirs;
    int32_t budget = 64;
    uint32_t rate = kDefaultRate;
    std::string mix;
    std::string script;
};

// Splits at spaces, tabs and CR. A "#" that starts a word ends the line. A quote at the start of a
// word takes everything up to the next quote verbatim, so a quoted word may be empty or hold "#"
// or blanks. A quote inside a word stays part of it. After a closing quote the next character
// starts a new word, so "a"b gives the two words a and b. On an unclosed quote it returns no words
// and sets error, which Run checks before treating the line as blank.
std::vector<std::string> Words(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "a quoted name without its closing quote";
                return {};
            }
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

// Accepts what strtod accepts, so "0x10" gives 16. It rejects empty text, any trailing character
// and out-of-range values (errno ERANGE). errno is cleared first so an earlier failure is not
// mistaken for this one.
bool Number(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && !*end && errno == 0;
}

// Takes a whole number in the int32_t range through Number. For example, "3.0" and "1e2" are read
// as 3 and 100, while "2.5" and "3000000000" are rejected.
bool Int(const std::string& text, int32_t& value) {
    double v = 0;
    if (!Number(text, v) || v != double(int64_t(v)) || v < -2147483648.0 || v > 2147483647.0) return false;
    value = int32_t(v);
    return true;
}

// Needs exactly three numbers separated by commas. "1,2" fails because the second comma is
// missing, and "1,2,3,4" fails because "3,4" has trailing text. The values are narrowed to float.
bool Vec(const std::string& text, plat::d3dx::Vector3& v) {
    double x = 0, y = 0, z = 0;
    const size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    if (!Number(text.substr(0, a), x) || !Number(text.substr(a + 1, b - a - 1), y) || !Number(text.substr(b + 1), z))
        return false;
    v = {float(x), float(y), float(z)};
    return true;
}

// A failed UTF-8/UTF-16 conversion yields an empty string instead of an error.
MoString Wide(const std::string& text) { return plat::Utf8ToUtf16(text).value_or(MoString()); }
std::string Narrow(const MoString& text) { return plat::Utf16ToUtf8(text).value_or(std::string()); }

// Maps the library's sample status to the STATUS words of the lists line. A channel with no sample
// is "empty", and any status other than playing, stopped or done is "free".
const char* StatusName(const QelMixerChannel& channel) {
    if (!channel.m_hMileSample) return "empty";
    switch (plat::AIL_sample_status(channel.m_hMileSample)) {
        case plat::SMP_PLAYING: return "playing";
        case plat::SMP_STOPPED: return "paused";
        case plat::SMP_DONE: return "done";
        default: return "free";
    }
}

// Builds the "lists" line. The 2d and 3d lists are printed in their order as file name and status,
// the pools as key and status in map order, and the loop sounds as id, file name and whether a
// channel is attached. Without a manager it prints "lists none".
std::string Lists(QelMssMgr* m) {
    if (!m) return "lists none";
    // The manager's lock is held for the whole walk over its containers.
    QelAutoLock guard(m->GetLock(), __FILE__, __LINE__);
    auto list = [](const char* label, const QelMssMgr::ChannelList& channels) {
        std::string out = std::string(label) + "=[";
        for (size_t i = 0; i < channels.size(); ++i)
            out += (i ? "," : "") + Narrow(channels[i]->m_FileName) + ":" + StatusName(*channels[i]);
        return out + "]";
    };
    auto pool = [](const char* label, const QelMssMgr::ChannelPool& channels) {
        std::string out = std::string(label) + "=[";
        bool first = true;
        for (const auto& [key, channel] : channels) {
            out += (first ? "" : ",") + Narrow(key) + ":" + StatusName(*channel);
            first = false;
        }
        return out + "]";
    };
    std::string out = "lists " + list("2d", m->Current2D()) + " " + list("3d", m->Current3D()) + " " +
                      pool("pool2d", m->Pool2D()) + " " + pool("pool3d", m->Pool3D()) + " loops=[";
    for (size_t i = 0; i < m->LoopSounds().size(); ++i) {
        const auto& e = *m->LoopSounds()[i];
        out += (i ? "," : "") + std::to_string(e.info.m_nId) + ":" + Narrow(e.info.m_FileName) + ":" +
               (e.channel ? "channel" : "none");
    }
    return out + "]";
}

// Carries out the script against one sound manager. It owns the manager, the scene nodes by script
// id, the driven clock and the rendered mix. The output string and the captured log text belong to
// the caller.
class Runner {
public:
    Runner(const Options& options, std::string& out, std::string& log) : options_(options), out_(out), log_(log) {}

    // Stops at the first line that cannot be split or carried out and reports "SCRIPT:LINE: cause"
    // with a one-based line number. Output of earlier lines stays in out_, but nothing of the
    // failing line is printed. Blank and comment-only lines produce no output at all.
    bool Run(const std::vector<std::string>& lines, std::string& error) {
        for (size_t n = 0; n < lines.size(); ++n) {
            std::string why;
            const std::vector<std::string> words = Words(lines[n], why);
            if (!why.empty()) {
                error = options_.script + ":" + std::to_string(n + 1) + ": " + why;
                return false;
            }
            if (words.empty()) continue;
            std::vector<std::string> said;
            g_said = &said;
            // Only log text appended after this offset is printed for this line.
            logSeen_ = log_.size();
            std::string result = "-";
            const bool ok = Step(words, result, why);
            g_said = nullptr;
            if (!ok) {
                error = options_.script + ":" + std::to_string(n + 1) + ": " + why;
                return false;
            }
            for (const std::string& line : LogLinesSince()) out_ += "log " + line + "\n";
            for (const std::string& s : said) out_ += s + "\n";
            out_ += "= " + result + "\n";
            // The mix is interleaved stereo, so the frames are half the samples added since the
            // previous levels. For example, at a driver rate of 49152, "advance 100" renders
            // 49152*100/1000 = 4915 frames, which is 9830 samples.
            if (words[0] == "levels") {
                const size_t frames = (mix_.size() - levelsFrom_) / 2;
                out_ += "mix frames " + std::to_string(frames) + "\n";
                out_ += sndfix::FormatLevels(sndfix::Levels(mix_.data() + levelsFrom_, frames, 2));
                levelsFrom_ = mix_.size();
            }
            // Printed after every operation, even with no manager.
            out_ += Lists(manager_.get()) + "\n";
        }
        return true;
    }

    // Destroys the manager while the scene nodes it may point to (node= fields) still exist. By
    // declaration order alone, nodes_ would be destroyed first.
    ~Runner() {
        g_said = nullptr;
        manager_.reset();
    }

    // Everything rendered by all advance operations, in order.
    const std::vector<int16_t>& Mix() const { return mix_; }
    uint32_t rate = kDefaultRate;

private:
    std::vector<std::string> LogLinesSince() { return toolsupport::LogLinesSince(log_, &logSeen_); }

    // Looks up an existing node; an unknown id gives null and creates nothing.
    QelNode* Node(const std::string& id) {
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : it->second.get();
    }

    // Reads the key=value fields into a request; false with the cause.
    template <class Apply>
    bool Fields(const std::vector<std::string>& words, size_t from, Apply apply, std::string& why) {
        // Every word from `from` on must be KEY=VALUE, split at the first "=", so a value may
        // contain "=". A repeated key simply assigns again, so "volume=1 volume=2" leaves 2.
        for (size_t i = from; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos) {
                why = "expected KEY=VALUE, found " + words[i];
                return false;
            }
            if (!apply(words[i].substr(0, eq), words[i].substr(eq + 1))) {
                why = "bad field " + words[i];
                return false;
            }
        }
        return true;
    }

    // Returns false with the cause in why. result stays "-" except for play3d, env and loop.
    // Without a manager, before start or after term, the operations still check their arguments
    // but skip the manager calls. node, delnode and advance work on their own state.
    bool Step(const std::vector<std::string>& w, std::string& result, std::string& why) {
        const std::string& op = w[0];
        // Counts the words including the operation. For example, need(3) fails with "takes 2
        // argument(s)".
        auto need = [&](size_t count) {
            if (w.size() == count) return true;
            why = op + " takes " + std::to_string(count - 1) + " argument(s)";
            return false;
        };
        QelMssMgr* m = manager_.get();
        // For the 0|1 operations: exactly one argument, and only the words "0" or "1".
        auto flag = [&](bool& value) {
            if (!need(2)) return false;
            if (w[1] != "0" && w[1] != "1") {
                why = op + " takes 0 or 1";
                return false;
            }
            value = w[1] == "1";
            return true;
        };
        if (op == "start") {
            if (!need(1)) return false;
            // A second start keeps the existing manager and its state.
            if (!manager_) manager_ = std::make_unique<QelMssMgr>();
            return true;
        }
        if (op == "term") {
            if (!need(1)) return false;
            // The following lists line prints "lists none"; nodes, clock and mix survive for a
            // later start.
            manager_.reset();
            return true;
        }
        if (op == "advance") {
            int32_t ms = 0;
            // The need() message is kept when the word count is wrong; otherwise the generic cause
            // is used.
            if (!need(2) || !Int(w[1], ms) || ms < 0) {
                if (why.empty()) why = "advance takes milliseconds";
                return false;
            }
            // The clock moves first, then the same span is rendered. If no driver opens, the mix
            // does not grow, and a later levels counts no frames for this step.
            clock_.Advance(uint64_t(ms));
            if (plat::HDIGDRIVER driver = plat::soundtest::OpenDriver())
                plat::soundtest::Render(driver, size_t(plat::soundtest::DriverRate(driver)) * size_t(ms) / 1000, mix_);
            return true;
        }
        if (op == "levels") return need(1);
        if (op == "node") {
            plat::d3dx::Vector3 at{};
            if (!need(3) || !Vec(w[2], at)) {
                if (why.empty()) why = "node takes ID X,Y,Z";
                return false;
            }
            // The map slot is created on first use and the node is built once; a later node with
            // the same id only moves it.
            auto& node = nodes_[w[1]];
            if (!node) node = std::make_unique<QelSceneNode>(Wide(w[1]), nullptr);
            node->SetPosition(at);
            return true;
        }
        if (op == "delnode") {
            if (!need(2)) return false;
            if (!Node(w[1])) {
                why = "no node " + w[1];
                return false;
            }
            // The manager drops the node's sounds before the node is freed, so it keeps no pointer
            // to it.
            if (m) m->RemoveNodeSounds(Node(w[1]));
            nodes_.erase(w[1]);
            return true;
        }
        // Only the manager's position and front fields are stored; the listener is applied by the
        // setlistener operation.
        if (op == "listener") {
            plat::d3dx::Vector3 pos{}, front{};
            if (!need(3) || !Vec(w[1], pos) || !Vec(w[2], front)) {
                if (why.empty()) why = "listener takes X,Y,Z FX,FY,FZ";
                return false;
            }
            if (m) {
                m->m_vListenerPos = pos;
                m->m_vListenerFront = front;
            }
            return true;
        }
        // The name is required; every other word must be one of the listed keys, which override
        // the play info's defaults.
        if (op == "play2d") {
            if (w.size() < 2) {
                why = "play2d takes a name";
                return false;
            }
            QelSound2DPlayInfo info(Wide(w[1]));
            const bool ok = Fields(w, 2, [&](const std::string& k, const std::string& v) {
                double d = 0;
                int32_t i = 0;
                if (k == "priority") return Int(v, info.m_nPriority);
                if (k == "limit") return Int(v, info.m_nSameFileLimit);
                if (k == "restart") return Int(v, info.m_bRestart);
                if (k == "loop") return Int(v, info.m_bLoop);
                if (k == "volume" && Number(v, d)) return info.m_fVolume = float(d), true;
                if (k == "pan" && Number(v, d)) return info.m_fPan = float(d), true;
                (void)i;
                return false;
            }, why);
            if (!ok) return false;
            if (m) m->Play2DSound(info);
            return true;
        }
        // The three operations share parsing. env and loop need an integer id as the third word
        // and a position or node. They also reject the 2D-style keys limit, restart, tiebreak and
        // loop, because those are checked only after the keyed return.
        if (op == "play3d" || op == "env" || op == "loop") {
            const bool keyed = op != "play3d";
            if (w.size() < (keyed ? 3u : 2u)) {
                why = op + (keyed ? " takes a name and an id" : " takes a name");
                return false;
            }
            QelSoundPlayInfo info;
            info.m_FileName = Wide(w[1]);
            if (keyed && !Int(w[2], info.m_nId)) {
                why = "bad id " + w[2];
                return false;
            }
            bool placed = false;
            const bool ok = Fields(w, keyed ? 3 : 2, [&](const std::string& k, const std::string& v) {
                double d = 0;
                if (k == "priority") return Int(v, info.m_nPriority);
                // placed is set even when the position fails to parse; the line then fails as a
                // bad field anyway. pos and node may both be given.
                if (k == "pos") return placed = true, Vec(v, info.m_Position);
                // node= must name a node made earlier with the node operation.
                if (k == "node") return placed = true, (info.m_pNode = Node(v)) != nullptr;
                if (k == "min" && Number(v, d)) return info.m_fMinDistance = float(d), true;
                if (k == "max" && Number(v, d)) return info.m_fMaxDistance = float(d), true;
                if (k == "volume" && Number(v, d)) return info.m_fVolume = float(d), true;
                if (keyed) return false;
                if (k == "limit") return Int(v, info.m_nSameFileLimit);
                if (k == "restart") return Int(v, info.m_bRestart);
                if (k == "tiebreak") return Int(v, info.m_bDistanceTieBreak);
                if (k == "loop") {
                    int32_t loop = 0;
                    if (!Int(v, loop)) return false;
                    info.m_bLoop = uint8_t(loop != 0);
                    return true;
                }
                return false;
            }, why);
            if (!ok) return false;
            if (keyed && !placed) {
                why = op + " needs pos= or node=";
                return false;
            }
            int32_t r = 0;
            // Without a manager the printed result is 0.
            if (m) r = op == "play3d" ? m->Play3DSound(info) : op == "env" ? m->AddEnvSound(info) : m->AddLoopSound(info);
            result = std::to_string(r);
            return true;
        }
        if (op == "options") {
            if (!need(7)) return false;
            uint8_t b[6];
            for (int i = 0; i < 6; ++i) {
                int32_t v = 0;
                // Each of the six values must be a whole number from 0 to 255.
                if (!Int(w[size_t(i) + 1], v) || v < 0 || v > 255) {
                    why = "options takes six bytes";
                    return false;
                }
                b[i] = uint8_t(v);
            }
            if (m) m->ApplySoundOptions(b[0], b[1], b[2], b[3], b[4], b[5]);
            return true;
        }
        if (op == "fxvolume" || op == "bgmvolume") {
            double v = 0;
            if (!need(2) || !Number(w[1], v)) {
                if (why.empty()) why = op + " takes a volume";
                return false;
            }
            if (m) op == "fxvolume" ? m->SetFxVolume(float(v)) : m->SetBGMVolume(float(v));
            return true;
        }
        bool on = false;
        if (op == "valid") {
            if (!flag(on)) return false;
            // The flag is stored as 1 or 0 directly in the manager's field.
            if (m) m->m_bListenerValid = on ? 1 : 0;
            return true;
        }
        // Exactly one setter runs, chosen by the operation name.
        if (op == "fxon" || op == "envon" || op == "worldenvon" || op == "bgmplaying") {
            if (!flag(on)) return false;
            if (!m) return true;
            if (op == "fxon") m->SetFxOn(on);
            if (op == "envon") m->SetEnvOn(on);
            if (op == "worldenvon") m->SetWorldEnvOn(on);
            if (op == "bgmplaying") m->SetBGMPlaying(on);
            return true;
        }
        if (op == "bgm" || op == "worldenv" || op == "stop3d") {
            if (!need(2)) return false;
            if (!m) return true;
            if (op == "bgm") m->PlayBGM(Wide(w[1]));
            if (op == "worldenv") m->PlayWorldEnv(Wide(w[1]));
            if (op == "stop3d") m->Stop3DSound(Wide(w[1]));
            return true;
        }
        using Call = void (QelMssMgr::*)();
        // Operations without arguments that call a no-argument manager method. The table is built
        // once and checked only after all other operations.
        static const std::map<std::string, Call> calls = {
            {"setlistener", &QelMssMgr::SetListener},   {"stopbgm", &QelMssMgr::StopBGM},
            {"stopall", &QelMssMgr::StopAllSounds},      {"clearpool", &QelMssMgr::ClearSoundPool},
            {"clearloops", &QelMssMgr::ClearLoopSounds}, {"clearworld", &QelMssMgr::ClearWorldSounds},
            {"deletecache", &QelMssMgr::DeleteFileCache}, {"trace", &QelMssMgr::EnableSoundTrace},
            {"dump", &QelMssMgr::DumpStatus},
        };
        if (auto it = calls.find(op); it != calls.end()) {
            if (!need(1)) return false;
            if (m) (m->*(it->second))();
            return true;
        }
        // Reached for any word not handled above, including words that are not operations.
        why = "unknown operation " + op;
        return false;
    }

    // A reference: the Options passed to the constructor must outlive the Runner.
    const Options& options_;
    std::string& out_;
    plat::TestClock clock_{1000};
    // Null until start and after term.
    std::unique_ptr<QelMssMgr> manager_;
    std::map<std::string, std::unique_ptr<QelNode>> nodes_;
    // Interleaved 16-bit stereo samples, appended by each advance.
    std::vector<int16_t> mix_;
    // Sample index where the next levels report begins.
    size_t levelsFrom_ = 0;
    // The text collected by the debug output sink in RunMssRun, which the log lines are read from.
    std::string& log_;
    size_t logSeen_ = 0;
};

// Prints the cause, if any, then the grammar, and yields exit status 2.
int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "mssrun: " + why + "\n";
    err += kGrammar;
    return kUsage;
}

}  // namespace

// The arguments exclude the program name. An earlier bad option returns before a later --help is
// seen. --dir accumulates, the other valued options keep their last value, and any other word
// starting with "-", including "-" alone, is an error.
int RunMssRun(const std::vector<std::string>& args, std::string& out, std::string& err) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out += kGrammar;
            return kDone;
        }
        const bool valued = a == "--data" || a == "--dir" || a == "--budget" || a == "--rate" || a == "--mix";
        if (valued) {
            if (i + 1 >= args.size()) return Usage(err, a + " needs a value");
            const std::string& v = args[++i];
            int32_t n = 0;
            if (a == "--data") options.data = v;
            if (a == "--dir") options.dirs.push_back(v);
            if (a == "--mix") options.mix = v;
            if (a == "--budget") {
                // The budget must be 0 to 1024 and the rate 8000 to 192000 Hz.
                if (!Int(v, n) || n < 0 || n > 1024) return Usage(err, "bad --budget " + v);
                options.budget = n;
            }
            if (a == "--rate") {
                if (!Int(v, n) || n < 8000 || n > 192000) return Usage(err, "bad --rate " + v);
                options.rate = uint32_t(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (options.script.empty()) {
            options.script = a;
        } else {
            return Usage(err, "one script only");
        }
    }
    if (options.script.empty()) return Usage(err, "no script");

    std::string text;
    if (!toolfiles::ReadWholeFile(options.script, &text)) {
        err += "mssrun: " + options.script + ": " + toolfiles::WhyUnreadable(options.script) + "\n";
        return kFault;
    }
    std::vector<std::string> lines;
    std::stringstream stream(text);
    // getline splits at LF only; a trailing CR stays in the line and Words treats it as a blank.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);

    // The loopback output is configured before any manager can be made by the script.
    plat::soundtest::UseLoopbackOutput(true);
    plat::soundtest::SetLoopbackRate(options.rate);
    plat::soundtest::SetSampleBudget(options.budget);
    // The previous hooks are kept so they can be put back after the run.
    const QelDebugTraceHook oldTrace = SetQelDebugTraceHook(TraceHook);
    const QelDebugScreenTextHook oldScreen = SetQelDebugScreenTextHook(ScreenHook);
    std::string error;
    std::vector<int16_t> mix;
    {
        // The game log, read back through the debugger echo.
        std::string logText;
        // The sink is restored before logText leaves this scope, so it never writes into a dead
        // string.
        const plat::DebugSink oldSink = plat::SetDebugOutputSink([&](std::string_view s) { logText += s; });
        const std::string logFolder = std::filesystem::temp_directory_path().string();
        QelLogHolder log;
        MoString folder = Wide(logFolder);
        for (char16_t& c : folder)
            if (c == u'/') c = u'\\';
        // The process id in the name keeps concurrent runs from sharing one log file in the
        // temporary folder.
        const std::string logName = "mssrun-" + std::to_string(plat::GetCurrentProcessId()) + ".log";
        // The folder is passed with backslashes and a trailing backslash.
        log.Create(Wide(logName), folder + u"\\", true, false);
        // Published only for the run and withdrawn before the holder is deleted.
        PublishMainLogHolder(&log);
        {
            // Declared before the Runner, so the Runner and its manager are destroyed before the
            // sound manager and the disks.
            QelVDiskMgr disks;
            QelSoundRscMgr sounds;
            if (!options.data.empty()) toolsupport::MountClientFolder(options.data);
            // Plain folders: loose files are read from the disk too.
            if (!options.dirs.empty()) g_bVDiskOnly = false;
            // Each folder is added without an archive, after conversion by GamePathOfFolder.
            for (const std::string& dir : options.dirs) sounds.AddSearchDir(nullptr, toolsupport::GamePathOfFolder(dir));
            Runner runner(options, out, logText);
            if (!runner.Run(lines, error)) error += "\n";
            // The mix is copied out before the Runner is destroyed at the end of this scope.
            mix = runner.Mix();
        }
        PublishMainLogHolder(nullptr);
        log.Delete();
        plat::SetDebugOutputSink(oldSink);
        std::error_code ec;
        // The error code makes a failed removal silent.
        std::filesystem::remove(std::filesystem::path(logFolder) / logName, ec);
    }
    SetQelDebugTraceHook(oldTrace);
    SetQelDebugScreenTextHook(oldScreen);
    // Puts the library back to rate 0 and budget 64, the default of Options::budget.
    plat::soundtest::SetLoopbackRate(0);
    plat::soundtest::SetSampleBudget(64);
    // A failed script line gives exit 1, and no WAVE file is written even with --mix.
    if (!error.empty()) {
        err += "mssrun: " + error;
        return kFault;
    }
    if (!options.mix.empty()) {
        const std::vector<uint8_t> wave = sndfix::WaveImage(mix, 2, int(options.rate));
        std::ofstream f(options.mix, std::ios::binary | std::ios::trunc);
        // If the file did not open, the write is skipped and the failure is reported with errno.
        if (f) f.write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
        if (!f) {
            err += "mssrun: " + options.mix + ": " + toolfiles::WhyUnwritable(options.mix, errno) + "\n";
            return kFault;
        }
    }
    return kDone;
}

}  // namespace mssrun
