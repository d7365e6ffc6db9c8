/*
 * Carries script load requests for movies, variables and style sheets from the movie root to where
 * they take effect. Requests that read a file become background jobs when a job manager exists;
 * the rest, and those that could not be submitted, wait in queue_ and run synchronously in
 * Process. Job results are looked at only once no movie job still loads. A movie job places its
 * sprite as soon as its binding exists and is revisited on later calls until the binding finishes.
 * A newer movie load into the same level or character marks older ones cancelled.
 */
#include "movieplayer/core/GmvLoadQueue.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvVariablesText.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadJob.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvUrlComposer.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASLoaders.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Added to the root binding's own flags for every script movie load; an image movie is bound with
// these alone.
constexpr uint32_t kLoaderFlags = LoadFlag_WaitAll | LoadFlag_ImageFiles;

// A null object leaves the value as default-constructed.
GASScriptValue ObjectValue(GASObjectInterface* object) {
    GASScriptValue v;
    if (object) v.SetObjectInterface(object);
    return v;
}

// The character is stored through its character reference, so the request later finds it again by
// resolving it in an environment rather than by pointer. A character without a reference leaves
// the value default.
GASScriptValue CharacterValue(GmvScriptCharacter* character) {
    GASScriptValue v;
    if (GmvCharacterRef* ref = character ? character->GetCharacterRef() : nullptr) v.SetCharacterRef(ref);
    return v;
}

// Only a MovieClipLoader object receives the load events; any other listener gets none.
GASMovieClipLoaderObject* ListenerOf(const GmvLoadRequest& r) {
    GASScriptObject* o = r.listener.GetObjectRaw();
    return o && o->GetObjectType() == GASObjectType_MovieClipLoader ? static_cast<GASMovieClipLoaderObject*>(o)
                                                                     : nullptr;
}

}  // namespace

namespace {

constexpr uint32_t kQueueJobId = 0x20004;

// The movie at a URL as a script asks for it, its ".gfx" twin first when there is one.
GCountedRef<GmvMovieBinding> LoadMovieFile(GmvLoadStateSet* states, const std::string& url, const std::string& twin,
                                           const GString& base, uint32_t flags) {
    GmvLoaderCore* core = states->GetLoaderCore();
    GCountedRef<GmvMovieBinding> made;
    // The twin is opened with QuietOpen, so a missing .gfx file logs nothing. Only if it yields no
    // binding is the requested URL loaded, with the caller's flags alone.
    if (!twin.empty()) {
        const GmvURLLocation location{GmvURLLocation::Kind_ScriptMovie, GString(twin.c_str()), base};
        made = core->LoadMovieData(states, location, flags | LoadFlag_QuietOpen, nullptr, nullptr);
    }
    if (!made) {
        const GmvURLLocation location{GmvURLLocation::Kind_ScriptMovie, GString(url.c_str()), base};
        made = core->LoadMovieData(states, location, flags, nullptr, nullptr);
    }
    return made;
}

// A variables file's decoded text; false when the file cannot be opened.
bool ReadVariablesFile(GmvLoadStateSet* states, const std::string& url, std::string* text, double* bytes) {
    // The outputs are reset first, so a file that cannot be opened leaves empty text and zero
    // bytes.
    text->clear();
    *bytes = 0;
    GCountedRef<GFile> file = GCountedRef<GFile>::Adopt(states->OpenFile(url.c_str(), 0));
    if (!file) return false;
    std::vector<uint8_t> content;
    uint8_t buffer[4096];
    // Reads in 4096-byte pieces until Read returns 0 or less; bytes read before that point are
    // kept and the file counts as read.
    for (;;) {
        const int got = file->Read(buffer, int(sizeof buffer));
        if (got <= 0) break;
        content.insert(content.end(), buffer, buffer + got);
    }
    *bytes = double(content.size());
    *text = GmvDecodeVariablesText(content.data(), content.size());
    return true;
}

}  // namespace

// Work the job manager runs for one request. Execute loads the movie binding, reads the variables
// text, or has the style-sheet loader read the sheet, then stores done_ with release order. The
// main thread reads done_ with acquire order in IsDone, so it sees the results once it sees the
// flag.
class GmvLoadQueueJob : public GmvLoadJob {
public:
    enum Kind { Movie, Variables, StyleSheet };
    // A movie job has a base and flags; a variables or style-sheet job reads `url` as it is.
    GmvLoadQueueJob(GmvLoadStateSet* states, Kind kind, std::string url, std::string twin, GString base,
                    uint32_t flags, GmvStyleSheetLoader* sheetLoader = nullptr)
        : GmvLoadJob(kQueueJobId, states), kind_(kind), url_(std::move(url)), twin_(std::move(twin)),
          base_(std::move(base)), flags_(flags), sheetLoader_(sheetLoader) {}

    void Execute() override {
        // A job that is already done or was dropped does no work.
        if (IsDone()) return;
        if (kind_ == Movie)
            binding = LoadMovieFile(GetLoadStates(), url_, twin_, base_, flags_);
        else if (kind_ == Variables)
            success = ReadVariablesFile(GetLoadStates(), url_, &text, &bytes);
        else if (sheetLoader_)
            sheetLoader_->ReadStyleSheet(url_.c_str(), GetLoadStates());
        done_.store(true, std::memory_order_release);
    }
    // A job the manager gives up counts as finished without a result.
    void OnDropped(bool) override { done_.store(true, std::memory_order_release); }

    Kind GetKind() const { return kind_; }
    bool IsMovie() const { return kind_ == Movie; }
    bool IsDone() const { return done_.load(std::memory_order_acquire); }

