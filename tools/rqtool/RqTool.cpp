/*
 * Runs the two rqtool commands on a scene text. RunRqTool checks the command line, reads the file
 * and passes the text to RouteScene or DrawScene. Both parse it with ParseScene, then build a
 * scene node plus a test entity or mesh for each entity line and add it to a render queue.
 * RouteScene asks the shader queue where each piece landed and prints one line per entity or
 * sub-mesh. DrawScene brings up the engine on the recording backend and renders one frame. It then
 * pairs the recorded calls with pieces through notes that DrawMesh writes into the call list,
 * using a sub-mesh-to-cell map that MapCells builds before the frame.
 */
#include "rqtool/RqTool.h"

#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "common/string/MoString.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/fx/QelFixedRenderCell.h"
#include "engine/fx/QelGpuRenderCell.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "rqtool/RqDoubles.h"
#include "rqtool/RqScene.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"
#include "toolsupport/ToolDevice.h"
#include "toolsupport/ToolFiles.h"

namespace rqtool {
namespace {

using namespace plat::d3d;

const char kUsage[] =
    "usage: rqtool route FILE\n"
    "       rqtool draw [--no-shader] FILE\n"
    "route prints where the shader render queue puts each piece of the scene in FILE; draw runs the\n"
    "scene through the queue and its render cells on the recording backend and prints each effect\n"
    "pass switch and each draw in call order (--no-shader: the fixed-function queue and cells)\n"
    "exit codes: 0 done, 1 the file cannot be read or a line is malformed (one line on standard error),\n"
    "            2 bad command line\n";

// A scratch device for the run's bump texture, and the render device.
class Environment {
public:
    Environment() {
        if (Device* device = device_.Get())
            device->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &bump_, nullptr);
    }
    // Runs before the members are destroyed, so the texture is released while the scratch device
    // it came from still exists.
    ~Environment() { SafeRelease(bump_); }
    QelRender& Render() { return render_; }
    BaseTexture* BumpTexture() const { return bump_; }

private:
    tooldevice::ScratchDevice device_;
    QelRender render_;
    Texture* bump_ = nullptr;
};

// One entity of the scene with what it hangs on.
struct Built {
    std::unique_ptr<QelSceneNode> node;
    std::unique_ptr<QelSceneNode> fxNode;
    // Declared last so it is destroyed first: the entity goes before the nodes it hangs on.
    std::unique_ptr<QelEntity> entity;
};

// The settings of the entity's line on the render device and the queue.
void Apply(const SceneSettings& settings, QelRender& render, QelRenderQueue& queue) {
    // Called once per entity line just before that entity is queued, so each entity is added under
    // its own line's settings.
    render.SetShaderModel(uint32_t(settings.model));
    render.SetRenderEnable(settings.enabled != 0);
    render.m_bMixMapOption = uint8_t(settings.mixMap);
    queue.SetAlphaSort(settings.alphaSort != 0);
}

// The entity line's values on the mesh and its node.
void Describe(TestMesh& mesh, Built& b, const EntityDesc& d, const std::string& number) {
    mesh.transparent = d.transparent != 0;
    mesh.alpha = uint16_t(d.alpha);
    mesh.boneLinks = d.skinned != 0;
    mesh.SetReserved(d.reserved);
    mesh.detailLevel = d.level;
    mesh.SetHidden(uint8_t(d.hidden));
    mesh.SetWantedDetail(d.want);
    if (d.material) {
        mesh.fxMaterial = QelFxMaterial{};
        mesh.fxMaterial->r = (*d.material)[0];
        mesh.fxMaterial->g = (*d.material)[1];
        mesh.fxMaterial->b = (*d.material)[2];
        mesh.fxMaterial->a = (*d.material)[3];
    }
    // For type 21 the mask picks merged entities instead of a LOD mask: bit 2 fills slot 1 and bit
    // 1 fills slot 0. So mask=3 gives both and mask=2 gives only slot 1.
    if (d.type == 21) {
        if (d.mask & 2) b.node->SetMergedEntity(1, std::make_unique<TestEntity>(21, u"RqHalf"));
        if (d.mask & 1) b.node->SetMergedEntity(0, std::make_unique<TestEntity>(21, u"RqFull"));
    } else {
        b.node->SetLodMask(uint32_t(d.mask));
    }
    mesh.SetOwner(b.node.get());
}

// A sub-mesh line's values on the piece and its face set.
void Describe(TestSubMesh& sub, QelMaterialInfo& face, const SubDesc& s, BaseTexture* bump, Built& b,
              const std::string& number) {
    // ORed into the face set, which in draw several pieces can share through the same face=
    // number. One piece with glow=1 makes the shared face glow for all of them.
    face.m_bGlow = uint8_t(face.m_bGlow | s.glow);
    face.m_bAlpha = uint8_t(face.m_bAlpha | s.matAlpha);
    sub.bumpTexture = s.bump ? bump : nullptr;
    sub.container = uint8_t(s.container);
    sub.flagA = s.mixA != 0;
    sub.flagB = s.mixB != 0;
    sub.mapBlend = s.mapBlend != 0;
    if (s.fx) {
        // One effect node per entity: it is made for the first fx=1 piece, shared by that entity's
        // later fx pieces and owned by Built.
        if (!b.fxNode) {
            b.fxNode = std::make_unique<QelSceneNode>(u"RqEffectNode" + Utf8ToWide(number.c_str()), nullptr);
            b.fxNode->SetRenderMode(10);
        }
        sub.node = b.fxNode.get();
    }
}

// Names a cell's group by comparing its group pointer with each of the queue's groups, e.g. "Solid
// 0 2" for link group 0, container 2. For Solid and FxGpu it adds the container whose
// TestContainer items hold the cell's address, or -1. The cast relies on RouteScene installing
// test containers.
std::string Where(QelShaderRenderQueue& queue, const QelRenderMeshItem& cell) {
    auto containerOf = [&](QelContainerRenderGroup& group) {
        for (int c = 0; c < QelContainerRenderGroup::kContainers; ++c) {
            const auto* container = static_cast<const TestContainer*>(group.GetContainer(c));
            for (const QelRenderMeshItem* item : container->items)
                if (item == &cell) return c;
        }
        return -1;
    };
    for (int l = 0; l < QelShaderRenderQueue::kLinkGroups; ++l) {
        if (cell.group == &queue.GetSolidGroup(l))
            return "Solid " + std::to_string(l) + " " + std::to_string(containerOf(queue.GetSolidGroup(l)));
        if (cell.group == &queue.GetBumpGroup(l)) return "Bump " + std::to_string(l);
        if (cell.group == &queue.GetFxGpuGroup(l))
            return "FxGpu " + std::to_string(l) + " " + std::to_string(containerOf(queue.GetFxGpuGroup(l)));
        if (cell.group == &queue.GetMembraneGroup(l)) return "Membrane " + std::to_string(l);
    }
    if (cell.group == &queue.GetTransparentGroup()) return "Transparent";
    // Any group not matched above is printed as Glow.
    return "Glow";
}

// ---- draw ----

// A piece that says on the device's call list when a cell asks its entity for its stream,
// which every cell does right before it draws the piece: "rqtool piece 2.1".
class DrawSubMesh : public TestSubMesh {
public:
    const QelMaterialInfo* GetMaterial() const override { return face; }
    TestPart* face = nullptr;
    // "entity.sub", both counted from 1 in file order: "2.1" is the first sub line of the second
    // entity line. DescribeCalls splits it at the dot.
    std::string piece;
    int texture = 0;
};

class DrawMesh : public TestMesh {
public:
    using TestMesh::TestMesh;
    QelVertexBuffer* GetVertexBuffer(const QelSubMesh& sub) const override {
        // The note is recorded before the base call, so it lands ahead of this piece's draw.
        // DrawScene sets device on every mesh it builds.
        if (device) device->Record("rqtool piece " + static_cast<const DrawSubMesh&>(sub).piece);
        return TestMesh::GetVertexBuffer(sub);
    }
};

// DescribeCalls finds notes by this prefix, so it must stay the same text as the note in
// GetVertexBuffer.
constexpr char kPieceNote[] = "rqtool piece ";

// The engine as the game starts it for a frame: the render device with its window on the
// recording backend, the mesh manager's skinning mode and declarations, the shader manager
// with the project effects and the light manager.
class DrawEnvironment {
public:
    // Each early return leaves device_ null, which DrawScene reports as no render device. The
    // scene is begun here and ended in the destructor only when it was begun.
    explicit DrawEnvironment(bool shaders) {
        if (!render_.CreateRenderWindow(window_.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true,
                                        false, false))
            return;
        render_.SetShaderModel(3);
        meshes_.SetSkinningMode(shaders ? 1 : 0);
        meshes_.CreateShaderDecl();
        if (!shaders_.CreatePreDefShader()) return;
        device_ = render_.GetDevice();
        device_->BeginScene();
    }
    ~DrawEnvironment() {
        if (device_) device_->EndScene();
    }
    DrawEnvironment(const DrawEnvironment&) = delete;
    DrawEnvironment& operator=(const DrawEnvironment&) = delete;

