// The font search of a movie root over real movies (made by the SWF writer and read by the
// loader), the font map, the font library and the system font provider.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontMap.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvResourceTable.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/text/GmvTextCharFormat.h"

namespace {

using loadtest::Build;
using loadtest::MemoryOpener;
using loadtest::MovieOf;
using loadtest::Own;
using loadtest::RecordingLog;

swf::Tag Font(uint16_t id, const std::string& name, bool bold = false, bool ansi = false, bool glyphs = true) {
    swf::FontTag f = fonttest::DejaVuSubset(2, id, {'a', 'b', 'c'});
    f.name = name;
    f.bold = bold;
    f.ansi = ansi;
    if (!glyphs) f.glyphs.clear();
    return swf::DefineFont2(f);
}

class GmvFontResolverTest : public loadtest::LoadTest {
protected:
    // Builds three in-memory movies and loads two of them, fills a font library, font map and
    // system provider into one states object, and makes a resolver for main that searches main's
    // own fonts before the states' sources.
    void SetUp() override {
        loadtest::LoadTest::SetUp();
        opener = Own(new MemoryOpener);
        loader = std::make_unique<GmvLoader>(opener.Get(), Own(new GmvZlibState).Get(), nullptr);
        log = Own(new RecordingLog);
        loader->AssignState(State_Log, log.Get());
        // shared.swf exports its font 10 as "Shared" and main.swf imports that name as id 20, so a
        // "Shared" request is answered through main's imports.
        Add("shared.swf", {Font(10, "Shared"), swf::ExportAssets({{10, "Shared"}})});
        // main.swf holds a plain "Movie Font", a bold glyphless "Bare", an ansi "CP Font" used by
        // the code-page cases, and a bold, glyphless font with an empty name that
        // FauxStylesAndTheEmptyFont looks up by "".
        Add("main.swf", {Font(1, "Movie Font"), Font(2, "Bare", true, false, false), Font(3, "CP Font", false, true),
                         Font(4, "", true, false, false),
                         swf::ImportAssets("shared.swf", {{20, "Shared"}})});
        // Two faces share the name "LibFont", plain and bold, so a library lookup picks the face
        // by style.
        Add("fonts.swf", {Font(1, "LibFont"), Font(2, "LibFont", true)});
        main = loader->LoadMovie("main.swf", 3);
        fontMovie = loader->LoadMovie("fonts.swf", 3);
        // On failure the recorded loader log is printed, which is where a bad import or tag shows
        // up.
        ASSERT_TRUE(main && fontMovie) << log->All();

        fontLib = Own(new GmvFontLib);
        // Only fontMovie is added, and the null call leaves the count at one, as the next check
        // expects.
        fontLib->AddFontsFrom(fontMovie.Get(), false);
        fontLib->AddFontsFrom(nullptr, true);
        EXPECT_EQ(fontLib->GetMovieCount(), 1u);
        fontMap = Own(new GmvFontMap);
        // The flags given here decide the style of the library hit: 0x10 keeps the requested
        // style, 0x2 replaces it with bold, 0x8 turns into the engine's faux bold, and the 1.5
        // scale of "$Scaled" reaches the handle's GetScale.
        EXPECT_TRUE(fontMap->MapFont("$NormalFont", "LibFont", 0x10));
        EXPECT_TRUE(fontMap->MapFont("$BoldFont", "LibFont", 0x2));
        EXPECT_TRUE(fontMap->MapFont("$FauxFont", "LibFont", 0x8));
        EXPECT_TRUE(fontMap->MapFont("$Scaled", "LibFont", 0x10, 1.5f));
        provider = Own(new GmvWin32FontProvider(plat::GetDC(nullptr)));
        // The resource table of this library is the one the resolver binds library fonts in when
        // it has no movie, and FindFont needs one when it gets no requester.
        library = Own(new GmvResourceLibrary(true));
        states = Own(new GmvFontStates);
        // The states object is the resolver's only way to the library, map and provider, so it
        // must be set before the resolver is made; the fourth argument, a log, stays empty here.
        states->SetStates(fontLib.Get(), fontMap.Get(), provider.Get(), nullptr);
        resolver = Own(new GmvFontResolver(main.Get(), states.Get(), library->GetTable()));
    }
    // The resolver and states, which were given main and the font sources, are dropped before
    // those sources and movies, and the loader before the opener it reads from.
    void TearDown() override {
        resolver.Clear();
        states.Clear();
        fontLib.Clear();
        fontMap.Clear();
        provider.Clear();
        main.Clear();
        fontMovie.Clear();
        library.Clear();
        loader.reset();
        opener.Clear();
        log.Clear();
        loadtest::LoadTest::TearDown();
    }
    // Every movie ends with one ShowFrame and is stored uncompressed (FWS) under its path,
    // replacing any earlier file of that path.
    void Add(const std::string& path, std::vector<swf::Tag> tags) {
        tags.push_back(swf::ShowFrameTag());
        opener->files[path] = Build(MovieOf(swf::Signature::FWS, std::move(tags)));
    }
    // Own adopts the reference CreateFontHandle returns; list makes the name a comma-separated
    // list, and a non-null search log makes the resolver hand out a fresh, uncached handle.
    GCountedRef<GmvFontHandle> Find(const char* name, uint32_t flags, bool list = false, GmvFontSearchLog* l = nullptr) {
        return Own(resolver->CreateFontHandle(name, flags, list, l));
    }

