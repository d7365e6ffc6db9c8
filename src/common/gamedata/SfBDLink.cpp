/*
 * Implements binding and walking of links. Each link records itself with the handle when
 * constructed and forgets itself when destroyed. A list entry keeps its key together with the row
 * found when it was added. A single link uses its row's address as the walk position.
 */
#include "common/gamedata/SfBDLink.h"

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBaseCtrl.h"

SfBDLink::SfBDLink(uint16_t targetTableId) : target_(targetTableId) { SfBDHandle::AddLinkData(this); }

SfBDLink::~SfBDLink() { SfBDHandle::DelLinkData(this); }

SfBDLinkPos SfBDLinkList::Begin() const { return entries_.empty() ? 0 : -1; }

SfBDRow* SfBDLinkList::GetNext(SfBDLinkPos* pos) const {
    if (*pos == 0) return nullptr;
    const size_t n = entries_.size();
    if (n == 0) return nullptr;
    // A position of -1 starts the walk: entry 0 is returned and the position becomes 1, or 0 when
    // that was the only entry.
    if (*pos == -1) {
        *pos = n > 1 ? 1 : 0;
        return entries_[0].row;
    }
    const size_t i = size_t(*pos);
    if (i >= n) {
        *pos = 0;
        return nullptr;
    }
    *pos = i + 1 == n ? 0 : SfBDLinkPos(i + 1);
    return entries_[i].row;
}

void SfBDLinkList::Add(uint16_t key) {
    // Lists mostly hold a few rows; one allocation for them rather than one per doubling.
    if (entries_.capacity() == 0) entries_.reserve(4);
    entries_.push_back({key, SfBaseCtrl::FindRow(key, target_)});
}

SfBDRow* SfBDSingleLink::GetNext(SfBDLinkPos* pos) const {
    SfBDRow* row = reinterpret_cast<SfBDRow*>(*pos);
    *pos = 0;
    return row;
}

SfBDRow* SfBDSingleLink::SetByKey(uint16_t key) {
    row_ = SfBaseCtrl::FindRow(key, target_);
    return row_;
}
