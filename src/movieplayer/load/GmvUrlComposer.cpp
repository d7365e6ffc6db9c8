/*
 * Decides whether a URL is absolute and, for the default composition, joins a relative one to the
 * folder of the movie that names it.
 */
#include "movieplayer/load/GmvUrlComposer.h"

GmvUrlComposer::~GmvUrlComposer() = default;

bool IsAbsoluteUrl(const char* url) {
    if (!url || !*url) return true;
    const char* p = url;
    uint32_t c = GString::GetNextChar(&p);
    if (c == '/' || c == '\\') return true;
    while (c != 0) {
        // A slash before any ':' makes the URL relative: "c:/a" is absolute, but "dir/x:/y" and
        // "a:b" are not.
        if (c == '/' || c == '\\') return false;
        if (c == ':') {
            const char* after = p;
            const uint32_t next = GString::GetNextChar(&after);
            if (next == '/' || next == '\\') return true;
        }
        c = GString::GetNextChar(&p);
    }
    return false;
}

void Gmv_ComposeUrlDefault(GString* out, const GmvURLLocation& location) {
    const char* url = location.Url.ToCStr();
    const GString& parent = location.ParentPath;
    if (IsAbsoluteUrl(url) || parent.IsEmpty()) {
        *out = location.Url;
        return;
    }
    // The parent is non-empty here, so "movies" or "movies/" with "a.gmv" both give
    // "movies/a.gmv".
    const char last = parent.ToCStr()[parent.GetSize() - 1];
    *out = (last == '/' || last == '\\') ? parent + location.Url : parent + "/" + location.Url;
}