    GCountedRef<MemoryOpener> opener;
    GCountedRef<RecordingLog> log;
    std::unique_ptr<GmvLoader> loader;
    GCountedRef<GmvMovieBinding> main, fontMovie;
    GCountedRef<GmvFontLib> fontLib;
    GCountedRef<GmvFontMap> fontMap;
    GCountedRef<GmvWin32FontProvider> provider;
    GCountedRef<GmvResourceLibrary> library;
    GCountedRef<GmvFontStates> states;
    GCountedRef<GmvFontResolver> resolver;
};

TEST_F(GmvFontResolverTest, SearchesTheSourcesInOrder) {
    enum Source { Movie, Library, Provider, None };
    struct Case {
        const char* name;
        uint32_t flags;
        bool list;
        Source source;
        const char* fontName;
        uint32_t fontStyle;  // the font's own bold and italic
        uint32_t extra;      // the style the engine adds, or 0x10 for a library font found for a device request
        float scale;
    };
    const Case cases[] = {
        {"Movie Font", 0, false, Movie, "Movie Font", 0, 0, 1.0f},
        {"movie font", 0, false, Movie, "Movie Font", 0, 0, 1.0f},
        {"Shared", 0, false, Movie, "Shared", 0, 0, 1.0f},  // imported
        {"$NormalFont", 0, false, Library, "LibFont", 0, 0, 1.0f},
        {"$NormalFont", 0x2, false, Library, "LibFont", 0x2, 0, 1.0f},  // 0x10 keeps the requested style
        {"$BoldFont", 0, false, Library, "LibFont", 0x2, 0, 1.0f},      // the entry's bold replaces it
        {"$FauxFont", 0, false, Library, "LibFont", 0, 0x2, 1.0f},      // 0x8: faux bold
        {"$Scaled", 0, false, Library, "LibFont", 0, 0, 1.5f},
        {"LibFont", 0x2, false, Library, "LibFont", 0x2, 0, 1.0f},
        {"DejaVu Sans", 0, false, Provider, "DejaVu Sans", 0, 0, 1.0f},
        {"NanumGothic", 0x2, false, Provider, "NanumGothic", 0x2, 0, 1.0f},
        // Device requests: only system fonts, else the library's font marked as device, else
        // the second pass without the device bit.
        {"DejaVu Sans", 0x10, false, Provider, "DejaVu Sans", 0, 0, 1.0f},
        {"LibFont", 0x10, false, Library, "LibFont", 0, 0x10, 1.0f},
        {"Movie Font", 0x10, false, Movie, "Movie Font", 0, 0, 1.0f},
        // Code pages: a request with one takes only fonts of that code page.
        {"CP Font", 0x100, false, Movie, "CP Font", 0, 0, 1.0f},
        {"CP Font", 0, false, Movie, "CP Font", 0, 0, 1.0f},
        {"CP Font", 0x200, false, None, "", 0, 0, 0},
        // Lists: each name up to its comma as it stands, blanks included.
        {"Nothing,Movie Font", 0, true, Movie, "Movie Font", 0, 0, 1.0f},
        {"Nothing, Movie Font", 0, true, None, "", 0, 0, 0},
        {"Nowhere", 0, false, None, "", 0, 0, 0},
    };
    // The trace names the case by name and flags, since several names repeat with other flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        GCountedRef<GmvFontHandle> h = Find(c.name, c.flags, c.list);
        if (c.source == None) {
            EXPECT_FALSE(h);
            continue;
        }
        // ASSERT here ends the whole loop on the first missing handle, so later cases are not run
        // on a broken resolver.
        ASSERT_TRUE(h);
        GmvFont* font = h->GetFont();
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->GetName(), c.fontName);
        EXPECT_EQ(font->GetFontFlags() & 0x3u, c.fontStyle);
        EXPECT_EQ(h->GetExtraFlags(), c.extra);
        EXPECT_EQ(h->GetScale(), c.scale);
        // Bit 0x10 in the font's own flags is expected exactly on provider fonts, never on movie
        // or library fonts.
        EXPECT_EQ(bool(font->GetFontFlags() & 0x10), c.source == Provider);
        // A library font comes from the font movie as bound for the requester.
        EXPECT_EQ(h->GetSourceMovie() && h->GetSourceMovie()->GetDefinition() == fontMovie->GetDefinition(),
                  c.source == Library);
        // The requested name stays the handle's name.
        EXPECT_EQ(GString::CompareNoCase(h->GetName().ToCStr(), c.list ? c.fontName : c.name), 0);
    }
}

