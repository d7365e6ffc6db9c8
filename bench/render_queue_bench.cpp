// The shader render queue's frame on the recording backend: a scene of 4,000 sub-meshes
// (opaque rigid and skinned pieces, transparent ones, membranes and glows) added from the
// render device's worker pool, then the opaque, transparent, membrane and glow passes drawn
// through the render groups with the predefined effects. Against it, the same draws issued
// directly on the device: per draw the stream, the indices, the effect's pass and the draw.
// Prints the ratio of the frame times (the goal is at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/Sync.h"
#include "rqtool/RqDoubles.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;
using rqtool::TestMesh;
using rqtool::TestSubMesh;

// The scene is 1,000 entities of four sub-meshes each, so 4,000 sub-meshes reach the queue per
// frame.
constexpr int kEntities = 1000;
constexpr int kPiecesPerEntity = 4;
// With 25 entities per job, the 1,000 entities make 40 jobs, each adding one run of 25 consecutive
// meshes.
constexpr int kEntitiesPerJob = 25;

// One draw of the queue's frame as the bare side issues it.
struct Draw {
    VertexBuffer* buffer;
    uint32_t stride;
    // Vertex and triangle counts are never read from the recording: every draw keeps the seed
    // values of 3 and 1 set in BuildScene.
    uint16_t vertices;
    IndexBuffer* indices;
    uint16_t triangles;
    dx::Effect* effect;
    // Always points to one of the string literals "Tech0" or "ObjectGlow", so copies of a Draw
    // never dangle.
    const char* technique;
    uint32_t pass;
};

