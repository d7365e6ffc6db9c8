// The render cells' frame on the recording backend: the render-queue benchmark's scene of
// 4,000 sub-meshes (1,000 entities of four pieces, 8 in 10 rigid and 2 in 10 skinned over the
// link groups), all opaque, queued in the shader queue and drawn by the Solid groups' own
// cells with the project effects: sort, state blocks, constants and draws. Against it, the
// same draws issued directly on the device with the same constants: per draw the effect's
// pass switches, every constant the cells set (the matrices computed from the entity's world
// matrix as the cells compute them), the render and texture-stage states, the stream, the
// indices and the draw.
// The fixed-function frame: the same sub-meshes without shaders, queued in the simple queue
// and drawn by its fixed cells, against the same draws issued directly with their states,
// world transform, vertex format, stream, indices and texture.
// The fixed bare side replays every device call of the recorded frame from a flat list, as
// the terrain draw benchmark does: a fixed-function draw without the states the device needs
// for it is not the same draw; its "unreplayed" counter counts the recorded calls it has no
// step for (none is expected). The shader bare side replays the effect calls, which set their
// passes' states themselves, and leaves out the cells' own state calls, which the recording
// does not tell apart from those the effect calls make.
// The queue is filled before each timed frame with the timer stopped: the bare sides replay
// draws and have no queue to fill, so the project sides time the passes alone (the cells'
// sort, state blocks, constants and draws).
// Prints the ratio of the frame times; the goal is at most 1.5 for both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderGroup.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/RecordingBackend.h"
#include "rqtool/RqDoubles.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;
using dx::Matrix;
using rqtool::TestMesh;
using rqtool::TestSubMesh;

constexpr int kEntities = 1000;
constexpr int kPiecesPerEntity = 4;

// One step of the frame as the bare side replays it.
struct Op {
    enum Kind { kTechnique, kBegin, kBeginPass, kEndPass, kEnd, kCommit, kWvp, kMatrix, kValue, kTexture, kStream,
                kIndices, kTransform, kDeviceTexture, kDraw, kRenderState, kStageState, kSamplerState, kFvf,
                kNoShaders, kDeclaration };
    Kind kind;
    dx::Effect* effect = nullptr;
    dx::Handle handle = nullptr;
    uint32_t number = 0;  // pass, byte count, stride or vertex count
    uint32_t second = 0;  // triangle count, state or value
    uint32_t third = 0;   // a stage or sampler state's value
    VertexDeclaration* declaration = nullptr;
    VertexBuffer* buffer = nullptr;
    IndexBuffer* indices = nullptr;
    const Matrix* world = nullptr;  // the world matrix of the entity the step serves
    std::string text;
};

class World {
public:
    explicit World(bool shaders) : install_(system_) {
        render_ = std::make_unique<QelRender>();
        render_->CreateRenderWindow(window_.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                    false);
        render_->SetShaderModel(3);
        device_ = render_->GetDevice();
        system_->LastDevice()->SetRecording(false);
        meshes_ = std::make_unique<QelMeshMgr>();
        meshes_->SetSkinningMode(shaders ? 1 : 0);
        meshes_->CreateShaderDecl();
        shaders_ = std::make_unique<QelShaderMgr>();
        shaders_->CreatePreDefShader();
        lights_ = std::make_unique<QelLightMgr>();
        camera_.SetPosition({0, 20, -200});
        camera_.SetLookAt({0, 0, 0});
        camera_.Update();
        camera_.UpdateProjection();
        camera_.UpdateFrustum();
        if (shaders)
            queue_ = std::make_unique<QelShaderRenderQueue>();
        else
            queue_ = std::make_unique<QelSimpleRenderQueue>();
        BuildScene(shaders);
        device_->BeginScene();
    }
    ~World() {
        device_->EndScene();
        queue_->Clear();
        queue_.reset();
        meshesOfScene_.clear();
        nodes_.clear();
        buffers_.clear();
        shaders_.reset();
        lights_.reset();
        meshes_.reset();
        render_.reset();
    }

    // The queue filled with the scene, as the visibility walk leaves it.
    void Fill() {
        queue_->Clear();
        for (const auto& mesh : meshesOfScene_) queue_->AddEntity(mesh.get(), &camera_, 1);
    }
    // The project's frame: the opaque pass through the cells (and, without shaders, the
    // translucent list, which stays empty here).
    void Pass() { queue_->Render(&camera_, false, false, false, false, true, 1, 0); }
    void Frame() {
        Fill();
        Pass();
    }

