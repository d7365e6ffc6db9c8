/*
 * Turns an effect file name into a running library effect for the engine. ResolveDefinition takes
 * the file's definition from the data server's cache or builds it, then links each file it
 * references as a child definition that holds its own cache reference. Load creates an instance of
 * that definition, binds a FrkParticleEmitter glue to every emitter, wraps each child instance in
 * a child FrkEffect that draws with this effect's node, and registers the emitter callbacks.
 * Release undoes all of this in order: children, holder detach, instance, definition references,
 * glue, and last the files this effect owns because the cache had no slot for them.
 */
#include "engine/frk/FrkEffect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/log/QelLog.h"
#include "engine/frk/FrkLibrary.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/EffectDef.h"
#include "engine/particles/EffectInstance.h"
#include "engine/particles/EmitterDef.h"
#include "engine/particles/FrkEffectFile.h"
#include "engine/particles/PEmitter.h"

using plat::d3dx::Matrix;
using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

namespace {
// The asset callback of the effect files: textures and models by the file-name part of their
// path.
void* LoadAsset(AssetRef* ref, void* user) {
    // user is the data server passed to frkEffectAssets in BuildDefinition; asset kinds other than
    // 1 and 2 get null.
    auto* server = static_cast<FrkDataServer*>(user);
    if (frkAssetKind(ref) == 1) return server->LoadTexture(frkAssetFileName(ref));
    if (frkAssetKind(ref) == 2) return server->LoadModel(frkAssetFileName(ref));
    return nullptr;
}

// Relocates a file's bytes into memory kept with them, loads its assets and builds its
// definition; null when the file is malformed or the arena has no room.
EffectDef* BuildDefinition(FrkDataServer* server, FrkEffectData* data) {
    const int64_t need = frkEffectRelocatedSize(data->bytes.data(), int64_t(data->bytes.size()));
    // A negative size ends the build with null before anything is allocated.
    if (need < 0) return nullptr;
    // need / 8 + 1 words always hold need bytes: need 20 gives 3 words (24 bytes), and need 16
    // also gives 3. The words live in data, so the relocated records last as long as the bytes.
    data->memory.assign(size_t(need) / 8 + 1, 0);
    if (frkEffectRelocate(&data->file, data->bytes.data(), int64_t(data->bytes.size()), data->memory.data(), need) != 0)
        return nullptr;
    // Assets load through the data server's caches, so textures and models are shared across
    // effects.
    frkEffectAssets(data->file, &LoadAsset, server);
    EffectDef* def = nullptr;
    if (frkEffectDefCreate(&def, data->file) != 0) {
        // A failed create may still leave a partial definition, which is freed here.
        frkEffectDefFree(&def);
        return nullptr;
    }
    return def;
}

// A slot whose file gave no definition.
void ClearUnbuiltEntry(FrkDataServer* server, const char* name) {
    // Only an entry still without a definition is reset to a free slot (null data), so a
    // definition that is already set under that name stays.
    if (FrkDataServer::EffectEntry* e = server->FindEffectByName(name))
        if (!e->definition) *e = {};
}
}  // namespace

FrkEffect::FrkEffect(QelFrkNode* node) : m_pOwnerNode(node) {
    if (node) node->SetEffect(this);
}

FrkEffect::~FrkEffect() = default;

void FrkEffect::DropDefinition(EffectDef* def) {
    if (!def) return;
    FrkDataServer* server = GetFrkDataServer();
    auto own = std::find(m_OwnDefinitions.begin(), m_OwnDefinitions.end(), def);
    // Definitions this effect owns are not in the cache; taking them off the list is their whole
    // release, with no count to check.
    if (own != m_OwnDefinitions.end()) {
        m_OwnDefinitions.erase(own);
    } else if (!server->ReleaseEffectDefinition(def)) {
        return;
    }
    // The children are the references this definition took; the library would free them
    // with it, but each belongs to its own cache entry.
    for (int32_t i = 0; i < def->childCount; ++i) DropDefinition(def->children[i]);
    def->childCount = 0;
    frkEffectDefFree(&def);
}

