/*
 * Runs one movie load as a job: it reads the header, then walks the tags and hands each one to the
 * loader that the tag table gives for its type. Loaders add execute tags, resources, fonts and
 * imports through this class. Each ShowFrame moves the collected tags into the load data's
 * playlists, stores a bind record for the resources, imports and fonts the frame added, and asks
 * the frame binder for a step. A failure that a loader reports through Fail is checked after each
 * tag and ends the load in FailLoad, and cancellation is polled before each tag.
 */
#include "movieplayer/load/GmvLoadRun.h"

#include <new>

#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvFontResolutionCreator.h"
#include "movieplayer/load/GmvImageCreators.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvTagFileView.h"
#include "movieplayer/load/GmvFrameBinder.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvProgressHandler.h"
#include "movieplayer/load/GmvResourceCreator.h"

GmvLoadRun::GmvLoadRun(GmvMovieDefinition* definition, GmvLoadStateSet* states, uint32_t loadFlags)
    : GmvLoadJob(Job_LoadRun, states),
      definition_(definition),
      loadData_(definition ? definition->GetLoadData() : nullptr),
      stream_(loadData_ ? loadData_->GetMovieHeap() : nullptr),
      loadFlags_(loadFlags) {
    if (definition_) definition_->AddRef();
}

GmvLoadRun::~GmvLoadRun() {
    DiscardTags();
    if (jpegTables_) jpegTables_->Release();
    if (tagFile_) tagFile_->Release();
    stream_.Shutdown();
    if (binder_) binder_->Release();
    // The load data hears the job finished only after the stream and binder are let go.
    if (loadData_) loadData_->SetJobFinished();
    if (definition_) definition_->Release();
}

GmvLogSink* GmvLoadRun::GetLog() const { return GetLoadStates() ? GetLoadStates()->GetLog() : nullptr; }

void GmvLoadRun::SetFrameBinder(GmvFrameBinder* binder) {
    if (binder) binder->AddRef();
    if (binder_) binder_->Release();
    binder_ = binder;
}

bool GmvLoadRun::ReadHeader(GFile* file) {
    if (!loadData_) return false;
    GmvLoadStateSet* states = GetLoadStates();
    if (!stream_.ReadHeader(file, states ? states->GetLog() : nullptr, states ? states->GetZlibState() : nullptr,
                            states ? states->GetParseOptions() : nullptr, true))
        return false;
    // Offset of the first tag; each frame's byte count is measured from it.
    startPosition_ = stream_.GetPosition();
    endPosition_ = stream_.GetEndPosition();
    loadData_->SetHeader(stream_.GetHeader());
    return true;
}

void GmvLoadRun::OnDropped(bool cancel) {
    // Cancelling asks the load data to stop, which the tag loop sees before its next tag; a plain
    // drop cancels only the binding.
    if (cancel) {
        if (loadData_) loadData_->RequestCancel();
    } else if (binder_) {
        binder_->CancelBinding();
    }
}

// ---- The tag loop ---------------------------------------------------------------------

void GmvLoadRun::Execute() {
    if (!loadData_) return;
    GmvMovieLoadData& data = *loadData_;
    GmvStream& s = *GetStream();
    // Frame arrays are sized before any tag is read, and failing here ends the load with an empty
    // tag description.
    if (!data.SizeFrameArrays()) {
        Fail("no memory for the frames");
        FailLoad(GmvTagDesc());
        return;
    }
    GmvProgressHandler* progress = GetLoadStates() ? GetLoadStates()->GetProgressHandler() : nullptr;
    const uint32_t threshold = NoticeThreshold(data.GetHeader().FileLength);
    uint32_t bytesSinceNotice = 0;
    bool noticePending = false;
    tagCount_ = 0;

    while (s.GetPosition() < endPosition_) {
        if (data.IsCancelRequested()) {
            Cancel();
            return;
        }
        GmvTagDesc tag;
        s.OpenTag(&tag);
        if (s.HasFailed() || s.IsTruncated()) {
            FailLoad(tag);
            return;
        }
        // Waiters are woken at most once per ShowFrame: when frame 1 is loading, when enough bytes
        // have passed, or when the new tag is long, before that tag is dispatched.
        bytesSinceNotice += uint32_t(tag.TagLength);
        if (noticePending && (data.GetLoadingFrame() == 1 || bytesSinceNotice > threshold ||
                              uint32_t(tag.TagLength) > kNoticeTagLength)) {
            data.WakeWaiters();
            noticePending = false;
            bytesSinceNotice = 0;
        }
        if (progress) progress->TagLoaded(data.GetUrl().ToCStr(), tag, 0);
        // ShowFrame (type 1) has no loader; it is handled after the tag is closed.
        if (tag.TagType != 1) DispatchTag(tag);
        s.CloseTag();
        ++tagCount_;
        data.SetTagCount(tagCount_);
        // A loader's Fail and stream errors both end the load here, after the tag has been closed.
        if (failed_ || s.HasFailed() || s.IsTruncated()) {
            FailLoad(tag);
            return;
        }
        if (tag.TagType == 1) {
            // A frame that CommitFrame refuses stops the loop without FailLoad; the binder is told
            // the binding ends.
            if (!FinishFrame(false)) {
                if (binder_) binder_->FinishBinding();
                return;
            }
            noticePending = true;
            if (binder_) binder_->BindStep();
        } else if (tag.TagType == 0 && s.GetPosition() != endPosition_) {
            s.LogWarning(
                "Warning: GmvLoader - GmvStream-end tag hit, but not at the end of the file yet; stopping for "
                "safety\n");
            break;
        }
    }

    // Which lists count depends on whether a sprite is still open at the end.
    const bool pending = IsLoadingSprite() ? HasPendingTags(List_SpriteFrame)
                                           : HasPendingTags(List_Frame) || HasPendingTags(List_InitActions);
    if (pending) {
        // Tags after the last ShowFrame still make a frame.
        FinishFrame(true);
        if (binder_) binder_->FinishBinding();
    } else {
        // Only the path without leftover tags sets Load_Loaded directly.
        data.SetLoadState(GmvMovieLoadData::Load_Loaded);
        // A file with fewer frames than it declares ends its binding here.
        if (binder_) binder_->FinishBinding();
    }
}