    // The same draws and constants straight on the device.
    void BareFrame() {
        const Matrix& viewProjection = QelRenderGroup::ViewProjection();
        Matrix m;
        for (const Op& op : ops_) {
            switch (op.kind) {
                case Op::kTechnique: op.effect->SetTechnique(op.text.c_str()); break;
                case Op::kBegin: op.effect->Begin(nullptr, 0); break;
                case Op::kBeginPass: op.effect->BeginPass(op.number); break;
                case Op::kEndPass: op.effect->EndPass(); break;
                case Op::kEnd: op.effect->End(); break;
                case Op::kCommit: op.effect->CommitChanges(); break;
                case Op::kWvp:
                    dx::MatrixMultiply(&m, op.world, &viewProjection);
                    op.effect->SetMatrix(op.handle, &m);
                    break;
                case Op::kMatrix: op.effect->SetMatrix(op.handle, op.world); break;
                case Op::kValue: op.effect->SetValue(op.handle, constants_.data(), op.number); break;
                case Op::kTexture: op.effect->SetTexture(op.handle, nullptr); break;
                case Op::kStream: device_->SetStreamSource(0, op.buffer, 0, op.number); break;
                case Op::kIndices: device_->SetIndices(op.indices); break;
                case Op::kTransform: device_->SetTransform(TS_WORLD, op.world); break;
                case Op::kDeviceTexture: device_->SetTexture(op.number, nullptr); break;
                case Op::kRenderState: device_->SetRenderState(RenderStateType(op.number), op.second); break;
                case Op::kStageState:
                    device_->SetTextureStageState(op.number, TextureStageStateType(op.second), op.third);
                    break;
                case Op::kSamplerState:
                    device_->SetSamplerState(op.number, SamplerStateType(op.second), op.third);
                    break;
                case Op::kFvf: device_->SetFVF(op.number); break;
                case Op::kNoShaders:
                    device_->SetVertexShader(nullptr);
                    device_->SetPixelShader(nullptr);
                    break;
                case Op::kDeclaration: device_->SetVertexDeclaration(op.declaration); break;
                case Op::kDraw:
                    device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, op.number, 0, op.second);
                    break;
            }
        }
    }
    size_t DrawCount() const { return draws_; }
    size_t Unreplayed() const { return unreplayed_; }