    // The results, read once the job is done.
    GCountedRef<GmvMovieBinding> binding;
    std::string text;
    double bytes = 0;
    bool success = false;

private:
    const Kind kind_;
    const std::string url_, twin_;
    const GString base_;
    const uint32_t flags_;
    // The job holds its own reference to the loader, apart from the request's.
    const GCountedRef<GmvStyleSheetLoader> sheetLoader_;
    std::atomic<bool> done_{false};
};

GmvLoadQueue::GmvLoadQueue(GmvMovieRoot* root) : root_(root) {}
GmvLoadQueue::~GmvLoadQueue() = default;

// Builds a job for the request's kind. The request is moved into jobs_ only on success, so on
// failure the caller still owns it, and Enqueue puts it in queue_ instead.
bool GmvLoadQueue::SubmitJob(std::unique_ptr<GmvLoadRequest>& request) {
    GCountedRef<GmvLoadStateSet> states = MakeStates();
    // Without a loader core or a job manager, nothing runs in the background.
    if (!states || !states->GetJobManager()) return false;
    GString base;
    root_->GetBaseURL(&base);
    GmvLoadQueueJob* made = nullptr;
    if (request->kind & GmvLoadRequest::Kind_Variables) {
        // A variables URL is composed against the base here, before the job starts; the job opens
        // the result as given.
        made = new GmvLoadQueueJob(states.Get(), GmvLoadQueueJob::Variables,
                                   ComposeVariablesUrl(states.Get(), request->url), std::string(), GString(), 0);
    } else if (request->kind & GmvLoadRequest::Kind_StyleSheet) {
        GString url;
        states->ComposeUrl(&url, GmvURLLocation{GmvURLLocation::Kind_StyleSheet, GString(request->url.c_str()), base});
        made = new GmvLoadQueueJob(states.Get(), GmvLoadQueueJob::StyleSheet, url.ToCStr(), std::string(), GString(),
                                   0, request->styleSheetLoader.Get());
    } else {
        // A movie job keeps the raw URL and the base; the loader core composes them when it loads.
        made = new GmvLoadQueueJob(states.Get(), GmvLoadQueueJob::Movie, request->url, TwinOf(*request), base,
                                   LoaderFlagsOf(*request));
    }
    // Adopt takes over the reference from new, so the job is released when AddJob refuses it.
    GCountedRef<GmvLoadQueueJob> work = GCountedRef<GmvLoadQueueJob>::Adopt(made);
    if (!work || !states->AddJob(work.Get())) return false;
    jobs_.push_back(Job{std::move(request), std::move(work)});
    return true;
}

// Returns true when the job is finished with and may be dropped, and false to keep it for the next
// Process. A variables or style-sheet job waits until done, and a cancelled one is then dropped
// without applying its result.
bool GmvLoadQueue::UpdateJob(Job& job) {
    GmvLoadQueueJob& work = *job.work;
    if (work.IsMovie()) return UpdateMovieJob(job);
    if (!work.IsDone()) return false;
    GmvLoadRequest& r = *job.request;
    if (r.cancelled) return true;
    if (work.GetKind() == GmvLoadQueueJob::Variables) {
        ApplyVariables(r, work.text, work.success, work.bytes);
    } else {
        GASRunEnvironment* env = Environment();
        GASObjectInterface* target = env ? r.styleSheetTarget.ToObjectInterface(env) : nullptr;
        // The loader already read the sheet in Execute; here it only tells the target object.
        if (target && r.styleSheetLoader) r.styleSheetLoader->NotifyStyleSheet(env, target);
    }
    return true;
}

namespace {

// What the listener and the early start need to know of a loading movie.
struct LoadFacts {
    int32_t loaded = 0, total = 0;
    bool firstFrame = false, finished = false;
};

// Derives the byte counts from the binding. The total is the header's file length, and the loaded
// count is the bytes bound, or the total once the load is finished. For example, a failed load of
// a 5000-byte file with 1200 bytes bound reports 5000 of 5000.
LoadFacts FactsOf(GmvMovieBinding* binding) {
    LoadFacts f;
    GmvMovieDefinition* definition = binding ? binding->GetDefinition() : nullptr;
    GmvMovieLoadData* data = definition ? definition->GetLoadData() : nullptr;
    GmvBindingData* bound = binding ? binding->GetBindingData() : nullptr;
    if (!data || !bound) return f;
    f.total = int32_t(data->GetHeader().FileLength);
    const uint32_t state = bound->GetState();
    // Finished needs both the last frame bound and the load data at Loaded or beyond.
    f.finished = (state & GmvBindingData::Bind_LastFrame) != 0 && data->GetLoadState() >= GmvMovieLoadData::Load_Loaded;
    // A binding that failed or was cancelled will bind no more: what it has is all there is.
    const uint32_t low = state & GmvBindingData::Bind_StateMask;
    if (low == GmvBindingData::Bind_Cancelled || low == GmvBindingData::Bind_Failed) f.finished = true;
    // A finished load counts as having its first frame even when that bit was never set.
    f.firstFrame = f.finished || (state & GmvBindingData::Bind_FirstFrame) != 0;
    f.loaded = f.finished ? f.total : int32_t(bound->GetBytesBound());
    return f;
}

// Only extensions state 1 counts as on.
bool ExtensionsOn(GmvMovieRoot* root) { return root->globalScope && root->globalScope->GetExtensionsState() == 1; }

}  // namespace

