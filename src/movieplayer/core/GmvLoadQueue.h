#pragma once
// What scripts ask a movie root to load by URL: movies and images into levels or in place
// of clips, URL-encoded variables into clips, levels and LoadVars objects, style sheets into
// their objects; an empty URL unloads. Requests wait in a first-in first-out queue until the
// root's tick carries them out, after an action-queue drain, on the host thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASScriptValue.h"

class GASObjectInterface;
class GASRunEnvironment;
class GmvCharacter;
class GmvLoadStateSet;
class GmvMovieBinding;
class GmvMovieRoot;
class GmvScriptCharacter;
class GmvSprite;

struct GmvLoadRequest {
    enum Kind : uint32_t {
        Kind_Level = 0x2,
        Kind_Variables = 0x4,
        Kind_StyleSheet = 0x10,
    };
    uint32_t kind = 0;
    // 0 none, 1 GET, 2 POST: passed through, files have no use for it.
    int method = 0;
    std::string url;
    // -1 when the target is a character or a script object.
    int32_t level = -1;
    // The character's name reference as a script value: it finds the character again while
    // it lives, and lets go of it when it goes.
    GASScriptValue target;
    // Quiet requests log no "Error loading URL" and open their files quietly.
    bool quiet = false;
    // The MovieClipLoader that hears the load events of a movie request.
    GASScriptValue listener;
    // The LoadVars object of a variables request.
    GASScriptValue variablesTarget;
    // The StyleSheet object of a style-sheet request and its loader.
    GASScriptValue styleSheetTarget;
    GCountedRef<GmvStyleSheetLoader> styleSheetLoader;
    bool cancelled = false;
};

// The part of a load that a job manager's thread carries out: it touches only its own
// record and the loader, and publishes its end through the done word.
class GmvLoadQueueJob;

class GmvLoadQueue {
public:
    explicit GmvLoadQueue(GmvMovieRoot* root);
    ~GmvLoadQueue();
    GmvLoadQueue(const GmvLoadQueue&) = delete;
    GmvLoadQueue& operator=(const GmvLoadQueue&) = delete;

    // Request makers. A movie into a level or a character, with an optional listener (the
    // MovieClipLoader object).
    void LoadMovieIntoLevel(int32_t level, const char* url, int method, GASObjectInterface* listener = nullptr,
                            bool quiet = false);
    void LoadMovieIntoCharacter(GmvScriptCharacter* target, const char* url, int method,
                                GASObjectInterface* listener = nullptr, bool quiet = false);
    void LoadVariablesIntoLevel(int32_t level, const char* url, int method);
    void LoadVariablesIntoCharacter(GmvScriptCharacter* target, const char* url, int method);
    void LoadVariablesIntoObject(GASObjectInterface* object, const char* url);
    void LoadStyleSheet(GASObjectInterface* styleSheet, const char* url, GmvStyleSheetLoader* loader);

    // Movie loads of files and every variables load go to a job when the movie's states
    // hold a job manager (state 23) that takes it; anything else waits in the queue. A newer
    // movie load into the same level or character cancels the waiting ones.
    void Enqueue(std::unique_ptr<GmvLoadRequest> request);
    // Carries out every queued request in order, including those queued meanwhile; then,
    // once every movie job has finished, places the jobs' results in the order they were
    // asked for.
    void Process();
    // Drops every request and job (the movie is rewound or destroyed); a job still running
    // on a manager's thread finishes there unheard.
    void Clear();
    size_t GetCount() const { return queue_.size() + jobs_.size(); }

    // An image URL begins with "img://" or "imgps://" in any letter case.
    static bool IsImageUrl(const char* url);
    // The ".gfx" twin of a URL ending in ".swf" (any case, longer than 4 bytes); empty
    // otherwise.
    static std::string GfxTwin(const std::string& url);

private:
    struct Job {
        std::unique_ptr<GmvLoadRequest> request;
        GCountedRef<GmvLoadQueueJob> work;
        // A movie job's clip once placed, whether its first frame has run, and the byte
        // count last told to the listener.
        GCountedRef<GmvSprite> sprite;
        bool initialised = false;
        int32_t reportedBytes = 0;
    };
    bool SubmitJob(std::unique_ptr<GmvLoadRequest>& request);
    // One step of a job on the host thread; true when the job is done.
    bool UpdateJob(Job& job);
    bool UpdateMovieJob(Job& job);
    // Plays a placed clip from its first frame and tells the listener it is ready.
    void InitialisePlaced(Job& job);
    // The replacement takes the target's place in its parent (depth, create frame, name,
    // sticky variables); false when it cannot.
    bool ReplaceTarget(GmvScriptCharacter* target, GmvCharacter* replacement);
    // True, with the message, when no level 0 is left to play.
    bool LevelZeroGone() const;
    void LoadMovieNow(GmvLoadRequest& r);
    // Places a loaded movie (or, without one, what stands for it) as the request asks.
    void PlaceMovie(GmvLoadRequest& r, GCountedRef<GmvMovieBinding> binding, bool tried);
    void LoadVariablesNow(GmvLoadRequest& r);
    void LoadStyleSheetNow(GmvLoadRequest& r);
    // The definition of a movie or image at the URL, or null (the messages logged).
    GCountedRef<GmvMovieBinding> LoadDefinition(GmvLoadRequest& r);
    // The movie that owns the target (its ".gfx" flag decides the twin), the loader flags
    // and the twin URL of a movie request.
    GmvMovieBinding* OwnerOf(const GmvLoadRequest& r) const;
    uint32_t LoaderFlagsOf(const GmvLoadRequest& r) const;
    std::string TwinOf(const GmvLoadRequest& r) const;
    std::string ComposeVariablesUrl(GmvLoadStateSet* states, const std::string& url) const;
    GCountedRef<GmvMovieBinding> LoadImageMovie(GmvLoadRequest& r);
    void ApplyVariables(GmvLoadRequest& r, const std::string& text, bool success, double bytes);
    // A load state set over the root's binding states.
    GCountedRef<GmvLoadStateSet> MakeStates();
    GASRunEnvironment* Environment() const;
    GmvScriptCharacter* ResolveTarget(const GmvLoadRequest& r) const;
    void CancelQueued(const GmvLoadRequest& r);

    GmvMovieRoot* root_;
    std::deque<std::unique_ptr<GmvLoadRequest>> queue_;
    std::deque<Job> jobs_;
    bool processing_ = false;
};