EffectDef* FrkEffect::ResolveDefinition(FrkEffect* effect, const char* name) {
    if (!effect || !name) return nullptr;
    FrkDataServer* server = GetFrkDataServer();
    FrkEffectData* data = nullptr;
    EffectDef* def = nullptr;
    std::unique_ptr<FrkEffectData> uncached;
    // A cache hit returns the stored definition as it is, with one more reference on its entry.
    if (server->FindOrLoadEffectFile(&data, name, &def, &uncached)) {
        effect->m_pDefinition = def;
        return def;
    }
    if (!data) return nullptr;
    // An empty uncached means the bytes sit in a cache slot; otherwise this effect holds the bytes
    // and will own the definition too.
    const bool rootCached = !uncached;
    def = BuildDefinition(server, data);
    if (!def) {
        // Nothing will be built from these bytes: their slot is freed again.
        if (rootCached) ClearUnbuiltEntry(server, name);
        return nullptr;
    }
    if (rootCached) {
        // The definition is stored before its references are resolved, so a reference back to this
        // same file hits the cache and takes a reference, which the refused AddChild below gives
        // back.
        server->SetEffectDefinition(name, def);
    } else {
        effect->m_OwnFiles.push_back(std::move(uncached));
        effect->m_OwnDefinitions.push_back(def);
    }
    int32_t count = 0;
    EffectSection* const* references = nullptr;
    frkEffectDefReferences(def, &count, &references);
    for (int32_t i = 0; i < count; ++i) {
        // A null reference record is looked up under the empty name.
        const char* refName = references[i] ? references[i]->name : "";
        FrkEffectData* refData = nullptr;
        EffectDef* child = nullptr;
        std::unique_ptr<FrkEffectData> refUncached;
        bool ok = server->FindOrLoadEffectFile(&refData, refName, &child, &refUncached);
        // A cache hit leaves ok true, and a miss with no bytes leaves it false. Bytes in a slot
        // are built and cached. Bytes without a slot are built only under an owned root; under a
        // cached root they leave ok false.
        if (!ok && refData && (!refUncached || !rootCached)) {
            // A file that found no slot may only hang below a definition this effect owns too.
            child = BuildDefinition(server, refData);
            ok = child != nullptr;
            // A child that failed to build frees the slot it just took.
            if (!child && !refUncached) ClearUnbuiltEntry(server, refName);
            if (child && refUncached) {
                effect->m_OwnFiles.push_back(std::move(refUncached));
                effect->m_OwnDefinitions.push_back(child);
            } else if (child) {
                server->SetEffectDefinition(refName, child);
            }
        }
        // One failed reference fails the whole resolve: the root's reference goes back, and with
        // it the references of the children already added.
        if (!ok) {
            effect->DropDefinition(def);
            effect->m_pDefinition = nullptr;
            return nullptr;
        }
        // A reference the library refuses (the file itself, a loop, a 65th) gives its
        // reference back.
        if (frkEffectDefAddChild(def, child) != 0) effect->DropDefinition(child);
    }
    effect->m_pDefinition = def;
    return def;
}