// Reached only once every movie job's file work is done, but frames may still be binding. The
// first visit places the sprite and reports the start; later visits report progress when the byte
// count changes. The movie is initialised at its first frame when the extensions are on, or else
// at the end. Returns false to be visited again, until FactsOf reports finished.
bool GmvLoadQueue::UpdateMovieJob(Job& job) {
    GmvLoadRequest& r = *job.request;
    GmvLoadQueueJob& work = *job.work;
    // A cancelled request is kept until its job finishes, then dropped without placing anything.
    if (r.cancelled) return work.IsDone();
    const bool levelTarget = (r.kind & GmvLoadRequest::Kind_Level) != 0;
    GmvScriptCharacter* target = nullptr;
    if (job.sprite) {
        // Once placed, the clip stands for the target: a clip taken away ends the request.
        GmvSprite* placed = job.sprite.Get();
        // A level sprite is gone when another movie holds the level; a character sprite is gone
        // when it has no parent or was unloaded.
        const bool gone = levelTarget ? root_->GetLevelMovie(r.level) != placed
                                      : !placed->GetParent() || placed->HasStateFlag(GmvCharacter::State_Unloaded);
        if (gone) return true;
    } else if (!levelTarget) {
        target = ResolveTarget(r);
        // A target that went while its movie loaded ends the request quietly.
        if (!target) return true;
    }
    GASMovieClipLoaderObject* listener = ListenerOf(r);
    GCountedRef<GASMovieClipLoaderObject> holdListener(listener);
    GmvMovieBinding* binding = work.binding.Get();
    // A failed binding still goes through PlaceMovie, with no binding and `tried` set. For a
    // character that puts an empty clip in the target's place, for a level it only unloads, and a
    // listener gets onLoadError with "URLNotFound".
    if (!binding || !binding->GetDefinition()) {
        if (!r.quiet && root_->log) root_->log->LogError("Error loading URL \"%s\"\n", r.url.c_str());
        PlaceMovie(r, GCountedRef<GmvMovieBinding>(), true);
        return true;
    }
    const LoadFacts facts = FactsOf(binding);
    if (!job.sprite) {
        GmvScriptCharacter* parent = target ? target->GetParent() : nullptr;
        // A character target without a parent has nowhere to be replaced in.
        if (!levelTarget && !parent) return true;
        // Keeps the target alive while its parent drops it in ReplaceTarget.
        GCountedRef<GmvScriptCharacter> holdTarget(target);
        if (levelTarget) root_->UnloadLevel(r.level);
        // job.sprite owns the reference from new; a level sprite gets no parent and kAnyCharacter
        // as its id.
        job.sprite = GCountedRef<GmvSprite>::Adopt(new (root_->GetHeap()) GmvSprite(
            binding->GetDefinition(), binding, root_, parent, levelTarget ? GmvSprite::kAnyCharacter : target->GetId(),
            true));
        GmvSprite* made = job.sprite.Get();
        if (!made) return true;
        // Without the extensions a movie still loading does not play until it has all come.
        if (!ExtensionsOn(root_)) made->SetFlag(GmvScriptCharacter::Flag_NoAdvance, true);
        if (levelTarget) {
            root_->SetLevelMovie(r.level, made);
            // Clears the pending level set-up after the level is set, as PlaceMovie does.
            root_->SetFlag(MovieImpl::Flag_LevelsChanged, false);
            // If level 0 is empty after this, the job is dropped, since nothing further can play.
            if (LevelZeroGone()) return true;
        } else if (!ReplaceTarget(target, made)) {
            return true;
        }
        // Play state 1 stays on the sprite until InitialisePlaced sets 0.
        made->AssignPlayState(1);
        // Progress is first reported at placement. Later reports come only when the loaded bytes
        // differ from the last report: 1200 reported and 1200 loaded sends nothing.
        job.reportedBytes = facts.loaded;
        GASRunEnvironment* env = Environment();
        if (listener && env) {
            listener->OnLoadStart(env, made);
            listener->OnLoadProgress(env, made, facts.loaded, facts.total);
        }
    } else if (facts.loaded != job.reportedBytes) {
        job.reportedBytes = facts.loaded;
        GASRunEnvironment* env = Environment();
        if (listener && env) listener->OnLoadProgress(env, job.sprite.Get(), facts.loaded, facts.total);
    }
    // With the extensions on, the movie is initialised at its first frame, so it runs while the
    // rest still loads; otherwise that waits for the finish below.
    if (ExtensionsOn(root_) && facts.firstFrame && !job.initialised) InitialisePlaced(job);
    if (!facts.finished) return false;
    GmvSprite* made = job.sprite.Get();
    if (!levelTarget) root_->ApplySticky(made);
    // With all data in, the sprite may advance, and its membership in the advance list is brought
    // up to date.
    made->SetFlag(GmvScriptCharacter::Flag_NoAdvance, false);
    root_->UpdateAdvanceMembership(made);
    GASRunEnvironment* env = Environment();
    // With the extensions on, onLoadInit may already have come before this onLoadComplete; without
    // them, Complete always comes first.
    if (listener && env) listener->OnLoadComplete(env, made, 0);
    if (!job.initialised) InitialisePlaced(job);
    return true;
}

// Sets initialised first so that this runs once per job. The load event runs through the action
// queue before onLoadInit, so the clip's own load code has run when the listener hears of it.
void GmvLoadQueue::InitialisePlaced(Job& job) {
    job.initialised = true;
    GmvSprite* made = job.sprite.Get();
    made->AssignPlayState(0);
    if (made->GetLevel() >= 0)
        made->FireLevelLoadEvent();
    else
        made->FireLoadEvent();
    root_->ExecuteActionQueue();
    GASRunEnvironment* env = Environment();
    GASMovieClipLoaderObject* listener = ListenerOf(*job.request);
    if (listener && env) listener->OnLoadInit(env, made);
}

bool GmvLoadQueue::IsImageUrl(const char* url) {
    if (!url || (url[0] != 'i' && url[0] != 'I')) return false;
    return strncasecmp(url, "img://", 6) == 0 || strncasecmp(url, "imgps://", 8) == 0;
}

