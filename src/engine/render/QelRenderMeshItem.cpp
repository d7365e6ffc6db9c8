/*
 * Links a draw record to its group by both pointer and serial, so a link compares unequal once the
 * group's serial changes, and keeps the live-record count in step with each allocation and
 * deletion.
 */
#include "engine/render/QelRenderMeshItem.h"

#include <new>

#include "engine/render/QelRenderGroup.h"

QelRenderGroupLink& QelRenderGroupLink::operator=(QelRenderGroup* group) {
    group_ = group;
    serial_ = group ? group->GetSerial() : 0;
    return *this;
}

bool QelRenderGroupLink::operator==(const QelRenderGroup* group) const {
    // A null group never matches, and neither does a group at the same address whose serial
    // differs from the one stored.
    return group && group_ == group && serial_ == group->GetSerial();
}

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
    if (item->group) QelRenderGroup::DropFromLiveGroup(item->group.serial_, item);
    Destroy(item);
}
