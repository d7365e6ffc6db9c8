/*
 * Implements the cfxtool commands behind RunTool, which picks one by its first argument. build
 * turns a text description into effect bytes through ParseDescription and Write without the
 * engine. dump, save and play parse shared options, open a Session that publishes a scratch device
 * and resource managers with the requested folders and archives, and load the file through
 * QelFxUserController. They then print it, re-save it or advance it frame by frame, while def
 * prints the references in a definition file. Each command returns one of the exit codes named in
 * the usage text, and every path that loads an effect calls Release on it before returning.
 */
#include "cfxtool/CfxTool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "cfxtool/CfxText.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRsc.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/crt/Random.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolDevice.h"

namespace cfx {
namespace {

// Printed for --help and on any command-line error.
const char kUsageText[] =
    "usage: cfxtool build DESC OUT\n"
    "       cfxtool dump [--skip | --no-text] [--dir FOLDER] [--mount ARCHIVE]... FILE\n"
    "       cfxtool save [--skip | --no-text] [--dir FOLDER] [--mount ARCHIVE]... FILE OUT\n"
    "       cfxtool def FILE\n"
    "       cfxtool play [--skip | --no-text] [--dir FOLDER] [--mount ARCHIVE]... [--frames N] [--dt S]\n"
    "                    [--seed N] [--every K] [--draw] FILE\n"
    "       cfxtool --help\n"
    "exit codes: 0 done, 1 a file not read or written, 2 the file is refused, 3 bad command line\n";

// Reads the whole file as bytes; false only when it cannot be opened.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The stream's state covers both opening and writing, so either failure gives false.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Lossy, so malformed UTF-16 still prints.
std::string Utf8(const std::u16string& s) { return plat::Utf16ToUtf8Lossy(s); }

// A string in double quotes: \" and \\ escaped, code units below 0x20 as \uXXXX.
std::string Q(const std::u16string& s) {
    std::u16string safe;
    std::string out = "\"";
    auto flush = [&]() {
        out += Utf8(safe);
        safe.clear();
    };
    for (char16_t c : s) {
        if (c == u'"' || c == u'\\') {
            flush();
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            flush();
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        } else {
            safe += c;
        }
    }
    flush();
    return out + "\"";
}

// Nine significant digits are enough to write any float so that it reads back to the same value.
std::string F(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Comma-joined with no spaces: {1, 0.5} gives "1,0.5".
std::string Fs(const float* v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + F(v[i]);
    return out;
}

// Prints nothing unless c is a key controller with N values per key; then prints extra and one
// line per key with its N values.
template <size_t N>
void DumpKeys(std::ostream& out, const std::string& pad, const QelFxIController& c) {
    const auto* k = dynamic_cast<const QelFxKeyController<N>*>(&c);
    if (!k) return;
    out << pad << "  extra=" << k->m_nTrackExtra << "\n";
    for (const auto& key : *k->m_pKeys) out << pad << "  key t=" << F(key.time) << " v=" << Fs(key.value.data(), N) << "\n";
}

// One ctrl line with the common fields, plus the fields of the first matching type in the else-if
// chain, then timing entries and any key track on indented lines below it.
void DumpController(std::ostream& out, const std::string& pad, const char* list, const QelFxIController& c) {
    out << pad << "ctrl list=" << list << " kind=" << c.m_nKind << " type=" << Q(c.m_strTypeName)
        << " name=" << Q(c.m_strName) << " loop=" << int(c.m_bLoop) << " endRemoves=" << int(c.m_bEndRemovesOwner)
        << " endStops=" << int(c.m_bEndStopsOwner) << " state=" << c.m_nState;
    if (const auto* e = dynamic_cast<const QelFxEmitController*>(&c)) {
        out << " interval=" << F(e->m_fInterval) << " start=" << F(e->m_fStart) << " end=" << F(e->m_fEnd)
            << " min=" << e->m_nMinCount << " max=" << e->m_nMaxCount;
    } else if (const auto* o = dynamic_cast<const QelFxMoveOrbitController*>(&c)) {
        out << " radius=" << F(o->m_fRadius) << " spare=" << F(o->m_fSpare) << " axis=" << Fs(&o->m_Axis.x, 3)
            << " start=" << F(o->m_fStart) << " end=" << F(o->m_fEnd);
    } else if (const auto* t = dynamic_cast<const QelFxTextureController*>(&c)) {
        out << " rows=" << t->m_nRows << " cols=" << t->m_nColumns << " width=" << F(t->m_fWidth)
            << " height=" << F(t->m_fHeight) << " duration=" << F(t->m_fDuration);
    } else if (const auto* a = dynamic_cast<const QelFxMeshTexAniController*>(&c)) {
        out << " rows=" << a->m_nRows << " cols=" << a->m_nColumns << " width=" << F(a->m_fWidth)
            << " height=" << F(a->m_fHeight) << " duration=" << F(a->m_fDuration);
    } else if (const auto* n = dynamic_cast<const QelFxNodeTimingController*>(&c)) {
        out << " slots=";
        for (uint8_t f : n->m_SlotFlags) out << int(f != 0);
    }
    out << "\n";
    if (const auto* n = dynamic_cast<const QelFxNodeTimingController*>(&c))
        for (const auto& e : n->m_Entries)
            out << pad << "  entry slot=" << e.slot << " name=" << Q(e.name) << " file=" << Q(e.file)
                << " a=" << F(e.a) << " b=" << F(e.b) << "\n";
    // All four widths are tried; each DumpKeys prints only when c has that width.
    if (!c.HasKeyTrack()) return;
    DumpKeys<1>(out, pad, c);
    DumpKeys<2>(out, pad, c);
    DumpKeys<3>(out, pad, c);
    DumpKeys<4>(out, pad, c);
}

// Keeps only children whose node type is an effect type, sorted by name so the output order does
// not depend on the child map's order.
std::vector<QelFxSceneNode*> EffectChildren(const QelNode& node) {
    std::vector<QelFxSceneNode*> out;
    for (auto& [name, child] : node.GetChildMap())
        if (child && QelFxSceneNode::IsEffectType(child->GetNodeType())) out.push_back(static_cast<QelFxSceneNode*>(child));
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->GetName() < b->GetName(); });
    return out;
}

// Prints one node with two spaces of indent per depth, then its mesh records, attached mesh names,
// emitter fields for emitters, and node and template controllers; attached nodes, then effect
// children, follow one level deeper.
void DumpNode(std::ostream& out, const QelFxSceneNode& n, int depth) {
    const std::string pad(size_t(depth) * 2, ' ');
    const QelFxRenderSettings& s = n.m_Settings;
    out << pad << "node type=" << n.GetNodeType() << " name=" << Q(n.GetName()) << " parent=" << Q(n.m_strParentName)
        << " class=" << Q(n.m_strClassName) << " root=" << int(n.m_bRoot) << " loop=" << int(s.loop)
        << " followRot=" << int(s.followRotation) << " meshAttached=" << int(n.m_bMeshAttached)
        << " keepRunning=" << int(n.m_bKeepRunning) << " desc=" << Q(n.m_strDesc) << " life=" << F(s.life)
        << " size=" << Fs(s.size, 2) << " initial=" << Fs(s.initial, 3) << " colour=" << Fs(s.colour, 4)
        << " alpha=" << F(s.alpha) << " reserved=" << int(s.bytes[2]) << " valueA=" << s.reservedA
        << " valueB=" << s.reservedB << " blend=" << s.srcBlend << "," << s.destBlend << " ops=" << s.colorOp << ","
        << s.alphaOp << " uv=" << Fs(s.uv, 2) << " state=" << n.m_nPlayState << "\n";
    for (const QelFxMeshRecord& m : n.m_MeshRecords) {
        out << pad << "  mesh bone=" << Q(m.bone) << " file=" << Q(m.mesh) << " anims=";
        for (size_t i = 0; i < m.anims.size(); ++i) out << (i ? "," : "") << Q(m.anims[i]);
        out << "\n";
    }
    for (const MoString& name : n.m_AttachedMeshNames) out << pad << "  attached mesh=" << Q(name) << "\n";
    const auto* e = dynamic_cast<const QelFxParticleEmitter*>(&n);
    if (e) {
        // The box's min and max are printed as one six-value list.
        const float box[6] = {e->m_EmitterBox.GetMin().x, e->m_EmitterBox.GetMin().y, e->m_EmitterBox.GetMin().z,
                              e->m_EmitterBox.GetMax().x, e->m_EmitterBox.GetMax().y, e->m_EmitterBox.GetMax().z};
        out << pad << "  emitter box=" << Fs(box, 6) << " basePos=" << Fs(&e->m_BasePosition.x, 3) << " flags=";
        for (uint8_t f : e->m_Flags) out << int(f != 0);
        out << " lifeMode=" << e->m_nLifeMode << " tex0=" << Q(e->m_TextureNames[0]) << " tex1=" << Q(e->m_TextureNames[1])
            << " speed=" << Fs(e->m_Speed, 2) << " dir=" << Fs(&e->m_Direction.x, 3) << " spread=" << Fs(e->m_Spread, 2)
            << " vaccel=" << Fs(e->m_VAccel, 2) << "\n";
    }
    for (const auto& c : n.Controllers()) DumpController(out, pad + "  ", "node", *c);
    if (e)
        for (const auto& c : e->m_Templates.Controllers()) DumpController(out, pad + "  ", "template", *c);
    for (auto& [name, node] : n.m_AttachedNodes) DumpNode(out, *node, depth + 1);
    for (QelFxSceneNode* child : EffectChildren(n)) DumpNode(out, *child, depth + 1);
}

// Options shared by dump, save and play; the fields after playing are accepted only when playing
// is set.
struct LoadOptions {
    // How LoadForTool passes the loader's text argument: an empty string, "skip", or no string at
    // all.
    enum Text { kEmpty, kSkip, kNone } text = kEmpty;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::string> mounts;
    // play only
    bool playing = false;
    // Defaults: 60 frames at 1/30 s, printing every frame.
    uint32_t frames = 60;
    float dt = 1.0f / 30.0f;
    uint32_t seed = 1;
    uint32_t every = 1;
    bool draw = false;
};

// Accepts only a whole-string number from 0 to 3600; "abc", "1x", "-1" and NaN fail, NaN because
// both comparisons are false.
bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || !(v >= 0.0 && v <= 3600.0)) return false;
    *out = float(v);
    return true;
}