std::string GmvLoadQueue::GfxTwin(const std::string& url) {
    // Needs more than four characters: ".swf" alone has no twin, while "a/B.SWF" gives "a/B.gfx".
    if (url.size() <= 4 || strcasecmp(url.c_str() + url.size() - 4, ".swf") != 0) return std::string();
    return url.substr(0, url.size() - 4) + ".gfx";
}

// ---- Request makers -----------------------------------------------------------------------

namespace {

// A null URL becomes empty, which for a movie request means unload only.
std::unique_ptr<GmvLoadRequest> NewRequest(uint32_t kind, const char* url, int method) {
    auto r = std::make_unique<GmvLoadRequest>();
    r->kind = kind;
    r->url = url ? url : "";
    r->method = method;
    return r;
}

}  // namespace

void GmvLoadQueue::LoadMovieIntoLevel(int32_t level, const char* url, int method, GASObjectInterface* listener,
                                      bool quiet) {
    std::unique_ptr<GmvLoadRequest> r = NewRequest(GmvLoadRequest::Kind_Level, url, method);
    r->level = level;
    r->listener = ObjectValue(listener);
    r->quiet = quiet;
    Enqueue(std::move(r));
}

void GmvLoadQueue::LoadMovieIntoCharacter(GmvScriptCharacter* target, const char* url, int method,
                                          GASObjectInterface* listener, bool quiet) {
    if (!target) return;
    // A level's root clip has no parent to be replaced in: the load goes into its level.
    if (target->QueryObjectType() == GASObjectType_Sprite && static_cast<GmvSprite*>(target)->GetLevel() >= 0) {
        LoadMovieIntoLevel(static_cast<GmvSprite*>(target)->GetLevel(), url, method, listener, quiet);
        return;
    }
    // A movie load into a character carries no kind bits.
    std::unique_ptr<GmvLoadRequest> r = NewRequest(0, url, method);
    r->target = CharacterValue(target);
    r->listener = ObjectValue(listener);
    r->quiet = quiet;
    Enqueue(std::move(r));
}

void GmvLoadQueue::LoadVariablesIntoLevel(int32_t level, const char* url, int method) {
    std::unique_ptr<GmvLoadRequest> r =
        NewRequest(GmvLoadRequest::Kind_Variables | GmvLoadRequest::Kind_Level, url, method);
    r->level = level;
    Enqueue(std::move(r));
}

void GmvLoadQueue::LoadVariablesIntoCharacter(GmvScriptCharacter* target, const char* url, int method) {
    if (!target) return;
    std::unique_ptr<GmvLoadRequest> r = NewRequest(GmvLoadRequest::Kind_Variables, url, method);
    r->target = CharacterValue(target);
    Enqueue(std::move(r));
}

void GmvLoadQueue::LoadVariablesIntoObject(GASObjectInterface* object, const char* url) {
    if (!object) return;
    std::unique_ptr<GmvLoadRequest> r = NewRequest(GmvLoadRequest::Kind_Variables, url, 0);
    r->variablesTarget = ObjectValue(object);
    Enqueue(std::move(r));
}

void GmvLoadQueue::LoadStyleSheet(GASObjectInterface* styleSheet, const char* url, GmvStyleSheetLoader* loader) {
    if (!styleSheet || !loader) return;
    std::unique_ptr<GmvLoadRequest> r = NewRequest(GmvLoadRequest::Kind_StyleSheet, url, 0);
    r->styleSheetTarget = ObjectValue(styleSheet);
    r->styleSheetLoader = GCountedRef<GmvStyleSheetLoader>(loader);
    Enqueue(std::move(r));
}

void GmvLoadQueue::Enqueue(std::unique_ptr<GmvLoadRequest> request) {
    // A movie request is one that is neither variables nor a style sheet.
    const bool movie = !(request->kind & (GmvLoadRequest::Kind_Variables | GmvLoadRequest::Kind_StyleSheet));
    // A newer movie load into the same level or character supersedes a waiting one, so that
    // only the last result of a frame is placed.
    if (movie) CancelQueued(*request);
    // Only these go to a job: a movie with a non-empty URL that is not an image URL, every
    // variables request, and a style sheet with a URL whose loader reads in the background. Empty
    // and image movie URLs wait for Process.
    const bool file = movie ? !request->url.empty() && !IsImageUrl(request->url.c_str())
                            : (request->kind & GmvLoadRequest::Kind_Variables) != 0 ||
                                  (!request->url.empty() && request->styleSheetLoader &&
                                   request->styleSheetLoader->ReadsInBackground());
    if (file && SubmitJob(request)) return;
    queue_.push_back(std::move(request));
}

// Marks waiting movie requests superseded by `r`. A level matches by number; a character matches
// when both resolve to the same character now. Variables and style-sheet requests are never
// cancelled. It runs before `r` is queued, so `r` cannot cancel itself.
void GmvLoadQueue::CancelQueued(const GmvLoadRequest& r) {
    GASRunEnvironment* env = Environment();
    GmvScriptCharacter* target = ResolveTarget(r);
    auto supersede = [&](GmvLoadRequest& q) {
        if (q.kind & (GmvLoadRequest::Kind_Variables | GmvLoadRequest::Kind_StyleSheet)) return;
        const bool sameLevel = (r.kind & GmvLoadRequest::Kind_Level) && (q.kind & GmvLoadRequest::Kind_Level) &&
                               q.level == r.level;
        const bool sameCharacter = target && env && q.target.ToCharacter(env) == target;
        if (sameLevel || sameCharacter) q.cancelled = true;
    };
    for (const std::unique_ptr<GmvLoadRequest>& q : queue_) supersede(*q);
    for (Job& j : jobs_) supersede(*j.request);
}

