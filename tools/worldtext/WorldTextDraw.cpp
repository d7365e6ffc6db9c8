// worldtext pad and worldtext render: the name-pad renderer run on the recording render
// device, its geometry printed and its text textures written as PNG.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include "engine/camera/QelFreeCamera.h"
#include "engine/gui/QelUIBattleMsg.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/gui/QelUITalkBalloon.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/EngineWindow.h"
#include "imagefixtures/ImageFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "worldtext/WorldText.h"

namespace worldtext {
namespace {

namespace d3d = plat::d3d;
namespace dx = plat::d3dx;

// Width and height of every icon MakeIcons paints, and the size RunPad reports for icon quads.
constexpr uint32_t kIconSize = 32;
// Always packed into the icon archive, so the pad can find it whenever --enemy is given.
constexpr char16_t kEnemyIcon[] = u"icon_enemy.png";

// The options shared by both commands and the pad's own.
struct DrawOptions {
    std::string font;
    long face = 0;
    long lang = 2;
    std::string kind;
    // Negative means not given. ParseDraw requires a non-negative value for pad, and Stage puts
    // the camera at 100 otherwise.
    float distance = -1.0f;
    float q = 3.5f;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::u16string guild, title, market;
    std::u16string icons[4];  // A, B, C, D
    bool enemy = false;
    // Passed to AddPad unchanged, so -1 reaches the pad when --hp is absent.
    float hp = -1.0f;
    std::vector<std::string> free;  // the words that are no option
};

// The empty check is needed because strtof on "" leaves end at the terminator and would accept it
// as 0. Any trailing character fails.
bool Number(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return *end == 0;
}

// Base 10 only; the whole string must be digits and the value must be zero or more.
bool Count(const std::string& s, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, 10);
    return *end == 0 && *out >= 0;
}

// Fails on input that is not valid UTF-8, leaving out unchanged.
bool Text(const std::string& s, std::u16string* out) {
    auto wide = plat::Utf8ToUtf16(s);
    if (!wide) return false;
    *out = *wide;
    return true;
}

// Always yields at least one piece: "1,2" gives "1" and "2", "a,,b" gives an empty middle piece,
// and "" gives one empty piece.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = s.find(by, start)) != std::string::npos; start = at + 1) out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

// Reads the words after the command; false on a bad command line.
bool ParseDraw(const std::vector<std::string>& args, bool pad, DrawOptions* o) {
    // A word not starting with "--" is free wherever it stands. --enemy is the only flag without a
    // value; every other option takes the next word, and a later copy overrides an earlier one.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            o->free.push_back(a);
            continue;
        }
        if (pad && a == "--enemy") {
            o->enemy = true;
            continue;
        }
        // An option given as the last word has no value, which makes the command line bad.
        if (i + 1 >= args.size()) return false;
        const std::string& v = args[++i];
        bool ok = true;
        if (a == "--font") {
            o->font = v;
        } else if (a == "--face") {
            ok = Count(v, &o->face);
        } else if (a == "--lang") {
            // Language codes 0 through 10 are accepted.
            ok = Count(v, &o->lang) && o->lang <= 10;
        } else if (!pad && a == "--kind") {
            o->kind = v;
            ok = v == "nick" || v == "market" || v == "battle" || v == "balloon";
        } else if (pad && a == "--distance") {
            ok = Number(v, &o->distance) && o->distance >= 0.0f;
        } else if (pad && a == "--q") {
            ok = Number(v, &o->q);
        } else if (pad && a == "--scale") {
            const auto xy = Split(v, ',');
            ok = xy.size() == 2 && Number(xy[0], &o->scaleX) && Number(xy[1], &o->scaleY);
        } else if (pad && a == "--guild") {
            ok = Text(v, &o->guild);
        } else if (pad && a == "--title") {
            ok = Text(v, &o->title);
        } else if (pad && a == "--market") {
            ok = Text(v, &o->market);
        } else if (pad && a == "--icons") {
            const auto names = Split(v, ',');
            ok = names.size() == 4;
            for (size_t k = 0; ok && k < 4; ++k) ok = Text(names[k], &o->icons[k]);
        } else if (pad && a == "--hp") {
            ok = Number(v, &o->hp);
        } else {
            // Unknown options, and options of the other command (such as --kind for pad), reject
            // the command line.
            ok = false;
        }
        if (!ok) return false;
    }
    // Pad needs exactly one free word (NICK) and a distance. Render needs two free words (TEXT and
    // OUT.png) and a kind. Both need --font.
    return !o->font.empty() && o->free.size() == (pad ? 1u : 2u) && (pad ? o->distance >= 0.0f : !o->kind.empty());
}

