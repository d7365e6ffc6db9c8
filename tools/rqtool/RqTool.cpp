#include "rqtool/RqTool.h"

#include <charconv>
#include <map>
#include <memory>
#include <sstream>

#include "common/string/MoString.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/scene/QelSceneNode.h"
#include "rqtool/RqDoubles.h"
#include "toolsupport/ToolDevice.h"
#include "toolsupport/ToolFiles.h"

namespace rqtool {
namespace {

using namespace plat::d3d;

const char kUsage[] =
    "usage: rqtool route FILE\n"
    "exit codes: 0 done, 1 the file cannot be read or a line is malformed (one line on standard error),\n"
    "            2 bad command line\n";

struct Settings {
    int model = 3;
    int alphaSort = 1;
    int mixMap = 0;
    int enabled = 1;
};

struct SubDesc {
    int link = 0, glow = 0, matAlpha = 0, bump = 0, fx = 0, container = 0, mixA = 0, mixB = 0, mapBlend = 0;
};

struct EntityDesc {
    int type = 0;
    int transparent = 0, alpha = 255, skinned = 0, reserved = 0, level = 0, want = 0, mask = 0;
    Settings settings;
    std::vector<SubDesc> subs;
};

bool IsMeshType(int type) { return type == 2 || type == 19 || type == 21; }

// One KEY=VALUE token: a known key of the table and an integer within its range.
struct Key {
    const char* name;
    int* field;
    int min, max;
};

bool ParseKeys(std::istringstream& tokens, const std::vector<Key>& keys, std::string* error) {
    std::string token;
    while (tokens >> token) {
        const size_t eq = token.find('=');
        if (eq == std::string::npos) {
            *error = "\"" + token + "\" is not KEY=VALUE";
            return false;
        }
        const std::string name = token.substr(0, eq), text = token.substr(eq + 1);
        const Key* key = nullptr;
        for (const Key& k : keys)
            if (name == k.name) key = &k;
        if (!key) {
            *error = "unknown key \"" + name + "\"";
            return false;
        }
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            *error = "the value of " + name + " is not an integer";
            return false;
        }
        if (value < key->min || value > key->max) {
            *error = name + "=" + text + " is out of range";
            return false;
        }
        *key->field = value;
    }
    return true;
}

constexpr int kAny = 0x7fffffff;

bool Parse(const std::string& text, std::vector<EntityDesc>* entities, std::string* error) {
    Settings settings;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream tokens(line);
        std::string word;
        if (!(tokens >> word) || word[0] == '#') continue;
        std::string why;
        if (word == "set") {
            if (!ParseKeys(tokens, {{"model", &settings.model, 2, 3},
                                    {"alphasort", &settings.alphaSort, 0, 1},
                                    {"mixmap", &settings.mixMap, 0, 1},
                                    {"enabled", &settings.enabled, 0, 1}},
                           &why))
                return fail(why);
        } else if (word == "entity") {
            EntityDesc e;
            e.type = -1;
            if (!ParseKeys(tokens, {{"type", &e.type, 0, kAny},
                                    {"transparent", &e.transparent, 0, 1},
                                    {"alpha", &e.alpha, 0, 255},
                                    {"skinned", &e.skinned, 0, 1},
                                    {"reserved", &e.reserved, -kAny, kAny},
                                    {"level", &e.level, -kAny, kAny},
                                    {"want", &e.want, -kAny, kAny},
                                    {"mask", &e.mask, 0, 7}},
                           &why))
                return fail(why);
            if (e.type < 0) return fail("an entity needs type=T");
            if (e.type == 16) return fail("type 16 needs the shader manager's tables");
            if (e.type == 21 && e.mask != 0 && e.mask != 2 && e.mask != 3)
                return fail("a scene node gives merged entities the mask 0, 2 or 3");
            e.settings = settings;
            entities->push_back(e);
        } else if (word == "sub") {
            if (entities->empty()) return fail("a sub-mesh before any entity");
            if (!IsMeshType(entities->back().type))
                return fail("an entity of type " + std::to_string(entities->back().type) + " has no sub-meshes");
            SubDesc s;
            if (!ParseKeys(tokens, {{"link", &s.link, 0, 255},
                                    {"glow", &s.glow, 0, 1},
                                    {"matalpha", &s.matAlpha, 0, 1},
                                    {"bump", &s.bump, 0, 1},
                                    {"fx", &s.fx, 0, 1},
                                    {"container", &s.container, 0, 1},
                                    {"mixa", &s.mixA, 0, 1},
                                    {"mixb", &s.mixB, 0, 1},
                                    {"mapblend", &s.mapBlend, 0, 1}},
                           &why))
                return fail(why);
            entities->back().subs.push_back(s);
        } else {
            return fail("unknown declaration \"" + word + "\"");
        }
    }
    return true;
}