// Level 0's environment, or else that of the lowest level from 0 to 15 that holds a movie; higher
// levels are not searched.
GASRunEnvironment* GmvLoadQueue::Environment() const {
    GmvSprite* level0 = root_->GetLevelMovie(0);
    if (level0) return level0->QueryEnvironment();
    for (size_t i = 0; i < 16; ++i)
        if (GmvSprite* any = root_->GetLevelMovie(int(i))) return any->QueryEnvironment();
    return nullptr;
}

GmvScriptCharacter* GmvLoadQueue::ResolveTarget(const GmvLoadRequest& r) const {
    GASRunEnvironment* env = Environment();
    // Only a character-valued target resolves, so level requests and object targets give null.
    if (!env || r.target.GetType() != GASScriptValue::Character) return nullptr;
    return r.target.ToCharacter(env);
}

// ---- Processing ---------------------------------------------------------------------------

void GmvLoadQueue::Process() {
    // A nested call made from script run during processing returns at once. The outer loop keeps
    // draining queue_, so requests added meanwhile still run in this call.
    if (processing_) return;
    processing_ = true;
    while (!queue_.empty()) {
        // Taken out of the queue before it runs, so requests its scripts add go behind it.
        std::unique_ptr<GmvLoadRequest> r = std::move(queue_.front());
        queue_.pop_front();
        if (r->cancelled) continue;
        if (r->kind & GmvLoadRequest::Kind_Variables)
            LoadVariablesNow(*r);
        else if (r->kind & GmvLoadRequest::Kind_StyleSheet)
            LoadStyleSheetNow(*r);
        else
            LoadMovieNow(*r);
    }
    // Nothing is looked at while a movie job still loads: the results keep the order asked.
    bool moviesDone = true;
    for (const Job& j : jobs_)
        if (j.work->IsMovie() && !j.work->IsDone()) moviesDone = false;
    if (moviesDone && !jobs_.empty()) {
        // jobs_ is swapped out so that script run by UpdateJob can submit new jobs into jobs_
        // without disturbing this loop.
        std::deque<Job> pending;
        pending.swap(jobs_);
        std::deque<Job> waiting;
        for (Job& j : pending)
            if (!UpdateJob(j)) waiting.push_back(std::move(j));
        // Jobs asked for meanwhile come after those still waiting.
        for (Job& j : jobs_) waiting.push_back(std::move(j));
        jobs_.swap(waiting);
    }
    processing_ = false;
}

void GmvLoadQueue::Clear() {
    queue_.clear();
    jobs_.clear();
}

// A new state set on each call, made from the root binding's loader core, store and bind states;
// empty when there is no root binding or core.
GCountedRef<GmvLoadStateSet> GmvLoadQueue::MakeStates() {
    GmvMovieBinding* binding = root_->GetRootBinding();
    GmvLoaderCore* core = binding ? binding->GetLoaderCore() : nullptr;
    if (!core) return {};
    return GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(core, binding->GetStore(), binding->GetBindStates()));
}

// Builds a one-frame movie around an image. The frame rectangle is in twips at 20 per pixel, so a
// 64 by 32 image gives 1280 by 640. Version and frame rate come from the root binding.
GCountedRef<GmvMovieBinding> GmvLoadQueue::LoadImageMovie(GmvLoadRequest& r) {
    GmvLogSink* log = root_->log;
    GmvStateBag* bag = root_->GetStateBag();
    const GmvStateRef state = bag ? bag->FetchState(State_ImageLoader) : GmvStateRef();
    auto* loader = static_cast<GmvImageLoader*>(state.Get());
    GCountedRef<GImageTextureHolder> holder;
    if (loader) holder = GCountedRef<GImageTextureHolder>::Adopt(loader->LoadImage(r.url.c_str()));
    GCountedRef<GmvMovieBinding> made;
    GCountedRef<GmvLoadStateSet> states = MakeStates();
    if (holder && states) {
        GCountedRef<GmvMovieDefinition> definition = GCountedRef<GmvMovieDefinition>::Adopt(
            new GmvMovieDefinition(GmvIndirectRef(), GmvMovieDefinition::Kind_ImageFile, r.url.c_str()));
        GmvMovieLoadData* data = definition ? definition->GetLoadData() : nullptr;
        if (data) {
            GmvMovieHeader header;
            // The root binding exists here, because MakeStates succeeded.
            header.Version = int32_t(root_->GetRootBinding()->GetVersion());
            header.FrameRect = GRect<float>{0, 0, float(holder->GetWidth()) * 20.0f, float(holder->GetHeight()) * 20.0f};
            header.FrameRate = root_->GetRootBinding()->GetFrameRate();
            data->SetHeader(header);
            GCountedRef<GmvBitmapResource> image = GCountedRef<GmvBitmapResource>::Adopt(
                new (data->GetMovieHeap()) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Bitmap));
            // "img://" shows the image smoothed, "imgps://" point-sampled.
            const uint32_t smoothing = strncasecmp(r.url.c_str(), "imgps://", 8) == 0 ? 0 : 1;
            if (image && data->InitImageMovie(0, image.Get(), smoothing)) {
                // The one frame is complete already: the binding needs no bind job.
                GmvLoaderCore* core = states->GetLoaderCore();
                made = GCountedRef<GmvMovieBinding>::Adopt(new GmvMovieBinding(
                    definition.Get(), states->GetBindStates(), core, kLoaderFlags, core, nullptr, true));
                // A binding that is not valid or lacks binding data is dropped, so the load counts
                // as failed.
                GmvBindingData* bound = made && made->IsValid() ? made->GetBindingData() : nullptr;
                if (bound) {
                    bound->SetBoundFrames(1);
                    bound->GetTable().SetComplete();
                    bound->SetState(GmvBindingData::Bind_Bound | GmvBindingData::Bind_FirstFrame |
                                    GmvBindingData::Bind_LastFrame);
                } else {
                    made.Clear();
                }
            }
        }
    }
    // Every failure path, whether no loader, no image, no states or no binding, logs this one
    // error.
    if (!made && log) log->LogError("LoadMovieImageCallback failed to load image \"%s\"\n", r.url.c_str());
    return made;
}

