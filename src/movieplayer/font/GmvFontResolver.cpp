/*
 * Resolves a font request (a name plus style and device bits) to a reference-counted font handle.
 * It tries, in order: an IME override, the resolver's cache, the movie's own fonts and imports,
 * the font map, the font library, the system font provider, and finally the library with the
 * device bit dropped. CreateFontHandle splits comma lists, FindOrCreateHandle adds the faux-style
 * and glyphless fallbacks, and FindFontHandle runs the ordered search, restarting once without the
 * device bit. Handles are cached only when no search log is passed, because handles made for a log
 * get no owner. Provider fonts are shared across movies by being keyed in a resource table.
 */
#include "movieplayer/font/GmvFontResolver.h"

#include <cstring>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontProvider.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvResourceTable.h"

namespace {

// Bit 0x1 is italic and 0x2 is bold, as GetFlagsText reads them; masking with this keeps only the
// style.
constexpr uint32_t kStyleMask = 0x3;
// The device-font request bit; a device request that finds nothing is searched again without it.
constexpr uint32_t kDevice = 0x10;
// The longest comma-list entry copied into a stack buffer; the buffer has one byte more for the
// terminator.
constexpr size_t kMaxListName = 126;

// The key a provider font lives under in the resource library.
class GmvFontProviderKey : public GRefCountImpl {
public:
    // Stores the name lower-cased and only the style bits, so "Arial" bold with the device bit and
    // "ARIAL" bold give the same key for one provider.
    GmvFontProviderKey(GmvFontProvider* provider, const char* name, uint32_t style)
        : provider_(provider), name_(GString(name).ToLower()), style_(style & kStyleMask) {
        // The key keeps the provider alive for as long as the key lives, and the destructor
        // releases it.
        provider_->AddRef();
    }
    ~GmvFontProviderKey() override { provider_->Release(); }

