// The movie slots of a world without a movie player: loading answers null, releasing marks
// a movie and the advance pass deletes it, and a movie that is not loaded answers every
// operation as a movie without its movie root.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "common/file/LogCapture.h"
#include "engine/world/WorldTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using namespace worldtest;

// Whether another thread can take the movie's lock now (every operation lets it go).
bool LockIsFree(QelFlashMovie& movie) {
    // The try is made from a separate thread so that it fails whenever anyone holds the lock,
    // including the calling thread; when it succeeds, the lock is left at once so the movie stays
    // usable.
    bool taken = false;
    std::thread other([&] {
        taken = movie.GetLock().TryEnter();
        if (taken) movie.GetLock().Leave();
    });
    other.join();
    return taken;
}

// Both settings of the interface-movie flag are tried, because only with interface movies on does
// the null loader produce a log line; with them off the failure is silent.
TEST(QelWorldFlash, WithoutALoaderLoadFlashAnswersNullAndSaysSoWhileMoviesAreOn) {
    for (bool interfaceMovies : {true, false}) {
        LogCapture log;
        QelWorld world(u"w");
        log.Reset();  // the water manager's device-less start is not this test's
        world.SetInterfaceMovie(interfaceMovies);
        // The world's loader is null here, so the load yields null and, as checked below, no slot
        // is filled.
        EXPECT_EQ(world.LoadFlash("selectedlanguage", nullptr, true), nullptr);
        const std::vector<std::string> expected =
            interfaceMovies ? std::vector<std::string>{"[QelWorld::LoadFlash] m_pGfxLoader is NULL"}
                            : std::vector<std::string>{};
        EXPECT_EQ(scenetest::LogLines(log), expected) << interfaceMovies;
        for (QelFlashMovie* slot : world.m_FlashMovies) EXPECT_EQ(slot, nullptr);
    }
}

TEST(QelWorldFlash, ReleaseFlashAnswersOneForAMovieInASlot) {
    QelWorld world(u"w");
    // Slots 3 and 7 take heap movies the world owns and may delete, while the stack movie below
    // sits in no slot, so the world must not touch it.
    auto* loaded = new TestMovie;
    loaded->MarkLoaded();
    auto* notLoaded = new TestMovie;
    world.m_FlashMovies[3] = loaded;
    world.m_FlashMovies[7] = notLoaded;
    TestMovie elsewhere;
    elsewhere.MarkLoaded();
    struct Case {
        const char* what;
        QelFlashMovie* movie;
        int32_t answer;
        int32_t stateAfter;
    };
    const Case cases[] = {
        {"null", nullptr, 0, 0},
        {"a movie in no slot", &elsewhere, 0, QelFlashMovie::kLoaded},
        {"a loaded movie in a slot", loaded, 1, QelFlashMovie::kNotLoaded},
        {"a movie in a slot that is not loaded", notLoaded, 1, QelFlashMovie::kNotLoaded},
    };
    // The cases share one world and run in order, so the released movies stay in their slots
    // throughout; a null movie answers 0 and its state is not read.
    for (const Case& c : cases) {
        EXPECT_EQ(world.ReleaseFlash(c.movie), c.answer) << c.what;
        if (c.movie) {
            EXPECT_EQ(c.movie->GetState(), c.stateAfter) << c.what;
        }
    }
    EXPECT_EQ(world.m_FlashMovies[3], loaded) << "the movie stays until the advance pass";
}

TEST(QelWorldFlash, TheAdvancePassDeletesReleasedMoviesAndAdvancesLoadedOnesToTheTick) {
    plat::TestClock clock(5000);
    QelWorld world(u"w");
    // The count is taken before the two new movies, so once the pass deletes the released one,
    // exactly one more than before remains alive.
    const int before = LiveMovies();
    auto* released = new TestMovie;
    released->MarkLoaded();
    auto* playing = new TestMovie;
    playing->MarkLoaded();
    world.m_FlashMovies[0] = released;
    world.m_FlashMovies[1] = playing;
    // Releasing only marks the movie, and the slot keeps the pointer until the next advance pass
    // frees both.
    EXPECT_EQ(world.ReleaseFlash(released), 1);

    // The loaded movie should receive the clock's tick, 5000 + 40 = 5040, as its advance time.
    clock.Advance(40);
    world.AdvanceFlash();
    EXPECT_EQ(world.m_FlashMovies[0], nullptr) << "the slot is free again";
    EXPECT_EQ(LiveMovies(), before + 1) << "the released movie is deleted";
    EXPECT_EQ(world.m_FlashMovies[1], playing);
    EXPECT_EQ(playing->advances, std::vector<uint32_t>{5040});
    EXPECT_EQ(playing->GetLastAdvanceTick(), 5040u);

    // A second pass at 5056 appends a second advance to the playing movie, and the slot freed
    // earlier stays empty.
    clock.Advance(16);
    world.AdvanceFlash();
    EXPECT_EQ(playing->advances, (std::vector<uint32_t>{5040, 5056}));
}