// The language table's arguments for the file: its ".ttx" row for a ".ttx", else its first
// system font's row, else its first row; Latin's without rows.
QelUINamePadContainer::FontChoice ChoiceFor(long language, const std::string& font) {
    // The extension is lowercased so ".TTX" also selects the ".ttx" row.
    std::string ext = std::filesystem::path(font).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto rows = QelUINamePadContainer::FontChoicesFor(int32_t(language));
    for (const auto& row : rows)
        if (row.ttx == (ext == ".ttx")) return row;
    if (!rows.empty()) return rows.front();
    // Falls back to the first row of language 2.
    return QelUINamePadContainer::FontChoicesFor(2).front();
}

// The recording render device with its window, the font manager with the language, the
// renderer with the font, a camera on the -z axis looking at a node at the origin.
class Stage {
public:
    // Members initialise in declaration order, so the recording system is installed before
    // QelRender is constructed and the window exists before the render window is created on its
    // handle.
    explicit Stage(const DrawOptions& o) {
        render_->CreateRenderWindow(window_.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                    false);
        fonts_.SetLanguage(int32_t(o.lang));
        camera_.SetPosition({0.0f, 0.0f, -(o.distance >= 0.0f ? o.distance : 100.0f)});
        camera_.SetLookAt({0.0f, 0.0f, 0.0f});
        node_ = new QelSceneNode(u"worldtext", &scene_);
        scene_.GetRoot()->AddChild(node_);
        node_->SetPosition({0.0f, 0.0f, 0.0f});
        std::error_code ec;
        // The error_code overload turns a failure into an empty path instead of throwing. Slashes
        // become backslashes for the engine's path form.
        const std::string native = std::filesystem::absolute(o.font, ec).string();
        std::u16string path = plat::Utf8ToUtf16(native).value_or(u"");
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        const auto row = ChoiceFor(o.lang, o.font);
        created_ = pad_.Create(path, int32_t(o.face), row.horizontal, row.vertical, row.narrow, row.wide);
        // A scene is opened here and closed in the destructor, so every draw the commands make
        // falls inside it.
        if (d3d::Device* device = render_->GetDevice()) device->BeginScene();
    }
    ~Stage() {
        // Release order: the scene is ended, the pad released and the scene emptied. The icon
        // texture manager goes before the virtual-disk manager it searches, then the temporary
        // archive is deleted. The remaining members are then destroyed in reverse order, with the
        // renderer going before the render system is uninstalled.
        if (d3d::Device* device = render_->GetDevice()) device->EndScene();
        pad_.Release();
        scene_.ResetRoot();
        icons_.reset();
        disks_.reset();
        if (!archive_.empty()) std::filesystem::remove(archive_);
    }
    bool Created() const { return created_; }
    QelUIFreeTypeNamePad& Pad() { return pad_; }
    QelCamera* Camera() { return &camera_; }
    QelSceneNode* Node() { return node_; }
    d3d::RecordingDevice* Backend() const { return system_->LastDevice(); }