    uint32_t Hash() const {
        const uintptr_t p = reinterpret_cast<uintptr_t>(provider_);
        // XORs the case-insensitive name hash, the provider pointer folded to 32 bits and the
        // style, so keys differing in any of the three usually hash apart.
        return GString::HashCaseInsensitive(name_.ToCStr(), name_.GetSize()) ^ uint32_t(p ^ (p >> 32)) ^ style_;
    }
    bool Same(const GmvFontProviderKey& o) const {
        // Equality needs the same provider object, the same style bits and the same lower-cased
        // name.
        return provider_ == o.provider_ && style_ == o.style_ && name_.Equals(o.name_);
    }

private:
    GmvFontProvider* provider_;
    GString name_;
    uint32_t style_;
};

// Adapts GmvFontProviderKey to the resource table's type-erased key, where the key data is a
// pointer to a GmvFontProviderKey.
class ProviderKeyInterface : public GmvKeyInterface {
public:
    static const ProviderKeyInterface& Instance() {
        // A single shared instance, so SameKey can tell provider keys from other key kinds by
        // comparing interface pointers.
        static const ProviderKeyInterface i;
        return i;
    }
    void AddRef(uintptr_t data) const override { Key(data)->AddRef(); }
    void Release(uintptr_t data) const override { Key(data)->Release(); }
    uint32_t HashOf(uintptr_t data) const override { return Key(data)->Hash(); }
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override {
        // Keys of another interface never match, which also keeps Key() from being applied to
        // foreign data.
        return other.GetKeyInterface() == this && Key(data)->Same(*Key(other.GetKeyData()));
    }

private:
    static GmvFontProviderKey* Key(uintptr_t data) { return reinterpret_cast<GmvFontProviderKey*>(data); }
};

GmvFontResource* AsFontResource(GmvResource* r) {
    // Checks the type code before downcasting; a null pointer or any other resource type yields
    // null.
    return r && r->GetResourceTypeCode() == GmvFontResource::kTypeCode ? static_cast<GmvFontResource*>(r) : nullptr;
}

// One line of the movie's own font search: the template's "{0}", "{1}" and "{2}" take the
// arguments, and the line is cut where the formatter's 1024-byte buffer ends.
void AddMovieSearchLine(GmvFontSearchLog* log, const char* format, std::initializer_list<const char*> args) {
    char line[1024];
    GmvMessageFormatter f(line, sizeof line);
    f.Parse(format);
    // Null arguments are bound as empty strings, so every placeholder still gets text.
    for (const char* a : args) f.BindString(a ? a : "");
    f.Finalize();
    log->AddLine(line);
}

// The lines of the movie's own font search.
void WriteMovieSearch(GmvFontSearchLog* log, const char* name, const char* flagsText, const GmvFontSearch& info,
                      bool haveFontLib) {
    // The three own-font outcomes end with a single line; every other status falls through to the
    // import and export lines.
    switch (info.Status) {
    case GmvFontSearch::Font_Own:
        AddMovieSearchLine(log, "Movie resource: \"{0}\" {1} found.", {name, flagsText});
        return;
    case GmvFontSearch::Font_OwnStyleMissing:
        AddMovieSearchLine(log, "Movie resource: \"{0}\" {1} found, requires faux", {name, flagsText});
        return;
    case GmvFontSearch::Font_OwnPlaceholder:
        AddMovieSearchLine(log, "Movie resource: \"{0}\" {1} ref found, requires FontLib/Map/Provider.",
                           {name, flagsText});
        return;
    default: break;
    }
    AddMovieSearchLine(log, "Movie resource: \"{0}\" {1} not found.", {name, flagsText});
    // An import that delegates to the font library is reported as a plain import found at FoundUrl
    // when no library is installed.
    const bool fromFontLib = info.Status == GmvFontSearch::Font_FromFontLibraryImport;
    if (info.Status == GmvFontSearch::Font_FromImport || (fromFontLib && !haveFontLib)) {
        AddMovieSearchLine(log, "Imports       : \"{0}\" {1} found in \"{2}\".",
                           {name, flagsText, info.FoundUrl.ToCStr()});
        return;
    }
    if (fromFontLib) {
        AddMovieSearchLine(log, "Imports       : \"{0}\" {1} import delegates to font library.", {name, flagsText});
        return;
    }
    AddMovieSearchLine(log, "Imports       : \"{0}\" {1} not found.", {name, flagsText});
    // Lists every URL searched for imports, each quoted and comma-separated, e.g. "a.swf",
    // "b.swf".
    if (!info.SearchedUrls.IsEmpty()) {
        GString list;
        for (size_t i = 0; i < info.SearchedUrls.GetSize(); ++i) {
            if (i) list += ", ";
            list += "\"";
            list += info.SearchedUrls[i];
            list += "\"";
        }
        AddMovieSearchLine(log, "              : {0}.", {list.ToCStr()});
    }
    // The last line reports whether the movie exports the font.
    AddMovieSearchLine(log,
                       info.Status == GmvFontSearch::Font_Exported ? "Exported      : \"{0}\" {1} found."
                                                                   : "Exported      : \"{0}\" {1} not found.",
                       {name, flagsText});
}

}  // namespace

// ---- Search log ----

void GmvFontSearchLog::AddLine(const char* text) {
    // Indents three blanks per Level, so nested search steps show as deeper lines.
    for (int32_t i = 0; i < Level; ++i) Text += "   ";
    Text += text ? text : "";
    Text += "\n";
}

// Joins the pieces with no separator between them.
void GmvFontSearchLog::AddLine(std::initializer_list<const char*> pieces) {
    GString line;
    for (const char* p : pieces)
        if (p) line += p;
    AddLine(line.ToCStr());
}

// ---- Resolver ----

GmvFontResolver::GmvFontResolver(GmvMovieBinding* movie, GmvFontStates* states, GmvResourceTable* resourceLib)
    : movie_(movie), resourceLib_(resourceLib), states_(states) {
    // Each non-null collaborator is held for the resolver's life, and the destructor releases them
    // in reverse order.
    if (movie_) movie_->AddRef();
    if (resourceLib_) resourceLib_->AddRef();
    if (states_) states_->AddRef();
    // The empty font exists from construction, so GetEmptyFontHandle can answer before any search
    // has run.
    CreateEmptyFont();
}

GmvFontResolver::~GmvFontResolver() {
    if (imeFont_) imeFont_->Release();
    if (emptyFont_) emptyFont_->Release();
    // Cached handles are detached before the states, library and movie are released.
    CleanCache();
    if (states_) states_->Release();
    if (resourceLib_) resourceLib_->Release();
    if (movie_) movie_->Release();
}

