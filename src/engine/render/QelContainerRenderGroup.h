#pragma once
// The base of the three container groups (Solid, Bump, FxGpu): two cell containers, one for
// rigid and one for skinned pieces, hold the group's records and draw them; the group
// brackets them with its effect and states. A record goes to the container its sub-mesh
// names, or to the one the queue names.
//
// The containers are the effect subsystem's render cells; a group is given its two by
// SetContainer. A group without containers adds and draws nothing.
#include <memory>

#include "engine/render/QelRenderCellContainer.h"
#include "engine/render/QelRenderGroup.h"

class QelContainerRenderGroup : public QelRenderGroup {
public:
    static constexpr int kContainers = 2;

    void Clear() override;
    // Into the container of the sub-mesh's container index.
    void Add(QelRenderMeshItem* cell) override;
    void Drop(QelRenderMeshItem* cell) override;
    // Into container 0 or 1 as the caller says.
    void AddTo(int container, QelRenderMeshItem* cell);

    void SetContainer(int index, std::unique_ptr<QelRenderCellContainer> container);
    QelRenderCellContainer* GetContainer(int index) const;

protected:
    // Container 0, then container 1, with the camera and the two arguments.
    void RenderContainers(QelCamera* camera, int32_t arg1, int32_t arg2);
    // The Solid and Bump groups' view step: the camera's projection and view brought up to
    // date, view x projection and the view stored as the shared matrices.
    static void StoreViewMatrices(QelCamera* camera);

    // The failure lines of DrawTech0, each naming the group.
    struct Tech0Texts {
        const char16_t* setTechnique;
        const char16_t* begin;
        const char16_t* setDeclaration;
    };
    // The Solid and Bump groups' draw (nothing when the group is empty, has no shader id, no
    // camera or no device): the view step, the shader looked up again (nothing more when it is
    // gone), technique "Tech0" begun with no FVF and the group's declaration, the containers
    // drawn with the two arguments, the declaration unbound when `unbindDeclaration`, and the
    // effect ended.
    void DrawTech0(QelCamera* camera, int32_t arg1, int32_t arg2, bool unbindDeclaration, const Tech0Texts& texts);

    std::unique_ptr<QelRenderCellContainer> m_pContainers[kContainers];
};
