/*
 * Hosts one playing movie: it creates a child heap that holds the root and its level-0 sprite,
 * keeps the sorted list of level sprites, and drives time through Tick. Each tick fetches the
 * host's states, fires interval timers, steps registered advanceable objects and characters, then
 * runs queued actions, loads and removals in that order. Characters live on an intrusive
 * all-characters list; the advance list is a subset kept in the same order, or rebuilt whole when
 * Flag_RebuildAdvanceLists is set. GmvHeapLimitHandler grows or trims the heap's soft limit and
 * forces collection through the root when growth since the last collection is large.
 */
#include "movieplayer/core/GmvMovieRoot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "movieplayer/core/GmvActionOptions.h"
#include "movieplayer/core/GmvAdvanceable.h"
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvLoadQueue.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/core/GmvTimerRecorder.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GTimer.h"
#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMemoryParams.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvStateStore.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptTimer.h"
#include "movieplayer/text/GmvTextFormatCache.h"

namespace {
// The tick counter counts microseconds here (Tick divides a tick difference by a million to get
// seconds), so this yields milliseconds.
uint64_t TickClockMs() { return GTimer::GetTicks() / 1000; }
}  // namespace

// ---- Heap limit ---------------------------------------------------------------------------

size_t GmvHeapLimitHandler::Footprint(GMemoryHeap* heap) { return heap ? heap->GetFootprint() : 0; }

// Forces a collector pass through the root; does nothing when no root is attached.
void GmvHeapLimitHandler::CollectGarbage() {
    if (root_) root_->CollectNow();
}

// Purges cached text and paragraph formats, forces a collection, then records the footprint left
// afterwards; OnLimitReached measures growth against this mark.
void GmvHeapLimitHandler::Collect(GMemoryHeap* heap) {
    if (root_) root_->PurgeTextFormatCache();
    CollectGarbage();
    lastCollectFootprint_ = Footprint(heap);
}

// Raises the limit without collecting while the heap has grown less than footprint times factor_
// since the last collection. Example: footprint 10 MB, factor 0.25, step 2.5 MB, last mark 9 MB:
// growth 1 MB is under the step, so with no maximum the limit rises by 2.5 MB plus extra.
// Otherwise it collects first and then picks the limit. It always returns true, so the heap
// retries the allocation.
bool GmvHeapLimitHandler::OnLimitReached(GMemoryHeap* heap, size_t extra) {
    const size_t footprint = Footprint(heap);
    const size_t step = size_t(double(footprint) * double(factor_));
    const size_t need = limit_ + extra;
    // A maximum_ of zero means there is no ceiling.
    const bool maximumAllows = maximum_ == 0 || maximum_ >= limit_ + step + extra;
    // The std::min keeps the subtraction from wrapping when the footprint has fallen below the
    // last mark.
    if (footprint - std::min(footprint, lastCollectFootprint_) < step && maximumAllows) {
        limit_ += step + extra;
    } else {
        Collect(heap);
        const size_t newFootprint = lastCollectFootprint_;
        // At the ceiling, if collection freed less than the request, the limit is set to the
        // post-collection footprint plus the request plus any headroom the old limit had over the
        // footprint, and that value is remembered for later.
        if (!maximumAllows && footprint - std::min(footprint, newFootprint) < extra) {
            limit_ = extra + newFootprint + limit_ - std::min(limit_, footprint);
            rememberedLimit_ = limit_;
        } else if (!maximumAllows && rememberedLimit_) {
            limit_ = rememberedLimit_;
        }
        // The heap asks again until the limit covers the request: never leave it short,
        // or the allocation would spin here.
        const size_t covered = newFootprint + (need - std::min(need, footprint));
        if (limit_ < covered) limit_ = covered;
    }
    // With a null heap only the stored limit changes.
    if (heap) heap->Engine().SetLimit(limit_);
    return true;
}

// Only lowers a limit that grew past the configured one, by the freed bytes and never below it.
// Example: configured 8, limit 12, 6 freed: the result is max(8, 6), which is 8.
void GmvHeapLimitHandler::OnFreeSegment(GMemoryHeap* heap, size_t bytes) {
    if (limit_ <= configuredLimit_) return;
    limit_ = std::max(configuredLimit_, limit_ - std::min(limit_, bytes));
    if (heap) heap->Engine().SetLimit(limit_);
}

// Leaves the limit as it is; Rewind sets it back separately.
void GmvHeapLimitHandler::Reset(GMemoryHeap* heap) { Collect(heap); }

// ---- Creation and destruction -------------------------------------------------------------

GmvMovieRoot* GmvMovieRoot::CreateInstance(GmvMovieBinding* binding, bool firstTick) {
    // Uses default memory parameters.
    return CreateInstance(binding, GmvMemoryParams(), firstTick);
}