void FrkEffect::BindEmitters(QelFrkNode* drawNode) {
    // Listing starts over on each bind and takes at most kMaxEmitters (64) emitters.
    m_nEmitterCount = 0;
    frkEffectEmittersInto(m_pEffect, &m_nEmitterCount, m_pEmitters, kMaxEmitters);
    // These defaults (scale 1 and the identity matrix) cover emitters that get no glue, so
    // SetScale and SetRotation have a base at every index.
    m_BaseScales.assign(size_t(m_nEmitterCount), 1.0f);
    std::array<float, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    m_LocalMatrices.assign(size_t(m_nEmitterCount), identity);
    for (int32_t i = 0; i < m_nEmitterCount; ++i) {
        PEmitter* e = m_pEmitters[i];
        const EmitterDef* def = frkEmitterDefinition(e);
        if (!def) continue;
        auto* glue = new (std::nothrow) FrkParticleEmitter;
        if (!glue) continue;
        // The glue is stored before Setup runs, so DeleteGlue frees it even when Setup fails.
        m_pGlue[i] = glue;
        glue->m_pEffect = this;
        if (FrkParticleEmitter::Setup(e, glue, m_pHolder, drawNode) != 0) {
            // The binding released the emitter.
            m_pEmitters[i] = nullptr;
            continue;
        }
        // The life time is the longest emitter's: param21 values of 2 and 3.5 give 3.5, which is
        // finite, while any value of 1000 or more makes the effect looping.
        m_fLifeTime = std::max(m_fLifeTime, def->param21);
        // The scale and matrix are read after Setup, as each emitter's starting state for SetScale
        // and SetRotation.
        m_BaseScales[size_t(i)] = frkEmitterGetScale(e);
        frkEmitterGetMatrix(m_LocalMatrices[size_t(i)].data(), e);
    }
    // Auto-release is set to 1 for a finite effect and to 0 for a looping one, on every listed
    // emitter still present.
    const bool finite = m_fLifeTime < kEndless;
    for (int32_t i = 0; i < m_nEmitterCount; ++i)
        if (m_pEmitters[i]) frkEmitterSetFlags(m_pEmitters[i], kFrkEmitterAutoRelease, finite ? 1 : 0);
}

int FrkEffect::Load(const char* name, FrkParticleSystem* holder) {
    if (!holder || !m_pOwnerNode || !name) return -1;
    m_pHolder = holder;
    m_strName = AnsiToWide(name);
    // On failure nothing is held, because ResolveDefinition has already given back what it took.
    if (!ResolveDefinition(this, name)) return -1;
    const int r = frkEffectInstance(&m_pEffect, name, m_pDefinition, nullptr);
    // A failed instance gives the definition's reference back; a non-negative code with no
    // instance is reported as -1.
    if (r < 0 || !m_pEffect) {
        DropDefinition(m_pDefinition);
        m_pDefinition = nullptr;
        return r < 0 ? r : -1;
    }
    // CreateXRefAssets must come after instancing, because it reads the instance's children, and
    // before the loop below, which walks m_Children.
    BindEmitters(m_pOwnerNode);
    CreateXRefAssets();
    // Every emitter tells its effect when the library releases it (once empty), so no
    // pointer of the effect outlives its emitter.
    frkEffectSetCallback(m_pEffect, kFrkCbDestroy, frkFn(&FrkParticleEmitter::ReleaseCallback));
    frkEffectSetCallback(m_pEffect, kFrkCbPostStep, frkFn(&FrkParticleEmitter::DrawCallback));
    frkEffectSetCallback(m_pEffect, 14, frkFn(&FrkParticleEmitter::DrawCallback));
    frkEffectSetCallback(m_pEffect, 15, frkFn(&FrkParticleEmitter::ReleaseCallback));
    frkEffectSetCallback(m_pEffect, kFrkCbChildCreate, frkFn(&FrkParticleEmitter::SubEmitterCallback));
    frkEffectSetCallback(m_pEffect, kFrkCbDeath, frkFn(&FrkParticleEmitter::DeathCallback));
    // The children got their release, child-create, death and note callbacks in SetUpChild, so
    // only the draw callbacks are added here.
    for (FrkEffect* child : m_Children) {
        if (!child || !child->m_pEffect) continue;
        frkEffectSetCallback(child->m_pEffect, kFrkCbPostStep, frkFn(&FrkParticleEmitter::DrawCallback));
        frkEffectSetCallback(child->m_pEffect, 14, frkFn(&FrkParticleEmitter::DrawCallback));
    }
    frkEffectSetNoteCallback(m_pEffect, &FrkParticleEmitter::NoteCallback);
    return 0;
}