void GmvLoadRun::DispatchTag(const GmvTagDesc& tag) {
    GmvTagLoaderFunc loader = nullptr;
    // An unknown type is skipped; the loop's CloseTag moves past its bytes.
    if (tagTable_->GetTagLoader(tag.TagType, &loader))
        loader(this, tag);
    else if (GetStream()->IsVerboseParse())
        GetStream()->LogParse("*** no tag loader for type %d\n", tag.TagType);
}

void GmvLoadRun::Cancel() {
    DiscardTags();
    if (binder_) binder_->CancelBinding();
    loadData_->SetLoadState(GmvMovieLoadData::Load_Cancelled);
}

void GmvLoadRun::FailLoad(const GmvTagDesc& tag) {
    // A short file is named as such even where its zeros then made a tag the stream refused.
    const GmvStream& s = *GetStream();
    // Priority: a loader's Fail reason, then truncation, then the stream's own reason. Only the
    // last case also takes the stream's failing tag type and offset.
    const char* reason = failed_            ? failureReason_
                         : s.IsTruncated() ? "the file ends before its data"
                                           : s.GetFailureReason();
    uint32_t type = tag.TagType;
    int32_t offset = tag.TagOffset;
    if (!failed_ && !s.IsTruncated() && s.HasFailed()) {
        type = s.GetFailureTagType();
        offset = s.GetFailureTagOffset();
    }
    LogError("Error: GmvLoader - %s: tag %d at offset %d in '%s'\n", reason, type, offset,
             loadData_->GetUrl().ToCStr());
    DiscardTags();
    loadData_->SetLoadState(GmvMovieLoadData::Load_Failed);
    // The binder sees the load ended and ends the binding (no more steps would come).
    if (binder_) binder_->FinishBinding();
}

void GmvLoadRun::Fail(const char* reason) {
    // Only the first reason is kept; null is replaced so that FailLoad can print it.
    if (failed_) return;
    failed_ = true;
    failureReason_ = reason ? reason : "";
}

// ---- Frames ---------------------------------------------------------------------------

bool GmvLoadRun::AddExecuteTag(GmvExecuteTag* tag) {
    if (!tag) return false;
    // On a failed push the tag's destructor runs here, so the caller must not use the tag after
    // false.
    if (!tagLists_[IsLoadingSprite() ? List_SpriteFrame : List_Frame].PushBack(tag)) {
        tag->~GmvExecuteTag();
        Fail("no memory for a frame's tags");
        return false;
    }
    return true;
}

bool GmvLoadRun::AddInitActionTag(GmvExecuteTag* tag) {
    if (!tag) return false;
    if (!tagLists_[List_InitActions].PushBack(tag)) {
        tag->~GmvExecuteTag();
        Fail("no memory for a frame's tags");
        return false;
    }
    return true;
}