// A bold request on a plain movie face reuses that face with bold added as an extra flag, and an
// unnamed bold face with no glyphs is still returned as a handle.
TEST_F(GmvFontResolverTest, FauxStylesAndTheEmptyFont) {
    GCountedRef<GmvFontHandle> plain = Find("Movie Font", 0);
    GCountedRef<GmvFontHandle> bold = Find("Movie Font", 0x2);
    ASSERT_TRUE(plain && bold);
    // Faux bold does not make a new font: both handles point at the same GmvFont.
    EXPECT_EQ(bold->GetFont(), plain->GetFont());
    EXPECT_EQ(bold->GetExtraFlags(), 0x2u);
    EXPECT_EQ(Find("Movie Font", 0x2).Get(), bold.Get());  // cached under its style
    // A named font without glyphs is a placeholder the font library must fill: without one,
    // nothing.
    EXPECT_FALSE(Find("Bare", 0x2));
    // A bold font without glyphs that is no placeholder, and no plain face anywhere: a handle
    // on that font.
    GmvFontSearchLog l;
    // The empty name matches main's fourth font, the bold one with no glyphs and no name; the log
    // is printed when the search fails.
    GCountedRef<GmvFontHandle> bare = Find("", 0x2, false, &l);
    ASSERT_TRUE(bare) << l.Text.ToCStr();
    EXPECT_FALSE(bare->GetFont()->HasGlyphs());
    // The mask 0x43 checks that bold is set and that bits 0x1 and 0x40 are clear; the font's own
    // bold means no faux bold is added.
    EXPECT_EQ(bare->GetFont()->GetFontFlags() & 0x43u, 0x2u);
    EXPECT_EQ(bare->GetExtraFlags(), 0u);
    // The message must sit on a line of its own, between two newlines.
    EXPECT_NE(std::string(l.Text.ToCStr()).find("\nEmpty font: \"\" is created\n"), std::string::npos) << l.Text.ToCStr();
    GCountedRef<GmvFontHandle> cachedBare = Find("", 0x2);
    EXPECT_EQ(Find("", 0x2).Get(), cachedBare.Get());
    // The empty-font handle has a font without glyphs and belongs to no resolver cache.
    GCountedRef<GmvFontHandle> empty = Own(resolver->GetEmptyFontHandle());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->GetFont()->HasGlyphs());
    EXPECT_EQ(empty->GetOwner(), nullptr);
}

