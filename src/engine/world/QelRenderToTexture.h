#pragma once
// A world's render-to-texture targets: small off-screen scenes, each with its own camera,
// light, scene manager and render queue, drawn every frame into one of the shader manager's
// post-process textures, which interface windows show. The game makes five preview targets
// (ids 3 to 7); the windows put their models into a target's scene (GetFirstObject), switch
// it on and off and read its texture.
//
// Ownership: a record owns its camera and its scene managers; its queue belongs to the
// render-queue registry (which deletes every queue it holds when the engine ends), so the
// record only forgets it. The textures belong to the shader manager; the records fetch
// them at every drawing pass and drop them at device loss.
//
// Threads: main thread only; the update waits for the worker pool's jobs of the preview
// scenes, and the drawing of one target holds the device lock.
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "engine/scene/QelSceneMgr.h"
#include "platform/render/D3DXMath.h"

class QelCamera;
class QelExtSceneMgr;
class QelRenderQueue;
class QelTerrainSceneMgr;
class QelWorld;
namespace plat::d3d {
class Texture;
}

// The scene of one target: the plain scene manager walks into the target's own queue, so
// the preview's models are animated and queued like the world's.
class QelRttSceneMgr : public QelSceneMgr {
public:
    QelRttSceneMgr(QelWorld* owner, QelRenderQueue* queue) : QelSceneMgr(owner) { SetWalkQueue(queue); }
    void CollectVisible(QelCamera* camera) override;
    QelRenderQueue* GetRenderQueue() const { return GetWalkQueue(); }
};

class QelRenderToTexture {
public:
    using Vector3 = plat::d3dx::Vector3;

    static constexpr float kFarDistance = 3000.0f;
    static constexpr uint32_t kTextureSize = 512;
    static constexpr float kFieldOfView = 0.7853982f;
    static constexpr float kNear = 1.0f;
    static constexpr float kMaxDistance = 200.0f;
    static constexpr float kMinDistance = 10.0f;
    static constexpr float kZoomDistance = 90.0f;
    // The first preview id and its post-process slot; the five previews follow in order.
    static constexpr int32_t kFirstPreviewId = 3;
    static constexpr int32_t kLastPreviewId = 7;
    static constexpr int32_t kPreviewSlotOffset = 4;
    // The end of a drawing pass rebuilds the texture's lower levels with this filter
    // (linear, mirror, dither).
    static constexpr uint32_t kMipFilter = 0xF0003;
    // The render-to-surface helper with a depth buffer.
    static constexpr size_t kRenderToSurface = 3;

    struct Target {
        uint8_t active = 0;
        float farDistance = kFarDistance;
        std::unique_ptr<QelCamera> camera;
        // The registry's; never deleted here.
        QelRenderQueue* queue = nullptr;
        Vector3 lightDirection{0.0f, 0.0f, 0.0f};
        float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float lightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t width = kTextureSize;
        uint32_t height = kTextureSize;
        uint32_t format = 0;
        plat::d3d::Texture* texture = nullptr;
        uint8_t textureCreated = 0;
        // The owned scene objects: the scene manager the models go into, then the optional
        // terrain and extra scene managers (none for the game's targets).
        std::unique_ptr<QelRttSceneMgr> sceneMgr;
        std::unique_ptr<QelTerrainSceneMgr> terrainSceneMgr;
        std::unique_ptr<QelExtSceneMgr> extSceneMgr;
    };

    explicit QelRenderToTexture(QelWorld* world);
    virtual ~QelRenderToTexture();
    QelRenderToTexture(const QelRenderToTexture&) = delete;
    QelRenderToTexture& operator=(const QelRenderToTexture&) = delete;

    // A record under the id with its camera, the registry's queue for the id (prepared) and
    // its scene manager. False, with a log line and nothing kept, when an allocation fails.
    // An id that already has a record keeps it and answers true: the lobby and the world
    // set-up both ask for the previews.
    bool _CreateRenderToTexture(int32_t id, const MoString& name);
    // Ids 3 to 7 with their names, cameras and lights.
    void CreatePreviewTargets();
    // A preview's name and camera aspect, and the post-process slot it draws into; false for
    // an id that is no preview.
    static bool FindPreview(int32_t id, const char16_t** name, int32_t* slot, float* aspect);

    void UpdateTargets();
    void RenderTargets();

    // ---- Accessors; an absent id answers none and changes nothing ----
    Target* SetActive(int32_t id, bool on);
    plat::d3d::Texture* GetTexture(int32_t id) const;
    bool IsTextureCreated(int32_t id) const;
    QelCamera* GetCamera(int32_t id) const;
    QelSceneMgr* GetFirstObject(int32_t id) const;
    void SetLight(int32_t id, const Vector3& direction, const float ambient[4], const float colour[4]);
    void SetupCamera(int32_t id, const Vector3& eye, const Vector3& lookAt, float aspect);
    // Every record's texture forgotten (device loss).
    void ResetTextures();
    // The record's camera and scene objects deleted; the record stays.
    void DestroyTarget(int32_t id);
    void Clear();

    const Target* FindTarget(int32_t id) const;
    size_t GetTargetCount() const { return m_Targets.size(); }
    QelWorld* GetWorld() const { return m_pWorld; }

protected:
    // The allocations of a record; null when one cannot be had.
    virtual std::unique_ptr<QelCamera> NewCamera(const MoString& name);
    virtual std::unique_ptr<QelRttSceneMgr> NewSceneMgr(QelRenderQueue* queue);
    // The render-queue registry's queue for the id; null without the registry.
    virtual QelRenderQueue* TakeQueue(int32_t id);

private:
    Target* Find(int32_t id) const;
    void RenderTarget(int32_t id, Target& target);

    QelWorld* m_pWorld;
    std::map<int32_t, std::unique_ptr<Target>> m_Targets;
};