// Options and file names may mix in any order from `from` on. A play-only option when not playing,
// an option missing its value, or any unknown "--" word falls to the "--" branch and fails; every
// other word is a file.
bool ParseLoadOptions(const std::vector<std::string>& args, size_t from, LoadOptions* o) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--skip") {
            o->text = LoadOptions::kSkip;
        } else if (a == "--no-text") {
            o->text = LoadOptions::kNone;
        } else if ((a == "--dir" || a == "--mount") && hasValue) {
            (a == "--dir" ? o->dirs : o->mounts).push_back(args[++i]);
        } else if (o->playing && (a == "--frames" || a == "--seed" || a == "--every") && hasValue) {
            // Seeds may use the whole 32-bit range, while frames and every are capped at 1000000;
            // every may not be 0 because Play uses it as a divisor.
            const auto n = toolargs::ParseNumber(args[++i], a == "--seed" ? 0xFFFFFFFFu : 1000000u);
            if (!n || (a == "--every" && *n == 0)) return false;
            (a == "--frames" ? o->frames : a == "--seed" ? o->seed : o->every) = uint32_t(*n);
        } else if (o->playing && a == "--draw") {
            o->draw = true;
        } else if (o->playing && a == "--dt" && hasValue) {
            if (!ParseFloat(args[++i], &o->dt)) return false;
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            o->files.push_back(a);
        }
    }
    return true;
}