// Returns null when the binding or its definition is missing, or when the heap, the root or the
// level-0 sprite cannot be allocated. The heap is named after the movie file.
GmvMovieRoot* GmvMovieRoot::CreateInstance(GmvMovieBinding* binding, const GmvMemoryParams& params, bool firstTick) {
    if (!binding || !binding->GetDefinition()) return nullptr;
    GString name("MovieView \"");
    name += binding->GetDefinition()->GetFileName().ToCStr();
    name += "\"";
    GMemoryHeap::HeapDesc desc = params.desc;
    desc.OptionBits |= 0x3;
    const GmvBindingData* data = binding->GetBindingData();
    // A binding loaded with LoadFlag_ThreadSafe adds one more option bit to the heap description.
    if (data && (data->GetLoadFlags() & LoadFlag_ThreadSafe)) desc.OptionBits |= 0x1000;
    desc.SoftLimit = kSoftLimit;
    desc.HeapTag = 3;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap()->CreateChildHeap(name.ToCStr(), desc);
    if (!heap) return nullptr;
    // If this fails the heap is not yet tied to the root, so it is released directly.
    GmvMovieRoot* root = new (heap) GmvMovieRoot(heap, binding);
    if (!root) {
        heap->Release();
        return nullptr;
    }
    // The heap goes with the last block it holds: the root itself.
    heap->ReleaseWhenFreed(root);
    // The handler is created with plain new, outside the movie heap, and is deleted last in the
    // destructor.
    root->limitHandler_ = new GmvHeapLimitHandler(root, params.maximum, params.growthFactor);
    heap->SetLimitHandler(root->limitHandler_);

    GmvSprite* sprite = new (heap) GmvSprite(binding->GetDefinition(), binding, root, nullptr, GmvSprite::kAnyCharacter);
    if (!sprite) {
        // The heap is now tied to the root, so releasing the root also frees the heap.
        root->Release();
        return nullptr;
    }
    // SetLevelMovie takes its own reference, so the creation reference is dropped right after.
    root->SetLevelMovie(0, sprite);
    sprite->Release();
    // With firstTick set, a zero-delta tick runs before the root is returned.
    if (firstTick) root->Tick(0, 0);
    return root;
}

// The string table is initialised before the global scope and the member table that use it;
// startTimeMs_ is the zero point for GetTimerMilliseconds.
GmvMovieRoot::GmvMovieRoot(GMemoryHeap* heap, GmvMovieBinding* binding)
    : heap_(heap), binding_(binding), strings_(heap), collector_(heap), startTimeMs_(TickClockMs()) {
    strings_.InitBuiltins();
    scriptRequests = this;
    globalScope = new (heap) GASGlobalScope(this, &strings_, &collector_);
    GmvScriptCharacter::BuildStandardMemberTable(&strings_);
    // Created with plain new; the destructor deletes it first.
    loadQueue_ = new GmvLoadQueue(this);
    imm_.Load();
    if (binding) {
        // logState_ keeps the log state alive behind the raw log pointer; FetchTickStates
        // refreshes both on every tick.
        logState_ = binding->FetchState(State_Log);
        log = static_cast<GmvLogSink*>(logState_.Get());
        // Strings the table refuses (longer than a script string may be) and the strings
        // left at its end are reported in the movie's log.
        strings_.SetLogInfo(log, binding->GetDefinition()->GetFileName().ToCStr());
        // Font states and the resolver exist only when there is a binding; later code checks them
        // for null.
        fontStates_ = new (heap) GmvFontStates(binding->GetStore());
        fontResolver_ = new (heap) GmvFontResolver(binding, fontStates_);
    }
}

// Created on the movie heap on the first request; until then PurgeTextFormatCache does nothing.
GmvTextFormatCache* GmvMovieRoot::GetTextFormatCache() {
    if (!textFormatCache_) textFormatCache_ = new (heap_) GmvTextFormatCache(heap_);
    return textFormatCache_;
}

void GmvMovieRoot::PurgeTextFormatCache() {
    if (!textFormatCache_) return;
    textFormatCache_->PurgeTextFormats(false);
    textFormatCache_->PurgeParagraphFormats(false);
}

GmvMovieRoot::~GmvMovieRoot() {
    // The handler is detached first so that no limit callback reaches the root while it is being
    // torn down.
    if (heap_ && limitHandler_) heap_->SetLimitHandler(nullptr);
    // Waiting requests hold script objects: they go while the collector is whole.
    delete loadQueue_;
    loadQueue_ = nullptr;
    ClearAllIntervalTimers();
    ClearAdvanceables();
    if (rolledOverField_) rolledOverField_->Release();
    rolledOverField_ = nullptr;
    UnbindImeController();
    ResetFocusState();
    // Listed characters go while the strings and scope they use are still there.
    for (size_t i = 0; i < topmost.GetSize(); ++i) topmost[i]->Release();
    topmost.Resize(0);
    // The unload passes, highest level first.
    for (size_t i = levels_.size(); i-- > 0;) {
        GmvSprite* s = levels_[i].sprite;
        s->GetDisplayList().Clear();
        s->FireUnloadEvent();
    }
    // Actions queued by the unload events are dropped rather than run; pending removals are then
    // processed before the levels are released.
    actionQueue_.DropAll();
    ProcessUnloadQueue();
    for (size_t i = levels_.size(); i-- > 0;) levels_[i].sprite->Release();
    levels_.clear();
    sticky_.Clear();
    callbacks_.Clear();
    resultText_ = GASInternedString();
    externalCallValue_.SetUndefined();
    for (GmvCharacter* c : pendingRemovals_) c->Release();
    pendingRemovals_.clear();
    delete textFormatCache_;
    textFormatCache_ = nullptr;
    if (fontResolver_) fontResolver_->Release();
    if (fontStates_) fontStates_->Release();
    if (globalScope) {
        globalScope->Release();
        globalScope = nullptr;
    }
    // A final collection runs after the global scope is released, and only then is the limit
    // handler deleted.
    collector_.CollectAndReset();
    delete limitHandler_;
}

