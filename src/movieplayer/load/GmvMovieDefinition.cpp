/*
 * Implements the movie definition as a thin front for its load data. The constructor makes a heap
 * or takes the one given and places the load data in it, and nearly every query forwards to that
 * data, answering zero, empty or false when it is missing. VisitExportedNames walks the exports,
 * pairs each with a resource record, and drops names already seen, ignoring case.
 */
#include "movieplayer/load/GmvMovieDefinition.h"

#include "movieplayer/kernel/GFile.h"

#include <cctype>

GmvMovieDefinition::GmvMovieDefinition(const GmvIndirectRef& key, uint32_t kind, const char* url, GMemoryHeap* heap,
                                       bool separateAccounting, uint32_t arenaIndex)
    : key_(key), kind_(kind) {
    bool ownHeap = false;
    if (!heap) {
        GMemoryHeap::HeapDesc desc;
        desc.OptionBits = separateAccounting ? 0x1004 : 0x4;
        desc.BlockAlign = 16;
        desc.GrowStep = 8192;
        desc.ReserveSize = 0;
        desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
        desc.SoftLimit = 0;
        desc.HeapTag = 4;
        desc.ArenaIndex = arenaIndex;
        const GString name = GString::Concat3("MovieData \"", FindFileNameStart(url ? url : ""), "\"");
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        heap = global ? global->CreateChildHeap(name.ToCStr(), desc) : nullptr;
        ownHeap = true;
        // When the heap cannot be made, loadData_ stays null and every query answers its empty
        // value.
        if (!heap) return;
    }
    loadData_ = new (heap) GmvMovieLoadData(heap, url);
    // A heap passed in is left to the caller; only a heap made here is tied to the load data, or
    // released when the load data could not be made.
    if (!ownHeap) return;
    if (loadData_)
        heap->ReleaseWhenFreed(loadData_);
    else
        heap->Release();
}

GmvMovieDefinition::~GmvMovieDefinition() {
    // Cancel is requested before the reference is dropped, so a load job that still holds the data
    // is told to stop.
    if (!loadData_) return;
    loadData_->RequestCancel();
    loadData_->Release();
}

uint32_t GmvMovieDefinition::GetVersion() const {
    return loadData_ ? uint32_t(loadData_->GetHeader().Version) : 0;
}

uint32_t GmvMovieDefinition::GetFrameCount() const { return loadData_ ? loadData_->GetHeader().FrameCount : 0; }

GmvExecuteTagList GmvMovieDefinition::GetFrameTags(uint32_t frame) {
    return loadData_ ? loadData_->GetFramePlaylist(frame) : GmvExecuteTagList();
}

bool GmvMovieDefinition::GetInitActionTags(uint32_t frame, GmvExecuteTagList* out) {
    return loadData_ && loadData_->GetInitActionPlaylist(frame, out);
}

bool GmvMovieDefinition::GetLabeledFrame(const char* label, uint32_t* frame, bool numeric) {
    // With `numeric`, a label that parses as a frame number wins and the label table is not
    // consulted; otherwise the label table alone decides.
    if (numeric && ParseFrameNumber(label, frame)) return true;
    return loadData_ && loadData_->GetLabeledFrame(label, frame);
}

GRefCountImpl* GmvMovieDefinition::GetStreamSound() { return loadData_ ? loadData_->GetAttachedObject() : nullptr; }

void GmvMovieDefinition::SetStreamSound(GRefCountImpl* sound) {
    if (loadData_) loadData_->SetAttachedObject(sound);
}

uint32_t GmvMovieDefinition::GetLoadedFrameCount() const { return loadData_ ? loadData_->GetLoadingFrame() : 0; }

uint32_t GmvMovieDefinition::GetFileFlags() const { return loadData_ ? loadData_->GetHeader().Flags : 0; }

GString GmvMovieDefinition::GetFileName() const { return GString(FindFileNameStart(GetFileUrl())); }

GMemoryHeap* GmvMovieDefinition::GetHeap() const { return loadData_ ? loadData_->GetMovieHeap() : nullptr; }

GmvExportNameVisitor::~GmvExportNameVisitor() = default;

namespace {

struct SeenName {
    GString name;
};
// Hashes the lower-cased bytes (h × 33 + c, starting from 5381), so names that differ only in case
// hash alike, as SeenMatch's case-blind equality needs.
struct SeenHash {
    uint32_t operator()(const SeenName& e) const { return (*this)(e.name); }
    uint32_t operator()(const GString& s) const {
        uint32_t h = 5381;
        for (const char* p = s.ToCStr(); *p; ++p) h = h * 33 + uint32_t(std::tolower(uint8_t(*p)));
        return h;
    }
};
struct SeenMatch {
    bool operator()(const SeenName& e, const GString& s) const {
        const char* a = e.name.ToCStr();
        const char* b = s.ToCStr();
        for (; *a && *b; ++a, ++b)
            if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
        return *a == *b;
    }
};

}  // namespace

void GmvMovieDefinition::VisitExportedNames(GmvExportNameVisitor* visitor) {
    if (!visitor || !loadData_) return;
    GmvArrayStorage<GmvMovieLoadData::NamedHandle> exports;
    GmvArrayStorage<GmvMovieLoadData::IdHandle> resources;
    loadData_->CopyExports(&exports);
    loadData_->CopyResources(&resources);
    GmvHashStorage<SeenName, SeenHash, SeenMatch> seen;
    for (size_t i = 0; i < exports.GetSize(); ++i) {
        const GmvMovieLoadData::NamedHandle& e = exports[i];
        const GmvMovieLoadData::IdHandle* known = nullptr;
        // A linear search: an export counts only when some resource record has the same handle,
        // and its id comes from that record.
        for (size_t j = 0; j < resources.GetSize() && !known; ++j)
            if (resources[j].Handle == e.Handle) known = &resources[j];
        // Names compare ignoring case, so after "Logo" an export named "LOGO" is skipped; an
        // export with no resource record is skipped as well.
        if (!known || seen.Find(e.Name)) continue;
        seen.Add(SeenName{e.Name});
        visitor->Visit(loadData_, known->Id, e.Name.ToCStr());
    }
}
