/*
 * Runs the engine headless for a counted number of frames and reports what it drew and heard.
 * RunEngineRun parses the command line into Options with ParseArgs. Run then reads the input and
 * overlay scripts and builds an EngineStart (render system, clock, window, QelApp). It creates the
 * world and camera, mounts and loads interface movies through ToolMovies, and can load a zone,
 * models, effects and previews. Each frame advances the test clock, delivers scripted input, turns
 * trace nodes, calls QelApp::Frame and then runs any due movie invocations. After the last frame
 * it writes anchors, vegetation statistics, screenshots, preview PNGs and the recorded device
 * calls, and clears the window hook before the engine is reset.
 */
#include "enginerun/EngineRun.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/fx/QelFxRayNode.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelApp.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/fx/QelTraceEntity.h"
#include "engine/anim/QelAnimController.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelMeshMgr.h"
#include "common/vdisk/MoDataFile.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/PostingNode.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderEffect.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelSky.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/world/QelActionScriptCallback.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelRenderToTexture.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineOverlay.h"
#include "enginerun/EngineProfiles.h"
#include "enginerun/EngineWindow.h"
#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ClientFolder.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "toolsupport/InvokeArgs.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolPng.h"

namespace enginerun {

using namespace plat::d3d;

namespace {

// Accepts only 1 to 9 decimal digits, so no sign, space or empty text passes, and the largest
// value, 999999999, still fits an int for atoi: "10" gives 10, while "-1" and "1234567890" are
// refused.
bool ParseCount(const std::string& text, int* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::atoi(text.c_str());
    return true;
}

// Text that does not convert to UTF-16 becomes the empty string rather than an error.
MoString Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(u""); }

// The engine log's folder (with its separator) and name.
void SplitLogPath(const std::string& path, MoString* folder, MoString* name) {
    // Splits at the last '/' only and keeps the slash on the folder: "logs/run.txt" gives folder
    // "logs/" and name "run.txt", while "run.txt" gives an empty folder.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *folder = u"";
        *name = Wide(path);
    } else {
        *folder = Wide(path.substr(0, slash + 1));
        *name = Wide(path.substr(slash + 1));
    }
}

bool WriteText(const std::string& path, const std::string& text) {
    plat::File file;
    // Binary mode writes the text byte for byte.
    if (!file.Open(Wide(path), "wb")) return false;
    // written is taken before Close, so the file is closed even after a short write; both must
    // succeed for true.
    const bool written = file.Write(text.data(), 1, text.size()) == text.size();
    return file.Close() && written;
}

// The world's switch of each name SwitchNames lists, in the same order.
uint8_t QelWorld::* const kSwitchFields[] = {
    &QelWorld::m_bTerrain,    &QelWorld::m_bObject,     &QelWorld::m_bExtraScene, &QelWorld::m_bWorldText,
    &QelWorld::m_bNamePad,    &QelWorld::m_bSky,        &QelWorld::m_bWater,      &QelWorld::m_bNoFogNodes,
    &QelWorld::m_bPostProcessing, &QelWorld::m_bQueueHook1, &QelWorld::m_bQueueHook2, &QelWorld::m_bQueueHook3,
    &QelWorld::m_bWireframe,  &QelWorld::m_bNodeShadow, &QelWorld::m_bBlobShadow,
};

// "NAME[@GROUP[@LAYER]]".
bool ParseMovie(const std::string& text, Options* o) {
    Options::Movie movie;
    // The name runs to the first '@', or is the whole text; group and layer keep Options::Movie's
    // defaults when they are absent.
    const size_t first = text.find('@');
    movie.name = text.substr(0, first);
    if (movie.name.empty()) return false;
    if (first != std::string::npos) {
        const size_t second = text.find('@', first + 1);
        int group = 0;
        // With no second '@', second is npos and the length wraps to a huge value that substr
        // clamps to the text's end, so "menu@3" yields group text "3". "menu@" and "menu@@1" yield
        // an empty group, which ParseCount refuses.
        if (!ParseCount(text.substr(first + 1, second - first - 1), &group)) return false;
        movie.group = group;
        if (second != std::string::npos) {
            const std::string layer = text.substr(second + 1);
            // Only the single characters 0 and 1 pass, so layer[0] - '0' is 0 or 1: "menu@3@1"
            // ends with group 3 and layer 1.
            if (layer != "0" && layer != "1") return false;
            movie.layer = layer[0] - '0';
        }
    }
    o->movies.push_back(std::move(movie));
    return true;
}

bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // strtof must consume the whole text and give a finite value. "1.5" passes, "1.5x" leaves end
    // on 'x', and "1e99" overflows to infinity and is refused, as are "nan" and "inf".
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "NAME@X,Y,Z".
bool ParseModel(const std::string& text, std::vector<Options::Model>* into) {
    Options::Model model;
    const size_t at = text.find('@');
    // A missing '@' or an empty name is refused; the same parser serves --model, --effect and
    // --psb.
    if (at == std::string::npos || at == 0) return false;
    model.name = text.substr(0, at);
    float* xyz[3] = {&model.x, &model.y, &model.z};
    size_t start = at + 1;
    for (int i = 0; i < 3; ++i) {
        // The first two coordinates end at a comma and the third at the end of the text.
        // "tree@1,2,3" gives 1, 2, 3. "tree@1,2,3,4" hands "3,4" to ParseFloat and fails, and
        // "tree@1,2" finds no second comma and fails.
        const size_t comma = i < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !ParseFloat(text.substr(start, comma - start), xyz[i])) return false;
        start = comma + 1;
    }
    // Appended only after all three coordinates parse, so a refused text leaves the list
    // unchanged.
    into->push_back(std::move(model));
    return true;
}

// "X,Y,Z" into three floats.
bool ParseXyz(const std::string& text, float* const xyz[3]) {
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // Same field rule as ParseModel without a name: "1,2,3" fills x, y and z in that order.
        const size_t comma = i < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !ParseFloat(text.substr(start, comma - start), xyz[i])) return false;
        start = comma + 1;
    }
    return true;
}

// "X,Y,Z".
bool ParseTrace(const std::string& text, Options* o) {
    Options::Trace trace;
    float* const xyz[3] = {&trace.x, &trace.y, &trace.z};
    if (!ParseXyz(text, xyz)) return false;
    o->traces.push_back(trace);
    return true;
}

// "X1,Y1,Z1:X2,Y2,Z2:TEXTURE".
bool ParseRay(const std::string& text, Options* o) {
    Options::Ray ray;
    const size_t first = text.find(':');
    // second stays npos when there is no first colon, so one test covers both missing separators.
    // A text ending at its second colon has an empty texture and is refused too.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos || second + 1 >= text.size()) return false;
    float* const from[3] = {&ray.from[0], &ray.from[1], &ray.from[2]};
    float* const to[3] = {&ray.to[0], &ray.to[1], &ray.to[2]};
    // "0,0,0:10,0,0:beam" gives from (0,0,0), to (10,0,0) and texture "beam"; the texture is
    // everything after the second colon.
    if (!ParseXyz(text.substr(0, first), from) || !ParseXyz(text.substr(first + 1, second - first - 1), to))
        return false;
    ray.texture = text.substr(second + 1);
    o->rays.push_back(std::move(ray));
    return true;
}

// The effects the run made, released and deleted at the end.
using EffectList = std::vector<QelFxEffectPtr>;

// The mesh steps of the game's start-up: the shader switch (the skinning mode) and the
// meshes' vertex declarations, which the effects that draw meshes (the sky dome's) bind.
// False without the mesh manager.
bool PrepareMeshes(const Options& options, QelRender* render) {
    QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    if (!meshes) return false;
    // The switch needs both no --no-shader and a pixel shader major version of at least 2. Under
    // the ps14 profile the major version is 1, so the switch stays off.
    meshes->SetShaderOn(!options.noShader && render->GetPixelShaderMajor() >= 2);
    meshes->CreateShaderDecl();
    return true;
}