// ---- Levels -------------------------------------------------------------------------------

GmvSprite* GmvMovieRoot::GetLevelMovie(int level) const {
    // A linear scan; levels_ is kept sorted by number.
    for (const Level& l : levels_)
        if (l.number == level) return l.sprite;
    return nullptr;
}

// lower_bound keeps levels_ sorted: with levels {0, 2}, level 1 goes between them. An occupied
// level returns false without taking a reference.
bool GmvMovieRoot::SetLevelMovie(int level, GmvSprite* sprite) {
    auto it = std::lower_bound(levels_.begin(), levels_.end(), level,
                               [](const Level& l, int n) { return l.number < n; });
    if (it != levels_.end() && it->number == level) return false;
    SetFlag(Flag_LevelsChanged, true);
    sprite->AddRef();
    sprite->SetLevel(level);
    levels_.insert(it, Level{level, sprite});
    if (level == 0) {
        // A movie loaded into level 0 becomes the root movie.
        if (sprite->GetBinding() && sprite->GetBinding() != binding_.Get())
            binding_ = GCountedRef<GmvMovieBinding>(sprite->GetBinding());
        // Falls back to 12 fps when the binding gives no positive rate; at 24 fps frameTime_ is
        // about 0.0417 s.
        const float rate = binding_ ? binding_->GetFrameRate() : 0.0f;
        frameRate_ = rate > 0 ? rate : 12.0f;
        frameTime_ = 1.0f / frameRate_;
        // The default view frame is applied only when Flag_ViewFrameSet is not set.
        if (!HasFlag(Flag_ViewFrameSet)) SetDefaultViewFrame();
        NotifyLevelZeroStates();
    }
    // Joining the all-characters list also enters the sprite into the advance list if it needs
    // stepping.
    AddToAllList(sprite);
    ApplySticky(sprite);
    // What lies under the pointers is to be found again among the new levels.
    SetFlag(Flag_RecheckPointers, true);
    return true;
}

// The three states are fetched in one call, and each one present is told about the global scope.
void GmvMovieRoot::NotifyLevelZeroStates() {
    if (!binding_) return;
    static const uint32_t kTypes[] = {State_FontCompactorParams, State_MovieRoot34, State_MovieRoot35};
    GmvStateRef states[std::size(kTypes)];
    binding_->FetchStates(states, kTypes, unsigned(std::size(kTypes)));
    for (const GmvStateRef& s : states)
        if (s) s->OnLevelZeroPlaced(globalScope);
}

// Level numbers are sorted, so the back entry is always the highest remaining level.
bool GmvMovieRoot::UnloadLevel(int level) {
    // Level 0 takes every other level with it, the highest first.
    if (level == 0) {
        ClearAllIntervalTimers();
        while (!levels_.empty() && levels_.back().number != 0) UnloadLevel(levels_.back().number);
    }
    bool found = false;
    for (auto it = levels_.begin(); it != levels_.end(); ++it) {
        if (it->number != level) continue;
        found = true;
        GmvSprite* s = it->sprite;
        levels_.erase(it);
        s->GetDisplayList().Clear();
        s->FireUnloadEvent();
        s->Release();
        // After each removed level the limit handler collects and marks the new footprint.
        if (limitHandler_) limitHandler_->Reset(heap_);
        break;
    }
    // A missing non-zero level returns false. Level 0 always succeeds and resets the frame rate
    // even when it was absent.
    if (!found && level != 0) return false;
    if (level == 0) {
        frameRate_ = 12.0f;
        frameTime_ = 1.0f / 12.0f;
    }
    SetFlag(Flag_LevelsChanged | Flag_DisplayChanged, true);
    return true;
}

// Yields the binding only while GetRoot returns a sprite.
GmvMovieBinding* GmvMovieRoot::GetDefinition() const { return GetRoot() ? binding_.Get() : nullptr; }

uint32_t GmvMovieRoot::GetCurrentRootFrame() const {
    GmvSprite* r = GetRoot();
    return r ? uint32_t(r->QueryCurrentFrame()) : 0;
}

bool GmvMovieRoot::HasRootLooped() const {
    GmvSprite* r = GetRoot();
    return r && r->HasLooped();
}

void GmvMovieRoot::GotoRootFrame(uint32_t frame) {
    if (GmvSprite* r = GetRoot()) r->JumpToFrame(frame);
}