// The binding whose .gfx flag decides the twin: a character target's, the level's current movie's,
// or level 0's for an empty level.
GmvMovieBinding* GmvLoadQueue::OwnerOf(const GmvLoadRequest& r) const {
    if (!(r.kind & GmvLoadRequest::Kind_Level)) {
        GmvScriptCharacter* target = ResolveTarget(r);
        return target ? target->GetBinding() : nullptr;
    }
    if (GmvSprite* old = root_->GetLevelMovie(r.level)) return old->GetBinding();
    GmvSprite* level0 = root_->GetLevelMovie(0);
    return level0 ? level0->GetBinding() : nullptr;
}

uint32_t GmvLoadQueue::LoaderFlagsOf(const GmvLoadRequest& r) const {
    GmvMovieBinding* rootBinding = root_->GetRootBinding();
    GmvBindingData* data = rootBinding ? rootBinding->GetBindingData() : nullptr;
    // The root binding's load flags plus kLoaderFlags; with no binding data, kLoaderFlags alone.
    uint32_t flags = (data ? data->GetLoadFlags() : 0) | kLoaderFlags;
    if (r.quiet) flags |= LoadFlag_QuietOpen;
    return flags;
}

std::string GmvLoadQueue::TwinOf(const GmvLoadRequest& r) const {
    GmvMovieBinding* owner = OwnerOf(r);
    // A twin is tried only when the owner's own file was a .gfx file.
    return owner && (owner->GetFileFlags() & GmvMovieDefinition::Flag_Gfx) ? GfxTwin(r.url) : std::string();
}

GCountedRef<GmvMovieBinding> GmvLoadQueue::LoadDefinition(GmvLoadRequest& r) {
    // An image URL goes its own way; LoadImageMovie makes its own state set.
    if (IsImageUrl(r.url.c_str())) return LoadImageMovie(r);
    GCountedRef<GmvLoadStateSet> states = MakeStates();
    if (!states) return {};
    GString base;
    root_->GetBaseURL(&base);
    GCountedRef<GmvMovieBinding> made = LoadMovieFile(states.Get(), r.url, TwinOf(r), base, LoaderFlagsOf(r));
    if (!made && !r.quiet && root_->log) root_->log->LogError("Error loading URL \"%s\"\n", r.url.c_str());
    return made;
}

void GmvLoadQueue::LoadMovieNow(GmvLoadRequest& r) {
    if (!(r.kind & GmvLoadRequest::Kind_Level)) {
        GmvScriptCharacter* target = ResolveTarget(r);
        // A character target must still exist and have a parent to be replaced; a level load goes
        // ahead either way.
        if (!target || !target->GetParent()) return;
    }
    GCountedRef<GmvMovieBinding> binding;
    // With an empty URL nothing loads: PlaceMovie then only unloads, and `tried` is false, so a
    // listener gets "Unknown error".
    if (!r.url.empty()) binding = LoadDefinition(r);
    PlaceMovie(r, std::move(binding), !r.url.empty());
}

// Puts a synchronously loaded binding, or nothing, in place of the target. A character is replaced
// by the new sprite or by an empty clip, and a level is unloaded and refilled. The listener then
// gets start, full progress and complete, the load event runs through the action queue, and
// onLoadInit follows; without a movie it gets onLoadError instead.
void GmvLoadQueue::PlaceMovie(GmvLoadRequest& r, GCountedRef<GmvMovieBinding> binding, bool tried) {
    GASRunEnvironment* env = Environment();
    GmvScriptCharacter* target = nullptr;
    GmvScriptCharacter* parent = nullptr;
    const bool levelTarget = (r.kind & GmvLoadRequest::Kind_Level) != 0;
    GCountedRef<GmvScriptCharacter> holdTarget;
    if (!levelTarget) {
        // A target that went while its movie loaded ends the request quietly.
        target = ResolveTarget(r);
        parent = target ? target->GetParent() : nullptr;
        if (!target || !parent) return;
        holdTarget = GCountedRef<GmvScriptCharacter>(target);
    }
    GASMovieClipLoaderObject* listener = ListenerOf(r);
    GCountedRef<GASMovieClipLoaderObject> holdListener(listener);
    // The level goes before its replacement comes; an empty URL only unloads.
    if (levelTarget) root_->UnloadLevel(r.level);

    GmvSprite* made = nullptr;
    if (binding && binding->GetDefinition()) {
        GmvScriptCharacter* madeParent = levelTarget ? nullptr : parent;
        // A character's sprite takes the target's parent and id; a level sprite has no parent and
        // kAnyCharacter.
        made = new (root_->GetHeap()) GmvSprite(binding->GetDefinition(), binding.Get(), root_, madeParent,
                                                target ? target->GetId() : GmvSprite::kAnyCharacter, true);
    }
    // holdMade owns the reference from new for the rest of this call.
    GCountedRef<GmvSprite> holdMade = GCountedRef<GmvSprite>::Adopt(made);

    GmvScriptCharacter* placed = made;
    if (!levelTarget) {
        GmvCharacter* replacement = made;
        GCountedRef<GmvCharacter> holdEmpty;
        // Without a movie, the empty sprite definition of the parent's binding stands in, so the
        // target is still removed. If that definition is missing, the replacement stays null and
        // ReplaceTarget fails, ending the request with no events.
        if (!replacement) {
            GmvResolvedResource empty;
            GmvMovieBinding* parentBinding = parent->GetBinding();
            if (parentBinding && parentBinding->GetCharacterDef(GmvMovieLoadData::kEmptySpriteId, &empty) &&
                empty.Resource) {
                holdEmpty = GCountedRef<GmvCharacter>::Adopt(
                    static_cast<GmvCharDefinition*>(empty.Resource.Get())
                        ->CreateCharacterInstance(parent, GmvMovieLoadData::kEmptySpriteId, parentBinding));
                replacement = holdEmpty.Get();
            }
        }
        if (!ReplaceTarget(target, replacement)) return;
        placed = static_cast<GmvScriptCharacter*>(replacement);
        if (!made) {
            // The empty clip stands in without load events of the movie that was not there.
            replacement->FireLoadEvent();
            root_->ExecuteActionQueue();
        }
    } else if (made) {
        root_->SetLevelMovie(r.level, made);
        // Its first frame runs here, not with the levels' set-up of the next tick.
        root_->SetFlag(MovieImpl::Flag_LevelsChanged, false);
    }
    if (levelTarget && LevelZeroGone()) return;
    // Fetched again because the new level may now supply the environment.
    env = Environment();
    if (made) {
        if (listener && env) {
            const int32_t total = int32_t(binding->GetDefinition()->GetLoadData()
                                              ? binding->GetDefinition()->GetLoadData()->GetHeader().FileLength
                                              : 0);
            listener->OnLoadStart(env, made);
            // A synchronous load has all its data at once, so progress reports loaded equal to
            // total, the file length from the header, or 0 without load data.
            listener->OnLoadProgress(env, made, total, total);
            listener->OnLoadComplete(env, made, 0);
        }
        if (levelTarget)
            made->FireLevelLoadEvent();
        else
            made->FireLoadEvent();
        root_->ExecuteActionQueue();
        // Fetched again because the actions just run may have changed the levels.
        env = Environment();
        if (listener && env) listener->OnLoadInit(env, made);
    } else if (listener && env) {
        // A level failure is reported with no target; a character failure names the empty clip put
        // in its place.
        GmvScriptCharacter* errorTarget = levelTarget ? nullptr : placed;
        listener->OnLoadError(env, errorTarget, tried ? "URLNotFound" : "Unknown error", 0);
    }
    // Only a pure unload, with an empty URL, resets the limit handler on the root heap.
    if (r.url.empty() && root_->GetLimitHandler()) root_->GetLimitHandler()->Reset(root_->GetHeap());
}