// What an effect's meshes, skeletons, animations and textures load through: the resource
// managers on a recording device of the tool's own, searching the given folders and, inside
// each mounted archive, the folders the game's data table gives that archive's name.
class Session {
public:
    // Saves g_bVDiskOnly and clears it for the session's lifetime, publishes the scratch device as
    // the render device, and prepares the mesh manager's shader declaration on it.
    Session() : oldVDiskOnly_(g_bVDiskOnly.load()) {
        g_bVDiskOnly = false;
        QelRender::PublishD3DDevice(device_.Get());
        meshes_.SetShaderOn(true);
        meshes_.CreateShaderDecl();
    }
    // The destructor body runs before members are destroyed, so the device is unpublished and the
    // flag restored while the managers still exist.
    ~Session() {
        QelRender::PublishD3DDevice(nullptr);
        g_bVDiskOnly = oldVDiskOnly_;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False, with the cause in `err`, for a folder or archive that cannot be read.
    bool Open(const LoadOptions& o, std::ostream& err) {
        for (const std::string& dir : o.dirs) {
            std::error_code ec;
            // A missing path or non-folder stops opening at once, with earlier folders already
            // added.
            if (!std::filesystem::is_directory(dir, ec)) {
                err << "cfxtool: " << dir << ": not a folder\n";
                return false;
            }
            const MoString folder = toolsupport::GamePathOfFolder(dir);
            // A plain folder is searched by all six managers, with no archive.
            for (QelRscMgr* m : Managers()) m->AddSearchDir(nullptr, folder);
        }
        for (const std::string& path : o.mounts) {
            std::shared_ptr<MoVDFile> archive = disks_.AddVDisk(plat::Utf8ToUtf16(path).value_or(MoString()));
            if (!archive) {
                err << "cfxtool: " << path << ": not a readable archive\n";
                return false;
            }
            // Data-folder rows are compared against the archive's file name, not its full path.
            const MoString name = plat::Utf8ToUtf16(std::filesystem::path(path).filename().string()).value_or(u"");
            for (const QelDataFolder& row : QelDataFolders()) {
                // Only archive rows naming this archive apply, and each adds its folder only to
                // the manager it names.
                if (row.kind != QelDataFolderKind::kArchive || !row.archive || !SameName(row.archive, name)) continue;
                if (QelRscMgr* m = QelDataFolderManager(row.manager)) m->AddSearchDir(archive, row.folder);
            }
        }
        return true;
    }

private:
    // Case-insensitive for ASCII letters only: "Data.PAK" matches "data.pak", but other letters
    // must match exactly.
    static bool SameName(const MoString& a, const MoString& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char16_t x = a[i], y = b[i];
            if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
            if (x != y) return false;
        }
        return true;
    }
    std::vector<QelRscMgr*> Managers() {
        return {&meshes_, &meshTextures_, &animations_, &skeletons_, &fxTextures_, &effects_};
    }