void FrkEffect::CreateXRefAssets() {
    int32_t count = 0;
    EffectInstance* const* children = nullptr;
    if (frkEffectChildren(m_pEffect, &count, &children) != 0 || count <= 0) return;
    // There is one place per child instance; a child that cannot be made leaves its place null.
    m_Children.assign(size_t(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        auto* child = new (std::nothrow) FrkEffect(nullptr);
        if (!child) continue;
        // Children are built without an owner node, so their glue draws with this effect's node
        // through m_pParentNode.
        child->m_pParentNode = DrawNode();
        // SetUpChild answers -1 only for a null holder, child or instance; the child is deleted in
        // that case.
        if (SetUpChild(m_pHolder, child, children[i]) != 0) {
            QelLogPrintf(u"Unable to create XRef assets.");
            delete child;
            continue;
        }
        m_Children[size_t(i)] = child;
    }
}

int FrkEffect::SetUpChild(FrkParticleSystem* holder, FrkEffect* child, EffectInstance* instance) {
    if (!holder || !child || !instance) return -1;
    child->m_pHolder = holder;
    child->m_pEffect = instance;
    // The child's definition comes straight from the instance and carries no cache reference,
    // which is why ReleaseChildren clears it instead of dropping it.
    child->m_pDefinition = frkEffectDefinition(instance);
    child->BindEmitters(child->DrawNode());
    frkEffectSetCallback(instance, kFrkCbDestroy, frkFn(&FrkParticleEmitter::ReleaseCallback));
    frkEffectSetCallback(instance, 15, frkFn(&FrkParticleEmitter::ReleaseCallback));
    frkEffectSetCallback(instance, kFrkCbChildCreate, frkFn(&FrkParticleEmitter::SubEmitterCallback));
    frkEffectSetCallback(instance, kFrkCbDeath, frkFn(&FrkParticleEmitter::DeathCallback));
    frkEffectSetNoteCallback(instance, &FrkParticleEmitter::NoteCallback);
    return 0;
}

void FrkEffect::ForgetEmitter(PEmitter* emitter) {
    // Every slot holding that emitter is cleared; m_nEmitterCount is unchanged, so later loops
    // skip the null slots.
    for (int32_t i = 0; i < m_nEmitterCount; ++i)
        if (m_pEmitters[i] == emitter) m_pEmitters[i] = nullptr;
}

void FrkEffect::DeleteGlue() {
    // All 64 glue slots are freed, not only the first m_nEmitterCount; deleting a null slot does
    // nothing.
    for (FrkParticleEmitter*& glue : m_pGlue) {
        delete glue;
        glue = nullptr;
    }
    std::fill(std::begin(m_pEmitters), std::end(m_pEmitters), nullptr);
}

void FrkEffect::ReleaseChildren() {
    std::vector<FrkEffect*> children;
    // Swapping first leaves m_Children empty while the children are being deleted.
    children.swap(m_Children);
    for (FrkEffect* child : children) {
        if (!child) continue;
        child->DeleteGlue();
        // The child's definition and its reference belong to this effect's definition; the
        // child instance goes with this effect's instance.
        child->m_pEffect = nullptr;
        child->m_pDefinition = nullptr;
        delete child;
    }
}

void FrkEffect::Release() {
    // An effect that never got an instance is skipped here as well.
    if (!m_pEffect || m_bReleased) return;
    // Children are torn down first, before the instance they belong to is detached and destroyed.
    ReleaseChildren();
    if (m_bAttached) {
        frkEffectDetach(m_pEffect, m_pHolder ? m_pHolder->m_pSystem : nullptr);
        m_bAttached = false;
    }
    frkEffectDestroy(&m_pEffect);
    // The definition is dropped only after the instance built from it is destroyed.
    DropDefinition(m_pDefinition);
    m_pDefinition = nullptr;
    DeleteGlue();
    m_bReleased = true;
    m_BaseScales.clear();
    m_LocalMatrices.clear();
    // What is left of this effect's own definitions (none in the normal case), then their files.
    while (!m_OwnDefinitions.empty()) DropDefinition(m_OwnDefinitions.back());
    // Files go last, once every definition built on their bytes has been freed.
    m_OwnFiles.clear();
}

void FrkEffect::SetRotation(const Quaternion& rotation) {
    Matrix turn;
    plat::d3dx::MatrixRotationQuaternion(&turn, &rotation);
    // Both bounds are checked because Release clears the matrix list while the count stays.
    for (int32_t i = 0; i < m_nEmitterCount && size_t(i) < m_LocalMatrices.size(); ++i) {
        PEmitter* e = m_pEmitters[i];
        if (!e || !frkEmitterDefinition(e)) continue;
        Matrix local, out;
        // The turn always starts from the matrix read at bind time, so repeated calls do not pile
        // up: two calls with the same quaternion leave the same matrix.
        std::memcpy(&local, m_LocalMatrices[size_t(i)].data(), sizeof local);
        // local * turn applies the emitter's own placement first, then the rotation.
        plat::d3dx::MatrixMultiply(&out, &local, &turn);
        frkEmitterSetMatrixValues(e, &out.m[0][0]);
    }
}

void FrkEffect::SetScale(float factor) {
    // A zero factor is raised to 0.01, so emitters keep a small nonzero scale.
    if (factor == 0.0f) factor = 0.01f;
    for (int32_t i = 0; i < m_nEmitterCount && size_t(i) < m_BaseScales.size(); ++i) {
        PEmitter* e = m_pEmitters[i];
        const EmitterDef* def = e ? frkEmitterDefinition(e) : nullptr;
        // Emitters flagged child-only keep their scale.
        if (!def || (def->flags & kFrkDefChildOnly)) continue;
        // The scale is absolute against the bind-time base: base 2 with factor 0.5 gives 1,
        // however often this is called.
        frkEmitterSetScale(e, m_BaseScales[size_t(i)] * factor);
    }
}

void FrkEffect::GetBounds(Vector3* minimum, Vector3* maximum) const {
    for (int32_t i = 0; i < m_nEmitterCount; ++i) {
        const EmitterDef* def = m_pEmitters[i] ? frkEmitterDefinition(m_pEmitters[i]) : nullptr;
        if (!def) continue;
        float lo[3] = {def->bounds[0], def->bounds[1], def->bounds[2]};
        float hi[3] = {def->bounds[3], def->bounds[4], def->bounds[5]};
        // The box becomes -5..5 on every axis only when all three extents are under 5: extents 4,
        // 4, 4 become 10, 10, 10, while extents 4, 4, 6 stay as they are.
        if (hi[0] - lo[0] < 5.0f && hi[1] - lo[1] < 5.0f && hi[2] - lo[2] < 5.0f) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = -5.0f;
                hi[k] = 5.0f;
            }
        }
        for (int k = 0; k < 3; ++k) {
            // The box is shifted by elements 12 to 14 of the definition's placement.
            lo[k] += def->placement[12 + k];
            hi[k] += def->placement[12 + k];
        }
        // The caller seeds minimum and maximum, and this code only ever widens them.
        minimum->x = std::min(minimum->x, lo[0]);
        minimum->y = std::min(minimum->y, lo[1]);
        minimum->z = std::min(minimum->z, lo[2]);
        maximum->x = std::max(maximum->x, hi[0]);
        maximum->y = std::max(maximum->y, hi[1]);
        maximum->z = std::max(maximum->z, hi[2]);
    }
}

bool FrkEffect::Advance(float dt) {
    // No time is counted while the node is inactive or while the effect loops.
    if (!m_pOwnerNode || m_pOwnerNode->IsInactive() || IsLooping()) return false;
    m_fElapsed += dt;
    // The answer turns true once elapsed reaches the life time: with a life time of 2 and steps of
    // 0.5, the fourth call reaches 2.0 and answers true.
    return !(m_fLifeTime > m_fElapsed);
}