    // 32 × 32 icons of the names, each of its own colour, in an archive the interface texture
    // manager reads; false when the archive cannot be written.
    bool MakeIcons(const std::vector<std::u16string>& names, std::string* why) {
        std::vector<mvd::PackEntry> files;
        uint32_t n = 0;
        for (const std::u16string& name : names) {
            if (name.empty()) continue;
            d3d::RgbaImage image{kIconSize, kIconSize, std::vector<uint8_t>(size_t(kIconSize) * kIconSize * 4)};
            ++n;
            for (size_t i = 0; i < image.pixels.size(); i += 4) {
                image.pixels[i] = uint8_t(n * 70);
                image.pixels[i + 1] = uint8_t(255 - n * 50);
                image.pixels[i + 2] = uint8_t(n * 30);
                image.pixels[i + 3] = 255;
            }
            mvd::PackEntry e;
            e.path = u"icon\\" + name;
            e.bytes = fixtures::MakePng(image);
            files.push_back(std::move(e));
        }
        std::vector<uint8_t> bytes;
        if (!mvd::BuildArchive(files, bytes, *why)) return false;
        // The process id plus a per-process counter gives every Stage its own archive file, even
        // when several run in one process or at once.
        static int made = 0;
        archive_ = (std::filesystem::temp_directory_path() / ("worldtext-icons-" +
                                                              std::to_string(plat::GetCurrentProcessId()) + "-" +
                                                              std::to_string(made++) + ".mvd"))
                       .string();
        std::ofstream out(archive_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The comma expression sets the reason and returns false in one statement.
        if (!out.flush()) return *why = "cannot write " + archive_, false;
        out.close();
        std::u16string game = plat::Utf8ToUtf16(archive_).value_or(u"");
        for (char16_t& c : game)
            if (c == u'/') c = u'\\';
        disks_ = std::make_unique<QelVDiskMgr>();
        icons_ = std::make_unique<QelGuiTxtrMgr>();
        auto disk = disks_->AddVDisk(game);
        if (!disk) return *why = "cannot read " + archive_, false;
        // Entries are stored as "icon\NAME", so loading NAME searches under the archive's icon
        // folder.
        icons_->AddSearchDir(disk, u"vdisk root\\icon\\");
        return true;
    }
    // The tag of an icon's texture, empty without one.
    std::string IconTag(const std::u16string& name) {
        if (!icons_ || name.empty()) return {};
        QelRscHandle<QelGuiTxtr> icon = icons_->LoadTxtr(name);
        return icon && icon->GetTexture() ? icon->GetTexture()->Tag() : std::string();
    }

private:
    std::shared_ptr<d3d::RecordingSystem> system_ = std::make_shared<d3d::RecordingSystem>();
    d3d::ScopedRenderSystem install_{system_};
    enginerun::EngineWindow window_{1024, 768};
    std::unique_ptr<QelRender> render_ = std::make_unique<QelRender>();
    QelUIFontMgr fonts_;
    QelSceneMgr scene_{nullptr};
    QelFreeCamera camera_{u"worldtext", nullptr};
    QelSceneNode* node_ = nullptr;
    QelUIFreeTypeNamePad pad_;
    std::unique_ptr<QelVDiskMgr> disks_;
    std::unique_ptr<QelGuiTxtrMgr> icons_;
    std::string archive_;
    bool created_ = false;
};

// Four decimals keep the printed geometry stable for comparison.
std::string Fixed(float v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", double(v));
    return s;
}

int Usage(std::ostream& err) {
    err << kUsageText;
    return kExitUsage;
}

int NoFont(std::ostream& err, const std::string& font) {
    err << "worldtext: " << font << ": not a font the renderer can use\n";
    return kExitFile;
}

// Layout of the quad vertices the pad passes to DrawPrimitiveUP: position, packed colour and
// texture coordinates. RunPad decodes only blobs of exactly four of them.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

}  // namespace

