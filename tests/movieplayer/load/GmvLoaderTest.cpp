// The movie loader end to end: movies written by the SWF writer, opened through an opener
// over memory, loaded, bound and looked up.
#include "movieplayer/load/GmvLoader.h"

#include <thread>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvImagePacker.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "swf/Bitmaps.h"

#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvGlyphPreparation.h"
#include "movieplayer/load/GmvImportVisitor.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/load/TestTagLoaders.h"
#include "swf/Fonts.h"

namespace {

using namespace loadtest;

// Turns a brace list into a byte vector, for files written by hand.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }

// A loader over an in-memory opener, with a log that keeps its messages.
class Loader : public LoaderTest {
protected:
    // A movie of one frame holding a sprite `id` exported as `name`.
    static swf::Movie Library(const std::string& name, uint16_t id, swf::Signature sig = swf::Signature::FWS) {
        // `ExportAssets` gives sprite `id` the name `name`, which is how importers ask for it.
        return MovieOf(sig, {swf::DefineSprite(id, {swf::ShowFrameTag()}), swf::ExportAssets({{id, name}}),
                             swf::ShowFrameTag()});
    }
    // The export's sprite id as the binding resolves it, 0 when not found.
    static uint32_t ExportedId(GmvMovieBinding* b, const char* name, GmvMovieBinding** from = nullptr) {
        // The resolved resource carries both the resource and the binding it lives in.
        GmvResolvedResource r;
        if (!b->GetExportedResource(&r, name)) return 0;
        if (from) *from = r.Binding.Get();
        // The id is the one the defining movie gave the sprite. An imported export therefore
        // reports the library's id, such as 7, not the importer's 40.
        return static_cast<GmvCharDefinition*>(r.Resource.Get())->GetResourceId();
    }

};

TEST_F(Loader, TheMeshCacheStateHasItsHeapAndBudget) {
    GCountedRef<GmvShapeCacheState> state = loader->GetStore()->FetchStateAs<GmvShapeCacheState>(State_MeshCache);
    ASSERT_TRUE(state);
    GMemoryHeap* heap = state->GetHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), "_Mesh_Cache");
    // The mesh cache heap aligns blocks to 32 bytes and grows 64 KiB (0x10000) at a time.
    EXPECT_EQ(heap->GetDesc().BlockAlign, 32u);
    EXPECT_EQ(heap->GetDesc().GrowStep, 0x10000u);
    EXPECT_EQ(heap->Engine().GetLimit(), size_t(GmvShapeMeshCache::kDefaultLimit));
    ASSERT_NE(state->GetManager(), nullptr);
    ASSERT_NE(state->GetWorkspace(), nullptr);
    // The manager is allocated from the cache's own heap.
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(state->GetManager()), heap);
}

TEST_F(Loader, AnEmptyUrlTouchesNoFile) {
    EXPECT_FALSE(loader->LoadMovie("", 3));
    EXPECT_FALSE(loader->LoadMovie(nullptr, 3));
    GmvMovieSummary info;
    EXPECT_FALSE(loader->ReadMovieInfo("", &info));
    EXPECT_FALSE(loader->ReadMovieInfo("a.swf", nullptr));
    // An empty or null URL, and a null info pointer, are refused before the opener is asked for
    // anything.
    EXPECT_TRUE(opener->opens.empty());
}

