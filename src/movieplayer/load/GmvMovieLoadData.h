#pragma once
// The loaded content of a movie file, filled by a load run (possibly on another thread)
// while bindings and clips already read it: header, frames and init actions, labels,
// resources by id, exports, the resources to bind, and the load state with the loaded-frame
// count that other threads wait on. It lives in the movie's heap.
//
// Three locks, never held together: the resource lock (resources, exports, imports, fonts,
// resources to bind), the frame lock (frames and labels) and the load mutex with its condition (load
// state, loaded-frame count, frame bind records, job end). Once the load state reaches 2 the
// tables no longer change and readers skip the first two.
#include <atomic>
#include <cstdint>

#include "movieplayer/core/GmvExecuteTag.h"
#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GWaitCondition.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/load/GmvFontRecord.h"
#include "movieplayer/load/GmvFrameBindRecord.h"
#include "movieplayer/load/GmvImportRecord.h"
#include "movieplayer/load/GmvMovieHeader.h"
#include "movieplayer/load/GmvResourceHandle.h"
#include "movieplayer/load/GmvTagDataAllocator.h"
#include "platform/sync/Sync.h"

class GmvMovieLoadData : public GRefCountImpl {
public:
    enum LoadState : int32_t {
        Load_Created = 0,
        Load_Loading = 1,
        Load_Loaded = 2,
        Load_Cancelled = 3,
        Load_Failed = 4,
    };
    // The ids every movie reserves: the empty clip and the empty text field.
    static constexpr uint32_t kEmptySpriteId = 0x10001;
    static constexpr uint32_t kEmptyTextFieldId = 0x10002;

    // The load data lives in `movieHeap`; registers the empty clip under id 65537 and the script default text field under 65538.
    GmvMovieLoadData(GMemoryHeap* movieHeap, const char* url);
    ~GmvMovieLoadData() override;

    // ---- Frames (written by the load run for the frame being loaded) ----
    // A label names the frame being loaded; a later one of the same text replaces it.
    virtual void AddFrameLabel(const GString& label);
    // Frames beyond the header's count grow the arrays; false when they cannot grow.
    virtual bool SetFramePlaylist(const GmvExecuteTagList& tags);
    virtual bool SetInitActionPlaylist(const GmvExecuteTagList& tags);
    uint32_t GetInitActionCount();
    uint32_t GetCommittedInitActionFrames();
    GmvExecuteTagList GetFramePlaylist(uint32_t frame);
    bool GetInitActionPlaylist(uint32_t frame, GmvExecuteTagList* out);
    bool GetLabeledFrame(const char* label, uint32_t* frame);
    struct FrameLabel {
        GString Label;
        uint32_t Frame;
    };
    // Every label with its frame, copied under the frame lock.
    bool CopyFrameLabels(GmvArrayStorage<FrameLabel>* out);
    // The playlist arrays sized to the header's frame count.
    bool SizeFrameArrays();
    // Everything loaded at once: the arrays sized to the frame count, every frame counted
    // as loaded, state 2.
    void FinishAllFrames();
    // An image file shown as a movie: the image is resource 0, and the one frame places
    // character 1 (the shape that shows the image) at depth 1 without a transform; the
    // movie is loaded at once. False when the frame cannot be made.
    // `smoothing` 0 shows the image point-sampled (its fill a hard clipped bitmap).
    bool InitImageMovie(uint32_t fileLength, GmvResource* image, uint32_t smoothing);

    // ---- Header and file facts ----
    // Copies the header in; the load state becomes 1.
    void SetHeader(const GmvMovieHeader& header);
    const GmvMovieHeader& GetHeader() const { return header_; }
    const GString& GetUrl() const { return url_; }
    uint16_t GetFileAttributes() const { return fileAttributes_; }
    void SetFileAttributes(uint16_t attributes) { fileAttributes_ = attributes; }
    void SetMetadata(const uint8_t* bytes, size_t length);
    const uint8_t* GetMetadata(size_t* length) const {
        *length = metadataLength_;
        return metadata_;
    }
    uint32_t GetTagCount() const { return tagCount_.load(std::memory_order_relaxed); }
    // The next gradient's sequence number (gradient fills count from 0 in file order).
    uint32_t TakeGradientSequence() { return gradientCounter_.fetch_add(1, std::memory_order_relaxed); }
    void SetTagCount(uint32_t count) { tagCount_.store(count, std::memory_order_relaxed); }

