/*
 * Runs the engine's particle code on a recording render backend for the resolve and render
 * commands. FrkSession brings up a window, a render device, virtual disks, the Frk texture manager
 * and the Frk manager with the command line's folders. Check then confirms the effect's bytes are
 * found and accepted. Resolve walks the resolved definition tree and prints emitters, frames and
 * children. Render plays the effect on a node for a fixed number of steps. It wraps each emitter's
 * post-step callback to know which emitter is drawing, and hooks the backend's draws to print
 * flushes and vertices. A global observer pointer ties those plain callbacks to the run's state.
 */
#include "psbtool/PsbEngine.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "engine/camera/QelFreeCamera.h"
#include "engine/frk/FrkDataServer.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkLibrary.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/FrkParticleRender.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/EffectDef.h"
#include "engine/particles/EmitterDef.h"
#include "engine/particles/FrkEffectFile.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/frkLL.h"
#include "engine/render/QelRender.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "enginerun/EngineWindow.h"
#include "platform/crt/Random.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"
#include "psbtool/PsbTool.h"
#include "toolsupport/ClientFolder.h"

namespace psb {
namespace {

using plat::d3d::RecordingDevice;
using plat::d3d::RecordingSystem;

// The engine as far as the particle glue needs it: a windowed device on the recording
// backend, the Frk texture manager and the Frk manager with the folders of the command line.
class FrkSession {
public:
    FrkSession() = default;
    // Releases the managers, disks and renderer in reverse of Start's creation order, then
    // restores the archive-only flag saved at construction. The window, clock and backend
    // installation go afterwards by member order.
    ~FrkSession() {
        manager_.reset();
        textures_.reset();
        disks_.reset();
        render_.reset();
        g_bVDiskOnly = oldVDiskOnly_;
    }
    FrkSession(const FrkSession&) = delete;
    FrkSession& operator=(const FrkSession&) = delete;

    // kOk, or the exit code with its line on `err`.
    int Start(const EngineFolders& folders, std::ostream& err) {
        render_ = std::make_unique<QelRender>();
        // On failure the caller gets kIoError and no other engine object is created.
        if (!render_->CreateRenderWindow(window_.Handle(), u"QelDefRenderWindow", kWidth, kHeight, 32, 60, false, true,
                                         false, false)) {
            err << "psbtool: no render device\n";
            return kIoError;
        }
        disks_ = std::make_unique<QelVDiskMgr>();
        textures_ = std::make_unique<FrkTxtrMgr>();
        manager_ = std::make_unique<FrkMgr>();
        if (!manager_->Init()) {
            err << "psbtool: the particle library did not start\n";
            return kIoError;
        }
        if (!folders.dir.empty()) {
            // A folder on disk turns off archive-only reading, and both managers search it.
            g_bVDiskOnly = false;
            const MoString folder = toolsupport::GamePathOfFolder(folders.dir);
            manager_->AddSearchDir(nullptr, folder);
            textures_->AddSearchDir(nullptr, folder);
        }
        for (const std::string& path : folders.mounts) {
            // Mounted paths become game paths with backslashes. A path that fails UTF-8 conversion
            // becomes empty.
            MoString game = plat::Utf8ToUtf16(path).value_or(MoString());
            for (char16_t& c : game)
                if (c == u'/') c = u'\\';
            const std::shared_ptr<MoVDFile> archive = disks_->AddVDisk(game);
            if (!archive) {
                err << "psbtool: " << path << ": missing, unreadable or damaged archive\n";
                return kIoError;
            }
            // The archive's rows of the particle managers, in the table's order.
            const MoString name = GetFileName(game);
            for (const QelDataFolder& row : QelDataFolders()) {
                if (row.kind != QelDataFolderKind::kArchive || !row.archive || name != row.archive) continue;
                const std::u16string_view manager(row.manager);
                if (manager == u"FrkMgr") manager_->AddSearchDir(archive, row.folder);
                if (manager == u"FrkTxtrMgr") textures_->AddSearchDir(archive, row.folder);
            }
        }
        return kOk;
    }

    // kOk when the file is found and the library takes it; otherwise the exit code with its
    // line (the effect's load would fail as well).
    int Check(const std::string& name, std::ostream& err) const {
        std::vector<uint8_t> bytes;
        // Reads through the same data server the effect load uses, so a name missing here would
        // also fail to load.
        if (!GetFrkDataServer()->ReadFile(name.c_str(), &bytes)) {
            err << "psbtool: " << name << ": not found in the search folders\n";
            return kIoError;
        }
        // A negative relocated size means the library rejects the bytes. This gives kMalformed,
        // while a missing file gives kIoError.
        if (frkEffectRelocatedSize(bytes.data(), int64_t(bytes.size())) < 0) {
            err << "psbtool: " << name << ": malformed effect file\n";
            return kMalformed;
        }
        return kOk;
    }