    // Members are built in declaration order, so the device exists before the managers and is
    // destroyed after them.
    bool oldVDiskOnly_;
    tooldevice::ScratchDevice device_;
    QelVDiskMgr disks_;
    QelMeshMgr meshes_;
    QelMeshTxtrMgr meshTextures_;
    QelAniDataMgr animations_;
    QelBipDataMgr skeletons_;
    QelFxTxtrMgr fxTextures_;
    QelFxRscMgr effects_;
};

// Loads FILE through the product's loader; prints "load ok" or "load failed: ...".
int LoadForTool(const LoadOptions& o, QelFxUserController& effect, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(o.files[0], &bytes)) {
        err << "cfxtool: cannot read " << o.files[0] << "\n";
        return kFileError;
    }
    // text is both input and output: "skip" under --skip, empty by default and no string under
    // --no-text; after a failed load it is printed as the loader's message.
    MoString text = o.text == LoadOptions::kSkip ? u"skip" : u"";
    const bool ok = effect.LoadBytes(bytes.data(), bytes.size(), o.text == LoadOptions::kNone ? nullptr : &text);
    if (!ok) {
        out << "load failed: " << Utf8(text) << "\n";
        return kRefused;
    }
    out << "load ok\n";
    return kOk;
}

// The shader queue, counting what the walk hands it.
class CountingQueue : public QelShaderRenderQueue {
public:
    // Counts each entity before passing it on unchanged; Play resets the count before every frame.
    void AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) override {
        ++queued;
        QelShaderRenderQueue::AddEntity(entity, camera, mode);
    }
    // The particle batches queued since the last clear (read between walks).
    const std::vector<QelEntity*>& Particles() const { return m_Particles; }
    std::atomic<uint32_t> queued{0};
};

// Per-frame view of a node, with its play state, colour, alpha, uv and live particle count,
// walking attached nodes and then effect children like DumpNode.
void PlayNode(std::ostream& out, const QelFxSceneNode& n, int depth) {
    const QelFxRenderSettings& s = n.m_Settings;
    out << std::string(size_t(depth) * 2, ' ') << "node name=" << Q(n.GetName()) << " state=" << n.m_nPlayState
        << " colour=" << Fs(s.colour, 4) << " alpha=" << F(s.alpha) << " uv=" << Fs(s.uv, 2)
        << " particles=" << n.CountParticles() << "\n";
    for (auto& [name, node] : n.m_AttachedNodes) PlayNode(out, *node, depth + 1);
    for (QelFxSceneNode* child : EffectChildren(n)) PlayNode(out, *child, depth + 1);
}

// One corner as "x,y,z,u,v,#AARRGGBB".
std::string Corner(const QelFxParticleVertex& v) {
    char colour[16];
    // The packed vertex colour as eight hex digits.
    std::snprintf(colour, sizeof colour, "#%08X", unsigned(v.color));
    return F(v.x) + "," + F(v.y) + "," + F(v.z) + "," + F(v.u) + "," + F(v.v) + "," + colour;
}

