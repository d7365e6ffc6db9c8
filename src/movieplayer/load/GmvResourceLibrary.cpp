/*
 * Owns the resource table through one reference and keeps the pin set, which the table's lock
 * guards.
 */
#include "movieplayer/load/GmvResourceLibrary.h"

GmvResourceLibrary::GmvResourceLibrary(bool threadSafe) : threadSafe_(threadSafe) {
    table_ = new GmvResourceTable(this, threadSafe);
}

GmvResourceLibrary::~GmvResourceLibrary() {
    if (!table_) return;
    // The pins go first. Then the table forgets the library, so a table that outlives it ignores
    // later pin requests.
    table_->UnpinAll();
    table_->LockEntries();
    table_->library_ = nullptr;
    table_->UnlockEntries();
    table_->Release();
}

bool GmvResourceLibrary::IsPinned(GmvResource* resource) {
    if (!table_) return false;
    table_->LockEntries();
    const bool pinned = pins_.Find(resource) != nullptr;
    table_->UnlockEntries();
    return pinned;
}
