#include "engine/mesh/QelSubMesh.h"

#include "engine/render/QelRenderMeshItem.h"

QelSubMesh::~QelSubMesh() { ReleaseRenderEntries(); }

QelRenderMeshItem* QelSubMesh::PublishRenderEntry(RenderEntry entry, QelRenderMeshItem* item) {
    QelRenderMeshItem* expected = nullptr;
    if (m_pRenderEntries[entry].compare_exchange_strong(expected, item, std::memory_order_acq_rel,
                                                         std::memory_order_acquire))
        return item;
    return expected;
}

void QelSubMesh::ReleaseRenderEntries() {
    for (auto& slot : m_pRenderEntries)
        if (QelRenderMeshItem* item = slot.exchange(nullptr, std::memory_order_acq_rel)) QelRenderMeshItem::Release(item);
}
