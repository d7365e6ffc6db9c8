#include "demobuild/DemoBuild.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBDFormat.h"
#include "gbdtool/GbdWriter.h"
#include "modeltool/ModelWriter.h"
#include "movietool/MovieFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "sndtool/SoundFixtures.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "swf/SwfcDriver.h"
#include "toolsupport/ToolFiles.h"

namespace demobuild {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: demobuild FOLDER\n"
                               "       demobuild --buttons\n"
                               "Writes a client folder the client starts in: Data\\Prop.ini, the data\n"
                               "archives (FlashUI.mvd with the intro's movies), saldorine.gbd and the demo\n"
                               "zone zone001.\n"
                               "--buttons lists where the language screen puts its buttons, one a line:\n"
                               "LANGUAGE NAME LABEL X Y WIDTH HEIGHT (client pixels of a 1024 x 768 window;\n"
                               "spaces in LABEL as _).\n"
                               "exit codes: 0 written, 1 a file not written, 2 bad command line\n";

cbdw::Texts10 English(const std::u16string& text) {
    cbdw::Texts10 texts;
    texts[2] = text;
    texts[9] = text;
    return texts;
}

bool WriteBytes(const fs::path& path, const void* bytes, size_t size, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(bytes), std::streamsize(size));
    out.close();
    if (!out) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

std::string Utf8(const std::u16string& text) { return plat::Utf16ToUtf8Lossy(text); }

std::vector<uint8_t> Cp949Row(const SfBDClass& cls, uint16_t key, uint32_t offset, const std::u16string& text) {
    std::vector<uint8_t> row = GbdPackedRow(cls, key);
    const std::string narrow = plat::WideToMultiByte(plat::kCp949, text).value_or(std::string());
    for (size_t i = 0; i < narrow.size() && offset + i + 1 < row.size(); ++i) row[offset + i] = uint8_t(narrow[i]);
    return row;
}

GbdFile DemoGameData() {
    GbdFile file;
    file.textLine = "Lorvane demo game data\n";
    const std::span<const SfBDTypeEntry> types = SfBDTypeTable();
    for (const SfBDTypeEntry& e : types) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        if (e.tableId == 0x1300) {
            section.rows.push_back({Cp949Row(*e.cls, 1, 2, u"BADWORD"), {}});
            section.rows.push_back({Cp949Row(*e.cls, 2, 2, u"\uBC14\uBCF4"), {}});
        } else if (e.tableId == 0x1800) {
            section.rows.push_back({Cp949Row(*e.cls, 1, 2, u"GM"), {}});
            section.rows.push_back({Cp949Row(*e.cls, 2, 2, u"ADMIN"), {}});
        } else if (e.tableId == 0x0301) {
            // The zones: a name, and the flags byte at 54 (0x10: the loading message shows).
            std::vector<uint8_t> message = Cp949Row(*e.cls, kMessageZone, 2, u"\uC232");
            message[54] = 0x10;
            section.rows.push_back({message, {}});
            section.rows.push_back({Cp949Row(*e.cls, kQuietZone, 2, u"\uD638\uC218"), {}});
            std::vector<uint8_t> untranslated = Cp949Row(*e.cls, kUntranslatedZone, 2, u"\uC5B8\uB355");
            untranslated[54] = 0x10;
            section.rows.push_back({untranslated, {}});
        }
        file.sections.push_back(std::move(section));
    }
    return file;
}

// The sound manager's demo: the chime panned left, then placed to the listener's right, then
// the hum as music, then everything stopped.
constexpr char kSoundScript[] =
    "# mssrun script: the demo sounds through the sound manager\n"
    "start\n"
    "listener 0,0,0 0,0,1\n"
    "valid 1\n"
    "setlistener\n"
    "play2d demo_chime.wav pan=0.1\n"
    "advance 600\n"
    "levels\n"
    "play3d demo_chime.wav pos=200,0,0\n"
    "advance 600\n"
    "levels\n"
    "bgm demo_hum.mp3\n"
    "advance 600\n"
    "levels\n"
    "stopall\n"
    "advance 300\n"
    "levels\n"
    "dump\n";