// Flow: parse, build the stage, pack the icons, add one pad, and compute its matrix separately
// from a record of the same settings. Then render, map each texture tag to the line it shows, and
// replay the recorded calls.
int RunPad(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DrawOptions o;
    if (!ParseDraw(args, true, &o)) return Usage(err);
    std::u16string nick;
    if (!Text(o.free[0], &nick)) return Usage(err);
    Stage stage(o);
    if (!stage.Created()) return NoFont(err, o.font);
    std::string why;
    // The enemy icon is packed even without --enemy; empty icon names drop out in MakeIcons.
    if (!stage.MakeIcons({o.icons[0], o.icons[1], o.icons[2], o.icons[3], kEnemyIcon}, &why)) {
        err << "worldtext: " << why << "\n";
        return kExitFile;
    }
    QelUIFreeTypeNamePad& pad = stage.Pad();
    pad.AddPad(nick, u"", 0xFFFFFF00u, o.guild, 0xFFFFFFFFu, o.title, 0xFFFFFFFFu, o.market, o.icons[0], o.icons[1],
               o.icons[2], o.icons[3], o.enemy, o.hp, stage.Node(), stage.Camera(), o.scaleX, o.scaleY, o.q);
    QelPadRecord record;
    record.billboard = QelBillboardOf(stage.Camera());
    record.distance = o.distance;
    record.scaleX = o.scaleX;
    record.scaleY = o.scaleY;
    record.maxMagnification = o.q;
    const dx::Matrix matrix = QelUIFreeTypeNamePad::PadMatrix(record);
    // Clearing here leaves only the calls made by Render, so the scan below pairs textures and
    // draws from that frame alone.
    stage.Backend()->ClearCalls();
    pad.Render();

    // What each texture drawn is: its line's name, size and text width.
    struct Line {
        std::string name;
        int32_t width, height, textWidth;
    };
    // Keyed by texture tag. A deque lets one texture that serves several lines hand out each name
    // in turn.
    std::map<std::string, std::deque<Line>> lines;
    auto cached = [&](const QelTextTextureCache& cache, const char* name) {
        for (const auto& [text, entry] : cache)
            if (entry.texture) lines[entry.texture->Tag()].push_back({name, entry.width, entry.height, entry.textWidth});
    };
    cached(pad.NickCache(), "nick");
    cached(pad.GuildCache(), "guild");
    cached(pad.TitleCache(), "title");
    cached(pad.MarketCache(), "market");
    // Gauge textures print as "hp" with a text width of 0.
    for (const auto& [percent, entry] : pad.GaugeCache())
        if (entry.texture) lines[entry.texture->Tag()].push_back({"hp", entry.width, entry.height, 0});
    // The icons in the order the pad draws them.
    const std::pair<const char*, std::u16string> icons[] = {
        {"enemy", o.enemy ? std::u16string(kEnemyIcon) : std::u16string()}, {"iconC", o.icons[2]},
        {"iconD", o.icons[3]}, {"iconA", o.icons[0]}, {"iconB", o.icons[1]}};
    for (const auto& [name, file] : icons)
        if (const std::string tag = stage.IconTag(file); !tag.empty())
            lines[tag].push_back({name, int32_t(kIconSize), int32_t(kIconSize), 0});

    out << "scale " << Fixed(QelUIFreeTypeNamePad::PadScale(o.distance, o.q)) << "\n";
    out << "lowering " << Fixed(QelUIFreeTypeNamePad::PadLowering(o.distance)) << "\n";
    out << "matrix";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out << " " << Fixed(matrix.m[r][c]);
    out << "\n";
    // Quads drawn before any SetTexture are looked up under "null".
    std::string texture = "null";
    const std::vector<std::vector<uint8_t>> vertices = stage.Backend()->UserVertexData();
    size_t draw = 0;
    for (const std::string& call : stage.Backend()->Calls()) {
        if (call.rfind("SetTexture(0, ", 0) == 0) {
            // Strips the 14-character prefix "SetTexture(0, " and the closing parenthesis:
            // "SetTexture(0, t7)" gives "t7".
            texture = call.substr(14, call.size() - 15);
            continue;
        }
        // Each DrawPrimitiveUP takes the next recorded vertex blob in order. A draw past the
        // recorded data is skipped, and a blob of any other size is consumed without printing.
        if (call.rfind("DrawPrimitiveUP(", 0) != 0 || draw >= vertices.size()) continue;
        const std::vector<uint8_t>& bytes = vertices[draw++];
        if (bytes.size() != 4 * sizeof(Vertex)) continue;
        Vertex v[4];
        std::memcpy(v, bytes.data(), bytes.size());
        // A texture with no known line prints "?" and zero sizes.
        Line line{"?", 0, 0, 0};
        auto it = lines.find(texture);
        if (it != lines.end() && !it->second.empty()) {
            line = it->second.front();
            // An icon drawn twice (one file in two places) names its places in turn.
            if (it->second.size() > 1) it->second.pop_front();
        }
        out << line.name << " " << line.width << "x" << line.height << " " << line.textWidth;
        for (const Vertex& p : v) out << " " << Fixed(p.x) << " " << Fixed(p.y);
        char colour[16];
        // Only the first vertex's colour is printed, as eight hex digits.
        std::snprintf(colour, sizeof colour, " %08X\n", v[0].colour);
        out << colour;
    }
    return kExitDone;
}