// A null label is looked up as an empty string. The offset is added in 64 bits and truncated to
// 32: a label at frame 10 with offset -2 goes to frame 8.
bool GmvMovieRoot::GotoLabeledFrame(const char* label, int offset) {
    GmvSprite* r = GetRoot();
    if (!r) return false;
    uint32_t frame = 0;
    if (!r->FindLabeledFrame(label ? label : "", &frame, false)) {
        if (log) log->LogError("Error: MovieImpl::GotoLabeledFrame('%s') unknown label\n", label ? label : "");
        return false;
    }
    GotoRootFrame(uint32_t(int64_t(frame) + offset));
    return true;
}

void GmvMovieRoot::SetRootPlayState(int state) {
    if (GmvSprite* r = GetRoot()) r->AssignPlayState(state);
}

int GmvMovieRoot::GetRootPlayState() const {
    GmvSprite* r = GetRoot();
    return r ? r->GetPlayState() : Play_Stopped;
}

void GmvMovieRoot::SetRootVisible(bool visible) {
    if (GmvSprite* r = GetRoot()) r->AssignVisible(visible);
}

bool GmvMovieRoot::IsRootVisible() const {
    GmvSprite* r = GetRoot();
    return r && r->QueryVisible();
}

// ---- Small operations ---------------------------------------------------------------------

void GmvMovieRoot::SetBackdropAlpha(float alpha) { background_.Alpha = uint8_t(int(alpha * 255.0f)); }
float GmvMovieRoot::GetBackdropAlpha() const { return float(background_.Alpha) / 255.0f; }

uint32_t GmvMovieRoot::SetPointerCount(uint32_t count) {
    // Caps the count at 4 and returns the value stored.
    pointerCount_ = std::min<uint32_t>(count, 4);
    return pointerCount_;
}

void GmvMovieRoot::CollectNow() { collector_.ForceCollect(); }

// The path must resolve to a script character; otherwise the hook is not set and false is
// returned.
bool GmvMovieRoot::SetDisplayHook(const char* path, GmvDisplayHook hook, void* data) {
    GmvCharacter* c = path ? FindTarget(path) : nullptr;
    if (!c || !c->IsScriptCharacter()) return false;
    static_cast<GmvScriptCharacter*>(c)->AssignDisplayHook(hook, data);
    return true;
}

// Forwards to the command handler fetched this tick; nothing happens when there is none.
void GmvMovieRoot::OnFSCommand(MovieImpl* root, const char* command, const char* argument) {
    if (GmvCommandHandler* h = static_cast<GmvCommandHandler*>(commandHandler_.Get()))
        h->Callback(root, command, argument);
}

// Returns false, leaving the outputs untouched, when the sprite or its definition is missing.
bool GmvMovieRoot::GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) {
    if (!sprite || !sprite->QueryDefinition()) return false;
    *total = sprite->GetFrameCount();
    *loaded = sprite->GetLoadedFrameCount();
    return true;
}

GmvStateBag* GmvMovieRoot::GetStateBag() { return binding_ ? binding_->GetStore() : nullptr; }

void GmvMovieRoot::AssignState(uint32_t type, GmvStateRefBase* state) {
    if (binding_) binding_->AssignState(type, state);
}

// ---- Timers -------------------------------------------------------------------------------

int32_t GmvMovieRoot::AddIntervalTimer(GASScriptTimer* timer) {
    // Ids start at 1 and only increase. The root owns each timer and deletes it in
    // ClearAllIntervalTimers or in Tick once it is inactive.
    timer->id = ++lastTimerId_;
    timers_.push_back(timer);
    return timer->id;
}

// Only marks the timer inactive; Tick deletes it later, so a timer can be cleared inside its own
// callback without the vector changing under the loop.
void GmvMovieRoot::ClearIntervalTimer(int32_t id) {
    for (GASScriptTimer* t : timers_) {
        if (t->id != id) continue;
        t->active = false;
        return;
    }
}

void GmvMovieRoot::ClearAllIntervalTimers() {
    for (GASScriptTimer* t : timers_) delete t;
    timers_.clear();
}

uint64_t GmvMovieRoot::GetTimerMilliseconds() {
    // While paused, time is frozen at the moment the pause began.
    const uint64_t now = HasFlag(Flag_Paused) ? pauseStartMs_ : TickClockMs();
    const uint64_t elapsed = now - std::min(now, startTimeMs_);
    const GmvStateRef state = binding_ ? binding_->FetchState(State_TimerRecorder) : GmvStateRef();
    auto* recorder = static_cast<GmvTimerRecorder*>(state.Get());
    if (!recorder) return elapsed;
    // In record mode the elapsed milliseconds are written as decimal text under "timer". In any
    // other mode the stored value is played back, and 0 is returned when none is stored.
    if (recorder->GetMode() == GmvTimerRecorder::Mode_Record) {
        char text[24];
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(elapsed));
        recorder->WriteValue("timer", text);
        return elapsed;
    }
    GString stored;
    if (!recorder->ReadValue("timer", &stored)) return 0;
    return std::strtoull(stored.ToCStr(), nullptr, 10);
}

