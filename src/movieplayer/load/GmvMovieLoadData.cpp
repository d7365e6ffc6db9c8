/*
 * Holds one movie's loaded content while a load run fills it and other threads read it. The load
 * run writes labels, playlists, resources, exports, imports and fonts frame by frame, then commits
 * each frame through the load mutex, which advances the loaded-frame count and, on the last frame,
 * the state. Readers use the frame or resource lock only while the state is below 2; after that
 * the tables are read without locks. The destructor tears down in an order that keeps tag-data
 * memory alive until every execute tag in it has been destroyed.
 */
#include "movieplayer/load/GmvMovieLoadData.h"

#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/shape/GmvShape.h"

#include <cstring>

#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/text/GmvTextFieldDef.h"

// Hashes a handle key so that exportNames_ can map a handle back to the name it was exported
// under.
uint32_t GmvMovieLoadData::ExportNameHash::operator()(const HandleKey& k) const {
    // Over the key's bytes, last to first.
    uint32_t h = 5381;
    // The value is copied into a byte array rather than read through a cast, so the loop below
    // walks the bytes of a pointer or a binding index alike.
    uint8_t bytes[sizeof k.value];
    std::memcpy(bytes, &k.value, sizeof bytes);
    for (size_t i = sizeof bytes; i > 0; --i) h = h * 65599 + bytes[i - 1];
    // The kind is mixed in last, so a pointer and an index that happen to have equal bits still
    // tend to hash apart.
    return h ^ k.kind;
}

// The sync object is reference counted on its own, so it can be handed out separately from the
// load data.
GmvMovieLoadData::GmvMovieLoadData(GMemoryHeap* movieHeap, const char* url)
    : movieHeap_(movieHeap),
      tagData_(movieHeap),
      url_(url ? url : ""),
      sync_(GCountedRef<SyncObject>::Adopt(new SyncObject)) {
    // Placement new on the movie heap can give null, so each reserved definition is registered
    // only when it was made.
    if (auto* empty = new (movieHeap_) GmvSpriteDefinition(this)) {
        empty->InitEmpty();
        // The creation reference is dropped right after the definition enters the resource table
        // under its reserved id.
        AddResource(kEmptySpriteId, empty);
        empty->Release();
    }
    if (auto* field = new (movieHeap_) GmvTextFieldDef) {
        field->InitAsScriptDefault();
        AddResource(kEmptyTextFieldId, field);
        field->Release();
    }
}

GmvMovieLoadData::~GmvMovieLoadData() {
    // Execute tags live in the tag-data memory: they are destroyed in place before it goes,
    // and so are the resources whose own tags live there (sprite definitions).
    for (size_t i = 0; i < framePlaylists_.GetSize(); ++i) framePlaylists_[i].DestroyTags();
    for (size_t i = 0; i < initActionPlaylists_.GetSize(); ++i) initActionPlaylists_[i].DestroyTags();
    // The attached object is counted (see SetAttachedObject), so its reference is dropped here.
    if (attached_) attached_->Release();
    attached_ = nullptr;
    resources_.Clear();
    exports_.Clear();
    exportNames_.Clear();
    labels_.Clear();
    framePlaylists_.Clear();
    initActionPlaylists_.Clear();
    // Import records are owned by the list (AddImport) and are deleted one by one; Next is read
    // before each delete.
    for (GmvImportRecord* r = importsHead_.load(std::memory_order_relaxed); r;) {
        GmvImportRecord* next = r->Next;
        delete r;
        r = next;
    }
    // Font records live in tag-data memory and are freed with it below; only the font reference
    // each one holds is released here.
    for (GmvFontRecord* f = fontsHead_.load(std::memory_order_relaxed); f; f = f->Next.load(std::memory_order_relaxed))
        if (f->Font) f->Font->Release();
    // Kept objects are released last to first, the reverse of the order KeepObject received them.
    for (size_t i = keptObjects_.GetSize(); i > 0; --i) keptObjects_[i - 1]->Release();
    keptObjects_.Clear();
    // Freed only after the playlists, tables and font records that point into it are gone.
    tagData_.FreeAll();
    if (metadata_) GMemoryHeap::FreeBlock(metadata_);
    if (imagesHeap_) imagesHeap_->Release();
}

// ---- Frames ---------------------------------------------------------------------------