TEST(QelFlashMovie, AMovieThatIsNotLoadedAnswersAsTheMoviePlayerWouldWithoutIt) {
    struct Case {
        const char* operation;
        std::function<std::string(QelFlashMovie&)> call;
        std::string answer;
    };
    // Bool results become text so every operation, whatever it returns, can be compared as one
    // string.
    const auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };
    const Case cases[] = {
        {"Invoke", [](QelFlashMovie& m) { return m.Invoke("_root.Show"); }, ""},
        {"InvokeArgs", [](QelFlashMovie& m) { return m.InvokeArgs("_root.Show", "%d,%s", 3, "x"); }, ""},
        {"GetString", [](QelFlashMovie& m) { return m.GetString("_root.name"); }, "undefined"},
        {"IsAvailable", [&](QelFlashMovie& m) { return boolText(m.IsAvailable("_root.Show")); }, "false"},
        {"SetString", [&](QelFlashMovie& m) { return boolText(m.SetString("_root.name", "x")); }, "false"},
        {"SetWideString", [&](QelFlashMovie& m) { return boolText(m.SetWideString("_root.name", u"x")); }, "false"},
        {"Load", [&](QelFlashMovie& m) { return boolText(m.Load(nullptr, "FlashUI\\intro.swf", true)); }, "false"},
        {"SetPosition", [](QelFlashMovie& m) { m.SetPosition(5, 6); return std::string(); }, ""},
        {"SetHideBackground", [](QelFlashMovie& m) { m.SetHideBackground(1); return std::string(); }, ""},
        {"SetFocus", [](QelFlashMovie& m) { m.SetFocus(); return std::string(); }, ""},
        {"SetScaleMode", [](QelFlashMovie& m) { m.SetScaleMode(2); return std::string(); }, ""},
        {"Advance", [](QelFlashMovie& m) { m.Advance(777, 0); return std::string(); }, ""},
        {"NotifyMouse", [](QelFlashMovie& m) { m.NotifyMouse(1, 2, 1); return std::string(); }, ""},
        {"Display", [](QelFlashMovie& m) { m.Display(); return std::string(); }, ""},
        {"Unload", [](QelFlashMovie& m) { m.Unload(); return std::string(); }, ""},
    };
    // Each case gets a fresh movie, so nothing one operation stores can leak into the next case's
    // checks of state, lock and defaults.
    for (const Case& c : cases) {
        QelFlashMovie movie;
        EXPECT_EQ(c.call(movie), c.answer) << c.operation;
        EXPECT_EQ(movie.GetState(), QelFlashMovie::kNotLoaded) << c.operation;
        EXPECT_TRUE(LockIsFree(movie)) << c.operation << " let the lock go";
        // The setters stored nothing.
        EXPECT_EQ(movie.GetViewportX(), 0) << c.operation;
        EXPECT_EQ(movie.GetViewportY(), 0) << c.operation;
        EXPECT_EQ(movie.GetHideBackground(), 0) << c.operation;
        EXPECT_EQ(movie.GetLastAdvanceTick(), 0u) << c.operation;
        // A fresh movie's draw group is 1 and its input layer 0, and these defaults must survive
        // every operation above.
        EXPECT_EQ(movie.GetDrawGroup(), 1) << c.operation;
        EXPECT_EQ(movie.GetInputLayer(), 0) << c.operation;
        EXPECT_STREQ(movie.GetFilePath(), "") << c.operation;
    }
}

// Draw group and input layer are kept even on a movie that was never loaded, while position,
// backdrop and advance tick are kept only once the movie is marked loaded.
TEST(QelFlashMovie, DrawGroupAndInputLayerAreStoredInAnyStateTheOtherSettersOnlyWhileLoaded) {
    QelFlashMovie idle;
    idle.SetDrawGroup(2);
    idle.SetInputLayer(1);
    EXPECT_EQ(idle.GetDrawGroup(), 2);
    EXPECT_EQ(idle.GetInputLayer(), 1);

    TestMovie loaded;
    loaded.MarkLoaded();
    loaded.SetDrawGroup(0);
    loaded.SetPosition(12, 34);
    loaded.SetHideBackground(1);
    // The qualified call skips any override in TestMovie and runs the base Advance, which records
    // 900 as the last advance tick.
    loaded.QelFlashMovie::Advance(900, 0);
    EXPECT_EQ(loaded.GetDrawGroup(), 0);
    EXPECT_EQ(loaded.GetViewportX(), 12);
    EXPECT_EQ(loaded.GetViewportY(), 34);
    EXPECT_EQ(loaded.GetHideBackground(), 1);
    EXPECT_EQ(loaded.GetLastAdvanceTick(), 900u);
    // Even after several setters and an advance on a loaded movie, none of them leaves the lock
    // held.
    EXPECT_TRUE(LockIsFree(loaded));
}

}  // namespace