class World {
public:
    // The recording system is declared before install_, so it exists when install_ is built from
    // it. Recording is switched off right after the window is created and is switched on again
    // only for the one frame in BuildScene.
    World() : install_(system_) {
        render_ = std::make_unique<QelRender>();
        render_->CreateRenderWindow(window_.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                    false);
        render_->SetShaderModel(3);
        device_ = render_->GetDevice();
        system_->LastDevice()->SetRecording(false);
        meshes_ = std::make_unique<QelMeshMgr>();
        meshes_->SetSkinningMode(1);
        meshes_->CreateShaderDecl();
        // An empty shader folder: the predefined effects come from their source form, which
        // the project effects answer.
        shaders_ = std::make_unique<QelShaderMgr>();
        // The process id keeps concurrent runs from sharing the folder. The path is given to the
        // shader manager with backslashes and a trailing backslash.
        folder_ = std::filesystem::temp_directory_path() / ("qel-queue-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        std::string game = folder_.string();
        std::replace(game.begin(), game.end(), '/', '\\');
        shaders_->AddSearchDir(nullptr, Utf8ToWide((game + "\\").c_str()));
        shaders_->CreatePreDefShader();
        lights_ = std::make_unique<QelLightMgr>();
        camera_.SetPosition({0, 20, -200});
        camera_.SetLookAt({0, 0, 0});
        camera_.Update();
        queue_ = std::make_unique<QelShaderRenderQueue>();
        rqtool::InstallTestContainers(*queue_);
        BuildScene();
        // A single scene stays open for the world's whole life. Every timed frame runs inside it,
        // and it is closed in the destructor.
        device_->BeginScene();
    }
    // The scene's meshes, nodes and buffers are released before the queue and the managers, and
    // the render object goes last because it owns the device. The folder removal takes an error
    // code so that a failure cannot throw here.
    ~World() {
        device_->EndScene();
        meshesOfScene_.clear();
        nodes_.clear();
        buffers_.clear();
        queue_.reset();
        shaders_.reset();
        lights_.reset();
        meshes_.reset();
        render_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // The project's frame: the adds from the pool, then the four passes.
    void Frame() {
        // AddEntity appends to the queue, so without this clear each frame would draw the previous
        // frames' entries again.
        queue_->Clear();
        // The jobs hold pointers into jobs_, which is not resized after BuildScene. Waiting here
        // makes every add finish before the passes read the queue.
        for (Job& job : jobs_) render_->PostFunctionJob(&World::RunJob, &job);
        render_->WaitForUpdateJobs();
        queue_->Render(&camera_, false, false, false, false, true, 1, 0);
        queue_->RenderTransparent(&camera_);
        queue_->RenderMembrane(&camera_);
        queue_->RenderGlow(&camera_);
    }

    // The same draws straight on the device, the effect begun and its pass switched only when
    // they change, as the groups do.
    void BareFrame() {
        // Tracks the effect and pass in force. The first draw always begins its effect because
        // current starts as null.
        dx::Effect* current = nullptr;
        uint32_t pass = 0;
        for (const Draw& d : draws_) {
            // Example: draws on effect X pass 0, X pass 1, then Y pass 0. The first draw begins X
            // at pass 0, the second ends pass 0 and begins pass 1, and the third ends X and begins
            // Y at pass 0.
            if (d.effect != current) {
                if (current) {
                    current->EndPass();
                    current->End();
                }
                current = d.effect;
                current->SetTechnique(d.technique);
                current->Begin(nullptr, 0);
                current->BeginPass(pass = d.pass);
            } else if (d.pass != pass) {
                current->EndPass();
                current->BeginPass(pass = d.pass);
            }
            device_->SetStreamSource(0, d.buffer, 0, d.stride);
            device_->SetIndices(d.indices);
            current->CommitChanges();
            device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, d.vertices, 0, d.triangles);
        }
        // Closes the last effect. With no draws, nothing was begun and nothing is ended.
        if (current) {
            current->EndPass();
            current->End();
        }
    }
    size_t DrawCount() const { return draws_.size(); }

private:
    struct Job {
        World* world;
        size_t first;
    };
    // Static with a void* argument to fit PostFunctionJob. The pool may run several jobs at once,
    // so AddEntity is called from several threads. The clamp to the mesh count keeps the last job
    // inside the scene.
    static void RunJob(void* data) {
        auto* job = static_cast<Job*>(data);
        World& w = *job->world;
        const size_t end = std::min(job->first + kEntitiesPerJob, w.meshesOfScene_.size());
        for (size_t i = job->first; i < end; ++i) w.queue_->AddEntity(w.meshesOfScene_[i].get(), &w.camera_, 1);
    }

    void BuildScene() {
        Device* d = device_;
        const uint32_t stride = QelMeshShaderDecl::VertexSize(0);
        for (int i = 0; i < kEntities; ++i) {
            // 6 in 10 opaque rigid, 2 opaque skinned, 1 transparent, then a membrane or a glow.
            const int kind = i % 10;
            // Type 19 applies only to kind-9 entities with i % 20 == 9, that is i = 9, 29, 49 and
            // so on. Kind-9 entities such as i = 19 or 39 stay type 2 and get glowing parts
            // instead.
            const int32_t type = kind == 9 && i % 20 == 9 ? 19 : 2;
            auto mesh = std::make_unique<TestMesh>(type, u"Bench");
            buffers_.push_back(std::make_unique<rqtool::TestVertexBuffer>(d, 3, stride));
            buffers_.back()->declaration = meshes_->GetShaderDecl().Get(0);
            mesh->buffer = buffers_.back().get();
            nodes_.push_back(std::make_unique<QelSceneNode>(u"BenchNode", nullptr));
            nodes_.back()->SetPosition(float(i % 40) * 5.0f - 100.0f, 0.0f, float(i / 40) * 5.0f);
            nodes_.back()->Update(false, true);
            mesh->SetOwner(nodes_.back().get());
            // Example: i = 16 and i = 18 both get bone links, and i = 18 is also transparent.
            mesh->boneLinks = kind == 6 || kind == 7 || (kind == 8 && i % 2 == 0);
            mesh->transparent = kind == 8;
            mesh->alpha = 160;
            for (int p = 0; p < kPiecesPerEntity; ++p) {
                // The links cycle from 1 to 4 over the pieces. For i = 6, (6 + p) % 4 + 1 gives 3,
                // 4, 1, 2.
                const uint8_t link = mesh->boneLinks ? uint8_t(1 + (i + p) % 4) : 0;
                TestSubMesh& sub = mesh->AddSubMesh(link);
                sub.part = std::make_unique<rqtool::TestPart>(d, 1);
                sub.part->m_bGlow = kind == 9 && type == 2 ? 1 : 0;
            }
            meshesOfScene_.push_back(std::move(mesh));
        }
        // Jobs start at 0, 25, ..., 975.
        for (size_t first = 0; first < meshesOfScene_.size(); first += kEntitiesPerJob) jobs_.push_back({this, first});

        // The draws of one frame in the order the groups issue them, read back from the calls
        // of a recorded frame: each with the stream, indices, effect and pass in force.
        RecordingDevice* backend = system_->LastDevice();
        // Calls are cleared after recording starts, so only this one frame's calls are parsed
        // below.
        backend->SetRecording(true);
        backend->ClearCalls();
        Frame();
        backend->SetRecording(false);
        std::map<std::string, VertexBuffer*> buffers;
        std::map<std::string, IndexBuffer*> indices;
        std::map<std::string, dx::Effect*> effects;
        // These maps turn the tags printed in the recorded calls back into the objects they name.
        for (const auto& b : buffers_) buffers[b->buffer->Tag()] = b->buffer;
        for (const auto& mesh : meshesOfScene_)
            for (const auto& sub : mesh->subs) indices[sub->part->m_pIndexBuffer->Tag()] = sub->part->m_pIndexBuffer;
        // Only these shader ids are looked up. A tag not found here maps to null, and the draws
        // under it are then skipped by the check on next.effect.
        for (int32_t id : {3, 4, 5, 6, 7, 13, 14, 15, 16, 17, 20})
            if (const QelShaderData* shader = shaders_->FindShader(id)) effects[shader->GetFX()->Tag()] = shader->GetFX();
        // Returns the text between the first open character and the next close character after it.
        auto argument = [](const std::string& call, char open, char close) {
            const size_t a = call.find(open) + 1;
            return call.substr(a, call.find(close, a) - a);
        };
        // A seed draw whose fields carry over from draw to draw. Each call overwrites only its own
        // field, so every draw keeps the last stream, indices, effect and pass recorded before it.
        Draw next{nullptr, stride, 3, nullptr, 1, nullptr, "Tech0", 0};
        for (const std::string& call : backend->Calls()) {
            const size_t dot = call.find('.');
            if (call.rfind("effect#", 0) == 0 && dot != std::string::npos) {
                const std::string step = call.substr(dot + 1);
                // Each technique change picks the technique by whether the step names ObjectGlow,
                // and resets the pass to 0 until a BeginPass step follows.
                if (step.rfind("SetTechnique(", 0) == 0) {
                    next.effect = effects[call.substr(0, dot)];
                    next.technique = step.find("ObjectGlow") != std::string::npos ? "ObjectGlow" : "Tech0";
                    next.pass = 0;
                } else if (step.rfind("BeginPass(", 0) == 0) {
                    next.pass = uint32_t(std::stoul(argument(step, '(', ')')));
                }
            } else if (call.rfind("SetStreamSource(", 0) == 0) {
                next.buffer = buffers[argument(call, ' ', ',')];
            } else if (call.rfind("SetIndices(", 0) == 0) {
                next.indices = indices[argument(call, '(', ')')];
            } else if (call.rfind("DrawIndexedPrimitive(", 0) == 0 && next.effect && next.buffer && next.indices) {
                draws_.push_back(next);
            }
        }
    }

    std::shared_ptr<RecordingSystem> system_ = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install_;
    enginerun::EngineWindow window_;
    std::unique_ptr<QelRender> render_;
    Device* device_ = nullptr;
    std::unique_ptr<QelMeshMgr> meshes_;
    std::unique_ptr<QelShaderMgr> shaders_;
    std::unique_ptr<QelLightMgr> lights_;
    std::filesystem::path folder_;
    QelFreeCamera camera_{u"BenchCamera", nullptr};
    std::unique_ptr<QelShaderRenderQueue> queue_;
    std::vector<std::unique_ptr<rqtool::TestVertexBuffer>> buffers_;
    std::vector<std::unique_ptr<QelSceneNode>> nodes_;
    std::vector<std::unique_ptr<TestMesh>> meshesOfScene_;
    std::vector<Job> jobs_;
    std::vector<Draw> draws_;
};

// Built on first use and shared by both benchmarks, so the project and bare sides measure the same
// scene and draw list.
World& TheWorld() {
    static World world;
    return world;
}

void Frame_project(benchmark::State& state) {
    World& w = TheWorld();
    // Each timed frame includes the clear, the pooled adds and all four passes.
    for (auto _ : state) w.Frame();
    // Both sides report the number of draws read from the recorded frame.
    state.counters["draws"] = double(w.DrawCount());
}
BENCHMARK(Frame_project)->Name("Frame/project")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void Frame_bare(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) w.BareFrame();
    state.counters["draws"] = double(w.DrawCount());
}
BENCHMARK(Frame_bare)->Name("Frame/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