bool GmvMovieLoadData::SizeFrameArrays() {
    // Both arrays are sized under one hold of the frame lock; if the first resize fails, the
    // second is not tried and the result is false.
    frameLock_.Enter();
    const bool ok = framePlaylists_.Resize(header_.FrameCount) && initActionPlaylists_.Resize(header_.FrameCount);
    frameLock_.Leave();
    return ok;
}

void GmvMovieLoadData::AddFrameLabel(const GString& label) {
    // The frame is the count of frames committed so far, so after three commits a label names
    // frame 3 (counting from 0). It is read before the lock, because the load mutex and the frame
    // lock are never held together.
    const uint32_t frame = GetLoadingFrame();
    frameLock_.Enter();
    if (LabelEntry* e = labels_.Find(label))
        e->frame = frame;
    else
        labels_.Add(LabelEntry{label, frame});
    frameLock_.Leave();
}

// The caller holds the frame lock. A frame past the array end grows the array to index + 1: with
// 10 header frames, frame 12 makes it 13 long. An existing entry is overwritten.
bool GmvMovieLoadData::PutPlaylist(GmvArrayStorage<GmvExecuteTagList>& playlists, uint32_t index,
                                   const GmvExecuteTagList& tags) {
    if (index >= playlists.GetSize() && !playlists.Resize(size_t(index) + 1)) return false;
    playlists[index] = tags;
    return true;
}

bool GmvMovieLoadData::SetFramePlaylist(const GmvExecuteTagList& tags) {
    const uint32_t frame = GetLoadingFrame();
    frameLock_.Enter();
    const bool ok = PutPlaylist(framePlaylists_, frame, tags);
    frameLock_.Leave();
    return ok;
}

bool GmvMovieLoadData::SetInitActionPlaylist(const GmvExecuteTagList& tags) {
    const uint32_t frame = GetLoadingFrame();
    frameLock_.Enter();
    const bool ok = PutPlaylist(initActionPlaylists_, frame, tags);
    // The counter rises only when the playlist was stored; FinishAllFrames resets it to 0.
    if (ok) ++committedInitActionFrames_;
    frameLock_.Leave();
    return ok;
}

// This is the array length, not a count of filled entries: after SizeFrameArrays it equals the
// header's frame count.
uint32_t GmvMovieLoadData::GetInitActionCount() {
    frameLock_.Enter();
    const uint32_t n = uint32_t(initActionPlaylists_.GetSize());
    frameLock_.Leave();
    return n;
}

uint32_t GmvMovieLoadData::GetCommittedInitActionFrames() {
    frameLock_.Enter();
    const uint32_t n = committedInitActionFrames_;
    frameLock_.Leave();
    return n;
}

// While loading, the frame lock is taken; once the state reaches 2 it is not. A frame beyond the
// array gives a default-constructed list.
GmvExecuteTagList GmvMovieLoadData::GetFramePlaylist(uint32_t frame) {
    const bool lock = StillLoading();
    if (lock) frameLock_.Enter();
    GmvExecuteTagList tags;
    if (frame < framePlaylists_.GetSize()) tags = framePlaylists_[frame];
    if (lock) frameLock_.Leave();
    return tags;
}

// Unlike GetFramePlaylist, this takes the frame lock in every state.
bool GmvMovieLoadData::GetInitActionPlaylist(uint32_t frame, GmvExecuteTagList* out) {
    frameLock_.Enter();
    const bool found = frame < initActionPlaylists_.GetSize();
    if (found) *out = initActionPlaylists_[frame];
    frameLock_.Leave();
    return found;
}

bool GmvMovieLoadData::GetLabeledFrame(const char* label, uint32_t* frame) {
    const bool lock = StillLoading();
    if (lock) frameLock_.Enter();
    // A null label is looked up as the empty string.
    const LabelEntry* e = labels_.Find(GString(label ? label : ""));
    if (e) *frame = e->frame;
    if (lock) frameLock_.Leave();
    return e != nullptr;
}

void GmvMovieLoadData::FinishAllFrames() {
    frameLock_.Enter();
    // Resize results are ignored here; the frame lock is left before the load mutex is taken, so
    // the two are never held together.
    framePlaylists_.Resize(header_.FrameCount);
    initActionPlaylists_.Resize(header_.FrameCount);
    committedInitActionFrames_ = 0;
    frameLock_.Leave();
    GMutex::Locker hold(&sync_->mutex);
    // The count is stored before the state, both under the load mutex, and every waiter is woken
    // once.
    loadedFrames_.store(header_.FrameCount, std::memory_order_release);
    loadState_.store(Load_Loaded, std::memory_order_release);
    sync_->condition.NotifyAll();
}

