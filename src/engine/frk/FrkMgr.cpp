/*
 * Owns the particle library and its one system, and keeps every loaded effect in a map under an
 * integer id. Nodes get effects through LoadAndKeep, which loads under the load lock and then
 * files the effect under the map lock. Update steps the system, whose post-step callbacks draw,
 * and then retires finished effects; Clear and DeleteEffect take effects out under the map lock
 * and free them under the load lock. Init must run first: without a system no node or effect is
 * made.
 */
#include "engine/frk/FrkMgr.h"

#include <cstdio>
#include <vector>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/frk/FrkDataServer.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkGeomDisplayList.h"
#include "engine/frk/FrkParticleRender.h"
#include "engine/frk/QelFrkFxRsc.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/EffectInstance.h"
#include "engine/particles/PSystem.h"
#include "engine/render/QelRender.h"
#include "platform/text/CodePage.h"

using namespace plat::d3d;

namespace {
constexpr const char* kSource = "Frk/FrkMgr";

// The narrow form of a name, whole.
std::string NarrowName(const MoString& name) {
    // Four narrow bytes per wide unit plus one, so a 10-unit name gets 41 bytes; the vector starts
    // zero-filled, so the returned string ends at the first zero byte whatever the conversion
    // leaves.
    std::vector<char> buffer(name.size() * 4 + 1);
    ConvertToNarrowCut(plat::GetACP(), name.c_str(), buffer.data(), buffer.size());
    return buffer.data();
}
}  // namespace

FrkMgr::FrkMgr() { QelSingletonPointer<FrkMgr>::Publish(this); }

FrkMgr::~FrkMgr() {
    ReleaseAll();
    Shutdown();
    QelSingletonPointer<FrkMgr>::Withdraw(this);
}

FrkMgr* FrkMgr::GetInstance() { return QelSingletonPointer<FrkMgr>::Get(); }

QelRscHandle<QelRsc> FrkMgr::Load(const MoString& name) {
    QelLoadShape<QelFrkFxRsc> shape;
    shape.create = []() -> QelFrkFxRsc* { return new (".\\Frk\\FrkMgr", __LINE__) QelFrkFxRsc; };
    return LoadStandard(name, shape);
}

bool FrkMgr::Init() {
    FrkDataServer* server = GetFrkDataServer();
    server->SetFileSource(this);
    // The library and system start only once, and a later Init only empties the map; when the
    // system cannot be made the library is shut down again, so a retry starts from nothing.
    if (!m_pSystem) {
        if (FrkInitLibrary(kFrkEngineConfig, &m_Library) != 0) return false;
        PSystem* system = nullptr;
        if (frkSystemCreate(&system, "ParticleSystem", 0x4000) != 0 || !system) {
            FrkShutdownLibrary(&m_Library);
            return false;
        }
        m_pSystem = std::make_unique<FrkParticleSystem>(system);
    }
    Clear();
    return true;
}

void FrkMgr::Clear() {
    // The map is swapped out under the map lock, so the effects are freed afterwards without
    // holding it.
    std::map<int32_t, FrkEffect*> effects;
    {
        QelAutoLock lock(m_MapLock, kSource, 378);
        effects.swap(m_Effects);
    }
    // The nodes of the effects stay; each forgets its effect.
    QelAutoLock load(m_LoadLock, kSource, 378);
    for (auto& [id, effect] : effects) {
        if (!effect) continue;
        QelFrkNode* node = effect->m_pOwnerNode;
        effect->Release();
        delete effect;
        if (node) node->SetEffect(nullptr);
    }
}

void FrkMgr::Shutdown() {
    // Effects are cleared before the system is released, and the library is shut down last, after
    // the system, server, display list and model batch.
    Clear();
    if (m_pSystem) {
        frkSystemRelease(&m_pSystem->m_pSystem);
        m_pSystem.reset();
    }
    DestroyFrkDataServer();
    DestroyFrkGeomDisplayList();
    DestroyFrkModelBatch();
    SetPixelShader(nullptr);
    FrkShutdownLibrary(&m_Library);
}

void FrkMgr::SetPixelShader(plat::d3d::PixelShader* shader) {
    // Setting the same shader again does nothing; otherwise the old one is released and the
    // caller's reference is taken over, with no AddRef.
    if (m_pPixelShader == shader) return;
    if (m_pPixelShader) m_pPixelShader->Release();
    m_pPixelShader = shader;
}

QelFrkNode* FrkMgr::CreateFrkNode(const char* name) {
    if (!m_pSystem || !name) return nullptr;
    // The counter is atomic, so concurrent loaders draw distinct ids, starting at 1; the name is
    // cut to 255 characters before the suffix, which fits the 300-byte buffer: "Fire" with id 3
    // gives "Fire_3".
    const int32_t id = ++m_nIdCounter;
    char nodeName[300];
    std::snprintf(nodeName, sizeof nodeName, "%.255s_%d", name, id);
    auto* node = new (kSource, __LINE__) QelFrkNode(AnsiToWide(nodeName));
    node->m_strEffectName = AnsiToWide(name);
    if (!LoadAndKeep(node, name, id, 98, 114)) {
        delete node;
        return nullptr;
    }
    return node;
}