// TEXT must be non-empty. Each kind is drawn through its own drawer, and its texture is then
// looked up in that drawer's cache under exactly TEXT.
int RunRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DrawOptions o;
    if (!ParseDraw(args, false, &o)) return Usage(err);
    std::u16string text;
    if (!Text(o.free[0], &text) || text.empty()) return Usage(err);
    const std::string& png = o.free[1];
    Stage stage(o);
    if (!stage.Created()) return NoFont(err, o.font);
    QelUIFreeTypeNamePad& pad = stage.Pad();
    const QelTextTexture* entry = nullptr;
    auto find = [&](const QelTextTextureCache& cache) {
        auto it = cache.find(text);
        entry = it == cache.end() ? nullptr : &it->second;
    };
    if (o.kind == "nick" || o.kind == "market") {
        // For market the nick is "x" and TEXT goes on the market line; for nick the market line
        // stays empty.
        pad.AddPad(o.kind == "nick" ? text : u"x", u"", 0xFFFFFFFFu, u"", 0, u"", 0, o.kind == "market" ? text : u"",
                   u"", u"", u"", u"", false, -1.0f, stage.Node(), stage.Camera(), 1.0f, 1.0f, 3.5f);
        pad.Render();
        find(o.kind == "nick" ? pad.NickCache() : pad.MarketCache());
    } else if (o.kind == "battle") {
        QelUIBattleMsg* messages = pad.BattleDrawer();
        messages->Update();  // the first update only records the tick
        messages->Add(text, 0xFFFFFFFFu, false, 1.0f, stage.Node(), stage.Camera(), false, false);
        messages->Update();
        messages->Render();
        find(messages->Cache());
    } else {
        QelUITalkBalloon* balloons = pad.BalloonDrawer();
        // The screen size passed here matches the 1024 × 768 render window Stage creates.
        balloons->Add(text, 0xFFFFFFFFu, stage.Node(), false, stage.Camera(), 1024, 768, true,
                      QelUINamePadContainer::kFollowPointStyle, true);
        balloons->Render();
        find(balloons->Cache());
    }
    // No cache entry, or one without a texture, exits 1.
    if (!entry || !entry->texture) {
        err << "worldtext: the " << o.kind << " drawer made no texture\n";
        return kExitFile;
    }
    d3d::Surface* level = entry->texture->Level(0);
    // The image takes the texture's full size from the entry, not the text width.
    d3d::RgbaImage image{uint32_t(entry->width), uint32_t(entry->height), {}};
    image.pixels.resize(size_t(image.width) * image.height * 4);
    // Rows are addressed through the level's pitch, which may exceed width × 4. Each 32-bit ARGB
    // word is reordered to RGBA bytes: 0x80FF0000 becomes FF 00 00 80.
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            uint32_t argb;
            std::memcpy(&argb, level->Bits() + size_t(y) * level->Pitch() + size_t(x) * 4, 4);
            uint8_t* p = image.Row(y) + size_t(x) * 4;
            p[0] = uint8_t(argb >> 16);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb);
            p[3] = uint8_t(argb >> 24);
        }
    const std::vector<uint8_t> bytes = fixtures::MakePng(image);
    std::ofstream file(png, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file.flush()) {
        err << "worldtext: " << png << ": cannot be written\n";
        return kExitFile;
    }
    out << "texture " << entry->width << "x" << entry->height << "\n";
    out << "width " << entry->textWidth << "\n";
    // Only the balloon kind reports a text height.
    if (o.kind == "balloon") out << "height " << entry->textHeight << "\n";
    return kExitDone;
}

}  // namespace worldtext