// "Sound.mvd": a short two-tone chime (16-bit mono WAVE) and a low looping hum (MP3).
bool AddDemoSounds(std::vector<mvd::PackEntry>& entries, std::string& error) {
    sndfix::ToneSpec high;
    high.tones = {880.0};
    high.seconds = 0.15;
    high.rate = 22050;
    std::vector<int16_t> chime = sndfix::ToneFrames(high);
    high.tones = {1320.0};
    high.seconds = 0.25;
    const std::vector<int16_t> second = sndfix::ToneFrames(high);
    chime.insert(chime.end(), second.begin(), second.end());
    mvd::PackEntry wave;
    wave.path = u"ui\\demo_chime.wav";
    wave.bytes = sndfix::WaveImage(chime, 1, high.rate);
    entries.push_back(std::move(wave));
    sndfix::ToneSpec hum;
    hum.tones = {110.0};
    hum.seconds = 2.0;
    hum.rate = 22050;
    mvd::PackEntry mp3;
    mp3.path = u"background\\demo_hum.mp3";
    std::string why;
    mp3.bytes = sndfix::ToneMp3(hum, true, why);
    if (mp3.bytes.empty()) {
        error = "Sound.mvd: demo_hum.mp3: " + why;
        return false;
    }
    entries.push_back(std::move(mp3));
    return true;
}

// "Movie.mvd": three seconds of the test pattern at 640 x 360 with a 440 Hz tone.
bool AddDemoMovie(std::vector<mvd::PackEntry>& entries, std::string& error) {
    moviefix::MovieSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.fps = 25;
    spec.seconds = 3.0;
    spec.tone = 440.0;
    // Encoded once per process: tests write many demo folders.
    static std::string why;
    static const std::vector<uint8_t> encoded = moviefix::MakeMovie(spec, why);
    if (encoded.empty()) {
        error = "Movie.mvd: advent.avi: " + why;
        return false;
    }
    mvd::PackEntry movie;
    movie.path = u"movie\\advent.avi";
    movie.bytes = encoded;
    entries.push_back(std::move(movie));
    return true;
}

// The sources of the demo movies, by name.
struct MovieSource {
    const char* name;
    const char* text;
};
constexpr MovieSource kMovieSources[] = {
#include "demobuild/DemoMovieSources.inc"
};

// The language screen's table and colours as the script reads them, put before its source.
std::string LanguagePrelude() {
    std::string text = "var backdropColor = " + std::to_string(kDemoBackdropColor) +
                       ";\nvar buttonColor = " + std::to_string(kDemoButtonColor) +
                       ";\nvar markColor = " + std::to_string(kDemoMarkColor) +
                       ";\nvar textColor = " + std::to_string(kDemoTextColor) + ";\nvar buttons = [";
    for (const DemoLanguageButton& b : DemoLanguageButtons()) {
        if (b.language) text += ", ";
        text += "[" + std::to_string(b.language) + ", \"" + b.name + "\", \"" + b.label + "\", " + std::to_string(b.x) +
                ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " + std::to_string(b.height) + ", " +
                (b.region ? "true" : "false") + "]";
    }
    return text + "];\n";
}

// Every printable ASCII character but the line separator: what the font movie's font holds.
std::string FontCharacters() {
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c)
        if (c != '|') text += c;
    return text;
}

// A folder of its own under the system's temporary folder, gone with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        std::random_device random;
        const uint64_t token = (uint64_t(random()) << 32) ^ random();
        path_ = fs::temp_directory_path(ec) / ("demobuild-" + std::to_string(token));
        fs::create_directories(path_, ec);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

const std::vector<DemoLanguageButton>& DemoLanguageButtons() {
    // Two columns of five, in the order of the language indexes.
    static const std::vector<DemoLanguageButton> buttons = [] {
        static constexpr const char* kNames[] = {"btn_kor", "btn_jpn", "btn_eng", "btn_chn", "btn_twn",
                                                 "btn_ger", "btn_tur", "btn_fra", "btn_rus", "btn_usa"};
        static constexpr const char* kLabels[] = {"Korean", "Japanese", "English", "Chinese", "Taiwanese",
                                                  "German", "Turkish", "French",  "Russian", "English (US)"};
        std::vector<DemoLanguageButton> rows;
        for (int32_t i = 0; i < 10; ++i)
            rows.push_back({i, kNames[i], kLabels[i], 212 + (i % 2) * 320, 220 + (i / 2) * 84, 280, 60, i == 0 || i == 2});
        return rows;
    }();
    return buttons;
}

