#include "engine/render/QelRenderMeshItem.h"

#include <new>

#include "common/thread/QelAutoLock.h"
#include "engine/render/QelRenderGroup.h"

QelRenderMeshItem* QelRenderMeshItem::Create() {
    QelRenderMeshItem* item = new (std::nothrow) QelRenderMeshItem{};
    if (item) liveCount_.fetch_add(1);
    return item;
}

void QelRenderMeshItem::Destroy(QelRenderMeshItem* item) {
    if (!item) return;
    delete item;
    liveCount_.fetch_sub(1);
}

void QelRenderMeshItem::Release(QelRenderMeshItem* item) {
    if (!item) return;
    if (QelRenderGroup* group = item->group) {
        QelAutoLock lock(group->GetLock(), __FILE__, __LINE__);
        group->Drop(item);
    }
    Destroy(item);
}