    Device* GetDevice() const { return device_; }
    RecordingDevice* Backend() const { return system_->LastDevice(); }
    QelRender& Render() { return render_; }
    QelMeshMgr& Meshes() { return meshes_; }

private:
    // Member order matters. The recording system is made and installed before the window and
    // render device are constructed. Members are destroyed in reverse order, so it stays installed
    // until they are gone.
    std::shared_ptr<RecordingSystem> system_ = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install_{system_};
    enginerun::EngineWindow window_{1024, 768};
    QelRender render_;
    QelMeshMgr meshes_;
    QelShaderMgr shaders_;
    QelLightMgr lights_;
    Device* device_ = nullptr;
};

// Where each queued piece waits: its group's name (or the fixed cell's) and the cell.
struct Cell {
    std::string group;
    int cell = 0;
};
using CellMap = std::map<const QelSubMesh*, Cell>;

// Maps only the Solid, Bump and FxGpu groups, and only containers that are GPU render cells. A
// static fx solid cell's hooked items get the same container number as its own items. A sub-mesh
// seen twice keeps the last entry.
void MapCells(QelShaderRenderQueue& queue, CellMap* cells) {
    auto map = [&](QelContainerRenderGroup& group, const std::string& name) {
        for (int c = 0; c < QelContainerRenderGroup::kContainers; ++c) {
            const auto* cell = dynamic_cast<const QelGpuRenderCell*>(group.GetContainer(c));
            if (!cell) continue;
            for (const QelRenderMeshItem* item : cell->GetItems())
                if (item->subMesh) (*cells)[item->subMesh] = {name, c};
            if (const auto* fx = dynamic_cast<const QelFxStaticSolidRenderCell*>(cell))
                for (const QelRenderMeshItem* item : fx->GetHookedItems())
                    if (item->subMesh) (*cells)[item->subMesh] = {name, c};
        }
    };
    for (int l = 0; l < QelShaderRenderQueue::kLinkGroups; ++l) {
        map(queue.GetSolidGroup(l), "Solid" + std::to_string(l));
        map(queue.GetBumpGroup(l), "Bump" + std::to_string(l));
        map(queue.GetFxGpuGroup(l), "FxGpu" + std::to_string(l));
    }
}

// Fixed-function cells have no container number: cell is 0, except for the fx cell's hooked items,
// which get 1 to tell them apart.
void MapCells(QelSimpleRenderQueue& queue, CellMap* cells) {
    using Q = QelSimpleRenderQueue;
    if (const auto* solid = dynamic_cast<const QelFixedSolidRenderCell*>(queue.GetDrawList(Q::kOpaqueList)))
        for (const QelFixedRenderItem& item : solid->GetItems()) (*cells)[item.sub] = {"FixedSolid", 0};
    if (const auto* alpha = dynamic_cast<const QelFixedAlphaRenderCell*>(queue.GetDrawList(Q::kAlphaList)))
        for (const auto& [distance, item] : alpha->GetItems()) (*cells)[item.sub] = {"FixedAlpha", 0};
    if (const auto* fx = dynamic_cast<const QelFixedFxRenderCell*>(queue.GetDrawList(Q::kKind17List))) {
        for (const auto& [distance, item] : fx->GetItems()) (*cells)[item.sub] = {"FixedFx", 0};
        for (const auto& [distance, item] : fx->GetHookedItems()) (*cells)[item.sub] = {"FixedFx", 1};
    }
    if (const auto* extra = dynamic_cast<const QelFixedExtraRenderCell*>(queue.GetDrawList(Q::kStaticList)))
        for (const QelFixedRenderItem& item : extra->GetItems()) (*cells)[item.sub] = {"FixedExtra", 0};
}

// The numbers in the parentheses of a recorded call.
std::vector<std::string> Arguments(const std::string& call) {
    std::vector<std::string> out;
    const size_t open = call.find('('), close = call.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return out;
    std::istringstream list(call.substr(open + 1, close - open - 1));
    std::string arg;
    while (std::getline(list, arg, ',')) out.push_back(arg.substr(arg.find_first_not_of(' ')));
    return out;
}

// The pass switches and draws of the frame's calls, each with the piece a cell drew.
std::string DescribeCalls(const std::vector<std::string>& calls, const CellMap& cells,
                          const std::map<std::string, const DrawSubMesh*>& pieces) {
    std::ostringstream lines;
    const DrawSubMesh* current = nullptr;
    std::vector<std::string> pending;  // pass switches before the next piece's note
    auto where = [&](const DrawSubMesh* piece) {
        const auto it = cells.find(piece);
        const Cell c = it == cells.end() ? Cell{"none", 0} : it->second;
        return "group=" + c.group + " cell=" + std::to_string(c.cell);
    };
    // One pass over the calls. A piece note sets the current piece. An EndPass followed directly
    // by a BeginPass is a pass switch, and its first argument waits for the next note. Each
    // six-argument DrawIndexedPrimitive is printed for the current piece.
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        if (call.rfind(kPieceNote, 0) == 0) {
            const auto it = pieces.find(call.substr(sizeof kPieceNote - 1));
            current = it == pieces.end() ? nullptr : it->second;
            // Pending passes are printed against the piece drawn after them; a note naming no
            // known piece gives group=none.
            for (const std::string& pass : pending) lines << "pass " << where(current) << " pass=" << pass << "\n";
            pending.clear();
        } else if (call.ends_with(".EndPass()") && i + 1 < calls.size() &&
                   calls[i + 1].find(".BeginPass(") != std::string::npos) {
            // Consumes the BeginPass so it is not looked at again; an EndPass with no BeginPass
            // right after it is ignored.
            const std::vector<std::string> args = Arguments(calls[++i]);
            if (!args.empty()) pending.push_back(args[0]);
        } else if (call.rfind("DrawIndexedPrimitive(", 0) == 0 && current) {
            const std::vector<std::string> args = Arguments(call);
            if (args.size() != 6) continue;
            const size_t dot = current->piece.find('.');
            // For example, piece "2.1" in Solid0 container 1 with texture 5 and arguments (4, 0,
            // 0, 3, 0, 1) prints "draw group=Solid0 cell=1 entity=2 sub=1 texture=5 vertices=3
            // primitives=1".
            lines << "draw " << where(current) << " entity=" << current->piece.substr(0, dot)
                  << " sub=" << current->piece.substr(dot + 1) << " texture=" << current->texture
                  << " vertices=" << args[3] << " primitives=" << args[5] << "\n";
        }
    }
    return lines.str();
}

}  // namespace