private:
    void BuildScene(bool shaders) {
        Device* d = device_;
        const uint32_t stride = QelMeshShaderDecl::VertexSize(0);
        for (int i = 0; i < kEntities; ++i) {
            const int kind = i % 10;
            auto mesh = std::make_unique<TestMesh>(shaders ? 2 : 1, u"Bench");
            buffers_.push_back(std::make_unique<rqtool::TestVertexBuffer>(d, 3, stride));
            buffers_.back()->declaration = meshes_->GetShaderDecl().Get(0);
            buffers_.back()->fvf = 0x112;
            mesh->buffer = buffers_.back().get();
            nodes_.push_back(std::make_unique<QelSceneNode>(u"BenchNode", nullptr));
            nodes_.back()->SetPosition(float(i % 40) * 5.0f - 100.0f, 0.0f, float(i / 40) * 5.0f);
            nodes_.back()->Update(false, true);
            mesh->SetOwner(nodes_.back().get());
            mesh->boneLinks = kind >= 8;
            mesh->boneCount = mesh->boneLinks ? 2 : 0;
            for (int p = 0; p < kPiecesPerEntity; ++p) {
                const uint8_t link = mesh->boneLinks ? uint8_t(1 + (i + p) % 4) : 0;
                TestSubMesh& sub = mesh->AddSubMesh(link);
                sub.part = std::make_unique<rqtool::TestPart>(d, 1);
            }
            meshesOfScene_.push_back(std::move(mesh));
        }

        // The steps of one recorded frame, each effect constant and transform tied to the
        // entity of the draw it serves.
        RecordingBackend()->SetRecording(true);
        RecordingBackend()->ClearCalls();
        Frame();
        RecordingBackend()->SetRecording(false);
        std::map<std::string, VertexBuffer*> vertexBuffers;
        std::map<std::string, const Matrix*> worlds;
        std::map<std::string, IndexBuffer*> indices;
        for (size_t i = 0; i < meshesOfScene_.size(); ++i) {
            const std::string tag = buffers_[i]->buffer->Tag();
            vertexBuffers[tag] = buffers_[i]->buffer;
            worlds[tag] = &nodes_[i]->GetWorldMatrix();
            for (const auto& sub : meshesOfScene_[i]->subs)
                indices[sub->part->m_pIndexBuffer->Tag()] = sub->part->m_pIndexBuffer;
        }
        std::map<std::string, dx::Effect*> effects;
        for (int32_t id = 0; id < 64; ++id)
            if (const QelShaderData* shader = shaders_->FindShader(id)) effects[shader->GetFX()->Tag()] = shader->GetFX();
        auto inside = [](const std::string& call) {
            const size_t a = call.find('(') + 1;
            const size_t b = call.find_first_of(",)", a);
            return call.substr(a, b - a);
        };
        std::map<std::string, uint32_t> renderStates, stageStates, samplerStates;
        for (uint32_t k = 0; k < kRenderStateSlots; ++k) renderStates[RenderStateName(k)] = k;
        for (uint32_t k = 0; k < kTextureStageStateSlots; ++k) stageStates[TextureStageStateName(k)] = k;
        for (uint32_t k = 0; k < kSamplerStateSlots; ++k) samplerStates[SamplerStateName(k)] = k;
        std::map<std::string, VertexDeclaration*> declarations;
        for (uint32_t layout = 0; layout < 64; ++layout)
            if (VertexDeclaration* decl = meshes_->GetShaderDecl().Get(layout)) declarations[decl->Tag()] = decl;
        // The arguments of a recorded call.
        auto arguments = [](const std::string& call) {
            std::vector<std::string> out;
            const size_t open = call.find('(') + 1;
            const size_t close = call.rfind(')');
            size_t at = open;
            while (at < close) {
                const size_t comma = std::min(call.find(", ", at), close);
                out.push_back(call.substr(at, comma - at));
                at = comma + 2;
            }
            return out;
        };
        const Matrix* world = &identity_;
        std::vector<size_t> waiting;  // steps whose entity is the next draw's
        for (const std::string& call : RecordingBackend()->Calls()) {
            const size_t dot = call.find('.');
            if (call.rfind("effect#", 0) == 0 && dot != std::string::npos) {
                dx::Effect* effect = effects[call.substr(0, dot)];
                if (!effect) continue;
                const std::string step = call.substr(dot + 1);
                Op op{Op::kCommit};
                op.effect = effect;
                if (step.rfind("SetTechnique(", 0) == 0) {
                    op.kind = Op::kTechnique;
                    op.text = inside(step);
                } else if (step.rfind("BeginPass(", 0) == 0) {
                    op.kind = Op::kBeginPass;
                    op.number = uint32_t(std::stoul(inside(step)));
                } else if (step.rfind("Begin(", 0) == 0) {
                    op.kind = Op::kBegin;
                } else if (step.rfind("EndPass(", 0) == 0) {
                    op.kind = Op::kEndPass;
                } else if (step.rfind("End(", 0) == 0) {
                    op.kind = Op::kEnd;
                } else if (step.rfind("CommitChanges(", 0) == 0) {
                    op.kind = Op::kCommit;
                } else if (step.rfind("Set", 0) == 0) {
                    const std::string name = inside(step);
                    op.handle = effect->GetParameterByName(nullptr, name.c_str());
                    if (!op.handle) continue;
                    dx::ParameterDesc desc{};
                    effect->GetParameterDesc(op.handle, &desc);
                    const std::string semantic = desc.Semantic ? desc.Semantic : "";
                    if (step.rfind("SetTexture(", 0) == 0) {
                        op.kind = Op::kTexture;
                    } else if (semantic == "ModelViewProjection") {
                        op.kind = Op::kWvp;
                    } else if (semantic == "WorldMatrix" || semantic == "WorldViewMatrix") {
                        op.kind = Op::kMatrix;
                    } else {
                        op.kind = Op::kValue;
                        op.number = std::min<uint32_t>(desc.Bytes, uint32_t(constants_.size() * sizeof(float)));
                    }
                } else {
                    continue;
                }
                if (op.kind == Op::kWvp || op.kind == Op::kMatrix) waiting.push_back(ops_.size());
                ops_.push_back(op);
            } else if (call.rfind("SetStreamSource(", 0) == 0) {
                const std::string tag = call.substr(call.find(' ') + 1, call.find(',', call.find(' ')) - call.find(' ') - 1);
                Op op{Op::kStream};
                op.buffer = vertexBuffers[tag];
                op.number = stride;
                world = worlds.count(tag) ? worlds[tag] : &identity_;
                ops_.push_back(op);
            } else if (call.rfind("SetIndices(", 0) == 0) {
                Op op{Op::kIndices};
                op.indices = indices[inside(call)];
                ops_.push_back(op);
            } else if (call.rfind("SetTransform(WORLD", 0) == 0) {
                waiting.push_back(ops_.size());
                ops_.push_back(Op{Op::kTransform});
            } else if (call.rfind("SetTexture(", 0) == 0) {
                if (shaders && call.rfind("SetTexture(0,", 0) != 0) continue;
                Op op{Op::kDeviceTexture};
                op.number = uint32_t(std::stoul(arguments(call).at(0)));
                ops_.push_back(op);
            } else if (call.rfind("DrawIndexedPrimitive(", 0) == 0) {
                for (size_t w : waiting) ops_[w].world = world;
                waiting.clear();
                Op op{Op::kDraw};
                op.number = 3;
                op.second = 1;
                ops_.push_back(op);
                ++draws_;
            } else if (shaders) {
                continue;
            } else if (call.rfind("SetRenderState(", 0) == 0) {
                const std::vector<std::string> a = arguments(call);
                Op op{Op::kRenderState};
                op.number = renderStates.at(a.at(0));
                op.second = uint32_t(std::stoul(a.at(1), nullptr, 0));
                ops_.push_back(op);
            } else if (call.rfind("SetTextureStageState(", 0) == 0 || call.rfind("SetSamplerState(", 0) == 0) {
                const bool stage = call[3] == 'T';
                const std::vector<std::string> a = arguments(call);
                Op op{stage ? Op::kStageState : Op::kSamplerState};
                op.number = uint32_t(std::stoul(a.at(0)));
                op.second = (stage ? stageStates : samplerStates).at(a.at(1));
                op.third = uint32_t(std::stoul(a.at(2), nullptr, 0));
                ops_.push_back(op);
            } else if (call.rfind("SetFVF(", 0) == 0) {
                Op op{Op::kFvf};
                op.number = uint32_t(std::stoul(arguments(call).at(0), nullptr, 16));
                ops_.push_back(op);
            } else if (call == "SetVertexShader(null)") {
                ops_.push_back(Op{Op::kNoShaders});
            } else if (call == "SetPixelShader(null)") {
                continue;  // issued with the vertex shader's step
            } else if (call.rfind("SetVertexDeclaration(", 0) == 0 && declarations.count(arguments(call).at(0))) {
                Op op{Op::kDeclaration};
                op.declaration = declarations[arguments(call).at(0)];
                ops_.push_back(op);
            } else {
                ++unreplayed_;
            }
        }
        // Steps after the last draw (none serve an entity) keep the identity.
        for (size_t w : waiting) ops_[w].world = world;
        for (Op& op : ops_)
            if ((op.kind == Op::kWvp || op.kind == Op::kMatrix || op.kind == Op::kTransform) && !op.world)
                op.world = &identity_;
    }
    RecordingDevice* RecordingBackend() const { return system_->LastDevice(); }

    std::shared_ptr<RecordingSystem> system_ = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install_;
    enginerun::EngineWindow window_;
    std::unique_ptr<QelRender> render_;
    Device* device_ = nullptr;
    std::unique_ptr<QelMeshMgr> meshes_;
    std::unique_ptr<QelShaderMgr> shaders_;
    std::unique_ptr<QelLightMgr> lights_;
    QelFreeCamera camera_{u"BenchCamera", nullptr};
    std::unique_ptr<QelRenderQueue> queue_;
    std::vector<std::unique_ptr<rqtool::TestVertexBuffer>> buffers_;
    std::vector<std::unique_ptr<QelSceneNode>> nodes_;
    std::vector<std::unique_ptr<TestMesh>> meshesOfScene_;
    std::vector<Op> ops_;
    std::vector<float> constants_ = std::vector<float>(256 * 16, 0.5f);
    Matrix identity_ = [] {
        Matrix m;
        dx::MatrixIdentity(&m);
        return m;
    }();
    size_t draws_ = 0;
    size_t unreplayed_ = 0;
};

World& TheWorld(bool shaders) {
    // One world at a time: each installs its own recording system.
    static std::unique_ptr<World> world;
    static bool current = false;
    if (!world || current != shaders) {
        world.reset();
        world = std::make_unique<World>(shaders);
        current = shaders;
    }
    return *world;
}

void Run(benchmark::State& state, bool shaders, bool project) {
    World& w = TheWorld(shaders);
    for (auto _ : state) {
        if (!project) {
            w.BareFrame();
            continue;
        }
        state.PauseTiming();
        w.Fill();
        state.ResumeTiming();
        w.Pass();
    }
    state.counters["draws"] = double(w.DrawCount());
    state.counters["unreplayed"] = double(w.Unreplayed());
}

BENCHMARK_CAPTURE(Run, cells_project, true, true)->Name("Cells/project")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(Run, cells_bare, true, false)->Name("Cells/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(Run, fixed_project, false, true)->Name("FixedCells/project")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(Run, fixed_bare, false, false)->Name("FixedCells/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
