#pragma once
// The loader's resource library: shares movie definitions, bindings and other loaded
// resources between loads on any thread through its table, and pins the resources that must
// live as long as the library.
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/load/GmvResourceTable.h"

class GmvResourceLibrary : public GRefCountImpl {
public:
    explicit GmvResourceLibrary(bool threadSafe = false);
    ~GmvResourceLibrary() override;

    // Null only when the table could not be made.
    GmvResourceTable* GetTable() const { return table_; }
    bool IsThreadSafe() const { return threadSafe_; }
    bool IsPinned(GmvResource* resource);

private:
    friend class GmvResourceTable;
    GmvResourceTable* table_ = nullptr;
    GmvPointerSet<GmvResource> pins_;
    bool threadSafe_;
};