    FrkMgr* Manager() const { return manager_.get(); }
    FrkTxtrMgr* Textures() const { return textures_.get(); }
    // The last device the recording system made, which is the one CreateRenderWindow created.
    RecordingDevice* Backend() const { return system_->LastDevice(); }
    QelRender* Render() const { return render_.get(); }

    static constexpr uint32_t kWidth = 640, kHeight = 480;

private:
    // Captured when the session is built, before Start can change it.
    bool oldVDiskOnly_ = g_bVDiskOnly.load();
    std::shared_ptr<RecordingSystem> system_ = std::make_shared<RecordingSystem>();
    // Declared after system_ so the system exists when installed, and removed before it on
    // destruction.
    plat::d3d::ScopedRenderSystem install_{system_};
    plat::TestClock clock_{1000};
    enginerun::EngineWindow window_{kWidth, kHeight};
    std::unique_ptr<QelRender> render_;
    std::unique_ptr<QelVDiskMgr> disks_;
    std::unique_ptr<FrkTxtrMgr> textures_;
    std::unique_ptr<FrkMgr> manager_;
};

// Any render not matching a listed class is reported as "point".
const char* PathName(const FrkParticleRender* render) {
    if (dynamic_cast<const FrkModelRender*>(render)) return "model";
    if (dynamic_cast<const FrkDiamondRender*>(render)) return "diamond";
    if (dynamic_cast<const FrkSquareRender*>(render)) return "square";
    if (dynamic_cast<const FrkTriangleRender*>(render)) return "triangle";
    if (dynamic_cast<const FrkRibbonRender*>(render)) return "ribbon";
    return "point";
}

// The path an emitter of the definition is bound to (FrkParticleEmitter::Setup's choice).
const char* PathOfDefinition(const EmitterDef* def) {
    // An asset of kind 2 makes the path "model" whatever the render kind.
    if (frkAssetKind(def->currentFrame) == 2) return "model";
    switch (frkEmitterDefRenderKind(def)) {
    case 0: return "diamond";
    case 1: return "square";
    case 2: return "ribbon";
    case 3: return "triangle";
    default: return "point";
    }
}

// %.9g keeps enough digits to tell floats apart. Example: 0.1f prints as 0.100000001.
std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// What a frame's asset found: a texture file (through the Frk texture manager or the data
// path), the data path's "null3.tga" in its place, a model, or nothing.
const char* Found(const FrkSession& session, const AssetRef& frame) {
    // No handle means the frame found nothing.
    if (!frame.handle) return "none";
    if (frame.kind == 2) return "model";
    const char* file = frkPathFileName(frame.path);
    plat::d3d::BaseTexture* again = session.Textures()->LoadAndNoManaged(AnsiToWide(file));
    if (!again) again = FrkCreateTextureFromFile(std::string(kFrkDataPath) + file, 479);
    if (!again) return "null3";
    again->Release();
    return "texture";
}

// Recursive over child definitions, with two more spaces of indent at each level. Null emitters
// and children are skipped.
void PrintDefinition(const FrkSession& session, const EffectDef* def, const std::string& indent, std::ostream& out) {
    for (int32_t i = 0; i < def->emitterCount; ++i) {
        const EmitterDef* e = def->emitters[i];
        if (!e) continue;
        out << indent << "emitter name=" << (def->sections[i] ? def->sections[i]->name : "") << " kind="
            << frkEmitterDefRenderKind(e) << " path=" << PathOfDefinition(e) << "\n";
        // Also guards against a null frames array with a nonzero count.
        for (int32_t f = 0; f < e->frameCount && e->frames; ++f) {
            const AssetRef& frame = e->frames[f];
            out << indent << "  frame kind=" << frame.kind << " name=" << frame.path << " found=" << Found(session, frame)
                << "\n";
        }
    }
    for (int32_t c = 0; c < def->childCount; ++c) {
        const EffectDef* child = def->children[c];
        if (!child) continue;
        const FrkDataServer::EffectEntry* entry = GetFrkDataServer()->FindEffectByDefinition(child);
        // The name comes from the data server's cache, else from the reference at the same index,
        // else it is empty.
        const char* name = entry ? entry->name.c_str() : (c < def->referenceCount ? def->references[c]->name : "");
        out << indent << "child name=" << name << "\n";
        PrintDefinition(session, child, indent + "  ", out);
    }
}

}  // namespace

int Resolve(const EngineFolders& folders, const std::string& name, std::ostream& out, std::ostream& err) {
    FrkSession session;
    // A nonzero code from Start or Check is the exit code. Checking first gives a missing or
    // malformed root file its own message.
    if (int rc = session.Start(folders, err)) return rc;
    if (int rc = session.Check(name, err)) return rc;
    // A bare effect used only to resolve the definition tree.
    FrkEffect effect(nullptr);
    const EffectDef* def = FrkEffect::ResolveDefinition(&effect, name.c_str());
    if (!def) {
        err << "psbtool: " << name << ": a referenced effect cannot be read or built\n";
        return kMalformed;
    }
    // "cached" tells whether the data server holds the root definition.
    out << "effect name=" << name << " refs=" << def->referenceCount
        << " cached=" << (GetFrkDataServer()->FindEffectByDefinition(def) ? "yes" : "no") << "\n";
    PrintDefinition(session, def, "", out);
    return kOk;
}

namespace {

// The render command's view of a frame: which emitter draws, and every draw it makes.
struct Observer {
    std::ostringstream lines;
    PEmitter* current = nullptr;
    // Each wrapped emitter mapped to its own post-step, so the wrapper can call it.
    std::map<PEmitter*, FrkFn> steps;  // each wrapped emitter's own post-step
};
// Global because the callbacks are plain function pointers with no context argument.
Observer* g_observer = nullptr;

// Emitters not in the map return at once. During the original step, current names this emitter so
// draws are credited to it. The outer value is restored afterwards for nested steps. Model entries
// added to the batch since `first` are printed only when the owner node is visible.
void ObservedStep(PEmitter* emitter, float dt) {
    Observer& o = *g_observer;
    const auto it = o.steps.find(emitter);
    if (it == o.steps.end()) return;
    auto* glue = static_cast<FrkParticleEmitter*>(frkEmitterUserData(emitter));
    auto* model = glue ? dynamic_cast<FrkModelRender*>(glue->m_pRender) : nullptr;
    FrkModelBatch* batch = GetFrkModelBatch();
    const int32_t first = batch->total;
    PEmitter* outer = o.current;
    o.current = emitter;
    // Calls the saved callback through its real signature.
    reinterpret_cast<void (*)(PEmitter*, float)>(it->second)(emitter, dt);
    o.current = outer;
    if (!model || !glue->m_pOwnerNode || !glue->m_pOwnerNode->IsVisibleMark()) return;
    // The model path's entries are given back at its flush: one per particle it drew.
    int32_t drawn = 0;
    // The live-particle count is taken as the number of entries this step added. Printing stops at
    // the batch's capacity.
    for (Particle* p = frkEmitterFirstParticle(emitter); p; p = frkEmitterNextParticle(emitter)) ++drawn;
    for (int32_t i = first; i < first + drawn && i < FrkModelBatch::kEntries; ++i) {
        const FrkModelBatch::Entry& e = batch->entries[i];
        o.lines << "model centre=" << Number(e.centre[0]) << "," << Number(e.centre[1]) << "," << Number(e.centre[2])
                << " size=" << Number(e.size) << " materials=" << (e.model ? e.model->materialCount : 0) << "\n";
    }
}

// Every emitter of the system not yet observed gets the observing post-step around its own.
void ObserveEmitters(PSystem* system, Observer* o) {
    // Called every frame, so emitters that appear later, children among them, are wrapped too.
    if (!system || !system->emitters) return;
    for (FrkLink* l = system->emitters->head; l; l = l->next) {
        auto* e = static_cast<PEmitter*>(static_cast<frkLLNode*>(l)->data);
        if (!e) continue;
        FrkFn step = nullptr;
        frkEmitterGetCallback(e, kFrkCbPostStep, &step);
        // Emitters already wrapped, or with no post-step, are left alone. Wrapping twice would
        // store ObservedStep as its own original and recurse.
        if (step == frkFn(&ObservedStep) || !step) continue;
        o->steps[e] = step;
        frkEmitterSetCallback(e, kFrkCbPostStep, frkFn(&ObservedStep));
    }
}

const char* PrimitiveName(plat::d3d::PrimitiveType type) {
    switch (type) {
    case plat::d3d::PT_POINTLIST: return "pointlist";
    case plat::d3d::PT_TRIANGLELIST: return "trianglelist";
    case plat::d3d::PT_TRIANGLESTRIP: return "trianglestrip";
    default: return "other";
    }
}

uint32_t IndexCount(plat::d3d::PrimitiveType type, uint32_t count) {
    switch (type) {
    // Indices implied by the primitive count. Example: 4 strip triangles give 6 indices, while 4
    // list triangles give 12.
    case plat::d3d::PT_TRIANGLELIST: return count * 3;
    case plat::d3d::PT_TRIANGLESTRIP: return count + 2;
    default: return count;
    }
}

// Prints only indexed draws made during a non-model emitter's step. The model path is printed by
// ObservedStep instead.
void PrintDraw(Observer& o, const plat::d3d::DeviceState& state, const plat::d3d::DrawCall& call) {
    auto* glue = o.current ? static_cast<FrkParticleEmitter*>(frkEmitterUserData(o.current)) : nullptr;
    if (call.kind != plat::d3d::DrawCall::Kind::kIndexed || !glue || !glue->m_pRender ||
        dynamic_cast<FrkModelRender*>(glue->m_pRender))
        return;
    const plat::d3d::StreamBinding& s = state.streams[0];
    o.lines << "flush emitter=" << o.current->name << " path=" << PathName(glue->m_pRender)
            << " vertices=" << call.numVertices << " indices=" << IndexCount(call.type, call.primitiveCount)
            << " primitive=" << PrimitiveName(call.type) << " count=" << call.primitiveCount << "\n";
    if (!s.buffer) return;
    // A stride of 24 or more is read as position (12 bytes), colour (4) and UV (8). Smaller
    // strides are read as position and colour only.
    const bool textured = s.stride >= 24;
    for (uint32_t i = 0; i < call.numVertices; ++i) {
        // Example: offset 0, baseVertex 0, minIndex 4, stride 24 and i 0 give byte 96.
        const uint64_t at = s.offset + (uint64_t(call.baseVertex) + call.minIndex + i) * s.stride;
        // Stops at the first vertex that would run past the buffer's end.
        if (at + (textured ? 24 : 16) > s.buffer->Length()) break;
        float xyz[3], uv[2] = {0, 0};
        uint32_t colour = 0;
        std::memcpy(xyz, s.buffer->Bytes() + at, 12);
        std::memcpy(&colour, s.buffer->Bytes() + at + 12, 4);
        if (textured) std::memcpy(uv, s.buffer->Bytes() + at + 16, 8);
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%08X", colour);
        o.lines << "v " << Number(xyz[0]) << "," << Number(xyz[1]) << "," << Number(xyz[2]) << " " << hex;
        if (textured) o.lines << " " << Number(uv[0]) << "," << Number(uv[1]);
        o.lines << "\n";
    }
}

}  // namespace

int Render(const EngineFolders& folders, const RenderOptions& options, const std::string& name, std::ostream& out,
           std::ostream& err) {
    FrkSession session;
    if (int rc = session.Start(folders, err)) return rc;
    if (int rc = session.Check(name, err)) return rc;
    FrkMgr* manager = session.Manager();
    // Seeded before the node is created, so the same seed repeats the particles.
    plat::CrtSrand(options.seed);
    std::unique_ptr<QelFrkNode> node(manager->CreateFrkNode(name.c_str()));
    if (!node) {
        err << "psbtool: " << name << ": the effect did not load (a reference cannot be read or built)\n";
        return kMalformed;
    }
    // A fixed camera at (0, 10, -30) looking at the origin, handed to the manager for the whole
    // run.
    QelFreeCamera camera(u"psbtool", nullptr);
    camera.SetPosition({0, 10, -30});
    camera.SetLookAt({0, 0, 0});
    camera.Update();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    manager->SetCamera(&camera);
    node->Play();

    Observer observer;
    // Set before any wrapped step can run.
    g_observer = &observer;
    RecordingDevice* backend = session.Backend();
    // The backend keeps no draw log. The hook prints each draw as it comes.
    backend->SetRecording(false);
    backend->drawHook = [&observer](const plat::d3d::DeviceState& state, const plat::d3d::DrawCall& call) {
        PrintDraw(observer, state, call);
    };
    plat::d3d::Device* device = session.Render()->GetDevice();
    // With no system, nothing is wrapped and live prints as 0.
    PSystem* system = manager->GetSystem() ? manager->GetSystem()->m_pSystem : nullptr;
    for (int f = 1; f <= options.steps; ++f) {
        // Before each update, so emitters created in the last step are wrapped before they step.
        ObserveEmitters(system, &observer);
        // Each frame's output holds only that frame's lines.
        observer.lines.str("");
        // Set every frame because ObservedStep prints model entries only for a visible node.
        node->SetVisibleMark(true);
        // The update runs inside a scene so its flushes reach the device and the hook.
        device->BeginScene();
        manager->Update(options.dt);
        device->EndScene();
        out << "frame " << f << " live=" << (system ? frkSystemParticleCount(system) : 0) << "\n" << observer.lines.str();
    }
    // Unhooks the draws and clears the global, then detaches the camera before the node and the
    // local camera go away.
    backend->drawHook = nullptr;
    g_observer = nullptr;
    manager->SetCamera(nullptr);
    node.reset();
    return kOk;
}

}  // namespace psb
