#pragma once
// One 3D world of the engine, kept by the engine root under its name; the render device
// draws the current one. A world owns its scene manager, its named cameras and the movies
// of its 32 interface-movie slots. Once per frame, for every active viewport showing one of
// its cameras, the render target runs the world's Update and then its Render for that
// camera, and after the present the world's advance pass (AdvanceFlash).
//
// The game turns the world's parts on and off through the render switches, bytes it sets
// directly, and puts its movies into the slots; both are public fields. The scene parts a
// world does not have (render queue, terrain and extra scene managers, world-text root,
// vegetation, render-to-texture set, movie loader) are skipped by every step.
//
// Threads: the update hands the scene walk to the render device's worker pool and returns
// only after every job has ended; everything else runs on the main thread. The render takes
// the render device's device lock around each of its sections and lets it go between them.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"

class QelCamera;
class QelFreeCamera;
class QelGameCamera;
class QelRender;
class QelRenderQueue;
class QelSceneMgr;
class QelSceneNode;
class QelTerrainSceneMgr;
class QelFlashMovie;
class QelActionScriptCallback;
class GmvFontMap;
class GmvLoader;
class GmvTextTranslatorBase;

class QelWorld {
public:
    static constexpr size_t kFlashSlots = 32;
    // The render device's shadow setting of perspective shadow maps; below it a camera
    // renders with blob shadows.
    static constexpr int32_t kShadowMapMode = 3;
    static constexpr int32_t kBlobShadowMode = 2;

    explicit QelWorld(const MoString& name);
    // Deletes the cameras, the scene manager and the movies of all slots.
    virtual ~QelWorld();
    QelWorld(const QelWorld&) = delete;
    QelWorld& operator=(const QelWorld&) = delete;

    // ---- Cameras ----
    // The camera filed under the name, or a new one of the kind filed under it, whose
    // world is this one. Null, with a log line, when the name holds a camera of the other
    // kind.
    QelGameCamera* GetGameCamera(const MoString& name);
    QelFreeCamera* GetFreeCamera(const MoString& name);
    // Deletes and unfiles the camera of the name, if any.
    void DeleteCamera(const MoString& name);
    QelCamera* FindCamera(const MoString& name) const;
    size_t GetCameraCount() const { return m_Cameras.size(); }

    // Takes queue 0 of the render-queue registry as the world's queue and lets it prepare
    // itself; without the registry the world keeps no queue.
    void CreateRenderQueue();

    // Keeps the colour and makes it the render device's global ambient.
    void SetAmbient(float r, float g, float b, float a);
    const std::array<float, 4>& GetAmbient() const { return m_Ambient; }

    // ---- Frame ----
    // The queue emptied, lights, camera refresh, the scene walk on the worker pool (objects
    // switch) with an object-update copy of the camera, and the wait for the pool.
    void Update(QelCamera* camera);
    // The camera's transforms, then between BeginScene and EndScene the default states, the
    // queue's passes, the blob shadows and the screen fade; nothing after a failed
    // BeginScene.
    void Render(QelCamera* camera);
    // The end of the world's frame, after the present: movies in state 3 are deleted and
    // their slots freed, loaded ones advance to the tick.
    void AdvanceFlash();

    // The default render window's size, kept by every render.
    static uint32_t GetScreenWidth();
    static uint32_t GetScreenHeight();
    // The four process-wide cameras the scene walks run with: 1 and 3 free, 2 and 4 game.
    static QelCamera* GetObjectUpdateCamera(int index);

    // ---- Interface movies ----
    // The movie of the name ("FlashUI\<name>.swf") in the first free slot. Without a movie
    // loader the world logs that (while its interface-movie flag is set) and answers null.
    QelFlashMovie* LoadFlash(const char* name, QelActionScriptCallback* handler, bool giveFocus);
    // 1 when the movie is in a slot (a loaded one is marked for release; the next advance
    // pass deletes it and frees the slot), 0 for null or a movie in no slot.
    int32_t ReleaseFlash(QelFlashMovie* movie);

