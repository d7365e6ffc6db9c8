#pragma once
// Reads the tags of one SWF or GFX file, after its header, into the file's movie definition:
// every tag goes to its loader through one table, each frame's control tags and init actions
// are collected and published to the definition at its ShowFrame, and threads that wait for
// frames are woken in batches. A load run is a load job: it runs on the thread that asks
// for the load unless a job manager takes it.
//
// The file is outside input: a tag the stream refuses, a file that ends early or a loader
// that cannot keep what it read fails the load (state 4, the reason logged, waiters woken);
// a cancel request between two tags cancels it (state 3).
#include <cstdint>

#include "movieplayer/core/GmvExecuteTag.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvFrameBindRecord.h"
#include "movieplayer/load/GmvHeaderReader.h"
#include "movieplayer/load/GmvLoadJob.h"
#include "movieplayer/load/GmvResourceHandle.h"
#include "movieplayer/load/GmvTagTable.h"

class GImage;
class GmvFont;
class GmvFrameBinder;
class GmvJpegReader;
class GmvTagFileView;
class GmvMovieDefinition;
class GmvMovieLoadData;
class GmvResourceCreator;
class GmvSpriteDefinition;

class GmvLoadRun : public GmvLoadJob {
public:
    enum TagList : unsigned { List_Frame = 0, List_SpriteFrame = 1, List_InitActions = 2 };
    static constexpr uint32_t kNoticeTagLength = 8192;
    static constexpr uint32_t kMinNoticeBytes = 8192;

    GmvLoadRun(GmvMovieDefinition* definition, GmvLoadStateSet* states, uint32_t loadFlags);
    // Lets go of the file and of any tags not handed over, and tells the definition that
    // its load job has ended.
    ~GmvLoadRun() override;

    // Reads the file's header (with tracing when the parse options ask for it) and gives
    // it to the definition, whose load state becomes 1. False, with the reason logged, when
    // the file is not a movie this player reads.
    bool ReadHeader(GFile* file);
    // The tag loop.
    void Execute() override;
    // `cancel`: the definition is asked to cancel; otherwise an attached binding is
    // cancelled.
    void OnDropped(bool cancel) override;

    // The binding that binds each frame as soon as it is loaded, or null.
    void SetFrameBinder(GmvFrameBinder* binder);
    // The loaders this run uses (the default table unless another is given, which must
    // outlive the run).
    void SetTagTable(const GmvTagTable* table) { tagTable_ = table ? table : &GmvTagTable::Default(); }
    const GmvTagTable& GetTagTable() const { return *tagTable_; }

    // ---- What tag loaders use ----
    GmvStream* GetStream() { return alternateStream_ ? alternateStream_ : &stream_; }
    void SetAlternateStream(GmvStream* stream) { alternateStream_ = stream; }
    uint8_t ReadU8() { return GetStream()->ReadU8(); }
    uint16_t ReadU16() { return GetStream()->ReadU16(); }
    uint32_t ReadU32() { return GetStream()->ReadU32(); }
    // The stream's byte position, for readers that find the end of a record from it.
    int32_t GetStreamPosition() { return GetStream()->GetPosition(); }
    // An RGBA colour for shape tags after DefineShape2 (22), else RGB with alpha 255.
    GColor ReadColor(uint32_t tagType);
    // True when the open tag holds at least `bytes` more; otherwise logs that the tag is
    // short (naming its type) and answers false, and the loader stops reading it.
    bool CheckTagBytes(const GmvTagDesc& tag, int32_t bytes);
    // Runs the loader of a tag that is open (none for a type without one).
    void DispatchTag(const GmvTagDesc& tag);

