// Effects. (1) FxCreate: QelFxManager::CreateEffect of a writer-made effect of 12 nodes (a root,
// 8 effect nodes and 3 particle emitters), 40 controllers and 400 keys from the resource the
// effect manager keeps cached, released and deleted, against building the same tree (same
// nodes, names, controllers and keys) directly through the constructors and setters (ratio
// goal: at most 2.0). (2) FxUpdate: 500 running effects of ten key controllers each (alpha,
// colour and UV tracks on their nodes) advanced one frame through their nodes' UpdateEffect,
// against a plain loop that evaluates the same tracks (the same keys in contiguous arrays,
// the same linear interpolation and wrap, the same elapsed times); both report controllers a
// second (rate goal: at least 0.3 of the plain loop's, a time ratio of at most 3.33).
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "cfxtool/CfxModel.h"
#include "engine/fx/QelFxEmitController.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/resource/QelRscMgr.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

// Ten keys six time units apart give each track keys at 0, 6, …, 54, so a looping track's period
// is 54; the particle templates carry 14 keys instead.
constexpr int kPlainNodes = 8, kEmitters = 3, kTrackKeys = 10, kTemplateKeys = 14;

// Builds `count` keys at times i*6, each holding `width` values that cycle through 0, 0.25, 0.5,
// 0.75 and 1.0 as (i + j) % 5 times 0.25; for example, key 3, slot 2 gives (3+2)%5 = 0, so 0.0.
std::vector<cfx::Key> Keys(size_t width, int count) {
    std::vector<cfx::Key> keys;
    for (int i = 0; i < count; ++i) {
        cfx::Key k;
        k.t = float(i) * 6.0f;
        for (size_t j = 0; j < width; ++j) k.v.push_back(float((i + int(j)) % 5) * 0.25f);
        keys.push_back(k);
    }
    return keys;
}

// The key width comes from cfx::KeyWidth of the tag, so each key holds as many values as that
// tag's controller reads.
cfx::Controller Track(uint32_t tag, const std::u16string& name, int keys) {
    cfx::Controller c;
    c.tag = tag;
    c.name = name;
    c.keys = Keys(cfx::KeyWidth(tag), keys);
    return c;
}

// 9 effect nodes with 3 tracks of 10 keys (27 controllers, 270 keys), one timing controller
// of 2 keys, 3 emitters with an emission timer and 3 particle templates of 14 keys (12
// controllers, 126 keys): 40 controllers, 398 keys.
cfx::Effect BenchEffect() {
    // The tags 305, 528 and 513 are the ones AddTracks turns into alpha, mesh colour and mesh UV
    // controllers, so both sides build the same three tracks per node.
    auto tracks = [](cfx::Node& n) {
        n.controllers.push_back(Track(305, n.name + u" alpha", kTrackKeys));
        n.controllers.push_back(Track(528, n.name + u" colour", kTrackKeys));
        n.controllers.push_back(Track(513, n.name + u" uv", kTrackKeys));
    };
    cfx::Effect e;
    e.name = u"bench";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    tracks(root);
    for (int i = 0; i < kPlainNodes; ++i) {
        cfx::Node n;
        // Appending one character u'0' + i gives node0 to node7; this naming holds only while the
        // count stays below 10.
        n.name = u"node" + std::u16string(1, char16_t(u'0' + i));
        n.parent = u"root";
        tracks(n);
        if (i == 0) {
            // The timing track's two values are replaced with four-element vectors because
            // KeyTrack<QelFxNodeTimingController, 4> reads four values from each key; it is not
            // looped.
            cfx::Controller timing = Track(560, u"timing", 2);
            timing.keys[0].v = {1, 0, 0, 0};
            timing.keys[1].v = {2, 0, 0, 0};
            timing.loop = false;
            n.controllers.push_back(timing);
        }
        root.children.push_back(n);
    }
    for (int i = 0; i < kEmitters; ++i) {
        cfx::Node n;
        n.type = cfx::Node::kEmitter;
        n.name = u"emitter" + std::u16string(1, char16_t(u'0' + i));
        n.parent = u"root";
        // The emit controller carries no keys. BuildDirectly skips its tag when mapping particle
        // kinds and makes a QelFxEmitController for every emitter instead.
        cfx::Controller emit;
        emit.tag = 113;
        emit.name = u"emit";
        n.controllers.push_back(emit);
        n.controllers.push_back(Track(305, u"p alpha", kTemplateKeys));
        n.controllers.push_back(Track(257, u"p size", kTemplateKeys));
        n.controllers.push_back(Track(321, u"p colour", kTemplateKeys));
        root.children.push_back(n);
    }
    e.root = root;
    return e;
}

