#pragma once
// The per-sub-mesh draw record. The render queue makes one on a sub-mesh's first visit (and a
// second one for the shadow pass), refreshes it on every visit, and hands it to the render
// group that draws it; the containers of the Solid, Bump and FxGpu groups read it back. The
// sub-mesh owns its records (QelSubMesh::ReleaseRenderEntries).
//
// Create and Destroy keep a process-wide count of live records, which the render window shows
// every frame ("RMI %05d").
//
// The containers know some fields under other names, given beside each field.
#include <atomic>
#include <cstdint>

class QelSubMesh;
class QelSceneNode;
class QelRenderGroup;

// A record's link to the group it was last added to. It names the group by its serial: the
// engine deletes the render queue (and its groups) before the meshes, so a record may be
// released after its group is gone, and then finds nothing to drop itself from.
class QelRenderGroupLink {
public:
    QelRenderGroupLink& operator=(QelRenderGroup* group);
    // The group it was last added to is `group` (compared, never followed).
    bool operator==(const QelRenderGroup* group) const;
    explicit operator bool() const { return serial_ != 0; }

private:
    friend struct QelRenderMeshItem;
    const QelRenderGroup* group_ = nullptr;
    uint64_t serial_ = 0;
};

struct QelRenderMeshItem {
    // The vertex-format group, 0 rigid or 1 to 4 bone links; the index of its group among the
    // Solid, Bump, FxGpu and Membrane groups ("group index").
    uint8_t linkGroup;
    // The sub-mesh material's alpha flag (a queue byte the containers do not read).
    uint8_t materialAlpha;
    uint8_t receivesShadow;  // "shadow receive"
    uint8_t mixMapA;         // "specular map"
    uint8_t mixMapB;         // "reflection map"
    uint8_t bump;
    uint8_t boneLod;
    // The queue's alternate pass, and the effect containers' switch that sets no per-item
    // constants after the world-view-projection matrix.
    uint8_t alternatePass;
    uint8_t noEffectConstants;
    uint8_t skinDivide;  // "skin map"
    uint8_t mapBlend;
    uint8_t glowVariant;  // the two queue bytes the containers do not read
    uint8_t glow;
    uint8_t character;
    uint8_t secondNode;  // "strong rim"
    uint8_t shaderId;    // "queue pass": the predefined effect the groups draw it with
    uint8_t pass;
    // The scene node of a merged entity's piece, and the node's GPU-effect answer.
    QelSceneNode* sceneNode;
    uint8_t gpuEffect;
    // The effect containers' two overlays (passes 4/11 and 5/12).
    uint8_t overlayA;
    uint8_t overlayB;
    QelSubMesh* subMesh;
    // The group it was last added to.
    QelRenderGroupLink group;

    // A record with every field cleared; null when out of memory.
    static QelRenderMeshItem* Create();
    static void Destroy(QelRenderMeshItem* item);
    // The release of a sub-mesh's record: under its group's lock the group drops it (when the
    // group still exists), then it is destroyed.
    static void Release(QelRenderMeshItem* item);
    static int32_t GetLiveCount() { return liveCount_.load(); }

private:
    static inline std::atomic<int32_t> liveCount_{0};
};
