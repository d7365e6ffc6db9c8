// Hostile input to the world's movies, under the sanitizers: the demo's movies cut short and
// with flipped bits loaded and played, random window messages through the message hook and
// both input-method entries, random commands through the command handler, and random image
// URLs through the image loader. Nothing may crash; a load that fails says so.
#include <gtest/gtest.h>

#include <random>

#include "demobuild/DemoBuild.h"
#include "engine/resource/QelGfxImageLoader.h"
#include "engine/world/FlashTestSupport.h"
#include "engine/world/QelAppCommandHandler.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "platform/window/WinMessages.h"

namespace {

using namespace flashtest;

// Builds the named demo movie; a failed build is reported with its error but the bytes made so far
// are still returned.
std::vector<uint8_t> DemoMovie(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(demobuild::BuildDemoMovie(name, &bytes, error)) << error;
    return bytes;
}

class FlashFuzz : public FlashWorldFixture {
protected:
    // A fixed seed, so every run feeds the same inputs and a crash can be replayed.
    std::mt19937 random{20260612};
    // Gives a number below the bound, and 0 for a bound of 0 instead of dividing by zero.
    uint32_t Next(uint32_t below) { return below ? uint32_t(random() % below) : 0; }
    // Plays every slot's movie a few frames and draws them.
    void Play() {
        // Three frames of 42 clock units each: every slot's movie is advanced, then groups 0, 1
        // and 2 are drawn.
        for (int frame = 0; frame < 3; ++frame) {
            clock.Advance(42);
            world->AdvanceFlash();
            for (int32_t group = 0; group < 3; ++group) world->DisplayFlash(group);
        }
    }
};

TEST_F(FlashFuzz, DamagedDemoMoviesLoadOrFailCleanly) {
    std::map<std::string, std::vector<uint8_t>> movies;
    std::vector<std::string> names;
    for (const char* name : demobuild::kDemoMovieNames) {
        const std::vector<uint8_t> whole = DemoMovie(name);
        ASSERT_GT(whole.size(), 64u);
        for (int i = 0; i < 16; ++i) {
            // Cut i keeps the first i/16 of the bytes: with 1600 bytes, cut 4 keeps 400 and cut 0
            // is an empty file.
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(i) / 16));
            const std::string key = std::string(name) + "_cut" + std::to_string(i);
            movies[key] = cut;
            names.push_back(key);
        }
        for (int i = 0; i < 16; ++i) {
            std::vector<uint8_t> flipped = whole;
            // Flip i changes 1 + i % 4 single bits, each in a byte from offset 8 onward, so the
            // first 8 bytes stay as built.
            for (int k = 0; k < 1 + i % 4; ++k) flipped[8 + Next(uint32_t(whole.size() - 8))] ^= uint8_t(1u << Next(8));
            const std::string key = std::string(name) + "_flip" + std::to_string(i);
            movies[key] = flipped;
            names.push_back(key);
        }
    }
    Mount(movies);
    size_t failed = 0;
    for (const std::string& name : names) {
        // The log is emptied so a failure is checked to log exactly one line.
        log.Reset();
        QelFlashMovie* movie = world->LoadFlash(name.c_str(), nullptr, true);
        if (!movie) {
            ++failed;
            EXPECT_EQ(LogWith("(!) flash loading failed").size(), 1u) << name;
            continue;
        }
        // Function calls by name on a damaged movie must not crash even when the function is gone.
        movie->InvokeArgs("ChangeLanguageType", "%d", 3);
        movie->Invoke("CompanyLogoShow");
        Play();
        // The release keeps the slot until the next advance, which deletes the movie; without it
        // the loads would run out of slots.
        world->ReleaseFlash(movie);
        world->AdvanceFlash();
    }
    // Cut 0 of every movie is empty, so at least those loads fail.
    EXPECT_GT(failed, 0u) << "the empty files at least do not load";
}