    // Control tags of the frame being read (the sprite's in sprite mode); init actions of
    // the file's frame. A tag that cannot be kept is destroyed and fails the load.
    bool AddExecuteTag(GmvExecuteTag* tag);
    bool AddInitActionTag(GmvExecuteTag* tag);
    bool HasPendingTags(TagList list) const { return tagLists_[list].GetSize() != 0; }
    // Moves a tag list into the movie's tag-data memory; false (the tags destroyed) when
    // there is no room.
    bool TakeTagList(TagList list, GmvExecuteTagList* out);
    // A resource each binding makes with `creator` from `data`; the id resolves to its
    // binding index from now on.
    GmvResourceHandle AddResourceToBind(uint32_t resourceId, const GmvResourceCreator* creator, void* data);
    // A font the movie defines: each binding makes its resource (a font of an imported
    // movie may stand in for it), and the font joins the movie's fonts and the frame being
    // read. The run takes a reference to the font.
    GmvResourceHandle AddFontResource(uint32_t fontId, GmvFont* font);
    // A decoded image (or null, for an image that could not be decoded) under its id: made
    // into a resource now when the load has an image maker for it (not kept when it belongs
    // to a sprite's own timeline), else recorded for each binding to make. The caller keeps
    // its reference to the image.
    void AddImage(uint32_t imageId, GImage* image);
    // Where decoded images go: the global heap when images are made while loading (the
    // decoded image is then let go), else the movie's images heap.
    GMemoryHeap* GetImageHeap();
    // The movie file for a decoder that reads the open tag's data from the stream's
    // position up to `end`; null for a stream over memory. The stream knows the file moved.
    GFile* OpenTagFile(int32_t end);
    // The shared tables of a JPEGTables tag, kept for the DefineBits tags that follow.
    GmvJpegReader* GetJpegTables() const { return jpegTables_; }
    void SetJpegTables(GmvJpegReader* tables);
    // The import joins the movie's imports and the frame being read (the load data owns it).
    void AddImport(GmvImportRecord* record);
    // Publishes the frame: its tags, its bind record, the loaded-frame count; `final` also
    // ends the load. False (the load failed) when the frame cannot be kept.
    bool FinishFrame(bool final);

    // Sprite mode: the tags read belong to a DefineSprite body.
    void BeginSprite(GmvSpriteDefinition* sprite);
    void EndSprite();
    bool IsLoadingSprite() const { return spriteMode_ != 0; }
    GmvSpriteDefinition* GetLoadingSprite() const { return sprite_; }

    // A loader could not keep what it read: the load fails after this tag.
    void Fail(const char* reason);
    bool HasFailed() const { return failed_; }

    GmvMovieDefinition* GetDefinition() const { return definition_; }
    GmvMovieLoadData* GetLoadData() const { return loadData_; }
    uint32_t GetLoadFlags() const { return loadFlags_; }
    const GmvMovieHeader& GetHeader() const { return stream_.GetHeader(); }
    int32_t GetStartPosition() const { return startPosition_; }
    int32_t GetEndPosition() const { return endPosition_; }
    uint32_t GetTagCount() const { return tagCount_; }

    template <class... Args>
    void LogError(plat::AFormat<Args...> format, const Args&... args) {
        if (GmvLogSink* log = GetLog()) log->LogError(format, args...);
    }
    template <class... Args>
    void LogWarning(plat::AFormat<Args...> format, const Args&... args) {
        if (GmvLogSink* log = GetLog()) log->LogWarning(format, args...);
    }
    GmvLogSink* GetLog() const;

    // The notice threshold for a file of this length: one thirtieth, at least 8192 bytes.
    static uint32_t NoticeThreshold(uint32_t fileLength) {
        const uint32_t t = fileLength / 30;
        return t < kMinNoticeBytes ? kMinNoticeBytes : t;
    }

private:
    void DiscardTags();
    // Logs why the load cannot go on and fails it.
    void FailLoad(const GmvTagDesc& tag);
    void Cancel();

    GmvMovieDefinition* definition_;
    GmvMovieLoadData* loadData_;
    GmvFrameBinder* binder_ = nullptr;
    GmvHeaderReader stream_;
    GmvStream* alternateStream_ = nullptr;
    const GmvTagTable* tagTable_ = &GmvTagTable::Default();
    int32_t startPosition_ = 0;
    int32_t endPosition_ = 0;
    uint32_t loadFlags_;
    uint32_t spriteMode_ = 0;
    GmvSpriteDefinition* sprite_ = nullptr;
    GmvArrayStorage<GmvExecuteTag*> tagLists_[3];
    // What the frame being read added for the binder.
    uint32_t frameResourceCount_ = 0;
    GmvResourceToBind* frameFirstResource_ = nullptr;
    uint32_t frameImportCount_ = 0;
    GmvImportRecord* frameFirstImport_ = nullptr;
    uint32_t frameFontCount_ = 0;
    GmvFontRecord* frameFirstFont_ = nullptr;
    GmvTagFileView* tagFile_ = nullptr;
    GmvJpegReader* jpegTables_ = nullptr;
    uint32_t tagCount_ = 0;
    bool failed_ = false;
    const char* failureReason_ = "";
};
