// A world's movie over a real movie root: loading through the world's loader and its
// failures, calls with and without arguments, variables, the fit mode, the advance with its
// catch-up, the display with its backdrop, and the unload.
#include <gtest/gtest.h>

#include "common/thread/QelAutoLock.h"
#include "engine/world/FlashTestSupport.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvStageMapping.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "platform/time/Clock.h"

namespace {

using namespace flashtest;

// A movie that traces its first frame, has functions that trace their arguments, and reads
// on its second frame a variable the game sets.
MovieSource ProbeMovie() {
    MovieSource m;
    m.width = 640;
    m.height = 480;
    m.frames = {
        "trace(\"frame 1\");\n"
        "function Report(n, s, b) { trace(\"Report \" + n + \" \" + s + \" \" + b + \" \" + typeof b); return \"done \" + n; }\n"
        "function Ping() { trace(\"Ping\"); return \"pong\"; }\n"
        "var greeting = \"hello\";\n",
        "trace(\"later \" + later);\nstop();\n",
    };
    return m;
}

// A movie of 24 frames a second that traces the number of each frame it plays.
MovieSource ClockMovie() {
    MovieSource m;
    for (int i = 1; i <= 24; ++i) m.frames.push_back("trace(\"frame " + std::to_string(i) + "\");");
    m.frames.back() += "stop();";
    return m;
}

class FlashMovieRoot : public FlashWorldFixture {
protected:
    void SetUp() override {
        FlashWorldFixture::SetUp();
        Mount({{"probe", Compile(ProbeMovie())}, {"clock", Compile(ClockMovie())}, {"text", Bytes("not a movie")}});
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
    // A movie of the world's loader outside the slots.
    std::unique_ptr<QelFlashMovie> LoadOwn(const char* path, bool focus = true) {
        auto movie = std::make_unique<QelFlashMovie>();
        EXPECT_TRUE(movie->Load(world->GetFlashLoader(), path, focus)) << path << movieLog->messages;
        return movie;
    }
};

TEST_F(FlashMovieRoot, ALoadThatFailsLeavesTheMovieNotLoaded) {
    struct Case {
        const char* what;
        bool loader;
        const char* path;
    };
    const Case cases[] = {
        {"no loader", false, ".\\FlashUI\\probe.swf"},
        {"no path", true, nullptr},
        {"a missing file", true, ".\\FlashUI\\missing.swf"},
        {"a file that is not a movie", true, ".\\FlashUI\\text.swf"},
    };
    for (const Case& c : cases) {
        QelFlashMovie movie;
        EXPECT_FALSE(movie.Load(c.loader ? world->GetFlashLoader() : nullptr, c.path, true)) << c.what;
        EXPECT_EQ(movie.GetState(), QelFlashMovie::kNotLoaded) << c.what;
        EXPECT_EQ(movie.GetMovieRoot(), nullptr) << c.what;
        EXPECT_EQ(movie.GetMovieData(), nullptr) << c.what;
        EXPECT_STREQ(movie.GetFilePath(), "") << c.what;
    }
    EXPECT_TRUE(LogWith("Flash[").empty());
}

TEST_F(FlashMovieRoot, ALoadPlaysTheFirstFrameAndTakesTheFrameSizeAsViewport) {
    clock.SetTicks(7000);
    for (bool focus : {true, false}) {
        log.Reset();
        auto movie = LoadOwn(".\\FlashUI\\probe.swf", focus);
        EXPECT_EQ(movie->GetState(), QelFlashMovie::kLoaded);
        EXPECT_EQ(movie->GetLastAdvanceTick(), 7000u);
        EXPECT_EQ(movie->GetViewportWidth(), 640);
        EXPECT_EQ(movie->GetViewportHeight(), 480);
        EXPECT_STREQ(movie->GetFilePath(), ".\\FlashUI\\probe.swf");
        ASSERT_NE(movie->GetMovieRoot(), nullptr);
        EXPECT_EQ(movie->GetMovieRoot()->GetHostData(), movie.get());
        EXPECT_TRUE(movie->HasFocus()) << "a movie root starts with the focus";
        EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"frame 1"}) << "the first frame only";
        EXPECT_EQ(LogWith("Flash["), std::vector<std::string>{"Flash[.\\FlashUI\\probe.swf] _640,_480... Load OK\n"});
    }
}