// The particle batches the walk queued: one line per render entity, its quads and, for
// ground particles, its index triples.
void DrawLines(std::ostream& out, const CountingQueue& queue) {
    for (QelEntity* entity : queue.Particles()) {
        const auto* e = dynamic_cast<const QelFxParticleRenderEntity*>(entity);
        if (!e) continue;
        // Vertices are read in groups of four as quads; a trailing group of fewer than four is not
        // printed.
        const uint32_t n = e->GetVertexCount();
        uint32_t keys[4];
        // The four sort keys are printed as the blend pair and the ops pair.
        e->GetSortKeys(keys);
        out << "batch emitter=" << Q(e->GetOwner() ? e->GetOwner()->GetName() : MoString())
            << " vertices=" << n << " indices=" << e->GetIndexCount() << " indexed=" << int(e->GetBlendKind())
            << " texture=" << Q(e->m_pTexture ? e->m_pTexture->GetName() : MoString()) << " blend=" << keys[0]
            << "," << keys[1] << " ops=" << keys[2] << "," << keys[3] << "\n";
        const QelFxParticleVertex* v = e->GetVertices();
        for (uint32_t q = 0; q + 4 <= n; q += 4)
            out << "quad c0=" << Corner(v[q]) << " c1=" << Corner(v[q + 1]) << " c2=" << Corner(v[q + 2])
                << " c3=" << Corner(v[q + 3]) << "\n";
        const uint16_t* i = e->GetIndices();
        // Triangles appear only when the entity has an index buffer, three indices at a time.
        for (uint32_t t = 0; i && t + 3 <= e->GetIndexCount(); t += 3)
            out << "tri i0=" << i[t] << " i1=" << i[t + 1] << " i2=" << i[t + 2] << "\n";
    }
}

// The order matters: options, then the Session so the device and search paths exist, then the
// renderer and the load; a failed load still releases the effect.
int Play(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LoadOptions o;
    o.playing = true;
    if (!ParseLoadOptions(args, 1, &o) || o.files.size() != 1) return err << kUsageText, kUsage;
    Session session;
    if (!session.Open(o, err)) return kFileError;
    QelRender render;
    QelFxUserController effect;
    int r = LoadForTool(o, effect, out, err);
    if (r != kOk) {
        effect.Release();
        return r;
    }
    {
        QelSceneNode scene(u"scene", nullptr);
        // The effect hangs below a holder node inside a local scene, which is where the update
        // walk starts.
        auto* holder = new QelSceneNode(u"effect", nullptr);
        scene.AddChild(holder);
        effect.Attach(holder);
        effect.Start();
        QelFreeCamera camera(u"cfxtool", nullptr);
        camera.SetPosition({0.0f, 10.0f, -30.0f});
        camera.SetLookAt({0.0f, 0.0f, 0.0f});
        // The walk culls against the camera's planes: without them every box is outside.
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        CountingQueue queue;
        // Seeding the C runtime generator makes runs with the same seed repeat.
        plat::CrtSrand(o.seed);
        for (uint32_t frame = 1; frame <= o.frames; ++frame) {
            render.SetElapsedTime(o.dt);
            // Count and queue are cleared before each walk, so a printed frame shows only its own
            // work.
            queue.queued = 0;
            queue.Clear();
            render.PostUpdateJob(&scene, &queue, &camera, QelCamera::kIntersecting);
            render.WaitForUpdateJobs();
            // Every frame is simulated, but printed only when it is a multiple of every: with
            // every=3 and 10 frames, frames 3, 6 and 9.
            if (frame % o.every) continue;
            out << "frame " << frame << "\n";
            if (QelFxSceneNode* root = effect.GetRoot()) PlayNode(out, *root, 0);
            if (o.draw) DrawLines(out, queue);
            out << "queued " << queue.queued.load() << "\n";
        }
        // Released inside the block, before the scene, camera and queue go out of scope.
        effect.Release();
    }
    return kOk;
}

// Needs exactly build DESC OUT; the description is parsed and written without a Session, so no
// engine resources are loaded.
int Build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 3) return err << kUsageText, kUsage;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(args[1], &bytes)) return err << "cfxtool: cannot read " << args[1] << "\n", kFileError;
    Effect effect;
    std::string error;
    if (!ParseDescription(std::string(bytes.begin(), bytes.end()), &effect, &error))
        return err << "cfxtool: " << args[1] << ": " << error << "\n", kRefused;
    // Write turns the model into the effect bytes, which are saved as they are.
    const Written w = Write(effect);
    if (!WriteBytes(args[2], w.bytes)) return err << "cfxtool: cannot write " << args[2] << "\n", kFileError;
    out << "wrote " << w.bytes.size() << " bytes\n";
    return kOk;
}