    // ---- Resources and exports ----
    void AddResource(uint32_t id, GmvResource* resource);
    // The next binding index, which the id resolves to from now on.
    GmvResourceHandle AllocBindingIndex(uint32_t id);
    bool GetResourceHandle(GmvResourceHandle* out, uint32_t id);
    void AddExport(const GString& name, const GmvResourceHandle& handle);
    bool GetExportedResource(const GString& name, GmvResourceHandle* out);
    bool GetExportName(const GmvResourceHandle& handle, GString* out);
    void AddResourceToBind(GmvResourceToBind* record);
    GmvResourceToBind* GetFirstResourceToBind() const { return resourcesToBindHead_; }
    // Every (id, handle) and every (name, handle) as they stand, copied under the resource
    // lock so that the caller may call out while walking them.
    struct IdHandle {
        uint32_t Id;
        GmvResourceHandle Handle;
    };
    struct NamedHandle {
        GString Name;
        GmvResourceHandle Handle;
    };
    bool CopyResources(GmvArrayStorage<IdHandle>* out);
    bool CopyExports(GmvArrayStorage<NamedHandle>* out);

    // ---- Imports ----
    // The record joins the list (owned from now on) and takes the next import index.
    void AddImport(GmvImportRecord* record);
    GmvImportRecord* GetFirstImport() const { return importsHead_.load(std::memory_order_acquire); }

    // ---- Fonts ----
    // The record (in tag-data memory, holding a reference to its font) joins the movie's
    // fonts; the load data releases the font when it goes.
    void AddFont(GmvFontRecord* record);
    GmvFontRecord* GetFirstFont() const { return fontsHead_.load(std::memory_order_acquire); }
    uint32_t GetImportCount() const { return importCount_; }
    uint32_t GetBindingIndexCount() const { return bindIndexCounter_; }

    // ---- Memory ----
    // Keeps an object that records of the load point to (the data of resources to bind)
    // until the load data goes; takes the caller's reference. False (the object released)
    // when it cannot be kept.
    bool KeepObject(GRefCountNTSImpl* object);
    GMemoryHeap* GetMovieHeap() const { return movieHeap_; }
    // Made on the first call as the child "_Images" of the movie heap.
    GMemoryHeap* GetImagesHeap();
    // Zeroed memory for execute tags and small records; null when the heap has none left.
    void* AllocTagData(size_t size);

    // ---- Load state ----
    int32_t GetLoadState() const { return loadState_.load(std::memory_order_acquire); }
    uint32_t GetLoadingFrame() const { return loadedFrames_.load(std::memory_order_acquire); }
    // A cancel asked while loading; the tag loop obeys it between tags.
    void RequestCancel();
    bool IsCancelRequested() const { return cancel_.load(std::memory_order_acquire); }
    // Returns once the frame is loaded or loading has ended, whichever comes first.
    void WaitForLoadingFrame(uint32_t frame);
    // Returns once the load job has ended (at once when loading already ended).
    void WaitForLoadJobEnd();
    // Under the load mutex: the new state, every waiter woken.
    void SetLoadState(LoadState state);
    void WakeWaiters();
    // Under the load mutex: appends the frame's bind record and counts the frame; the final
    // frame also ends loading (state 2) and wakes the waiters. Without a record loading
    // fails (state 4) and the waiters wake.
    bool CommitFrame(GmvFrameBindRecord* record, bool final);
    GmvFrameBindRecord* GetFirstFrameBindRecord() const { return bindRecordsHead_.load(std::memory_order_acquire); }
    // The load job's end (its destruction) wakes those that wait for it.
    void SetJobFinished();
    GMutex& GetLoadMutex() { return sync_->mutex; }
    GWaitCondition& GetLoadCondition() { return sync_->condition; }

