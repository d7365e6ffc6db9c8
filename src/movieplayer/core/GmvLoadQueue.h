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
#include "movieplayer/script/GASScriptValue.h"

class GASObjectInterface;
class GASRunEnvironment;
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
    // The StyleSheet object of a style-sheet request.
    GASScriptValue styleSheetTarget;
    bool cancelled = false;
};

// Reads and parses a style sheet for its object; the style-sheet class installs one.
class GmvStyleSheetLoader {
public:
    virtual ~GmvStyleSheetLoader();
    // Reads the composed URL through the load's states and tells the object when done.
    virtual void LoadStyleSheet(GASRunEnvironment* env, GASObjectInterface* target, const char* url,
                                GmvLoadStateSet* states) = 0;
};

class GmvLoadQueue {
public:
    explicit GmvLoadQueue(GmvMovieRoot* root) : root_(root) {}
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
    void LoadStyleSheet(GASObjectInterface* styleSheet, const char* url);

    // Synchronous loads: the queue is the only one, as no background job manager is used.
    void Enqueue(std::unique_ptr<GmvLoadRequest> request);
    // Carries out every queued request in order, including those queued meanwhile.
    void Process();
    // Drops every request (the movie is rewound or destroyed).
    void Clear() { queue_.clear(); }
    size_t GetCount() const { return queue_.size(); }

    // The style sheets' reader; none until the style-sheet class installs one.
    void SetStyleSheetLoader(GmvStyleSheetLoader* loader) { styleSheetLoader_ = loader; }

    // An image URL begins with "img://" or "imgps://" in any letter case.
    static bool IsImageUrl(const char* url);
    // The ".gfx" twin of a URL ending in ".swf" (any case, longer than 4 bytes); empty
    // otherwise.
    static std::string GfxTwin(const std::string& url);

private:
    void LoadMovieNow(GmvLoadRequest& r);
    void LoadVariablesNow(GmvLoadRequest& r);
    void LoadStyleSheetNow(GmvLoadRequest& r);
    // The definition of a movie or image at the URL, or null (the messages logged).
    GCountedRef<GmvMovieBinding> LoadDefinition(GmvLoadRequest& r, GmvMovieBinding* owner, bool* tried);
    GCountedRef<GmvMovieBinding> LoadImageMovie(GmvLoadRequest& r);
    // Reads a variables file: false when it cannot be opened.
    bool ReadVariables(const GmvLoadRequest& r, std::string* text, double* bytes);
    void ApplyVariables(GmvLoadRequest& r, const std::string& text, bool success, double bytes);
    // A load state set over the root's binding states.
    GCountedRef<GmvLoadStateSet> MakeStates();
    GASRunEnvironment* Environment() const;
    GmvScriptCharacter* ResolveTarget(const GmvLoadRequest& r) const;
    void CancelQueued(const GmvLoadRequest& r);

    GmvMovieRoot* root_;
    std::deque<std::unique_ptr<GmvLoadRequest>> queue_;
    GmvStyleSheetLoader* styleSheetLoader_ = nullptr;
    bool processing_ = false;
};