// Prints the effect record, using the root's x scale or 1 when there is no root, then the node
// tree; Release runs whether or not loading succeeded.
int Dump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LoadOptions o;
    if (!ParseLoadOptions(args, 1, &o) || o.files.size() != 1) return err << kUsageText, kUsage;
    Session session;
    if (!session.Open(o, err)) return kFileError;
    QelFxUserController effect;
    const int r = LoadForTool(o, effect, out, err);
    if (r == kOk) {
        out << "effect name=" << Q(effect.m_strName) << " attachNode=" << Q(effect.m_strAttachNode)
            << " attachBone=" << effect.m_nAttachBone << " byIndex=" << int(effect.m_bAttachByIndex)
            << " persistent=" << int(effect.m_bPersistent)
            << " scale=" << F(effect.GetRoot() ? effect.GetRoot()->GetScale().x : 1.0f) << "\n";
        if (QelFxSceneNode* root = effect.GetRoot()) DumpNode(out, *root, 0);
    }
    effect.Release();
    return r;
}

// The first file is read and the second written; the bytes come from the engine's own chunk writer
// after loading, not from the input file.
int Save(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LoadOptions o;
    if (!ParseLoadOptions(args, 1, &o) || o.files.size() != 2) return err << kUsageText, kUsage;
    Session session;
    if (!session.Open(o, err)) return kFileError;
    QelFxUserController effect;
    int r = LoadForTool(o, effect, out, err);
    if (r == kOk) {
        ByteWriter w;
        QelFxChunkOut chunks(w);
        effect.Save(chunks);
        // A write failure turns a good load into exit code 1.
        if (!WriteBytes(o.files[1], w.Bytes())) {
            err << "cfxtool: cannot write " << o.files[1] << "\n";
            r = kFileError;
        }
    }
    effect.Release();
    return r;
}

int Def(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) return err << kUsageText, kUsage;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(args[1], &bytes)) return err << "cfxtool: cannot read " << args[1] << "\n", kFileError;
    const std::string& path = args[1];
    // The kind is chosen by the last four characters, compared case-sensitively, so ".OFX" is
    // refused; the file is read first, so an unreadable file gives 1 even with a wrong extension.
    const std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    if (ext == ".ofx") {
        QelFxMeshDefRsc def;
        if (!def.LoadBytes(bytes.data(), bytes.size())) return err << "cfxtool: no root element\n", kRefused;
        out << "bone file=" << Q(def.m_BoneFile.text) << "\n";
        for (const auto& n : def.m_MeshFiles) out << "mesh file=" << Q(n.text) << "\n";
        for (const auto& n : def.m_AniFiles) out << "anim file=" << Q(n.text) << "\n";
        for (const auto& p : def.m_Pairs) out << "pair effect=" << Q(p.effect.text) << " node=" << Q(p.node.text) << "\n";
        return kOk;
    }
    if (ext == ".afx" || ext == ".bfx") {
        QelFxBoneDefRsc def;
        if (!def.LoadBytes(bytes.data(), bytes.size())) return err << "cfxtool: no root element\n", kRefused;
        out << "bone file=" << Q(def.m_BoneFile.text) << "\n";
        for (const auto& n : def.m_AniFiles) out << "anim file=" << Q(n.text) << "\n";
        for (const auto& p : def.m_Pairs)
            out << "pair effect=" << Q(p.effect.text) << " boneIdx=" << p.boneIndex << " boneName=" << Q(p.bone.text)
                << "\n";
        return kOk;
    }
    err << "cfxtool: " << path << " is not a definition file (.ofx, .afx, .bfx)\n";
    return kRefused;
}

}  // namespace

// The same text RunTool prints on a command-line error.
const char* Usage() { return kUsageText; }

// args[0] is the command and stays in the vector passed on, which is why options are parsed from
// index 1 and build expects three entries.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return err << kUsageText, kUsage;
    const std::string& cmd = args[0];
    if (cmd == "--help") return out << kUsageText, kOk;
    if (cmd == "build") return Build(args, out, err);
    if (cmd == "dump") return Dump(args, out, err);
    if (cmd == "save") return Save(args, out, err);
    if (cmd == "def") return Def(args, out, err);
    if (cmd == "play") return Play(args, out, err);
    err << kUsageText;
    return kUsage;
}

}  // namespace cfx