bool FrkMgr::LoadEffectFor(QelFrkNode* node) {
    // A node that already has an effect is refused rather than replaced; the id -1 lets
    // LoadAndKeep draw a new id only once the load succeeds.
    if (!m_pSystem || !node || node->m_pEffect) return false;
    return LoadAndKeep(node, NarrowName(node->m_strEffectName).c_str(), -1, 229, 244);
}

bool FrkMgr::LoadAndKeep(QelFrkNode* node, const char* name, int32_t id, int loadLine, int mapLine) {
    auto* effect = new (kSource, __LINE__) FrkEffect(node);
    {
        QelAutoLock lock(m_LoadLock, kSource, loadLine);
        if (effect->Load(name, m_pSystem.get()) != 0) {
            delete effect;
            node->SetEffect(nullptr);
            return false;
        }
    }
    // CreateFrkNode draws its id before loading, so a failed load there uses up an id; a negative
    // id is drawn here, only after success.
    if (id < 0) id = ++m_nIdCounter;
    node->m_nEffectId = id;
    node->RecalcBounds();
    node->UpdateEffectTransform();
    QelAutoLock lock(m_MapLock, kSource, mapLine);
    m_Effects[id] = effect;
    return true;
}

void FrkMgr::SetPlayEffect(FrkEffect* effect) {
    if (!effect || !effect->m_pEffect) {
        QelLogPrintf(u"[FrkMgr::SetPlayEffect] pFrkEffect->m_pEffect == NULL Error");
        return;
    }
    effect->m_bAttached = true;
    frkEffectAttach(effect->m_pEffect, m_pSystem ? m_pSystem->m_pSystem : nullptr);
    frkEffectRestart(effect->m_pEffect);
}

void FrkMgr::DeleteEffect(QelFrkNode* node) {
    if (!node) return;
    FrkEffect* effect = nullptr;
    {
        QelAutoLock lock(m_MapLock, kSource, 339);
        auto it = m_Effects.find(node->m_nEffectId);
        // Anything is removed only when the map entry under the node's id is the node's current
        // effect; a stale id leaves map and node untouched.
        if (it == m_Effects.end() || it->second != node->m_pEffect) return;
        effect = it->second;
        m_Effects.erase(it);
    }
    if (!effect) return;
    QelAutoLock lock(m_LoadLock, kSource, 359);
    node->SetEffect(nullptr);
    effect->Release();
    delete effect;
}

void FrkMgr::Update(float frameTime) {
    QelRender* render = QelRender::GetInstance();
    // Nothing steps before Init or while the renderer's loading-draw flag is set. The states are
    // set before the step because the emitters' post-step callbacks draw during it.
    if (!m_pSystem || (render && render->m_bLoadingDraw)) return;
    SetParticleRenderStates();
    m_pSystem->Step(frameTime);
    QelAutoLock lock(m_MapLock, kSource, 469);
    for (auto it = m_Effects.begin(); it != m_Effects.end();) {
        FrkEffect* effect = it->second;
        QelFrkNode* node = effect ? effect->m_pOwnerNode : nullptr;
        if (!node) {
            ++it;
            continue;
        }
        // The step above has already drawn, so the marks cleared here govern the next frame's
        // drawing until something sets them again.
        node->SetVisibleMark(false);
        if (!effect->Advance(frameTime)) {
            ++it;
            continue;
        }
        // An effect whose Advance reports it finished is freed here, with the load lock nested
        // inside the map lock; erase yields the next iterator.
        QelAutoLock load(m_LoadLock, kSource, 499);
        node->m_nPlayState = 2;
        node->SetEffect(nullptr);
        effect->Release();
        delete effect;
        it = m_Effects.erase(it);
    }
}

void FrkMgr::SetParticleRenderStates() {
    Device* d = QelRender::GetD3DDevice();
    if (!d) return;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    d->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    d->SetRenderState(RS_SPECULARENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetRenderState(RS_FOGCOLOR, 0x00FFFFFF);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHAREF, 0xFE);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_BLENDOP, BLENDOP_ADD);
    Material m{};
    m.Diffuse = m.Ambient = m.Specular = m.Emissive = {1.0f, 1.0f, 1.0f, 1.0f};
    d->SetMaterial(&m);
}

size_t FrkMgr::EffectCount() {
    QelAutoLock lock(m_MapLock, kSource, __LINE__);
    return m_Effects.size();
}

FrkEffect* FrkMgr::FindEffect(int32_t id) {
    QelAutoLock lock(m_MapLock, kSource, __LINE__);
    auto it = m_Effects.find(id);
    // The pointer is returned after the lock is dropped; it stays valid only while no Update,
    // Clear or DeleteEffect frees that effect.
    return it == m_Effects.end() ? nullptr : it->second;
}
