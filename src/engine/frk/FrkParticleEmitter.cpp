/*
 * Binds library emitters to the engine's draw paths: each PEmitter carries its FrkParticleEmitter
 * glue in the library's user data, and every callback finds the glue there. Setup picks a render
 * for the emitter's definition and may hook a compiled pixel shader. After each library step
 * DrawCallback animates, orients, adds the particles to the render, flushes and resets the shared
 * display list's vertex count. Sub-emitters spawned by the library get their own glue, which their
 * destroy callback deletes. The last drawn frame and the pulse value are file-wide, shared by
 * every emitter.
 */
#include "engine/frk/FrkParticleEmitter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/frk/FrkDataServer.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkGeomDisplayList.h"
#include "engine/frk/FrkLibrary.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/FrkParticleRender.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/EmitterAnimator.h"
#include "engine/particles/EmitterDef.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/render/QelRender.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXCompile.h"

using plat::d3dx::Matrix;

namespace {
// Shared by all emitters, so a frame change in the per-particle path is judged against whatever
// any emitter drew last.
const AssetRef* g_pLastDrawnFrame = nullptr;
float g_fPulse = 0.0f;
// The pulse moves by this step on each call and flips direction beyond ±0.99.
float g_fPulseStep = 0.005f;

// An emitter whose glue was detached yields null, which makes every callback return early.
FrkParticleEmitter* GlueOf(const PEmitter* emitter) {
    return emitter ? static_cast<FrkParticleEmitter*>(frkEmitterUserData(emitter)) : nullptr;
}

// The frame of a particle, when its index is one of the definition's frames.
AssetRef* FrameOf(const EmitterDef* def, const Particle* p) {
    // The index must lie in [0, frameCount): with 4 frames, index 4 or -1 gives null.
    if (!def || !def->frames || p->frame < 0 || p->frame >= def->frameCount) return nullptr;
    return &def->frames[p->frame];
}

// Identity when there is no manager or camera.
Matrix CameraView() {
    Matrix view;
    plat::d3dx::MatrixIdentity(&view);
    FrkMgr* manager = FrkMgr::GetInstance();
    if (QelCamera* camera = manager ? manager->GetCamera() : nullptr) camera->GetViewMatrix(&view);
    return view;
}

void BindTexture(void* handle) {
    if (plat::d3d::Device* d = QelRender::GetD3DDevice())
        d->SetTexture(0, static_cast<plat::d3d::BaseTexture*>(handle));
}
}  // namespace

FrkParticleEmitter::FrkParticleEmitter() { plat::d3dx::MatrixIdentity(reinterpret_cast<Matrix*>(m_WorldMatrix)); }

FrkParticleEmitter::~FrkParticleEmitter() {
    delete m_pRender;
    m_pRender = nullptr;
    // The emitter may outlive the glue (the effect deletes its glue objects before the
    // instance goes): its callbacks then find no glue.
    if (m_pEmitter && frkEmitterUserData(m_pEmitter) == this) frkEmitterSetUserData(m_pEmitter, nullptr);
    m_pEmitter = nullptr;
    m_pDefinition = nullptr;
    m_pOwnerNode = nullptr;
    m_pEffect = nullptr;
}

const AssetRef* FrkParticleEmitter::LastDrawnFrame() { return g_pLastDrawnFrame; }

int FrkParticleEmitter::Setup(PEmitter* emitter, FrkParticleEmitter* glue, FrkParticleSystem* holder,
                              QelFrkNode* node) {
    if (!emitter || !glue) return -1;
    glue->m_pEmitter = emitter;
    glue->m_pDefinition = frkEmitterDefinition(emitter);
    glue->m_pHolder = holder;
    glue->m_pOwnerNode = node;
    // "_WP" anywhere in the upper-cased name turns on world position: "smoke_wp" sets it, "smoke"
    // does not.
    const MoString upper = ToUpperString(AnsiToWide(emitter->name));
    glue->m_bWorldPosition = upper.find(u"_WP") != MoString::npos;
    // Any render from an earlier binding is deleted before the new one is made.
    delete glue->m_pRender;
    // A model frame draws meshes whatever the render kind.
    if (frkAssetKind(glue->m_pDefinition ? glue->m_pDefinition->currentFrame : nullptr) == 2)
        glue->m_pRender = new (std::nothrow) FrkModelRender(glue);
    else
        glue->m_pRender = FrkCreateRender(frkEmitterDefRenderKind(glue->m_pDefinition), glue);
    // Without a render the emitter is released through the library and the glue forgets it; the
    // user data is not yet set, so the destroy callback finds no glue.
    if (!glue->m_pRender) {
        glue->m_pEmitter = nullptr;
        frkEmitterRelease(&emitter);
        return -1;
    }
    frkEmitterSetUserData(emitter, glue);
    SetUpShader(glue);
    return 0;
}

