#pragma once
// What the interpreter asks of the movie root beyond the character contract: the game's
// FSCommand handler, loads into targets, dragging, frame-load counts, play time and the
// interval-timer list. The movie core installs an implementation on its
// root; without one these requests do nothing (and time reads 0).
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

#include "movieplayer/script/GASForward.h"

class GmvScriptCharacter;
class GmvSprite;
class GASActionBlock;
class GASObjectInterface;
class GASRootServices;
class GASScriptTimer;
class GmvStateBag;
class MovieImpl;

// The view as the renderer sees it; the first two fields are the render buffer's size in
// pixels. A root without a view leaves the preset values.
struct GmvViewportRecord {
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 1;
    int32_t height = 1;
    float scale = 1.0f;
    float aspectRatio = 1.0f;
    uint32_t flags = 0;
};

class GmvLoadStateSet;

// What reads and parses a style sheet for its StyleSheet object (the object's loader,
// counted by the load queue while the request waits): the style-sheet class makes one.
class GmvStyleSheetLoader : public GRefCountImpl {
public:
    ~GmvStyleSheetLoader() override;
    // Reads the composed URL through the load's states, then tells the object.
    virtual void LoadStyleSheet(GASRunEnvironment* env, GASObjectInterface* target, const char* url,
                                GmvLoadStateSet* states) = 0;
    // A loader that can read on a job manager's thread says so; the load queue then calls
    // ReadStyleSheet there (touching only this loader and the states) and NotifyStyleSheet
    // afterwards on the host thread.
    virtual bool ReadsInBackground() const { return false; }
    virtual void ReadStyleSheet(const char* url, GmvLoadStateSet* states);
    virtual void NotifyStyleSheet(GASRunEnvironment* env, GASObjectInterface* target);
};

class GASMovieRequests {
public:
    struct DragRecord {
        GmvScriptCharacter* character = nullptr;
        bool lockCenter = false;
        bool constrain = false;
        float left = 0, top = 0, right = 0, bottom = 0;  // twips
        // Where the character stays from the mouse while dragged without a locked centre
        // (twips, in its parent's space); the root sets it when the drag starts.
        float offsetX = 0, offsetY = 0;
    };

    virtual ~GASMovieRequests();
    // A script's "FSCommand:" URL: the command after the prefix, the target text as its
    // argument.
    virtual void OnFSCommand(MovieImpl* root, const char* command, const char* argument) = 0;
    // method: 0 none, 1 GET, 2 POST.
    virtual void LoadMovie(const char* target, const char* url, GASRunEnvironment* env, int method) = 0;
    virtual void LoadVariables(const char* target, const char* url, int method) = 0;
    virtual void StartDrag(const DragRecord& drag) = 0;
    virtual void EndDrag() = 0;
    // The sprite's frame count and frames loaded; false when unknown.
    virtual bool GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) = 0;
    // Milliseconds the movie has played.
    virtual uint64_t GetPlayTime() = 0;
    // The clock interval timers fall due on: the movie's own clock, which only ticks move.
    virtual uint64_t GetTimerClock() { return GetPlayTime(); }
    // Appends a timer (taking one reference) and answers its id: 1 and up, never reused.
    virtual int32_t AddIntervalTimer(GASScriptTimer* timer) = 0;
    // Stops the first timer with that id.
    virtual void ClearIntervalTimer(int32_t id) = 0;
    // Hands an action block to the root's action queue for the sprite (DoAction 4,
    // DoInitAction 2); the queue runs it later with ExecuteAll.
    virtual void QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) = 0;
    // Keyboard, mice, view, focus, replay and host calls; null when the root has none.
    virtual GASRootServices* GetRootServices() { return nullptr; }

    // The player states the host installed on the root (shared-object store, file opener,
    // input-method manager, audio, image loader); null when there are none.
    virtual GmvStateBag* GetStateBag() { return nullptr; }
    virtual void GetViewport(GmvViewportRecord*) {}
    // The load queue. A clip load goes into the character, or into level `level` when
    // there is no character; the loader object (counted by the queue while it holds it)
    // hears the load events. A variables load fills the object and tells it when done.
    virtual void LoadClip(const char*, GmvScriptCharacter*, int, GASObjectInterface*) {}
    virtual void LoadVariablesInto(const char*, GASObjectInterface*) {}
    // A style sheet's load: the loader reads the URL for the object during a later tick.
    virtual void LoadStyleSheet(const char*, GASObjectInterface*, GmvStyleSheetLoader*) {}
};

// The root's requests, or null.
GASMovieRequests* GASGetMovieRequests(MovieImpl* root);