bool GmvMovieLoadData::InitImageMovie(uint32_t fileLength, GmvResource* image, uint32_t smoothing) {
    header_.FileLength = fileLength;
    // The image is registered as resource 0 before any check, so it stays in the table even when
    // the steps below return false.
    AddResource(0, image);
    // Character 1: one rectangle the image's size, filled with the image.
    auto* bitmap = dynamic_cast<GmvBitmapResource*>(image);
    if (!bitmap || !bitmap->GetHolder()) return false;
    auto* shape = new (movieHeap_) GmvPackedShapeWithStyles();
    if (!shape) return false;
    if (!shape->SetBitmapRect(image, float(bitmap->GetHolder()->GetWidth()), float(bitmap->GetHolder()->GetHeight()),
                              smoothing != 0)) {
        // Each failure releases only what this call has made so far.
        shape->Release();
        return false;
    }
    auto* definition = new (movieHeap_) GmvShapeDefinition(shape);
    if (!definition) {
        shape->Release();
        return false;
    }
    definition->SetResourceId(1);
    AddResource(1, definition);
    // Character 1 at depth 1, the identity matrix and colour transform.
    void* mem = AllocTagData(sizeof(GmvPlaceImageTag));
    auto* place = mem ? new (mem) GmvPlaceImageTag(definition, 1, 1) : nullptr;
    // Once registered as character 1, the definition's creation reference is dropped whether or
    // not the place tag could be built.
    definition->Release();
    if (!place) return false;
    auto* list = static_cast<GmvExecuteTag**>(AllocTagData(sizeof(GmvExecuteTag*)));
    if (!list) {
        // The tag sits in tag-data memory, so it is destroyed in place, not deleted; its memory
        // goes with tagData_.
        place->~GmvPlaceImageTag();
        return false;
    }
    list[0] = place;
    GmvExecuteTagList frame;
    frame.Tags = list;
    frame.Count = 1;
    // SetFramePlaylist stores into the frame given by the loaded-frame count, which is 0 here;
    // header_.FrameCount is whatever the header holds (1 unless a header was set).
    if (!SizeFrameArrays() || !SetFramePlaylist(frame)) {
        frame.DestroyTags();
        return false;
    }
    FinishAllFrames();
    return true;
}

// ---- Header and file facts ------------------------------------------------------------

void GmvMovieLoadData::SetHeader(const GmvMovieHeader& header) {
    // The header is written before the release store of state 1, so a reader that sees state 1 or
    // later through GetLoadState also sees the header.
    header_ = header;
    GMutex::Locker hold(&sync_->mutex);
    loadState_.store(Load_Loading, std::memory_order_release);
    sync_->condition.NotifyAll();
}

void GmvMovieLoadData::SetMetadata(const uint8_t* bytes, size_t length) {
    // At least one byte is allocated, so an empty metadata block still gives a non-null pointer.
    // Without a movie heap, or when allocation fails, the old metadata stays.
    auto* copy = static_cast<uint8_t*>(movieHeap_ ? movieHeap_->Alloc(length ? length : 1) : nullptr);
    if (!copy) return;
    if (length) std::memcpy(copy, bytes, length);
    if (metadata_) GMemoryHeap::FreeBlock(metadata_);
    metadata_ = copy;
    metadataLength_ = length;
}

// ---- Resources and exports ------------------------------------------------------------

void GmvMovieLoadData::AddResource(uint32_t id, GmvResource* resource) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    // A repeated id replaces the earlier handle.
    if (IdEntry* e = resources_.Find(id))
        e->handle = GmvResourceHandle(resource);
    else
        resources_.Add(IdEntry{id, GmvResourceHandle(resource)});
    if (lock) resourceLock_.Leave();
}

GmvResourceHandle GmvMovieLoadData::AllocBindingIndex(uint32_t id) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    // The counter rises on every call, even for an id already seen: the first call gives index 0,
    // the next 1, and the id now resolves to the newest index.
    const GmvResourceHandle handle = GmvResourceHandle::FromIndex(bindIndexCounter_++);
    if (IdEntry* e = resources_.Find(id))
        e->handle = handle;
    else
        resources_.Add(IdEntry{id, handle});
    if (lock) resourceLock_.Leave();
    return handle;
}