// Resuming moves startTimeMs_ forward by the paused span, so the pause is left out of timer time:
// paused at 5000, resumed at 7000, start shifts by 2000.
void GmvMovieRoot::PauseTime(bool pause) {
    if (HasFlag(Flag_Paused) == pause) return;
    const uint64_t now = TickClockMs();
    if (pause) {
        SetFlag(Flag_Paused, true);
        pauseStartMs_ = now;
    } else {
        SetFlag(Flag_Paused, false);
        startTimeMs_ += now - std::min(now, pauseStartMs_);
    }
    // Sounds hold still with the movie's time, and so do the media players.
    for (GmvScriptCharacter* c = allListHead; c; c = c->allNext)
        if (c->QueryObjectType() == GASObjectType_Sprite) GmvSpriteSounds::SetPaused(static_cast<GmvSprite*>(c), pause);
    // Works on a copy, holding each object, so that an object removed during OnPause is neither
    // skipped nor freed mid-call.
    std::vector<GmvAdvanceable*> told = advanceables_;
    for (GmvAdvanceable* a : told) a->AddRef();
    for (GmvAdvanceable* a : told) {
        a->OnPause(pause);
        a->Release();
    }
}

// ---- The action queue and removals ----------------------------------------------------------

void GmvMovieRoot::QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) {
    // A null sprite is ignored.
    if (!sprite) return;
    sprite->QueueActions(block, priority);
}

void GmvMovieRoot::AddPendingRemoval(GmvCharacter* character) {
    // The reference is held until ProcessUnloadQueue has fired the unload event and detached the
    // character.
    character->AddRef();
    pendingRemovals_.push_back(character);
}

// Removals are handled front-first. The loop re-checks for emptiness, so removals queued by unload
// events are handled in the same pass.
void GmvMovieRoot::ProcessUnloadQueue() {
    while (!pendingRemovals_.empty()) {
        GmvCharacter* c = pendingRemovals_.front();
        pendingRemovals_.erase(pendingRemovals_.begin());
        c->FireUnloadEvent();
        if (GmvScriptCharacter* parent = c->GetParent()) parent->DetachChild(c);
        c->Release();
    }
}

// Queued actions run first, then loads, then removals, which may include ones the actions queued.
void GmvMovieRoot::RunAfterStep() {
    actionQueue_.ExecuteAll();
    ProcessLoadQueue();
    ProcessUnloadQueue();
}

// ---- Character lists ----------------------------------------------------------------------

void GmvMovieRoot::AddToAllList(GmvScriptCharacter* c) {
    // A lone head has no links, hence the head check; an already listed character is not added
    // twice. New characters are prepended.
    if (c->allPrev || c->allNext || allListHead == c) return;
    c->allNext = allListHead;
    if (allListHead) allListHead->allPrev = c;
    allListHead = c;
    SetFlag(Flag_DisplayChanged, true);
    UpdateAdvanceMembership(c);
}

void GmvMovieRoot::RemoveFromAllList(GmvScriptCharacter* c) {
    // The character leaves the advance list first, because that removal walks allPrev, which
    // unlinking clears.
    RemoveFromAdvanceList(c);
    if (!c->allPrev && !c->allNext && allListHead != c) return;
    if (c->allPrev)
        c->allPrev->allNext = c->allNext;
    else if (allListHead == c)
        allListHead = c->allNext;
    if (c->allNext) c->allNext->allPrev = c->allPrev;
    c->allPrev = c->allNext = nullptr;
    SetFlag(Flag_DisplayChanged, true);
}

void GmvMovieRoot::AddToAdvanceList(GmvScriptCharacter* c) {
    if (c->HasFlag(GmvScriptCharacter::Flag_InAdvanceList) || c->HasStateFlag(GmvCharacter::State_Unloaded)) return;
    c->SetFlag(GmvScriptCharacter::Flag_InAdvanceList, true);
    // While a rebuild is pending only the flag is set; UpdateAdvanceList links the character
    // later.
    if (HasFlag(Flag_RebuildAdvanceLists)) return;
    // Keep the order of the all-characters list: link after the nearest listed one before.
    GmvScriptCharacter* before = c->allPrev;
    while (before && !before->HasFlag(GmvScriptCharacter::Flag_InAdvanceList)) before = before->allPrev;
    if (before) {
        c->advanceNext = before->advanceNext;
        before->advanceNext = c;
    } else {
        c->advanceNext = advanceListHead;
        advanceListHead = c;
    }
}

void GmvMovieRoot::RemoveFromAdvanceList(GmvScriptCharacter* c) {
    if (!c->HasFlag(GmvScriptCharacter::Flag_InAdvanceList)) return;
    if (!HasFlag(Flag_RebuildAdvanceLists)) {
        // Both lists keep one order: the nearest listed character before it in the
        // all-characters list is its predecessor here.
        GmvScriptCharacter* before = c->allPrev;
        while (before && !before->HasFlag(GmvScriptCharacter::Flag_InAdvanceList)) before = before->allPrev;
        // If the predecessor search does not find the link, the head is checked and then the whole
        // list is scanned.
        if (before && before->advanceNext == c) {
            before->advanceNext = c->advanceNext;
        } else if (advanceListHead == c) {
            advanceListHead = c->advanceNext;
        } else {
            for (GmvScriptCharacter* p = advanceListHead; p; p = p->advanceNext) {
                if (p->advanceNext != c) continue;
                p->advanceNext = c->advanceNext;
                break;
            }
        }
    }
    c->SetFlag(GmvScriptCharacter::Flag_InAdvanceList, false);
    c->advanceNext = nullptr;
}