// Cached handles are keyed by name without regard to case and by style, and hold the resolver as
// owner; a lookup with a search log bypasses the cache entirely.
TEST_F(GmvFontResolverTest, CacheGivesOneHandleWithoutALogAndFreshOnesWithIt) {
    GCountedRef<GmvFontHandle> a = Find("DejaVu Sans", 0x2);
    GCountedRef<GmvFontHandle> b = Find("dejavu sans", 0x2);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetOwner(), resolver.Get());
    // The size noted here shows that the two logged lookups below add no cache entries.
    const size_t cached = resolver->GetCacheSize();
    GmvFontSearchLog l1, l2;
    GCountedRef<GmvFontHandle> c = Find("DejaVu Sans", 0x2, false, &l1);
    GCountedRef<GmvFontHandle> d = Find("DejaVu Sans", 0x2, false, &l2);
    ASSERT_TRUE(c && d);
    EXPECT_NE(c.Get(), a.Get());
    EXPECT_NE(c.Get(), d.Get());
    EXPECT_EQ(c->GetOwner(), nullptr);
    // Fresh handles still share the one provider font resource, because provider fonts are kept
    // per name and style outside the handle cache.
    EXPECT_EQ(c->GetFontResource(), a->GetFontResource());  // one provider font all the same
    EXPECT_EQ(resolver->GetCacheSize(), cached);
    // The same search writes the same log text each time.
    EXPECT_EQ(l1.Text, l2.Text);

    // A handle whose last reference goes leaves the cache.
    b.Clear();
    // a and b are one handle, so only after both are released does its cache entry go, one fewer
    // than before.
    a.Clear();
    EXPECT_EQ(resolver->GetCacheSize(), cached - 1);

    GCountedRef<GmvFontHandle> kept = Find("Movie Font", 0);
    ASSERT_TRUE(kept);
    // CleanCache empties the cache and detaches handles still held (owner becomes null) without
    // destroying them, so the next lookup builds a new handle.
    resolver->CleanCache();
    EXPECT_EQ(resolver->GetCacheSize(), 0u);
    EXPECT_EQ(kept->GetOwner(), nullptr);
    EXPECT_STREQ(kept->GetFont()->GetName(), "Movie Font");  // still valid
    GCountedRef<GmvFontHandle> again = Find("Movie Font", 0);
    EXPECT_NE(again.Get(), kept.Get());
}

// A missed bold search walks the movie's resources, its imports (naming each imported file), its
// exports, the font library and the provider, then repeats the whole walk one level deeper without
// the style before giving up.
TEST_F(GmvFontResolverTest, SearchLogOfAMiss) {
    GmvFontSearchLog l;
    EXPECT_FALSE(Find("Nowhere", 0x2, false, &l));
    const std::vector<std::string> expected = {
        "Searching for font: \"Nowhere\" [Bold]",
        "   Movie resource: \"Nowhere\" [Bold] not found.",
        "   Imports       : \"Nowhere\" [Bold] not found.",
        "                 : \"shared.swf\".",
        "   Exported      : \"Nowhere\" [Bold] not found.",
        "   Searching GmvFontLib: \"Nowhere\" [Bold] not found.",
        "   Searching GmvFontProvider: \"Nowhere\" [Bold] not found.",
        "   Searching for font: \"Nowhere\" ",
        "      Movie resource: \"Nowhere\"  not found.",
        "      Imports       : \"Nowhere\"  not found.",
        "                    : \"shared.swf\".",
        "      Exported      : \"Nowhere\"  not found.",
        "      Searching GmvFontLib: \"Nowhere\"  not found.",
        "      Searching GmvFontProvider: \"Nowhere\"  not found.",
        "Font not found.",
    };
    // Splits on newlines, keeping only lines that end with one; text after the last newline is not
    // compared.
    std::vector<std::string> lines;
    std::string text = l.Text.ToCStr();
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    EXPECT_EQ(lines, expected);
    // The nested search raises the log level and must bring it back to 0.
    EXPECT_EQ(l.Level, 0);
}