TEST_F(FlashMovieRoot, InvokeArgsPassesTheArgumentsInPatternOrder) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    movieLog->TakeTraces();
    EXPECT_EQ(movie->InvokeArgs("Report", "%d,%ls,%b", 42, u"\ud55c\uae00", 1), "done 42");
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"Report 42 \xed\x95\x9c\xea\xb8\x80 true boolean"});

    // An invalid code is reported and skipped; the call is made with the arguments that parsed.
    EXPECT_EQ(movie->InvokeArgs("Report", "%d,%q,%s", 7, "x"), "done 7");
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"Report 7 x undefined undefined"});
    EXPECT_NE(movieLog->messages.find("Error: InvokeParsed('Report','%d,%q,%s') - invalid format '%q'"),
              std::string::npos)
        << movieLog->messages;

    // A path the movie lacks: nothing is called.
    EXPECT_EQ(movie->InvokeArgs("Missing", "%d", 1), "");
    EXPECT_EQ(movie->Invoke("Missing"), "");
    EXPECT_EQ(movie->Invoke(""), "");
    EXPECT_TRUE(movieLog->TakeTraces().empty());

    EXPECT_EQ(movie->Invoke("Ping"), "pong");
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"Ping"});
    EXPECT_TRUE(movie->IsAvailable("Report"));
    EXPECT_FALSE(movie->IsAvailable("Missing"));
}

TEST_F(FlashMovieRoot, VariablesAreSetForLaterFramesAndReadAsText) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    movieLog->TakeTraces();
    EXPECT_EQ(movie->GetString("greeting"), "hello");
    EXPECT_EQ(movie->GetString("nothing"), "undefined");
    EXPECT_TRUE(movie->SetString("later", "set by the game"));
    EXPECT_EQ(movie->GetString("later"), "set by the game");
    clock.Advance(42);
    movie->Advance(plat::GetTickCount(), 0);
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"later set by the game"});
    EXPECT_TRUE(movie->SetWideString("greeting", u"\uc548\ub155"));
    EXPECT_EQ(movie->GetString("greeting"), "\xec\x95\x88\xeb\x85\x95");
}

TEST_F(FlashMovieRoot, TheScaleModeIsTheRootsFitMode) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    for (int32_t mode : {GmvStageMapping::Fit_NoScale, GmvStageMapping::Fit_ExactFit, GmvStageMapping::Fit_ShowAll}) {
        movie->SetScaleMode(mode);
        EXPECT_EQ(movie->GetMovieRoot()->GetFitMode(), mode);
    }
}

TEST_F(FlashMovieRoot, AnAdvanceCatchesUpTwoFramesAtMost) {
    clock.SetTicks(10000);
    auto movie = LoadOwn(".\\FlashUI\\clock.swf");
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"frame 1"});
    // 125 ms are a hair less than three frames of 1/24 s: the frame due and one caught up.
    movie->Advance(10125, 0);
    EXPECT_EQ(movieLog->TakeTraces(), (std::vector<std::string>{"frame 2", "frame 3"}));
    EXPECT_EQ(movie->GetLastAdvanceTick(), 10125u);
    // With the 250 ms after them almost seven frames are due: two are caught up, the rest
    // are let go.
    movie->Advance(10375, 0);
    EXPECT_EQ(movieLog->TakeTraces(), (std::vector<std::string>{"frame 4", "frame 5", "frame 6"}));
    // Across the wrap of the millisecond tick the difference is still 42 ms: one frame.
    auto wrapped = std::make_unique<QelFlashMovie>();
    clock.SetTicks(0xFFFFFFF0u);
    ASSERT_TRUE(wrapped->Load(world->GetFlashLoader(), ".\\FlashUI\\clock.swf", true));
    movieLog->TakeTraces();
    wrapped->Advance(0xFFFFFFF0u + 42u, 0);
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"frame 2"});
}