// The same tree through the constructors and setters.
template <class C, size_t N>
C* KeyTrack(const cfx::Controller& d) {
    // The caller owns the new controller until AddTracks appends it to a node. Every key must hold
    // at least N values, since k.v[0..N-1] is read without a size check.
    auto* c = new C;
    c->m_strName = d.name;
    c->m_bLoop = d.loop;
    for (const cfx::Key& k : d.keys) {
        std::array<float, N> v{};
        for (size_t j = 0; j < N; ++j) v[j] = k.v[j];
        c->AppendKey(k.t, v);
    }
    return c;
}

// Tags without a case reach `continue`, so they get no owner and are never appended. The timing
// controller is appended without being connected to any setting.
void AddTracks(QelFxSceneNode* node, const cfx::Node& d) {
    for (const cfx::Controller& c : d.controllers) {
        QelFxIController* made = nullptr;
        switch (c.tag) {
        case 305: {
            auto* a = KeyTrack<QelFxAlphaController, 1>(c);
            a->Connect(&node->m_Settings.alpha);
            made = a;
            break;
        }
        case 528: {
            auto* a = KeyTrack<QelFxMeshColorController, 4>(c);
            a->ConnectValue(node->m_Settings.colour);
            made = a;
            break;
        }
        case 513: {
            auto* a = KeyTrack<QelFxMeshUVController, 2>(c);
            a->ConnectValue(node->m_Settings.uv);
            made = a;
            break;
        }
        case 560: made = KeyTrack<QelFxNodeTimingController, 4>(c); break;
        default: continue;
        }
        // The owner is set before Append, so the node receives a controller that already points
        // back at it.
        made->m_pOwner = node;
        node->Append(made);
    }
}

// Mirrors the tree BenchEffect describes. Plain children are added under the root with their
// tracks, and any timing controller is then registered in the root's timing group. Emitters get
// their emit controller wired to the request, count and flags fields, then one particle controller
// per recognised tag, then FinishLoad before being added as a child.
QelFxSceneNode* BuildDirectly(const cfx::Effect& e) {
    const cfx::Node& r = *e.root;
    auto* root = new QelFxSceneNode(r.name, nullptr);
    root->MarkAsEffectRoot();
    AddTracks(root, r);
    for (const cfx::Node& d : r.children) {
        // Any child whose type is not kNode takes the emitter path below.
        if (d.type == cfx::Node::kNode) {
            auto* n = new QelFxSceneNode(d.name, nullptr);
            n->m_strParentName = r.name;
            AddTracks(n, d);
            root->AddChild(n);
            if (QelFxIController* t = n->FindByKind(QelFxIController::kKindNodeTiming))
                QelFxSceneNode::AddToTimingGroup(root, static_cast<QelFxNodeTimingController*>(t));
            continue;
        }
        auto* em = new QelFxParticleEmitter(d.name, nullptr);
        em->m_strParentName = r.name;
        auto* emit = new QelFxEmitController;
        emit->ConnectTargets(&em->m_nEmitRequest, &em->m_nEmitCount, em->m_Flags.data());
        emit->m_pOwner = em;
        em->Append(emit);
        for (const cfx::Controller& c : d.controllers) {
            // Tags 305, 257 and 321 map to alpha, size and colour particle kinds. Any other tag,
            // such as the emit controller's 113, yields -1 and is skipped.
            const int32_t kind = c.tag == 305 ? QelFxIController::kKindAlpha
                                 : c.tag == 257 ? QelFxIController::kKindSize
                                 : c.tag == 321 ? QelFxIController::kKindColor
                                                : -1;
            if (kind < 0) continue;
            QelFxIController* t = em->AddParticleController(kind, c.name);
            // Each key is appended through the QelFxKeyController cast matching the tag's width,
            // which assumes AddParticleController returned a controller of that width; keys are
            // appended only for widths 1, 3 and 4.
            const size_t width = cfx::KeyWidth(c.tag);
            for (const cfx::Key& k : c.keys) {
                if (width == 1) static_cast<QelFxKeyController<1>*>(t)->AppendKey(k.t, {k.v[0]});
                if (width == 3) static_cast<QelFxKeyController<3>*>(t)->AppendKey(k.t, {k.v[0], k.v[1], k.v[2]});
                if (width == 4)
                    static_cast<QelFxKeyController<4>*>(t)->AppendKey(k.t, {k.v[0], k.v[1], k.v[2], k.v[3]});
            }
        }
        // FinishLoad runs only after every particle controller and its keys are in place, and
        // before the emitter joins the root.
        em->FinishLoad();
        root->AddChild(em);
    }
    return root;
}