// For a device request on a movie font the library is tried without the device bit and fails, and
// the second pass without the bit finds the font in main's resources.
TEST_F(GmvFontResolverTest, SearchLogOfADeviceRequestAndOfAMapping) {
    GmvFontSearchLog l;
    GCountedRef<GmvFontHandle> h = Find("Movie Font", 0x10, false, &l);
    ASSERT_TRUE(h);
    const std::string text = l.Text.ToCStr();
    // An empty flag text leaves two blanks between the quoted name and "not found".
    EXPECT_NE(text.find("   Searching GmvFontLib without [Device] flag: \"Movie Font\"  not found.\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("   Searching again without [Device] flag:\n      Movie resource: \"Movie Font\"  found.\n"),
              std::string::npos)
        << text;
    GmvFontSearchLog m;
    // A mapping logs the new name, and the library search then shows [Bold], because the entry's
    // 0x8 turns the plain request into a bold one.
    GCountedRef<GmvFontHandle> mapped = Find("$FauxFont", 0, false, &m);
    ASSERT_TRUE(mapped);
    const std::string mt = m.Text.ToCStr();
    EXPECT_NE(mt.find("   Applying GmvFontMap: \"$FauxFont\"  mapped to \"LibFont\"\n"), std::string::npos) << mt;
    EXPECT_NE(mt.find("   Searching GmvFontLib: \"$FauxFont\" [Bold] found.\n"), std::string::npos) << mt;
}

TEST_F(GmvFontResolverTest, FlagTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x13, "[Bold,Italic,Device]"}, {0x12, "[Bold,Device]"}, {0x11, "[Italic,Device]"}, {0x10, "[Device]"},
        {0x3, "[Bold,Italic]"},         {0x2, "[Bold]"},         {0x1, "[Italic]"},         {0x0, ""},
        {0x100, ""},
    };
    // Only bits 0x1, 0x2 and 0x10 are named, always in the order Bold, Italic, Device; a request
    // with only other bits, such as 0x100, gives an empty text.
    for (const auto& [flags, text] : cases) EXPECT_STREQ(GmvFontResolver::GetFlagsText(flags), text) << flags;
}

TEST_F(GmvFontResolverTest, IMECandidateFontComesFirst) {
    // The IME candidate handle is answered before any search, matching its name without regard to
    // case and ignoring the requested bold style.
    GCountedRef<GmvFontHandle> ime = Own(new GmvFontHandle("IME", 0, 0, 1.0f, "$IMECandidateListFont"));
    resolver->SetIMECandidateFont(ime.Get());
    EXPECT_EQ(Find("$imecandidatelistfont", 0x2).Get(), ime.Get());
    // Cleared again so the resolver stops pointing at a handle this test owns.
    resolver->SetIMECandidateFont(nullptr);
}

