#pragma once
// A background load request (type 1): what to load (a file name, a target resource whose
// operations Execute calls), where it is (a position, or a live position it tracks) and
// where it is seen from (a live viewer position), so that the queue can load what is
// nearest first. The concrete kinds (QelBGMesh ... QelBGPlayerChrAgain) each run their
// Execute under their own lock.
//
// The viewer and tracked positions belong to the creator, which moves them on the main
// thread while the loader thread may be measuring the distance; both sides go through
// relaxed atomic accesses of each float (StorePosition on the owner's side).
#include <cstdint>

#include "engine/loading/QelRscEvent.h"

class QelRsc;

class QelBGEntity : public QelRscEvent {
public:
    // Request kind codes; 5 and 6 are no kinds but CreateEntity types (meshes of mesh kind
    // 13 and 14).
    enum Kind : int32_t {
        BGENTITY_MESH = 0,
        BGENTITY_CHAR = 1,
        BGENTITY_TERRAIN = 2,
        BGENTITY_EFFECT = 3,
        BGENTITY_SOUND = 4,
        BGENTITY_NONPLAYERCHAR = 7,
        BGENTITY_PLAYERCHAR = 8,
        BGENTITY_PLAYERCHARLOD = 9,
        BGENTITY_PLAYERCHARAGAIN = 10,
    };

    // Placement data that the creator fills and the target reads.
    struct Placement {
        float angle = 0.0f;
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float offset = 0.0f;
        float scale = 1.0f;
        int32_t flags = 0;
    };
    // Further fields for the creator's and the target's use.
    struct UserFields {
        float value = 0.0f;
        uint8_t flag = 0;
        uint64_t data = 0;
        int32_t number = 0;
    };

    explicit QelBGEntity(int32_t kind);

    int32_t GetKind() const { return m_nKind; }
    int32_t GetMeshKind() const { return m_nMeshKind; }
    void SetMeshKind(int32_t meshKind) { m_nMeshKind = meshKind; }
    const MoString& GetFileName() const { return m_strFileName; }
    void SetFileName(const MoString& fileName) { m_strFileName = fileName; }
    QelRsc* GetTargetRsc() const { return m_pTarget; }
    void SetTargetRsc(QelRsc* target) { m_pTarget = target; }
    uintptr_t GetCreatorValue() const { return m_creatorValue; }
    void SetCreatorValue(uintptr_t value) { m_creatorValue = value; }
    Placement& GetPlacement() { return m_placement; }
    UserFields& GetUserFields() { return m_user; }

    // The position the distance is measured from (not owned). Nothing when a viewer is set
    // and the new one's position equals the last one seen (the stored pointer stays);
    // otherwise the pointer is stored, its position copied and the distance marked dirty.
    // Null forgets the viewer.
    void SetViewerPosition(const float* viewer);
    // The live position of the thing to load (not owned), compared with the last position
    // seen in the same way; a change also becomes the position.
    void SetTrackedPosition(const float* tracked);
    void SetPosition(float x, float y, float z);
    const float* GetPosition() const { return m_position; }
    // Refreshes through both pointers, recomputes the squared distance from the viewer when
    // something moved (and a viewer is set), and answers it.
    float GetDistanceSq();
    // The squared distance as last computed, without a refresh (0 before the first).
    float GetCachedDistanceSq() const { return m_fDistanceSq; }
    bool IsDistanceDirty() const { return m_bDistanceDirty; }

    // How an owner moves a position that a request watches.
    static void StorePosition(float* position, float x, float y, float z);

protected:
    // "[tag]: <Push> verb[Prior: %d][ %s ]", or "<Poped>".
    void LogRequest(const char16_t* tag, const char16_t* verb, bool push) const;

    int32_t m_nKind;
    int32_t m_nMeshKind = 0;
    MoString m_strFileName;
    const float* m_pViewer = nullptr;
    const float* m_pTracked = nullptr;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    Placement m_placement;
    QelRsc* m_pTarget = nullptr;
    uintptr_t m_creatorValue = 0;
    float m_fDistanceSq = 0.0f;
    bool m_bDistanceDirty = false;
    float m_positionCopy[3] = {0.0f, 0.0f, 0.0f};
    float m_viewerCopy[3] = {0.0f, 0.0f, 0.0f};
    UserFields m_user;
};
