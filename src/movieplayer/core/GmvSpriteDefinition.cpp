/*
 * Holds the parsed state of a DefineSprite tag. Read takes the declared frame count, sizes the
 * frame array and then walks the nested tags: each ShowFrame hands the run's pending tag list to
 * CommitFrame, and every other tag goes to the run's dispatcher. Labels are kept in a hash keyed
 * by name, and the button labels are also folded into a bit set. The header getters read the
 * owning movie data and return zero or an empty string when there is none.
 */
#include "movieplayer/core/GmvSpriteDefinition.h"

#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieLoadData.h"

GmvSpriteDefinition::GmvSpriteDefinition(GmvMovieLoadData* movieData) : movieData_(movieData) {}

GmvSpriteDefinition::~GmvSpriteDefinition() {
    for (size_t i = 0; i < frames_.GetSize(); ++i) frames_[i].DestroyTags();
    // The grid was constructed by placement new in heap memory, so it is freed as a raw block.
    if (scale9Grid_) GMemoryHeap::FreeBlock(scale9Grid_);
    if (streamSound_) streamSound_->Release();
}

void GmvSpriteDefinition::InitEmpty() {
    frameCount_ = 1;
    frames_.Resize(1);
}

uint32_t GmvSpriteDefinition::GetVersion() const {
    return movieData_ ? uint32_t(movieData_->GetHeader().Version) : 0;
}

GmvExecuteTagList GmvSpriteDefinition::GetFrameTags(uint32_t frame) {
    // A frame past the array gives an empty tag list instead of failing.
    return frame < frames_.GetSize() ? frames_[frame] : GmvExecuteTagList();
}

bool GmvSpriteDefinition::GetInitActionTags(uint32_t, GmvExecuteTagList*) { return false; }

bool GmvSpriteDefinition::GetLabeledFrame(const char* label, uint32_t* frame, bool numeric) {
    // With `numeric`, text that parses as a frame number wins over a label spelled the same way.
    if (numeric && ParseFrameNumber(label, frame)) return true;
    const LabelEntry* e = labels_.Find(GString(label ? label : ""));
    if (!e) return false;
    *frame = e->frame;
    return true;
}

void GmvSpriteDefinition::SetStreamSound(GRefCountImpl* sound) {
    // The new sound is AddRef'd before the old one is released, so passing the current sound again
    // cannot free it in between.
    if (sound) sound->AddRef();
    if (streamSound_) streamSound_->Release();
    streamSound_ = sound;
}

bool GmvSpriteDefinition::SetFrameTags(const GmvExecuteTagList& tags) {
    // The array grows by exactly one entry, and only when framesLoaded_ has reached its size. For
    // example, with 2 declared frames a third ShowFrame writes at index 2 after a resize to 3.
    if (framesLoaded_ >= frames_.GetSize() && !frames_.Resize(size_t(framesLoaded_) + 1)) return false;
    frames_[framesLoaded_] = tags;
    return true;
}

void GmvSpriteDefinition::AddFrameName(const GString& label, GmvLogSink* log) {
    LabelEntry* e = labels_.Find(label);
    // A duplicate label is reported but still moves to the frame being loaded (see below).
    if (e && log)
        log->LogError("AddFrameName(%d, '%s') -- frame name already assigned to frame %d; overriding\n",
                      framesLoaded_, label.ToCStr(), e->frame);
    const char* text = label.ToCStr();
    // The first-character test keeps most labels away from the three string comparisons.
    if (text[0] == '_') {
        if (label == "_up")
            buttonLabels_ |= Label_Up;
        else if (label == "_down")
            buttonLabels_ |= Label_Down;
        else if (label == "_over")
            buttonLabels_ |= Label_Over;
    }
    if (e)
        e->frame = framesLoaded_;
    else
        labels_.Add(LabelEntry{label, framesLoaded_});
}

