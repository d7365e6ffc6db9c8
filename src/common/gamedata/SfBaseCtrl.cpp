#include "common/gamedata/SfBaseCtrl.h"

#include <atomic>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/WriteLibLog.h"
#include "common/memory/TracedAlloc.h"

namespace {

std::atomic<SfBaseCtrl*> g_current{nullptr};

// Rows deleted while a store is destroyed need not look for their links in any list; the
// store being destroyed need not be the current one.
thread_local int t_destroying = 0;

}  // namespace

// ---- Registry ----------------------------------------------------------------------------

SfBaseCtrl* SfBDRegistry::Current() { return g_current.load(std::memory_order_acquire); }

void SfBDRegistry::SetCurrent(SfBaseCtrl* store) { g_current.store(store, std::memory_order_release); }

int SfBDRegistry::Find(uint16_t tableId, SfBDHandle** out) {
    const SfBaseCtrl* store = Current();
    if (!store) return 0;
    SfBDHandle* const* handle = store->tables_.Lookup(tableId);
    if (!handle) return 0;
    *out = *handle;
    return 1;
}

SfBDRow* GetBaseData(uint32_t proto) {
    SfBDHandle* handle = nullptr;
    if (!SfBDRegistry::Find(uint16_t(proto >> 16), &handle)) return nullptr;
    return handle->FindRow(uint16_t(proto));
}

// ---- Store ---------------------------------------------------------------------------------

SfBaseCtrl::SfBaseCtrl(bool withLinkList) {
    // The list grows with the rows; a file of the full game holds some 300,000 links.
    if (withLinkList) linkList_ = std::make_unique<std::vector<LinkPair>>();
    SfBDRegistry::SetCurrent(this);
}

SfBaseCtrl::~SfBaseCtrl() {
    // Link members destroyed from here on no longer look for themselves in the list.
    closing_ = true;
    ++t_destroying;
    tables_.ForEach([](uint16_t, SfBDHandle* handle) {
        handle->ForEach([](uint16_t, SfBDRow* row) { delete row; });
        delete handle;
    });
    tables_.RemoveAll();
    for (std::vector<SfBDHandle*>& group : groups_) group.clear();
    linkList_.reset();
    --t_destroying;
    // The class handles belong to this store, so a later store starts without them.
    classHandles_.ForEach([](uint16_t, SfBDHandle* handle) { delete handle; });
    classHandles_.RemoveAll();
    tablePointers_.RemoveAll();
    SfBaseCtrl* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void SfBaseCtrl::DestroyCurrent() { delete SfBDRegistry::Current(); }

void SfBaseCtrl::RebuildGroups() {
    for (std::vector<SfBDHandle*>& group : groups_) group.clear();
    tables_.ForEach([this](uint16_t tableId, SfBDHandle* handle) { groups_[tableId >> 8].push_back(handle); });
}

SfBDRow* SfBaseCtrl::FindRow(uint16_t key, uint16_t tableId) {
    const SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store) return nullptr;
    // Each group's tables are kept in the table map's walk order, so the first table that
    // holds the key is the one a walk over all tables would meet first.
    for (const SfBDHandle* handle : store->groups_[tableId >> 8])
        if (SfBDRow* row = handle->FindRow(key)) return row;
    return nullptr;
}

SfBDHandle* SfBaseCtrl::ClassHandle(uint16_t classTableId) {
    const SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store) return nullptr;
    SfBDHandle* const* handle = store->classHandles_.Lookup(classTableId);
    return handle ? *handle : nullptr;
}

SfBDHandle* SfBaseCtrl::TablePointer(uint16_t tableId) {
    const SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store) return nullptr;
    SfBDHandle* const* handle = store->tablePointers_.Lookup(tableId);
    return handle ? *handle : nullptr;
}

bool HasCharCreateDefaults() {
    const SfBDHandle* table = SfBaseCtrl::TablePointer(SfDefaultLookRow::kTable);
    return table && table->Count() > 0;
}

SfBDHandle* SfBaseCtrl::NewHandle(uint16_t tableId) const {
    auto* handle = new (__FILE__, __LINE__) SfBDHandle();
    if (loadingRows_ != 0 && tableId == loadingTable_) handle->Reserve(loadingRows_);
    return handle;
}

SfBDHandle* SfBaseCtrl::FillingTable(uint16_t tableId) {
    if (lastTable_.handle && lastTable_.id == tableId) return lastTable_.handle;
    SfBDHandle* const* handle = tables_.Lookup(tableId);
    if (!handle) return nullptr;
    lastTable_ = {tableId, *handle};
    return *handle;
}

SfBDHandle* SfBaseCtrl::EnsureClassHandle(uint16_t classTableId) {
    HandleSlot& slot = classSlots_[(classTableId ^ classTableId >> 8) & 7];
    if (slot.handle && slot.id == classTableId) return slot.handle;
    SfBDHandle* handle = nullptr;
    if (SfBDHandle* const* found = classHandles_.Lookup(classTableId)) {
        handle = *found;
    } else {
        handle = NewHandle(classTableId);
        classHandles_.Insert(classTableId, handle);
    }
    slot = {classTableId, handle};
    return handle;
}

void SfBaseCtrl::SetTablePointer(uint16_t tableId, SfBDHandle* handle) {
    // Every registration stores it again; it changes only with the table's first row.
    if (handle && lastPointer_.handle == handle && lastPointer_.id == tableId) return;
    lastPointer_ = {tableId, handle};
    if (const SfBDHandle* const* stored = tablePointers_.Lookup(tableId); stored && *stored == handle) return;
    tablePointers_.Remove(tableId);
    if (handle) tablePointers_.Insert(tableId, handle);
}

int SfBaseCtrl::AddRow(SfBDRow* row) {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store || !row) return 0;
    return store->EnterRow(row, false);
}

int SfBaseCtrl::EnterRow(SfBDRow* row, bool keyAbsent) {
    const uint16_t tableId = row->TableId();
    SfBDHandle* handle = FillingTable(tableId);
    if (!handle) {
        handle = NewHandle(tableId);
        tables_.Insert(tableId, handle);
        RebuildGroups();
        lastTable_ = {tableId, handle};
    }
    // The key is checked before the row enters its class handles, so a refused row is
    // never left behind in them.
    if (!keyAbsent && handle->Lookup(row->Key())) {
        WriteLibLog(u"[ERROR][SfBaseCtrl::AddRow] table 0x%04x already holds key %d\n", tableId, row->Key());
        return 0;
    }
    row->Register();
    row->RegisterInBases();
    handle->Insert(row->Key(), row);
    return 1;
}

// ---- Link members ------------------------------------------------------------------------

void SfBDHandle::AddLinkData(SfBDLink* link) {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store || !store->linkList_) return;
    store->linkList_->emplace_back(link, SfBDRow::LastConstructedRow());
}

void SfBDHandle::DelLinkData(SfBDLink* link) {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (t_destroying || !store || store->closing_ || !store->linkList_) return;
    std::vector<SfBaseCtrl::LinkPair>& list = *store->linkList_;
    // The links of the rows made last lie at the end, and those are the ones a load deletes.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].first == link) {
            list.erase(list.begin() + ptrdiff_t(i));
            return;
        }
    }
    WriteLibLog(u"[ERROR][SfBDHandle::DelLinkData] cannot find link\n");
}