// Copies the pointers into the load data's tag memory and empties the list; e.g. 3 pending tags
// give a 3-pointer array with Count 3. If that memory is refused, every tag in the list is
// destroyed and false returned.
bool GmvLoadRun::TakeTagList(TagList list, GmvExecuteTagList* out) {
    GmvArrayStorage<GmvExecuteTag*>& tags = tagLists_[list];
    *out = GmvExecuteTagList();
    if (tags.IsEmpty()) return true;
    auto* copy = static_cast<GmvExecuteTag**>(loadData_->AllocTagData(sizeof(GmvExecuteTag*) * tags.GetSize()));
    if (!copy) {
        for (size_t i = 0; i < tags.GetSize(); ++i) tags[i]->~GmvExecuteTag();
        tags.Resize(0);
        return false;
    }
    for (size_t i = 0; i < tags.GetSize(); ++i) copy[i] = tags[i];
    out->Tags = copy;
    out->Count = uint32_t(tags.GetSize());
    tags.Resize(0);
    return true;
}

void GmvLoadRun::DiscardTags() {
    for (auto& list : tagLists_) {
        for (size_t i = 0; i < list.GetSize(); ++i) list[i]->~GmvExecuteTag();
        list.Clear();
    }
}

bool GmvLoadRun::FinishFrame(bool final) {
    GmvMovieLoadData& data = *loadData_;
    bool kept = true;
    if (IsLoadingSprite()) {
        GmvExecuteTagList tags;
        kept = TakeTagList(List_SpriteFrame, &tags) && sprite_->SetFrameTags(tags);
    } else {
        GmvExecuteTagList frame, init;
        const bool framesTaken = TakeTagList(List_Frame, &frame);
        const bool initTaken = TakeTagList(List_InitActions, &init);
        // Frame indexes start at 0. E.g. with FrameCount 2, finishing frame index 2 warns and
        // reports 3 frames.
        if (data.GetLoadingFrame() >= data.GetHeader().FrameCount)
            LogWarning("Warning: GmvLoader - an extra frame is found in '%s', framecnt = %d, actual frames = %d\n",
                       data.GetUrl().ToCStr(), data.GetHeader().FrameCount, data.GetLoadingFrame() + 1);
        // If either list was not kept, both are destroyed, so no frame keeps half its tags.
        if (!framesTaken || !initTaken || !data.SetFramePlaylist(frame) || !data.SetInitActionPlaylist(init)) {
            frame.DestroyTags();
            init.DestroyTags();
            kept = false;
        }
    }

    // A bind record is made only for kept tags, but the per-frame counters reset either way, so
    // the next frame starts its own runs of resources, imports and fonts.
    GmvFrameBindRecord* record = nullptr;
    if (kept) {
        if (void* mem = data.AllocTagData(sizeof(GmvFrameBindRecord))) {
            record = new (mem) GmvFrameBindRecord;
            record->FrameIndex = data.GetLoadingFrame();
            // Measured from the first tag, so each frame's record has a larger count than the
            // last.
            record->Bytes = uint32_t(GetStream()->GetPosition() - startPosition_);
            record->ResourceCount = frameResourceCount_;
            record->FirstResource = frameFirstResource_;
            record->ImportCount = frameImportCount_;
            record->FirstImport = frameFirstImport_;
            record->FontCount = frameFontCount_;
            record->FirstFont = frameFirstFont_;
        }
    }
    frameResourceCount_ = 0;
    frameFirstResource_ = nullptr;
    frameImportCount_ = 0;
    frameFirstImport_ = nullptr;
    frameFontCount_ = 0;
    frameFirstFont_ = nullptr;
    if (!record) LogError("Error: GmvLoader - no memory for frame %d of '%s'\n", data.GetLoadingFrame(), data.GetUrl().ToCStr());
    // A null record reaches CommitFrame when memory ran out or the tags were lost; its result
    // decides whether the tag loop goes on.
    return data.CommitFrame(record, final);
}

GmvResourceHandle GmvLoadRun::AddResourceToBind(uint32_t resourceId, const GmvResourceCreator* creator, void* data) {
    // The binding index is taken before the record's memory, so the handle is returned even when
    // the record could not be made, with Fail set.
    const GmvResourceHandle handle = loadData_->AllocBindingIndex(resourceId);
    void* mem = loadData_->AllocTagData(sizeof(GmvResourceToBind));
    if (!mem) {
        Fail("no memory for a resource to bind");
        return handle;
    }
    auto* record = new (mem) GmvResourceToBind;
    record->Creator = creator;
    record->Data = data;
    record->BindIndex = handle.GetBindIndex();
    loadData_->AddResourceToBind(record);
    // The frame's first record and the count since then let the frame's bind record find its run
    // in the load data's list.
    if (!frameFirstResource_) frameFirstResource_ = record;
    ++frameResourceCount_;
    return handle;
}

