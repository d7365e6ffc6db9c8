// The skeleton of a skinned model's scene node: its bone nodes built from a skeleton file,
// the skeleton instance and the animation controller.
#include <unordered_set>

#include "common/log/QelLog.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelBipData.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"

QelAnimController* QelSceneNode::GetAnimController() {
    if (!m_pAnimController) m_pAnimController = std::make_unique<QelAnimController>();
    return m_pAnimController.get();
}

void QelSceneNode::AttachSkeletonInst(const QelRscHandle<QelBipData>& data) {
    if (!m_pSkeletonInst) {
        m_pSkeletonInst = std::make_unique<QelSkeletonInst>();
    } else {
        m_pSkeletonInst->Reset();
        QelLogPrintf(u"QelSceneNode::AttachSkeletonInst Valid Bone SkeletonIndst Clear");
    }
    m_pSkeletonInst->SetBoneData(data);
}

void QelSceneNode::SetSkeleton(const QelRscHandle<QelBipData>& data) {
    GetAnimController();
    // A second skeleton would find its bones' names taken by the first one's, which would
    // stay below the node without an instance.
    if (m_pSkeletonInst) RemoveSkeletonBones();
    AttachSkeletonInst(data);
    BuildBoneNodes(data);
}

bool QelSceneNode::AttachBone(const MoString& fileName) {
    QelBipDataMgr* manager = QelBipDataMgr::GetInstance();
    const QelRscHandle<QelBipData> data = manager ? manager->LoadAs<QelBipData>(fileName) : QelRscHandle<QelBipData>();
    if (!data) {
        QelLogPrintf(u"%s Bone Load Failed !!", fileName);
        return false;
    }
    SetSkeleton(data);
    return true;
}

void QelSceneNode::BuildBoneNodes(const QelRscHandle<QelBipData>& data) {
    if (!data || !m_pSkeletonInst) return;
    QelAnimController* controller = GetAnimController();
    for (const auto& [id, bone] : data->GetBones()) {
        const bool root = bone->parentId == QelExportedNode::kNoId;
        // A bone reaches its parent only when the parent came first in id order.
        QelNode* parent = root ? this : FindChildNode(bone->parentName);
        if (!parent) continue;
        auto* node = new QelBoneNode(bone->name);
        // A name already below the parent (two bones of one name) keeps its first node.
        if (!parent->AddChild(node)) {
            delete node;
            continue;
        }
        node->SetBoneIndex(id);
        node->SetPosition(bone->position);
        node->SetRotation(bone->rotation);
        node->SetScale(bone->scale);
        // A matrix that cannot be inverted leaves the bone's matrix the identity.
        plat::d3dx::MatrixInverse(&node->GetBoneMatrix(), nullptr, &bone->matrix);
        m_pSkeletonInst->RegisterBone(node, root);
        controller->AttachNode(node->GetName(), node);
    }
    m_pSkeletonInst->BuildBoneEntries();
}

void QelSceneNode::RemoveSkeletonBones() {
    if (!m_pSkeletonInst) return;
    const QelSkeletonInst::BoneIndexMap& bones = m_pSkeletonInst->GetBoneIndexMap();
    if (m_pAnimController)
        for (const auto& [index, bone] : bones) m_pAnimController->DetachNode(bone->GetName());
    // Each bone that hangs below something other than a bone of this skeleton goes with
    // everything below it, through its parent.
    std::unordered_set<const QelNode*> registered;
    for (const auto& [index, bone] : bones) registered.insert(bone);
    std::vector<std::pair<QelNode*, QelBoneNode*>> tops;
    for (const auto& [index, bone] : bones) {
        QelNode* parent = bone->GetParent();
        if (parent && !registered.count(parent)) tops.emplace_back(parent, bone);
    }
    for (const auto& [parent, bone] : tops)
        if (parent->FindDirectChild(bone->GetName()) == bone) parent->DeleteChildNode(bone->GetName());
}

void QelSceneNode::ReleaseSkeleton() {
    if (!m_pSkeletonInst) return;
    RemoveSkeletonBones();
    m_pSkeletonInst.reset();
}

QelNode::Vector3 QelSceneNode::GetSkeletonBoxExtent() const {
    return m_pSkeletonInst ? m_pSkeletonInst->GetBoxExtent() : Vector3{0.0f, 0.0f, 0.0f};
}