void FrkParticleEmitter::SetUpShader(FrkParticleEmitter* glue) {
    const EmitterDef* def = glue ? glue->m_pDefinition : nullptr;
    // Only a definition with at least one third entry gets a shader, compiled from the first one's
    // path; its post-step callback then becomes ShaderDrawCallback, replacing any draw callback
    // set earlier.
    if (!def || def->thirdCount < 1 || !def->third) return;
    CompileShader(def->third[0].path);
    frkEmitterSetCallback(glue->m_pEmitter, kFrkCbPostStep, frkFn(&FrkParticleEmitter::ShaderDrawCallback));
}

void FrkParticleEmitter::CompileShader(const char* name) {
    char path[256];
    std::snprintf(path, sizeof path, "%s%s", kFrkDataPath, name ? name : "");
    plat::File file;
    if (!file.Open(AnsiToWide(path), "rb")) return;
    const int64_t size = file.Size();
    // Missing or empty files, files over 16 MiB (1 << 24 bytes) and short reads leave the shader
    // as it was.
    if (size <= 0 || size > int64_t(1) << 24) return;
    std::vector<char> source(static_cast<size_t>(size));
    if (file.Read(source.data(), 1, source.size()) != source.size()) return;
    plat::d3dx::Buffer* code = nullptr;
    plat::d3dx::Buffer* errors = nullptr;
    // Entry point "PS" with profile ps_2_0; the error text is released unread.
    const plat::d3d::Result r = plat::d3dx::CompileShader(source.data(), uint32_t(source.size()), nullptr, nullptr, "PS",
                                                          "ps_2_0", 0, &code, &errors, nullptr);
    if (errors) errors->Release();
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    FrkMgr* manager = FrkMgr::GetInstance();
    if (!plat::d3d::Failed(r) && code && device && manager) {
        plat::d3d::PixelShader* shader = nullptr;
        if (!plat::d3d::Failed(device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                                         code->GetBufferSize(), &shader))) {
            // Each compile makes a new shader: it is bound at once and handed to the manager,
            // which releases the one it held.
            device->SetPixelShader(shader);
            manager->SetPixelShader(shader);
        }
    }
    if (code) code->Release();
}

void FrkParticleEmitter::PulseShaderConstant() {
    // A triangle wave: from 0 it climbs 0.005 a call to just past 0.99 after about 200 calls, then
    // falls to just below -0.99 and climbs again; register 0 gets (p, p, p, 1).
    g_fPulse += g_fPulseStep;
    if (g_fPulse > 0.99f) g_fPulseStep = -0.005f;
    if (g_fPulse < -0.99f) g_fPulseStep = 0.005f;
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    const float value[4] = {g_fPulse, g_fPulse, g_fPulse, 1.0f};
    device->SetPixelShaderConstantF(0, value, 1);
    FrkMgr* manager = FrkMgr::GetInstance();
    // The manager's shader is bound again because ShaderDrawCallback unbinds it after every draw.
    if (plat::d3d::PixelShader* shader = manager ? manager->GetPixelShader() : nullptr) device->SetPixelShader(shader);
}

float FrkParticleEmitter::PulseValue() { return g_fPulse; }

void FrkParticleEmitter::ResetPulse() {
    g_fPulse = 0.0f;
    g_fPulseStep = 0.005f;
}

void FrkParticleEmitter::ShaderDrawCallback(PEmitter* emitter, float dt) {
    PulseShaderConstant();
    DrawCallback(emitter, dt);
    // Unbinding afterwards lets emitters without a shader draw with the fixed-function states.
    if (plat::d3d::Device* device = QelRender::GetD3DDevice()) device->SetPixelShader(nullptr);
}