const DemoLanguageButton& DemoLanguageButtonOf(int32_t language) {
    const std::vector<DemoLanguageButton>& buttons = DemoLanguageButtons();
    return buttons[size_t(language) < buttons.size() ? size_t(language) : 0];
}

bool BuildDemoMovie(const std::string& name, std::vector<uint8_t>* swf, std::string& error) {
    // The same sources always compile to the same bytes: a process compiles each movie once.
    static std::mutex cacheLock;
    static std::map<std::string, std::vector<uint8_t>> compiled;
    {
        std::lock_guard guard(cacheLock);
        if (const auto at = compiled.find(name); at != compiled.end()) {
            *swf = at->second;
            return true;
        }
    }
    const MovieSource* source = nullptr;
    for (const MovieSource& m : kMovieSources)
        if (name == m.name) source = &m;
    if (!source) {
        error = "no demo movie " + name;
        return false;
    }
    ScratchFolder scratch;
    const fs::path script = scratch.Path() / (name + ".as");
    const fs::path out = scratch.Path() / (name + ".swf");
    const std::string text = (name == "selectedlanguage" ? LanguagePrelude() : std::string()) + source->text;
    if (!WriteBytes(script, text.data(), text.size(), error)) return false;
    std::vector<std::string> args = {"--size", "1024x768", "-o", out.string()};
    if (name == "fonts_en") args.insert(args.end(), {"--text", "0,0=" + FontCharacters()});
    args.push_back(script.string());
    std::string messages;
    if (swf::RunSwfc(args, messages) != swf::SwfcWritten) {
        error = name + ".as: " + messages;
        return false;
    }
    std::string bytes;
    if (!toolfiles::ReadWholeFile(out, &bytes)) {
        error = "cannot read " + out.string() + ": " + toolfiles::WhyUnreadable(out.string());
        return false;
    }
    swf->assign(bytes.begin(), bytes.end());
    std::lock_guard guard(cacheLock);
    compiled[name] = *swf;
    return true;
}

const std::vector<std::u16string>& DemoArchiveNames() {
    static const std::vector<std::u16string> names = {
        u"Model.mvd",       u"Animation.mvd",   u"Fx.mvd",          u"Sound.mvd",       u"ShaderObject.mvd",
        u"FxTexture.mvd",   u"Texture1.mvd",    u"Texture2.mvd",    u"Texture3.mvd",    u"Texture4.mvd",
        u"Texture5.mvd",    u"Event.mvd",       u"CBD.mvd",         u"Script.mvd",      u"NpcTexture1.mvd",
        u"NpcTexture2.mvd", u"NpcTexture3.mvd", u"FrkParticle.mvd", u"FrkTexture.mvd",  u"FlashUI.mvd",
        u"Icon.mvd",        u"Movie.mvd",       u"MaskTexture.mvd", u"NpcData.mvd",
    };
    return names;
}

cbdw::CbdData DemoClientBaseData() {
    cbdw::CbdData data = cbdw::DemoCbdData();
    data.gameMessages.push_back({u"IDS_LOADING_IMAGE_MESSAGE_1", English(u"The forest is quiet today.")});
    data.gameMessages.push_back({u"IDS_LOADING_IMAGE_MESSAGE_2", English(u"The lake shines.")});
    data.gameMessages.push_back(
        {u"IDS_ERROR_EXIT_BY_DETECT_SAME_ACCOUNT_LOGIN", English(u"The account logged in elsewhere.")});
    data.gameMessages.push_back({u"IDS_LOGIN_WAITTIME_LONG", English(u"The login took too long.")});
    data.gameMessages.push_back({u"IDS_YD_SECOND_PWD_BLOCK", English(u"The character password is blocked.")});
    data.gameMessages.push_back({u"IDS_LOBBY_ERR_UNKNOWN", English(u"An unknown error occurred.")});
    data.gameMessages.push_back({u"IDS_CLOSED_CHAR_LIST_ERROR", English(u"The character list was closed.")});
    data.gameMessages.push_back({u"IDS_GAME_DISCONNECT_3", English(u"The server is being maintained.")});
    data.gameMessages.push_back({u"IDS_SAVING_GAME_SCREENSHOT", English(u"Screenshot saved: %s")});
    cbdw::Zone quiet;
    quiet.key = kQuietZone;
    quiet.lists = {{3, 1, {u"zone_002.ogg"}}};
    data.zones.push_back(quiet);
    return data;
}