TEST_F(FlashFuzz, RandomWindowMessagesReachTheMoviesHarmlessly) {
    Mount({{"selectedlanguage", DemoMovie("selectedlanguage")}, {"IntroCompanyLogo", DemoMovie("IntroCompanyLogo")}});
    ASSERT_NE(world->LoadFlash("selectedlanguage", nullptr, true), nullptr);
    QelFlashMovie* logo = world->LoadFlash("IntroCompanyLogo", nullptr, true);
    ASSERT_NE(logo, nullptr);
    logo->SetInputLayer(1);
    const uint32_t messages[] = {plat::WM_KEYDOWN,     plat::WM_KEYUP,         plat::WM_SYSKEYDOWN,
                                 plat::WM_SYSKEYUP,    plat::WM_CHAR,          plat::WM_MOUSEMOVE,
                                 plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP,     plat::WM_LBUTTONDBLCLK,
                                 plat::WM_RBUTTONDOWN, plat::WM_RBUTTONUP,     plat::WM_MBUTTONDOWN,
                                 plat::WM_MBUTTONUP,   plat::WM_MOUSEWHEEL,    plat::WM_DRAWCLIPBOARD,
                                 plat::WM_IME_STARTCOMPOSITION, plat::WM_IME_COMPOSITION, plat::WM_IME_ENDCOMPOSITION,
                                 plat::WM_IME_NOTIFY, plat::WM_IME_CHAR, plat::WM_IME_KEYDOWN, plat::WM_INPUTLANGCHANGE,
                                 plat::WM_IME_SETCONTEXT, 9};
    for (int i = 0; i < 3000; ++i) {
        // Three times in four a listed message is sent, otherwise any id below 0x10000.
        const uint32_t message = Next(4) ? messages[Next(uint32_t(std::size(messages)))] : Next(0x10000);
        const plat::WPARAM wParam = Next(2) ? plat::WPARAM(random()) : plat::WPARAM(Next(256));
        // The lParam is a random value or a point within 1100 by 800.
        const plat::LPARAM lParam = Next(2) ? plat::LPARAM(int32_t(random())) : plat::MAKELPARAM(Next(1100), Next(800));
        // The same message goes through the mouse hook, the input-method hook and the key preview.
        world->OnMouseMessage(nullptr, message, wParam, lParam);
        QelWorld::OnGfxMsgProcIME(world.get(), message, wParam, lParam, nullptr);
        plat::MSG msg{};
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        world->PreviewKeyMessage(msg);
        // Playing every 50 messages lets the movies act on the input between bursts.
        if (i % 50 == 0) Play();
    }
    Play();
}

TEST_F(FlashFuzz, HostileCommandsGoWhereCommandsGo) {
    MovieSource m;
    m.frames = {"stop();"};
    Mount({{"probe", Compile(m)}});
    RecordingHandler handler;
    QelFlashMovie* movie = world->LoadFlash("probe", &handler, true);
    ASSERT_NE(movie, nullptr);
    QelAppCommandHandler* commands = world->GetCommandHandler();
    ASSERT_NE(commands, nullptr);
    auto text = [&](size_t length) {
        std::string s;
        // Strings of the given length are built byte by byte from the seven-byte set.
        for (size_t k = 0; k < length; ++k) s += "ab.@\xc3\xa9 "[Next(7)];
        return s;
    };
    const std::string commandsToTry[] = {"RollOverInform", "RollOverInform2", "SelectedLang", "", "close"};
    size_t sent = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string command = Next(2) ? commandsToTry[Next(5)] : text(Next(40));
        const std::string arguments = Next(3) ? text(Next(600)) : std::string(Next(300), '.');
        // One call in ten has a null command and one in ten null arguments.
        const char* given = Next(10) ? command.c_str() : nullptr;
        commands->Callback(movie->GetMovieRoot(), given, Next(10) ? arguments.c_str() : nullptr);
        // Every command but the two roll-over reports is counted to reach the handler, including a
        // null command.
        if (!given || (command != "RollOverInform" && command != "RollOverInform2")) ++sent;
        // The same command with a null movie root is not counted, so it must not reach the
        // handler.
        commands->Callback(nullptr, command.c_str(), arguments.c_str());
        // The roll-over names stay shorter than their buffers, however long the arguments.
        EXPECT_LT(std::strlen(QelRollOver().currentName), QelRollOverState::kTextSize);
        EXPECT_LT(std::strlen(QelRollOver().currentSubName), QelRollOverState::kTextSize);
    }
    EXPECT_EQ(handler.calls.size(), sent) << "every command but the roll-over reports reaches the handler";
    // The roll-over state is global, so it is reset for the tests that follow.
    QelRollOver() = QelRollOverState();
}

TEST_F(FlashFuzz, RandomImageUrlsGiveAPictureOrNone) {
    Mount({{"probe", Compile(MovieSource{{"stop();"}})}});
    GCountedRef<QelGfxImageLoader> images = GCountedRef<QelGfxImageLoader>::Adopt(new QelGfxImageLoader);
    // The literal holds an inner null before its terminator.
    const char pieces[] = "img:/\\.#helpimage_icon%..\0";
    for (int i = 0; i < 2000; ++i) {
        std::string url = Next(2) ? "img://" : "";
        const size_t length = Next(300);
        // Picking below sizeof pieces - 2 leaves out both nulls, and the random bytes are 1 to
        // 255, so the URL has no null inside it.
        for (size_t k = 0; k < length; ++k) url += Next(3) ? pieces[Next(sizeof pieces - 2)] : char(1 + Next(255));
        // A returned holder is released so each loop iteration leaves no picture behind.
        if (GImageTextureHolder* holder = images->LoadImage(url.c_str())) holder->Release();
    }
}

}  // namespace
