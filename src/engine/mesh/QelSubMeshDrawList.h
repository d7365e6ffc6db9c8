#pragma once
// A draw list of the simple render queue (the static, opaque, alpha and kind-17 lists): the
// fixed-function path of machines that skin on the processor. The queue owns its lists and
// clears, fills and draws them; the mesh subsystem builds them.
class QelSubMesh;
class QelCamera;

class QelSubMeshDrawList {
public:
    virtual ~QelSubMeshDrawList() = default;
    virtual void Clear() = 0;
    virtual void Add(QelSubMesh* sub) = 0;
    virtual void Remove(QelSubMesh* sub) = 0;
    virtual void Draw(QelCamera* camera) = 0;
};