// The game's steps a model scene needs and the models themselves, below a posting node under
// the scene root. A model that does not load is told and left out. The weapon-trace nodes
// are returned for the frames to turn.
std::vector<QelSceneNode*> LoadModels(const Options& options, QelWorld* world, QelRender* render, EffectList* effects,
                                      std::string& err) {
    std::vector<QelSceneNode*> traceNodes;
    // Without the mesh manager nothing is made and an empty list returns, with no message.
    if (!QelMeshMgr::GetInstance()) return traceNodes;
    // The game's start-up step "Init SwordTraceMgr".
    if (QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance()) traces->Init();
    // The result is not needed here because the mesh manager's presence was just checked.
    PrepareMeshes(options, render);
    // The render queue must exist before the posting node below, which is constructed with it.
    world->CreateRenderQueue();
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        QelLight& sun = lights->GetSunLight();
        // A fixed sun, pointing mostly down, with white colour and full alpha in both its colour
        // and base colour.
        QelSunLight::SetDirection(&sun, {-0.3f, -1.0f, 0.6f});
        for (int i = 0; i < 3; ++i) sun.colour[i] = sun.baseColour[i] = 1.0f;
        sun.colour[3] = sun.baseColour[3] = 1.0f;
    }
    world->SetAmbient(0.35f, 0.35f, 0.35f, 1.0f);
    // Taken straight from --shadow-mode; ParseArgs stores only 2 or 3.
    render->m_nShadowMode = options.shadowMode;
    // The scene's objects are updated and walked, as in a zone, unless --switch says otherwise.
    bool objectsGiven = false;
    // Any --switch objects entry, 0 or 1, counts as given; Run has already written its value to
    // the world before this call.
    for (const auto& [switchName, on] : options.switches) objectsGiven = objectsGiven || switchName == "objects";
    if (!objectsGiven) world->m_bObject = 1;
    QelSceneNode* root = world->GetSceneMgr() ? world->GetSceneMgr()->GetRoot() : nullptr;
    // Without a scene root, none of the lists is loaded and an empty list returns.
    if (!root) return traceNodes;
    auto* posting = new PostingNode(u"ModelPosting", world->GetRenderQueue());
    root->AddChild(posting);
    // Counts every --model in order, including ones that fail, so node names follow the command
    // line: the third --model is always Model2.
    int index = 0;
    for (const Options::Model& m : options.models) {
        auto* node = new QelSceneNode(u"Model" + Wide(std::to_string(index++)), world->GetSceneMgr());
        posting->AddChild(node);
        node->SetPosition({m.x, m.y, m.z});
        // The skeleton is attached before the mesh loads. A skeleton failure is reported, but the
        // mesh is still loaded.
        if (!m.skeleton.empty() && !node->AttachBone(Wide(m.skeleton)))
            err += "enginerun: skeleton " + m.skeleton + " did not load\n";
        MoString error;
        if (!node->LoadMeshEntity(Wide(m.name), true, 0, 0, true, false, &error)) {
            err += "enginerun: model " + m.name + " did not load\n";
            continue;
        }
        if (!m.animation.empty()) {
            // A failed animation load leaves the loaded mesh in place, with only a message.
            if (node->GetAnimController()->LoadAndPlay(Wide(m.animation), true))
                node->GetAnimController()->Play();
            else
                err += "enginerun: animation " + m.animation + " did not load\n";
        }
        // A negative modelAlpha leaves the draw setting alone. ParseArgs stores only 0 to 255,
        // which is applied to the node and its children as draw setting 1.
        if (options.modelAlpha >= 0) node->SetDrawSettingRecursive(1, uint16_t(options.modelAlpha));
        // Updated once after loading and placing, before any merge.
        node->Update(false, true);
        if (m.merge) {
            // A mesh with variants carries the half and full levels: the half merges first.
            const bool variants = node->GetMeshMap().size() > 1;
            if (variants) node->MergeMeshEntityByLevel(2, true, false, false);
            node->MergeMeshEntityByLevel(variants ? 1 : 0, true, false, false);
            // The merge counts as refused only when no mask bit is set and there is no merged
            // entity 0; otherwise the merged entities are switched on.
            if (node->GetMergedEntityMask() == 0 && !node->GetMergedEntity(0))
                err += "enginerun: merge of " + m.name + " refused\n";
            else
                node->EnableMergedEntities();
        }
        // Only the first loaded model to reach this point while the world has no blob-shadow node
        // takes it, so later models never replace it.
        if (options.blobShadow && !world->m_pBlobShadowNode) {
            world->m_pBlobShadowNode = node;
            world->m_bBlobShadow = 1;
        }
    }
    // Effects through the effect manager, as the game makes them.
    index = 0;
    for (const Options::Model& e : options.effects) {
        // The manager is looked up for each effect; without it, every effect is reported as not
        // loaded and no node is made.
        QelFxManager* manager = QelFxManager::GetInstance();
        EffectList::value_type effect(manager ? manager->CreateEffect(Wide(e.name)) : nullptr);
        if (!effect) {
            err += "enginerun: effect " + e.name + " did not load\n";
            continue;
        }
        auto* node = new QelSceneNode(u"Effect" + Wide(std::to_string(index++)), world->GetSceneMgr());
        posting->AddChild(node);
        node->SetPosition({e.x, e.y, e.z});
        node->Update(false, true);
        // Attached after the node is placed and updated, then started. The pointer moves into
        // effects, which Run keeps until its frame block closes.
        effect->Attach(node);
        effect->Start();
        effects->push_back(std::move(effect));
    }
    // Particle-library effects as the characters place them: a Frk node below a scene node.
    index = 0;
    for (const Options::Model& p : options.particles) {
        FrkMgr* particles = FrkMgr::GetInstance();
        // The particle name is passed as narrow text, unlike the converted names of models and
        // effects.
        QelFrkNode* frk = particles ? particles->CreateFrkNode(p.name.c_str()) : nullptr;
        if (!frk) {
            err += "enginerun: particle effect " + p.name + " did not load\n";
            continue;
        }
        auto* node = new QelSceneNode(u"Particle" + Wide(std::to_string(index++)), world->GetSceneMgr());
        posting->AddChild(node);
        node->SetPosition({p.x, p.y, p.z});
        node->Update(false, true);
        frk->Attach(node);
        frk->Play();
    }
    // Beams as the characters make them: a ray node under a world node, its ends two nodes.
    index = 0;
    for (const Options::Ray& r : options.rays) {
        // Both end nodes are made and posted before the ray node. If the ray node cannot be made,
        // the end nodes stay in the scene with no ray between them.
        const MoString n = Wide(std::to_string(index++));
        auto* from = new QelSceneNode(u"RayFrom" + n, world->GetSceneMgr());
        auto* to = new QelSceneNode(u"RayTo" + n, world->GetSceneMgr());
        posting->AddChild(from);
        posting->AddChild(to);
        from->SetPosition({r.from[0], r.from[1], r.from[2]});
        to->SetPosition({r.to[0], r.to[1], r.to[2]});
        QelFxRayNode* rays = posting->CreateChildFxRayNode(u"FxRayNode_" + n);
        if (!rays) continue;
        // The 1.0 and 2.0 match the scroll and width the usage text gives for --ray.
        rays->AddFxRayEntityInfo(from, to, Wide(r.texture), 1.0f, 0, 0, 2.0f);
        rays->SetVisible(true);
    }
    index = 0;
    for (const Options::Trace& t : options.traces) {
        auto* node = new QelSceneNode(u"Trace" + Wide(std::to_string(index++)), world->GetSceneMgr());
        posting->AddChild(node);
        node->SetPosition({t.x, t.y, t.z});
        // Every trace uses the same entity name. A node whose entity cannot be made stays posted
        // but is not returned, so it does not turn.
        QelTraceEntity* entity = QelTraceEntity::Create(u"RightTrace");
        if (!entity) continue;
        // The blade runs from (0,5,0) to (0,1,0) in node space; turning the node about z each
        // frame sweeps it.
        entity->SetBladePoints({0.0f, 5.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        node->AttachEntity(entity, true);
        node->Update(false, true);
        traceNodes.push_back(node);
    }
    return traceNodes;
}

// The preview targets as the game's world set-up makes them, each model of --preview loaded
// onto a child of its target's scene root and the target switched on.
void LoadPreviews(const Options& options, QelWorld* world, std::string& err) {
    QelRenderToTexture* targets = world->GetRenderToTexture();
    // Without the render-to-texture object, no target is made and no message is written.
    if (!targets) return;
    // All preview targets are created before any --preview model is loaded.
    targets->CreatePreviewTargets();
    for (const auto& [id, model] : options.previews) {
        QelSceneMgr* scene = targets->GetFirstObject(id);
        QelSceneNode* root = scene ? scene->GetRoot() : nullptr;
        // The child is made at the root's origin with identity rotation and unit scale. A missing
        // scene, a missing root or a failed cast all end in the same message.
        auto* node = root ? dynamic_cast<QelSceneNode*>(root->CreateChildNode(
                                u"Preview" + Wide(std::to_string(id)), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                {1.0f, 1.0f, 1.0f}))
                          : nullptr;
        MoString error;
        if (!node || !node->LoadMeshEntity(Wide(model), true, 0, 0, true, false, &error)) {
            err += "enginerun: preview " + std::to_string(id) + " model " + model + " did not load\n";
            continue;
        }
        // The preview camera orbits the point it looks at: the model's middle goes there.
        node->Update(false, true);
        if (QelCamera* camera = targets->GetCamera(id)) {
            const QelAABB& box = node->GetBoundingBox();
            const QelCamera::Vector3 lookAt = camera->GetLookAt(), middle = box.GetCenter();
            if (std::isfinite(middle.x) && std::isfinite(middle.y) && std::isfinite(middle.z)) {
                const QelCamera::Vector3 at = node->GetPosition();
                // Moves the node by the look-at minus its box centre. With the look-at at (0,0,0),
                // the node at (0,0,0) and a centre at (0,1,0), the node goes to (0,-1,0) and its
                // centre lands on the look-at. A non-finite centre leaves the node in place.
                node->SetPosition({lookAt.x - (middle.x - at.x), lookAt.y - (middle.y - at.y),
                                   lookAt.z - (middle.z - at.z)});
                // Updated again so the node's state follows the move.
                node->Update(false, true);
            }
        }
        // Only a target whose model loaded is switched on.
        targets->SetActive(id, true);
    }
}

bool ParseColor(const std::string& text, uint32_t* out) {
    // Exactly eight hex digits, so strtoul cannot exceed 32 bits and no "0x" prefix or sign
    // passes. "FF102030" becomes 0xFF102030, with alpha in the top byte as Run's channel lambda
    // reads it.
    if (text.size() != 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *out = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

EngineStart::EngineStart(const Setup& setup) {
    std::shared_ptr<RenderSystem> system;
    if (setup.opengl) {
        std::string why;
        // On failure the reason in why becomes part of error_, and the constructor returns with
        // nothing else made.
        system = GlSystem::Open(&why);
        if (!system) {
            error_ = "no OpenGL system (" + why + ")";
            return;
        }
    } else {
        recording_ = std::make_shared<RecordingSystem>();
        // The result is not checked. An unknown name returns false without touching the recording
        // system, which then keeps its own adapter.
        ApplyProfile(setup.profile, *recording_);
        system = recording_;
    }
    // The chosen system is installed before the clock, window and application are made.
    install_ = std::make_unique<ScopedRenderSystem>(system);
    clock_ = std::make_unique<plat::TestClock>(1000);
    window_ = std::make_unique<EngineWindow>(setup.width, setup.height);
    // A window without a handle stops the start with error_ set, before any QelApp exists.
    if (!window_->Handle()) {
        error_ = "cannot create the window";
        return;
    }
    // A windowed device takes the window's client size.
    app_ = std::make_unique<QelApp>(window_->Handle());
    MoString folder, name;
    SplitLogPath(setup.logFile, &folder, &name);
    // The order is log, InitEngine, HDR flag, client-folder mount, then Initialize, so the HDR
    // flag and the mounted archives are in place before Initialize runs.
    app_->CreateLog(name, folder, setup.echoLog, false);
    app_->InitEngine();
    if (setup.hdr) app_->GetRender()->SetHdrEnabled(true);
    // An empty --data mounts nothing.
    if (!setup.data.empty()) toolsupport::MountClientFolder(setup.data);
    app_->Initialize();
    // The game's shader loading step, once the device exists.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) shaders->RestoreDeviceObjects();
    QelRender* render = app_->GetRender();
    // Render states, the frame-rate display and brightness are set after the shaders are restored
    // and before Continue.
    render->SetDefaultRenderStates();
    render->SetFrameRateShown(setup.frameRateShown);
    render->SetScreenBrightness(setup.brightness);
    app_->Continue();
}

// The body runs before any member is destroyed, so the application goes before the window, clock
// and installed render system, whatever the members' declaration order.
EngineStart::~EngineStart() { app_.reset(); }

namespace {

// Takes every waiting message through the window procedure.
void PumpMessages() {
    plat::MSG m;
    // PM_REMOVE takes each message off the queue, so the loop ends once it is empty. Run calls
    // this only in frames that delivered scripted input.
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&m);
        plat::DispatchMessageW(&m);
    }
}

// The movies' log: trace lines to standard output, the player's other messages to standard
// error.
class ToolLog : public GmvLogSink {
public:
    // Messages of this kind go to out; every other kind goes to err.
    static constexpr int kTraceKind = 34;
    ToolLog(std::string& out, std::string& err) : out_(out), err_(err) {}
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        std::string text = plat::VFormatToStringA(format, args);
        // A missing final newline is added: "loaded" becomes "loaded\n", "done\n" is unchanged,
        // and an empty message becomes a blank line.
        if (text.empty() || text.back() != '\n') text += '\n';
        (kind == kTraceKind ? out_ : err_) += text;
    }

private:
    std::string& out_;
    std::string& err_;
};

// The tool's side of the world's interface movies: the archives, the movies by name, their
// commands and the calls into them.
class ToolMovies : public QelActionScriptCallback {
public:
    // The log is created here and held through log_'s counted reference. out and err are the
    // caller's strings and must outlive this object.
    ToolMovies(std::string& out, std::string& err)
        : out_(out), err_(err), log_(GCountedRef<ToolLog>::Adopt(new ToolLog(out, err))) {}
    // The world's loader gets the tool's log.
    void Attach(QelWorld* world) {
        world_ = world;
        // Attach must come before Load, which loads through world_. Without a loader, the log is
        // not assigned.
        if (GmvLoader* loader = world_->GetFlashLoader()) loader->AssignState(State_Log, log_.Get());
    }
    bool MountArchives(const std::vector<std::string>& paths) {
        QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
        for (const std::string& path : paths) {
            // Without the disk manager, every path fails as a missing archive.
            const std::shared_ptr<MoVDFile> mounted = disks ? disks->AddVDisk(Wide(path)) : nullptr;
            if (!mounted) {
                err_ += "enginerun: " + path + ": missing, unreadable or damaged archive\n";
                // The first archive that fails stops the loop; archives before it stay mounted and
                // registered.
                return false;
            }
            const size_t slash = path.find_last_of('/');
            // Registered by base name: "ui/menus.mvd" registers "menus.mvd", and a path with no
            // '/' registers as it stands.
            RegisterMovieArchive(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        }
        return true;
    }
    bool Load(const std::vector<Options::Movie>& movies) {
        for (const Options::Movie& m : movies) {
            // Each movie is loaded with this object as its command handler. The first failure
            // stops the loop, and the movies before it stay loaded.
            QelFlashMovie* movie = world_->LoadFlash(m.name.c_str(), this, true);
            if (!movie) {
                err_ += "enginerun: movie " + m.name + " did not load\n";
                return false;
            }
            movie->SetDrawGroup(m.group);
            movie->SetInputLayer(m.layer);
            // names_ keeps the command-line name of each movie pointer; it is used both to find
            // invocation targets and to name incoming commands.
            names_.emplace_back(movie, m.name);
        }
        return true;
    }
    void Invoke(const Options::Invocation& call) {
        QelFlashMovie* movie = Find(call.movie);
        std::string result;
        // An unknown movie name is not an error: the line is still written with an empty result,
        // as "invoke menu root.show " followed by the newline.
        if (movie)
            result = call.typed ? movie->InvokeTyped(call.path.c_str(), call.format.c_str(),
                                                     toolargs::InvokeValues(call.format, call.args))
                                : movie->Invoke(call.path.c_str());
        out_ += "invoke " + call.movie + " " + call.path + " " + result + "\n";
    }
    bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override {
        // A null command becomes empty text, and arguments are appended only when non-empty:
        // command "open" from movie "menu" with no arguments writes "command menu open".
        std::string line = "command " + NameOf(movie) + " " + (command ? command : "");
        if (arguments && *arguments) line += std::string(" ") + arguments;
        out_ += line + "\n";
        // Returns false for every command.
        return false;
    }

private:
    QelFlashMovie* Find(const std::string& name) const {
        // The first entry with a matching name wins, so of two movies loaded under one name, the
        // earlier one receives the invocations.
        for (const auto& [movie, n] : names_)
            if (n == name) return movie;
        return nullptr;
    }
    std::string NameOf(const QelFlashMovie* movie) const {
        for (const auto& [m, n] : names_)
            if (m == movie) return n;
        // A movie not loaded through Load is named "-".
        return "-";
    }

    // Null until Attach.
    QelWorld* world_ = nullptr;
    std::string& out_;
    std::string& err_;
    GCountedRef<ToolLog> log_;
    // Pairs in load order, searched from the front.
    std::vector<std::pair<QelFlashMovie*, std::string>> names_;
};

}  // namespace

const std::vector<std::string>& SwitchNames() {
    // The first fifteen names match kSwitchFields by index. The last, vegetation, has no field
    // there; Run and LoadZone write it to the world's m_nVegetation instead.
    static const std::vector<std::string> names = {"terrain", "objects", "extra", "worldtext", "namepads",
                                                   "sky",     "water",   "nofog", "post",      "hook1",
                                                   "hook2",   "hook3",   "wireframe", "nodeshadows", "blobshadows",
                                                   "vegetation"};
    return names;
}

const char* Usage() {
    // RunEngineRun writes this text to out for --help and appends it to err after a parse error.
    return "usage: enginerun [--profile sm3|sm2|ps14|nodevice] [--frames N] [--lose-device-at N]\n"
           "                 [--log FILE] [--calls FILE] [--backend recording|gl] [--opengl]\n"
           "                 [--screenshot FILE.jpg] [--png FILE] [--world NAME] [--camera game|free]\n"
           "                 [--switch NAME=0|1]... [--brightness F] [--size WxH] [--clear AARRGGBB]\n"
           "                 [--data FOLDER]\n"
           "                 [--ui FILE.mvd]... [--movie NAME[@GROUP[@LAYER]]]...\n"
           "                 [--invoke FRAME NAME PATH [FORMAT ARG...]]... [--input FILE]\n"
           "                 [--data FOLDER] [--lang CODE] [--overlay FILE]\n"
           "                 [--zone NAME [--zone-data ARCHIVE] [--night] [--eye X,Y,Z] [--look-at X,Y,Z]\n"
           "                  [--far F] [--view-count N] [--sun-time MS]]\n"
           "                 [--model NAME@X,Y,Z [--skeleton NAME] [--animation NAME] [--merge]]... [--model-alpha N]\n"
           "                 [--effect NAME@X,Y,Z]... [--psb NAME@X,Y,Z]... [--ray X1,Y1,Z1:X2,Y2,Z2:TEXTURE]...\n"
           "                 [--shadow-mode 2|3] [--blob-shadow]\n"
           "                 [--trace X,Y,Z]... [--no-shader]\n"
           "                 [--preview ID=MODEL]... [--preview-png ID=FILE]... [--hdr] [--post]\n"
           "                 [--cloud N] [--lake-water N] [--water-on] [--sky MESH]\n"
           "switch names: terrain objects extra worldtext namepads sky water nofog post hook1 hook2\n"
           "              hook3 wireframe nodeshadows blobshadows\n"
           "interface movies:\n"
           "  --ui FILE.mvd   mount the archive and register it for movies\n"
           "  --movie NAME[@GROUP[@LAYER]]\n"
           "                  load the interface movie NAME (\"FlashUI\\NAME.swf\") into the world, given\n"
           "                  the focus, in draw group GROUP (default 1) and input layer LAYER (default 0)\n"
           "  --invoke FRAME NAME PATH [FORMAT ARG...]\n"
           "                  after frame FRAME (from 1) call the function PATH of the movie NAME, with\n"
           "                  the ARGs converted by FORMAT's conversions (%d %f %hf %s %ls %b)\n"
           "  --input FILE    lines \"FRAME EVENT ARGS\" delivered to the window before frame FRAME:\n"
           "                  move X Y, down X Y [left|right|middle], up X Y [left|right|middle],\n"
           "                  click X Y [left|right|middle], dblclick X Y, wheel X Y NOTCHES,\n"
           "                  keydown VK, keyup VK, key VK, char CODEPOINT (client pixels, Windows key\n"
           "                  codes, decimal or 0x hexadecimal, \"#\" starts a comment)\n"
           "world text:\n"
           "  --data FOLDER   mount the client folder's archives for every resource manager\n"
           "  --lang CODE     the name-pad font's language, 0 to 10 (default 2)\n"
           "  --overlay FILE  name pads, balloons and battle messages, one a line: KIND<TAB>X,Y,Z<TAB>TEXT\n"
           "                  [<TAB>KEY=VALUE]...; \"anchor KIND X Y TEXT\" for each after the last frame\n"
           "ground:\n"
           "  --zone NAME     load the zone NAME (NAME.ezo of \"Ezo.mvd\") from the client folder of --data,\n"
           "                  its data archive NAME.mvd (or --zone-data ARCHIVE), and draw its ground\n"
           "  --night         the zone's night files\n"
           "  --vegetation-stats  after the last frame, the tree renderer's statistics of that frame, one\n"
           "                  line a block: \"vegetation BLOCK INSTANCES TEXTURES DRAWS TREES TRIANGLES\"\n"
           "  --no-vegetation without the zone's trees and grass (drawn when the client folder holds the\n"
           "                  tree archive \"Tree_\" + the data archive's name less \".mvd\" + \".mvd\")\n"
           "  --eye X,Y,Z     the camera's position (default 0,200,0; without --zone it places the\n"
           "                  camera of a model scene too)\n"
           "  --look-at X,Y,Z the point the camera looks at (default 100,0,100)\n"
           "  --far F         the camera's far distance and the patches' (default 1500)\n"
           "  --view-count N  the side of the window of patches kept round the viewer (default 11)\n"
           "  --sun-time MS   run the sun cycle each frame from this position of the day (ms)\n"
           "model scenes:\n"
           "  --model NAME@X,Y,Z\n"
           "                  load the mesh NAME (with its detail variants) onto a scene node at X,Y,Z;\n"
           "                  --skeleton NAME and --animation NAME (played looping) apply to it;\n"
           "                  --merge draws its skinned parts as one merged entity\n"
           "  --model-alpha N give the models the draw setting at alpha N (0 to 255)\n"
           "  --effect NAME@X,Y,Z\n"
           "                  create the effect file NAME through the effect manager, attach it to a\n"
           "                  scene node at X,Y,Z and start it\n"
           "  --psb NAME@X,Y,Z\n"
           "                  create a Frk node for the particle effect NAME, attach it to a scene\n"
           "                  node at X,Y,Z and play it\n"
           "  --ray X1,Y1,Z1:X2,Y2,Z2:TEXTURE\n"
           "                  a beam node with one ray from a node at X1,Y1,Z1 to a node at X2,Y2,Z2,\n"
           "                  textured with the effect texture TEXTURE, scrolling at 1.0, width 2.0\n"
           "  --shadow-mode 2|3\n"
           "                  the render device's shadow setting: 3 (the default, as the game's) draws the\n"
           "                  sun's shadow map of the models, 2 leaves it out\n"
           "  --blob-shadow   the first model's node gets the world's blob shadow\n"
           "  --trace X,Y,Z   a weapon trace \"RightTrace\" (blade from 0,1,0 to 0,5,0) on a node at X,Y,Z that\n"
           "                  turns 6 degrees about z each frame\n"
           "  --no-shader     the shader switch off: CPU skinning and the fixed-function cells\n"
           "frame effects:\n"
           "  --preview ID=MODEL\n"
           "                  make the five preview targets as the game does, load MODEL into the scene of\n"
           "                  target ID (3 to 7) where its camera looks, and switch it on\n"
           "  --preview-png ID=FILE\n"
           "                  (OpenGL) write target ID's texture, with its alpha, after the last frame\n"
           "  --hdr           as the game's HDR switch: the render device's HDR flag, the high-dynamic-range\n"
           "                  object in the extra scene manager's HDR branch and the world's post-processing\n"
           "                  switch: the frame goes through the HDR chain\n"
           "  --post          as the game's post-processing switch: the post-process object in the extra\n"
           "                  scene manager's branch, drawn by the no-fog switch: the glow (and the\n"
           "                  accumulation blur when asked)\n"
           "  --cloud N       the render device's cloud setting (0 to 4)\n"
           "  --lake-water N  the render device's lake-water setting (0 to 4; 0 turns the lakes off)\n"
           "  --water-on      the zone's water updated and drawn as after a zone move (the extra scene\n"
           "                  manager's first water-off flag cleared)\n"
           "  --sky MESH      after --zone, the zone's sky dome from the mesh (its file title + \".mmf\")\n"
           "                  with the zone's sky textures, as a zone move makes it\n"
           "standard output: the movies' trace lines, \"command NAME COMMAND ARGS\" for every command\n"
           "                 that reaches the tool's handler, \"invoke NAME PATH RESULT\", in order\n"
           "exit codes: the engine's (0 shut down, 1 no render window, 2 no pixel shader 2.0);\n"
           "3 a file cannot be read or written, OpenGL cannot be opened or a movie does not load,\n"
           "64 bad command line\n";
}

bool ParseArgs(const std::vector<std::string>& args, Options* o, bool* help, std::string* error) {
    *help = false;
    // Arguments are read left to right. Flags that take a value consume the next argument through
    // value, and a repeated single-valued flag overwrites the earlier one.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes args[i + 1] and moves i past it. With no next argument, it sets the error and
        // returns false, so a trailing --frames gives "--frames needs a value".
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            *help = true;
            // Parsing stops at --help: arguments after it are ignored, valid or not.
            return true;
        } else if (a == "--profile") {
            if (!value(&v)) return false;
            bool known = false;
            // Checked against ProfileNames, so ApplyProfile later sees only listed names.
            for (const std::string& name : ProfileNames()) known |= name == v;
            if (!known) {
                *error = "unknown profile " + v;
                return false;
            }
            o->profile = v;
        } else if (a == "--frames" || a == "--lose-device-at") {
            if (!value(&v)) return false;
            int n = 0;
            // Both flags share the count rule, 0 to 999999999, and the ternary below picks the
            // field to store into.
            if (!ParseCount(v, &n)) {
                *error = a + " takes a count, not " + v;
                return false;
            }
            (a == "--frames" ? o->frames : o->loseDeviceAt) = n;
        } else if (a == "--log") {
            if (!value(&o->logFile)) return false;
        } else if (a == "--calls") {
            if (!value(&o->callsFile)) return false;
        } else if (a == "--screenshot") {
            if (!value(&o->screenshot)) return false;
        } else if (a == "--opengl") {
            // --opengl and --backend write the same flag, so the last one given wins.
            o->opengl = true;
        } else if (a == "--backend") {
            if (!value(&v)) return false;
            if (v != "recording" && v != "gl") {
                *error = "unknown backend " + v;
                return false;
            }
            o->opengl = v == "gl";
        } else if (a == "--png") {
            if (!value(&o->png)) return false;
        } else if (a == "--world") {
            if (!value(&o->world)) return false;
            if (o->world.empty()) {
                *error = "--world needs a name";
                return false;
            }
        } else if (a == "--camera") {
            if (!value(&v)) return false;
            if (v != "game" && v != "free") {
                *error = "unknown camera " + v;
                return false;
            }
            o->freeCamera = v == "free";
        } else if (a == "--switch") {
            if (!value(&v)) return false;
            const size_t eq = v.find('=');
            const std::string name = v.substr(0, eq);
            bool known = false;
            for (const std::string& n : SwitchNames()) known |= n == name;
            // Without '=', substr(0, npos) is the whole text, so the name check may pass, but the
            // npos test refuses it. "sky" and "sky=2" both fail.
            if (eq == std::string::npos || !known || (v.substr(eq + 1) != "0" && v.substr(eq + 1) != "1")) {
                *error = "--switch takes NAME=0 or NAME=1 with a switch name, not " + v;
                return false;
            }
            // The check above leaves only "0" or "1" after '=', so v.back() - '0' is 0 or 1:
            // "sky=0" stores ("sky", 0). Repeats are all kept and applied in order, so the last
            // one wins.
            o->switches.emplace_back(name, uint8_t(v.back() - '0'));
        } else if (a == "--brightness") {
            if (!value(&v)) return false;
            if (!ParseFloat(v, &o->brightness)) {
                *error = "--brightness takes a number, not " + v;
                return false;
            }
        } else if (a == "--size") {
            if (!value(&v)) return false;
            if (!toolargs::ParseSize(v, &o->width, &o->height)) {
                *error = "--size takes WxH, not " + v;
                return false;
            }
        } else if (a == "--clear") {
            if (!value(&v)) return false;
            if (!ParseColor(v, &o->clear)) {
                *error = "--clear takes AARRGGBB, not " + v;
                return false;
            }
        } else if (a == "--ui") {
            if (!value(&v)) return false;
            o->uiArchives.push_back(v);
        } else if (a == "--movie") {
            if (!value(&v)) return false;
            if (!ParseMovie(v, o)) {
                *error = "--movie takes NAME[@GROUP[@LAYER]] with a layer of 0 or 1, not " + v;
                return false;
            }
        } else if (a == "--invoke") {
            Options::Invocation call;
            // --invoke reads its three fixed arguments itself: a frame count, then a non-empty
            // movie name and a non-empty path.
            if (i + 3 >= args.size() || !ParseCount(args[i + 1], &call.frame) || args[i + 2].empty() ||
                args[i + 3].empty()) {
                *error = "--invoke takes FRAME NAME PATH [FORMAT ARG...]";
                return false;
            }
            call.movie = args[i + 2];
            call.path = args[i + 3];
            i += 3;
            // A following argument that does not start with "--" is taken as the format.
            // HostFormatConversions then sets how many more arguments are taken, whatever they
            // look like. "--invoke 5 menu root.add %d%s 3 hi" takes frame 5 and path root.add,
            // and, if the format has two conversions, the args "3" and "hi".
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                call.typed = true;
                call.format = args[++i];
                const size_t wanted = HostFormatConversions(call.format.c_str()).size();
                for (size_t k = 0; k < wanted; ++k) {
                    if (i + 1 >= args.size()) {
                        *error = "--invoke " + call.path + ": " + call.format + " takes " + std::to_string(wanted) +
                                 " arguments";
                        return false;
                    }
                    call.args.push_back(args[++i]);
                }
            }
            o->invocations.push_back(std::move(call));
        } else if (a == "--model") {
            if (!value(&v)) return false;
            if (!ParseModel(v, &o->models)) {
                *error = "--model takes NAME@X,Y,Z, not " + v;
                return false;
            }
        } else if (a == "--effect") {
            if (!value(&v)) return false;
            if (!ParseModel(v, &o->effects)) {
                *error = "--effect takes NAME@X,Y,Z, not " + v;
                return false;
            }
        } else if (a == "--psb") {
            if (!value(&v)) return false;
            if (!ParseModel(v, &o->particles)) {
                *error = "--psb takes NAME@X,Y,Z, not " + v;
                return false;
            }
        } else if (a == "--merge") {
            // --merge, --skeleton and --animation change the most recent --model, so before any
            // --model they are errors.
            if (o->models.empty()) {
                *error = a + " follows a --model";
                return false;
            }
            o->models.back().merge = true;
        } else if (a == "--skeleton" || a == "--animation") {
            if (!value(&v)) return false;
            if (o->models.empty()) {
                *error = a + " follows a --model";
                return false;
            }
            (a == "--skeleton" ? o->models.back().skeleton : o->models.back().animation) = v;
        } else if (a == "--model-alpha") {
            int n = 0;
            if (!value(&v)) return false;
            // ParseCount already bars negatives, so the accepted range is 0 to 255.
            if (!ParseCount(v, &n) || n > 255) {
                *error = "--model-alpha takes 0 to 255, not " + v;
                return false;
            }
            o->modelAlpha = n;
        } else if (a == "--shadow-mode") {
            if (!value(&v)) return false;
            if (v != "2" && v != "3") {
                *error = "--shadow-mode takes 2 or 3, not " + v;
                return false;
            }
            o->shadowMode = v == "2" ? 2 : 3;
        } else if (a == "--blob-shadow") {
            o->blobShadow = true;
        } else if (a == "--preview" || a == "--preview-png") {
            if (!value(&v)) return false;
            const size_t eq = v.find('=');
            int id = 0;
            // The ID can be any count, and the text after '=' must be non-empty: "4=hero" stores
            // (4, "hero") in previews or previewPngs, depending on the flag.
            if (eq == std::string::npos || !ParseCount(v.substr(0, eq), &id) || eq + 1 == v.size()) {
                *error = a + " takes ID=" + (a == "--preview" ? "MODEL" : "FILE") + ", not " + v;
                return false;
            }
            (a == "--preview" ? o->previews : o->previewPngs).emplace_back(id, v.substr(eq + 1));
        } else if (a == "--hdr") {
            o->hdr = true;
        } else if (a == "--post") {
            o->post = true;
        } else if (a == "--cloud" || a == "--lake-water") {
            if (!value(&v)) return false;
            int n = 0;
            // Run applies cloud and lakeWater only when they are 0 or more.
            if (!ParseCount(v, &n) || n > 4) {
                *error = a + " takes 0 to 4, not " + v;
                return false;
            }
            (a == "--cloud" ? o->cloud : o->lakeWater) = n;
        } else if (a == "--water-on") {
            o->waterOn = true;
        } else if (a == "--sky") {
            if (!value(&o->sky)) return false;
        } else if (a == "--no-shader") {
            o->noShader = true;
        } else if (a == "--ray") {
            if (!value(&v)) return false;
            if (!ParseRay(v, o)) {
                *error = "--ray takes X1,Y1,Z1:X2,Y2,Z2:TEXTURE, not " + v;
                return false;
            }
        } else if (a == "--trace") {
            if (!value(&v)) return false;
            if (!ParseTrace(v, o)) {
                *error = "--trace takes X,Y,Z, not " + v;
                return false;
            }
        } else if (a == "--input") {
            if (!value(&o->inputFile)) return false;
        } else if (a == "--data") {
            if (!value(&o->dataFolder)) return false;
        } else if (a == "--zone") {
            if (!value(&o->zone)) return false;
        } else if (a == "--zone-data") {
            if (!value(&o->zoneData)) return false;
        } else if (a == "--night") {
            o->night = true;
        } else if (a == "--no-vegetation") {
            o->vegetation = false;
        } else if (a == "--vegetation-stats") {
            o->vegetationStats = true;
        } else if (a == "--eye" || a == "--look-at") {
            if (!value(&v)) return false;
            // Either flag sets cameraPlaced, which Run uses to place the camera when there is no
            // zone.
            float* out = a == "--eye" ? o->eye : o->lookAt;
            o->cameraPlaced = true;
            size_t start = 0;
            for (int k = 0; k < 3; ++k) {
                const size_t comma = v.find(',', start);
                const bool last = k == 2;
                // Needs a comma after each of the first two numbers and none after the third.
                // "1,2,3" passes, "1,2" fails at the second field, and "1,2,3,4" fails at the
                // third, which runs to the end of the text.
                if ((comma == std::string::npos) != last ||
                    !ParseFloat(v.substr(start, last ? std::string::npos : comma - start), &out[k])) {
                    *error = a + " takes X,Y,Z, not " + v;
                    return false;
                }
                start = comma + 1;
            }
        } else if (a == "--far") {
            if (!value(&v)) return false;
            // ParseFloat already refuses infinities and NaN; the distance must also be strictly
            // positive.
            if (!ParseFloat(v, &o->farDistance) || !(o->farDistance > 0.0f)) {
                *error = "--far takes a distance above 0, not " + v;
                return false;
            }
        } else if (a == "--sun-time") {
            int n = 0;
            if (!value(&v)) return false;
            if (!ParseCount(v, &n)) {
                *error = "--sun-time takes milliseconds, not " + v;
                return false;
            }
            o->sunTime = n;
        } else if (a == "--view-count") {
            int n = 0;
            if (!value(&v)) return false;
            if (!ParseCount(v, &n) || n < 1 || n > 31) {
                *error = "--view-count takes a count of 1 to 31, not " + v;
                return false;
            }
            o->viewCount = uint32_t(n);
        } else if (a == "--overlay") {
            if (!value(&o->overlayFile)) return false;
        } else if (a == "--lang") {
            int n = 0;
            if (!value(&v)) return false;
            if (!ParseCount(v, &n) || n > 10) {
                *error = "--lang takes a language code of 0 to 10, not " + v;
                return false;
            }
            o->language = n;
        } else {
            *error = "unknown argument " + a;
            return false;
        }
    }
    // The cross-checks run after every argument is read, so flag order does not matter for them.
    if (!o->sky.empty() && o->zone.empty()) {
        *error = "--sky needs --zone";
        return false;
    }
    if (!o->zone.empty() && o->dataFolder.empty()) {
        *error = "--zone needs --data";
        return false;
    }
    if (!o->png.empty() && !o->opengl) {
        *error = "--png needs --backend gl";
        return false;
    }
    if (!o->previewPngs.empty() && !o->opengl) {
        *error = "--preview-png needs --backend gl";
        return false;
    }
    return true;
}