bool DrawScene(const std::string& text, bool shaders, std::string* out, std::string* error) {
    std::vector<EntityDesc> scene;
    SceneSettings last;
    // forDraw is set, so type 16 and sub lines on types 1 and 17 are accepted here.
    if (!ParseScene(text, true, &scene, &last, error)) return false;

    DrawEnvironment env(shaders);
    Device* device = env.GetDevice();
    if (!device) {
        *error = "no render device with the project effects";
        return false;
    }
    std::unique_ptr<QelRenderQueue> queue;
    if (shaders)
        queue = std::make_unique<QelShaderRenderQueue>();
    else
        queue = std::make_unique<QelSimpleRenderQueue>();
    QelFreeCamera camera(u"RqCamera", nullptr);
    camera.SetPosition({0.0f, 0.0f, -100.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.Update();
    // The last set line in the file decides the frame's shadow mode, wherever that line stands.
    camera.SetShadowMode(last.shadow);

    // Textures and face sets by number: made before the entities, and numbered in the order
    // of their addresses, which is the order the cells sort them in.
    std::map<int, BaseTexture*> textures;
    std::map<int, TestPart*> faces;
    int ownFaces = 0;
    // This pass only collects numbers. The maps keep each texture or face number once, in
    // ascending order, and every face=0 piece is counted for a face set of its own.
    for (const EntityDesc& d : scene)
        for (const SubDesc& s : d.subs) {
            if (s.texture) textures[s.texture] = nullptr;
            if (s.face)
                faces[s.face] = nullptr;
            else
                ++ownFaces;
        }
    // One more for the bump maps.
    std::vector<Texture*> madeTextures(textures.size() + 1, nullptr);
    for (Texture*& t : madeTextures) device->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr);
    // Textures are handed out in ascending number after sorting by address, so lower numbers get
    // lower addresses. The extra texture ends up last with the highest address and becomes the
    // bump map. For example, numbers {3, 7} make three textures: 3 gets the lowest address, 7 the
    // next and the bump map the highest.
    std::sort(madeTextures.begin(), madeTextures.end(), std::less<const void*>());
    size_t nextTexture = 0;
    for (auto& [number, texture] : textures) texture = madeTextures[nextTexture++];
    BaseTexture* bump = madeTextures.back();
    // Sized once for every face set, so emplacing never moves the vector and the TestPart pointers
    // stay valid. Numbered faces fill the first slots in number order, and per-piece faces follow
    // in file order.
    std::vector<std::optional<TestPart>> madeFaces(faces.size() + size_t(ownFaces));
    size_t nextFace = 0;
    for (auto& [number, face] : faces) face = &madeFaces[nextFace++].emplace(device, uint16_t(1));
    // The entities in one block, so that their addresses follow the file's order too.
    // The nodes go after the entities that hang on them.
    std::vector<Built> built;
    std::vector<std::unique_ptr<TestVertexBuffer>> buffers;
    // Sized to the scene up front so a mesh never moves once queued; only entities with sub-meshes
    // emplace an entry.
    std::vector<std::optional<DrawMesh>> meshes(scene.size());
    std::map<std::string, const DrawSubMesh*> pieces;

    for (size_t n = 0; n < scene.size(); ++n) {
        // A copy, because the type may be rewritten below.
        EntityDesc d = scene[n];
        const std::string number = std::to_string(n + 1);
        Apply(d.settings, env.Render(), *queue);
        // Without shaders the game's mesh factory makes the processor-skinned kinds.
        if (!shaders && d.type == 2) d.type = 1;
        if (!shaders && d.type == 16) d.type = 17;

        Built b;
        b.node = std::make_unique<QelSceneNode>(u"RqNode" + Utf8ToWide(number.c_str()), nullptr);
        // Nodes sit 10 units apart along z in file order; the third entity is at z=20.
        b.node->SetPosition({0.0f, 0.0f, 10.0f * float(n)});
        b.node->Update(false, true);
        if (!HasSubMeshes(d.type, true)) {
            b.entity = d.type == 15 ? std::unique_ptr<QelEntity>(std::make_unique<TestParticle>(u"RqParticle"))
                                    : std::make_unique<TestEntity>(d.type, u"RqEntity");
            b.entity->SetOwner(b.node.get());
            queue->AddEntity(b.entity.get(), &camera, 1);
            built.push_back(std::move(b));
            continue;
        }
        DrawMesh& mesh = meshes[n].emplace(d.type, Utf8ToWide(d.name.c_str()));
        // Each mesh gets its own three-vertex buffer carrying both shader declaration 0 and the
        // fixed-function FVF, whichever queue runs.
        buffers.push_back(std::make_unique<TestVertexBuffer>(device, 3, QelMeshShaderDecl::VertexSize(0)));
        buffers.back()->declaration = env.Meshes().GetShaderDecl().Get(0);
        buffers.back()->fvf = QelFixedRenderCell::kFVF;
        mesh.buffer = buffers.back().get();
        mesh.boneCount = d.skinned ? 2 : 0;
        mesh.device = device;
        Describe(mesh, b, d, number);
        for (size_t i = 0; i < d.subs.size(); ++i) {
            const SubDesc& s = d.subs[i];
            auto sub = std::make_unique<DrawSubMesh>();
            sub->owner = &mesh;
            sub->linkGroup = uint8_t(s.link);
            // A numbered face set is shared by every piece naming it; face=0 takes the next unused
            // slot after the numbered ones.
            sub->face = s.face ? faces[s.face] : &madeFaces[nextFace++].emplace(device, uint16_t(1));
            sub->diffuse = s.texture ? textures[s.texture] : nullptr;
            sub->texture = s.texture;
            sub->piece = number + "." + std::to_string(i + 1);
            Describe(*sub, *sub->face, s, bump, b, number);
            pieces[sub->piece] = sub.get();
            mesh.subs.push_back(std::move(sub));
        }
        // Adding the mesh is what gives its pieces colour cells, so the pass and overlay below are
        // written only after this call.
        queue->AddEntity(&mesh, &camera, 1);
        // The record's pass and overlays as the scene gives them.
        for (size_t i = 0; i < d.subs.size(); ++i)
            if (QelRenderMeshItem* item = mesh.subs[i]->GetColourCell()) {
                // pass -1 keeps the value the queue gave.
                if (d.subs[i].pass >= 0) item->pass = uint8_t(d.subs[i].pass);
                item->overlayA = d.subs[i].overlay == 'a';
                item->overlayB = d.subs[i].overlay == 'b';
            }
        built.push_back(std::move(b));
    }

    CellMap cells;
    if (shaders)
        MapCells(static_cast<QelShaderRenderQueue&>(*queue), &cells);
    else
        MapCells(static_cast<QelSimpleRenderQueue&>(*queue), &cells);
    camera.Update();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    // Drops the calls made while building, so only the frame's own calls are described.
    env.Backend()->ClearCalls();
    queue->Render(&camera, false, false, false, false, true, 1, 0);
    if (!shaders) queue->RenderTransparent(&camera);
    *out += DescribeCalls(env.Backend()->Calls(), cells, pieces);

    // The pieces leave the queue before it goes.
    queue->Clear();
    for (auto& mesh : meshes)
        if (mesh) queue->RemoveEntity(&*mesh);
    queue.reset();
    // Released after the queue is gone. Face sets, meshes, buffers and nodes are then freed by
    // their holders in reverse declaration order, so the meshes go before the nodes in built.
    for (Texture* t : madeTextures) SafeRelease(t);
    return true;
}

bool RouteScene(const std::string& text, std::string* out, std::string* error) {
    std::vector<EntityDesc> scene;
    SceneSettings last;
    // forDraw is clear, so type 16 and sub lines on types 1 and 17 are refused.
    if (!ParseScene(text, false, &scene, &last, error)) return false;

    Environment env;
    QelShaderRenderQueue queue;
    // Makes the queue's containers TestContainer, which Where casts to when it reports a container
    // number.
    InstallTestContainers(queue);
    QelFreeCamera camera(u"RqCamera", nullptr);
    // Declared after the queue, so the pieces leave it before it goes.
    std::vector<Built> built;

    std::ostringstream lines;
    for (size_t n = 0; n < scene.size(); ++n) {
        const EntityDesc& d = scene[n];
        const std::string number = std::to_string(n + 1);
        Apply(d.settings, env.Render(), queue);

        Built b;
        b.node = std::make_unique<QelSceneNode>(u"RqNode" + Utf8ToWide(number.c_str()), nullptr);
        if (!HasSubMeshes(d.type, false)) {
            b.entity = d.type == 15 ? std::unique_ptr<QelEntity>(std::make_unique<TestParticle>(u"RqParticle"))
                                    : std::make_unique<TestEntity>(d.type, u"RqEntity");
            b.entity->SetOwner(b.node.get());
            // The list is named from whichever count changed across AddEntity, checked as world
            // text, particles, then others. If none changed it prints none, e.g. "3 none".
            const size_t text0 = queue.GetWorldTextCount(), particles0 = queue.GetParticleCount(),
                         others0 = queue.GetOtherCount();
            queue.AddEntity(b.entity.get(), &camera, 1);
            const char* list = queue.GetWorldTextCount() != text0      ? "world-text"
                               : queue.GetParticleCount() != particles0 ? "particles"
                               : queue.GetOtherCount() != others0       ? "others"
                                                                        : "none";
            lines << number << " " << list << "\n";
            built.push_back(std::move(b));
            continue;
        }

        auto mesh = std::make_unique<TestMesh>(d.type, Utf8ToWide(d.name.c_str()));
        Describe(*mesh, b, d, number);
        for (const SubDesc& s : d.subs) {
            TestSubMesh& sub = mesh->AddSubMesh(uint8_t(s.link));
            Describe(sub, *sub.part, s, env.BumpTexture(), b, number);
        }
        queue.AddEntity(mesh.get(), &camera, 1);
        // One line per piece, e.g. "1.2 Solid 0 1 shader 4 pass 0"; a piece with no colour cell or
        // no group prints none.
        for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
            lines << number << "." << (i + 1) << " ";
            const QelRenderMeshItem* cell = mesh->GetSubMesh(i)->GetColourCell();
            if (!cell || !cell->group)
                lines << "none\n";
            else
                lines << Where(queue, *cell) << " shader " << int(cell->shaderId) << " pass " << int(cell->pass) << "\n";
        }
        // Ownership moves into Built only after printing. The mesh is therefore destroyed before
        // its nodes and, since built is declared after the queue, before the queue.
        b.entity = std::move(mesh);
        built.push_back(std::move(b));
    }
    *out += lines.str();
    return true;
}

int RunRqTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help is recognised only as the sole argument, and it goes to standard output with success.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitOk;
    }
    const bool route = args.size() == 2 && args[0] == "route";
    // draw takes an optional --no-shader before the file, e.g. "draw --no-shader s.txt". The file
    // is always the last argument, and exactly two arguments select the shader queue.
    const bool draw = (args.size() == 2 || (args.size() == 3 && args[1] == "--no-shader")) && args[0] == "draw";
    if (!route && !draw) {
        err += kUsage;
        return kExitUsage;
    }
    const std::string& file = args.back();
    std::string text;
    if (!toolfiles::ReadWholeFile(file, &text)) {
        err += "rqtool: cannot read " + file + ": " + toolfiles::WhyUnreadable(file) + "\n";
        return kExitFailed;
    }
    std::string error;
    const bool done = route ? RouteScene(text, &out, &error) : DrawScene(text, args.size() == 2, &out, &error);
    if (!done) {
        err += "rqtool: " + file + ": " + error + "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace rqtool