// Two resolvers on movies sharing one resource table make their own handles, yet both get one
// provider font resource per name, regardless of case, and per style.
TEST_F(GmvFontResolverTest, ProviderFontIsCreatedOnceForEveryMovie) {
    // Both movies live in the loader's resource library.
    auto* table = static_cast<GmvResourceTable*>(main->GetLibrary());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(fontMovie->GetLibrary(), table);
    // This resolver gets no resource table of its own, only the movie and the states.
    GCountedRef<GmvFontResolver> other = Own(new GmvFontResolver(fontMovie.Get(), states.Get()));
    GCountedRef<GmvFontHandle> a = Find("NanumGothic", 0);
    GCountedRef<GmvFontHandle> b = Own(other->CreateFontHandle("NANUMGOTHIC", 0));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetFontResource(), b->GetFontResource());
    // Another style is another font.
    GCountedRef<GmvFontHandle> bold = Own(other->CreateFontHandle("NanumGothic", 0x2));
    ASSERT_TRUE(bold);
    EXPECT_NE(bold->GetFontResource(), a->GetFontResource());
    // The shared font lives as long as anybody holds it.
    GCountedRef<GmvFontResource> direct =
        GmvFontResolver::FindProviderFont("nanumgothic", 0x10, provider.Get(), table);
    EXPECT_EQ(direct.Get(), a->GetFontResource());
}

TEST_F(GmvFontResolverTest, MapAndLibraryRules) {
    // A second mapping of the same name in other case is refused and the first is kept, as is a
    // null name.
    EXPECT_TRUE(fontMap->MapFont("$NormalFontBold", "First", 2));
    EXPECT_FALSE(fontMap->MapFont("$normalfontbold", "Second", 3));
    EXPECT_FALSE(fontMap->MapFont(nullptr, "x"));
    GmvFontMap::Mapping m;
    ASSERT_TRUE(fontMap->GetFontMapping(&m, "$NORMALFONTBOLD"));
    EXPECT_STREQ(m.NewName.ToCStr(), "First");
    EXPECT_EQ(m.Flags, 2u);
    EXPECT_FALSE(fontMap->GetFontMapping(&m, "$Other"));

    GmvFontLib::FontResult r;
    // The library matches "libfont" without regard to case and answers with a binding of the font
    // movie, not fontMovie itself, holding the bold face.
    EXPECT_TRUE(fontLib->FindFont(&r, "libfont", 0x2, main.Get(), states.Get(), nullptr));
    ASSERT_TRUE(r.Movie);
    EXPECT_EQ(r.Movie->GetDefinition(), fontMovie->GetDefinition());
    EXPECT_EQ(r.Resource->GetFont()->GetFontFlags() & 0x3u, 0x2u);
    // no italic face: the style must match exactly
    EXPECT_FALSE(fontLib->FindFont(&r, "LibFont", 0x1, main.Get(), states.Get(), nullptr));
    // A device request never matches a library face and leaves r.Movie empty.
    EXPECT_FALSE(fontLib->FindFont(&r, "LibFont", 0x10, main.Get(), states.Get(), nullptr));
    EXPECT_FALSE(r.Movie);
}