// The zone-load control's sky steps of a zone move: the dome made from the mesh, the zone's
// sky update value -1, and the zone's three sky textures on the dome's layers.
static void MakeSky(QelWorld* world, const Options& options) {
    // Called only after LoadZone succeeded, which required the terrain scene manager, so terrain
    // is not null here. A missing zone or sky object skips the later steps.
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    terrain->CreateSky(Wide(options.sky));
    QelTZone* zone = terrain->GetZone().GetPtr();
    if (zone) zone->m_fSkyUpdate = -1.0f;
    if (QelSky* sky = terrain->GetSkyCloud(); sky && zone)
        sky->SetSkyDome(terrain->m_pSkyDome, zone->m_strSkyTexture1, zone->m_strSkyTexture2, zone->m_strSkyTexture3);
}

// What the game zone does with the world's terrain at a zone move, in the tool: the loader
// attached, the zone's data archive mounted with its terrain and texture folders, the zone
// set from the client folder's "Ezo.mvd" at the eye, its information, the window and the
// distances, every placed object made, and the terrain switched on.
static bool LoadZone(QelApp& app, QelWorld* world, const Options& options) {
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!terrain || !disks) return false;
    // Unthreaded: every frame's patch requests are answered within the frame.
    app.GetEngine()->AttachBgLoader(0);
    std::string folder = options.dataFolder;
    // Slashes become backslashes for the engine's paths: "client/game" gives the data folder
    // "client\game\Data\".
    for (char& c : folder)
        if (c == '/') c = '\\';
    const MoString data = Wide(folder) + u"\\Data\\";
    const MoString name = Wide(options.zone);
    // Without --zone-data, the archive is the zone name plus ".mvd": zone "Field" mounts
    // "Field.mvd" from the Data folder.
    const MoString archive = options.zoneData.empty() ? name + u".mvd" : Wide(options.zoneData);
    std::shared_ptr<MoVDFile> zoneData = disks->AddVDisk(data + archive);
    // An archive that does not mount fails the load before any search folder or terrain setting is
    // changed.
    if (!zoneData) return false;
    if (QelTZoneMgr* zones = QelTZoneMgr::GetInstance()) zones->AddSearchDir(zoneData, u"vdisk root\\zoneterrain\\");
    if (QelTerrainTxtrMgr* textures = QelTerrainTxtrMgr::GetInstance())
        for (const char16_t* sub : {u"texture\\", u"combinealpha\\", u"totalmap\\", u"totalnormalspec\\"})
            textures->AddSearchDir(zoneData, MoString(u"vdisk root\\zoneterraintexture\\") + sub);
    // The zone's trees, as the world set-up and a zone move give them: the tree shaders from
    // "ShaderObject.mvd", the zone's tree archive mounted and registered, its folder set.
    Dendra::CDendraRenderer* trees = options.vegetation ? world->GetDendraRenderer() : nullptr;
    // The tree archive is "Tree_" plus the tree set name plus ".mvd" in the same Data folder.
    // Trees are dropped when --no-vegetation is given, the world has no tree renderer, or that
    // archive does not test as present; the zone still loads without them.
    const MoString treeSet = Dendra::CDendraRenderer::TreeSetName(archive);
    const MoString treeArchive = data + u"Tree_" + treeSet + u".mvd";
    if (trees && !disks->TestVDisk(treeArchive)) trees = nullptr;
    if (trees) {
        // The tree shaders come from the already mounted ShaderObject.mvd and load before the tree
        // archive is mounted and its folder is set.
        RegisterVDisk(disks->FindVDisk(u"ShaderObject.mvd"));
        Dendra::CDendraRenderer::CheckAlphaToCoverageSupport();
        trees->LoadShader(false);
        RegisterVDisk(disks->AddVDisk(treeArchive));
        trees->SetTextureFolder(plat::Utf16ToUtf8Lossy(treeSet).c_str());
    }
    // The data folder and view count are set before SetZone is given "NAME.ezo".
    terrain->m_strDataFolder = data;
    terrain->SetViewPatchCnt(options.viewCount);
    terrain->SetZone(name + u".ezo", options.night);
    // A zone file that does not load fails here, after the archive and search folders are in
    // place.
    if (!terrain->GetZone()) return false;
    // The map position of the eye needs the zone's depth: the patches round it load now.
    terrain->m_vStartMapPos = terrain->WorldToMapPos({options.eye[0], options.eye[1], options.eye[2]});
    terrain->LoadAroundMapPos(terrain->m_vStartMapPos);
    terrain->LoadZoneInfo(archive, data, true);
    // The zone's masks and sounds, as a zone move loads them.
    const MoString lower = ToLowerString(name);
    terrain->LoadMask(lower + u".msk", options.night);
    terrain->LoadEnvSound(lower + u".esd", options.night);
    terrain->LoadTownMask(lower + u".tmk", options.night);
    terrain->LoadGrassMask(lower + u".gmk", options.night);
    // The far distance is set before FinishAllPatches, and the terrain and world switches are
    // turned on only after it.
    terrain->SetPatchFarDist(options.farDistance);
    terrain->FinishAllPatches();
    terrain->m_bActive = 1;
    world->m_bTerrain = 1;
    if (trees) {
        // The forest is built after the patches are finished, and vegetation is then turned on.
        trees->BuildForest();
        trees->ResetWind();
        trees->RequestRefresh();
        world->m_nVegetation = 1;
    }
    // A vegetation word given on the command line stands.
    for (const auto& [switchName, on] : options.switches)
        if (switchName == "vegetation") world->m_nVegetation = on;
    return true;
}