bool GmvMovieLoadData::GetResourceHandle(GmvResourceHandle* out, uint32_t id) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    const IdEntry* e = resources_.Find(id);
    if (e) *out = e->handle;
    if (lock) resourceLock_.Leave();
    return e != nullptr;
}

void GmvMovieLoadData::AddExport(const GString& name, const GmvResourceHandle& handle) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    // Two tables are kept in step: name to handle, and handle to name. A name exported again takes
    // the new handle; a handle exported under two names keeps the later name.
    if (NameEntry* e = exports_.Find(name))
        e->handle = handle;
    else
        exports_.Add(NameEntry{name, handle});
    const HandleKey key = HandleKey::Of(handle);
    if (ExportNameEntry* e = exportNames_.Find(key))
        e->name = name;
    else
        exportNames_.Add(ExportNameEntry{key, name});
    if (lock) resourceLock_.Leave();
}

bool GmvMovieLoadData::GetExportedResource(const GString& name, GmvResourceHandle* out) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    const NameEntry* e = exports_.Find(name);
    if (e) *out = e->handle;
    if (lock) resourceLock_.Leave();
    return e != nullptr;
}

bool GmvMovieLoadData::CopyFrameLabels(GmvArrayStorage<FrameLabel>* out) {
    const bool lock = StillLoading();
    if (lock) frameLock_.Enter();
    bool ok = true;
    // Copying stops at the first PushBack failure and returns false; out keeps the entries copied
    // so far.
    for (int i = labels_.Begin(); ok && i != labels_.End(); i = labels_.Next(i)) {
        const LabelEntry& e = labels_.ItemAt(i);
        ok = out->PushBack(FrameLabel{e.label, e.frame});
    }
    if (lock) frameLock_.Leave();
    return ok;
}

bool GmvMovieLoadData::CopyResources(GmvArrayStorage<IdHandle>* out) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    bool ok = true;
    for (int i = resources_.Begin(); ok && i != resources_.End(); i = resources_.Next(i)) {
        const IdEntry& e = resources_.ItemAt(i);
        ok = out->PushBack(IdHandle{e.id, e.handle});
    }
    if (lock) resourceLock_.Leave();
    return ok;
}

bool GmvMovieLoadData::CopyExports(GmvArrayStorage<NamedHandle>* out) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    bool ok = true;
    for (int i = exports_.Begin(); ok && i != exports_.End(); i = exports_.Next(i)) {
        const NameEntry& e = exports_.ItemAt(i);
        ok = out->PushBack(NamedHandle{e.name, e.handle});
    }
    if (lock) resourceLock_.Leave();
    return ok;
}

void GmvMovieLoadData::AddImport(GmvImportRecord* record) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    record->Next = nullptr;
    // Import indices count from 0 in the order records arrive.
    record->ImportIndex = importCount_++;
    if (importsTail_)
        importsTail_->Next = record;
    else
        importsHead_.store(record, std::memory_order_release);
    importsTail_ = record;
    if (lock) resourceLock_.Leave();
}

void GmvMovieLoadData::AddFont(GmvFontRecord* record) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    record->Next.store(nullptr, std::memory_order_relaxed);
    if (fontsTail_)
        fontsTail_->Next.store(record, std::memory_order_release);
    else
        fontsHead_.store(record, std::memory_order_release);
    fontsTail_ = record;
    if (lock) resourceLock_.Leave();
}

bool GmvMovieLoadData::GetExportName(const GmvResourceHandle& handle, GString* out) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    const ExportNameEntry* e = exportNames_.Find(HandleKey::Of(handle));
    if (e) *out = e->name;
    if (lock) resourceLock_.Leave();
    return e != nullptr;
}

void GmvMovieLoadData::AddResourceToBind(GmvResourceToBind* record) {
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    record->Next = nullptr;
    if (resourcesToBindTail_)
        resourcesToBindTail_->Next = record;
    else
        resourcesToBindHead_ = record;
    resourcesToBindTail_ = record;
    if (lock) resourceLock_.Leave();
}

// ---- Memory ---------------------------------------------------------------------------

