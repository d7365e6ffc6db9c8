/*
 * Wraps the root quad node behind the tree's own lock. Each public call takes m_Lock, checks that
 * a root exists and forwards to the root, which recurses and locks each node for itself. AddObject
 * turns the holding depth into 0 or -1. FindObject first finds the holding node, then looks the
 * name up in that node. UpdateBound copies the root's refreshed bound into m_Bound.
 */
#include "engine/terrain/QelQuadTree.h"

#include "common/thread/QelAutoLock.h"
#include "engine/scene/QelSceneMgr.h"

namespace {
// Site label passed with __LINE__ to every QelAutoLock in this file.
constexpr const char* kSite = "Terrain\\QelQuadTree";
}

QelQuadTree::QelQuadTree(const float centre[2], float side, uint16_t maxDepth)
    : m_nMaxDepth(maxDepth), m_vCenter{centre[0], centre[1]}, m_fSize(side) {
    m_Bound.SetEmpty();
    m_pRoot = std::make_unique<QelQuadNode>(this, nullptr, m_vCenter, m_fSize, 0);
    m_Bound = m_pRoot->GetBound();
}

QelQuadTree::~QelQuadTree() { m_pRoot.reset(); }

int32_t QelQuadTree::AddObject(QelSceneNode* node) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    // A null node answers -1, the same as a name clash.
    if (!m_pRoot || !node) return -1;
    // Insert answers the holding square's depth (0 or more) on success, so any negative result
    // maps to -1.
    return m_pRoot->Insert(node) < 0 ? -1 : 0;
}

QelSceneNode* QelQuadTree::FindObject(const MoString& name) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (!m_pRoot) return nullptr;
    QelQuadNode* holder = m_pRoot->FindHolder(name);
    return holder ? holder->Find(name) : nullptr;
}

QelSceneNode* QelQuadTree::RemoveObject(const MoString& name) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    return m_pRoot ? m_pRoot->Remove(name) : nullptr;
}

void QelQuadTree::RemoveAllObjects() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_pRoot) m_pRoot->RemoveAll();
}

void QelQuadTree::DeleteAllObjects() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_pRoot) m_pRoot->DeleteAll();
}

void QelQuadTree::Reset() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    // The old root, and every scene node it held, is destroyed before the new root is built. The
    // new root uses the current m_vCenter, so a SetCenter made since construction moves it.
    m_pRoot.reset();
    m_pRoot = std::make_unique<QelQuadNode>(this, nullptr, m_vCenter, m_fSize, 0);
}

void QelQuadTree::SetCenter(const float centre[2]) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    m_vCenter[0] = centre[0];
    m_vCenter[1] = centre[1];
}

void QelQuadTree::UpdateBound() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (!m_pRoot) return;
    m_pRoot->UpdateBound(true);
    m_Bound = m_pRoot->GetBound();
}

void QelQuadTree::Cull(QelCamera* camera, QelRenderQueue* queue, int32_t cullState) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_pRoot) m_pRoot->Cull(camera, queue, cullState);
}

void QelQuadTree::CollectVisible(QelCamera* camera, QelEntitySet* list) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    // The walk always starts in QelSceneMgr::kWalkClipState; callers cannot choose the state.
    if (m_pRoot) m_pRoot->CollectVisible(camera, list, QelSceneMgr::kWalkClipState);
}
