#pragma once
// The engine's glue of one library emitter: it ties the emitter to the Frk scene node that
// shows its effect, owns the emitter's render path, and holds the callbacks the library calls
// for the emitter (draw after each step, child emitters of particles, release, death). The
// glue is the emitter's user data.
#include <cstdint>

#include "common/thread/QelThreadLock.h"

struct PEmitter;
struct Particle;
struct EmitterDef;
struct EmitterAnimator;
struct AssetRef;
struct KeySet;
struct KeyNote;
struct PSystem;
class FrkParticleRender;
class FrkParticleSystem;
class FrkEffect;
class QelFrkNode;

class FrkParticleEmitter {
public:
    FrkParticleEmitter();
    // Deletes the render path and forgets the emitter (its user data is cleared); neither
    // releases the emitter nor frees the animator: the destroy callback does that.
    ~FrkParticleEmitter();
    FrkParticleEmitter(const FrkParticleEmitter&) = delete;
    FrkParticleEmitter& operator=(const FrkParticleEmitter&) = delete;

    // Binds the emitter: its definition, the world-position flag ("_WP" in the name, any
    // letter case), the render path by the definition's render kind. -1 (the emitter
    // released) when no path can be made.
    static int Setup(PEmitter* emitter, FrkParticleEmitter* glue, FrkParticleSystem* holder, QelFrkNode* node);
    // Releases the glue's emitter through the library (its destroy callback runs) and deletes
    // the render path.
    static void ReleaseEmitter(FrkParticleEmitter* glue);

    // The library's callbacks.
    static void DrawCallback(PEmitter* emitter, float dt);
    static int32_t SubEmitterCallback(PEmitter** out, KeySet** keySet, PSystem** system, int32_t unused,
                                      const float* matrix, EmitterDef* definition, PEmitter* parent);
    static void ReleaseCallback(PEmitter* emitter);
    static void DeathCallback(PEmitter* emitter);
    static void NoteCallback(EmitterAnimator* animator, KeyNote* note);

    // The post-step of an emitter bound with a pixel shader: the pulse, the draw, then no
    // pixel shader.
    static void ShaderDrawCallback(PEmitter* emitter, float dt);
    // With a shader named in the definition's third asset list: that shader compiled and the
    // emitter's post-step made ShaderDrawCallback.
    static void SetUpShader(FrkParticleEmitter* glue);
    // The shader source of that name under the particle data path compiled, bound and kept by
    // the Frk manager; nothing happens (nothing is logged) when the file is missing or does
    // not compile.
    static void CompileShader(const char* name);
    // Moves the pulse value by its step (0.005, turning beyond 0.99 and -0.99), sets it to
    // pixel-shader constant 0 and binds the manager's shader.
    static void PulseShaderConstant();
    static float PulseValue();
    static void ResetPulse();
    // The per-frame helpers of DrawCallback.
    static void SetViewAxes(PEmitter* emitter);
    static void DrawParticles(PEmitter* emitter);
    static void FlushBatch(FrkParticleEmitter* glue);

    // The last drawn texture frame of the per-particle frames (process-wide, never reset).
    static const AssetRef* LastDrawnFrame();

    PEmitter* m_pEmitter = nullptr;
    EmitterDef* m_pDefinition = nullptr;
    EmitterAnimator* m_pAnimator = nullptr;
    FrkParticleRender* m_pRender = nullptr;
    bool m_bWorldPosition = false;
    QelFrkNode* m_pOwnerNode = nullptr;
    float m_WorldMatrix[16];
    FrkParticleSystem* m_pHolder = nullptr;
    FrkEffect* m_pEffect = nullptr;
    QelThreadLock m_Lock;
};