// Logs once per call when level 0 is empty and tells the caller to stop.
bool GmvLoadQueue::LevelZeroGone() const {
    if (root_->GetLevelMovie(0)) return false;
    if (root_->log) root_->log->LogMessage("_level0 unloaded - no further playback possible\n");
    return true;
}

// The replacement takes over the target's depth, creation frame and, unless the target was
// unnamed, its name before the parent swaps them. Returns false when the target has no parent or
// the replacement is not a script character.
bool GmvLoadQueue::ReplaceTarget(GmvScriptCharacter* target, GmvCharacter* replacement) {
    GmvScriptCharacter* parent = target->GetParent();
    if (!parent || !replacement || !replacement->IsScriptCharacter()) return false;
    auto* sc = static_cast<GmvScriptCharacter*>(replacement);
    replacement->SetDepth(target->GetDepth());
    replacement->SetCreateFrame(target->GetCreateFrame());
    if (!target->HasFlag(GmvScriptCharacter::Flag_Unnamed))
        if (GmvCharacterRef* ref = target->GetCharacterRef()) sc->AssignName(ref->name);
    parent->ReplaceChild(target, replacement);
    if (sc->QueryObjectType() == GASObjectType_Sprite) root_->ApplySticky(static_cast<GmvSprite*>(sc));
    root_->UpdateAdvanceMembership(sc);
    return true;
}

// ---- Variables ----------------------------------------------------------------------------

std::string GmvLoadQueue::ComposeVariablesUrl(GmvLoadStateSet* states, const std::string& url) const {
    // The URL is composed as a variables location relative to the root's base URL.
    GString base;
    root_->GetBaseURL(&base);
    GString composed;
    states->ComposeUrl(&composed, GmvURLLocation{GmvURLLocation::Kind_Variables, GString(url.c_str()), base});
    return composed.ToCStr();
}

void GmvLoadQueue::LoadVariablesNow(GmvLoadRequest& r) {
    std::string text;
    double bytes = 0;
    GCountedRef<GmvLoadStateSet> states = MakeStates();
    // Without states the read counts as failed with empty text, and ApplyVariables still runs, so
    // a LoadVars object still gets loaded set to false.
    const bool success = states && ReadVariablesFile(states.Get(), ComposeVariablesUrl(states.Get(), r.url), &text, &bytes);
    ApplyVariables(r, text, success, bytes);
}

