// The movie loader end to end: movies written by the SWF writer, opened through an opener
// over memory, loaded, bound and looked up.
#include "movieplayer/load/GmvLoader.h"

#include "movieplayer/font/GmvFontResource.h"
#include <thread>

#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvImportVisitor.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }

// A loader over an in-memory opener, with a log that keeps its messages.
class Loader : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        opener = Own(new MemoryOpener);
        loader = std::make_unique<GmvLoader>(opener.Get(), Own(new GmvZlibState).Get(), nullptr);
        log = Own(new RecordingLog);
        loader->AssignState(State_Log, log.Get());
    }
    void TearDown() override {
        loader.reset();
        opener.Clear();
        log.Clear();
        LoadTest::TearDown();
    }
    void Add(const std::string& path, const swf::Movie& movie) { opener->files[path] = Build(movie); }
    // A movie of one frame holding a sprite `id` exported as `name`.
    static swf::Movie Library(const std::string& name, uint16_t id, swf::Signature sig = swf::Signature::FWS) {
        return MovieOf(sig, {swf::DefineSprite(id, {swf::ShowFrameTag()}), swf::ExportAssets({{id, name}}),
                             swf::ShowFrameTag()});
    }
    // The export's sprite id as the binding resolves it, 0 when not found.
    static uint32_t ExportedId(GmvMovieBinding* b, const char* name, GmvMovieBinding** from = nullptr) {
        GmvResolvedResource r;
        if (!b->GetExportedResource(&r, name)) return 0;
        if (from) *from = r.Binding.Get();
        return static_cast<GmvCharDefinition*>(r.Resource.Get())->GetResourceId();
    }

    GCountedRef<MemoryOpener> opener;
    GCountedRef<RecordingLog> log;
    std::unique_ptr<GmvLoader> loader;
};

TEST_F(Loader, AnEmptyUrlTouchesNoFile) {
    EXPECT_FALSE(loader->LoadMovie("", 3));
    EXPECT_FALSE(loader->LoadMovie(nullptr, 3));
    GmvMovieSummary info;
    EXPECT_FALSE(loader->ReadMovieInfo("", &info));
    EXPECT_FALSE(loader->ReadMovieInfo("a.swf", nullptr));
    EXPECT_TRUE(opener->opens.empty());
}