void GmvFontResolver::CreateEmptyFont() {
    auto* font = new GmvFontData;
    // The resource is built with no binding; once it has taken its own reference to the font, the
    // creator's reference is dropped.
    auto* resource = font ? new GmvFontResource(font, static_cast<GmvMovieBinding*>(nullptr)) : nullptr;
    if (font) font->Release();
    if (emptyFont_) emptyFont_->Release();
    // The empty handle gets no owner, so it is never added to the cache, and RemoveHandle ignores
    // it.
    emptyFont_ = resource ? new GmvFontHandle(nullptr, resource, 0, 1.0f, nullptr, nullptr) : nullptr;
    if (resource) resource->Release();
}

GmvFontHandle* GmvFontResolver::GetEmptyFontHandle() {
    if (emptyFont_) emptyFont_->AddRef();
    return emptyFont_;
}

// Adding the reference before releasing keeps the handle alive when the same handle is set again.
void GmvFontResolver::SetIMECandidateFont(GmvFontHandle* handle) {
    if (handle) handle->AddRef();
    if (imeFont_) imeFont_->Release();
    imeFont_ = handle;
}

void GmvFontResolver::CleanCache() {
    // Each cached handle's owner is cleared before the table empties, so handles held elsewhere no
    // longer refer to this resolver.
    for (int i = cache_.Begin(); i != cache_.End(); i = cache_.Next(i)) cache_.ItemAt(i)->SetOwner(nullptr);
    cache_.Clear();
}

void GmvFontResolver::RemoveHandle(GmvFontHandle* handle) {
    if (handle == emptyFont_) return;
    // Matches by pointer identity through CacheMatch, using the handle's own hash to find its
    // bucket.
    cache_.RemoveWithHash(static_cast<const GmvFontHandle*>(handle), handle->HashKey());
}

GmvFontHandle* GmvFontResolver::FindInCache(const char* name, uint32_t flags) {
    if (cache_.Empty()) return nullptr;
    // The RequestKey is hashed with GmvFontHandle::HashKey(name, flags), the same hash stored
    // handles report, so a request finds the handle made for it.
    GmvFontHandle** h = cache_.Find(RequestKey{name, flags});
    return h ? *h : nullptr;
}

void GmvFontResolver::AddToCache(GmvFontHandle* handle) {
    // A handle the cache cannot take simply stays outside it, without an owner.
    if (!cache_.Add(handle)) handle->SetOwner(nullptr);
}

GmvFontHandle* GmvFontResolver::NewHandle(GmvFontResource* resource, uint32_t extraFlags, GmvMovieBinding* source,
                                          float scale, const char* requestedName, GmvFontSearchLog* log) {
    // With a log, the handle gets no owner, so it never reaches the cache and a logged search
    // leaves the cache unchanged.
    return new GmvFontHandle(log ? nullptr : this, resource, extraFlags, scale, requestedName, source);
}

GmvResourceTable* GmvFontResolver::ProviderTable() const {
    // The movie's own library when it lives in one, else the resolver's.
    if (movie_ && movie_->GetLibrary()) return static_cast<GmvResourceTable*>(movie_->GetLibrary());
    return resourceLib_;
}

const char* GmvFontResolver::GetFlagsText(uint32_t flags) {
    // Flag 0x10 selects the variants ending in ",Device"; e.g. 0x13 gives "[Bold,Italic,Device]"
    // and 0 gives "".
    const bool bold = flags & 0x2, italic = flags & 0x1;
    if (flags & kDevice) {
        if (bold && italic) return "[Bold,Italic,Device]";
        if (bold) return "[Bold,Device]";
        if (italic) return "[Italic,Device]";
        return "[Device]";
    }
    if (bold && italic) return "[Bold,Italic]";
    if (bold) return "[Bold]";
    if (italic) return "[Italic]";
    return "";
}