void FrkParticleEmitter::ReleaseEmitter(FrkParticleEmitter* glue) {
    if (!glue || !glue->m_pEmitter) return;
    PEmitter* emitter = glue->m_pEmitter;
    // The library releases through a copy, and the render goes with the emitter; the glue object
    // itself is not deleted.
    frkEmitterRelease(&emitter);
    glue->m_pEmitter = nullptr;
    delete glue->m_pRender;
    glue->m_pRender = nullptr;
}

void FrkParticleEmitter::SetViewAxes(PEmitter* emitter) {
    FrkParticleEmitter* glue = GlueOf(emitter);
    if (!glue || !glue->m_pRender) return;
    // The axes come from the definition's flags, the camera's view and the emitter's world matrix.
    const FrkAxes axes = FrkOrientationAxes(frkEmitterDefFlags(emitter->definition), CameraView(), emitter->world);
    glue->m_pRender->SetAxes(axes.a1, axes.a2, axes.a3);
}

void FrkParticleEmitter::DrawCallback(PEmitter* emitter, float dt) {
    FrkParticleEmitter* glue = GlueOf(emitter);
    // An emitter whose node is not marked visible neither animates nor draws that frame.
    if (!glue || !glue->m_pOwnerNode || !glue->m_pOwnerNode->IsVisibleMark()) return;
    if (glue->m_pAnimator) frkAnimatorStep(glue->m_pAnimator, dt);
    SetViewAxes(emitter);
    frkEmitterPostStep(emitter, dt);
    DrawParticles(emitter);
    // Resetting the count after the flush lets the next emitter write its batch from the vertex
    // buffer's start.
    FlushBatch(glue);
    GetFrkGeomDisplayList()->ResetCount();
}

void FrkParticleEmitter::DrawParticles(PEmitter* emitter) {
    FrkParticleEmitter* glue = GlueOf(emitter);
    if (!glue || !glue->m_pRender) return;
    QelAutoLock lock(glue->m_Lock, "Frk/FrkParticleEmitter", 207);
    FrkParticleRender* render = glue->m_pRender;
    const EmitterDef* def = emitter->definition;
    const uint32_t flags = frkEmitterDefFlags(def);
    // Without per-particle textures or axes every particle takes the same way in: the path
    // adds the whole list at once.
    if (!(flags & (kFrkDefRandomFrame | kFrkDefAnimateFrames | 0x80000 | 0x4000000))) {
        render->AddParticles(emitter);
        return;
    }
    for (Particle* p = frkEmitterFirstParticle(emitter); p; p = frkEmitterNextParticle(emitter)) {
        // The next record is fetched while this one is drawn: the list is walked once per
        // frame and its records are no longer in the cache.
        __builtin_prefetch(p->next);
        const AssetRef* frame = FrameOf(def, p);
        // Particles showing a texture frame are added, and when the frame differs from the last
        // drawn one its texture is bound, the batch flushed and the count reset; runs of the same
        // frame are added without flushing.
        if (frame && frame->kind == 1 && def->frameCount != 0 && (flags & (kFrkDefRandomFrame | kFrkDefAnimateFrames))) {
            render->AddParticle(emitter, p);
            if (frame != g_pLastDrawnFrame) {
                BindTexture(frame->handle);
                SetViewAxes(emitter);
                FrkSetBlendMode(def->blendMode);
                render->Flush();
                GetFrkGeomDisplayList()->ResetCount();
                g_pLastDrawnFrame = frame;
            }
            continue;
        }
        // The axes are set before each particle is added; when both flags are set, the velocity
        // axes, set second, win.
        if (flags & 0x80000) {
            const FrkAxes a = FrkFacingAxes(p->position, &emitter->world[12]);
            render->SetAxes(a.a1, a.a2, a.a3);
        }
        if (flags & 0x4000000) {
            const FrkAxes a = FrkVelocityAxes(p->velocity, CameraView());
            render->SetAxes(a.a1, a.a2, a.a3);
        }
        render->AddParticle(emitter, p);
    }
}

void FrkParticleEmitter::FlushBatch(FrkParticleEmitter* glue) {
    // Kind 1 needs a texture handle, kind 2 flushes without binding one, and any other kind
    // flushes nothing, so DrawCallback's reset then drops the batch.
    if (!glue || !glue->m_pRender || !glue->m_pDefinition || !glue->m_pEmitter) return;
    const AssetRef* frame = glue->m_pDefinition->currentFrame;
    const int32_t blend = glue->m_pEmitter->definition ? glue->m_pEmitter->definition->blendMode : 0;
    switch (frkAssetKind(frame)) {
    case 1:
        if (!frame->handle) return;
        BindTexture(frame->handle);
        FrkSetBlendMode(blend);
        glue->m_pRender->Flush();
        return;
    case 2:
        FrkSetBlendMode(blend);
        glue->m_pRender->Flush();
        return;
    default: return;
    }
}