GMemoryHeap* GmvMovieLoadData::GetImagesHeap() {
    // Made on first use without a lock. It stays null when there is no movie heap or creation
    // fails, and creation is tried again on the next call.
    if (!imagesHeap_ && movieHeap_) {
        GMemoryHeap::HeapDesc desc;
        desc.OptionBits = 0x4;
        desc.BlockAlign = 32;
        desc.GrowStep = 4096;
        desc.ReserveSize = 0;
        desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
        desc.SoftLimit = 0;
        desc.HeapTag = 7;
        desc.ArenaIndex = 0;
        imagesHeap_ = movieHeap_->CreateChildHeap("_Images", desc);
    }
    return imagesHeap_;
}

bool GmvMovieLoadData::KeepObject(GRefCountNTSImpl* object) {
    if (!object) return false;
    const bool lock = StillLoading();
    if (lock) resourceLock_.Enter();
    const bool kept = keptObjects_.PushBack(object);
    if (lock) resourceLock_.Leave();
    // On failure the object is released here, since the caller's reference was handed over.
    if (!kept) object->Release();
    return kept;
}

void* GmvMovieLoadData::AllocTagData(size_t size) { return tagData_.Alloc(size); }

// ---- Load state -----------------------------------------------------------------------

void GmvMovieLoadData::RequestCancel() {
    const int32_t state = GetLoadState();
    // Only a load in state 0 or 1 can be cancelled; for a loaded, cancelled or failed load the
    // flag stays unset.
    if (state == Load_Created || state == Load_Loading) cancel_.store(true, std::memory_order_release);
}

void GmvMovieLoadData::WaitForLoadingFrame(uint32_t frame) {
    // This fast path checks without the mutex. Under the mutex, the loop re-checks after every
    // wake: a wait for frame 2 ends once three frames are committed or the state reaches 2 or
    // more.
    if (GetLoadState() > Load_Loading || frame < GetLoadingFrame()) return;
    GMutex::Locker hold(&sync_->mutex);
    while (GetLoadState() < Load_Loaded && frame >= GetLoadingFrame()) sync_->condition.Wait(&sync_->mutex);
}

void GmvMovieLoadData::WaitForLoadJobEnd() {
    const int32_t state = GetLoadState();
    // Waits only when loading had not ended on entry; it then waits for the job-finished flag,
    // whatever the state becomes.
    if (state != Load_Created && state != Load_Loading) return;
    GMutex::Locker hold(&sync_->mutex);
    while (!sync_->jobFinished) sync_->condition.Wait(&sync_->mutex);
}

void GmvMovieLoadData::SetLoadState(LoadState state) {
    GMutex::Locker hold(&sync_->mutex);
    loadState_.store(state, std::memory_order_release);
    sync_->condition.NotifyAll();
}

void GmvMovieLoadData::WakeWaiters() {
    GMutex::Locker hold(&sync_->mutex);
    sync_->condition.NotifyAll();
}

bool GmvMovieLoadData::CommitFrame(GmvFrameBindRecord* record, bool final) {
    GMutex::Locker hold(&sync_->mutex);
    // A null record marks the load failed and wakes every waiter.
    if (!record) {
        loadState_.store(Load_Failed, std::memory_order_release);
        sync_->condition.NotifyAll();
        return false;
    }
    // The record is linked before the count rises, so a reader that sees the new count finds its
    // bind record.
    if (bindRecordsTail_)
        bindRecordsTail_->Next.exchange(record, std::memory_order_acq_rel);
    else
        bindRecordsHead_.exchange(record, std::memory_order_acq_rel);
    bindRecordsTail_ = record;
    loadedFrames_.fetch_add(1, std::memory_order_acq_rel);
    // A non-final commit returns without notifying; waiters see the new count on a later wake.
    if (!final) return true;
    loadState_.store(Load_Loaded, std::memory_order_release);
    sync_->condition.NotifyAll();
    return true;
}

void GmvMovieLoadData::SetJobFinished() {
    GMutex::Locker hold(&sync_->mutex);
    sync_->jobFinished = true;
    sync_->condition.NotifyAll();
}

void GmvMovieLoadData::SetAttachedObject(GRefCountImpl* object) {
    // The new object is AddRef'd before the old one is released, so setting the same object again
    // cannot drop its count to zero.
    if (object) object->AddRef();
    if (attached_) attached_->Release();
    attached_ = object;
}