TEST_F(Loader, AOneFrameMovieIsBoundWithItsLabelsAndExports) {
    Add("ui\\main.swf", MovieOf(swf::Signature::CWS, {swf::DefineSprite(5, {swf::ShowFrameTag()}),
                                                       swf::ExportAssets({{5, "clip"}}), swf::FrameLabel("start"),
                                                       swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("ui\\main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(b->GetFrameCount(), 1u);
    EXPECT_EQ(b->GetLoadingFrame(), 1u);
    EXPECT_EQ(b->GetWidth(), 800.0f);
    EXPECT_EQ(b->GetHeight(), 600.0f);
    EXPECT_EQ(b->GetFileFlags(), 0x01u);
    uint32_t frame = 99;
    EXPECT_TRUE(b->GetDefinition()->GetLabeledFrame("start", &frame, false));
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(ExportedId(b.Get(), "clip"), 5u);
    GmvResolvedResource def;
    EXPECT_TRUE(b->GetCharacterDef(5, &def));
    EXPECT_EQ(def.Binding.Get(), b.Get());
    EXPECT_EQ(log->Count(16), 0u) << log->All();
}

TEST_F(Loader, TheSameUrlTwiceReadsTheFileOnceAndGivesOneBinding) {
    Add("a.swf", Library("x", 3));
    GCountedRef<GmvMovieBinding> first = loader->LoadMovie("a.swf", 3);
    GCountedRef<GmvMovieBinding> second = loader->LoadMovie("a.swf", 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(opener->OpenCount("a.swf"), 1);
}

struct FailureCase {
    const char* path;
    std::vector<uint8_t> bytes;  // empty: no such file
    uint32_t flags;
    const char* text;
};

TEST_F(Loader, EachFailureIsLoggedWithItsText) {
    const std::vector<uint8_t> swfBytes = Build(Library("x", 1));
    const FailureCase cases[] = {
        {"none.swf", {}, 3, "GmvLoader failed to open \"none.swf\"\n"},
        {"a.gif", Bytes({'G', 'I', 'F', '8', '9', 'a', 0, 0}), 3 | LoadFlag_ImageFiles,
         "Unknown file format at URL \"a.gif\"\n"},
        {"a.png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 3, "Unknown file format at URL \"a.png\"\n"},
        {"a.swf", swfBytes, 3 | LoadFlag_GfxOnly, "Error loading SWF file \"a.swf\" - GFX file format expected\n"},
    };
    for (const FailureCase& c : cases) {
        log->messages.clear();
        if (!c.bytes.empty()) opener->files[c.path] = c.bytes;
        EXPECT_FALSE(loader->LoadMovie(c.path, c.flags)) << c.path;
        ASSERT_FALSE(log->messages.empty()) << c.path;
        EXPECT_EQ(log->messages.back().kind, 16) << c.path;
        EXPECT_EQ(log->messages.back().text, c.text) << c.path;
    }
    // The opener's own message comes before the loader's.
    log->messages.clear();
    EXPECT_FALSE(loader->LoadMovie("none2.swf", 3));
    ASSERT_EQ(log->messages.size(), 2u);
    EXPECT_EQ(log->messages[0].text, "Error: GmvLoader failed to open 'none2.swf'\n");
}

TEST_F(Loader, AGfxFileLoadsWhereOnlyGfxIsAccepted) {
    Add("a.gfx", Library("x", 1, swf::Signature::CFX));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.gfx", 3 | LoadFlag_GfxOnly);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetFileFlags(), 0x11u);
}

TEST_F(Loader, AQuietOpenLeavesOutTheOpenersMessage) {
    EXPECT_FALSE(loader->LoadMovie("none.swf", 3 | LoadFlag_QuietOpen));
    ASSERT_EQ(log->messages.size(), 1u) << log->All();
    EXPECT_EQ(log->messages[0].text, "GmvLoader failed to open \"none.swf\"\n");
}

TEST_F(Loader, WithoutAnOpenerNothingIsOpened) {
    GmvLoader bare(nullptr, nullptr, nullptr);
    bare.AssignState(State_Log, log.Get());
    EXPECT_FALSE(bare.LoadMovie("a.swf", 3));
    ASSERT_EQ(log->messages.size(), 2u) << log->All();
    EXPECT_EQ(log->messages[0].text, "Error: GmvLoader failed to open 'a.swf', GmvFileOpener not installed\n");
    EXPECT_EQ(log->messages[1].text, "GmvLoader failed to open \"a.swf\"\n");
}

TEST_F(Loader, AHeaderThatCannotBeReadFailsTheLoad) {
    std::vector<uint8_t> bytes = Build(Library("x", 1));
    bytes.resize(10);
    opener->files["short.swf"] = bytes;
    EXPECT_FALSE(loader->LoadMovie("short.swf", 3));
    EXPECT_GE(log->Count(16), 1u);
}

TEST_F(Loader, ReadMovieInfoAnswersFromTheHeaderAndFromALoadedMovie) {
    swf::Movie m = Library("x", 1);
    m.stage = swf::Rect{0, 321 * 20 + 10, 0, 123 * 20 + 9};
    m.frameRate = 30 << 8;
    m.version = 9;
    Add("a.swf", m);
    GmvMovieSummary info;
    ASSERT_TRUE(loader->ReadMovieInfo("a.swf", &info, true));
    EXPECT_EQ(info.Version, 9u);
    EXPECT_EQ(info.Flags, 0u);
    EXPECT_EQ(info.Width, 322);   // 321.5 + 0.5, truncated
    EXPECT_EQ(info.Height, 123);  // 123.45 + 0.5, truncated
    EXPECT_EQ(info.FrameRate, 30.0f);
    EXPECT_EQ(info.FrameCount, 1u);
    EXPECT_EQ(info.TagCount, 4u);  // DefineSprite, ExportAssets, ShowFrame, End
    EXPECT_EQ(opener->OpenCount("a.swf"), 1);

    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.swf", 3);
    ASSERT_TRUE(b);
    const int opens = opener->OpenCount("a.swf");
    GmvMovieSummary again;
    ASSERT_TRUE(loader->ReadMovieInfo("a.swf", &again, true));
    EXPECT_EQ(opener->OpenCount("a.swf"), opens);
    EXPECT_EQ(again.Width, 322);
    EXPECT_EQ(again.TagCount, 4u);
}

TEST_F(Loader, ReadMovieInfoOfAMissingFileFailsWithTheInfoZeroed) {
    GmvMovieSummary info;
    info.Width = 7;
    EXPECT_FALSE(loader->ReadMovieInfo("none.swf", &info));
    EXPECT_EQ(info.Width, 0);
}

// ---- Imports ----------------------------------------------------------------------------

TEST_F(Loader, ImportedSymbolsResolveThroughTheImportedMovie) {
    Add("lib.swf", Library("shared", 7));
    Add("main.swf", MovieOf(swf::Signature::FWS,
                            {swf::ImportAssets("lib.swf", {{40, "shared"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    GmvResolvedResource def;
    ASSERT_TRUE(b->GetCharacterDef(40, &def));
    EXPECT_EQ(static_cast<GmvCharDefinition*>(def.Resource.Get())->GetResourceId(), 7u);
    GmvMovieBinding* from = nullptr;
    EXPECT_EQ(ExportedId(b.Get(), "shared", &from), 7u);
    EXPECT_NE(from, b.Get());
    EXPECT_STREQ(from->GetSourceUrl(), "lib.swf");
}

TEST_F(Loader, RelativeImportsAreReadFromTheImportersFolder) {
    Add("ui/lib.swf", Library("shared", 7));
    Add("ui/main.swf", MovieOf(swf::Signature::FWS,
                               {swf::ImportAssets2("lib.swf", {{40, "shared"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("ui/main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(opener->OpenCount("ui/lib.swf"), 1);
}

TEST_F(Loader, OwnExportsComeBeforeImportsAndTheFirstImportBeforeTheSecond) {
    Add("a.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(11, {swf::ShowFrameTag()}),
                                                swf::DefineSprite(12, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{11, "x"}, {12, "own"}}), swf::ShowFrameTag()}));
    Add("b.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(21, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{21, "x"}}), swf::ShowFrameTag()}));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(31, {swf::ShowFrameTag()}),
                                                   swf::ExportAssets({{31, "own"}}),
                                                   swf::ImportAssets("a.swf", {{50, "own"}}),
                                                   swf::ImportAssets("b.swf", {{51, "x"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(ExportedId(b.Get(), "own"), 31u);
    EXPECT_EQ(ExportedId(b.Get(), "x"), 11u);  // a.swf is imported first
}

TEST_F(Loader, AMissingExportIsLoggedAndTheOtherSymbolsBind) {
    Add("lib.swf", Library("present", 7));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("lib.swf", {{40, "absent"}, {41, "present"}}),
                                                   swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_TRUE(log->Has(16, "Import error: GmvResource 'absent' is not exported from movie 'lib.swf'\n"))
        << log->All();
    GmvResolvedResource def;
    EXPECT_TRUE(b->GetCharacterDef(41, &def));
    EXPECT_FALSE(b->GetCharacterDef(40, &def));
}

TEST_F(Loader, AMovieImportingItselfBindsWithAWarningAndIsNotAmongItsImports) {
    Add("self.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                   swf::ExportAssets({{3, "me"}}),
                                                   swf::ImportAssets("self.swf", {{9, "me"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("self.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_TRUE(log->Has(17, "Warning: Self recursive import detected in 'self.swf'\n")) << log->All();
    GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
    b->GetBindingData()->CopyImportedBindings(&imports);
    EXPECT_EQ(imports.GetSize(), 0u);
    GmvResolvedResource def;
    EXPECT_TRUE(b->GetCharacterDef(9, &def));
}

TEST_F(Loader, ACycleOfTwoMoviesFailsWithTheImportStackOutermostFirst) {
    Add("a.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{1, "fromA"}}),
                                                swf::ImportAssets("b.swf", {{2, "fromB"}}), swf::ShowFrameTag()}));
    Add("b.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{1, "fromB"}}),
                                                swf::ImportAssets("a.swf", {{2, "fromA"}}), swf::ShowFrameTag()}));
    EXPECT_FALSE(loader->LoadMovie("a.swf", 3));
    EXPECT_TRUE(log->Has(16, "Error: Recursive import detected. Import stack:\na.swf\nb.swf\na.swf\n")) << log->All();
    // The loader stays usable.
    Add("c.swf", Library("x", 1));
    EXPECT_TRUE(loader->LoadMovie("c.swf", 3));
}

TEST_F(Loader, AnImportThatCannotBeLoadedFailsTheBinding) {
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gone.swf", {{2, "x"}}), swf::ShowFrameTag()}));
    EXPECT_FALSE(loader->LoadMovie("main.swf", 3));
    EXPECT_TRUE(log->Has(16, "GmvLoader failed to open \"gone.swf\"\n")) << log->All();
}

TEST_F(Loader, AGfxImporterTakesThePlayerFormatTwinFirst) {
    Add("lib.swf", Library("x", 1));
    Add("lib.gfx", Library("x", 2, swf::Signature::GFX));
    Add("main.gfx", MovieOf(swf::Signature::GFX, {swf::ImportAssets("lib.swf", {{9, "x"}}), swf::ShowFrameTag()}));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("lib.swf", {{9, "x"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> gfx = loader->LoadMovie("main.gfx", 3);
    ASSERT_TRUE(gfx) << log->All();
    EXPECT_EQ(ExportedId(gfx.Get(), "x"), 2u);
    EXPECT_EQ(opener->OpenCount("lib.swf"), 0);
    GCountedRef<GmvMovieBinding> plain = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(plain) << log->All();
    EXPECT_EQ(ExportedId(plain.Get(), "x"), 1u);
    EXPECT_EQ(opener->OpenCount("lib.swf"), 1);
}

TEST_F(Loader, WithNoImportsTheImportsAreNotLoaded) {
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gone.swf", {{2, "x"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3 | LoadFlag_NoImports);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(opener->OpenCount("gone.swf"), 0);
}

class VisitList : public GmvResourceVisitor {
public:
    void Visit(GmvMovieBinding* b, GmvResource*, uint32_t id, const char* name) override {
        seen.push_back(std::string(b->GetSourceUrl()) + ":" + std::to_string(id) + ":" + (name ? name : "-"));
    }
    std::vector<std::string> seen;
};

TEST_F(Loader, VisitResourcesWalksTheChosenKindsAndOnRequestTheImports) {
    Add("lib.swf", Library("shared", 7));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                   swf::ExportAssets({{3, "mine"}}),
                                                   swf::ImportAssets("lib.swf", {{40, "shared"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    const struct {
        uint32_t flags;
        std::vector<std::string> seen;
    } cases[] = {
        {GmvMovieBinding::Visit_Fonts, {}},
        {GmvMovieBinding::Visit_Sprites,
         {"main.swf:3:mine", "main.swf:40:-", "main.swf:65537:-"}},
        {GmvMovieBinding::Visit_Sprites | GmvMovieBinding::Visit_Imports,
         {"lib.swf:65537:-", "lib.swf:7:shared", "main.swf:3:mine", "main.swf:40:-", "main.swf:65537:-"}},
    };
    for (const auto& c : cases) {
        VisitList list;
        b->VisitResources(&list, c.flags);
        std::sort(list.seen.begin(), list.seen.end());
        EXPECT_EQ(list.seen, c.seen) << c.flags;
    }
    GmvResourceHandle handle;
    ASSERT_TRUE(b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 3));
    GString name;
    EXPECT_TRUE(b->GetExportName(handle, &name));
    EXPECT_STREQ(name.ToCStr(), "mine");
    EXPECT_TRUE(b->GetResource("mine"));
    EXPECT_FALSE(b->GetResource("shared"));  // an import's export is not this movie's own
    EXPECT_TRUE(loader->HasTagLoader(26));
    EXPECT_TRUE(loader->HasTagLoader(2));
    EXPECT_FALSE(loader->HasTagLoader(46));  // morph shapes come later
    EXPECT_FALSE(loader->HasTagLoader(500));
}

class CountingVisitor : public GmvImportVisitor {
public:
    void Visit(GmvMovieBinding*, GmvMovieBinding* imported, const char* url) override {
        seen.push_back(std::string(url) + " " + imported->GetSourceUrl());
    }
    std::vector<std::string> seen;
};

TEST_F(Loader, ALoadedDefinitionBindsAgainUnderOtherBindingStates) {
    Add("lib.swf", Library("shared", 7));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("lib.swf", {{40, "shared"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> first = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(first) << log->All();

    // An import visitor makes other binding states, so the same definition binds anew.
    auto visitor = Own(new CountingVisitor);
    loader->AssignState(State_ImportVisitor, visitor.Get());
    GmvLoaderCore* core = loader->GetLoaderCore();
    auto states = Own(new GmvLoadStateSet(core));
    GCountedRef<GmvMovieBinding> second = core->BindLoadedData(states.Get(), first->GetDefinition(), 3, nullptr);
    ASSERT_TRUE(second) << log->All();
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(second->GetDefinition(), first->GetDefinition());
    EXPECT_EQ(second->GetBindState(), 0x302u);
    EXPECT_EQ(visitor->seen, (std::vector<std::string>{"lib.swf lib.swf"}));
    EXPECT_EQ(opener->OpenCount("main.swf"), 1);
}

// ---- Fonts from the font library ----------------------------------------------------

class FontLibraryState : public GmvStateRefBase {
public:
    FontLibraryState() : GmvStateRefBase(State_FontLib) {}
};

GmvFont* ImportedFont(GmvMovieBinding* b, uint32_t id) {
    GmvResourceHandle handle;
    if (!b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, id)) return nullptr;
    GCountedRef<GmvResource> r = b->ResolveHandle(handle);
    return r && r->GetResourceTypeCode() == 0x200 ? static_cast<GmvFontResource*>(r.Get())->GetFont() : nullptr;
}

TEST_F(Loader, AFontLibraryImportLoadsNoFileAndBindsPlaceholders) {
    loader->AssignState(State_FontLib, Own(new FontLibraryState).Get());
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("fonts/GFXFONTLIB.SWF", {{50, "$NormalFont"},
                                                                                             {51, "$TitleFont"}}),
                                                   swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(opener->OpenCount("fonts/GFXFONTLIB.SWF"), 0);
    GmvFont* font = ImportedFont(b.Get(), 51);
    ASSERT_TRUE(font);
    EXPECT_STREQ(font->GetName(), "$TitleFont");
    EXPECT_EQ(font->GetFontFlags(), 0x2040u);  // a placeholder, with layout
    EXPECT_FALSE(font->HasGlyphs());
    GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
    b->GetBindingData()->CopyImportedBindings(&imports);
    ASSERT_EQ(imports.GetSize(), 1u);
    EXPECT_FALSE(imports[0]);  // the import keeps its place

    GmvFontSearch search;
    GCountedRef<GmvResource> found = b->GetFontResource("$normalfont", 0, &search);
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<GmvFontResource*>(found.Get())->GetFont(), ImportedFont(b.Get(), 50));
    EXPECT_EQ(search.Status, GmvFontSearch::Font_FromFontLibraryImport);
    EXPECT_STREQ(search.FoundUrl.ToCStr(), "fonts/GFXFONTLIB.SWF");
    // A bold font is asked for: the placeholder's style does not fit.
    EXPECT_FALSE(b->GetFontResource("$NormalFont", GmvFont::Font_Bold, &search));
    EXPECT_EQ(search.Status, GmvFontSearch::Font_NotFound);
    ASSERT_EQ(search.SearchedUrls.GetSize(), 1u);
}

TEST_F(Loader, WithoutAFontLibraryOnlyTheInputMethodFontSkipsTheFile) {
    Add("ime.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gfxfontlib.swf", {{50, "$IMECandidateListFont"}}),
                                                  swf::ShowFrameTag()}));
    Add("other.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gfxfontlib.swf", {{50, "$NormalFont"}}),
                                                    swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> ime = loader->LoadMovie("ime.swf", 3);
    ASSERT_TRUE(ime) << log->All();
    EXPECT_TRUE(ImportedFont(ime.Get(), 50));
    EXPECT_EQ(opener->OpenCount("gfxfontlib.swf"), 0);
    EXPECT_FALSE(loader->LoadMovie("other.swf", 3));
    EXPECT_EQ(opener->OpenCount("gfxfontlib.swf"), 1);
}

// ---- Binding without waiting, and bindings bound as a job of their own ----------------

TEST_F(Loader, EveryWayOfBindingEndsFullyBoundWithoutAJobManager) {
    Add("a.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{1, "x"}}), swf::ShowFrameTag(),
                                                swf::ShowFrameTag()}));
    for (uint32_t flags : {0u, 1u, 2u, 3u, 0x10u, 0x20u, 0x30u, 0x11u}) {
        GmvLoader fresh(opener.Get(), Own(new GmvZlibState).Get(), nullptr);
        fresh.AssignState(State_Log, log.Get());
        GCountedRef<GmvMovieBinding> b = fresh.LoadMovie("a.swf", flags);
        ASSERT_TRUE(b) << flags << log->All();
        EXPECT_EQ(b->GetBindState(), 0x302u) << flags;
        EXPECT_EQ(b->GetLoadingFrame(), 2u) << flags;
        b->WaitForLoadFinish(false);
    }
}

// Runs each job on a thread of its own once released by the test.
class ThreadJobManager : public GmvJobManager {
public:
    ~ThreadJobManager() override { JoinAll(); }
    bool AddJob(GmvLoadJob* job) override {
        job->AddRef();
        threads.emplace_back([this, job] {
            while (!go.load()) std::this_thread::yield();
            job->Execute();
            job->Release();
        });
        ++taken;
        return true;
    }
    void AbandonJob(GmvLoadJob*) override {}
    void JoinAll() {
        go = true;
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    int taken = 0;
};

TEST_F(Loader, WithAJobManagerFlagsZeroReturnBeforeTheFileIsRead) {
    Add("a.swf", MovieOf(swf::Signature::CWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{1, "x"}}), swf::ShowFrameTag(),
                                                swf::FrameLabel("two"), swf::ShowFrameTag()}));
    auto jobs = Own(new ThreadJobManager);
    loader->AssignState(State_JobManager, jobs.Get());
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.swf", 0);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(jobs->taken, 1);
    EXPECT_EQ(b->GetLoadingFrame(), 0u);  // the run has not started
    jobs->JoinAll();
    b->WaitForLoadFinish(false);
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(ExportedId(b.Get(), "x"), 1u);

    // The run and a bind job of its own on two threads: the load waits for the first frame,
    // which the bind job binds while the run reads.
    Add("b.swf", Library("y", 2));
    jobs->go = false;
    std::thread release([&] {
        while (jobs->taken < 3) std::this_thread::yield();
        jobs->go = true;
    });
    GCountedRef<GmvMovieBinding> c = loader->LoadMovie("b.swf", LoadFlag_BindNow | LoadFlag_WaitFirstFrame);
    release.join();
    ASSERT_TRUE(c) << log->All();
    EXPECT_EQ(c->GetBindState() & 0x100, 0x100u);
    c->WaitForLoadFinish(false);
    EXPECT_EQ(c->GetBindState(), 0x302u);
    jobs->JoinAll();
    loader->AssignState(State_JobManager, nullptr);
}

TEST_F(Loader, AFileWithFewerFramesThanItDeclaresLeavesTheBindingFailed) {
    swf::Movie m = Library("x", 1);
    m.frameCount = 3;
    Add("a.swf", m);
    EXPECT_FALSE(loader->LoadMovie("a.swf", 3));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader - 'a.swf' declares 3 frames and holds 1\n")) << log->All();
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.swf", 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetBindState() & 0xF, 4u);
    EXPECT_EQ(b->GetBindState() & 0x100, 0x100u);
}

}  // namespace