void GmvMovieRoot::UpdateAdvanceMembership(GmvScriptCharacter* c) {
    // A negative need removes the character, a positive need adds it, and zero leaves it as it is.
    const int need = c->CheckAdvanceNeed(c->HasFlag(GmvScriptCharacter::Flag_InAdvanceList));
    if (need < 0) RemoveFromAdvanceList(c);
    if (need > 0) AddToAdvanceList(c);
}

// Rebuilds the list in all-characters order, leaving out unloaded characters and those whose need
// is not positive.
void GmvMovieRoot::UpdateAdvanceList() {
    SetFlag(Flag_RebuildAdvanceLists, false);
    advanceListHead = nullptr;
    GmvScriptCharacter* tail = nullptr;
    for (GmvScriptCharacter* c = allListHead; c; c = c->allNext) {
        c->SetFlag(GmvScriptCharacter::Flag_InAdvanceList, false);
        c->advanceNext = nullptr;
        if (c->HasStateFlag(GmvCharacter::State_Unloaded) || c->CheckAdvanceNeed(false) <= 0) continue;
        c->SetFlag(GmvScriptCharacter::Flag_InAdvanceList, true);
        if (tail)
            tail->advanceNext = c;
        else
            advanceListHead = c;
        tail = c;
    }
}

void GmvMovieRoot::AdvanceCharacters(bool newFrame, float fraction) {
    if (HasFlag(Flag_RebuildAdvanceLists)) UpdateAdvanceList();
    if (newFrame) ++frameAdvanceCount;
    // The list may change while characters step: collect first, hold each while it steps.
    // The collection keeps its storage from frame to frame (taken out while in use).
    std::vector<GmvScriptCharacter*> step;
    step.swap(advanceScratch_);
    step.clear();
    for (GmvScriptCharacter* c = advanceListHead; c; c = c->advanceNext) {
        if (c->HasStateFlag(GmvCharacter::State_Unloaded)) continue;
        // On ticks between frames only characters with Flag_AdvanceEveryTick step.
        if (!newFrame && !c->HasFlag(GmvScriptCharacter::Flag_AdvanceEveryTick)) continue;
        c->AddRef();
        step.push_back(c);
    }
    for (GmvScriptCharacter* c : step) {
        if (!c->HasStateFlag(GmvCharacter::State_Unloaded)) c->StepFrame(newFrame, fraction);
        c->Release();
    }
    step.clear();
    // The larger buffer is kept for the next call.
    if (step.capacity() > advanceScratch_.capacity()) advanceScratch_.swap(step);
}

// ---- Ticking ------------------------------------------------------------------------------

void GmvMovieRoot::FetchTickStates() {
    if (!binding_) return;
    // Entries in states follow the order of kTypes, so a change to the array must move the indexes
    // below with it.
    static const uint32_t kTypes[] = {State_MovieRoot7, State_FSCommandHandler, State_MovieRoot9, State_MovieRoot6,
                                      State_Log,        State_FontLib,          State_FontMap,     State_FontProvider,
                                      State_Translator, State_MovieRoot34};
    GmvStateRef states[std::size(kTypes)];
    binding_->FetchStates(states, kTypes, unsigned(std::size(kTypes)));
    hostEventHandler_ = states[0];
    commandHandler_ = states[1];
    externalHandler_ = states[2];
    logState_ = states[4];
    log = static_cast<GmvLogSink*>(logState_.Get());
    // The action-log switches follow the host's options of this tick, and go without them.
    static const std::pair<uint32_t, uint32_t> kOptionFlags[] = {
        {GmvActionOptions::Option_Verbose, Flag_VerboseActions},
        {GmvActionOptions::Option_QuietErrors, Flag_QuietActionErrors},
        {GmvActionOptions::Option_Log1, Flag_ActionLog1},
        {GmvActionOptions::Option_Log2, Flag_ActionLog2},
        {GmvActionOptions::Option_Log3, Flag_ActionLog3},
    };
    soundSupport_ = states[9];
    // New font states: the fonts found so far may be found elsewhere now, and text lays out
    // again.
    const uint32_t fontChange = fontStates_ ? fontStates_->SetStates(states[5].Get(), states[6].Get(),
                                                                     states[7].Get(), states[8].Get())
                                            : 0;
    if (fontChange) {
        if (fontResolver_) fontResolver_->CleanCache();
        for (const Level& l : levels_) l.sprite->NoteRenderChange(fontChange);
    }
    const auto* options = static_cast<const GmvActionOptions*>(states[3].Get());
    // With no options state, all five action-log flags are cleared.
    for (const auto& [option, flag] : kOptionFlags) SetFlag(flag, options && (options->Flags & option));
}

// Sound support is held only for the length of a tick.
void GmvMovieRoot::ReleaseTickStates() { soundSupport_ = GmvStateRef(); }

// ---- Advanceable objects ------------------------------------------------------------------

GmvAdvanceable::~GmvAdvanceable() = default;
GmvMediaPlayer::~GmvMediaPlayer() = default;

