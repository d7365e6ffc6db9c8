#pragma once
// State 11: how a URL named by a movie (or given by the application) becomes the path that
// is opened. Without a composer the default composition applies: a relative URL is read
// from the folder of the movie that names it.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"

// A URL and where it was named.
struct GmvURLLocation {
    enum Kind : uint32_t {
        Kind_Application = 0,  // a movie the application loads
        Kind_Import = 1,       // a movie another imports
        Kind_ImageFile = 2,    // an image file a movie names
        Kind_ScriptMovie = 3,  // the load queue: a movie a script loads
        Kind_Variables = 4,
        Kind_StyleSheet = 6,
    };
    uint32_t LocationKind = Kind_Application;
    GString Url;
    // The folder of the movie that names the URL; empty for the application's movies.
    GString ParentPath;
};

class GmvUrlComposer : public GmvStateRefBase {
public:
    GmvUrlComposer() : GmvStateRefBase(State_UrlComposer) {}
    ~GmvUrlComposer() override;
    virtual void ComposeUrl(GString* out, const GmvURLLocation& location) = 0;
};

// A URL that begins with a slash or backslash, or has a ":" right before its first slash
// or backslash (a drive path, a scheme), is absolute; an empty one too.
bool IsAbsoluteUrl(const char* url);
// A relative URL with a parent path becomes parent + "/" (unless the parent ends in a
// slash or backslash) + URL; anything else stays as it is.
void Gmv_ComposeUrlDefault(GString* out, const GmvURLLocation& location);
