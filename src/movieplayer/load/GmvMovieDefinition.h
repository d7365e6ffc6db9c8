#pragma once
// The loaded content of one movie file, independent of the states it is bound with, shared
// by every binding and instance of the file (the resource library keeps it under the file's
// data key). It is also the timeline definition of every level's root clip. Its data lives
// in a heap of its own, "MovieData "<file name>"", unless the loader gives one.
#include <cstdint>

#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/load/GmvMovieLoadData.h"

// What VisitExportedNames calls: once for each distinct export name.
class GmvExportNameVisitor {
public:
    virtual ~GmvExportNameVisitor();
    virtual void Visit(GmvMovieLoadData* data, uint32_t resourceId, const char* exportName) = 0;
};

class GmvMovieDefinition : public GmvTimelineDef, public GmvResourceReport {
public:
    enum Kind : uint32_t { Kind_TagFile = 1, Kind_ImageFile = 2 };
    enum : uint32_t { Flag_Compressed = 0x01, Flag_Gfx = 0x10 };

    // Without a heap, makes the movie heap (locking, and kept out of the totals when
    // `separateAccounting`), which goes with the load data.
    GmvMovieDefinition(const GmvIndirectRef& key, uint32_t kind, const char* url, GMemoryHeap* heap = nullptr,
                       bool separateAccounting = false, uint32_t arenaIndex = 0);
    // A definition still loading is asked to cancel first.
    ~GmvMovieDefinition() override;

    GmvIndirectRef KeyOf() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return Type_Movie; }
    GmvResourceReport* GetReportInterface() override { return this; }
    uint32_t GetVersion() const override;
    uint32_t GetFrameCount() const override;
    GmvExecuteTagList GetFrameTags(uint32_t frame) override;
    bool GetInitActionTags(uint32_t frame, GmvExecuteTagList* out) override;
    bool GetLabeledFrame(const char* label, uint32_t* frame, bool numeric) override;
    GRefCountImpl* GetStreamSound() override;
    void SetStreamSound(GRefCountImpl* sound) override;
    uint32_t GetLoadedFrameCount() const override;
    // A clip playing the movie's timeline in the parent's movie root (a loaded movie's root).
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;
    // 0x10 a GFX file, 0x01 compressed.
    uint32_t GetFileFlags() const;

    // The file's name (after its last slash or backslash) and the movie heap.
    GString GetFileName() const override;
    GMemoryHeap* GetHeap() const override;

    // Each export whose resource the movie knows by an id, once per name (names that differ
    // only in letter case count as one).
    void VisitExportedNames(GmvExportNameVisitor* visitor);

    // Null only when the movie heap or the data could not be made.
    GmvMovieLoadData* GetLoadData() const { return loadData_; }
    uint32_t GetKind() const { return kind_; }
    const char* GetFileUrl() const { return loadData_ ? loadData_->GetUrl().ToCStr() : ""; }
    int32_t GetLoadState() const { return loadData_ ? loadData_->GetLoadState() : GmvMovieLoadData::Load_Failed; }

private:
    GmvIndirectRef key_;
    uint32_t kind_;
    GmvMovieLoadData* loadData_ = nullptr;
};