zonew::MakeOptions DemoZoneOptions() {
    zonew::MakeOptions o;
    o.name = u"zone001";
    o.rows = 4;
    o.cols = 4;
    o.cells = 32;
    o.cellSize = 8.0f;
    o.terrain = zonew::Terrain::kWaves;
    o.objects = 0;
    return o;
}

bool WriteDemoClient(const std::string& folder, std::string& error, const DemoOptions& options) {
    const fs::path root(folder);
    const fs::path data = root / "Data";
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) {
        error = "cannot make " + data.string() + ": " + ec.message();
        return false;
    }
    const std::string prop = "[GAME]\r\nLANGUAGE=" + options.language +
                             "\r\nBGLOADING=" + (options.backgroundLoading ? "TRUE" : "FALSE") +
                             "\r\nOPENSOUND=" + (options.openSound ? "TRUE" : "FALSE") + "\r\n";
    if (!WriteBytes(data / "Prop.ini", prop.data(), prop.size(), error)) return false;

    for (const std::u16string& name : DemoArchiveNames()) {
        if (options.leaveOut.count(name)) continue;
        std::vector<mvd::PackEntry> entries;
        if (name == u"CBD.mvd") {
            mvd::PackEntry cbd;
            cbd.path = u"cltexcel\\cbd.cbd";
            cbd.bytes = cbdw::WriteCbdImage(DemoClientBaseData());
            entries.push_back(std::move(cbd));
        } else if (name == u"Sound.mvd") {
            if (!AddDemoSounds(entries, error)) return false;
        } else if (name == u"Movie.mvd") {
            if (!AddDemoMovie(entries, error)) return false;
        } else if (name == u"FlashUI.mvd") {
            for (const char* movie : kDemoMovieNames) {
                if (!options.movies) break;
                mvd::PackEntry entry;
                entry.path = u"flashui\\" + plat::Utf8ToUtf16(movie).value_or(u"") + u".swf";
                if (!BuildDemoMovie(movie, &entry.bytes, error)) return false;
                entries.push_back(std::move(entry));
            }
        } else if (name != u"Icon.mvd") {
            // The movies and icons come with the demo movies; the other archives hold a note.
            mvd::PackEntry note;
            note.path = u"readme.txt";
            const std::string text = "Lorvane demo archive " + Utf8(name) + "\n";
            note.bytes.assign(text.begin(), text.end());
            entries.push_back(std::move(note));
        }
        if (name == u"Animation.mvd") {
            // The sample figure, in the folders the skeleton and animation managers search.
            for (auto& [file, bytes] : modelw::SampleFiles()) {
                mvd::PackEntry model;
                const std::u16string folder = file.ends_with(".mbf") ? u"skeleton\\" : u"bango\\";
                model.path = folder + std::u16string(file.begin(), file.end());
                model.bytes = std::move(bytes);
                entries.push_back(std::move(model));
            }
        }
        std::vector<uint8_t> image;
        if (!mvd::BuildArchive(entries, image, error)) {
            error = Utf8(name) + ": " + error;
            return false;
        }
        if (!WriteBytes(data / Utf8(name), image.data(), image.size(), error)) return false;
    }
    if (options.openSound) fs::create_directories(root / "Sound", ec);
    if (!WriteBytes(root / "sound.mss", kSoundScript, sizeof kSoundScript - 1, error)) return false;
    if (!zonew::WriteZoneFolder(DemoZoneOptions(), data.string(), error)) return false;

    const std::vector<uint8_t> gbd = WriteGbdImage(DemoGameData());
    return WriteBytes(data / "saldorine.gbd", gbd.data(), gbd.size(), error);
}

int RunDemoBuild(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--buttons") {
        for (const DemoLanguageButton& b : DemoLanguageButtons()) {
            std::string label = b.label;
            for (char& c : label)
                if (c == ' ') c = '_';
            out += std::to_string(b.language) + " " + b.name + " " + label + " " + std::to_string(b.x) + " " +
                   std::to_string(b.y) + " " + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
        }
        return 0;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        err += kUsage;
        return 2;
    }
    std::string error;
    if (!WriteDemoClient(args[0], error)) {
        err += "demobuild: " + error + "\n";
        return 1;
    }
    out += "demobuild: wrote the client folder " + args[0] + "\n";
    return 0;
}

}  // namespace demobuild
