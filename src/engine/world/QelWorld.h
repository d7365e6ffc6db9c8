#pragma once
// One 3D world of the engine, kept by the engine root under its name; the render device
// draws the current one. A world owns its scene manager, its named cameras, its movie loader
// and the movies of its 32 interface-movie slots. Once per frame, for every active viewport
// showing one of its cameras, the render target runs the world's Update and then its Render
// for that camera (which displays the movies of draw groups 0, 1 and 2 at their places), and
// after the present the world's advance pass (AdvanceFlash).
//
// The game turns the world's parts on and off through the render switches, bytes it sets
// directly, and puts its movies into the slots; both are public fields. The scene parts a
// world does not have (render queue, terrain and extra scene managers, world-text root,
// vegetation, render-to-texture set) are skipped by every step.
//
// Interface movies: the engine root gives a new world its movie loader (InitFlash) with the
// game's states; LoadFlash loads a movie of the interface folder into the first free slot.
// The window's mouse, keyboard and clipboard messages reach the movies through the message
// hook (OnMouseMessage), the input-method messages through OnGfxMsgProcIME and, before their
// translation, PreviewKeyMessage; the movies' commands reach the game through the loader's
// command handler (QelAppCommandHandler).
//
// Threads: the update hands the scene walk to the render device's worker pool and returns
// only after every job has ended; everything else runs on the main thread. The render takes
// the render device's device lock around each of its sections and lets it go between them.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "movieplayer/kernel/GRefCount.h"
#include "platform/window/WinTypes.h"

class QelCamera;
namespace Dendra {
class CDendraRenderer;
}
class QelExtSceneMgr;
class QelFreeCamera;
class QelGameCamera;
class QelRender;
class QelRenderQueue;
class QelRenderToTexture;
class QelSceneMgr;
class QelSceneNode;
class QelTerrainSceneMgr;
class QelFlashMovie;
class QelActionScriptCallback;
class GmvFontMap;
class GmvLoader;
class GmvResource;
class GmvTextTranslatorBase;
class QelAppCommandHandler;
class QelGUIRootContainer;
struct GmvInputEvent;
namespace plat::d3d {
class Device;
}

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
    // The start of the HDR chain, just before the frame's BeginScene while the
    // post-processing switch is set: the frame is drawn into the HDR scene texture (or the
    // multisampled scene target) cleared to black, and the scene's own clear is skipped.
    // False, with the viewport target's surfaces back, when the frame goes to the back
    // buffer as usual.
    static bool BeginHDRScene(QelRender* render);
    // The end of the world's frame, after the present: movies in state 3 are deleted and
    // their slots freed, loaded ones advance to the tick.
    void AdvanceFlash();

    // The default render window's size, kept by every render.
    static uint32_t GetScreenWidth();
    static uint32_t GetScreenHeight();
    // The four process-wide cameras the scene walks run with: 1 and 3 free, 2 and 4 game.
    static QelCamera* GetObjectUpdateCamera(int index);

    // ---- Interface movies ----
    // The interface folder: the engine's data path followed by "FlashUI\\" (".\\FlashUI\\").
    static const char* GetInterfaceFolder();
    static const char16_t* GetInterfaceFolderW();
    // The loader set-up, once, from the engine root: keeps the render device; with the
    // interface-movie flag set makes the movie loader with the game's states (file opener,
    // image maker, PNG, command handler, an empty state 2, the render configuration over the
    // device's movie renderer, the text clipboard with the world in the clipboard-viewer
    // chain, the input-method manager, the system fonts and the image loader). The steps
    // bound to the engine window are skipped when there is none.
    void InitFlash(QelRender* render);
    // The movie of the name ("<interface folder><name>.swf") in the first free slot, its
    // commands going to `handler` (the default handler when none is given). The font set-up
    // runs first unless the name is "selectedlanguage". Null, with a line in the engine log,
    // without a loader, when all 32 slots are taken, when the path would not fit 255
    // characters, or when the movie does not load.
    QelFlashMovie* LoadFlash(const char* name, QelActionScriptCallback* handler, bool giveFocus);
    // 1 when the movie is in a slot (a loaded one is marked for release; the next advance
    // or display pass deletes it and frees the slot), 0 for null or a movie in no slot.
    int32_t ReleaseFlash(QelFlashMovie* movie);
    // The resource exported under the name by the first loaded movie, in slot order, that
    // has one; null when none does.
    GCountedRef<GmvResource> FindFlashResource(const char* exportName);
    // One display pass: the loaded movies of the draw group drawn in slot order over what
    // the frame holds (depth and fog off, the device's states kept around them); released
    // movies are deleted first. Nothing without the render device's movie renderer.
    void DisplayFlash(int32_t group);
    // The movie player's global heap: its footprint and used space, own and total, to the
    // debugger output; nothing without the heap.
    static void DumpGfxMemoryUsage();

    // The message hook for the window's mouse, keyboard and clipboard messages: keys and
    // characters to the focused movies, the mouse through the two input layers with the
    // buttons' notifications, the clipboard's change notices and chain. 1 for message 9,
    // else 0.
    plat::LRESULT OnMouseMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // The input-method filter of the game's window procedure: 1 when a movie took the
    // message (and always for WM_IME_SETCONTEXT), 0 for a message that is not the input
    // method's, 2 when the window's default processing is to see it.
    static int32_t OnGfxMsgProcIME(QelWorld* world, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam,
                                   plat::HWND hwnd);
    // The message loop's look at a message before its translation: key messages and those
    // of the system's input method go to the movies of draw groups above 0. Always 0.
    int32_t PreviewKeyMessage(const plat::MSG& msg);
    // A key message's virtual key as the movies take it; 0 for none.
    static uint32_t TranslateKey(uint32_t virtualKey);

    const MoString& GetName() const { return m_strName; }
    bool IsInterfaceMovie() const { return m_bInterfaceMovie != 0; }
    void SetInterfaceMovie(bool on) { m_bInterfaceMovie = on ? 1 : 0; }
    QelSceneMgr* GetSceneMgr() const { return m_pSceneMgr.get(); }
    QelTerrainSceneMgr* GetTerrainSceneMgr() const { return m_pTerrainSceneMgr.get(); }
    Dendra::CDendraRenderer* GetDendraRenderer() const { return m_pDendra.get(); }
    QelExtSceneMgr* GetExtSceneMgr() const { return m_pExtSceneMgr.get(); }
    QelRenderToTexture* GetRenderToTexture() const { return m_pRenderToTexture.get(); }
    QelRenderQueue* GetRenderQueue() const { return m_pRenderQueue; }
    QelRender* GetRenderDevice() const { return m_pRender; }
    GmvLoader* GetFlashLoader() const { return m_pGfxLoader; }
    GmvFontMap* GetFontMap() const { return m_pFontMap; }
    QelAppCommandHandler* GetCommandHandler() const { return m_pCommandHandler; }
    plat::HWND GetNextClipboardViewer() const { return m_hNextViewer; }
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
    // The door nodes with levels of detail that the game zone collects every tick; not owned.
    std::vector<QelSceneNode*> m_DoorLodNodes;
    // The movie slots: null is free; a movie in a slot is the world's to delete.
    std::array<QelFlashMovie*, kFlashSlots> m_FlashMovies{};