// A scratch device for the run's bump texture, and the render device.
class Environment {
public:
    Environment() {
        if (Device* device = device_.Get())
            device->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &bump_, nullptr);
    }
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
    std::unique_ptr<QelEntity> entity;
};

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
    return "Glow";
}

}  // namespace

bool RouteScene(const std::string& text, std::string* out, std::string* error) {
    std::vector<EntityDesc> scene;
    if (!Parse(text, &scene, error)) return false;

    Environment env;
    QelShaderRenderQueue queue;
    InstallTestContainers(queue);
    QelFreeCamera camera(u"RqCamera", nullptr);
    // Declared after the queue, so the pieces leave it before it goes.
    std::vector<Built> built;

    std::ostringstream lines;
    for (size_t n = 0; n < scene.size(); ++n) {
        const EntityDesc& d = scene[n];
        const std::string number = std::to_string(n + 1);
        env.Render().SetShaderModel(uint32_t(d.settings.model));
        env.Render().SetRenderEnable(d.settings.enabled != 0);
        env.Render().m_bMixMapOption = uint8_t(d.settings.mixMap);
        queue.SetAlphaSort(d.settings.alphaSort != 0);

        Built b;
        b.node = std::make_unique<QelSceneNode>(u"RqNode" + Utf8ToWide(number.c_str()), nullptr);
        if (!IsMeshType(d.type)) {
            b.entity = d.type == 15 ? std::unique_ptr<QelEntity>(std::make_unique<TestParticle>(u"RqParticle"))
                                    : std::make_unique<TestEntity>(d.type, u"RqEntity");
            b.entity->SetOwner(b.node.get());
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

        auto mesh = std::make_unique<TestMesh>(d.type, u"RqMesh");
        mesh->transparent = d.transparent != 0;
        mesh->alpha = uint16_t(d.alpha);
        mesh->boneLinks = d.skinned != 0;
        mesh->SetReserved(d.reserved);
        mesh->detailLevel = d.level;
        mesh->SetWantedDetail(d.want);
        if (d.type == 21) {
            if (d.mask & 2) b.node->SetMergedEntity(1, std::make_unique<TestEntity>(21, u"RqHalf"));
            if (d.mask & 1) b.node->SetMergedEntity(0, std::make_unique<TestEntity>(21, u"RqFull"));
        } else {
            b.node->SetLodMask(uint32_t(d.mask));
        }
        mesh->SetOwner(b.node.get());
        for (const SubDesc& s : d.subs) {
            TestSubMesh& sub = mesh->AddSubMesh(uint8_t(s.link));
            sub.part->m_bGlow = uint8_t(s.glow);
            sub.part->m_bAlpha = uint8_t(s.matAlpha);
            sub.bumpTexture = s.bump ? env.BumpTexture() : nullptr;
            sub.container = uint8_t(s.container);
            sub.flagA = s.mixA != 0;
            sub.flagB = s.mixB != 0;
            sub.mapBlend = s.mapBlend != 0;
            if (s.fx) {
                if (!b.fxNode) {
                    b.fxNode = std::make_unique<QelSceneNode>(u"RqEffectNode" + Utf8ToWide(number.c_str()), nullptr);
                    b.fxNode->SetRenderMode(10);
                }
                sub.node = b.fxNode.get();
            }
        }
        queue.AddEntity(mesh.get(), &camera, 1);
        for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
            lines << number << "." << (i + 1) << " ";
            const QelRenderMeshItem* cell = mesh->GetSubMesh(i)->GetColourCell();
            if (!cell || !cell->group)
                lines << "none\n";
            else
                lines << Where(queue, *cell) << " shader " << int(cell->shaderId) << " pass " << int(cell->pass) << "\n";
        }
        b.entity = std::move(mesh);
        built.push_back(std::move(b));
    }
    *out += lines.str();
    return true;
}

int RunRqTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitOk;
    }
    if (args.size() != 2 || args[0] != "route") {
        err += kUsage;
        return kExitUsage;
    }
    std::string text;
    if (!toolfiles::ReadWholeFile(args[1], &text)) {
        err += "rqtool: cannot read " + args[1] + ": " + toolfiles::WhyUnreadable(args[1]) + "\n";
        return kExitFailed;
    }
    std::string error;
    if (!RouteScene(text, &out, &error)) {
        err += "rqtool: " + args[1] + ": " + error + "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace rqtool