GmvResourceHandle GmvLoadRun::AddFontResource(uint32_t fontId, GmvFont* font) {
    // A null font fails with its own message. The record's memory is taken before the resource is
    // queued, so that failure queues nothing.
    void* mem = font ? loadData_->AllocTagData(sizeof(GmvFontRecord)) : nullptr;
    if (!mem) {
        Fail(font ? "no memory for a font record" : "a font tag gave no font");
        return GmvResourceHandle();
    }
    const GmvResourceHandle handle = AddResourceToBind(fontId, &GmvFontResolutionCreator::Instance(), font);
    auto* record = new (mem) GmvFontRecord;
    record->FontId = fontId;
    record->Font = font;
    // The record holds its own reference to the font.
    font->AddRef();
    record->BindIndex = handle.GetBindIndex();
    loadData_->AddFont(record);
    if (!frameFirstFont_) frameFirstFont_ = record;
    ++frameFontCount_;
    return handle;
}

GMemoryHeap* GmvLoadRun::GetImageHeap() {
    GmvLoadStateSet* states = GetLoadStates();
    // AddImage chooses the maker with the same flags, so the heap picked here matches the path its
    // image will take.
    if (states && states->ChooseImageMaker(loadFlags_)) return GMemoryHeap::GetGlobalHeap();
    return loadData_->GetImagesHeap();
}

void GmvLoadRun::AddImage(uint32_t imageId, GImage* image) {
    GmvLoadStateSet* states = GetLoadStates();
    GmvImageMaker* maker = states ? states->ChooseImageMaker(loadFlags_) : nullptr;
    // With a maker, the image becomes a texture holder at once and is registered as a ready
    // resource; without one, it is queued for the deferred creator at bind time.
    if (maker) {
        // Definitions inside a sprite's timeline are not registered.
        if (IsLoadingSprite()) return;
        GMemoryHeap* heap = loadData_->GetMovieHeap();
        GCountedRef<GImageTextureHolder> holder =
            GCountedRef<GImageTextureHolder>::Adopt(maker->Make(states->MakeImageRecord(image, heap)));
        GCountedRef<GmvBitmapResource> resource;
        if (holder) resource = GCountedRef<GmvBitmapResource>::Adopt(new (heap) GmvBitmapResource(holder.Get()));
        // The id resolves to nothing rather than failing the movie.
        loadData_->AddResource(imageId, resource.Get());
        return;
    }
    if (IsLoadingSprite()) return;
    if (image) {
        // The load data keeps a reference for the deferred creator. A null image is still queued,
        // so the id is bound.
        image->AddRef();
        if (!loadData_->KeepObject(image)) {
            Fail("no memory for an image");
            return;
        }
    }
    AddResourceToBind(imageId, &GmvDeferredImageCreator::Instance(), image);
}

GFile* GmvLoadRun::OpenTagFile(int32_t end) {
    GmvStream* s = GetStream();
    GFile* file = s->GetFile();
    if (!file) return nullptr;
    // One view is reused while the stream reads the same file; a different inner file gets a new
    // view.
    if (!tagFile_ || tagFile_->GetInner() != file) {
        auto* view = new GmvTagFileView(file);
        if (!view) return nullptr;
        if (tagFile_) tagFile_->Release();
        tagFile_ = view;
    }
    // The file is brought to the stream's position and the stream is marked as moved, because
    // decoders move the file through the view.
    s->SyncFilePosition();
    s->SetFileMoved();
    // The limit stops decoders at `end`.
    tagFile_->SetLimit(end);
    return tagFile_;
}

void GmvLoadRun::SetJpegTables(GmvJpegReader* tables) {
    // The new tables are referenced before the old ones are released, so setting the same tables
    // again keeps them alive.
    if (tables) tables->AddRef();
    if (jpegTables_) jpegTables_->Release();
    jpegTables_ = tables;
}

void GmvLoadRun::AddImport(GmvImportRecord* record) {
    loadData_->AddImport(record);
    if (!frameFirstImport_) frameFirstImport_ = record;
    ++frameImportCount_;
}

// ---- Loader helpers -------------------------------------------------------------------

GColor GmvLoadRun::ReadColor(uint32_t tagType) {
    // Tag types above 22 carry RGBA colors; earlier types carry RGB.
    return tagType > 22 ? GetStream()->ReadRgba() : GetStream()->ReadRgb();
}

bool GmvLoadRun::CheckTagBytes(const GmvTagDesc& tag, int32_t bytes) {
    // Counts the bytes left from the current position, so each group of reads is checked just
    // before it.
    if (GetStream()->GetTagBytesLeft() >= bytes) return true;
    LogError("Error: GmvLoader - tag %d at offset %d is too short\n", tag.TagType, tag.TagOffset);
    return false;
}

void GmvLoadRun::BeginSprite(GmvSpriteDefinition* sprite) {
    // An earlier sprite is not saved; EndSprite clears both fields.
    spriteMode_ = 1;
    sprite_ = sprite;
}

void GmvLoadRun::EndSprite() {
    spriteMode_ = 0;
    sprite_ = nullptr;
}