TEST_F(GmvFontResolverTest, LibraryBindsTheFontMovieForEachRequester) {
    // A second requester, loaded through another loader with other load flags.
    auto otherOpener = Own(new MemoryOpener);
    otherOpener->files["other.swf"] = opener->files["main.swf"];
    otherOpener->files["shared.swf"] = opener->files["shared.swf"];
    // A second loader with its own opener holding copies of main.swf and shared.swf gives a
    // requester with another loader core.
    GmvLoader otherLoader(otherOpener.Get(), Own(new GmvZlibState).Get(), nullptr);
    otherLoader.AssignState(State_Log, log.Get());
    GCountedRef<GmvMovieBinding> other = otherLoader.LoadMovie("other.swf", 0x2);
    ASSERT_TRUE(other) << log->All();

    // Loaded with 0x2, this requester lacks bit 0x1, so the expectation below shows the library
    // adding that bit to the requester's flags.
    EXPECT_EQ(other->GetBindingData()->GetLoadFlags() & 0x1u, 0u);
    GmvMovieBinding* const requesters[] = {main.Get(), other.Get()};
    GCountedRef<GmvMovieBinding> bound[2];
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        GmvFontLib::FontResult r;
        ASSERT_TRUE(fontLib->FindFont(&r, "LibFont", 0x2, requesters[i], states.Get(), nullptr)) << log->All();
        ASSERT_TRUE(r.Movie && r.Resource);
        // Each requester gets a new binding of the font movie's definition made through its own
        // loader core.
        EXPECT_NE(r.Movie.Get(), fontMovie.Get());
        EXPECT_EQ(r.Movie->GetDefinition(), fontMovie->GetDefinition());
        EXPECT_EQ(r.Movie->GetLoaderCore(), requesters[i]->GetLoaderCore());
        // The requester's load flags, waiting for the whole binding.
        EXPECT_EQ(r.Movie->GetBindingData()->GetLoadFlags(), requesters[i]->GetBindingData()->GetLoadFlags() | 0x1u);
        EXPECT_EQ(r.Movie->GetBindState(), 0x302u);
        EXPECT_STREQ(r.Resource->GetFont()->GetName(), "LibFont");
        EXPECT_EQ(r.Resource->GetFont()->GetFontFlags() & 0x3u, 0x2u);
        // The same requester and states get the binding made the first time.
        GmvFontLib::FontResult again;
        // A repeat lookup, in other case and with a plain style, reuses the binding made the first
        // time for that requester and states.
        ASSERT_TRUE(fontLib->FindFont(&again, "libfont", 0, requesters[i], states.Get(), nullptr));
        EXPECT_EQ(again.Movie.Get(), r.Movie.Get());
        bound[i] = r.Movie;
    }
    EXPECT_NE(bound[0].Get(), bound[1].Get());
    // Separate bindings for both requesters, yet fonts.swf is opened only once, as the definition
    // is shared.
    EXPECT_EQ(opener->OpenCount("fonts.swf"), 1);

    // Without a requester the font movie is bound in the resource library given, and there
    // must be one.
    GmvFontLib::FontResult r;
    // No requester and no resource table: the lookup fails and leaves no movie.
    EXPECT_FALSE(fontLib->FindFont(&r, "LibFont", 0, nullptr, states.Get(), nullptr));
    EXPECT_FALSE(r.Movie);
    ASSERT_TRUE(fontLib->FindFont(&r, "LibFont", 0, nullptr, states.Get(), library->GetTable())) << log->All();
    EXPECT_EQ(r.Movie->GetDefinition(), fontMovie->GetDefinition());
    EXPECT_EQ(static_cast<GmvResourceTable*>(r.Movie->GetLibrary()), library->GetTable());
    // Without a requester the binding gets only bit 0x1 as load flags.
    EXPECT_EQ(r.Movie->GetBindingData()->GetLoadFlags(), 0x1u);
    EXPECT_EQ(r.Movie->GetBindState(), 0x302u);

    // The resolver of a movie root without a movie binds through its own resource library.
    GCountedRef<GmvFontResolver> bare = Own(new GmvFontResolver(nullptr, states.Get(), library->GetTable()));
    GCountedRef<GmvFontHandle> h = Own(bare->CreateFontHandle("LibFont", 0));
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->GetSourceMovie());
    EXPECT_EQ(h->GetSourceMovie()->GetDefinition(), fontMovie->GetDefinition());
    EXPECT_EQ(static_cast<GmvResourceTable*>(h->GetSourceMovie()->GetLibrary()), library->GetTable());
}

