#pragma once
// MovieClipLoader and LoadVars: script access to the root's load queue, with the load
// events delivered to listeners (each loader listens to itself), and the pair parser of
// URL-encoded variables that the movie core uses for variable loads into clips too.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "movieplayer/script/GASClassSupport.h"

class GASMovieClipLoaderObject : public GASScriptObject {
public:
    explicit GASMovieClipLoaderObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_MovieClipLoader; }

    // The events the movie root reports for a load this loader asked for.
    void OnLoadStart(GASRunEnvironment* env, GmvScriptCharacter* target);
    void OnLoadProgress(GASRunEnvironment* env, GmvScriptCharacter* target, int32_t loaded, int32_t total);
    void OnLoadComplete(GASRunEnvironment* env, GmvScriptCharacter* target, int32_t status);
    // Virtual for loaders that native code listens through.
    virtual void OnLoadInit(GASRunEnvironment* env, GmvScriptCharacter* target);
    virtual void OnLoadError(GASRunEnvironment* env, GmvScriptCharacter* target, const char* error, int32_t code);

    // Bytes loaded and total by the target's absolute path; false before any progress.
    bool GetProgress(const std::string& path, int32_t* loaded, int32_t* total) const;

private:
    void Broadcast(GASRunEnvironment* env, const char* event, GmvScriptCharacter* target, const GASScriptValue* more,
                   int moreCount);
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> progress_;
};

class GASLoadVarsObject : public GASScriptObject {
public:
    explicit GASLoadVarsObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_LoadVars; }
    // A script's write makes the member enumerable again.
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // Fills the target with the name=value pairs of the text (not unescaped); true when the
    // text was not empty.
    static bool ParsePairs(GASRunEnvironment* env, GASObjectInterface* target, const char* text);
    // What the movie root calls when a variables load for this object completes; a failed
    // load gives no text, and onData hears undefined.
    void OnVariablesLoaded(GASRunEnvironment* env, const char* text, double bytes);

    double bytesLoaded = -1;  // negative: no size yet
    double bytesTotal = -1;
};

GASScriptObject* GASMakeMovieClipLoaderClass(GASGlobalScope* scope, GASScriptObject* container,
                                             const GASInternedString& name);
GASScriptObject* GASMakeLoadVarsClass(GASGlobalScope* scope, GASScriptObject* container,
                                      const GASInternedString& name);