// The effect file in a folder of its own, searched by an effect manager that keeps it.
struct EffectFolder {
    // The process id in the folder name keeps concurrent runs from writing to the same directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("fx_effect_bench-" + std::to_string(plat::GetCurrentProcessId()));
    QelFxRscMgr resources;
    QelFxManager manager;
    EffectFolder() {
        g_bVDiskOnly = false;
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> bytes = cfx::Write(BenchEffect()).bytes;
        std::ofstream(dir / "bench.cfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The search path ends in "/" and is converted to UTF-16; if conversion fails, an empty
        // path is added instead.
        resources.AddSearchDir(nullptr, plat::Utf8ToUtf16(dir.string() + "/").value_or(u""));
    }
    ~EffectFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A fresh folder and manager are made each time the benchmark function runs. Every iteration then
// creates the effect, touches its root, releases it and deletes the controller. A null result
// stops the loop with an error.
void Create_project(benchmark::State& state) {
    EffectFolder folder;
    for (auto _ : state) {
        QelFxUserController* effect = folder.manager.CreateEffect(u"bench.cfx");
        if (!effect) {
            state.SkipWithError("the effect did not load");
            break;
        }
        benchmark::DoNotOptimize(effect->GetRoot());
        effect->Release();
        delete effect;
    }
}

void Create_bare(benchmark::State& state) {
    // The description is built once outside the loop, so only construction and deletion of the
    // tree are timed.
    const cfx::Effect e = BenchEffect();
    for (auto _ : state) {
        QelFxSceneNode* root = BuildDirectly(e);
        benchmark::DoNotOptimize(root);
        delete root;
    }
}

// ---- Updates ----

constexpr int kEffects = 500;
constexpr float kFrame = 1.0f / 30.0f;

// Ten key controllers an effect: a root and two children with alpha, colour and UV tracks,
// and one more alpha track on the root.
cfx::Effect UpdateEffectFile() {
    // The root holds four tracks and each of its two children holds three, ten in all, matching
    // the factor of 10 in Update_project's counter.
    cfx::Effect e;
    e.name = u"update";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    auto tracks = [](cfx::Node& n) {
        n.controllers.push_back(Track(305, n.name + u" alpha", kTrackKeys));
        n.controllers.push_back(Track(528, n.name + u" colour", kTrackKeys));
        n.controllers.push_back(Track(513, n.name + u" uv", kTrackKeys));
    };
    tracks(root);
    root.controllers.push_back(Track(305, u"root alpha 2", kTrackKeys));
    for (const char16_t* name : {u"a", u"b"}) {
        cfx::Node n;
        n.name = name;
        n.parent = u"root";
        tracks(n);
        root.children.push_back(n);
    }
    e.root = root;
    return e;
}

// All 500 effects load from the same written bytes. Each root is played, and the root plus its
// direct children (three nodes per effect, 1500 in all) are collected, so every timed iteration
// calls UpdateEffect once per node.
void Update_project(benchmark::State& state) {
    const std::vector<uint8_t> bytes = cfx::Write(UpdateEffectFile()).bytes;
    std::vector<std::unique_ptr<QelFxUserController>> effects;
    std::vector<QelFxSceneNode*> nodes;
    for (int i = 0; i < kEffects; ++i) {
        auto effect = std::make_unique<QelFxUserController>();
        if (!effect->LoadBytes(bytes.data(), bytes.size(), nullptr)) {
            state.SkipWithError("the effect did not load");
            return;
        }
        QelFxSceneNode* root = effect->GetRoot();
        root->Play();
        nodes.push_back(root);
        for (auto& [name, child] : root->GetChildMap()) nodes.push_back(static_cast<QelFxSceneNode*>(child));
        effects.push_back(std::move(effect));
    }
    for (auto _ : state)
        for (QelFxSceneNode* n : nodes) n->UpdateEffect(kFrame);
    // kIsRate divides iterations × 500 × 10 by the elapsed time, giving controllers per second.
    state.counters["controllers_per_s"] =
        benchmark::Counter(double(state.iterations()) * kEffects * 10, benchmark::Counter::kIsRate);
    // Each effect is released before its unique_ptr deletes it when the vector goes out of scope.
    for (auto& e : effects) e->Release();
}

// One track in contiguous arrays: times, values of `width` floats, its running state and
// its output.
struct PlainTrack {
    // `values` holds `width` floats per key, laid out key after key. `local` is the time within
    // one period, `index` is the segment being interpolated, and `out` limits the width to four.
    std::vector<float> times;
    std::vector<float> values;
    size_t width = 1;
    float local = 0.0f;
    uint32_t index = 0;
    float out[4] = {};
};

// At least one key is required, since the period is the last key's time. For example, if local is
// 50 and 1.0 is added, 51 does not wrap; the index walks to 8 (times 48 and 54); f = (51 - 48) / 6
// = 0.5. Going from 54 to 55 wraps to 1 and resets the index to 0.
void EvaluatePlain(PlainTrack& t, float elapsed) {
    const float period = t.times.back();
    t.local += elapsed;
    if (t.local > period) {
        t.local -= period * float(uint32_t(t.local / period));
        t.index = 0;
    }
    const size_t n = t.times.size();
    while (t.index + 1 < n && t.times[t.index + 1] < t.local) ++t.index;
    // Past the last segment, including a single-key track, the last key's values are copied
    // unchanged.
    if (t.index + 1 >= n) {
        for (size_t j = 0; j < t.width; ++j) t.out[j] = t.values[(n - 1) * t.width + j];
        return;
    }
    const float t0 = t.times[t.index], t1 = t.times[t.index + 1];
    const float f = (t.local - t0) / (t1 - t0);
    const float* a = &t.values[t.index * t.width];
    const float* b = a + t.width;
    for (size_t j = 0; j < t.width; ++j) t.out[j] = a[j] + (b[j] - a[j]) * f;
}

void Update_bare(benchmark::State& state) {
    const cfx::Effect e = UpdateEffectFile();
    // There are 500 copies of the same ten tracks, 5000 PlainTracks in all, each starting with
    // local 0 and index 0.
    std::vector<PlainTrack> tracks;
    auto add = [&](const cfx::Node& n) {
        for (const cfx::Controller& c : n.controllers) {
            PlainTrack t;
            t.width = cfx::KeyWidth(c.tag);
            for (const cfx::Key& k : c.keys) {
                t.times.push_back(k.t);
                t.values.insert(t.values.end(), k.v.begin(), k.v.end());
            }
            tracks.push_back(std::move(t));
        }
    };
    for (int i = 0; i < kEffects; ++i) {
        add(*e.root);
        for (const cfx::Node& c : e.root->children) add(c);
    }
    for (auto _ : state) {
        // The elapsed step is kFrame * 30, which is 1.0; with keys six apart, each track crosses a
        // key every six iterations.
        for (PlainTrack& t : tracks) EvaluatePlain(t, kFrame * 30.0f);
        // Passing the track array keeps the writes to each `out` from being removed as unused.
        benchmark::DoNotOptimize(tracks.data());
    }
    // Here the rate counts tracks.size(), 5000, per iteration.
    state.counters["controllers_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(tracks.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Create_project)->Name("FxCreate/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Create_bare)->Name("FxCreate/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_project)->Name("FxUpdate/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_bare)->Name("FxUpdate/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
