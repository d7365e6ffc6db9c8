// The world's movie slots with the movie player: loading into the 32 slots and its failures,
// the default handler, the fonts the movies share, exported resources in slot order, the
// memory report and the display passes on the recording device.
#include <gtest/gtest.h>

#include "common/string/MoString.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/gui/QelUIFontMgr.h"
#include "platform/text/CodePage.h"
#include "engine/world/FlashTestSupport.h"
#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontMap.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "platform/window/WinMessages.h"
#include "swf/Fonts.h"

namespace {

using namespace flashtest;
using worldtest::PassQueue;

// Traces once, defines Send to forward its two arguments through fscommand, and stops.
MovieSource Probe() {
    MovieSource m;
    m.frames = {"trace(\"probe\");\nfunction Send(c, a) { fscommand(c, a); }\nstop();\n"};
    return m;
}

// A movie that exports a clip of the id under "shoppreviewimage".
MovieSource Exporting(uint16_t spriteId) {
    MovieSource m;
    // A one-frame sprite of the given id, exported under "shoppreviewimage".
    m.tags = {swf::DefineSprite(spriteId, {swf::ShowFrameTag()}), swf::ExportAssets({{spriteId, "shoppreviewimage"}})};
    m.frames = {"stop();"};
    return m;
}

// A font movie with one font of the name (no glyphs: the library is asked for names only).
MovieSource FontMovie(const std::string& face) {
    swf::FontTag font;
    font.id = 1;
    font.name = face;
    MovieSource m;
    m.tags = {swf::DefineFont2(font)};
    m.frames = {"stop();"};
    return m;
}

// A movie all of whose stage is a shape, tracing the presses that reach it.
MovieSource Pressable(const std::string& tag) {
    MovieSource m;
    // A pad clip over the whole 1024 by 768 stage and a mouse listener that traces the tag
    // followed by " down".
    m.frames = {"var tag = \"" + tag + "\";\n" + RectClip("pad", 1, 0, 0, 1024, 768) +
                "var w = {}; w.onMouseDown = function () { trace(tag + \" down\"); }; Mouse.addListener(w);\n"
                "stop();\n"};
    return m;
}

// Keeps at most the first size bytes; a size past the end leaves the bytes whole.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

class WorldFlash : public FlashWorldFixture {
protected:
    void SetUp() override {
        FlashWorldFixture::SetUp();
        const std::vector<uint8_t> probe = Compile(Probe());
        // "selectedlanguage" shares the probe's bytes, and "damaged" is the probe's first half.
        Mount({{"probe", probe},
               {"selectedlanguage", probe},
               {"damaged", Cut(probe, probe.size() / 2)},
               {"export21", Compile(Exporting(21))},
               {"export22", Compile(Exporting(22))},
               {"fonts_en", Compile(FontMovie("EnglishFace"))},
               {"fonts_kr", Compile(FontMovie("KoreanFace"))},
               {"noticeDlg", Compile(Pressable("dialog"))},
               {"main", Compile(Pressable("main"))}});
    }
    void TearDown() override {
        // The language index is global, so it goes back to 0 for the tests that follow.
        SetProgramLanguageIndex(0);
        FlashWorldFixture::TearDown();
    }
    // The resource id of the clip found, or 0 when nothing was found.
    static uint32_t ClipId(const GCountedRef<GmvResource>& resource) {
        return resource ? static_cast<GmvCharDefinition*>(resource.Get())->GetResourceId() : 0;
    }
};

// The 32 slots fill in order; a 33rd load fails and logs, and a released movie frees its slot only
// when the advance pass deletes it.
TEST_F(WorldFlash, TheThirtyThirdLoadFindsNoSlotUntilAPassFreesOne) {
    for (size_t i = 0; i < QelWorld::kFlashSlots; ++i) {
        QelFlashMovie* movie = world->LoadFlash("probe", nullptr, false);
        ASSERT_NE(movie, nullptr) << i;
        EXPECT_EQ(world->m_FlashMovies[i], movie);
    }
    log.Reset();
    // This log line has two spaces after "failed" and names the limit, unlike the failure of a
    // movie that does not load.
    EXPECT_EQ(world->LoadFlash("probe", nullptr, false), nullptr);
    EXPECT_EQ(LogWith("(!) flash loading failed"),
              std::vector<std::string>{"(!) flash loading failed  .\\FlashUI\\probe.swf --  can not load more than 32 .\n"});

    QelFlashMovie* fifth = world->m_FlashMovies[5];
    // ReleaseFlash answers 1 for a loaded movie.
    EXPECT_EQ(world->ReleaseFlash(fifth), 1);
    EXPECT_EQ(world->LoadFlash("probe", nullptr, false), nullptr) << "a released movie holds its slot until the pass";
    world->AdvanceFlash();
    EXPECT_EQ(world->m_FlashMovies[5], nullptr);
    // The new load takes slot 5, the only one free.
    QelFlashMovie* again = world->LoadFlash("probe", nullptr, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(world->m_FlashMovies[5], again);
}

TEST_F(WorldFlash, AMovieThatDoesNotLoadIsDeletedAndReported) {
    // A missing file and a truncated one both fail, are logged once with their path and leave
    // every slot empty.
    for (const char* name : {"missing", "damaged"}) {
        log.Reset();
        EXPECT_EQ(world->LoadFlash(name, nullptr, true), nullptr) << name;
        EXPECT_EQ(LogWith("(!) flash loading failed"),
                  std::vector<std::string>{std::string("(!) flash loading failed .\\FlashUI\\") + name + ".swf\n"});
        for (QelFlashMovie* slot : world->m_FlashMovies) EXPECT_EQ(slot, nullptr) << name;
    }
}

TEST_F(WorldFlash, APathThatDoesNotFitIsNotLoaded) {
    // ".\FlashUI\" and ".swf" take 14 characters of the 255.
    const std::string fits(241, 'a');
    log.Reset();
    EXPECT_EQ(world->LoadFlash(fits.c_str(), nullptr, true), nullptr);
    EXPECT_EQ(LogWith("(!) flash loading failed"),
              std::vector<std::string>{"(!) flash loading failed .\\FlashUI\\" + fits + ".swf\n"})
        << "a path of 255 characters is looked up";
    log.Reset();
    // 242 + 14 makes 256 characters, one over: the logged path is cut to its first 255, losing the
    // last letter of ".swf".
    const std::string tooLong(242, 'a');
    EXPECT_EQ(world->LoadFlash(tooLong.c_str(), nullptr, true), nullptr);
    const std::string cut = (".\\FlashUI\\" + tooLong + ".swf").substr(0, 255);
    EXPECT_EQ(LogWith("(!) flash loading failed"), std::vector<std::string>{"(!) flash loading failed " + cut + "\n"});
    // The movie player's log never saw the name, so the file was not opened.
    EXPECT_TRUE(movieLog->messages.find(tooLong) == std::string::npos) << "nothing was opened";
}

TEST_F(WorldFlash, AMovieWithoutAHandlerOfItsOwnTakesTheDefaultOne) {
    RecordingHandler own, fallback;
    // The default handler serves every movie loaded without one of its own.
    world->SetDefaultCommandHandler(&fallback);
    QelFlashMovie* withOwn = world->LoadFlash("probe", &own, true);
    QelFlashMovie* without = world->LoadFlash("probe", nullptr, true);
    ASSERT_TRUE(withOwn && without);
    EXPECT_EQ(withOwn->GetCommandHandler(), &own);
    EXPECT_EQ(without->GetCommandHandler(), &fallback);
    // Send("hello", "world") reaches the handler, which records the command and arguments joined
    // by a space.
    without->InvokeArgs("Send", "%s,%s", "hello", "world");
    EXPECT_EQ(fallback.calls, std::vector<std::string>{"hello world"});
    EXPECT_EQ(fallback.lastMovie, without);
    EXPECT_TRUE(own.calls.empty());
}

TEST_F(WorldFlash, TheFontsAreMadeWithTheFirstMovieAfterTheLanguageChoice) {
    struct Case {
        int32_t language;
        std::string face;
    };
    // 2 and any index past the table take the English movie; a language whose movie is not
    // there (5, German) falls back to the Korean one.
    const Case cases[] = {{2, "EnglishFace"}, {11, "EnglishFace"}, {5, "KoreanFace"}, {0, "KoreanFace"}};
    for (const Case& c : cases) {
        SetProgramLanguageIndex(c.language);
        // A new world for each case, so its fonts are made afresh under that language.
        QelWorld fresh(u"fresh");
        fresh.InitFlash(&Device());
        GmvLoader* loader = fresh.GetFlashLoader();
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(fresh.LoadFlash("selectedlanguage", nullptr, true), nullptr);
        // Loading the language-choice movie makes neither font map nor library.
        EXPECT_FALSE(loader->FetchState(State_FontMap)) << c.language;
        EXPECT_FALSE(loader->FetchState(State_FontLib)) << c.language;
        EXPECT_EQ(fresh.GetFontMap(), nullptr);

        // The first other movie makes the map, the library with one movie of the chosen language's
        // face, and the font cache.
        ASSERT_NE(fresh.LoadFlash("probe", nullptr, true), nullptr);
        const GmvStateRef map = loader->FetchState(State_FontMap);
        ASSERT_TRUE(map) << c.language;
        EXPECT_EQ(map.Get(), fresh.GetFontMap());
        const GmvStateRef library = loader->FetchState(State_FontLib);
        ASSERT_TRUE(library) << c.language;
        auto* fonts = static_cast<GmvFontLib*>(library.Get());
        EXPECT_EQ(fonts->GetMovieCount(), 1u) << c.language;
        std::set<std::string> names;
        fonts->AddFontNamesTo(&names);
        EXPECT_EQ(names, std::set<std::string>{c.face}) << c.language;
        const GmvStateRef cache = loader->FetchState(State_FontCache);
        ASSERT_TRUE(cache);
        // The cache is made with a raster scale of 3 and a steady count of 2.
        EXPECT_EQ(static_cast<GmvFontCacheManager*>(cache.Get())->GetMaxRasterScale(), 3.0f);
        EXPECT_EQ(static_cast<GmvFontCacheManager*>(cache.Get())->GetSteadyCount(), 2);

        // Later movies keep what was made.
        ASSERT_NE(fresh.LoadFlash("probe", nullptr, true), nullptr);
        // A second movie finds the same map and library, and the library gains no movie.
        EXPECT_EQ(loader->FetchState(State_FontMap).Get(), map.Get());
        EXPECT_EQ(loader->FetchState(State_FontLib).Get(), library.Get());
        EXPECT_EQ(fonts->GetMovieCount(), 1u);
    }
}

TEST_F(WorldFlash, TheFontAliasesMapToTheFontManagersFacesInUtf8) {
    // The process code page is saved and restored at the end, since the alias face is given in
    // code page 949.
    const uint32_t codePage = plat::GetACP();
    plat::SetAnsiCodePage(949);
    // "$TitleFont" maps to Gulim in the ANSI code page; the rest take the default face.
    QelUIFontMgr::AddFontMap("$TitleFont", "\xB1\xBC\xB8\xB2");
    QelUIFontMgr fonts;
    fonts.SetDefaultFontName(u"Tahoma");
    SetProgramLanguageIndex(2);
    QelWorld fresh(u"fresh");
    fresh.InitFlash(&Device());
    ASSERT_NE(fresh.LoadFlash("probe", nullptr, true), nullptr);
    GmvFontMap* map = fresh.GetFontMap();
    ASSERT_NE(map, nullptr);
    // The map holds 11 aliases; five of them are checked.
    EXPECT_EQ(map->GetCount(), 11u);
    struct Case {
        const char* alias;
        const char* face;
        uint32_t flags;
    };
    const uint32_t bold = GmvFontMap::Map_Bold, italic = GmvFontMap::Map_Italic;
    // The expected title face is the alias's code-page name converted to UTF-8.
    const Case cases[] = {{"$TitleFont", "\xEA\xB5\xB4\xEB\xA6\xBC", 0},
                          {"$TitleFontBold", "\xEA\xB5\xB4\xEB\xA6\xBC", bold},
                          {"$NormalFontItalic", "Tahoma", italic},
                          {"$SmallFontBold", "Tahoma", bold},
                          {"$ChatFontBoldItalic", "Tahoma", bold | italic}};
    for (const Case& c : cases) {
        GmvFontMap::Mapping m;
        ASSERT_TRUE(map->GetFontMapping(&m, c.alias)) << c.alias;
        EXPECT_STREQ(m.NewName.ToCStr(), c.face) << c.alias;
        EXPECT_EQ(m.Flags, c.flags) << c.alias;
        EXPECT_EQ(m.Scale, 1.0f) << c.alias;
    }
    // The font manager's program-wide state and the code page go back as they were.
    QelUIFontMgr::ResetProgramState();
    plat::SetAnsiCodePage(codePage);
}

// Resources are looked up in the loaded movies by slot order; the first exporter wins and a
// released movie is skipped.
TEST_F(WorldFlash, FindFlashResourceAsksTheLoadedMoviesInSlotOrder) {
    EXPECT_FALSE(world->FindFlashResource("shoppreviewimage"));
    QelFlashMovie* first = world->LoadFlash("export22", nullptr, false);
    QelFlashMovie* second = world->LoadFlash("export21", nullptr, false);
    ASSERT_TRUE(first && second);
    // Both movies export the name; slot 0 holds the one with id 22, so it answers.
    EXPECT_EQ(ClipId(world->FindFlashResource("shoppreviewimage")), 22u);
    EXPECT_FALSE(world->FindFlashResource("nothing"));
    // A null name finds nothing rather than failing.
    EXPECT_FALSE(world->FindFlashResource(nullptr));
    world->ReleaseFlash(first);
    EXPECT_EQ(ClipId(world->FindFlashResource("shoppreviewimage")), 21u) << "a released movie is not asked";
}

// The report prints the global heap's footprint and used space, each as two figures between lines
// of 80 dashes.
TEST_F(WorldFlash, TheMemoryReportGivesTheGlobalHeapsFigures) {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    ASSERT_NE(heap, nullptr);
    log.Reset();
    QelWorld::DumpGfxMemoryUsage();
    const std::string dashes(80, '-');
    const std::string expected = dashes + "\n" +
                                 "------------------------------GFX Memory Usage----------------------------------\n" +
                                 dashes + "\n" + "\tFootPrint " + std::to_string(heap->GetFootprint()) + ", " +
                                 std::to_string(heap->GetTotalFootprint()) + "   UsedSpace " +
                                 std::to_string(heap->GetUsedSpace()) + ", " + std::to_string(heap->GetTotalUsedSpace()) +
                                 "\n" + dashes + "\n";
    EXPECT_EQ(log.Lines(), expected);
}

// With no device given, InitFlash makes no loader and the memory report writes nothing.
TEST(WorldFlashWithoutPlayer, NoLoaderAndNoReportWithoutTheMoviePlayersSystem) {
    LogCapture log;
    QelWorld world(u"w");
    world.InitFlash(nullptr);
    EXPECT_EQ(world.GetFlashLoader(), nullptr);
    QelWorld::DumpGfxMemoryUsage();
    EXPECT_FALSE(log.Has("GFX Memory Usage"));
}

// ---- Display passes -------------------------------------------------------------------------

class DisplayPass : public WorldFlash {
protected:
    // The calls of one pass of the group inside a scene, without the scene's own calls.
    std::vector<std::string> PassCalls(int32_t group) {
        // The scene is begun before recording starts and ended after it stops, so the scene's own
        // calls are not in the result.
        plat::d3d::Device* device = Device().GetDevice();
        device->BeginScene();
        StartRecording();
        world->DisplayFlash(group);
        const std::vector<std::string> calls = Calls();
        device->EndScene();
        return calls;
    }
};

// One pass saves the device's states, draws with depth and fog off, restores the states, then puts
// back the device's fog, the viewport, depth and sampler 0's bias.
TEST_F(DisplayPass, APassDrawsItsGroupInsideTheDevicesStates) {
    QelFlashMovie* movie = world->LoadFlash("probe", nullptr, true);
    ASSERT_NE(movie, nullptr);
    movie->SetDrawGroup(0);
    // The pass runs with the device's fog off and then on, to see that the pass puts back fog only
    // when it was on.
    for (bool fog : {false, true}) {
        Device().SetFogEnable(fog);
        const std::vector<std::string> calls = PassCalls(0);
        ASSERT_GT(calls.size(), 8u);
        // The device's states captured first, depth and fog off for the movies.
        const std::string created = "CreateStateBlock() = ";
        // The pass opens by creating a state block; its handle is read from the recorded result.
        ASSERT_EQ(calls[0].rfind(created, 0), 0u) << calls[0];
        const std::string block = calls[0].substr(created.size());
        EXPECT_EQ(calls[1], "SetRenderState(ZENABLE, 0)");
        EXPECT_EQ(calls[2], "SetRenderState(FOGENABLE, 0)");
        // The movie draws, then the captured states come back.
        const size_t apply = IndexOf(calls, "Apply(" + block + ")");
        ASSERT_LT(apply, calls.size()) << fog;
        EXPECT_LT(IndexOf(calls, "DrawPrimitive"), apply) << fog;
        // Fog on again only when the device has it on, the viewport of before, depth on, and
        // sampler 0's bias back to 0.
        const size_t n = calls.size();
        EXPECT_EQ(calls[n - 1], "SetSamplerState(0, MIPMAPLODBIAS, 0)") << fog;
        EXPECT_EQ(calls[n - 2], "SetRenderState(ZENABLE, 1)") << fog;
        EXPECT_EQ(calls[n - 3], "SetViewport(0, 0, 1024, 768, 0, 1)") << fog;
        // The fourth call from the end turns fog on exactly when the device had it on.
        EXPECT_EQ(calls[n - 4] == "SetRenderState(FOGENABLE, 1)", fog) << calls[n - 4];
    }
}

// The world's render draws groups 0, 1 and 2 in three passes before the fade, with and without the
// extra scene and object switches.
TEST_F(DisplayPass, TheRenderDisplaysTheThreeGroupsAtTheirPlaces) {
    for (int32_t group : {0, 1, 2}) {
        QelFlashMovie* movie = world->LoadFlash("probe", nullptr, true);
        ASSERT_NE(movie, nullptr);
        movie->SetDrawGroup(group);
    }
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    // The world draws through the recording queue, so its calls can be placed among the passes.
    world->UseQueue(&queue);
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    // A viewport for the game camera over the whole window.
    defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    // A brightness of 0.5 is set before the render; the checks expect a DrawPrimitiveUP after the
    // third pass.
    Device().SetScreenBrightness(0.5f);
    struct Case {
        const char* what;
        uint8_t on;
    };
    for (const Case& c : {Case{"every switch off", 0}, Case{"extra scene and objects on", 1}}) {
        world->m_bExtraScene = c.on;
        world->m_bObject = c.on;
        world->m_bWorldText = c.on;
        world->m_bNamePad = c.on;
        world->m_bNodeShadow = c.on;
        StartRecording();
        world->Render(camera);
        const std::vector<std::string> calls = Calls();
        std::vector<size_t> passes;
        // Each group pass begins with a state block, so their positions mark the three passes.
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind("CreateStateBlock() = ", 0) == 0) passes.push_back(i);
        ASSERT_EQ(passes.size(), 3u) << c.what;
        // IndexOf searches from the third pass onward.
        const size_t fade = IndexOf(calls, "DrawPrimitiveUP(", passes[2]);
        EXPECT_LT(fade, calls.size()) << c.what << ": the fade comes after the three groups";
        EXPECT_LT(IndexOf(calls, "BeginScene()"), passes[0]) << c.what;
        if (c.on) {
            // With the switches on, group 0 is drawn before the static scene and group 1 after the
            // other lists.
            EXPECT_LT(passes[0], IndexOf(calls, "queue RenderStatic")) << "group 0 under the scene";
            EXPECT_GT(passes[1], IndexOf(calls, "queue RenderOthers")) << "group 1 over the particles";
        }
    }
    // The world is destroyed here, while the local queue it draws through still exists.
    world.reset();
}

TEST_F(DisplayPass, NoCallsWithoutALoadedMovieOfTheGroup) {
    QelFlashMovie* movie = world->LoadFlash("probe", nullptr, true);
    ASSERT_NE(movie, nullptr);
    // The movie is not in group 2, so that pass makes no calls; as an inert movie it draws nothing
    // in pass 1 either.
    EXPECT_TRUE(PassCalls(2).empty());
    movie->SetState(QelFlashMovie::kInert);
    EXPECT_TRUE(PassCalls(1).empty());
}

// A released movie is deleted by the display pass, which draws nothing for it and empties its
// slot.
TEST_F(DisplayPass, AReleasedMovieIsDeletedByThePass) {
    QelFlashMovie* movie = world->LoadFlash("probe", nullptr, true);
    ASSERT_NE(movie, nullptr);
    world->ReleaseFlash(movie);
    EXPECT_TRUE(PassCalls(2).empty());
    EXPECT_EQ(world->m_FlashMovies[0], nullptr);
}

// The window spine's reading of a dialog's settings (as the lobby's notice movie has them):
// scale mode 0, draw group 2, background hidden, input layer 1. It is drawn in the last pass
// over the world with its backdrop hidden and takes a press before a movie of layer 0.
TEST_F(DisplayPass, ADialogOnTheUpperLayerIsDrawnLastAndTakesThePressFirst) {
    // Both movies cover the stage with a pad, so one press at (500, 400) hits both.
    QelFlashMovie* mainMovie = world->LoadFlash("main", nullptr, true);
    QelFlashMovie* dialog = world->LoadFlash("noticeDlg", nullptr, true);
    ASSERT_TRUE(mainMovie && dialog);
    dialog->SetScaleMode(0);
    dialog->SetDrawGroup(2);
    dialog->SetHideBackground(1);
    dialog->SetInputLayer(1);
    // Traces from loading are taken away, so only the press traces are compared.
    movieLog->TakeTraces();

    const std::vector<std::string> groupOne = PassCalls(1);
    const std::vector<std::string> groupTwo = PassCalls(2);
    EXPECT_FALSE(groupOne.empty());
    EXPECT_FALSE(groupTwo.empty());
    // The hidden background shows as a backdrop alpha of 0; the main movie keeps 1.
    EXPECT_EQ(dialog->GetMovieRoot()->GetBackdropAlpha(), 0.0f);
    EXPECT_EQ(mainMovie->GetMovieRoot()->GetBackdropAlpha(), 1.0f);

    // The dialog on input layer 1 takes the press and the main movie on layer 0 does not.
    world->OnMouseMessage(nullptr, plat::WM_LBUTTONDOWN, 0, plat::MAKELPARAM(500, 400));
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"dialog down"});
    world->OnMouseMessage(nullptr, plat::WM_LBUTTONUP, 0, plat::MAKELPARAM(500, 400));
    // With the layers swapped the main movie takes the same press.
    dialog->SetInputLayer(0);
    mainMovie->SetInputLayer(1);
    world->OnMouseMessage(nullptr, plat::WM_LBUTTONDOWN, 0, plat::MAKELPARAM(500, 400));
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"main down"});
}

// Without the movie player's system the render device has no movie renderer: nothing is
// drawn and nothing deleted.
class DisplayPassWithoutRenderer : public worldtest::WorldFixture {};

TEST_F(DisplayPassWithoutRenderer, APassWithoutTheMovieRendererDoesNothing) {
    ASSERT_EQ(Device().GetGfxRenderer(), nullptr);
    // Slot 0 holds a movie marked loaded and slot 1 one never marked, both put in directly.
    auto* movie = new worldtest::TestMovie;
    movie->MarkLoaded();
    auto* released = new worldtest::TestMovie;
    world->m_FlashMovies[0] = movie;
    world->m_FlashMovies[1] = released;
    StartRecording();
    // With no movie renderer the pass makes no device calls and leaves slot 1 in place.
    world->DisplayFlash(1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(world->m_FlashMovies[1], released) << "only the advance pass deletes it now";
}

}  // namespace
