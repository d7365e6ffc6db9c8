#pragma once
// The font library (state type 19): font movies whose fonts any movie may use when it does
// not carry them itself. The application adds its font movies at start-up; the font search
// asks it on every cache miss. A font found is bound for the movie that asked, with that
// movie's loader and font states, so that the font's images and imports resolve as the
// requester's own would.
#include <cstdint>
#include <set>
#include <string>

#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvFontResource;
class GmvFontStates;
class GmvResourceTable;

class GmvFontLib : public GmvStateRefBase {
public:
    // A font the library found: the font movie as bound for the requester, and its resource.
    struct FontResult {
        GCountedRef<GmvMovieBinding> Movie;
        GCountedRef<GmvFontResource> Resource;
    };

    GmvFontLib() : GmvStateRefBase(State_FontLib) {}
    ~GmvFontLib() override;

    // Keeps the movie's definition. Nothing for a null movie. With `pin`, a movie its
    // resource library holds stays loaded as long as that library.
    void AddFontsFrom(GmvMovieBinding* movie, bool pin);
    size_t GetMovieCount() const { return movies_.GetSize(); }
    // The names of every library movie's fonts, each once (once their movie has loaded).
    void AddFontNamesTo(std::set<std::string>* names);

    // The first font, in the order the movies were added and each movie declared its fonts,
    // whose name equals `name` ignoring case and whose style fits `flags`: bold and italic
    // exactly, the device bit only when asked, the code page only when one is asked. Its
    // movie is bound with the requester's loader, `states` and the requester's load flags
    // (waiting for the whole binding); without a requester, with a loader over
    // `resourceLib` that has the file opener, zlib and JPEG states of `states` (false when
    // there is no resource library).
    virtual bool FindFont(FontResult* out, const char* name, uint32_t flags, GmvMovieBinding* requester,
                          GmvFontStates* states, GmvResourceTable* resourceLib);

private:
    GCountedRef<GmvMovieBinding> BindFontMovie(GmvMovieDefinition* definition, GmvMovieBinding* requester,
                                               GmvFontStates* states, GmvResourceTable* resourceLib) const;

    GmvArrayStorage<GmvMovieDefinition*> movies_;
};