private:
    // The loader and the font map it holds; owned.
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
    // The GUI root when this world made it.
    std::unique_ptr<QelGUIRootContainer> m_pGuiRoot;
    uint8_t m_bWorldText = 1;
    uint8_t m_bNamePad = 1;
    uint8_t m_bSky = 0;
    uint8_t m_bWater = 0;
    // The game's post-processing request: EnablePostProcess clears it; no step reads it.
    uint8_t m_bPostProcessPending = 1;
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

    // The zone's fog colour as the render device had it when the zone finished loading,
    // each channel of its ARGB word over 255, in the order red, green, blue, alpha.
    std::array<float, 4> m_FogColour{};

    // Trees and grass are drawn while set.
    uint32_t m_nVegetation = 0;
    QelSceneNode* m_pBlobShadowNode = nullptr;

private:
    // The steps of Render.
    void RenderScreenFade(QelRender* render);
    // The vegetation step of the opaque world; true when the faded trees are to be drawn
    // after the translucent scene.
    bool RenderVegetation(QelRender* render, QelCamera* camera);
    // Fog off around the drawing, on again when the render device's fog is in use.
    template <class F>
    void WithoutFog(QelRender* render, F&& draw);
    // The font library and map the movies share, made before the first movie but the
    // language choice.
    void SetupFlashFonts();
    // Deletes the movies marked for release and frees their slots.
    void DeleteReleasedFlash();
    // The destructor's movie part: out of the clipboard-viewer chain, every slot's movie,
    // the loader and the font map.
    void ReleaseFlashAll();
    // One mouse event (client pixels) to the movies of one input layer; true when a movie
    // of layer 1 took it.
    bool RouteMouse(int32_t layer, const GmvInputEvent& event);
    // Layer 1, then layer 0 unless layer 1 took the event or it is a release.
    void RouteMouseBothLayers(const GmvInputEvent& event);
    // The right and middle buttons' notification to the movies under the point.
    void NotifyButton(const char* notification, bool press, int32_t x, int32_t y);
    void NotifyDoubleClick();
    // WM_DRAWCLIPBOARD and WM_CHANGECBCHAIN.
    void OnClipboardChanged();
    void OnClipboardChainChanged(plat::WPARAM removed, plat::LPARAM next);

    MoString m_strName;
    QelRender* m_pRender = nullptr;
    std::map<MoString, std::unique_ptr<QelCamera>> m_Cameras;
    std::array<float, 4> m_Ambient{};
    std::unique_ptr<QelSceneMgr> m_pSceneMgr;
    std::unique_ptr<QelTerrainSceneMgr> m_pTerrainSceneMgr;
    std::unique_ptr<QelExtSceneMgr> m_pExtSceneMgr;
    std::unique_ptr<QelRenderToTexture> m_pRenderToTexture;
    std::unique_ptr<Dendra::CDendraRenderer> m_pDendra;

protected:
    // Queue 0 of the registry, which owns it.
    QelRenderQueue* m_pRenderQueue = nullptr;

private:
    GmvTextTranslatorBase* m_pTranslator = nullptr;
    plat::d3d::Device* m_pDevice = nullptr;
    plat::HWND m_hWindow = nullptr;
    plat::HWND m_hNextViewer = nullptr;
    // The loader's command handler (the loader holds it too).
    QelAppCommandHandler* m_pCommandHandler = nullptr;

public:
    // Mouse buttons down, and whether a press went to a movie (starts set).
    uint8_t m_bLeftHeld = 0;
    uint8_t m_bMiddleHeld = 0;
    uint8_t m_bRightHeld = 0;
    uint8_t m_bPressedOnInterface = 1;
};