int Run(const Options& options, std::string& out, std::string& err) {
    // The input file is read before anything starts.
    std::vector<plat::headless::ScriptedInput> input;
    if (!options.inputFile.empty()) {
        std::string text;
        if (!toolfiles::ReadWholeFile(options.inputFile, &text)) {
            err += "enginerun: " + options.inputFile + ": " + toolfiles::WhyUnreadable(options.inputFile) + "\n";
            // An unreadable input file ends the run with kFailureExit before the engine starts.
            return kFailureExit;
        }
        size_t line = 0;
        std::string why;
        if (!plat::headless::ParseScriptedInput(text, &input, &line, &why)) {
            // The message names the failing line, as "input.txt:7: " followed by the reason.
            err += "enginerun: " + options.inputFile + ":" + std::to_string(line) + ": " + why + "\n";
            return kFailureExit;
        }
        // The run counts frames, not the client's time: nothing here would hold the events
        // behind an await.
        for (const plat::headless::ScriptedInput& e : input)
            if (e.kind == plat::headless::ScriptedInput::Kind::Await) {
                err += "enginerun: " + options.inputFile + ": await is not taken by a run of counted frames\n";
                return kFailureExit;
            }
    }
    std::vector<OverlayLine> overlay;
    if (!options.overlayFile.empty()) {
        std::string text;
        if (!toolfiles::ReadWholeFile(options.overlayFile, &text)) {
            err += "enginerun: " + options.overlayFile + ": " + toolfiles::WhyUnreadable(options.overlayFile) + "\n";
            return kFailureExit;
        }
        size_t line = 0;
        std::string why;
        if (!ParseOverlay(text, &overlay, &line, &why)) {
            err += "enginerun: " + options.overlayFile + ":" + std::to_string(line) + ": " + why + "\n";
            // A malformed overlay returns kUsageExit, while an unreadable one returns
            // kFailureExit.
            return kUsageExit;
        }
    }
    // The movie player's system lives longer than the render device and its movie renderer.
    std::optional<GSystem> kernel;
    // kernel owns a GSystem only when none exists yet. Declared before engine, it is destroyed on
    // return, after engine.reset().
    if (!GSystem::IsInitialized()) kernel.emplace();

    EngineStart::Setup setup;
    setup.opengl = options.opengl;
    setup.profile = options.profile;
    setup.width = options.width;
    setup.height = options.height;
    setup.logFile = options.logFile;
    setup.data = options.dataFolder;
    // The frame-rate display is on only with OpenGL.
    setup.frameRateShown = options.opengl;
    setup.brightness = options.brightness;
    setup.hdr = options.hdr;
    // The movies' handler outlives the world, whose movies it hears from to the end.
    ToolMovies movies(out, err);
    // Held in an optional so it can be reset explicitly at the end, while movies and kernel are
    // still alive.
    std::optional<EngineStart> engine;
    engine.emplace(setup);
    if (!engine->Started()) {
        err += "enginerun: " + engine->Error() + "\n";
        return kFailureExit;
    }
    int status = 0;
    {
        QelApp& app = engine->App();
        QelRender* render = app.GetRender();
        plat::TestClock& clock = engine->Clock();

        // The name-pad font of the language is loaded with the world's GUI root.
        if (QelUIFontMgr* fonts = QelUIFontMgr::GetInstance()) fonts->SetLanguage(options.language);
        // The world as the game makes it, with its switches and a camera in viewport 0.
        QelWorld* world = app.GetEngine()->CreateWorld(Wide(options.world));
        // Applies each --switch in command-line order by its index in SwitchNames, so a later
        // entry of the same name overwrites an earlier one. The loop bound is kSwitchFields'
        // fifteen entries, so vegetation never matches here.
        for (const auto& [switchName, on] : options.switches)
            for (size_t i = 0; i < std::size(kSwitchFields); ++i)
                if (SwitchNames()[i] == switchName) world->*kSwitchFields[i] = on;
        // vegetation is written here; LoadZone may write it again after building trees.
        for (const auto& [switchName, on] : options.switches)
            if (switchName == "vegetation") world->m_nVegetation = on;
        QelCamera* camera = nullptr;
        if (options.freeCamera) {
            // The free camera starts at (0,10,-30) aimed at the origin; the game camera is only
            // aimed at the origin. A zone, --eye or --look-at may move either one below.
            QelFreeCamera* free = world->GetFreeCamera(u"FirstPerson Camera");
            free->SetPosition({0.0f, 10.0f, -30.0f});
            free->SetLookAt({0.0f, 0.0f, 0.0f});
            camera = free;
        } else {
            QelGameCamera* game = world->GetGameCamera(u"GameCamera");
            game->SetLookAt({0.0f, 0.0f, 0.0f});
            camera = game;
        }
        // The viewport before the camera is placed: making it marks the camera's view for
        // rebuilding, and a game camera rebuilds a marked view by swinging round its target.
        QelRenderWindow* defaultWindow = app.GetDefaultRenderWindow();
        QelViewport* viewport = defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
        // Reads one byte of the AARRGGBB value as 0 to 1. For 0xFF102030, channel(16) is 16/255 ≈
        // 0.063 red, channel(8) is 32/255 ≈ 0.125 green, channel(0) is 48/255 ≈ 0.188 blue, and
        // channel(24) is 1.0 alpha.
        auto channel = [&](int shift) { return float((options.clear >> shift) & 0xFF) / 255.0f; };
        viewport->SetClearColor(channel(16), channel(8), channel(0), channel(24));
        if (!options.zone.empty()) {
            const plat::d3dx::Vector3 eye{options.eye[0], options.eye[1], options.eye[2]};
            const plat::d3dx::Vector3 target{options.lookAt[0], options.lookAt[1], options.lookAt[2]};
            // The sky dome's meshes take their declarations as they load.
            PrepareMeshes(options, render);
            // A failed zone sets kFailureExit, but the camera is still placed. The non-zero status
            // then skips models, previews, the frames, the screenshot and the PNG.
            if (!LoadZone(app, world, options)) {
                err += "enginerun: the zone " + options.zone + " does not load\n";
                status = kFailureExit;
            } else if (!options.sky.empty()) {
                MakeSky(world, options);
            }
            // The position again after the look-at: the game camera then builds its view from
            // both and stays at the eye given (a look-at alone would swing it round its target
            // to its own distance, out of a lake the eye is put in); the free camera aims from
            // the position it has.
            camera->SetPosition(eye);
            camera->SetLookAt(target);
            camera->SetPosition(eye);
            // The aspect comes from the window size: 800x600 gives about 1.333. The near distance
            // is 1.0, and the far distance is passed twice.
            camera->SetProjection(QelCamera::kDefaultFieldOfView, float(options.width) / float(options.height), 1.0f,
                                  options.farDistance, options.farDistance);
        } else if (options.cameraPlaced) {
            // Without a zone, the camera is placed only when --eye or --look-at was given; the one
            // not given keeps its Options default.
            camera->SetPosition({options.eye[0], options.eye[1], options.eye[2]});
            camera->SetLookAt({options.lookAt[0], options.lookAt[1], options.lookAt[2]});
        }

        // Must come before Load below, which uses the world set here.
        movies.Attach(world);
        // The hook captures the world pointer, and Run removes it before the engine is reset.
        engine->Window().SetMessageHook([world](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l)
                                  -> std::optional<plat::LRESULT> {
            // As the game's window: the input-method filter first, then the message hook.
            const int32_t answer = QelWorld::OnGfxMsgProcIME(world, m, w, l, h);
            // Answer 1 ends handling with result 0. Answer 2 returns no result and skips the
            // world's mouse handler. Any other answer also passes the message to OnMouseMessage.
            if (answer == 1) return 0;
            if (answer == 2) return std::nullopt;
            world->OnMouseMessage(h, m, w, l);
            return std::nullopt;
        });
        // Mounting runs first, and a mount failure skips Load by short-circuit; either failure
        // sets kFailureExit.
        if (!movies.MountArchives(options.uiArchives) || !movies.Load(options.movies)) status = kFailureExit;
        std::vector<QelSceneNode*> traceNodes;
        EffectList effects;
        // Runs only when some model-scene list is non-empty; previews alone are enough.
        if (status == 0 && (!options.models.empty() || !options.traces.empty() || !options.previews.empty() ||
                            !options.effects.empty() || !options.rays.empty() || !options.particles.empty()))
            traceNodes = LoadModels(options, world, render, &effects, err);
        // Previews load after the model scene and its mesh preparation.
        if (status == 0 && !options.previews.empty()) LoadPreviews(options, world, err);
        // The screen effects as the game switches them on: into the extra scene manager's
        // branches, drawn by the world's frame.
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance(); shaders && world->GetExtSceneMgr()) {
            QelExtSceneMgr* ext = world->GetExtSceneMgr();
            if (options.hdr)
                if (QelShaderEffect* hdr = shaders->CreateShaderEffect(QelShaderMgr::kHDREffect)) {
                    ext->ToggleHDR(hdr);
                    // HDR also sets the world's post-processing switch, and --post sets the no-fog
                    // switch. Both override any --switch value given for them, since the switches
                    // were applied earlier.
                    world->m_bPostProcessing = 1;
                }
            if (options.post)
                if (QelShaderEffect* post = shaders->CreateShaderEffect(QelShaderMgr::kPostProcessEffect)) {
                    ext->TogglePostProcess(post);
                    world->m_bNoFogNodes = 1;
                }
        }
        // A negative value leaves the device's setting as it is; ParseArgs stores only 0 to 4.
        if (options.cloud >= 0) render->m_nCloud = options.cloud;
        if (options.lakeWater >= 0) render->m_nLakeWater = options.lakeWater;
        if (options.waterOn && world->GetExtSceneMgr()) world->GetExtSceneMgr()->m_bWaterOff1 = 0;
        std::optional<OverlayScene> scene;
        if (!overlay.empty()) {
            // The entities reach the world-text pass through the scene walk, which runs with
            // the objects on, as in a zone, unless --switch says otherwise.
            bool objectsGiven = false;
            for (const auto& [switchName, on] : options.switches) objectsGiven = objectsGiven || switchName == "objects";
            if (!objectsGiven) world->m_bObject = 1;
            scene.emplace(world, overlay);
        }

        // Device loss, reset and the calls file all need this backend, and without it each is
        // skipped.
        RecordingDevice* backend = engine->RecordingBackend();
        uint64_t shown = 0;
        // The loop stops early on any non-zero status. Frames count from 0 here, but from 1 in the
        // input and invocation scripts.
        for (int frame = 0; status == 0 && frame < options.frames; ++frame) {
            if (backend && frame == options.loseDeviceAt) backend->LoseDevice();
            // --lose-device-at 3 loses the device before frame index 3, the fourth frame, and
            // allows its reset before the fifth. A negative value never loses the device, and the
            // >= 0 test stops -1 + 1 = 0 from matching frame 0.
            if (backend && options.loseDeviceAt >= 0 && frame == options.loseDeviceAt + 1) backend->AllowReset();
            // 60 frames a second on a millisecond clock.
            const uint64_t next = uint64_t(frame + 1) * 1000 / 60;
            clock.Advance(next - shown);
            shown = next;
            // The input of the frame (counted from 1) reaches the window before it runs.
            bool delivered = false;
            for (const plat::headless::ScriptedInput& e : input)
                if (int(e.when) == frame + 1) {
                    plat::headless::DeliverScriptedInput(engine->Window().Handle(), e);
                    delivered = true;
                }
            if (delivered) PumpMessages();
            if (scene) scene->BeforeFrame(frame);
            // The weapon-trace nodes swing as an arm would: 6 degrees about z a frame.
            for (QelSceneNode* node : traceNodes) {
                // 6 degrees is about 0.1047 radians, so 60 frames make a full turn.
                node->Rotate({0.0f, 0.0f, 1.0f}, 6.0f * 3.14159265f / 180.0f);
                node->Update(false, true);
            }
            // The game zone's clock: the cycle position plus the frames' time.
            if (!options.zone.empty() && options.sunTime >= 0)
                if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
                    lights->m_nCycleStart = 0;
                    // The cycle start is zeroed and the sun is set to --sun-time plus the clock's
                    // milliseconds: --sun-time 5000 at frame index 59 gives 6000.
                    lights->UpdateSun(uint32_t(options.sunTime) + uint32_t(next));
                }
            // The grass grows round the local player; in the tool the look-at point stands in.
            if (!options.zone.empty())
                if (Dendra::CDendraRenderer* trees = world->GetDendraRenderer())
                    for (int i = 0; i < 3; ++i) trees->m_afGrassCentre[i] = options.lookAt[i];
            app.Frame();
            for (const Options::Invocation& call : options.invocations)
                if (call.frame == frame + 1) movies.Invoke(call);
        }
        // Anchors are taken with the camera as it stands after the last frame.
        if (scene) out += scene->Anchors(camera);
        if (options.vegetationStats)
            if (Dendra::CDendraRenderer* trees = world->GetDendraRenderer()) {
                // Names for the statistic blocks in index order; NUM_BLOCKS fixes their count.
                static const char* const kBlocks[Dendra::SForestRenderStats::NUM_BLOCKS] = {
                    "branches", "fronds", "leaf-cards", "leaf-meshes", "block4", "billboards", "block6", "grass",
                    "block8"};
                const auto& counts = trees->Stats().m_aanCounts;
                for (int b = 0; b < Dendra::SForestRenderStats::NUM_BLOCKS; ++b) {
                    out += std::string("vegetation ") + kBlocks[b];
                    // Each block prints its counts in array order, which the usage text gives as
                    // INSTANCES TEXTURES DRAWS TREES TRIANGLES.
                    for (int32_t v : counts[b]) out += " " + std::to_string(v);
                    out += "\n";
                }
            }
        // The last frame stays in the back buffer after its present.
        if (status == 0 && !options.screenshot.empty()) {
            // Saved as JPEG from the default window's colour surface, with either backend.
            const Result r = plat::d3dx::SaveSurfaceToFile(Wide(options.screenshot), plat::d3dx::IFF_JPG,
                                                           defaultWindow->GetColorSurface(), nullptr, nullptr);
            if (Failed(r)) {
                err += "enginerun: cannot write " + options.screenshot + ": " +
                       toolfiles::WhyUnwritable(options.screenshot) + "\n";
                status = kFailureExit;
            }
        }
        // ParseArgs allows --png only with OpenGL; the device's back buffer is read after the last
        // present.
        if (status == 0 && !options.png.empty() && !toolpng::WriteBackBufferPng(render->GetDevice(), options.png)) {
            err += "enginerun: cannot write " + options.png + ": " + toolfiles::WhyUnwritable(options.png) + "\n";
            status = kFailureExit;
        }
        // Preview PNGs are written even after an earlier failure. Each missing texture or failed
        // write is reported, and the remaining targets continue.
        for (const auto& [id, file] : options.previewPngs) {
            QelRenderToTexture* targets = world->GetRenderToTexture();
            Texture* texture = targets ? targets->GetTexture(id) : nullptr;
            Surface* surface = nullptr;
            if (!texture || Failed(texture->GetSurfaceLevel(0, &surface))) {
                err += "enginerun: preview " + std::to_string(id) + " has no texture\n";
                status = kFailureExit;
                continue;
            }
            const bool written = toolpng::WriteSurfacePng(render->GetDevice(), surface, file, false);
            // The surface level is released after writing, whether or not the write succeeded.
            surface->Release();
            if (!written) {
                err += "enginerun: cannot write " + file + ": " + toolfiles::WhyUnwritable(file) + "\n";
                status = kFailureExit;
            }
        }
        if (backend && !options.callsFile.empty()) {
            std::string text;
            // One recorded call per line, in recording order.
            for (const std::string& call : backend->Calls()) text += call + "\n";
            if (!WriteText(options.callsFile, text)) {
                err += "enginerun: cannot write " + options.callsFile + ": " +
                       toolfiles::WhyUnwritable(options.callsFile, errno) + "\n";
                status = kFailureExit;
            }
        }
        // The hook captures world, so it is cleared here, before the engine is reset.
        engine->Window().SetMessageHook(nullptr);
    }
    // The engine goes before ClearMovieArchives, and before movies and kernel, which are destroyed
    // on return.
    engine.reset();
    ClearMovieArchives();
    return status;
}

int RunEngineRun(const std::vector<std::string>& args, std::string& out, std::string& err) {
    Options options;
    bool help = false;
    std::string error;
    // A parse error writes "enginerun: ", the reason and the usage to err and returns kUsageExit.
    // --help writes the usage to out and returns 0 without running.
    if (!ParseArgs(args, &options, &help, &error)) {
        err += "enginerun: " + error + "\n" + Usage();
        return kUsageExit;
    }
    if (help) {
        out += Usage();
        return 0;
    }
    return Run(options, out, err);
}

}  // namespace enginerun