GCountedRef<GmvFontResource> GmvFontResolver::FindProviderFont(const char* name, uint32_t flags,
                                                               GmvFontProvider* provider, GmvResourceTable* table) {
    // Without a table, the font is created on every call and not shared; with a table, the table
    // decides whether this call creates it.
    if (!provider || !name) return {};
    auto create = [&](const GmvIndirectRef& key) -> GCountedRef<GmvFontResource> {
        // The provider's new font is adopted, so the resource's reference is the only extra one.
        GCountedRef<GmvFont> font = GCountedRef<GmvFont>::Adopt(provider->CreateFont(name, flags));
        if (!font) return {};
        return GCountedRef<GmvFontResource>::Adopt(new GmvFontResource(font.Get(), key));
    };
    if (!table) return create(GmvIndirectRef());
    auto* keyData = new GmvFontProviderKey(provider, name, flags);
    if (!keyData) return {};
    const GmvIndirectRef key(&ProviderKeyInterface::Instance(), reinterpret_cast<uintptr_t>(keyData));
    keyData->Release();  // the key holds it now
    GmvResourceTicket ticket;
    // BindKey either hands back an existing or in-progress resource for this key, or a new slot
    // that this call must fill.
    switch (table->BindKey(&ticket, key)) {
    case GmvResourceTicket::Ticket_Resource:
    case GmvResourceTicket::Ticket_Waiting: {
        // The resource under the key may be of another type, in which case AsFontResource makes
        // the answer null.
        GCountedRef<GmvResource> r = GCountedRef<GmvResource>::Adopt(ticket.GetResource());
        return GCountedRef<GmvFontResource>(AsFontResource(r.Get()));
    }
    case GmvResourceTicket::Ticket_NewSlot: {
        GCountedRef<GmvFontResource> resource = create(key);
        // The pending slot is resolved with the new resource or failed, so other requests waiting
        // on the same key see the outcome.
        if (resource)
            ticket.GetPending()->Resolve(resource.Get());
        else
            ticket.GetPending()->Fail("");
        return resource;
    }
    default: return {};
    }
}

GmvFontHandle* GmvFontResolver::CreateFontHandle(const char* name, uint32_t flags, bool fontList,
                                                 GmvFontSearchLog* log) {
    if (!name) return nullptr;
    // A single name skips list parsing and is searched as given.
    if (!fontList) return FindOrCreateHandle(name, flags, log);
    const char* p = name;
    // Tries each entry before a comma in order and returns the first that resolves, skipping
    // entries longer than kMaxListName; e.g. "Arial,Verdana,_sans" tries "Arial", then "Verdana",
    // then "_sans".
    for (const char* comma = std::strchr(p, ','); comma; comma = std::strchr(p, ',')) {
        const size_t length = size_t(comma - p);
        if (length <= kMaxListName) {
            char one[kMaxListName + 1];
            std::memcpy(one, p, length);
            one[length] = 0;
            if (GmvFontHandle* h = FindOrCreateHandle(one, flags, log)) return h;
        }
        p = comma + 1;
    }
    // The text after the last comma, or the whole string when there is no comma, is searched with
    // no length limit.
    return FindOrCreateHandle(p, flags, log);
}

GmvFontHandle* GmvFontResolver::FindOrCreateHandle(const char* name, uint32_t flags, GmvFontSearchLog* log) {
    // The caller's log level is saved, so the nested lines below can indent freely and the level
    // is put back at the end.
    const int32_t level = log ? log->Level : 0;
    if (log) log->AddLine({"Searching for font: \"", name, "\" ", GetFlagsText(flags)});
    GCountedRef<GmvFontResource> glyphless;
    GmvFontHandle* handle = FindFontHandle(name, flags, &glyphless, log);
    const uint32_t style = flags & kStyleMask;
    // A styled request that found nothing retries with the plain face; a plain face that is found
    // is copied and given the style bits as extra flags for faux rendering.
    if (!handle && style) {
        if (log) {
            ++log->Level;
            log->AddLine({"Searching for font: \"", name, "\" ", GetFlagsText(flags & ~kStyleMask)});
        }
        GmvFontHandle* base = FindFontHandle(name, flags & ~kStyleMask, nullptr, log);
        if (base) {
            // The copy stands apart from the base, so releasing the base afterwards leaves the
            // styled handle alive.
            handle = new GmvFontHandle(*base);
            if (handle) {
                handle->AddExtraFlags(style);
                if (log)
                    log->AddLine({"Font \"", name, "\" ", GetFlagsText(flags), " will be generated from \"", name, "\"",
                                  GetFlagsText(flags & ~kStyleMask)});
                else if (handle->GetOwner())
                    AddToCache(handle);
            }
            base->Release();
        }
    }
    if (log) log->Level = level;
    // As a last resort, a movie font without glyphs that FindFontHandle set aside still yields a
    // handle, so text has a font to draw with.
    if (!handle && glyphless) {
        if (log) log->AddLine({"Empty font: \"", name, "\" is created"});
        handle = NewHandle(glyphless.Get(), 0, nullptr, 1.0f, name, log);
        if (handle && !log) AddToCache(handle);
    }
    if (!handle && log) log->AddLine("Font not found.");
    return handle;
}