    const MoString& GetName() const { return m_strName; }
    bool IsInterfaceMovie() const { return m_bInterfaceMovie != 0; }
    void SetInterfaceMovie(bool on) { m_bInterfaceMovie = on ? 1 : 0; }
    QelSceneMgr* GetSceneMgr() const { return m_pSceneMgr.get(); }
    QelTerrainSceneMgr* GetTerrainSceneMgr() const { return m_pTerrainSceneMgr.get(); }
    QelRenderQueue* GetRenderQueue() const { return m_pRenderQueue; }
    QelRender* GetRenderDevice() const { return m_pRender; }
    GmvLoader* GetFlashLoader() const { return m_pGfxLoader; }
    // The world's movie loader; its owner keeps it alive while the world holds it.
    void SetFlashLoader(GmvLoader* loader) { m_pGfxLoader = loader; }
    // The game's movie text translator; not owned.
    GmvTextTranslatorBase* GetTranslator() const { return m_pTranslator; }
    void SetTranslator(GmvTextTranslatorBase* translator) { m_pTranslator = translator; }
    QelActionScriptCallback* GetDefaultCommandHandler() const { return m_pDefaultHandler; }
    void SetDefaultCommandHandler(QelActionScriptCallback* handler) { m_pDefaultHandler = handler; }
    QelActionScriptCallback* GetCommandListener() const { return m_pCommandListener; }
    void SetCommandListener(QelActionScriptCallback* listener) { m_pCommandListener = listener; }

private:
    QelActionScriptCallback* m_pDefaultHandler = nullptr;
    QelActionScriptCallback* m_pCommandListener = nullptr;

public:
    // The movie slots: null is free; a movie in a slot is the world's to delete.
    std::array<QelFlashMovie*, kFlashSlots> m_FlashMovies{};

private:
    GmvLoader* m_pGfxLoader = nullptr;
    GmvFontMap* m_pFontMap = nullptr;
    uint8_t m_bInterfaceMovie = 1;

public:
    // ---- Render switches, in their order, with their starting values ----
    uint8_t m_bTerrain = 0;
    // Three bytes the world's steps do not read, for the game's own use.
    uint8_t m_bSpare1 = 0;
    uint8_t m_bSpare2 = 1;
    // The scene manager's walk, the shadow-map pass, the opaque queue pass, node shadows and
    // weapon traces.
    uint8_t m_bObject = 0;
    uint8_t m_bExtraScene = 1;
    uint8_t m_bWorldText = 1;
    uint8_t m_bNamePad = 1;
    uint8_t m_bSky = 0;
    uint8_t m_bWater = 0;
    uint8_t m_bSpare3 = 1;
    uint8_t m_bNoFogNodes = 0;
    uint8_t m_bPostProcessing = 0;
    // Passed to the opaque queue pass.
    uint8_t m_bQueueHook1 = 0;
    uint8_t m_bQueueHook2 = 0;
    uint8_t m_bQueueHook3 = 0;
    uint8_t m_bWireframe = 0;
    // The scene manager's blob shadows.
    uint8_t m_bNodeShadow = 1;
    // The blob shadow under the blob-shadow node.
    uint8_t m_bBlobShadow = 0;
    uint8_t m_bSpare4 = 1;

    // Trees and grass are drawn while set.
    uint32_t m_nVegetation = 0;
    QelSceneNode* m_pBlobShadowNode = nullptr;

private:
    // The steps of Render.
    void RenderScreenFade(QelRender* render);

    MoString m_strName;
    QelRender* m_pRender = nullptr;
    std::map<MoString, std::unique_ptr<QelCamera>> m_Cameras;
    std::array<float, 4> m_Ambient{};
    std::unique_ptr<QelSceneMgr> m_pSceneMgr;
    std::unique_ptr<QelTerrainSceneMgr> m_pTerrainSceneMgr;

protected:
    // Queue 0 of the registry, which owns it.
    QelRenderQueue* m_pRenderQueue = nullptr;

private:
    GmvTextTranslatorBase* m_pTranslator = nullptr;

public:
    // Mouse buttons down, and whether a press went to a movie (starts set).
    uint8_t m_bLeftHeld = 0;
    uint8_t m_bMiddleHeld = 0;
    uint8_t m_bRightHeld = 0;
    uint8_t m_bPressedOnInterface = 1;
};