int32_t FrkParticleEmitter::SubEmitterCallback(PEmitter** out, KeySet**, PSystem** system, int32_t,
                                               const float* matrix, EmitterDef* definition, PEmitter* parent) {
    FrkParticleEmitter* parentGlue = GlueOf(parent);
    auto* glue = new (std::nothrow) FrkParticleEmitter;
    if (!glue) return -1;
    PEmitter* emitter = nullptr;
    // Each sub-emitter gets its own glue; a failed creation frees it and reports -1.
    if (frkEmitterCreate(&emitter, "SEmitter1", matrix, definition) < 0 || !emitter) {
        delete glue;
        return -1;
    }
    if (definition && definition->keyed) {
        // The animator block is zero-filled with the size the library reports, and is freed with
        // free, never delete.
        if (!glue->m_pAnimator) glue->m_pAnimator = static_cast<EmitterAnimator*>(std::calloc(1, size_t(frkAnimatorSize())));
        if (!glue->m_pAnimator) {
            frkEmitterRelease(&emitter);
            delete glue;
            return -1;
        }
        frkAnimatorInit(glue->m_pAnimator, emitter);
        KeySet* keys = frkEmitterDefKeySet(definition);
        frkAnimatorStart(glue->m_pAnimator, keys);
        frkAnimatorSetLoop(glue->m_pAnimator, keys && (keys->flags & kFrkKeyLoop) ? 1 : 0);
    }
    // The draw callback is set before Setup, whose SetUpShader may replace it with the shader
    // callback.
    frkEmitterSetCallback(emitter, kFrkCbPostStep, frkFn(&FrkParticleEmitter::DrawCallback));
    frkEmitterSetCallback(emitter, kFrkCbDestroy, frkFn(&FrkParticleEmitter::ReleaseCallback));
    // The child flag tells ReleaseCallback to delete this glue when the library destroys the
    // emitter.
    frkEmitterSetFlags(emitter, kFrkEmitterChild, 1);
    // Holder and node come from the parent's glue, and are null when the parent has none.
    FrkParticleSystem* holder = parentGlue ? parentGlue->m_pHolder : nullptr;
    QelFrkNode* node = parentGlue ? parentGlue->m_pOwnerNode : nullptr;
    if (Setup(emitter, glue, holder, node) != 0) {
        // The binding released the emitter; its destroy callback found no glue yet.
        if (glue->m_pAnimator) std::free(glue->m_pAnimator);
        delete glue;
        return -1;
    }
    *out = emitter;
    if (system) *system = holder ? holder->m_pSystem : nullptr;
    return 0;
}

void FrkParticleEmitter::ReleaseCallback(PEmitter* emitter) {
    FrkParticleEmitter* glue = GlueOf(emitter);
    if (!glue) return;
    if (glue->m_pAnimator) {
        std::free(glue->m_pAnimator);
        glue->m_pAnimator = nullptr;
    }
    // A child's glue goes with its emitter; an effect's glue outlives it, detached, since the
    // effect deletes its glue objects itself.
    if (emitter->flags & kFrkEmitterChild) {
        glue->m_pEmitter = nullptr;
        delete glue;
        return;
    }
    // An effect's emitter that the library releases on its own (once empty): the effect and
    // the glue forget it, so nothing reaches the freed emitter.
    if (glue->m_pEffect) glue->m_pEffect->ForgetEmitter(emitter);
    glue->m_pEmitter = nullptr;
    frkEmitterSetUserData(emitter, nullptr);
}

void FrkParticleEmitter::DeathCallback(PEmitter* emitter) {
    // The library's default death handling runs before the log line.
    frkEmitterDeathDefault(emitter);
    QelLogPrintf(u"Emitter Death CB");
}

void FrkParticleEmitter::NoteCallback(EmitterAnimator*, KeyNote* note) {
    char line[256];
    std::snprintf(line, sizeof line, "Printing Note Data: %s", note && note->text ? note->text : "");
}