void GmvSpriteDefinition::SetScale9Grid(const GRect<float>& grid) {
    if (!scale9Grid_) {
        // The grid lives in the same heap as the definition. If allocation fails, the grid stays
        // unset and nothing is reported.
        void* mem = GMemoryHeap::AllocInHeapOf(this, sizeof(GRect<float>));
        if (!mem) return;
        scale9Grid_ = new (mem) GRect<float>;
    }
    *scale9Grid_ = grid;
}

float GmvSpriteDefinition::GetFrameRate() const { return movieData_ ? movieData_->GetHeader().FrameRate : 0.0f; }
uint32_t GmvSpriteDefinition::GetFileFlags() const { return movieData_ ? movieData_->GetHeader().Flags : 0; }
uint32_t GmvSpriteDefinition::GetFileBytes() const { return movieData_ ? movieData_->GetHeader().FileLength : 0; }
const char* GmvSpriteDefinition::GetFileUrl() const { return movieData_ ? movieData_->GetUrl().ToCStr() : ""; }

// ---- Reading a DefineSprite body ------------------------------------------------------

bool GmvSpriteDefinition::CommitFrame(GmvLoadRun* run, uint32_t spriteId, uint32_t declared) {
    // An extra frame is only logged; SetFrameTags still keeps it by growing the array.
    if (framesLoaded_ >= frames_.GetSize())
        run->GetStream()->LogError("An extra frame is found for sprite id = %d, framecnt = %d, actual frames = %d\n",
                                   spriteId, declared, framesLoaded_ + 1);
    GmvExecuteTagList tags;
    if (!run->TakeTagList(GmvLoadRun::List_SpriteFrame, &tags)) return false;
    if (!SetFrameTags(tags)) {
        // The taken list belongs to nobody once it cannot be stored, so its tags are destroyed
        // here.
        tags.DestroyTags();
        return false;
    }
    return true;
}

bool GmvSpriteDefinition::Read(GmvLoadRun* run, uint32_t spriteId) {
    GmvStream& s = *run->GetStream();
    const int32_t end = s.GetTagEndPosition();
    // BeginSprite and EndSprite bracket the body so that the nested tags collect into the
    // sprite-frame list.
    run->BeginSprite(this);
    uint32_t declared = s.ReadU16();
    // A declared count of zero is treated as one frame.
    if (declared == 0) declared = 1;
    frameCount_ = declared;
    framesLoaded_ = 0;
    // When this resize fails, kept is false, the loop is skipped and the run fails below.
    bool kept = frames_.Resize(declared);
    if (s.IsVerboseParse()) s.LogParse("  frames = %d\n", declared);

    while (kept && s.GetPosition() < end && !s.HasFailed() && !s.IsTruncated() && !run->HasFailed()) {
        GmvTagDesc tag;
        const int depth = s.GetTagDepth();
        s.OpenTag(&tag);
        // OpenTag refused the tag if the nesting depth did not grow.
        if (s.GetTagDepth() == depth) break;  // refused: the stream has failed
        if (tag.TagType == 1) {
            if (s.IsVerboseParse()) s.LogParse("  ShowFrame (sprite, char id = %d)\n", spriteId);
            kept = CommitFrame(run, spriteId, declared);
            // The count moves only after a successful commit, because SetFrameTags writes at index
            // framesLoaded_.
            if (kept) ++framesLoaded_;
        } else {
            run->DispatchTag(tag);
        }
        // CloseTag runs after every tag so the stream moves past any bytes a loader left unread.
        s.CloseTag();
    }
    // Tags after the last ShowFrame still make a frame, which is not counted as loaded.
    if (kept && run->HasPendingTags(GmvLoadRun::List_SpriteFrame)) kept = CommitFrame(run, spriteId, declared);
    if (s.IsVerboseParse()) s.LogParse("  -- sprite END, char id = %d --\n", spriteId);
    run->EndSprite();
    if (!kept) run->Fail("no memory for a sprite's frames");
    return kept;
}