    // The object the sprite machinery attaches (counted).
    GRefCountImpl* GetAttachedObject() const { return attached_; }
    void SetAttachedObject(GRefCountImpl* object);

private:
    struct SyncObject : GRefCountImpl {
        GMutex mutex{true};
        GWaitCondition condition;
        bool jobFinished = false;
    };
    struct IdEntry {
        uint32_t id;
        GmvResourceHandle handle;
    };
    struct IdHash {
        uint32_t operator()(const IdEntry& e) const { return (*this)(e.id); }
        uint32_t operator()(uint32_t id) const { return id ^ (id >> 8); }
    };
    struct IdMatch {
        bool operator()(const IdEntry& e, uint32_t id) const { return e.id == id; }
    };
    struct NameEntry {
        GString name;
        GmvResourceHandle handle;
    };
    struct NameHash {
        uint32_t operator()(const NameEntry& e) const { return (*this)(e.name); }
        uint32_t operator()(const GString& s) const { return GString::HashBytes(s.ToCStr(), s.GetSize(), 5381); }
    };
    struct NameMatch {
        bool operator()(const NameEntry& e, const GString& s) const { return e.name == s; }
    };
    // A resource pointer or a binding index, whichever a handle holds.
    struct HandleKey {
        uint32_t kind;
        uintptr_t value;
        static HandleKey Of(const GmvResourceHandle& h) {
            return {uint32_t(h.GetKind()),
                    h.IsIndex() ? uintptr_t(h.GetBindIndex()) : reinterpret_cast<uintptr_t>(h.GetResource())};
        }
    };
    struct ExportNameEntry {
        HandleKey key;
        GString name;
    };
    struct ExportNameHash {
        uint32_t operator()(const ExportNameEntry& e) const { return (*this)(e.key); }
        uint32_t operator()(const HandleKey& k) const;
    };
    struct ExportNameMatch {
        bool operator()(const ExportNameEntry& e, const HandleKey& k) const {
            return e.key.kind == k.kind && e.key.value == k.value;
        }
    };
    struct LabelEntry {
        GString label;
        uint32_t frame;
    };
    struct LabelHash {
        uint32_t operator()(const LabelEntry& e) const { return (*this)(e.label); }
        uint32_t operator()(const GString& s) const { return GString::HashBytes(s.ToCStr(), s.GetSize(), 5381); }
    };
    struct LabelMatch {
        bool operator()(const LabelEntry& e, const GString& s) const { return e.label == s; }
    };

    // While loading, readers take the locks; afterwards the tables are fixed.
    bool StillLoading() const { return GetLoadState() < Load_Loaded; }
    bool PutPlaylist(GmvArrayStorage<GmvExecuteTagList>& playlists, uint32_t index, const GmvExecuteTagList& tags);

    GMemoryHeap* movieHeap_;
    GMemoryHeap* imagesHeap_ = nullptr;
    GmvTagDataAllocator tagData_;
    GString url_;
    GmvMovieHeader header_;
    uint16_t fileAttributes_ = 0;
    uint8_t* metadata_ = nullptr;
    size_t metadataLength_ = 0;
    std::atomic<int32_t> loadState_{Load_Created};
    std::atomic<uint32_t> loadedFrames_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<uint32_t> tagCount_{0};
    std::atomic<uint32_t> gradientCounter_{0};
    GCountedRef<SyncObject> sync_;
    std::atomic<GmvFrameBindRecord*> bindRecordsHead_{nullptr};
    GmvFrameBindRecord* bindRecordsTail_ = nullptr;
    std::atomic<GmvImportRecord*> importsHead_{nullptr};
    GmvImportRecord* importsTail_ = nullptr;
    uint32_t importCount_ = 0;
    std::atomic<GmvFontRecord*> fontsHead_{nullptr};
    GmvFontRecord* fontsTail_ = nullptr;
    GmvResourceToBind* resourcesToBindHead_ = nullptr;
    GmvResourceToBind* resourcesToBindTail_ = nullptr;
    plat::CriticalSection resourceLock_{0};
    uint32_t bindIndexCounter_ = 0;
    GmvHashStorage<IdEntry, IdHash, IdMatch> resources_;
    GmvHashStorage<NameEntry, NameHash, NameMatch> exports_;
    GmvHashStorage<ExportNameEntry, ExportNameHash, ExportNameMatch> exportNames_;
    plat::CriticalSection frameLock_{0};
    GmvArrayStorage<GmvExecuteTagList> framePlaylists_;
    GmvArrayStorage<GmvExecuteTagList> initActionPlaylists_;
    uint32_t committedInitActionFrames_ = 0;
    GmvHashStorage<LabelEntry, LabelHash, LabelMatch> labels_;
    GRefCountImpl* attached_ = nullptr;
    GmvArrayStorage<GRefCountNTSImpl*> keptObjects_;
};