TEST_F(FlashMovieRoot, TheDisplaySetsTheViewAndHidesTheBackdropOnRequest) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    movie->SetPosition(16, 32);
    for (int32_t hide : {0, 1}) {
        movie->SetHideBackground(hide);
        movie->Display();
        GmvViewFrame view;
        movie->GetMovieRoot()->GetViewFrame(&view);
        EXPECT_EQ(view.Left, 16);
        EXPECT_EQ(view.Top, 32);
        EXPECT_EQ(view.Width, 640);
        EXPECT_EQ(view.Height, 480);
        EXPECT_EQ(movie->GetMovieRoot()->GetBackdropAlpha(), hide ? 0.0f : 1.0f) << hide;
    }
}

TEST_F(FlashMovieRoot, UnloadLetsTheRootGoAndTheMovieAnswersAsOneWithout) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    movie->Unload();
    EXPECT_EQ(movie->GetMovieRoot(), nullptr);
    EXPECT_EQ(movie->GetMovieData(), nullptr);
    EXPECT_STREQ(movie->GetFilePath(), "");
    EXPECT_EQ(movie->Invoke("Ping"), "");
    EXPECT_EQ(movie->GetString("greeting"), "undefined");
    EXPECT_FALSE(movie->IsAvailable("Ping"));
    EXPECT_FALSE(movie->SetString("x", "y"));
    movie->Advance(99999, 0);
    movie->Display();
    EXPECT_TRUE(movieLog->TakeTraces().size() == 1u) << "only the load's first frame";
}

TEST_F(FlashMovieRoot, AMovieInTheWindowManagersLoadedStateIsInert) {
    auto movie = LoadOwn(".\\FlashUI\\probe.swf");
    movieLog->TakeTraces();
    movie->SetState(QelFlashMovie::kInert);
    EXPECT_EQ(movie->Invoke("Ping"), "");
    EXPECT_EQ(movie->GetString("greeting"), "undefined");
    movie->SetHideBackground(1);
    EXPECT_EQ(movie->GetHideBackground(), 0);
    world->m_FlashMovies[0] = movie.release();
    world->AdvanceFlash();
    world->DisplayFlash(1);
    ASSERT_NE(world->m_FlashMovies[0], nullptr) << "neither pass deletes it";
    EXPECT_TRUE(movieLog->TakeTraces().empty());
    world->m_FlashMovies[0]->SetState(QelFlashMovie::kLoaded);
    EXPECT_EQ(world->m_FlashMovies[0]->Invoke("Ping"), "pong");
}

// A system allocator that refuses new space once told to.
class RefusingAlloc : public GSysAllocWinAPI {
public:
    void* AllocSpace(size_t size, size_t align) override {
        return refuse ? nullptr : GSysAllocWinAPI::AllocSpace(size, align);
    }
    bool refuse = false;
};

TEST(FlashMovieWithoutMemory, ALoadWithoutAMovieRootLetsTheDataGo) {
    // The movie player's own system over an allocator that gives no more space once the
    // movie's data is loaded: its root's heap cannot be made.
    ASSERT_FALSE(GSystem::IsInitialized());
    RefusingAlloc alloc;
    GSystem::Init(&alloc);
    {
        QelVDiskMgr disks;
        fstest::TempDir dir;
        MovieArchives archives;
        archives.Mount(dir, {{"probe", Compile(ProbeMovie())}});
        QelWorld world(u"w");
        world.InitFlash(nullptr);
        ASSERT_NE(world.GetFlashLoader(), nullptr);
        // The data is shared through the loader's library once loaded: the second load finds it.
        QelFlashMovie first;
        ASSERT_TRUE(first.Load(world.GetFlashLoader(), ".\\FlashUI\\probe.swf", false));
        alloc.refuse = true;
        QelFlashMovie movie;
        EXPECT_FALSE(movie.Load(world.GetFlashLoader(), ".\\FlashUI\\probe.swf", false));
        alloc.refuse = false;
        EXPECT_EQ(movie.GetState(), QelFlashMovie::kNotLoaded);
        EXPECT_EQ(movie.GetMovieData(), nullptr);
        EXPECT_EQ(movie.GetMovieRoot(), nullptr);
    }
    GSystem::Destroy();
}

}  // namespace
