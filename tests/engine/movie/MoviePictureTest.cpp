// A movie frame as OpenGL draws it (EGL headless, Mesa's software rasteriser): the player on the
// engine in a 1024 x 768 window shows the test pattern in the 16:9 band, black above and below.
// Checked by the picture's properties, not against a stored image.
#include <gtest/gtest.h>

#include "engine/core/QelApp.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelVDiskMgr.h"
#include "enginerun/EngineRun.h"
#include "movietool/MovieClockDriver.h"
#include "movietool/MovieFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/GlContext.h"
#include "support/GlScreenshot.h"

namespace {

TEST(MoviePicture, AFrameOfThePatternFillsThe16By9BandOfA4By3Window) {
    gltest::ForceSoftwareRasteriser();
    std::string why;
    if (!plat::d3d::GlContext::DisplayAvailable(&why)) {
        if (gltest::GlRequired()) FAIL() << "no OpenGL: " << why;
        GTEST_SKIP() << "no EGL display (" << why << ")";
    }
    fstest::TempDir dir;
    enginerun::EngineStart::Setup setup;
    setup.opengl = true;
    setup.logFile = dir.NativeString("QelGame.log");
    enginerun::EngineStart engine(setup);
    ASSERT_TRUE(engine.Started()) << engine.Error();

    moviefix::MovieSpec spec;
    spec.width = 640;
    spec.height = 360;
    // Long enough that the frame checked lies between the fade-in and the last second's
    // fade-out.
    spec.seconds = 4.0;
    spec.audio = moviefix::MovieAudio::kNone;
    mvd::PackEntry entry;
    entry.path = u"movie\\pattern.avi";
    entry.bytes = moviefix::MakeMovie(spec, why);
    ASSERT_FALSE(entry.bytes.empty()) << why;
    std::vector<uint8_t> image;
    ASSERT_TRUE(mvd::BuildArchive({entry}, image, why)) << why;
    dir.MakeFile("Movie.mvd", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    ASSERT_NE(QelVDiskMgr::GetInstance()->AddVDisk(dir.Game(u"Movie.mvd")), nullptr);

    QelMoviePlayer* player = QelMoviePlayer::GetInstance();
    plat::d3d::Device* device = QelRender::GetInstance()->GetDevice();
    plat::d3d::RgbaImage shot;
    constexpr uint32_t kFrame = 39;  // the 40th: faded in long since, the fade-out 35 frames away
    movietool::MovieClockDriver driver(engine.Clock(), *player, [&](const plat::dshow::movietest::PresentedFrame& f) {
        // On the streaming thread, which draws: the back buffer holds the frame just shown.
        if (f.index == kFrame) shot = gltest::ReadBackBuffer(device);
    });
    player->Start(u"pattern.avi");
    driver.Finish();
    ASSERT_EQ(driver.Presented(), 100u);
    ASSERT_EQ(shot.width, 1024u);
    ASSERT_EQ(shot.height, 768u);

    auto black = [&](uint32_t y) {
        for (uint32_t x = 0; x < shot.width; x += 7) {
            const uint8_t* p = shot.Row(y) + x * 4;
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) return false;
        }
        return true;
    };
    // The band of 1024 x 576 starts at row 96.
    for (uint32_t y : {0u, 50u, 94u, 674u, 720u, 767u}) EXPECT_TRUE(black(y)) << "row " << y;
    for (uint32_t y : {100u, 384u, 668u}) {
        EXPECT_FALSE(black(y)) << "row " << y;
        std::string where;
        EXPECT_TRUE(moviefix::RowShowsPattern(shot.Row(y), shot.width, kFrame, 48, &where)) << "row " << y << ": " << where;
    }
}

}  // namespace