// The 1100-character name overflows the 1024-byte buffer, which keeps 1023 characters before its
// terminator; after the 17 characters of `Movie resource: "` only 1006 of the name remain, and the
// quote and "not found" are lost.
TEST_F(GmvFontResolverTest, MovieSearchLinesAreCutAtTheFormattersBuffer) {
    // Each movie-search line is formatted into a buffer of 1024 bytes; the other lines are
    // joined whole.
    const std::string name(1100, 'n');
    GmvFontSearchLog l;
    EXPECT_FALSE(Find(name.c_str(), 0x2, false, &l));
    std::vector<std::string> lines;
    const std::string text = l.Text.ToCStr();
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    // At least the six lines compared below must be present.
    ASSERT_GE(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], "Searching for font: \"" + name + "\" [Bold]");
    const std::string indent = "   ";
    const std::string movieLines[] = {"Movie resource: \"", "Imports       : \"", "Exported      : \""};
    EXPECT_EQ(lines[1], indent + (movieLines[0] + name).substr(0, 1023));
    EXPECT_EQ(lines[2], indent + (movieLines[1] + name).substr(0, 1023));
    // The imported file's line is short and comes out whole.
    EXPECT_EQ(lines[3], indent + "              : \"shared.swf\".");
    EXPECT_EQ(lines[4], indent + (movieLines[2] + name).substr(0, 1023));
    // The library line is joined without the buffer, so it keeps the whole name and its ending.
    EXPECT_EQ(lines[5], indent + "Searching GmvFontLib: \"" + name + "\" [Bold] not found.");
}

TEST_F(GmvFontResolverTest, FontStatesReportWhatChanged) {
    GCountedRef<GmvFontProvider> second = Own<GmvFontProvider>(new GmvWin32FontProvider(plat::GetDC(nullptr)));
    EXPECT_EQ(states->SetStates(fontLib.Get(), fontMap.Get(), provider.Get(), nullptr), 0u);
    EXPECT_EQ(states->SetStates(fontLib.Get(), fontMap.Get(), second.Get(), nullptr), 2u);
    EXPECT_EQ(states->SetStates(nullptr, fontMap.Get(), second.Get(), nullptr), 0u);
    EXPECT_EQ(states->SetStates(nullptr, nullptr, second.Get(), nullptr), 1u);
    EXPECT_EQ(states->SetStates(nullptr, nullptr, second.Get(), log.Get()), 3u);
    // After these calls the provider state is the second provider and no font library is held.
    EXPECT_EQ(states->FetchState(State_FontProvider).Get(), second.Get());
    EXPECT_FALSE(states->FetchState(State_FontLib));
}

// A format keeps its handle while its font name changes only in case, and drops it on another
// name; the cache still holds the one handle, which h keeps alive.
TEST_F(GmvFontResolverTest, TextFormatDropsItsHandleWhenItsFontNameChanges) {
    GCountedRef<GmvFontHandle> h = Find("Movie Font", 0);
    ASSERT_TRUE(h);
    {
        GmvTextCharFormat format;
        format.SetFontName("Movie Font");
        format.SetFontHandle(h.Get());
        EXPECT_EQ(format.GetFontHandle(), h.Get());
        format.SetFontName("movie font");  // the same name
        EXPECT_EQ(format.GetFontHandle(), h.Get());
        format.SetFontName("Other");
        EXPECT_EQ(format.GetFontHandle(), nullptr);
    }
    EXPECT_EQ(resolver->GetCacheSize(), 1u);
}

TEST_F(GmvFontResolverTest, TheLibraryListsTheNamesOfItsMoviesFontsOnce) {
    // "LibFont" is in both library movies, so the name set must hold it once alongside the new
    // "Other Font".
    Add("more.swf", {Font(1, "LibFont"), Font(2, "Other Font", true)});
    GCountedRef<GmvMovieBinding> more = loader->LoadMovie("more.swf", 3);
    ASSERT_TRUE(more);
    fontLib->AddFontsFrom(more.Get(), false);
    std::set<std::string> names = {"Kept"};
    // Names already in the set stay, and a null set is ignored.
    fontLib->AddFontNamesTo(&names);
    fontLib->AddFontNamesTo(nullptr);
    EXPECT_EQ(names, (std::set<std::string>{"Kept", "LibFont", "Other Font"}));
    // The library is released before the movie it was given.
    fontLib.Clear();
    more.Clear();
}

}  // namespace