void GmvMovieRoot::AddAdvanceable(GmvAdvanceable* object) {
    // Null and duplicate objects are ignored; a reference is held while the object is listed.
    if (!object || std::find(advanceables_.begin(), advanceables_.end(), object) != advanceables_.end()) return;
    object->AddRef();
    advanceables_.push_back(object);
}

void GmvMovieRoot::RemoveAdvanceable(GmvAdvanceable* object) {
    auto it = std::find(advanceables_.begin(), advanceables_.end(), object);
    if (it == advanceables_.end()) return;
    advanceables_.erase(it);
    object->Release();
}

// Lowers nextDue to the soonest step among objects still active; an object that reports itself
// inactive after its step is dropped.
void GmvMovieRoot::StepAdvanceables(double* nextDue) {
    if (advanceables_.empty()) return;
    // A step may register or drop objects: step what was there, each held while it steps.
    std::vector<GmvAdvanceable*> step = advanceables_;
    for (GmvAdvanceable* a : step) a->AddRef();
    for (GmvAdvanceable* a : step) {
        a->Step();
        if (!a->IsActive()) RemoveAdvanceable(a);
        else *nextDue = std::min(*nextDue, double(a->GetSecondsToNextStep()));
    }
    for (GmvAdvanceable* a : step) a->Release();
}

void GmvMovieRoot::ClearAdvanceables() {
    std::vector<GmvAdvanceable*> old;
    // Swapped out first, so a Release that calls back finds the list already empty.
    old.swap(advanceables_);
    for (GmvAdvanceable* a : old) a->Release();
}

// Returns the seconds until the next call is wanted: 0.05 while paused, and one frame time, or 0
// without a rate, when there are no levels.
float GmvMovieRoot::Tick(float delta, int catchUp) {
    if (HasFlag(Flag_Paused)) return 0.05f;
    if (levels_.empty()) {
        const float rate = binding_ ? binding_->GetFrameRate() : 0.0f;
        return rate > 0 ? 1.0f / rate : 0.0f;
    }
    // A negative delta counts as zero.
    double d = delta > 0 ? double(delta) : 0.0;
    // Every script the tick runs draws on one share of actions.
    struct TickBudget {
        GASExecutionBudget* budget;
        explicit TickBudget(GASExecutionBudget* b) : budget(b) {
            if (budget) budget->StartTick();
        }
        ~TickBudget() {
            if (budget) budget->EndTick();
        }
    } tickBudget(globalScope ? &globalScope->budget : nullptr);
    SetFlag(Flag_Advanced, true);
    FetchTickStates();
    SetFlag(Flag_InAdvance, true);
    GmvSprite* root = GetRoot();
    // When nothing is loaded yet, the tick ends at once, clearing the in-advance flag and dropping
    // the tick states.
    if (!root || root->GetLoadedFrameCount() == 0) {
        SetFlag(Flag_InAdvance, false);
        ReleaseTickStates();
        return 0;
    }
    // Level load events fire highest level first, and the actions they queue run before any frame
    // advances.
    if (HasFlag(Flag_LevelsChanged)) {
        SetFlag(Flag_LevelsChanged, false);
        for (size_t i = levels_.size(); i-- > 0;) levels_[i].sprite->FireLevelLoadEvent();
        RunAfterStep();
    }
    const double frameTime = frameTime_;
    double accumulated = double(accumulatedTime) + d;
    movieClockMs = movieClock_.Advance(float(d), frameRate_);
    const uint64_t tickStart = GTimer::GetTicks();
    double nextDue = frameTime;

    bool anyInactive = false;
    // An indexed loop, because Invoke may push new timers onto the vector; timers added this way
    // are visited in the same pass.
    for (size_t i = 0; i < timers_.size(); ++i) {
        GASScriptTimer* t = timers_[i];
        if (!t->active) {
            anyInactive = true;
            continue;
        }
        t->Invoke(movieClockMs, float(frameTime));
        t = timers_[i];
        if (!t->active) {
            anyInactive = true;
            continue;
        }
        // Whole seconds only: a timer due within the second asks for no earlier call.
        const double candidate = double((t->nextTime - movieClockMs) / 1000);
        nextDue = std::min(nextDue, candidate);
    }
    if (anyInactive) {
        // stable_partition keeps active timers in their order; the inactive ones are deleted.
        auto keep = std::stable_partition(timers_.begin(), timers_.end(), [](GASScriptTimer* t) { return t->active; });
        for (auto it = keep; it != timers_.end(); ++it) delete *it;
        timers_.erase(keep, timers_.end());
    }
    StepAdvanceables(&nextDue);
    if (auto* sound = static_cast<GmvSoundSupport*>(soundSupport_.Get()))
        if (const GmvMediaPlayer* player = sound->GetMediaPlayer())
            nextDue = std::min(nextDue, double(player->GetSecondsToNextStep()));
    ProcessInput();

    // With catchUp each pass takes one frame off the time; without it fmod drops the extra frames.
    // Example: frame 0.04, accumulated 0.1, no catchUp: 0.02 is left, fraction 0.5, one frame.
    // With catchUp 1 the first pass leaves 0.06 (fraction 0), and a second pass leaves 0.02.
    if (frameTime <= accumulated) {
        actionQueue_.ExecuteAll();
        ProcessLoadQueue();
        const bool catchingUp = catchUp > 0;
        for (;;) {
            accumulated = catchingUp ? accumulated - frameTime : std::fmod(accumulated, frameTime);
            const double fraction = accumulated < frameTime ? accumulated / frameTime : 0.0;
            AdvanceCharacters(true, float(fraction));
            StepAdvanceables(&nextDue);
            RunAfterStep();
            if (catchUp > 0 && frameTime <= accumulated) {
                --catchUp;
                continue;
            }
            break;
        }
        SetFlag(Flag_RecheckPointers, true);
    } else {
        // Between frames: 0.02 s into a 0.04 s frame gives fraction 0.5, and fmod leaves the time
        // unchanged.
        const double fraction = accumulated / frameTime;
        AdvanceCharacters(false, float(fraction));
        accumulated = std::fmod(accumulated, frameTime);
        RunAfterStep();
    }
    accumulatedTime = float(accumulated);
    SetFlag(Flag_InAdvance, false);
    // The time the tick itself took is subtracted, and the result is clamped at zero.
    nextDue -= double(GTimer::GetTicks() - tickStart) / 1000000.0;
    if (nextDue < 0) nextDue = 0;
    // Key presses and script requests of one tick share one tab list.
    DropTabList();
    ReleaseTickStates();
    // The next call is wanted by the next timer, object or media step, or by the next frame,
    // whichever comes first.
    return float(std::min(nextDue, frameTime - accumulated));
}

