#pragma once
// The base of everything drawable that hangs on a scene node (meshes, effects, terrain
// patches, weapon traces, world text): a name, the owning scene node, a material, a local
// axis-aligned box, an oriented box, the debug-drawing flags, and the virtual operations
// the walks of the scene graph call. Most are hooks that do nothing here; the entity
// kinds of meshes, effects, terrain and text give them their behaviour.
//
// The owner is set when a scene node attaches the entity and cleared when it lets it go;
// until then the box test reports an overlap and the ray test a miss.
#include <cstdint>
#include <vector>

#include "common/string/MoString.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelMaterial.h"
#include "engine/scene/QelOBB.h"
#include "platform/render/D3DXMath.h"

class QelSceneNode;
class QelLight;

using QelLightList = std::vector<QelLight*>;

class QelEntity {
public:
    using Vector3 = plat::d3dx::Vector3;
    static constexpr float kDefaultPower = 10.0f;
    // The debug drawing of oriented boxes: opaque green.
    static constexpr uint32_t kOBBColour = 0xff00ff00;

    QelEntity();
    explicit QelEntity(const MoString& name);
    // 1
    virtual ~QelEntity();
    QelEntity(const QelEntity&) = delete;
    QelEntity& operator=(const QelEntity&) = delete;

    // 2: the entity kind (1 and 2 meshes, 13 merged meshes, 18 the weapon trace, ...).
    virtual int32_t GetType() const = 0;
    // 3 to 5
    virtual void SetName(const MoString& name) { m_strName = name; }
    virtual void SetOwner(QelSceneNode* owner) { m_pOwner = owner; }
    virtual void SetEnabled(uint8_t enabled) { m_bEnabled = enabled; }
    // 6: the scene node's draw value.
    virtual void SetDrawValue(uint8_t value) {}
    // 7: the scene node's entity float.
    virtual void SetEntityFloat(float value) {}
    // 8: the loading state; 0 and 2 mean ready for the shadow map.
    virtual int32_t GetLoadState() const { return 0; }
    // 9: the scene node's entity vector.
    virtual void SetEntityVector(const void* vector) {}
    // 10
    virtual int32_t GetHookValue10() const { return 0; }
    // 11: draws or advances the entity's content for one visible frame.
    virtual void Apply(uintptr_t pass) = 0;
    // 12 to 16
    virtual QelAABB* GetBoundBox() { return &m_BoundBox; }
    virtual void CopyBoundBox(QelAABB* out) const { *out = m_BoundBox; }
    virtual QelOBB GetOBB() const { return m_OBB; }
    virtual void SetOBB(const QelOBB& box) { m_OBB = box; }
    virtual QelOBB MakeOBB() const { return QelOBB(); }
    // 17 to 19: debug drawing through the render device.
    virtual void DrawBoundBox(const QelAABB& box);
    virtual void DrawLocalBoundBox();
    virtual void DrawOBB();
    // 20: false without an owner, else the oriented box's ray test.
    virtual bool IntersectRay(const Vector3& origin, const Vector3& direction);
    // 21: the picking ray test with its distance.
    virtual bool PickRay(const Vector3& origin, const Vector3& direction, float* distance) { return false; }
    // 22: the face ray with its hit point and normal (the mesh entities answer it; the name
    // is the slot's).
    virtual bool IntersectSquare(const Vector3& origin, const Vector3& direction, Vector3* hitPoint, Vector3* normal,
                                 float* distance) {
        return false;
    }
    // 23: the ray test against the faces.
    virtual bool IntersectRayFaces(const Vector3& origin, const Vector3& direction, float* distance) {
        return false;
    }
    // 24: true without an owner, else the separating-axis test of the oriented box.
    virtual bool IntersectOBB(const QelOBB& box);
    // 25: the square test against the faces: the quad (c1, c2, c3) + (c2, c4, c3) swept
    // along `direction`, its highest hit point, the face normal there and the distance from c1.
    virtual bool IntersectSquareFaces(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4,
                                      const Vector3& direction, Vector3* hitPoint, Vector3* normal, float* distance) {
        return false;
    }
    // 26: the scene node's draw setting.
    virtual void SetDrawSetting(uint8_t on, uint16_t level) {}
    // 27: the lights that reach the entity, nearest first.
    virtual void SetLights(const QelLightList& rangeLights, const QelLightList& pointLights) {}
    // 28 to 32
    virtual void Hook28(uintptr_t) {}
    virtual void Hook29(uintptr_t) {}
    virtual void Hook30(uintptr_t) {}
    virtual void Hook31(uintptr_t) {}
    virtual void Hook32(uintptr_t) {}
    // 33: forget the lights.
    virtual void ResetLights() {}
    // 34
    virtual void Hook34() {}
    // 35, 36
    virtual void Hook35(uintptr_t) {}
    virtual void Hook36(uintptr_t) {}
    // 37
    virtual void Hook37() {}
    // 38: the scene node's entity pair.
    virtual void SetEntityPair(uint32_t value, const void* pointer) {}
    // 39: whether the entity stands at a point (the scene manager's nearest pick).
    virtual bool TestPoint(const Vector3& point, int32_t mode) { return false; }

    // Material setters change nothing while the material is locked.
    void SetMaterial(const plat::d3d::Material& material);
    void SetDiffuse(float r, float g, float b, float a);
    void SetAmbient(float r, float g, float b, float a);
    void SetSpecular(float r, float g, float b, float a);
    void ResetPower() { m_Material.material.Power = kDefaultPower; }
    const QelMaterial& GetMaterial() const { return m_Material; }
    QelMaterial& MutableMaterial() { return m_Material; }
    bool IsMaterialLocked() const { return m_bMaterialLocked != 0; }
    void SetMaterialLocked(bool locked) { m_bMaterialLocked = locked ? 1 : 0; }

    const MoString& GetName() const { return m_strName; }
    QelSceneNode* GetOwner() const { return m_pOwner; }
    bool IsEnabled() const { return m_bEnabled != 0; }
    int32_t GetReserved() const { return m_nReserved; }
    void SetReserved(int32_t value) { m_nReserved = value; }
    bool IsShowBox() const { return m_bShowBox != 0; }
    void SetShowBox(uint8_t on) { m_bShowBox = on; }
    bool IsShowOBB() const { return m_bShowOBB != 0; }
    void SetShowOBB(uint8_t on) { m_bShowOBB = on; }
    uint8_t GetExtraByte(int index) const { return m_ExtraBytes[index & 1]; }
    void SetExtraByte(int index, uint8_t value) { m_ExtraBytes[index & 1] = value; }
    // The detail level the entity's owner prefers (the last further field): 0, 1 and 2 ask for
    // the full, the half and the fifth level; the render queue filters by it.
    int32_t GetWantedDetail() const { return m_ExtraFields[3]; }
    void SetWantedDetail(int32_t detail) { m_ExtraFields[3] = detail; }

protected:
    void DrawBoxLines(const QelAABB& box);

    int32_t m_nReserved = 0;
    MoString m_strName;
    QelSceneNode* m_pOwner = nullptr;
    QelMaterial m_Material;
    uint8_t m_bMaterialLocked = 0;
    uint8_t m_bEnabled = 1;
    QelAABB m_BoundBox;
    QelOBB m_OBB;
    uint8_t m_bShowBox = 0;
    uint8_t m_bShowOBB = 0;
    uint8_t m_ExtraBytes[2] = {0, 0};
    int32_t m_ExtraFields[4] = {0, 0, 0, 0};
};