GmvFontHandle* GmvFontResolver::FindFontHandle(const char* name, uint32_t flags,
                                               GCountedRef<GmvFontResource>* glyphless, GmvFontSearchLog* log) {
    if (!name) return nullptr;
    // The IME candidate font answers any request whose name matches its own case-insensitively,
    // whatever the flags.
    if (imeFont_ && GString::CompareNoCase(imeFont_->GetName().ToCStr(), name) == 0) {
        imeFont_->AddRef();
        return imeFont_;
    }
    GmvFontLib* lib = states_ ? states_->GetFontLib() : nullptr;
    GmvFontMap* map = states_ ? states_->GetFontMap() : nullptr;
    GmvFontProvider* provider = states_ ? states_->GetFontProvider() : nullptr;
    // Counts the levels this call added to the log, so finish removes exactly those on every exit
    // path.
    int32_t raised = 0;
    auto finish = [&](GmvFontHandle* h) {
        if (log) log->Level -= raised;
        return h;
    };
    // Runs once, or twice for a device request that found nothing; the second pass clears the
    // device bit, the library and the provider.
    for (bool firstPass = true;; firstPass = false) {
        if (log) {
            ++log->Level;
            ++raised;
        } else if (GmvFontHandle* cached = FindInCache(name, flags)) {
            cached->AddRef();
            return cached;
        }
        const char* flagsText = GetFlagsText(flags);
        GmvFontHandle* handle = nullptr;

        // The movie's own fonts, its imports and exports.
        GmvFontSearch info;
        // Search details are asked for only when a log will print them.
        GCountedRef<GmvResource> found = movie_ ? movie_->GetFontResource(name, flags, log ? &info : nullptr)
                                                : GCountedRef<GmvResource>();
        if (log) WriteMovieSearch(log, name, flagsText, info, lib != nullptr);
        GmvFontResource* own = AsFontResource(found.Get());
        // Placeholder fonts are references to be satisfied elsewhere, so they fall through to the
        // map, the library and the provider.
        if (own && own->GetFont() && !(own->GetFont()->GetFontFlags() & GmvFont::Font_Placeholder)) {
            // A bold or italic request for a font without glyphs returns null at once, before the
            // map or the library are tried, leaving the glyphless resource to FindOrCreateHandle's
            // fallbacks.
            if ((flags & kStyleMask) && !own->GetFont()->HasGlyphs()) {
                if (glyphless) *glyphless = GCountedRef<GmvFontResource>(own);
                return finish(nullptr);
            }
            handle = NewHandle(own, 0, nullptr, 1.0f, name, log);
        }

        float scale = 1.0f;
        GString searchName(name);
        uint32_t searchFlags = flags;
        uint32_t mapStyle = 0;
        bool done = handle != nullptr;

        // The font map.
        if (!done && map && map->GetFontMapping(&scratch_, name)) {
            searchName = scratch_.NewName;
            const uint32_t entry = scratch_.Flags;
            // With an entry other than Map_KeepStyle, the entry's bits outside 0x0C replace the
            // requested style, while the other requested bits stay; e.g. entry 0x06 with flags
            // 0x12 gives (0x06 & ~0x0C) | 0x10 = 0x12.
            searchFlags = entry == GmvFontMap::Map_KeepStyle ? flags : ((entry & ~0x0Cu) | (flags & ~kStyleMask));
            scale = scratch_.Scale;
            // Bits 2 and 3 of the entry, shifted down, give a style to add on top, ORed with the
            // entry's Map_CarryOver bit; for entry 0x06, (0x06 >> 2) & 3 gives 1, italic.
            mapStyle = ((entry & 0x0C) ? ((entry >> 2) & kStyleMask) : 0) | (entry & GmvFontMap::Map_CarryOver);
            if (log) {
                log->AddLine({"Applying GmvFontMap: \"", name, "\"  mapped to \"", searchName.ToCStr(), "\"",
                              GetFlagsText(searchFlags)});
            } else {
                // Without a log, looks for a cached handle under the mapped name and then under
                // the requested name, using the mapped flags. A match at the same scale is
                // returned as it is; otherwise a new handle on that font at the mapped scale
                // replaces the current one, and a later hit overrides an earlier one.
                for (const char* lookup : {searchName.ToCStr(), name}) {
                    GmvFontHandle* h = FindInCache(lookup, searchFlags);
                    if (!h) continue;
                    if (h->GetScale() == scale) {
                        if (handle) handle->Release();
                        h->AddRef();
                        return h;
                    }
                    GmvFontHandle* scaled = NewHandle(h->GetFontResource(), flags, h->GetSourceMovie(), scale, name, log);
                    if (scaled) {
                        if (handle) handle->Release();
                        handle = scaled;
                    }
                }
                done = handle != nullptr;
            }
        }

        // The font library.
        if (!done && lib) {
            GmvFontLib::FontResult r;
            if (lib->FindFont(&r, searchName.ToCStr(), searchFlags, movie_, states_, resourceLib_)) {
                // When the map added a style, looks up the cache under the requested name and
                // mapStyle, and otherwise makes a handle that carries mapStyle as extra flags.
                if (mapStyle) {
                    if (GmvFontHandle* h = FindInCache(name, mapStyle)) {
                        h->AddRef();
                        return finish(h);
                    }
                    handle = NewHandle(r.Resource.Get(), mapStyle, r.Movie.Get(), scale, name, log);
                    if (log) log->AddLine({"Searching GmvFontLib: \"", name, "\" ", GetFlagsText(mapStyle), " found."});
                } else {
                    handle = NewHandle(r.Resource.Get(), 0, r.Movie.Get(), scale, name, log);
                    if (log)
                        log->AddLine({"Searching GmvFontLib: \"", searchName.ToCStr(), "\" ", GetFlagsText(searchFlags),
                                      " found."});
                }
            } else if (log) {
                log->AddLine({"Searching GmvFontLib: \"", searchName.ToCStr(), "\" ", GetFlagsText(searchFlags),
                              " not found."});
            }
            done = handle != nullptr;
        }

        // The system font provider.
        if (!done) {
            if (firstPass && log && !lib && info.Status == GmvFontSearch::Font_OwnPlaceholder)
                log->AddLine("GmvFontLib not installed.");
            if (provider) {
                GCountedRef<GmvFontResource> r =
                    FindProviderFont(searchName.ToCStr(), searchFlags, provider, ProviderTable());
                if (r) handle = NewHandle(r.Get(), 0, nullptr, scale, name, log);
                if (log)
                    log->AddLine({"Searching GmvFontProvider: \"", searchName.ToCStr(), "\" ", GetFlagsText(searchFlags),
                                  r ? " found." : " not found."});
            }
            done = handle != nullptr;
        }

        // The library again, its device fonts included.
        if (!done) {
            if (firstPass && log && !provider && info.Status == GmvFontSearch::Font_OwnPlaceholder)
                log->AddLine("GmvFontProvider not installed.");
            // Only device requests reach this: the library is searched without the device bit and
            // without the resource library, and the handle gets kDevice back as an extra flag.
            if (lib && (searchFlags & kDevice)) {
                GmvFontLib::FontResult r;
                const uint32_t plain = searchFlags & ~kDevice;
                if (lib->FindFont(&r, searchName.ToCStr(), plain, movie_, states_, nullptr))
                    handle = NewHandle(r.Resource.Get(), kDevice, r.Movie.Get(), scale, name, log);
                if (log)
                    log->AddLine({"Searching GmvFontLib without [Device] flag: \"", searchName.ToCStr(), "\" ",
                                  GetFlagsText(plain), handle ? " found." : " not found."});
            }
        }

        if (handle) {
            // Found handles are cached only when made without a log, since only those have an
            // owner.
            if (!log && handle->GetOwner()) AddToCache(handle);
            return finish(handle);
        }
        // A non-device request ends here with null, though FindOrCreateHandle may still apply its
        // fallbacks.
        if (!(flags & kDevice)) return finish(nullptr);
        // Nothing satisfied the device request: search again without it, in the movie and
        // the map only.
        if (log) log->AddLine("Searching again without [Device] flag:");
        flags &= ~kDevice;
        lib = nullptr;
        provider = nullptr;
    }
}