TEST_F(Loader, AOneFrameMovieIsBoundWithItsLabelsAndExports) {
    // A backslash path and a compressed file, as a game would pass them.
    Add("ui\\main.swf", MovieOf(swf::Signature::CWS, {swf::DefineSprite(5, {swf::ShowFrameTag()}),
                                                       swf::ExportAssets({{5, "clip"}}), swf::FrameLabel("start"),
                                                       swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("ui\\main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(b->GetFrameCount(), 1u);
    EXPECT_EQ(b->GetLoadingFrame(), 1u);
    // 800 by 600 is the stage that `MovieOf` writes when none is given.
    EXPECT_EQ(b->GetWidth(), 800.0f);
    EXPECT_EQ(b->GetHeight(), 600.0f);
    // 0x01 for this compressed file; the uncompressed files in these tests report 0.
    EXPECT_EQ(b->GetFileFlags(), 0x01u);
    uint32_t frame = 99;
    EXPECT_TRUE(b->GetDefinition()->GetLabeledFrame("start", &frame, false));
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(ExportedId(b.Get(), "clip"), 5u);
    GmvResolvedResource def;
    EXPECT_TRUE(b->GetCharacterDef(5, &def));
    // The sprite is the movie's own, so it resolves in the same binding.
    EXPECT_EQ(def.Binding.Get(), b.Get());
    EXPECT_EQ(log->Count(16), 0u) << log->All();
}

TEST_F(Loader, TheSameUrlTwiceReadsTheFileOnceAndGivesOneBinding) {
    Add("a.swf", Library("x", 3));
    GCountedRef<GmvMovieBinding> first = loader->LoadMovie("a.swf", 3);
    GCountedRef<GmvMovieBinding> second = loader->LoadMovie("a.swf", 3);
    ASSERT_TRUE(first);
    // The second call returns the binding made by the first, and the file is opened only once.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(opener->OpenCount("a.swf"), 1);
}

struct FailureCase {
    const char* path;
    // Cases with no bytes are left out of the opener, so their open fails.
    std::vector<uint8_t> bytes;  // empty: no such file
    uint32_t flags;
    const char* text;
};

TEST_F(Loader, EachFailureIsLoggedWithItsText) {
    const std::vector<uint8_t> swfBytes = Build(Library("x", 1));
    // A PNG without `LoadFlag_ImageFiles` is as unknown as a GIF is even with that flag. An SWF is
    // refused when only the player format is accepted.
    const FailureCase cases[] = {
        {"none.swf", {}, 3, "GmvLoader failed to open \"none.swf\"\n"},
        {"a.gif", Bytes({'G', 'I', 'F', '8', '9', 'a', 0, 0}), 3 | LoadFlag_ImageFiles,
         "Unknown file format at URL \"a.gif\"\n"},
        {"a.png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 3, "Unknown file format at URL \"a.png\"\n"},
        {"a.swf", swfBytes, 3 | LoadFlag_GfxOnly, "Error loading SWF file \"a.swf\" - GFX file format expected\n"},
    };
    for (const FailureCase& c : cases) {
        log->messages.clear();
        // Files are added only when bytes are given, so `none.swf` stays absent.
        if (!c.bytes.empty()) opener->files[c.path] = c.bytes;
        EXPECT_FALSE(loader->LoadMovie(c.path, c.flags)) << c.path;
        ASSERT_FALSE(log->messages.empty()) << c.path;
        // Each case's last message is the loader's own error, kind 16.
        EXPECT_EQ(log->messages.back().kind, 16) << c.path;
        EXPECT_EQ(log->messages.back().text, c.text) << c.path;
    }
    // The opener's own message comes before the loader's.
    log->messages.clear();
    EXPECT_FALSE(loader->LoadMovie("none2.swf", 3));
    // Two messages: the opener's error, then the loader's.
    ASSERT_EQ(log->messages.size(), 2u);
    EXPECT_EQ(log->messages[0].text, "Error: GmvLoader failed to open 'none2.swf'\n");
}

TEST_F(Loader, AGfxFileLoadsWhereOnlyGfxIsAccepted) {
    Add("a.gfx", Library("x", 1, swf::Signature::CFX));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.gfx", 3 | LoadFlag_GfxOnly);
    ASSERT_TRUE(b) << log->All();
    // 0x11 for a compressed player-format file, where the compressed SWF above reported 0x01.
    EXPECT_EQ(b->GetFileFlags(), 0x11u);
}

TEST_F(Loader, AQuietOpenLeavesOutTheOpenersMessage) {
    EXPECT_FALSE(loader->LoadMovie("none.swf", 3 | LoadFlag_QuietOpen));
    ASSERT_EQ(log->messages.size(), 1u) << log->All();
    // Only the loader's line remains; the opener's line is left out.
    EXPECT_EQ(log->messages[0].text, "GmvLoader failed to open \"none.swf\"\n");
}

TEST_F(Loader, WithoutAnOpenerNothingIsOpened) {
    // A loader with no opener, zlib state or JPEG state.
    GmvLoader bare(nullptr, nullptr, nullptr);
    bare.AssignState(State_Log, log.Get());
    EXPECT_FALSE(bare.LoadMovie("a.swf", 3));
    // The first message says the opener is missing, and the loader's usual line follows.
    ASSERT_EQ(log->messages.size(), 2u) << log->All();
    EXPECT_EQ(log->messages[0].text, "Error: GmvLoader failed to open 'a.swf', GmvFileOpener not installed\n");
    EXPECT_EQ(log->messages[1].text, "GmvLoader failed to open \"a.swf\"\n");
}

// A file cut inside its header or inside its body fails as a load that did not run, with the
// reader's own line logged first; a binding that fails is named as such.
TEST_F(Loader, AFailedLoadRunOrBindingGivesItsText) {
    const std::vector<uint8_t> whole = Build(MovieOf(swf::Signature::FWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                                           swf::ShowFrameTag(), swf::ShowFrameTag()}));
    Add("import.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gone.swf", {{2, "x"}}), swf::ShowFrameTag()}));
    const struct {
        const char* path;
        size_t cut;  // 0: the file as written
        const char* text;
        const char* logged;  // the first error's beginning
    } cases[] = {
        {"header.swf", 10, "Failed to load SWF file \"header.swf\"\n", "Error: GmvLoader read failed"},
        {"body.swf", whole.size() - 5, "Failed to load SWF file \"body.swf\"\n",
         "Error: GmvLoader - the file ends before its data"},
        {"import.swf", 0, "Failed to bind SWF file \"import.swf\"\n", "Error: GmvLoader failed to open 'gone.swf'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        log->messages.clear();
        // Cut files are written here. `import.swf` was added whole above.
        if (c.cut) opener->files[c.path] = std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(c.cut));
        GString failure;
        // The fourth argument receives the text naming how the load failed.
        EXPECT_FALSE(loader->LoadMovie(c.path, 3, nullptr, &failure));
        EXPECT_STREQ(failure.ToCStr(), c.text);
        ASSERT_GE(log->Count(16), 1u);
        // `rfind` from position 0 is a prefix test on the first message.
        EXPECT_EQ(log->messages.front().text.rfind(c.logged, 0), 0u) << log->All();
    }
}

TEST_F(Loader, ReadMovieInfoAnswersFromTheHeaderAndFromALoadedMovie) {
    swf::Movie m = Library("x", 1);
    // The stage is given in twips, 20 to a pixel. 321 × 20 + 10 = 6430 twips is 321.5 pixels, and
    // 123 × 20 + 9 = 2469 twips is 123.45 pixels.
    m.stage = swf::Rect{0, 321 * 20 + 10, 0, 123 * 20 + 9};
    // 30 << 8 is 30 in 8.8 fixed point, which reads back as 30.0.
    m.frameRate = 30 << 8;
    m.version = 9;
    Add("a.swf", m);
    GmvMovieSummary info;
    // The third argument asks for the tag count, which the header alone does not give.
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
    // The movie is already loaded, so the answer comes from it and the file is not opened again.
    EXPECT_EQ(opener->OpenCount("a.swf"), opens);
    EXPECT_EQ(again.Width, 322);
    EXPECT_EQ(again.TagCount, 4u);
}

TEST_F(Loader, ReadMovieInfoOfAMissingFileFailsWithTheInfoZeroed) {
    GmvMovieSummary info;
    info.Width = 7;
    EXPECT_FALSE(loader->ReadMovieInfo("none.swf", &info));
    // A failed read leaves the summary zeroed, wiping the 7 set before it.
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
    // Id 40 in the importer resolves to the library's sprite 7.
    EXPECT_EQ(static_cast<GmvCharDefinition*>(def.Resource.Get())->GetResourceId(), 7u);
    GmvMovieBinding* from = nullptr;
    EXPECT_EQ(ExportedId(b.Get(), "shared", &from), 7u);
    EXPECT_NE(from, b.Get());
    // The exported sprite lives in the library's binding, which is named by the library's URL.
    EXPECT_STREQ(from->GetSourceUrl(), "lib.swf");
}

