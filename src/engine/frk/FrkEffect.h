#pragma once
// The engine's side of one playing particle effect: an effect file loaded by name into a
// library effect instance, a glue (FrkParticleEmitter) per emitter, the engine effects of the
// instance's child instances, the life time, the emitters placed, turned and scaled for the
// Frk scene node that shows the effect, its bounding box, and the release of all of it.
//
// Definitions are shared through the data server's effect cache; a definition owns the
// references it took on the files it links as children, and drops them when its own entry
// empties. Child effects draw with their parent's node (they keep no node link of their own).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "engine/frk/FrkDataServer.h"
#include "platform/render/D3DXMath.h"

struct PEmitter;
struct EffectDef;
struct EffectInstance;
class FrkParticleEmitter;
class FrkParticleSystem;
class QelFrkNode;

class FrkEffect {
public:
    static constexpr int32_t kMaxEmitters = 64;
    // A life time of this or more never ends by itself.
    static constexpr float kEndless = 1000.0f;

    // An effect made for a node links itself to the node and has it rebuild its bounds.
    explicit FrkEffect(QelFrkNode* node);
    // Frees the lists; the owner runs Release first.
    ~FrkEffect();
    FrkEffect(const FrkEffect&) = delete;
    FrkEffect& operator=(const FrkEffect&) = delete;

    // The effect's definition for the file, with the files it references as children; null
    // when a file cannot be read or built.
    static EffectDef* ResolveDefinition(FrkEffect* effect, const char* name);

    // 0, a negative library code, or -1 without holder, owner node or definition.
    int Load(const char* name, FrkParticleSystem* holder);
    // Releases the instance and all the effect made; a second call does nothing.
    void Release();
    void SetRotation(const plat::d3dx::Quaternion& rotation);
    void SetScale(float factor);
    // Grows the box by every emitter definition's local bounds (at least +-5), moved by the
    // definition's placement.
    void GetBounds(plat::d3dx::Vector3* minimum, plat::d3dx::Vector3* maximum) const;
    bool IsLooping() const { return m_fLifeTime >= kEndless; }
    // Advances the elapsed time; true once the life time has run out (never for a looping
    // effect, an effect without node or a node not playing).
    bool Advance(float dt);

    // The library's emitter at a position was released (its slot is cleared).
    void ForgetEmitter(PEmitter* emitter);
    // The node the effect's glue objects draw with: its own, or its parent's for a child.
    QelFrkNode* DrawNode() const { return m_pOwnerNode ? m_pOwnerNode : m_pParentNode; }

    QelFrkNode* m_pOwnerNode = nullptr;
    MoString m_strName;
    float m_fElapsed = 0.0f;
    float m_fLifeTime = 0.0f;
    std::vector<float> m_BaseScales;
    std::vector<std::array<float, 16>> m_LocalMatrices;
    bool m_bAttached = false;
    bool m_bReleased = false;
    FrkParticleEmitter* m_pGlue[kMaxEmitters] = {};
    PEmitter* m_pEmitters[kMaxEmitters] = {};
    int32_t m_nEmitterCount = 0;
    EffectInstance* m_pEffect = nullptr;
    EffectDef* m_pDefinition = nullptr;
    std::vector<FrkEffect*> m_Children;
    FrkParticleSystem* m_pHolder = nullptr;

private:
    int SetUpChild(FrkParticleSystem* holder, FrkEffect* child, EffectInstance* instance);
    void CreateXRefAssets();
    void ReleaseChildren();
    // Steps 4 to 6 of a load: the emitters listed, bound and flagged by the life time.
    void BindEmitters(QelFrkNode* drawNode);
    void DeleteGlue();
    // Drops the definition's reference; with its last one the children's references go too
    // and the definition is freed.
    void DropDefinition(EffectDef* definition);

    QelFrkNode* m_pParentNode = nullptr;
    // Files that found no slot in the data server's table, and the definitions built on them:
    // they belong to this effect alone.
    std::vector<std::unique_ptr<FrkEffectData>> m_OwnFiles;
    std::vector<EffectDef*> m_OwnDefinitions;
};
