#pragma once
// A movie definition bound to the binding states of a load: what the loader hands back and
// what movie instances are made from. Binding makes, frame by frame, what depends on those
// states (the resources each binding makes for itself, the imported movies' symbols); the
// bind job does it. The binding answers the lookups that instances ask while playing:
// character definitions by id, exported resources (also from imported movies), export
// names, and a walk over its resources. It has a state store of its own whose states
// override the loader's for its instances.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvResourceHandle.h"
#include "movieplayer/load/GmvStateStore.h"

class GmvBindStateSet;
class GmvCharDefinition;
class GmvLoaderCore;
class GmvMovieBinding;
class MovieImpl;
struct GmvMemoryParams;
class GmvMovieDefinition;
struct GmvExporterRecord;

// A resource with the binding whose table resolved it.
struct GmvResolvedResource {
    GCountedRef<GmvResource> Resource;
    GCountedRef<GmvMovieBinding> Binding;
};

// What GetFontResource tells of its search.
struct GmvFontSearch {
    enum Status : uint32_t {
        Font_NotFound = 0,
        Font_Own = 1,
        Font_OwnPlaceholder = 2,
        Font_OwnStyleMissing = 3,
        Font_FromFontLibraryImport = 4,
        Font_FromImport = 5,
        Font_Exported = 6,
    };
    uint32_t Status = Font_NotFound;
    // The import URLs searched, in order, and the one the font came from.
    GmvArrayStorage<GString> SearchedUrls;
    GString FoundUrl;
};

// What VisitResources calls for each resource of the chosen kinds.
class GmvResourceVisitor {
public:
    virtual ~GmvResourceVisitor();
    virtual void Visit(GmvMovieBinding* binding, GmvResource* resource, uint32_t id, const char* exportName) = 0;
};

class GmvMovieBinding : public GmvResource {
public:
    static constexpr uint32_t kTypeCode = 0x300;
    // Kinds of VisitResources.
    enum VisitFlag : uint32_t {
        Visit_Fonts = 0x01,
        Visit_Bitmaps = 0x02,
        Visit_Gradients = 0x04,
        Visit_EditTexts = 0x08,
        Visit_Sounds = 0x10,
        Visit_Sprites = 0x20,
        Visit_Imports = 0x8000,
    };

    // Without a heap, makes the binding heap "MovieDef  "<file name>"". `delegate` is the
    // store the binding's own falls back to (the loader core's). With `alreadyBound`, the
    // frames and bytes bound start at what the definition has loaded.
    GmvMovieBinding(GmvMovieDefinition* definition, GmvBindStateSet* bindStates, GmvLoaderCore* core,
                    uint32_t loadFlags, GmvStateBag* delegate, GMemoryHeap* heap = nullptr, bool alreadyBound = false,
                    uint32_t arenaIndex = 0);
    // Detaches the binding data; a bind job still running keeps it.
    ~GmvMovieBinding() override;
    // False when the heap or the binding data could not be made.
    bool IsValid() const { return data_.Get() && store_.Get(); }

    GmvIndirectRef KeyOf() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kTypeCode; }

    uint32_t GetVersion() const;
    uint32_t GetLoadingFrame() const;
    // Pixels, rounded up.
    float GetWidth() const;
    float GetHeight() const;
    uint32_t GetFrameCount() const;
    float GetFrameRate() const;
    // The frame rectangle in pixels.
    GRect<float> GetFrameRect() const;
    uint32_t GetFileFlags() const;
    const char* GetSourceUrl() const;
    // With `cancel`, asks the definition to cancel first; returns when the load job and the
    // bind job have ended.
    void WaitForLoadFinish(bool cancel);
    void WaitForLoadingFrame(uint32_t frame);
    uint16_t GetFileAttributes() const;
    // With null: the metadata length; else copies at most `size` bytes and answers the count.
    uint32_t GetMetadata(uint8_t* buffer, uint32_t size) const;
    GMemoryHeap* GetDataHeap() const;
    GMemoryHeap* GetHeap() const { return heap_; }
    GmvMovieDefinition* GetDefinition() const { return definition_.Get(); }
    // Null when the file has no exporter record.
    const GmvExporterRecord* GetExporterRecord() const;

    // ---- Lookups ----
    // The character definition of an id (type codes 0x8000 and above only).
    bool GetCharacterDef(uint32_t id, GmvResolvedResource* out);
    // A resource this movie exports under the name (its own exports only).
    GCountedRef<GmvResource> GetResource(const char* exportName);
    // This movie's exports first, then each imported movie in import order, depth first.
    bool GetExportedResource(GmvResolvedResource* out, const char* exportName);
    bool GetExportName(const GmvResourceHandle& handle, GString* out) const;
    void VisitResources(GmvResourceVisitor* visitor, uint32_t kindFlags);
    // A font of the name (ignoring letter case) whose style fits `styleFlags` (bits 0x3,
    // 0x10, 0x300): this movie's own fonts first, then its imports in order, then its
    // exports; null when none.
    GCountedRef<GmvResource> GetFontResource(const char* name, uint32_t styleFlags, GmvFontSearch* search = nullptr);
    // A kind-0 handle's resource, or the binding table's entry of a kind-1 handle.
    GCountedRef<GmvResource> ResolveHandle(const GmvResourceHandle& handle);

    // A playing instance of the movie in a heap of its own, made as the parameters say,
    // with level 0 placed and, when asked, its first frame prepared by a first tick; null
    // when a step fails. One reference for the caller.
    MovieImpl* CreateInstance(const GmvMemoryParams& params, bool prepareFirstFrame);

    // ---- The binding's own store ----
    GmvStateStore* GetStore() const { return store_.Get(); }
    void AssignState(uint32_t type, GmvStateRefBase* state);
    GmvStateRef FetchState(uint32_t type);
    void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count);

    GmvBindingData* GetBindingData() const { return data_.Get(); }
    GmvBindStateSet* GetBindStates() const;
    GmvLoaderCore* GetLoaderCore() const;
    uint32_t GetBindState() const { return data_ ? data_->GetState() : GmvBindingData::Bind_Failed; }

private:
    GmvIndirectRef key_;
    GCountedRef<GmvMovieDefinition> definition_;
    GCountedRef<GRefCountImpl> bindStates_;
    GCountedRef<GRefCountImpl> core_;
    GCountedRef<GmvStateStore> store_;
    GCountedRef<GmvBindingData> data_;
    GMemoryHeap* heap_ = nullptr;
};