void GmvLoadQueue::ApplyVariables(GmvLoadRequest& r, const std::string& text, bool success, double bytes) {
    GASRunEnvironment* env = Environment();
    if (!env) return;
    // An object target takes precedence over a level or character. Only a LoadVars object is
    // served: its loaded member is set, not enumerable, before its callback runs. Any other object
    // gets nothing.
    if (GASScriptObject* object = r.variablesTarget.GetObjectRaw()) {
        if (object->GetObjectType() != GASObjectType_LoadVars) return;
        GCountedRef<GASScriptObject> hold(object);
        object->SetMemberRaw(env->GetContext(), env->GetStrings()->Intern("loaded"), GASScriptValue(success),
                             GASMember_DontEnum);
        // A failed read passes null text.
        static_cast<GASLoadVarsObject*>(object)->OnVariablesLoaded(env, success ? text.c_str() : nullptr, bytes);
        return;
    }
    GmvScriptCharacter* target = nullptr;
    if (r.kind & GmvLoadRequest::Kind_Level) {
        target = root_->GetLevelMovie(r.level);
        // An empty level gets an empty sprite first, so the variables have a clip to land on. This
        // happens before success is checked, so a failed load still leaves that clip in the level.
        if (!target) {
            GmvMovieBinding* binding = root_->GetRootBinding();
            GmvResolvedResource empty;
            if (!binding || !binding->GetCharacterDef(GmvMovieLoadData::kEmptySpriteId, &empty) || !empty.Resource)
                return;
            auto* def = static_cast<GmvTimelineDef*>(static_cast<GmvCharDefinition*>(empty.Resource.Get()));
            auto* level = new (root_->GetHeap()) GmvSprite(def, binding, root_, nullptr, 0, true);
            root_->SetLevelMovie(r.level, level);
            level->Release();
            target = level;
        }
    } else {
        target = ResolveTarget(r);
    }
    // On failure, a character or level target is left untouched, apart from the level created
    // above.
    if (!target || !success) return;
    GCountedRef<GmvScriptCharacter> hold(target);
    // The name and value pairs of the decoded text are set on the target.
    GASLoadVarsObject::ParsePairs(env, target, text.c_str());
}

// Synchronous style-sheet load: the URL is composed against the base here, and the loader loads
// the sheet into the target itself.
void GmvLoadQueue::LoadStyleSheetNow(GmvLoadRequest& r) {
    GASRunEnvironment* env = Environment();
    GASObjectInterface* target = r.styleSheetTarget.ToObjectInterface(env);
    if (r.url.empty() || !env || !target || !r.styleSheetLoader) return;
    GCountedRef<GmvLoadStateSet> states = MakeStates();
    if (!states) return;
    GString base;
    root_->GetBaseURL(&base);
    GString url;
    states->ComposeUrl(&url, GmvURLLocation{GmvURLLocation::Kind_StyleSheet, GString(r.url.c_str()), base});
    r.styleSheetLoader->LoadStyleSheet(env, target, url.ToCStr(), states.Get());
}

// ---- The movie root's load requests -------------------------------------------------------

namespace {

// What a target text names: a level ("3", "_level3"; *level >= 0) or a character by path
// from the environment's target; false for neither.
bool ResolveTargetText(GASRunEnvironment* env, const char* target, int32_t* level, GmvScriptCharacter** character) {
    *level = -1;
    *character = nullptr;
    if (!target) return false;
    const char* end = nullptr;
    // A level counts only when the parse reaches the end of the text; otherwise the text is looked
    // up as a path from the environment's target.
    const int n = Gmv_ParseLevelPath(target, &end, env && env->GetVersion() >= 7);
    if (n >= 0 && end && *end == 0) {
        *level = n;
        return true;
    }
    // An empty text names neither a level nor a character.
    if (!env || !*target) return false;
    *character = env->FindTargetByPath(env->GetStrings()->Intern(target));
    return *character != nullptr;
}

}  // namespace

void GmvMovieRoot::LoadMovie(const char* target, const char* url, GASRunEnvironment* env, int method) {
    int32_t level = -1;
    GmvScriptCharacter* character = nullptr;
    // A target text that names nothing is ignored without a message.
    if (!loadQueue_ || !ResolveTargetText(env, target, &level, &character)) return;
    if (character)
        loadQueue_->LoadMovieIntoCharacter(character, url, method);
    else
        loadQueue_->LoadMovieIntoLevel(level, url, method);
}

void GmvMovieRoot::LoadVariables(const char* target, const char* url, int method) {
    GmvSprite* level0 = GetRoot();
    int32_t level = -1;
    GmvScriptCharacter* character = nullptr;
    // The target is resolved in level 0's environment, since this call is given none.
    if (!loadQueue_ || !ResolveTargetText(level0 ? level0->QueryEnvironment() : nullptr, target, &level, &character))
        return;
    if (character)
        loadQueue_->LoadVariablesIntoCharacter(character, url, method);
    else
        loadQueue_->LoadVariablesIntoLevel(level, url, method);
}

void GmvMovieRoot::LoadClip(const char* url, GmvScriptCharacter* target, int level, GASObjectInterface* loader) {
    if (!loadQueue_) return;
    // A character target wins over a level; with neither, nothing is queued.
    if (target)
        loadQueue_->LoadMovieIntoCharacter(target, url, 0, loader);
    else if (level >= 0)
        loadQueue_->LoadMovieIntoLevel(level, url, 0, loader);
}

void GmvMovieRoot::LoadVariablesInto(const char* url, GASObjectInterface* object) {
    if (loadQueue_) loadQueue_->LoadVariablesIntoObject(object, url);
}

void GmvMovieRoot::LoadStyleSheet(const char* url, GASObjectInterface* styleSheet, GmvStyleSheetLoader* loader) {
    if (loadQueue_) loadQueue_->LoadStyleSheet(styleSheet, url, loader);
}

void GmvMovieRoot::ProcessLoadQueue() {
    // The progress records are refreshed on every call, even with nothing queued.
    loadProgress_.Refresh();
    if (loadQueue_ && loadQueue_->GetCount()) loadQueue_->Process();
}

// The root movie's URL up to and including its last '/' or '\': "dir/sub\movie.swf" gives
// "dir/sub\". A URL without a separator, or a root with no sprite or definition, gives false with
// an empty string.
bool GmvMovieRoot::GetBaseURL(GString* out) const {
    *out = GString();
    GmvMovieDefinition* definition = GetRoot() && binding_ ? binding_->GetDefinition() : nullptr;
    if (!definition) return false;
    const char* url = definition->GetFileUrl();
    const char* cut = nullptr;
    for (const char* p = url; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p + 1;
    if (!cut) return false;
    *out = GString(url, size_t(cut - url));
    return true;
}