TEST_F(Loader, RelativeImportsAreReadFromTheImportersFolder) {
    Add("ui/lib.swf", Library("shared", 7));
    Add("ui/main.swf", MovieOf(swf::Signature::FWS,
                               {swf::ImportAssets2("lib.swf", {{40, "shared"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("ui/main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    // The relative name `lib.swf` is opened in the importer's folder, as `ui/lib.swf`.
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
    // The movie's own `own` (31) wins over the one imported from `a.swf` (12).
    EXPECT_EQ(ExportedId(b.Get(), "own"), 31u);
    // Both imports export `x`. The one listed first wins, giving 11 rather than `b.swf`'s 21.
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
    // The missing export leaves id 40 unbound, while id 41 from the same import binds.
    EXPECT_FALSE(b->GetCharacterDef(40, &def));
}

TEST_F(Loader, AMovieImportingItselfBindsWithAWarningAndIsNotAmongItsImports) {
    Add("self.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                   swf::ExportAssets({{3, "me"}}),
                                                   swf::ImportAssets("self.swf", {{9, "me"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("self.swf", 3);
    ASSERT_TRUE(b) << log->All();
    // A self-import is a warning (kind 17), not an error.
    EXPECT_TRUE(log->Has(17, "Warning: Self recursive import detected in 'self.swf'\n")) << log->All();
    GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
    b->GetBindingData()->CopyImportedBindings(&imports);
    EXPECT_EQ(imports.GetSize(), 0u);
    GmvResolvedResource def;
    // Id 9 resolves through the movie's own export `me`.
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
    // The stack is listed from the outermost movie, ending with the URL that closes the cycle.
    EXPECT_TRUE(log->Has(16, "Error: Recursive import detected. Import stack:\na.swf\nb.swf\na.swf\n")) << log->All();
    // The loader stays usable.
    Add("c.swf", Library("x", 1));
    // After the failed cycle, a new load still succeeds.
    EXPECT_TRUE(loader->LoadMovie("c.swf", 3));
}

TEST_F(Loader, AnImportThatCannotBeLoadedFailsTheBinding) {
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gone.swf", {{2, "x"}}), swf::ShowFrameTag()}));
    EXPECT_FALSE(loader->LoadMovie("main.swf", 3));
    // The failed open of the import is logged in the loader's words.
    EXPECT_TRUE(log->Has(16, "GmvLoader failed to open \"gone.swf\"\n")) << log->All();
}

TEST_F(Loader, AGfxImporterTakesThePlayerFormatTwinFirst) {
    Add("lib.swf", Library("x", 1));
    Add("lib.gfx", Library("x", 2, swf::Signature::GFX));
    Add("main.gfx", MovieOf(swf::Signature::GFX, {swf::ImportAssets("lib.swf", {{9, "x"}}), swf::ShowFrameTag()}));
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("lib.swf", {{9, "x"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> gfx = loader->LoadMovie("main.gfx", 3);
    ASSERT_TRUE(gfx) << log->All();
    // The player-format importer takes `lib.gfx` for `lib.swf`: the sprite id is 2, and `lib.swf`
    // is never opened.
    EXPECT_EQ(ExportedId(gfx.Get(), "x"), 2u);
    EXPECT_EQ(opener->OpenCount("lib.swf"), 0);
    GCountedRef<GmvMovieBinding> plain = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(plain) << log->All();
    // The SWF importer opens `lib.swf` itself and gets sprite 1.
    EXPECT_EQ(ExportedId(plain.Get(), "x"), 1u);
    EXPECT_EQ(opener->OpenCount("lib.swf"), 1);
}

TEST_F(Loader, WithNoImportsTheImportsAreNotLoaded) {
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::ImportAssets("gone.swf", {{2, "x"}}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3 | LoadFlag_NoImports);
    ASSERT_TRUE(b) << log->All();
    // The import that cannot be opened does not stop the binding, because the flag skips imports.
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(opener->OpenCount("gone.swf"), 0);
}

class VisitList : public GmvResourceVisitor {
public:
    // Records each visited resource as url:id:name, with `-` when it has no export name.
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
        // Sorted because only the set of visits is checked, not their order.
        std::sort(list.seen.begin(), list.seen.end());
        EXPECT_EQ(list.seen, c.seen) << c.flags;
    }
    GmvResourceHandle handle;
    ASSERT_TRUE(b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 3));
    GString name;
    EXPECT_TRUE(b->GetExportName(handle, &name));
    EXPECT_STREQ(name.ToCStr(), "mine");
    EXPECT_TRUE(b->GetResource("mine"));
    // `GetResource` finds only this movie's own exports, not those reached through imports.
    EXPECT_FALSE(b->GetResource("shared"));  // an import's export is not this movie's own
    EXPECT_TRUE(loader->HasTagLoader(26));
    EXPECT_TRUE(loader->HasTagLoader(2));    // shapes are read
    EXPECT_TRUE(loader->HasTagLoader(46));   // morph shapes too
    EXPECT_TRUE(loader->HasTagLoader(84));
    EXPECT_FALSE(loader->HasTagLoader(500));
}

class CountingVisitor : public GmvImportVisitor {
public:
    // Records the URL the importer asked for, followed by the URL of the binding that was found
    // for it.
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
    // Assigning the import visitor gives the loader a different set of binding states, so the
    // loaded definition binds again rather than returning the existing binding.
    loader->AssignState(State_ImportVisitor, visitor.Get());
    GmvLoaderCore* core = loader->GetLoaderCore();
    auto states = Own(new GmvLoadStateSet(core));
    // Binds the already loaded definition under the new state set; nothing is read from a file.
    GCountedRef<GmvMovieBinding> second = core->BindLoadedData(states.Get(), first->GetDefinition(), 3, nullptr);
    ASSERT_TRUE(second) << log->All();
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(second->GetDefinition(), first->GetDefinition());
    EXPECT_EQ(second->GetBindState(), 0x302u);
    // The visitor sees the one import, and the name asked for matches the binding's URL.
    EXPECT_EQ(visitor->seen, (std::vector<std::string>{"lib.swf lib.swf"}));
    // `main.swf` was opened only by the first load.
    EXPECT_EQ(opener->OpenCount("main.swf"), 1);
}

// ---- Fonts from the font library ----------------------------------------------------

class FontLibraryState : public GmvStateRefBase {
public:
    // Carries no data; being assigned under `State_FontLib` is what switches on font library
    // imports.
    FontLibraryState() : GmvStateRefBase(State_FontLib) {}
};

// Resolves the id through the binding. Type 0x200 marks a font resource; anything else gives null.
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
    // A font library import opens no file.
    EXPECT_EQ(opener->OpenCount("fonts/GFXFONTLIB.SWF"), 0);
    GmvFont* font = ImportedFont(b.Get(), 51);
    ASSERT_TRUE(font);
    EXPECT_STREQ(font->GetName(), "$TitleFont");
    // 0x2040 marks a placeholder font with layout, which has no glyphs.
    EXPECT_EQ(font->GetFontFlags(), 0x2040u);  // a placeholder, with layout
    EXPECT_FALSE(font->HasGlyphs());
    GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
    b->GetBindingData()->CopyImportedBindings(&imports);
    ASSERT_EQ(imports.GetSize(), 1u);
    // The import keeps its slot in the import list, with a null binding.
    EXPECT_FALSE(imports[0]);  // the import keeps its place

    GmvFontSearch search;
    // `$normalfont` finds `$NormalFont`: names are matched without regard to case.
    GCountedRef<GmvResource> found = b->GetFontResource("$normalfont", 0, &search);
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<GmvFontResource*>(found.Get())->GetFont(), ImportedFont(b.Get(), 50));
    EXPECT_EQ(search.Status, GmvFontSearch::Font_FromFontLibraryImport);
    EXPECT_STREQ(search.FoundUrl.ToCStr(), "fonts/GFXFONTLIB.SWF");
    // A bold font is asked for: the placeholder's style does not fit.
    EXPECT_FALSE(b->GetFontResource("$NormalFont", GmvFont::Font_Bold, &search));
    // A bold request does not match the placeholder's style, so nothing is found.
    EXPECT_EQ(search.Status, GmvFontSearch::Font_NotFound);
    // One URL is recorded as searched.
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
    // The input method font becomes a placeholder without the file being opened.
    EXPECT_EQ(opener->OpenCount("gfxfontlib.swf"), 0);
    EXPECT_FALSE(loader->LoadMovie("other.swf", 3));
    // Any other font from the library makes the loader open the file; it is missing, so the load
    // fails.
    EXPECT_EQ(opener->OpenCount("gfxfontlib.swf"), 1);
}

// ---- The movie's own fonts ------------------------------------------------------------

// A DefineFont2 tag of a font with `glyphs` glyphs (codes from 'a').
swf::Tag Font(uint16_t id, const std::string& name, int glyphs, bool bold = false, bool italic = false) {
    swf::FontTag f;
    f.id = id;
    f.name = name;
    f.bold = bold;
    f.italic = italic;
    // Glyph codes run from 'a' upward, one for each of the `glyphs` requested.
    for (int i = 0; i < glyphs; ++i) f.glyphs.push_back(swf::FontGlyph{uint16_t('a' + i), {}, 512, {}});
    return swf::DefineFont2(f);
}

// Loads through runs that read fonts with the test font loader.
class LoaderWithFonts : public Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        // A copy of the default table in which tag 48 (DefineFont2) is read by the test font
        // loader.
        table = GmvTagTable::Default();
        table.SetTagLoader(48, TestTagLoaders::Font);
        // The core is given the table's address, which is why the table lives in the fixture for
        // the whole test.
        loader->GetLoaderCore()->SetTagTable(&table);
    }
    // The font the binding's entry for `id` holds, and the binding it came from.
    static GmvFontResource* FontOf(GmvMovieBinding* b, uint32_t id) {
        GmvResourceHandle handle;
        if (!b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, id)) return nullptr;
        GCountedRef<GmvResource> r = b->ResolveHandle(handle);
        return r && r->GetResourceTypeCode() == 0x200 ? static_cast<GmvFontResource*>(r.Get()) : nullptr;
    }
    GmvTagTable table;
};

TEST_F(LoaderWithFonts, FontsResolveToAnImportedFontWithGlyphsOrBecomePlaceholders) {
    Add("lib.swf", MovieOf(swf::Signature::FWS, {Font(1, "Verdana", 3, true), Font(2, "Tahoma", 0),
                                                  swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                  swf::ExportAssets({{3, "s"}}), swf::ShowFrameTag()}));
    // Verdana is asked for as `verdana`, so matching an imported font also ignores case, and the
    // bold style must match too.
    Add("main.swf", MovieOf(swf::Signature::FWS,
                            {swf::ImportAssets("lib.swf", {{40, "s"}}), Font(5, "verdana", 0, true),
                             Font(6, "Arial", 2), Font(7, "Courier", 0), Font(8, "Tahoma", 0),
                             Font(9, "Verdana", 0), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);

    struct Case {
        uint32_t id;
        const char* name;       // of the font the entry holds
        bool fromLibrary;       // the imported movie's font stands in
        uint32_t flags;         // of that font
    };
    const Case cases[] = {
        {5, "Verdana", true, GmvFont::Font_Bold},   // the bold Verdana with glyphs
        {6, "Arial", false, 0},                     // glyphs of its own, none imported
        {7, "Courier", false, GmvFont::Font_Placeholder},
        {8, "Tahoma", false, GmvFont::Font_Placeholder},  // the imported Tahoma has no glyphs
        {9, "Verdana", false, GmvFont::Font_Placeholder}, // the imported Verdana is bold
    };
    for (const Case& c : cases) {
        GmvFontResource* r = FontOf(b.Get(), c.id);
        ASSERT_TRUE(r) << c.id;
        EXPECT_STREQ(r->GetFont()->GetName(), c.name) << c.id;
        EXPECT_EQ(r->GetFont()->GetFontFlags(), c.flags) << c.id;
        ASSERT_TRUE(r->GetBinding()) << c.id;
        // Font 5 is served from the library's bound font. The others stay with `main.swf`, which
        // has a font of its own or a placeholder.
        EXPECT_STREQ(r->GetBinding()->GetSourceUrl(), c.fromLibrary ? "lib.swf" : "main.swf") << c.id;
    }
}

TEST_F(LoaderWithFonts, FontLookupTakesTheMoviesOwnFontsFirstWithTheirStatus) {
    Add("lib.swf", MovieOf(swf::Signature::FWS, {Font(1, "Verdana", 3, true), Font(2, "Arial", 3),
                                                  swf::ExportAssets({{1, "Exported"}, {2, "Arial"}}),
                                                  swf::ShowFrameTag()}));
    Add("main.swf", MovieOf(swf::Signature::FWS,
                            {swf::ImportAssets("lib.swf", {{40, "Arial"}}), Font(5, "Verdana", 0, true),
                             Font(6, "Arial", 2), Font(7, "Courier", 0), Font(8, "Georgia", 1, false, true),
                             swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();

    struct Case {
        const char* name;
        uint32_t style;
        uint32_t status;
        const char* fontName;  // null: nothing found
        const char* from;      // the movie whose binding made the resource
    };
    const Case cases[] = {
        // The movie's Arial matches; the imported movie's Arial with glyphs stands in for it.
        {"ARIAL", 0, GmvFontSearch::Font_Own, "Arial", "lib.swf"},
        {"georgia", GmvFont::Font_Italic, GmvFontSearch::Font_Own, "Georgia", "main.swf"},
        {"courier", 0, GmvFontSearch::Font_OwnPlaceholder, "Courier", "main.swf"},
        // Bold is asked of a font without glyphs of its own: the imported one stands in.
        {"VERDANA", GmvFont::Font_Bold, GmvFontSearch::Font_OwnStyleMissing, "Verdana", "lib.swf"},
        {"Verdana", 0, GmvFontSearch::Font_NotFound, nullptr, nullptr},
        {"Courier", GmvFont::Font_Italic, GmvFontSearch::Font_NotFound, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        GmvFontSearch search;
        GCountedRef<GmvResource> r = b->GetFontResource(c.name, c.style, &search);
        EXPECT_EQ(search.Status, c.status) << c.name;
        if (!c.fontName) {
            EXPECT_FALSE(r) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        auto* font = static_cast<GmvFontResource*>(r.Get());
        EXPECT_STREQ(font->GetFont()->GetName(), c.fontName) << c.name;
        EXPECT_STREQ(font->GetBinding()->GetSourceUrl(), c.from) << c.name;
    }
}

TEST_F(LoaderWithFonts, AGlyphMovieImportedLaterSuppliesEvenFontsWithGlyphs) {
    struct Case {
        const char* url;
        bool replacesFontWithGlyphs;
    };
    // The two cases differ only in the library's URL.
    const Case cases[] = {{"lib.swf", false}, {"Lib_Glyphs.swf", true}};
    for (const Case& c : cases) {
        Add(c.url, MovieOf(swf::Signature::FWS, {Font(1, "Arial", 4), Font(2, "Tahoma", 4),
                                                  swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                  swf::ExportAssets({{3, "s"}}), swf::ShowFrameTag()}));
        const std::string main = std::string("main_") + c.url;
        // The fonts are bound with the first frame, the import with the second.
        Add(main, MovieOf(swf::Signature::FWS, {Font(5, "arial", 2), Font(6, "tahoma", 0), swf::ShowFrameTag(),
                                                 swf::ImportAssets(c.url, {{40, "s"}}), swf::ShowFrameTag()}));
        GCountedRef<GmvMovieBinding> b = loader->LoadMovie(main.c_str(), 3);
        ASSERT_TRUE(b) << log->All();
        // Font 5 keeps its own 2 glyphs with `lib.swf`, but takes the library's 4 with
        // `Lib_Glyphs.swf`.
        EXPECT_EQ(FontOf(b.Get(), 5)->GetFont()->GetGlyphShapeCount(), c.replacesFontWithGlyphs ? 4u : 2u) << c.url;
        // Font 6, with no glyphs, takes the library's 4 in both cases.
        EXPECT_EQ(FontOf(b.Get(), 6)->GetFont()->GetGlyphShapeCount(), 4u) << c.url;
    }
}

// Notes the fonts of each call and takes one texture id per call.
class RecordingGlyphPreparation : public GmvGlyphPreparation {
public:
    // Notes the font names, the texture id counter's value, and whether a log and a heap were
    // passed. It then advances the counter by one, so each call sees the next id.
    void PrepareGlyphTextures(GmvFontResource* const* fonts, uint32_t count, GmvStateRefBase*, GmvLogSink* log,
                              GMemoryHeap* heap, uint32_t* textureIds) override {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) names.push_back(fonts[i]->GetFont()->GetName());
        calls.push_back({names, *textureIds, log != nullptr, heap != nullptr});
        ++*textureIds;
    }
    struct Call {
        std::vector<std::string> fonts;
        uint32_t firstTextureId;
        bool hadLog, hadHeap;
    };
    std::vector<Call> calls;
};

TEST_F(LoaderWithFonts, EachBoundFrameHandsItsFontsToGlyphPreparation) {
    auto preparation = Own(new RecordingGlyphPreparation);
    loader->AssignState(State_GlyphPreparation, preparation.Get());
    Add("main.swf", MovieOf(swf::Signature::FWS, {Font(1, "A", 1), Font(2, "B", 0), swf::ShowFrameTag(),
                                                   swf::ShowFrameTag(), Font(3, "C", 2), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    // The middle frame has no fonts and so makes no call; the first and last frames make one each.
    ASSERT_EQ(preparation->calls.size(), 2u);  // the frame without fonts is not handed over
    EXPECT_EQ(preparation->calls[0].fonts, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(preparation->calls[1].fonts, (std::vector<std::string>{"C"}));
    EXPECT_EQ(preparation->calls[0].firstTextureId, 0x90000u);
    // The counter carries on from 0x90000 into the second frame, so both calls share one sequence
    // for the binding.
    EXPECT_EQ(preparation->calls[1].firstTextureId, 0x90001u);  // one counter for the binding
    EXPECT_TRUE(preparation->calls[0].hadLog && preparation->calls[0].hadHeap);
}

// ---- Images made when the movie is bound ---------------------------------------------

// The image resource the binding resolved for an id, or null.
GmvBitmapResource* ImageOf(GmvMovieBinding* b, uint32_t id) {
    GmvResourceHandle handle;
    if (!b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, id)) return nullptr;
    GCountedRef<GmvResource> r = b->ResolveHandle(handle);
    return r && GmvBitmapResource::IsImageType(r->GetResourceTypeCode()) ? static_cast<GmvBitmapResource*>(r.Get())
                                                                          : nullptr;
}

class LoaderWithImages : public Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        // Images stay CPU images, made by each binding.
        loader->AssignState(State_ImageMaker, Own(new GmvImageMaker(true)).Get());
    }
};

TEST_F(LoaderWithImages, AMovieDecodedImageBecomesAResourceOfTheBinding) {
    swf::LosslessBitmap bitmap;
    bitmap.id = 4;
    bitmap.width = 3;
    bitmap.height = 2;
    bitmap.pixels.assign(6, swf::Rgba{1, 2, 3, 255});
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineBitsLossless(bitmap), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    GmvBitmapResource* image = ImageOf(b.Get(), 4);
    ASSERT_TRUE(image);
    // 0x101 is the type of a bitmap made from a movie tag, as the packer below also requires.
    EXPECT_EQ(image->GetResourceTypeCode(), 0x101u);
    EXPECT_EQ(image->GetHolder()->GetWidth(), 3u);
    EXPECT_EQ(image->GetHolder()->GetHeight(), 2u);
}

TEST_F(LoaderWithImages, ImageFilesAreLoadedOnceFromTheMoviesFolderAndRegionsCutFromThem) {
    loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    opener->files["ui/pic.png"] = fixtures::MakePng(fixtures::Gradient(8, 4));
    // Format 1 takes the exporter record's format (PNG); two ids name the same file.
    Add("ui/main.gfx",
        MovieOf(swf::Signature::GFX, {swf::DefineExternalImage2(0x90005, 1, 16, 8, "", "pic.png"),
                                      swf::DefineExternalImage(6, 11, 16, 8, "named", "pic.png"),
                                      swf::DefineExternalImage2(0x60007, 11, 16, 8, "", "pic.png"),
                                      swf::ImageRegion(20, 5, 1, 2, 5, 4), swf::ImageRegion(21, 9, 0, 0, 1, 1),
                                      swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("ui/main.gfx", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    GmvBitmapResource* first = ImageOf(b.Get(), 0x90005);
    ASSERT_TRUE(first) << log->All();
    EXPECT_EQ(first->GetHolder()->GetWidth(), 16u);  // the size the movie shows it at
    // The holder reports the 16-pixel width the movie declares, while the decoded image is 8
    // pixels wide.
    EXPECT_EQ(static_cast<GImageHolder*>(first->GetHolder())->GetImage()->Width, 8u);
    // Id 6 names the same file and gets the same resource as 0x90005.
    EXPECT_EQ(ImageOf(b.Get(), 6), first);  // shared through the resource library
    // A font texture is another image of the same file: the file is read a second time.
    GmvBitmapResource* texture = ImageOf(b.Get(), 0x7);
    ASSERT_TRUE(texture);
    EXPECT_NE(texture, first);
    // The texture is a resource of type 0x103, separate from the image at 0x90005 even though both
    // come from the same file.
    EXPECT_EQ(texture->GetResourceTypeCode(), 0x103u);
    // One open is for the shared image and one for the texture.
    EXPECT_EQ(opener->OpenCount("ui/pic.png"), 2);

    GmvBitmapResource* region = ImageOf(b.Get(), 20);
    ASSERT_TRUE(region);
    auto* sub = static_cast<GmvSubImageResource*>(region);
    EXPECT_EQ(sub->GetSource(), first);
    // The region covers columns 1 to 5 of its source.
    EXPECT_EQ(sub->GetRegion().right, 5);
    EXPECT_EQ(first->GetHolder()->GetTextureUsage(), 0u);  // its texture is made for regions
    // Region 21 points at an image id the movie does not define, so it does not resolve.
    EXPECT_FALSE(ImageOf(b.Get(), 21));  // a region of an image the movie does not have
}

TEST_F(LoaderWithImages, APngWithoutAPngStateIsReportedAndTheMovieLoadsWithoutIt) {
    opener->files["pic.png"] = fixtures::MakePng(fixtures::Gradient(2, 2));
    Add("main.gfx", MovieOf(swf::Signature::GFX, {swf::DefineExternalImage(6, 11, 2, 2, "", "pic.png"),
                                                   swf::DefineSprite(7, {swf::ShowFrameTag()}), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.gfx", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    // Two messages: a kind 18 line saying the PNG state is missing, then the error that the image
    // failed to load.
    EXPECT_TRUE(log->Has(18, "Unable to load PNG at URL \"pic.png\" - GmvPNGState not set\n")) << log->All();
    EXPECT_TRUE(log->Has(16, "Error: Failed to load image 'pic.png'\n")) << log->All();
    // The image stays unbound while the sprite in the same frame binds.
    EXPECT_FALSE(ImageOf(b.Get(), 6));
    GmvResolvedResource sprite;
    EXPECT_TRUE(b->GetCharacterDef(7, &sprite));
}

// Notes what the binder hands it.
class RecordingPacker : public GmvImagePacker {
public:
    // Accepts only bitmaps made from movie tags (0x101) and records the bind index of each.
    void AddImageResource(GmvResource* image, uint32_t bindIndex) override {
        EXPECT_EQ(image->GetResourceTypeCode(), 0x101u);
        indexes.push_back(bindIndex);
    }
    void Finish() override { ++finished; }
    void Abort() override { ++aborted; }
    std::vector<uint32_t> indexes;
    int finished = 0, aborted = 0;
};

class RecordingPackerState : public GmvImagePackerState {
public:
    // Records the texture id counter's value, the image maker and the heap it was handed.
    GmvImagePacker* MakePacker(uint32_t* textureIds, GmvImageMaker* maker, const GmvImageMakeRecord& record) override {
        firstTextureId = *textureIds;
        madeWith = maker;
        heap = record.Heap;
        packers.push_back(Own(new RecordingPacker));
        // The packer then has two references: the vector's, which lets the test read it
        // afterwards, and one taken for the returned pointer.
        packers.back()->AddRef();
        return packers.back().Get();
    }
    std::vector<GCountedRef<RecordingPacker>> packers;
    uint32_t firstTextureId = 0;
    GmvImageMaker* madeWith = nullptr;
    GMemoryHeap* heap = nullptr;
};

// A one-pixel lossless bitmap, the smallest image the packer can be handed.
swf::Tag Bitmap(uint16_t id) {
    swf::LosslessBitmap b;
    b.id = id;
    b.width = b.height = 1;
    b.pixels = {{1, 2, 3, 255}};
    return swf::DefineBitsLossless(b);
}

TEST_F(LoaderWithImages, TheImagePackerGetsEachBitmapOfAMovieNotInThePlayersFormat) {
    auto packing = Own(new RecordingPackerState);
    loader->AssignState(State_ImagePacker, packing.Get());
    Add("main.swf", MovieOf(swf::Signature::FWS, {Bitmap(1), swf::ShowFrameTag(), Bitmap(2), swf::ShowFrameTag()}));
    Add("main.gfx", MovieOf(swf::Signature::GFX, {Bitmap(1), swf::ShowFrameTag()}));
    Add("importer.swf", MovieOf(swf::Signature::FWS, {Bitmap(1), swf::ImportAssets("gone.swf", {{5, "x"}}),
                                                       swf::ShowFrameTag()}));

    // Flags 0: a packer binds the whole movie before the load returns.
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 0);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    ASSERT_EQ(packing->packers.size(), 1u);
    RecordingPacker& packer = *packing->packers[0];
    // The two bitmaps in separate frames arrive as bind indices 0 and 1, both handed to one
    // packer.
    EXPECT_EQ(packer.indexes, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(packer.finished, 1);
    EXPECT_EQ(packer.aborted, 0);
    EXPECT_EQ(packing->firstTextureId, 0x90000u);
    // The packer works in the binding's own heap.
    EXPECT_EQ(packing->heap, b->GetHeap());
    ASSERT_TRUE(packing->madeWith);
    EXPECT_TRUE(packing->madeWith->KeepsCpuImages());
    EXPECT_EQ(b->GetBindingData()->GetImagePacker(), &packer);

    ASSERT_TRUE(loader->LoadMovie("main.gfx", 3));
    // The player-format movie gets no packer.
    EXPECT_EQ(packing->packers.size(), 1u);  // the exporter packed its images

    EXPECT_FALSE(loader->LoadMovie("importer.swf", 3));
    ASSERT_EQ(packing->packers.size(), 2u);
    // The import cannot be loaded, so the binding fails and its packer is aborted, never finished.
    EXPECT_EQ(packing->packers[1]->aborted, 1);
    EXPECT_EQ(packing->packers[1]->finished, 0);
}

TEST_F(LoaderWithImages, AnImageMoviesShapeIsTheImagesRectangleWithAClippedFill) {
    loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    opener->files["wide.png"] = fixtures::MakePng(fixtures::Gradient(100, 50));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("wide.png", 3 | LoadFlag_ImageFiles);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetFrameCount(), 1u);
    GmvResourceHandle handle;
    ASSERT_TRUE(b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 1));
    auto* def = dynamic_cast<GmvShapeDefinition*>(handle.GetResource());
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetResourceTypeCode(), 0x8500u);
    auto* shape = dynamic_cast<GmvPackedShapeWithStyles*>(def->GetShape());
    ASSERT_TRUE(shape);
    GRect<float> r;
    shape->GetBounds(&r);
    EXPECT_EQ(r.left, 0.0f);
    EXPECT_EQ(r.top, 0.0f);
    // 100 by 50 pixels makes a shape of 2000 by 1000 twips (times 20).
    EXPECT_EQ(r.right, 2000.0f);
    EXPECT_EQ(r.bottom, 1000.0f);
    uint32_t fills = 0;
    const GmvShapeFillStyle* f = shape->GetFillStyles(&fills);
    ASSERT_EQ(fills, 1u);
    EXPECT_EQ(f[0].Type, GmvShapeFillStyle::Type_ClippedBitmap);
    // The one fill draws the image bound under id 0.
    EXPECT_EQ(f[0].Image.Resource, ImageOf(b.Get(), 0));
    EXPECT_EQ(shape->Info.RecordCount, 1u);
}

TEST_F(LoaderWithImages, AnImageFileLoadsAsAOneImageMovieWhenAskedFor) {
    loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    opener->files["pic.png"] = fixtures::MakePng(fixtures::Gradient(8, 4));
    opener->files["broken.png"] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("pic.png", 3 | LoadFlag_ImageFiles);
    ASSERT_TRUE(b) << log->All();
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(b->GetFrameCount(), 1u);
    EXPECT_EQ(b->GetLoadingFrame(), 1u);
    GmvMovieLoadData* d = b->GetDefinition()->GetLoadData();
    EXPECT_EQ(d->GetLoadState(), GmvMovieLoadData::Load_Loaded);
    // The file length is the PNG file's own size; the file has no movie header to take it from.
    EXPECT_EQ(d->GetHeader().FileLength, opener->files["pic.png"].size());
    GmvBitmapResource* image = ImageOf(b.Get(), 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetHolder()->GetWidth(), 8u);
    // The frame places the image's shape, character 1, at depth 1.
    const GmvExecuteTagList frame = d->GetFramePlaylist(0);
    ASSERT_EQ(frame.Count, 1u);
    GmvPlaceInfo place;
    ASSERT_TRUE(frame.Tags[0]->GetPlaceInfo(&place, nullptr));
    EXPECT_EQ(place.characterId, 1u);
    // The shape, character 1, is placed at depth 1.
    EXPECT_EQ(place.depth, 1);
    // Only the character id flag is set, because the placement carries no matrix or color
    // transform.
    EXPECT_EQ(place.flags, uint32_t(GmvPlaceInfo::Has_CharacterId)) << "identity transforms";
    GmvResourceHandle shapeHandle;
    ASSERT_TRUE(d->GetResourceHandle(&shapeHandle, 1));
    auto* shapeDef = dynamic_cast<GmvShapeDefinition*>(shapeHandle.GetResource());
    ASSERT_TRUE(shapeDef);
    GRect<float> bounds;
    shapeDef->GetCharacterBounds(&bounds);
    // An 8 by 4 image gives bounds of 160 by 80 twips.
    EXPECT_EQ(bounds.right, 160.0f);
    EXPECT_EQ(bounds.bottom, 80.0f);

    // The same file again is the same movie; a file that does not decode gives no movie.
    EXPECT_EQ(loader->LoadMovie("pic.png", 3 | LoadFlag_ImageFiles).Get(), b.Get());
    // The second request returns the same binding without opening the file again.
    EXPECT_EQ(opener->OpenCount("pic.png"), 1);
    // `broken.png` has a valid signature but no image data, so no movie is made from it.
    EXPECT_FALSE(loader->LoadMovie("broken.png", 3 | LoadFlag_ImageFiles));
}

// ---- Binding without waiting, and bindings bound as a job of their own ----------------

TEST_F(Loader, EveryWayOfBindingEndsFullyBoundWithoutAJobManager) {
    Add("a.swf", MovieOf(swf::Signature::FWS, {swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                                swf::ExportAssets({{1, "x"}}), swf::ShowFrameTag(),
                                                swf::ShowFrameTag()}));
    // Every binding mode is tried, each with a new loader that has no job manager.
    for (uint32_t flags : {0u, 1u, 2u, 3u, 0x10u, 0x20u, 0x30u, 0x11u}) {
        GmvLoader fresh(opener.Get(), Own(new GmvZlibState).Get(), nullptr);
        fresh.AssignState(State_Log, log.Get());
        GCountedRef<GmvMovieBinding> b = fresh.LoadMovie("a.swf", flags);
        ASSERT_TRUE(b) << flags << log->All();
        EXPECT_EQ(b->GetBindState(), 0x302u) << flags;
        EXPECT_EQ(b->GetLoadingFrame(), 2u) << flags;
        // The binding is already complete, so this wait returns at once.
        b->WaitForLoadFinish(false);
    }
}

// Runs each job on a thread of its own once released by the test.
class ThreadJobManager : public GmvJobManager {
public:
    ~ThreadJobManager() override { JoinAll(); }
    // Takes a reference so the job outlives its queueing until the thread has run it. Each thread
    // spins until `go` is set.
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
    // Does nothing, because the test releases every queued job itself.
    void AbandonJob(GmvLoadJob*) override {}
    // Sets `go`, so every waiting thread runs, then joins them all. The destructor calls it too,
    // so no thread is left unjoined.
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
    // The job is queued but held by `go`, so no frame has been read when `LoadMovie` returns.
    EXPECT_EQ(b->GetLoadingFrame(), 0u);  // the run has not started
    jobs->JoinAll();
    b->WaitForLoadFinish(false);
    EXPECT_EQ(b->GetBindState(), 0x302u);
    EXPECT_EQ(ExportedId(b.Get(), "x"), 1u);

    // The run and a bind job of its own on two threads: the load waits for the first frame,
    // which the bind job binds while the run reads.
    Add("b.swf", Library("y", 2));
    // Hold the next jobs until the release thread sets `go`.
    jobs->go = false;
    // `LoadMovie` below blocks until the first frame is in, so the jobs must be released from
    // another thread. That happens once the loader has queued the run and the bind job, making 3
    // jobs counting the first load's.
    std::thread release([&] {
        while (jobs->taken < 3) std::this_thread::yield();
        jobs->go = true;
    });
    GCountedRef<GmvMovieBinding> c = loader->LoadMovie("b.swf", LoadFlag_BindNow | LoadFlag_WaitFirstFrame);
    release.join();
    ASSERT_TRUE(c) << log->All();
    // The bind state has 0x100 set when the first frame is in, before the whole movie is.
    EXPECT_EQ(c->GetBindState() & 0x100, 0x100u);
    c->WaitForLoadFinish(false);
    EXPECT_EQ(c->GetBindState(), 0x302u);
    jobs->JoinAll();
    // The job manager is taken off the loader once all its threads have been joined.
    loader->AssignState(State_JobManager, nullptr);
}

TEST_F(Loader, AFileWithFewerFramesThanItDeclaresLeavesTheBindingFailed) {
    swf::Movie m = Library("x", 1);
    m.frameCount = 3;
    Add("a.swf", m);
    // The file holds one frame but declares three, so the binding cannot complete.
    EXPECT_FALSE(loader->LoadMovie("a.swf", 3));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader - 'a.swf' declares 3 frames and holds 1\n")) << log->All();
    // With flags 0, the failed binding from the first load is returned rather than a new one.
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("a.swf", 0);
    ASSERT_TRUE(b);
    // The low four bits hold 4 and bit 0x100 is set: the state in which the first load left this
    // binding.
    EXPECT_EQ(b->GetBindState() & 0xF, 4u);
    EXPECT_EQ(b->GetBindState() & 0x100, 0x100u);
}

}  // namespace