// ---- Rewind -------------------------------------------------------------------------------

void GmvMovieRoot::Rewind() {
    ClearAllIntervalTimers();
    ClearAdvanceables();
    FreeIMECandidateListStyle();
    if (loadQueue_) loadQueue_->Clear();
    while (!levels_.empty()) UnloadLevel(levels_.back().number);
    actionQueue_.DropAll();
    ProcessUnloadQueue();
    SetFlag(Flag_RebuildAdvanceLists, true);
    // The controller lets go of the old level 0 and is bound again once the new one is placed.
    const bool rebindIme = UnbindImeController();
    if (limitHandler_) {
        limitHandler_->Reset(heap_);
        // The limit goes back to the soft limit, both in the handler and in the heap engine.
        limitHandler_->SetLimit(kSoftLimit);
        if (heap_) heap_->Engine().SetLimit(kSoftLimit);
    }
    if (globalScope) globalScope->Reset(false);
    callbacks_.Clear();
    accumulatedTime = 0;
    // Without a binding the movie is left with no levels.
    if (!binding_) return;
    GmvSprite* sprite = new (heap_) GmvSprite(binding_->GetDefinition(), binding_.Get(), this, nullptr, 0);
    ResetInputState();
    SetLevelMovie(0, sprite);
    sprite->Release();
    if (rebindIme) RebindImeController();
    // The new level 0 gets a first zero-delta tick, then a forced collection clears the old
    // movie's objects.
    Tick(0, 0);
    SetFlag(Flag_DisplayChanged, true);
    CollectNow();
}

// ---- Targets ------------------------------------------------------------------------------

int GmvMovieRoot::ParseLevelNumber(const char* text, const char** end, bool caseSensitive) {
    if (end) *end = text;
    if (!text) return -1;
    const char* p = text;
    if (*p == '_') {
        static const char kLevel[] = "_level";
        const size_t n = sizeof(kLevel) - 1;
        if (caseSensitive ? std::strncmp(p, kLevel, n) != 0 : strncasecmp(p, kLevel, n) != 0) return -1;
        p += n;
    }
    if (*p < '0' || *p > '9') return -1;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF) return -1;
        ++p;
    }
    if (end) *end = p;
    return int(value);
}

bool GmvMovieRoot::SetCharacterValuePair(const char* path, uint32_t first, uint32_t second) {
    GmvCharacter* c = FindTarget(path);
    if (!c) return false;
    c->SetValuePair(first, second);
    return true;
}

GmvCharacter* GmvMovieRoot::FindTarget(const char* path) {
    if (!path || !*path) return nullptr;
    const char* p = path;
    GmvCharacter* c = nullptr;
    const char* end = nullptr;
    const int level = ParseLevelNumber(p, &end, false);
    // Only paths starting with '_' choose a level, so a bare "3" is looked up as a name under the
    // root. An unknown level yields null.
    if (level >= 0 && *p == '_') {
        c = GetLevelMovie(level);
        p = end;
    } else {
        c = GetRoot();
    }
    while (c && *p) {
        // '.' and '/' are interchangeable, and runs of them are skipped: "_level1/a.b" resolves a,
        // then b, under level 1.
        if (*p == '.' || *p == '/') {
            ++p;
            continue;
        }
        const char* stop = p;
        while (*stop && *stop != '.' && *stop != '/') ++stop;
        // A non-script character in mid-path cannot resolve names, so the lookup fails.
        if (!c->IsScriptCharacter()) return nullptr;
        const GASInternedString name = strings_.Intern(p, size_t(stop - p));
        c = static_cast<GmvScriptCharacter*>(c)->ResolvePathPart(name, true);
        p = stop;
    }
    return c;
}
