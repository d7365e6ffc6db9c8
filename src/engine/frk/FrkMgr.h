#pragma once
// The manager of Frk particle effects: a resource manager of particle resources
// (QelFrkFxRsc) by name, the owner of the particle library's memory and its one system, the
// maker of Frk scene nodes bound to a freshly loaded effect, and the keeper of every live
// effect under a numeric id. Once a frame (the world's render step) it sets the particle
// states, steps the system and retires effects whose finite life time has run out.
//
// Threads: background loaders may create nodes. The map lock guards the effect map, the
// load lock the library's loading and freeing; only Update nests them (load inside map).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "common/thread/QelThreadLock.h"
#include "engine/frk/FrkLibrary.h"
#include "engine/resource/QelRscMgr.h"
#include "platform/render/Device.h"

class FrkEffect;
class FrkParticleSystem;
class QelFrkNode;
class QelCamera;

class FrkMgr : public QelRscMgr {
public:
    FrkMgr();
    ~FrkMgr() override;
    static FrkMgr* GetInstance();

    // A particle resource of that name, read through the manager's folders; empty when the
    // file cannot be read.
    QelRscHandle<QelRsc> Load(const MoString& name) override;

    // The data server, the library on its block and the system "ParticleSystem"; false when
    // the library does not start.
    bool Init();
    // Empties the map, releases the system, shuts the library down and destroys the data
    // server, the display list and the model batch.
    void Shutdown();
    void Clear();

    // A node named "<name>_<id>" bound to a freshly loaded effect; null without a system or
    // when the effect does not load.
    QelFrkNode* CreateFrkNode(const char* name);
    // Loads an effect for a node that has none (its effect name); false when it fails.
    bool LoadEffectFor(QelFrkNode* node);
    void SetPlayEffect(FrkEffect* effect);
    void DeleteEffect(QelFrkNode* node);
    void Update(float frameTime);
    // The fixed-function states the particle paths draw with; nothing is saved or restored.
    static void SetParticleRenderStates();

    // The particles' pixel shader: the manager keeps it and releases the one it replaces.
    void SetPixelShader(plat::d3d::PixelShader* shader);
    plat::d3d::PixelShader* GetPixelShader() const { return m_pPixelShader; }

    void SetCamera(QelCamera* camera) { m_pCamera = camera; }
    QelCamera* GetCamera() const { return m_pCamera; }
    FrkParticleSystem* GetSystem() const { return m_pSystem.get(); }
    size_t EffectCount();
    // The effect under an id, or null.
    FrkEffect* FindEffect(int32_t id);

private:
    // Loads the node's effect under the load lock and files it in the map under the id (a new
    // one drawn after the load when the id is negative); false, the node without effect,
    // when the load fails.
    bool LoadAndKeep(QelFrkNode* node, const char* name, int32_t id, int loadLine, int mapLine);

    std::unique_ptr<FrkParticleSystem> m_pSystem;
    FrkLibraryBlock m_Library;
    std::atomic<int32_t> m_nIdCounter{0};
    std::map<int32_t, FrkEffect*> m_Effects;
    QelThreadLock m_LoadLock;
    QelThreadLock m_MapLock;
    QelCamera* m_pCamera = nullptr;
    plat::d3d::PixelShader* m_pPixelShader = nullptr;
};
