// enginerun as CI runs it: a device loss on shader model 2, the two start-up failures with
// their exit codes, the world's frames on both backends, and interface movies in the world
// (two input layers, a press the upper layer takes, a release both see, the buttons'
// notifications, commands, calls, and exit code 3 for a movie that does not load), each in a
// process of its own.
#include "enginerun/EngineRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "demobuild/DemoBuild.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/ImageCodec.h"
#include "support/ChildProcess.h"
#include "support/GlScreenshot.h"
#include "engine/resource/ResourceTestSupport.h"
#include "modeltool/MeshWriter.h"
#include "swf/ScriptMovie.h"
#include "cfxtool/CfxDemo.h"
#include "cfxtool/CfxModel.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ChildResult;

struct EngineRunResult {
    ChildResult result;
    std::vector<std::string> log;
    std::string logBytes;
};

EngineRunResult RunEngine(const fstest::TempDir& dir, std::vector<std::string> args) {
    ChildProcess child;
    ChildProcess::Options o;
    o.workDir = dir.Root();
    o.outFile = dir.Native("out.txt");
    o.errFile = dir.Native("err.txt");
    args.insert(args.begin(), (testsupport::ProgramFolder() / "enginerun").string());
    EngineRunResult run;
    if (!child.Start(args, o)) return run;
    run.result = child.Wait(120000);
    run.result.out = dir.ReadFile("out.txt");
    run.result.err = dir.ReadFile("err.txt");
    run.logBytes = dir.ReadFile("engine.log");
    run.log = enginetest::LogMessages(run.logBytes);
    return run;
}

// enginerun's picture through OpenGL (the --png file png of args), decoded into image: ""
// when it came, "no OpenGL: ..." where no OpenGL context can be made, else why not.
std::string EnginePicture(const fstest::TempDir& dir, const std::vector<std::string>& args, const std::string& png,
                          plat::d3dx::DecodedImage* image) {
    const EngineRunResult run = RunEngine(dir, args);
    if (!run.result.exited) return std::string("did not exit: ") + run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos)
        return std::string("no OpenGL: ") + run.result.err;
    if (run.result.exitCode != 0) return "exit " + std::to_string(run.result.exitCode) + ": " + run.result.err;
    const std::string bytes = dir.ReadFile(png);
    if (plat::d3dx::DecodeImage(bytes.data(), bytes.size(), image) != plat::d3d::OK) return std::string("no PNG");
    return std::string();
}

// A point through enginerun's free camera (at (0, 10, -30) looking at the origin unless
// --eye and --look-at are given, the window's aspect) into a window of the given size, in
// pixels.
plat::d3dx::Vector3 ProjectThroughEngineRunCamera(int width, int height, float x, float y, float z,
                                                  const plat::d3dx::Vector3& eye = {0.0f, 10.0f, -30.0f},
                                                  const plat::d3dx::Vector3& lookAt = {0.0f, 0.0f, 0.0f}) {
    QelFreeCamera camera(u"Projection", nullptr);
    camera.SetPosition(eye);
    camera.SetLookAt(lookAt);
    camera.SetAspect(float(width) / float(height));
    plat::d3dx::Matrix view;
    camera.GetViewMatrix(&view);
    const plat::d3dx::Matrix projection = camera.GetProjMatrix();
    const plat::d3d::Viewport viewport{0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f};
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    plat::d3dx::Vector3 in{x, y, z}, out{};
    plat::d3dx::Vec3Project(&out, &in, &viewport, &projection, &view, &identity);
    return out;
}

size_t Find(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

bool Closed(const std::string& logBytes) {
    const std::string banner = "::::End Log [engine.log]::::";
    std::string narrow;
    for (size_t i = 0; i < logBytes.size(); i += 2) narrow += logBytes[i];
    return narrow.find(banner) != std::string::npos;
}

TEST(EngineRun, ShaderModel2SurvivesADeviceLossAtFrame30) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "sm2", "--frames", "40", "--lose-device-at", "30", "--log",
                                    "engine.log", "--calls", "calls.txt"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    const size_t start = Find(run.log, "(!) QelRender::ResetDevice - START");
    const size_t end = Find(run.log, "(!) QelRender::ResetDevice - END");
    ASSERT_LT(start, run.log.size());
    ASSERT_LT(end, run.log.size());
    EXPECT_EQ(std::vector<std::string>(run.log.begin() + ptrdiff_t(start), run.log.begin() + ptrdiff_t(end + 1)),
              (std::vector<std::string>{"(!) QelRender::ResetDevice - START", "[QelRender::ReleaseRef] Start",
                                        // The world's water goes with the device.
                                        "************* QelExtSceneMgr::WaterRelease() *************",
                                        "[QelRender::ReleaseRef] End", "QelRender::ResetDevice - Now Reset count : 1",
                                        "[QelRender::Restore] Start",
                                        // The GUI root's balloon frames load again (this run has
                                        // no effect textures).
                                        "[QelUITalkBalloon::Restrore] Left Top Texture Load Error",
                                        // The water comes back; this run has no lake bump texture.
                                        "************* QelExtSceneMgr::WaterRelease() *************",
                                        "[QelExtSceneMgr::RestoreLakeTexture] Bump Texture Load Error",
                                        "************* QelExtSceneMgr::WaterRestore() *************",
                                        // This run has no client folder, so no tree shaders: the tree
                                        // renderer cannot reload them (with them it can, below).
                                        "[Dendra::CDendraRenderer::LoadShader] The Dendra Render Interface failed to initialize; check the console for an error report",
                                        "[QelRender::Restore] End",
                                        // The movie renderer gets the device back.
                                        "m_pGfxRenderer->SetDependentVideoMode() OK",
                                        "(!) QelRender::ResetDevice - END"}));
    EXPECT_LT(Find(run.log, "== QelApp Continued =="), start);
    // The effect manager: made and initialised once among the device-side managers, kept
    // through the loss (its device steps run inside the window above and write nothing),
    // destroyed once at shutdown.
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "[QelFxManager::Init]"), 1);
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "[QelFxManager::Destroy]"), 1);
    EXPECT_LT(Find(run.log, "[QelRender::InitDeviceMode] usable device mode"), Find(run.log, "[QelFxManager::Init]"));
    EXPECT_LT(Find(run.log, "[QelFxManager::Init]"), Find(run.log, "[QelRender::CreateRenderWindow]"));
    EXPECT_LT(end, Find(run.log, "[QelFxManager::Destroy]"));
    EXPECT_LT(Find(run.log, "[QelKnifeTraceMgr::Release]"), Find(run.log, "[QelFxManager::Destroy]"));
    EXPECT_LT(Find(run.log, "[QelFxManager::Destroy]"), Find(run.log, "[QelVDiskMgr::DeleteAll]"));
    EXPECT_EQ(run.log.back(), "[QelVDiskMgr::DeleteAll]");
    EXPECT_TRUE(Closed(run.logBytes));
    const std::string calls = dir.ReadFile("calls.txt");
    EXPECT_NE(calls.find("Present() -> DEVICELOST\n"), std::string::npos);
    EXPECT_NE(calls.find("\nReset()\n"), std::string::npos);
}

TEST(EngineRun, PixelShader14EndsWithExitCode2) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "ps14", "--log", "engine.log"});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_NE(run.result.err.find("Lorvane require at least shader version 2 or later."), std::string::npos);
    EXPECT_EQ(run.log.back(), "[MessageBox] Lorvane: Failed to execute Lorvane.\nLorvane require at least shader "
                              "version 2 or later.");
    EXPECT_LT(Find(run.log, "[QelApp::Initialize] Shader version 2.0, an error less than"), run.log.size());
    EXPECT_TRUE(Closed(run.logBytes)) << "the log is closed before the process ends";
}

TEST(EngineRun, NoDeviceEndsWithExitCode1) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "nodevice", "--log", "engine.log"});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.result.err.find("Please install the Graphic card or Graphic card driver."), std::string::npos);
    EXPECT_LT(Find(run.log, "[QelApp::Initialize] Render Window Create Error"), run.log.size());
    EXPECT_EQ(Find(run.log, "== QelApp Continued =="), run.log.size()) << "nothing further runs";
    EXPECT_TRUE(Closed(run.logBytes));
}

// The recorded calls of each frame: from one Present to the next.
std::vector<std::vector<std::string>> Frames(const std::string& calls) {
    std::vector<std::vector<std::string>> frames(1);
    size_t start = 0;
    while (start < calls.size()) {
        size_t end = calls.find('\n', start);
        if (end == std::string::npos) end = calls.size();
        const std::string call = calls.substr(start, end - start);
        frames.back().push_back(call);
        if (call.rfind("Present()", 0) == 0) frames.emplace_back();
        start = end + 1;
    }
    frames.pop_back();
    return frames;
}

size_t IndexFrom(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
}

TEST(EngineRun, EachFrameGoesThroughTheWorldAndDrawsTheFadeBelowFullBrightness) {
    struct Case {
        const char* brightness;
        size_t quads;
    };
    const Case cases[] = {{"0.5", 1}, {"1.0", 0}};
    for (const Case& c : cases) {
        fstest::TempDir dir;
        const EngineRunResult run = RunEngine(dir, {"--backend", "recording", "--frames", "5", "--brightness",
                                                    c.brightness, "--log", "engine.log", "--calls", "calls.txt"});
        ASSERT_TRUE(run.result.exited) << run.result.err;
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
        ASSERT_EQ(frames.size(), 5u) << c.brightness;
        for (const std::vector<std::string>& f : frames) {
            const size_t view = IndexFrom(f, "SetTransform(VIEW)");
            const size_t projection = IndexFrom(f, "SetTransform(PROJECTION)");
            const size_t begin = IndexFrom(f, "BeginScene()");
            const size_t end = IndexFrom(f, "EndScene()");
            ASSERT_LT(end, f.size()) << c.brightness;
            EXPECT_LT(view, projection) << c.brightness;
            EXPECT_LT(projection, begin) << c.brightness;
            EXPECT_LT(begin, end) << c.brightness;
            size_t quads = 0;
            for (size_t i = IndexFrom(f, "DrawPrimitiveUP("); i < f.size(); i = IndexFrom(f, "DrawPrimitiveUP(", i + 1)) {
                ++quads;
                EXPECT_EQ(f[i], "DrawPrimitiveUP(TRIANGLESTRIP, 2, 20)");
                EXPECT_LT(i, end);
                std::string blending;
                for (size_t k = begin; k < i; ++k)
                    if (f[k].rfind("SetRenderState(ALPHABLENDENABLE, ", 0) == 0) blending = f[k];
                EXPECT_EQ(blending, "SetRenderState(ALPHABLENDENABLE, 1)");
            }
            EXPECT_EQ(quads, c.quads) << c.brightness;
        }
    }
}

TEST(EngineRun, TheOpenGLBackendDrawsTheFadedFrameIntoThePng) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "gl", "--frames", "3", "--brightness", "0.5", "--size", "64x64", "--clear",
                        "FFFFFFFF", "--log", "engine.log", "--png", "frame.png"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << run.result.err;
        GTEST_SKIP() << "no OpenGL here: " << run.result.err;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string png = dir.ReadFile("frame.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(png.data(), png.size(), &image), plat::d3d::OK);
    ASSERT_EQ(image.image.width, 64u);
    ASSERT_EQ(image.image.height, 64u);
    // White under half the fade's black; away from the frame-rate text at the top left.
    const uint8_t* pixel = image.image.Row(60) + 60 * 4;
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(pixel[channel], 128, 1) << channel;
}

// The demo zone through OpenGL as the demo step draws it (the free camera above one corner
// looking across the zone, fog towards the far edge), on a clear colour the ground never shows. The
// picture is cut into 4 x 4 regions and a region counts as drawn when most of its pixels are
// not the clear colour: the ground fills the two lower rows whole, and nothing is drawn in the
// top row, above the far hills.
TEST(EngineRunZone, TheDemoZoneFillsTheLowerRegionsAndLeavesTheSkyClear) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr uint32_t kSide = 128, kRegions = 4, kRegion = kSide / kRegions;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "gl", "--camera", "free", "--data", dir.NativeString("client"), "--zone",
                        "zone001", "--eye", "40,160,40", "--look-at", "500,20,500", "--far", "1500", "--size",
                        "128x128", "--frames", "5", "--clear", "FFFF00FF", "--log", "engine.log", "--png", "zone.png"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << run.result.err;
        GTEST_SKIP() << "no OpenGL here: " << run.result.err;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string png = dir.ReadFile("zone.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(png.data(), png.size(), &image), plat::d3d::OK);
    ASSERT_EQ(image.image.width, kSide);
    ASSERT_EQ(image.image.height, kSide);
    std::array<std::array<bool, kRegions>, kRegions> drawn{};
    std::string map;
    for (uint32_t ry = 0; ry < kRegions; ++ry) {
        for (uint32_t rx = 0; rx < kRegions; ++rx) {
            uint32_t covered = 0;
            for (uint32_t y = ry * kRegion; y < (ry + 1) * kRegion; ++y)
                for (uint32_t x = rx * kRegion; x < (rx + 1) * kRegion; ++x) {
                    const uint8_t* p = image.image.Row(y) + size_t(x) * 4;
                    const bool clear = p[0] > 250 && p[1] < 5 && p[2] > 250;
                    covered += clear ? 0 : 1;
                }
            drawn[ry][rx] = covered * 2 > kRegion * kRegion;
            map += drawn[ry][rx] ? '#' : '.';
        }
        map += '\n';
    }
    for (uint32_t rx = 0; rx < kRegions; ++rx) {
        EXPECT_FALSE(drawn[0][rx]) << "top row, region " << rx << ":\n" << map;
        EXPECT_TRUE(drawn[2][rx]) << "third row, region " << rx << ":\n" << map;
        EXPECT_TRUE(drawn[3][rx]) << "bottom row, region " << rx << ":\n" << map;
    }
}

// The cube's shadow through the sun's shadow map on the demo zone's ground (OpenGL): with
// shadow setting 3 against setting 2 (no map), the frame is unchanged outside the projection
// of the cube and of its shadow volume along the sun, nowhere lighter, and darker on the
// ground beside the cube, outside the cube's own projection.
TEST(EngineRunZone, TheShadowMapDarkensTheGroundInTheCubesShadowAndNothingFarFromIt) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 256, kHeight = 192;
    const plat::d3dx::Vector3 eye{38.0f, 88.0f, 112.0f}, lookAt{56.0f, 72.0f, 144.0f}, cube{60.0f, 74.7f, 140.0f};
    auto picture = [&](int mode, plat::d3dx::DecodedImage* image) {
        const std::string png = "mode" + std::to_string(mode) + ".png";
        return EnginePicture(dir,
                             {"--backend", "gl", "--camera", "free", "--data", dir.NativeString("client"), "--zone",
                              "zone001", "--no-vegetation", "--eye", "38,88,112", "--look-at", "56,72,144", "--far",
                              "1500", "--size",
                              "256x192", "--frames", "3", "--switch", "objects=1", "--shadow-mode",
                              std::to_string(mode), "--model", "cube.mmf@60,74.7,140", "--log", "engine.log", "--png",
                              png},
                             png, image);
    };
    plat::d3dx::DecodedImage plain, shadowed;
    const std::string why = picture(2, &plain);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(picture(3, &shadowed), "");
    ASSERT_EQ(plain.image.width, uint32_t(kWidth));
    ASSERT_EQ(shadowed.image.width, uint32_t(kWidth));

    // The cube (half size 1 round its node) and its corners carried 8 units down the tool's
    // sun direction, (-0.3, -1, 0.6) normalised: the shadow falls within their projection.
    struct Rect {
        int left = kWidth, right = 0, top = kHeight, bottom = 0;
        void Add(const plat::d3dx::Vector3& p) {
            left = std::min(left, int(std::floor(p.x))), right = std::max(right, int(std::ceil(p.x)));
            top = std::min(top, int(std::floor(p.y))), bottom = std::max(bottom, int(std::ceil(p.y)));
        }
        bool Holds(int x, int y, int margin) const {
            return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
        }
    };
    const float length = std::sqrt(0.09f + 1.0f + 0.36f);
    const plat::d3dx::Vector3 sun{-0.3f / length, -1.0f / length, 0.6f / length};
    Rect own, volume;
    for (int k = 0; k < 8; ++k) {
        const plat::d3dx::Vector3 corner{cube.x + ((k & 1) ? 1.0f : -1.0f), cube.y + ((k & 2) ? 1.0f : -1.0f),
                                         cube.z + ((k & 4) ? 1.0f : -1.0f)};
        const plat::d3dx::Vector3 onScreen =
            ProjectThroughEngineRunCamera(kWidth, kHeight, corner.x, corner.y, corner.z, eye, lookAt);
        own.Add(onScreen);
        volume.Add(onScreen);
        const plat::d3dx::Vector3 carried{corner.x + 8.0f * sun.x, corner.y + 8.0f * sun.y, corner.z + 8.0f * sun.z};
        volume.Add(ProjectThroughEngineRunCamera(kWidth, kHeight, carried.x, carried.y, carried.z, eye, lookAt));
    }
    ASSERT_TRUE(volume.left > 0 && volume.right < kWidth && volume.top > 0 && volume.bottom < kHeight);

    size_t outside = 0, lighter = 0, darkGround = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = plain.image.Row(uint32_t(y)) + size_t(x) * 4;
            const uint8_t* b = shadowed.image.Row(uint32_t(y)) + size_t(x) * 4;
            const bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
            if (!volume.Holds(x, y, 1)) {
                outside += !same;
                continue;
            }
            lighter += b[0] > a[0] + 1 || b[1] > a[1] + 1 || b[2] > a[2] + 1;
            const bool dark = b[0] + 16 < a[0] && b[1] + 16 < a[1] && b[2] + 16 < a[2];
            if (dark && !own.Holds(x, y, 1)) ++darkGround;
        }
    EXPECT_EQ(outside, 0u) << "the frame outside " << volume.left << ".." << volume.right << ", " << volume.top
                           << ".." << volume.bottom;
    EXPECT_EQ(lighter, 0u) << "the shadow only darkens";
    EXPECT_GT(darkGround, 20u) << "the ground in the cube's shadow, outside the cube " << own.left << ".."
                               << own.right << ", " << own.top << ".." << own.bottom;
}

// A whole world frame with the demo zone's sky dome and lake through OpenGL, as the demo's
// water step draws it, on a clear colour neither shows: the dome covers the top of the
// picture in its blue, and the lake in front of the eye shows the sky its reflection pass
// mirrors (brighter than the same lake with the sky switched off, whose reflection holds only
// the mirrored ground). Under the lake's surface with the post-process on, the view is
// drawn again through the under-water pass, tinted as through water.
struct WaterPicture {
    plat::d3dx::DecodedImage image;
    // The mean of each channel over a rectangle, and the share of its pixels that are the
    // clear colour (magenta).
    std::array<double, 3> Mean(int left, int top, int right, int bottom, double* clearShare = nullptr) const {
        std::array<double, 3> sum{};
        size_t clear = 0, count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += p[c];
                clear += p[0] > 250 && p[1] < 5 && p[2] > 250;
                ++count;
            }
        for (double& v : sum) v /= double(count);
        if (clearShare) *clearShare = double(clear) / double(count);
        return sum;
    }
};

TEST(EngineRunZone, TheSkyDomeCoversTheTopAndTheLakeReflectsItAndUnderWaterTheViewIsTinted) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 160, kHeight = 120;
    const std::vector<std::string> scene = {"--backend", "gl", "--data", dir.NativeString("client"), "--zone",
                                            "zone001", "--no-vegetation", "--sky", "skydome_01.mmf", "--cloud", "1", "--water-on",
                                            "--switch", "water=1", "--far", "1500", "--size", "160x120",
                                            "--frames", "4", "--clear", "FFFF00FF", "--log", "engine.log"};
    auto picture = [&](std::vector<std::string> extra, const std::string& png, WaterPicture* out) {
        std::vector<std::string> args = scene;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--png", png});
        return EnginePicture(dir, args, png, &out->image);
    };
    // 6 units over the water near its south shore (the ground there at about 12), looking
    // across the lake to the far shore.
    const std::vector<std::string> shore = {"--camera", "free", "--eye", "393,22,340", "--look-at", "393,18,430"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    WaterPicture sky, noSky;
    const std::string why = picture(with(shore, {"--switch", "sky=1"}), "sky.png", &sky);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(picture(with(shore, {"--switch", "sky=0"}), "nosky.png", &noSky), "");
    ASSERT_EQ(sky.image.image.width, uint32_t(kWidth));
    ASSERT_EQ(noSky.image.image.width, uint32_t(kWidth));

    // The top rows (more than 17 degrees over the horizon, above every hill in view): the dome
    // in its blue; without the sky switch, the clear colour.
    double clear = 0.0;
    const std::array<double, 3> top = sky.Mean(0, 0, kWidth, kHeight / 16, &clear);
    EXPECT_EQ(clear, 0.0) << "the dome covers the top";
    EXPECT_GT(top[2], top[0] + 20.0) << "blue over red: " << top[0] << ", " << top[1] << ", " << top[2];
    noSky.Mean(0, 0, kWidth, kHeight / 16, &clear);
    EXPECT_GT(clear, 0.9) << "without the sky switch the top is the clear colour";

    // A point of the lake's surface (the box 355..431 x 320..386 at height 16, the ground under
    // it at about 6) 17 units ahead: seen 19 degrees down, its mirrored ray rises over the far
    // shore's ridge (35 high at z 425) into the sky.
    const plat::d3dx::Vector3 lake =
        ProjectThroughEngineRunCamera(kWidth, kHeight, 393.0f, 16.0f, 357.0f, {393.0f, 22.0f, 340.0f},
                                      {393.0f, 18.0f, 430.0f});
    const int lx = int(lake.x), ly = int(lake.y);
    ASSERT_TRUE(lx > 8 && lx < kWidth - 8 && ly > 4 && ly < kHeight - 4) << lx << "," << ly;
    const std::array<double, 3> mirrored = sky.Mean(lx - 8, ly - 4, lx + 8, ly + 4, &clear);
    const std::array<double, 3> bare = noSky.Mean(lx - 8, ly - 4, lx + 8, ly + 4);
    EXPECT_EQ(clear, 0.0);
    const double brighter = (mirrored[0] + mirrored[1] + mirrored[2]) - (bare[0] + bare[1] + bare[2]);
    EXPECT_GT(brighter, 30.0) << "the lake with the sky " << mirrored[0] << ", " << mirrored[1] << ", " << mirrored[2]
                              << "; without " << bare[0] << ", " << bare[1] << ", " << bare[2];
    EXPECT_GT(mirrored[2], mirrored[0]) << "the reflected sky is blue";

    // Under the surface (the game camera inside the lake box below its height 16), with and
    // without the post-process: the under-water pass scales red by 0.45 and blue by 0.85 and
    // adds 0.12 to blue (the post-process's glow before it brightens all channels alike).
    const std::vector<std::string> under = {"--eye", "393,10,350", "--look-at", "393,12,420", "--switch", "sky=1"};
    WaterPicture tinted, plain;
    ASSERT_EQ(picture(with(under, {"--post"}), "under.png", &tinted), "");
    ASSERT_EQ(picture(under, "under-plain.png", &plain), "");
    const std::array<double, 3> t = tinted.Mean(0, 0, kWidth, kHeight);
    const std::array<double, 3> p = plain.Mean(0, 0, kWidth, kHeight);
    ASSERT_GT(p[2], 0.0);
    ASSERT_GT(t[2], 0.0);
    EXPECT_LT(t[0] / t[2], 0.75 * p[0] / p[2]) << "red over blue: " << t[0] << "/" << t[2] << " against " << p[0]
                                               << "/" << p[2];
}

// The game camera put into the demo zone's lake below its surface stays where --eye puts it
// (a look-at alone would swing it round its target, out of the water): every frame of the
// post-process then runs the under-water pass; the same camera above the surface does not.
// With the client's tree shaders a device loss releases and reloads them without a word in
// the reset, and the trees are drawn again after it; every frame draws (none is dropped as
// failed).
TEST(EngineRunZone, ADeviceLossReloadsTheTreeShadersAndTheTreesAreDrawnAgain) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "recording", "--data", dir.NativeString("client"), "--zone", "zone001", "--camera",
                        "free", "--eye", "40,160,40", "--look-at", "500,20,500", "--frames", "40", "--lose-device-at",
                        "30", "--log", "engine.log", "--vegetation-stats"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const size_t start = Find(run.log, "(!) QelRender::ResetDevice - START");
    const size_t end = Find(run.log, "(!) QelRender::ResetDevice - END");
    ASSERT_LT(end, run.log.size());
    for (size_t i = start; i <= end; ++i) EXPECT_EQ(run.log[i].find("Dendra"), std::string::npos) << run.log[i];
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "Dendra Render Failed !!"), 0);
    // The last frame's statistics: trees in view drawn as branches and leaf cards.
    const size_t branches = run.result.out.find("vegetation branches ");
    ASSERT_NE(branches, std::string::npos) << run.result.out;
    EXPECT_NE(run.result.out.compare(branches, 22, "vegetation branches 0 "), 0) << run.result.out;
}

TEST(EngineRunZone, AGameCameraPutUnderTheLakesSurfaceSeesTheUnderWaterPass) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    struct Case {
        const char* eye;
        bool under;
    };
    for (const Case& c : {Case{"393,10,350", true}, Case{"393,30,350", false}}) {
        const EngineRunResult run =
            RunEngine(dir, {"--backend", "recording", "--data", dir.NativeString("client"), "--zone", "zone001",
                            "--water-on", "--switch", "water=1", "--eye", c.eye, "--look-at", "393,12,420", "--post",
                            "--frames", "3", "--log", "engine.log", "--calls", "calls.txt"});
        ASSERT_TRUE(run.result.exited) << run.result.err;
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
        ASSERT_EQ(frames.size(), 3u) << c.eye;
        for (const std::vector<std::string>& frame : frames) {
            size_t passes = 0;
            for (const std::string& call : frame)
                passes += call.find(".SetTexture(UnderWater_Src, ") != std::string::npos &&
                          call.find("null") == std::string::npos;
            EXPECT_EQ(passes, c.under ? 1u : 0u) << c.eye;
        }
    }
}

TEST(EngineRun, ABadCommandLineGivesTheUsage) {
    std::string out, err;
    EXPECT_EQ(enginerun::RunEngineRun({"--profile", "sm4"}, out, err), enginerun::kUsageExit);
    EXPECT_NE(err.find("unknown profile sm4"), std::string::npos);
    EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    err.clear();
    EXPECT_EQ(enginerun::RunEngineRun({"--frames", "x"}, out, err), enginerun::kUsageExit);
    EXPECT_EQ(enginerun::RunEngineRun({"--lose-device-at"}, out, err), enginerun::kUsageExit);
    const std::vector<std::vector<std::string>> bad = {
        {"--switch", "objects"},     {"--switch", "objects=2"},  {"--switch", "trees=1"},
        {"--camera", "orbit"},       {"--backend", "vulkan"},    {"--brightness", "half"},
        {"--size", "64"},            {"--size", "0x64"},         {"--clear", "FFFFFF"},
        {"--clear", "GGFFFFFF"},     {"--png", "frame.png"},     {"--world", ""},
        {"--sky", "skydome_01.mmf"},
    };
    for (const std::vector<std::string>& args : bad)
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args[0] << " " << args[1];
    EXPECT_NE(err.find("--sky needs --zone"), std::string::npos) << "the sky is the zone's";
    EXPECT_EQ(out, "");
    enginerun::Options o;
    bool help = false;
    std::string error;
    ASSERT_TRUE(enginerun::ParseArgs({"--world", "Second World", "--switch", "objects=1", "--switch", "nodeshadows=0",
                                      "--camera", "free", "--brightness", "0.25", "--size", "320x200", "--clear",
                                      "80FF0000", "--backend", "gl", "--png", "f.png"},
                                     &o, &help, &error))
        << error;
    EXPECT_EQ(o.world, "Second World");
    EXPECT_EQ(o.switches, (std::vector<std::pair<std::string, uint8_t>>{{"objects", 1}, {"nodeshadows", 0}}));
    EXPECT_TRUE(o.freeCamera);
    EXPECT_EQ(o.brightness, 0.25f);
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 200u);
    EXPECT_EQ(o.clear, 0x80FF0000u);
    EXPECT_TRUE(o.opengl);
    EXPECT_EQ(o.png, "f.png");
    EXPECT_EQ(o.shadowMode, 3) << "the game's default";
    EXPECT_FALSE(o.blobShadow);
    ASSERT_TRUE(enginerun::ParseArgs({"--shadow-mode", "2", "--blob-shadow"}, &o, &help, &error)) << error;
    EXPECT_EQ(o.shadowMode, 2);
    EXPECT_TRUE(o.blobShadow);
    EXPECT_FALSE(o.hdr);
    EXPECT_FALSE(o.post);
    ASSERT_TRUE(enginerun::ParseArgs({"--preview", "3=figure.mmf", "--preview", "5=cube.mmf", "--preview-png",
                                      "3=p.png", "--backend", "gl", "--hdr", "--post"},
                                     &o, &help, &error))
        << error;
    EXPECT_EQ(o.previews, (std::vector<std::pair<int32_t, std::string>>{{3, "figure.mmf"}, {5, "cube.mmf"}}));
    EXPECT_EQ(o.previewPngs, (std::vector<std::pair<int32_t, std::string>>{{3, "p.png"}}));
    EXPECT_TRUE(o.hdr);
    EXPECT_TRUE(o.post);
    EXPECT_EQ(enginerun::RunEngineRun({"--help"}, out, err), 0);
    EXPECT_EQ(out, enginerun::Usage());
}

// ---- Interface movies ----------------------------------------------------------------------

// A movie whose pad (a rectangle of client pixels) traces the presses and releases that reach
// the movie, reports itself when the pointer enters it and sends "clicked" when released.
std::vector<uint8_t> PadMovie(const std::string& tag, int x, int y, int w, int h) {
    const auto n = [](int v) { return std::to_string(v); };
    const std::string script =
        "var tag = \"" + tag + "\";\n"
        "_root.createEmptyMovieClip(\"pad\", 1);\n"
        "pad.beginFill(3355545, 100);\n"
        "pad.moveTo(" + n(x) + ", " + n(y) + "); pad.lineTo(" + n(x + w) + ", " + n(y) + ");\n"
        "pad.lineTo(" + n(x + w) + ", " + n(y + h) + "); pad.lineTo(" + n(x) + ", " + n(y + h) + ");\n"
        "pad.lineTo(" + n(x) + ", " + n(y) + "); pad.endFill();\n"
        "pad.onRollOver = function () { fscommand(\"RollOverInform\", tag + \"_pad\"); };\n"
        "pad.onRelease = function () { fscommand(\"clicked\", tag); };\n"
        "var watcher = {};\n"
        "watcher.onMouseDown = function () { trace(tag + \" down\"); };\n"
        "watcher.onMouseUp = function () { trace(tag + \" up\"); };\n"
        "Mouse.addListener(watcher);\n"
        "function Twice(v) { trace(tag + \" Twice \" + v); return v * 2; }\n"
        "function ProcessRDown(name, sub) { trace(tag + \" ProcessRDown \" + name + \" \" + sub); }\n"
        "function ProcessRClick(name, sub) { trace(tag + \" ProcessRClick \" + name + \" \" + sub); }\n"
        "function HideToolTip() { trace(tag + \" HideToolTip\"); }\n"
        "stop();\n";
    swf::ScriptMovie movie;
    movie.frames = {script};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(swf::BuildScriptMovie(movie, bytes, error)) << error;
    return bytes;
}

class EngineRunMovies : public ::testing::Test {
protected:
    EngineRunMovies() {
        const std::u16string archive = rsc_test::Archive(
            dir, "FlashUI.mvd",
            {rsc_test::File(u"flashui\\upper.swf", PadMovie("upper", 100, 100, 200, 200)),
             rsc_test::File(u"flashui\\lower.swf", PadMovie("lower", 400, 400, 400, 300))});
        EXPECT_FALSE(archive.empty());
    }
    ChildResult Run(std::vector<std::string> args) { return RunEngine(dir, std::move(args)).result; }
    fstest::TempDir dir;
};

TEST_F(EngineRunMovies, TwoLayersTheirCommandsNotificationsAndCalls) {
    dir.MakeFile("input.txt",
                 "# the pointer over the upper pad, a click there, then one on the lower pad\n"
                 "2 move 150 150\n"
                 "3 click 150 150\n"
                 "4 click 600 600\n"
                 "# back over the upper pad, and a right click on it\n"
                 "5 move 160 160\n"
                 "6 down 160 160 right\n"
                 "6 up 160 160 right\n");
    const ChildResult r = Run({"--frames", "7", "--log", "engine.log", "--ui", dir.NativeString("FlashUI.mvd"),
                               "--movie", "upper@1@1", "--movie", "lower@2", "--input", "input.txt", "--invoke", "7",
                               "upper", "Twice", "%d", "21", "--invoke", "7", "lower", "HideToolTip", "--invoke", "7",
                               "lower", "Missing"});
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The press on the upper pad stays on the upper layer; its release reaches both. The
    // press beside it reaches the lower movie only. The right button's notifications name
    // the pad the upper movie reported; the roll-over report reaches no handler.
    const std::string expected =
        "upper down\n"
        "upper up\n"
        "command upper clicked upper\n"
        "lower up\n"
        "lower down\n"
        "upper up\n"
        "lower up\n"
        "command lower clicked lower\n"
        "upper ProcessRDown upper_pad \n"
        "upper HideToolTip\n"
        "upper ProcessRClick upper_pad \n"
        "upper HideToolTip\n"
        "upper Twice 21\n"
        "invoke upper Twice 42\n"
        "lower HideToolTip\n"
        "invoke lower HideToolTip undefined\n"
        "invoke lower Missing \n";
    EXPECT_EQ(r.out, expected) << r.err;
}

TEST_F(EngineRunMovies, AMovieThatDoesNotLoadEndsTheRunWithThree) {
    const ChildResult r =
        Run({"--frames", "2", "--log", "engine.log", "--ui", dir.NativeString("FlashUI.mvd"), "--movie", "missing"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, enginerun::kFailureExit);
    EXPECT_NE(r.err.find("enginerun: movie missing did not load\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The client's headless input may wait on a file; a run of counted frames has nothing that
// would hold the events behind it, so it refuses the script rather than skip the wait.
TEST_F(EngineRunMovies, AnInputScriptThatAwaitsAFileEndsTheRunWithThree) {
    dir.MakeFile("input.txt", "1 click 1 1\n2 await ready\n3 click 2 2\n");
    const ChildResult r = Run({"--frames", "4", "--log", "engine.log", "--ui", dir.NativeString("FlashUI.mvd"),
                               "--input", "input.txt"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, enginerun::kFailureExit);
    EXPECT_NE(r.err.find("enginerun: input.txt: await is not taken by a run of counted frames\n"), std::string::npos)
        << r.err;
}

TEST(EngineRunMovieOptions, BadMovieOptionsGiveTheUsage) {
    std::string out, err;
    const std::vector<std::vector<std::string>> bad = {
        {"--movie", "x@"},         {"--movie", "@1"},          {"--movie", "x@1@2"},
        {"--invoke", "1", "x"},    {"--invoke", "a", "x", "f"}, {"--invoke", "1", "x", "f", "%d"},
        {"--ui"},                  {"--input"},
    };
    for (const std::vector<std::string>& args : bad) {
        err.clear();
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args[0] << " " << args.back();
        EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    }
    err.clear();
    EXPECT_EQ(enginerun::RunEngineRun({"--help"}, out, err), 0);
    EXPECT_NE(out.find("--movie NAME[@GROUP[@LAYER]]"), std::string::npos);
    EXPECT_NE(out.find("--input FILE"), std::string::npos);
}

// The demo folder's language screen through OpenGL, as CI draws it: the backdrop and the
// buttons' colours where the movie puts them, and a click on English reaching the tool.
TEST(EngineRunDemoMovies, TheLanguageScreenIsDrawnWhereItsButtonsAreAndTakesAClick) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("lorvane"), error)) << error;
    const demobuild::DemoLanguageButton& english = demobuild::DemoLanguageButtonOf(2);
    dir.MakeFile("click.txt", "3 click " + std::to_string(english.CenterX()) + " " + std::to_string(english.CenterY()) + "\n");
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "gl", "--log", "engine.log", "--ui", dir.NativeString("lorvane/Data/FlashUI.mvd"),
                        "--movie", "selectedlanguage", "--invoke", "1", "selectedlanguage", "ChangeLanguageType", "%d",
                        "3", "--frames", "30", "--png", "language.png", "--input", "click.txt"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << run.result.err;
        GTEST_SKIP() << "no OpenGL here: " << run.result.err;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.out,
              "ChangeLanguageType 3\ninvoke selectedlanguage ChangeLanguageType undefined\n"
              "command selectedlanguage SelectedLang 2\n");
    const std::string png = dir.ReadFile("language.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(png.data(), png.size(), &image), plat::d3d::OK);
    ASSERT_EQ(image.image.width, 1024u);
    ASSERT_EQ(image.image.height, 768u);
    auto colour = [&](int32_t x, int32_t y) {
        const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(colour(60, 700), demobuild::kDemoBackdropColor);
    EXPECT_EQ(colour(1000, 400), demobuild::kDemoBackdropColor);
    for (const demobuild::DemoLanguageButton& b : demobuild::DemoLanguageButtons())
        EXPECT_EQ(colour(b.x + 6, b.y + 6), demobuild::kDemoButtonColor) << b.name;
}

}  // namespace

namespace {

// The demo client's model scene on the recording backend: every sub-mesh of the cube and the
// figure's full level is drawn each frame through the Transparent group (the draw setting at
// full alpha), with its stream, declaration and face count; a model that does not load is
// told and the run goes on.
TEST(EngineRunModels, TheModelSceneDrawsEverySubMeshEachFrame) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "recording", "--camera", "free", "--frames", "4", "--log", "engine.log", "--calls",
                        "calls.txt", "--data", dir.NativeString("client"), "--model", "cube.mmf@6,2,0", "--model",
                        "figure.mmf@-5,0,0", "--skeleton", "figure.mbf", "--animation", "figure_walk.maf", "--model",
                        "absent.mmf@0,0,0", "--model-alpha", "255"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "enginerun: model absent.mmf did not load\n");
    const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
    ASSERT_EQ(frames.size(), 4u);
    // The cube: 24 vertices, 12 faces; the figure's body: 240 vertices, 120 faces.
    size_t cube = 0, figure = 0;
    for (const std::string& call : frames.back()) {
        cube += call.rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 24, 0, 12)", 0) == 0;
        figure += call.rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 240, 0, 120)", 0) == 0;
    }
    EXPECT_GE(cube, 1u);
    EXPECT_GE(figure, 1u) << "the skinned figure is drawn (its depth pass first)";
}

// The frame effects on the recording backend: each frame's scene goes into the HDR scene
// texture; the world then draws its extra scene's no-fog list (the post-process) and after it
// the HDR list (the chain's last pass into the back buffer); the preview target with the cube
// is drawn into its texture.
TEST(EngineRunModels, TheFrameEffectsAndAPreviewRunEveryFrame) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "recording", "--frames", "3", "--log", "engine.log", "--calls", "calls.txt",
                        "--data", dir.NativeString("client"), "--model", "cube.mmf@0,0,0", "--preview", "3=cube.mmf",
                        "--preview", "4=absent.mmf", "--hdr", "--post"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "enginerun: preview 4 model absent.mmf did not load\n");
    const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
    ASSERT_EQ(frames.size(), 3u);
    for (const std::vector<std::string>& frame : frames) {
        auto find = [&](const std::string& text, size_t from = 0) {
            for (size_t i = from; i < frame.size(); ++i)
                if (frame[i].find(text) != std::string::npos) return i;
            return frame.size();
        };
        const size_t final = find("SetTechnique(FinalScenePass)");
        const size_t post = find("SetTechnique(PostProcess)");
        EXPECT_LT(find("SetTechnique(DownScale4x4)"), final);
        EXPECT_LT(post, final) << "the post-process list first, then the HDR list, as the world draws them";
        EXPECT_LT(final, frame.size());
        size_t cube = 0;
        for (const std::string& call : frame) cube += call.rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 24, 0, 12)", 0) == 0;
        EXPECT_GE(cube, 2u) << "the cube in the world and in the preview";
    }
}

// The cells' scene on the recording backend: the cube without a draw setting drawn opaque
// through the Solid group's cells (with shaders) and through the fixed-function cells
// (without), and a turning trace node's strip drawn once a frame after its first samples.
TEST(EngineRunModels, TheCellsSceneDrawsTheOpaqueCubeAndTheTraceWithAndWithoutShaders) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    for (const bool shaders : {true, false}) {
        std::vector<std::string> args = {"--backend", "recording", "--camera", "free", "--frames", "6", "--log",
                                         "engine.log", "--calls", "calls.txt", "--data", dir.NativeString("client"),
                                         "--model", "cube.mmf@8,2,0", "--trace", "-8,0,0"};
        if (!shaders) args.push_back("--no-shader");
        const EngineRunResult run = RunEngine(dir, args);
        ASSERT_TRUE(run.result.exited) << run.result.err;
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
        ASSERT_EQ(frames.size(), 6u);
        size_t cube = 0, strips = 0;
        for (const std::string& call : frames.back()) {
            cube += call.rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 24, 0, 12)", 0) == 0;
            strips += call.rfind("DrawPrimitive(TRIANGLESTRIP, 0, ", 0) == 0;
        }
        EXPECT_GE(cube, 1u) << (shaders ? "shaders" : "no shaders");
        EXPECT_EQ(strips, 1u) << (shaders ? "shaders" : "no shaders");
    }
}

// A beam between two nodes on the recording backend: its quad drawn each frame through the
// beam batch (four vertices, two triangles); malformed values give the usage.
TEST(EngineRunModels, ARayIsDrawnThroughTheBeamBatch) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "recording", "--camera", "free", "--frames", "3", "--log", "engine.log", "--calls",
                        "calls.txt", "--data", dir.NativeString("client"), "--ray", "-10,4,0:10,8,0:demo_spark.dds"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
    ASSERT_EQ(frames.size(), 3u);
    size_t beams = 0;
    for (const std::string& call : frames.back())
        beams += call.rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)", 0) == 0;
    EXPECT_EQ(beams, 1u) << dir.ReadFile("calls.txt").substr(0, 4000);

    std::string out, err;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--ray"}, {"--ray", "1,2,3:4,5,6"}, {"--ray", "1,2,3:4,5,6:"}, {"--ray", "1,2:4,5,6:t.dds"},
             {"--ray", "1,2,3;4,5,6:t.dds"}, {"--ray", "a,b,c:4,5,6:t.dds"}}) {
        err.clear();
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args.back();
        EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    }
}

// Writes the demo client's effect archive again with one more effect, "still_spot.cfx": a
// white spot of 4 by 4 units with the demo's soft round texture, one particle every other
// frame at the effect's place, without motion, spin or fading, added to what is behind it.
void AddStillSpot(const fstest::TempDir& dir) {
    cfx::Node emitter;
    emitter.type = cfx::Node::kEmitter;
    emitter.name = u"emitter";
    emitter.parent = u"spot";
    emitter.tex0 = u"demo_spark.dds";
    emitter.srcBlend = 5;
    emitter.destBlend = 2;
    emitter.dir = {0.0f, 1.0f, 0.0f};
    emitter.speed = {0.0f, 0.0f};
    emitter.spread = {0.0f, 0.0f};
    emitter.vaccel = {0.0f, 0.0f};
    emitter.size = {4.0f, 4.0f};
    cfx::Controller emit;
    emit.tag = 113;
    emit.name = u"emit";
    emit.interval = 2.0f;
    emitter.controllers.push_back(emit);
    cfx::Node root;
    root.root = true;
    root.name = u"spot";
    root.children = {emitter};
    cfx::Effect effect;
    effect.name = u"still_spot";
    effect.root = root;
    std::vector<mvd::PackEntry> files;
    for (auto& [file, bytes] : cfx::DemoEffectFiles()) files.push_back(rsc_test::File(u"custom\\" + file, bytes));
    files.push_back(rsc_test::File(u"custom\\still_spot.cfx", cfx::Write(effect).bytes));
    ASSERT_NE(rsc_test::Archive(dir, "client/Data/Fx.mvd", files), u"");
}

// The effects scene of the demo through OpenGL at 256 x 192 after 60 frames: the sparks
// bright round the place the test projects their emitter to, the beam's cyan at the projected
// middle of its line, the glowing cube (drawn by the effect cells) tinted where the test
// projects its front face, and the background in the corners; then the beam alone, seen
// from above and from the side, covering the projected middle of its line each time; then a
// still spot beside the glow, whose quad's corners keep the background.
TEST(EngineRunModels, TheEffectsSceneThroughOpenGLShowsSparksTheGlowAndTheBeam) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 256, kHeight = 192;
    const std::vector<std::string> common = {"--backend", "gl",       "--size", "256x192", "--camera",
                                             "free",      "--frames", "60",     "--log",   "engine.log",
                                             "--data",    dir.NativeString("client"), "--ray", "-10,4,0:10,8,0:demo_beam.dds"};
    auto picture = [&](const std::vector<std::string>& extra, const std::string& png,
                       plat::d3dx::DecodedImage* image) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--png", png});
        return EnginePicture(dir, args, png, image);
    };
    plat::d3dx::DecodedImage scene;
    const std::string why = picture({"--effect", "demo_sparks.cfx@-6,0,0", "--effect", "demo_glow.cfx@0,-4,0"},
                                    "effects.png", &scene);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(scene.image.width, uint32_t(kWidth));
    ASSERT_EQ(scene.image.height, uint32_t(kHeight));
    auto rgb = [&](const plat::d3dx::DecodedImage& image, int x, int y) {
        x = std::clamp(x, 0, kWidth - 1);
        y = std::clamp(y, 0, kHeight - 1);
        const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The brightest pixel (by its sum) within `r` of a projected point.
    auto brightest = [&](const plat::d3dx::DecodedImage& image, const plat::d3dx::Vector3& at, int r) {
        std::array<int, 3> best{0, 0, 0};
        for (int y = int(at.y) - r; y <= int(at.y) + r; ++y)
            for (int x = int(at.x) - r; x <= int(at.x) + r; ++x) {
                const auto c = rgb(image, x, y);
                if (c[0] + c[1] + c[2] > best[0] + best[1] + best[2]) best = c;
            }
        return best;
    };
    const std::array<int, 3> clear{0x1A, 0x1A, 0x4D};
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, 0}, std::pair{0, kHeight - 1}})
        EXPECT_EQ(rgb(scene, x, y), clear) << "the background at " << x << "," << y;

    // The sparks: yellow to red spots bursting up from the emitter, added to the background.
    const plat::d3dx::Vector3 burst = ProjectThroughEngineRunCamera(kWidth, kHeight, -6.0f, 1.5f, 0.0f);
    int warm = 0;
    for (int y = int(burst.y) - 12; y <= int(burst.y) + 12; ++y)
        for (int x = int(burst.x) - 12; x <= int(burst.x) + 12; ++x) {
            const auto c = rgb(scene, x, y);
            warm += c[0] > 150 && c[0] > c[2] + 40;
        }
    EXPECT_GT(warm, 4) << "bright red-yellow sparks round " << burst.x << "," << burst.y;

    // The beam's cyan core at the middle of its line.
    const auto beam = brightest(scene, ProjectThroughEngineRunCamera(kWidth, kHeight, 0.0f, 6.0f, 0.0f), 2);
    EXPECT_GT(beam[2], clear[2] + 80) << "the beam's blue";
    EXPECT_GT(beam[1], clear[1] + 80) << "the beam's green";

    // The glowing cube's front face: its tint, neither the background nor the untinted
    // checker's pure colours.
    const plat::d3dx::Vector3 glow = ProjectThroughEngineRunCamera(kWidth, kHeight, 0.0f, -4.0f, -1.0f);
    int tinted = 0;
    for (int y = int(glow.y) - 2; y <= int(glow.y) + 2; ++y)
        for (int x = int(glow.x) - 2; x <= int(glow.x) + 2; ++x) tinted += rgb(scene, x, y) != clear;
    EXPECT_GT(tinted, 12) << "the glowing cube at " << glow.x << "," << glow.y;

    // The beam alone from above and from the side.
    struct View {
        const char* what;
        std::vector<std::string> camera;
        plat::d3dx::Vector3 eye, lookAt;
    } views[] = {{"above", {"--eye", "0,40,-2", "--look-at", "0,6,0"}, {0.0f, 40.0f, -2.0f}, {0.0f, 6.0f, 0.0f}},
                 {"side", {"--eye", "0,6,-30", "--look-at", "0,6,0"}, {0.0f, 6.0f, -30.0f}, {0.0f, 6.0f, 0.0f}}};
    for (const View& v : views) {
        plat::d3dx::DecodedImage image;
        ASSERT_EQ(picture(v.camera, std::string("beam-") + v.what + ".png", &image), "") << v.what;
        const plat::d3dx::Vector3 middle =
            ProjectThroughEngineRunCamera(kWidth, kHeight, 0.0f, 6.0f, 0.0f, v.eye, v.lookAt);
        ASSERT_TRUE(middle.x > 2 && middle.x < kWidth - 2 && middle.y > 2 && middle.y < kHeight - 2) << v.what;
        const auto c = brightest(image, middle, 1);
        EXPECT_GT(c[2], clear[2] + 80) << v.what << ": the beam at its middle";
        EXPECT_EQ(rgb(image, 0, 0), clear) << v.what;
    }

    // A still spot: white in its middle, and where the quad's corners lie the texture's
    // transparent corners leave the background as it was (a quad drawn without its
    // texture's alpha is a white square).
    ASSERT_NO_FATAL_FAILURE(AddStillSpot(dir));
    plat::d3dx::DecodedImage spot;
    // With the glow, whose cells leave the second texture stage on before the particles draw.
    ASSERT_EQ(picture({"--effect", "still_spot.cfx@6,-3,0", "--effect", "demo_glow.cfx@0,-4,0"}, "spot.png", &spot), "");
    const plat::d3dx::Vector3 centre{6.0f, -3.0f, 0.0f};
    const plat::d3dx::Vector3 middle = ProjectThroughEngineRunCamera(kWidth, kHeight, centre.x, centre.y, centre.z);
    const auto white = rgb(spot, int(std::lround(middle.x)), int(std::lround(middle.y)));
    for (int k = 0; k < 3; ++k) EXPECT_GT(white[k], 200) << "the spot's middle, channel " << k;
    // The quad faces the camera: its corners lie 2 along the camera's right and up axes.
    const plat::d3dx::Vector3 eye{0.0f, 10.0f, -30.0f}, worldUp{0.0f, 1.0f, 0.0f};
    plat::d3dx::Vector3 forward{-eye.x, -eye.y, -eye.z}, right{}, up{};
    plat::d3dx::Vec3Normalize(&forward, &forward);
    plat::d3dx::Vec3Cross(&right, &worldUp, &forward);
    plat::d3dx::Vec3Normalize(&right, &right);
    plat::d3dx::Vec3Cross(&up, &forward, &right);
    for (const auto& [sx, sy] : {std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f},
                                 std::pair{-1.0f, -1.0f}}) {
        // Nine tenths of the way out to the corner: outside the texture's round spot.
        const float a = 0.9f * 2.0f * sx, b = 0.9f * 2.0f * sy;
        const plat::d3dx::Vector3 at = ProjectThroughEngineRunCamera(
            kWidth, kHeight, centre.x + a * right.x + b * up.x, centre.y + a * right.y + b * up.y,
            centre.z + a * right.z + b * up.z);
        EXPECT_EQ(rgb(spot, int(std::lround(at.x)), int(std::lround(at.y))), clear)
            << "the spot's corner " << sx << "," << sy << " at " << at.x << "," << at.y;
    }
}

TEST(EngineRunModels, BadTraceOptionsGiveTheUsage) {
    std::string out, err;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--trace"}, {"--trace", "1,2"}, {"--trace", "a,b,c"}, {"--trace", "1,2,3,4"}}) {
        err.clear();
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args.back();
        EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    }
    EXPECT_EQ(enginerun::RunEngineRun({"--help"}, out, err), 0);
    EXPECT_NE(out.find("--no-shader"), std::string::npos);
}

// The cells' scene through OpenGL at 256 x 192, with shaders and without: the cube drawn
// opaque without a draw setting (its red and blue checker squares inside the projection of
// its front face), and after 20 frames of the turning node the trace's strip over the blade's
// path in its last frames, on the side the node turns to.
TEST(EngineRunModels, TheCellsSceneThroughOpenGLShowsTheOpaqueCubeAndTheTrace) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 256, kHeight = 192;
    // enginerun's free camera: at (0, 10, -30) looking at the origin, the window's aspect.
    QelFreeCamera camera(u"Projection", nullptr);
    camera.SetPosition({0.0f, 10.0f, -30.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.SetAspect(float(kWidth) / float(kHeight));
    plat::d3dx::Matrix view;
    camera.GetViewMatrix(&view);
    const plat::d3dx::Matrix projection = camera.GetProjMatrix();
    const plat::d3d::Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    auto project = [&](float x, float y, float z) {
        plat::d3dx::Vector3 in{x, y, z}, out{};
        plat::d3dx::Vec3Project(&out, &in, &viewport, &projection, &view, &identity);
        return std::pair<int, int>{int(std::lround(out.x)), int(std::lround(out.y))};
    };
    for (const bool shaders : {true, false}) {
        const std::string what = shaders ? "shaders" : "no shaders";
        std::vector<std::string> args = {"--backend", "gl", "--size", "256x192", "--camera", "free", "--frames", "20",
                                         "--log", "engine.log", "--png", "cells.png", "--data",
                                         dir.NativeString("client"), "--model", "cube.mmf@6,2,0", "--trace", "-8,0,0"};
        if (!shaders) args.push_back("--no-shader");
        const EngineRunResult run = RunEngine(dir, args);
        ASSERT_TRUE(run.result.exited) << run.result.err;
        if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
            if (gltest::GlRequired()) FAIL() << run.result.err;
            GTEST_SKIP() << "no OpenGL here: " << run.result.err;
        }
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::string png = dir.ReadFile("cells.png");
        plat::d3dx::DecodedImage image;
        ASSERT_EQ(plat::d3dx::DecodeImage(png.data(), png.size(), &image), plat::d3d::OK);
        ASSERT_EQ(image.image.width, uint32_t(kWidth));
        ASSERT_EQ(image.image.height, uint32_t(kHeight));
        auto rgb = [&](int x, int y) {
            x = std::clamp(x, 0, kWidth - 1);
            y = std::clamp(y, 0, kHeight - 1);
            const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const std::array<int, 3> clear{0x1A, 0x1A, 0x4D};
        EXPECT_EQ(rgb(0, 0), clear) << what;

        int left = kWidth, right = 0, top = kHeight, bottom = 0;
        for (float x : {5.0f, 7.0f})
            for (float y : {1.0f, 3.0f}) {
                const auto [px, py] = project(x, y, -1.0f);
                left = std::min(left, px), right = std::max(right, px);
                top = std::min(top, py), bottom = std::max(bottom, py);
            }
        ASSERT_TRUE(left >= 0 && right < kWidth && top >= 0 && bottom < kHeight) << what;
        int red = 0, blue = 0, seeThrough = 0;
        for (int y = top + 1; y < bottom; ++y)
            for (int x = left + 1; x < right; ++x) {
                const auto c = rgb(x, y);
                red += c[0] > c[2] + 40;
                blue += c[2] > c[0] + 40 && c != clear;
                // The face's edges are slanted in perspective: its inside, away from them.
                const bool inside = x > left + 2 && x < right - 2 && y > top + 2 && y < bottom - 2;
                seeThrough += inside && c == clear;
            }
        EXPECT_GT(red, 4) << what << ": red checker squares on the cube";
        EXPECT_GT(blue, 4) << what << ": blue checker squares on the cube";
        EXPECT_EQ(seeThrough, 0) << what << ": the cube is opaque";

        // The trace node at (-8, 0, 0) turns 6 degrees a frame about z, so after 20 frames the
        // blade stands near 114 degrees. The strip spans the blade (radius 1 to 5) over its
        // last frames' sweep, which its samples keep: covered at 84 to 108 degrees on the side
        // the node turns to, not yet past the blade, and nothing on the other side.
        auto covered = [&](float degrees, float radius) {
            const float a = degrees * 3.14159265f / 180.0f;
            const auto [px, py] = project(-8.0f - radius * std::sin(a), radius * std::cos(a), 0.0f);
            return rgb(px, py) != clear;
        };
        const float turn = covered(96.0f, 3.0f) ? 1.0f : -1.0f;
        for (float degrees : {84.0f, 92.0f, 100.0f, 108.0f})
            for (float radius : {2.0f, 3.0f, 4.5f}) {
                EXPECT_TRUE(covered(turn * degrees, radius)) << what << ": the strip at " << degrees << ", " << radius;
                EXPECT_FALSE(covered(-turn * degrees, radius)) << what << ": the other side at " << degrees;
            }
        EXPECT_FALSE(covered(turn * 128.0f, 3.0f)) << what << ": nothing ahead of the blade";
        EXPECT_FALSE(covered(turn * 40.0f, 3.0f)) << what << ": the samples of the first frames are gone";
    }
}

// The demo's model scene through OpenGL at 128 x 96: the cube's checker colours where the
// test projects the cube's faces with the free camera's own view, the figure's skin colour at
// the projected middle of its body, and between frame 10 and frame 20 the figure moves (it
// walks) while the cube stays.
TEST(EngineRunModels, TheModelSceneThroughOpenGLShowsTheCubeAndTheWalkingFigure) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 128, kHeight = 96;
    auto picture = [&](int frames, plat::d3dx::DecodedImage* image) {
        const std::string png = "frame" + std::to_string(frames) + ".png";
        return EnginePicture(dir,
                             {"--backend", "gl", "--size", "128x96", "--camera", "free", "--frames",
                              std::to_string(frames), "--log", "engine.log", "--png", png, "--data",
                              dir.NativeString("client"), "--model", "cube.mmf@6,2,0", "--model", "figure.mmf@-5,0,0",
                              "--skeleton", "figure.mbf", "--animation", "figure_walk.maf", "--model-alpha", "255"},
                             png, image);
    };
    plat::d3dx::DecodedImage at10, at20;
    const std::string why = picture(10, &at10);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(picture(20, &at20), "");
    ASSERT_EQ(at10.image.width, uint32_t(kWidth));
    ASSERT_EQ(at10.image.height, uint32_t(kHeight));

    // enginerun's free camera: at (0, 10, -30) looking at the origin, the window's aspect.
    QelFreeCamera camera(u"Projection", nullptr);
    camera.SetPosition({0.0f, 10.0f, -30.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.SetAspect(float(kWidth) / float(kHeight));
    plat::d3dx::Matrix view;
    camera.GetViewMatrix(&view);
    const plat::d3dx::Matrix projection = camera.GetProjMatrix();
    const plat::d3d::Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    auto project = [&](float x, float y, float z) {
        plat::d3dx::Vector3 in{x, y, z}, out{};
        plat::d3dx::Vec3Project(&out, &in, &viewport, &projection, &view, &identity);
        return std::pair<int, int>{int(std::lround(out.x)), int(std::lround(out.y))};
    };
    auto rgb = [&](const plat::d3dx::DecodedImage& image, int x, int y) {
        x = std::clamp(x, 0, kWidth - 1);
        y = std::clamp(y, 0, kHeight - 1);
        const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto clear = rgb(at10, 0, 0);
    EXPECT_EQ(clear, (std::array<int, 3>{0x1A, 0x1A, 0x4D})) << "the clear colour in the corner";

    // The cube (half size 1 at (6, 2, 0)): its front face, nearest the camera, spans the
    // projection of its corners at z = -1; inside it the red and the blue of the checker.
    int left = kWidth, right = 0, top = kHeight, bottom = 0;
    for (float x : {5.0f, 7.0f})
        for (float y : {1.0f, 3.0f}) {
            const auto [px, py] = project(x, y, -1.0f);
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
        }
    ASSERT_TRUE(left >= 0 && right < kWidth && top >= 0 && bottom < kHeight)
        << "the cube at " << left << ".." << right << ", " << top << ".." << bottom;
    ASSERT_GT(right - left, 3);
    ASSERT_GT(bottom - top, 3);
    int red = 0, blue = 0;
    for (int y = top + 1; y < bottom; ++y)
        for (int x = left + 1; x < right; ++x) {
            const auto c = rgb(at10, x, y);
            red += c[0] > c[2] + 40;
            blue += c[2] > c[0] + 40 && c != clear;
            EXPECT_EQ(c, rgb(at20, x, y)) << "the cube stays at " << x << "," << y;
        }
    EXPECT_GT(red, 2) << "red checker squares on the cube";
    EXPECT_GT(blue, 2) << "blue checker squares on the cube";

    // The figure at (-5, 0, 0), 8 units tall: the skin's orange at its chest, and somewhere
    // around it a pixel that changes as it walks.
    const auto [fx, fy] = project(-5.0f, 6.0f, 0.0f);
    ASSERT_TRUE(fx > 2 && fx < kWidth - 2 && fy > 2 && fy < kHeight - 2);
    int skin = 0;
    for (int y = fy - 2; y <= fy + 2; ++y)
        for (int x = fx - 2; x <= fx + 2; ++x) {
            const auto c = rgb(at10, x, y);
            skin += c[0] > c[1] && c[1] > c[2] && c[0] > 100;
        }
    EXPECT_GT(skin, 0) << "the figure's skin at " << fx << "," << fy;
    const auto [headX, headY] = project(-5.0f, 8.0f, 0.0f);
    const auto [footX, footY] = project(-5.0f, 0.0f, 0.0f);
    int changed = 0;
    for (int y = std::max(0, headY - 2); y <= std::min(kHeight - 1, footY + 2); ++y)
        for (int x = std::max(0, fx - 12); x <= std::min(kWidth - 1, fx + 12); ++x)
            changed += rgb(at10, x, y) != rgb(at20, x, y);
    EXPECT_GT(changed, 0) << "the figure walks between frame 10 and frame 20";
}

// The figure's three part meshes twice through OpenGL, standing still: unmerged at
// (-3, 0, 0) and merged into one entity with its atlas at (3, 0, 0). Over a grid of points of
// the parts' bounds, each projected onto both figures with the free camera's own view, the
// merged figure covers what the unmerged one covers (a merged figure drawn without its
// palette stood at the origin, in its rest pose). The two stand apart and are seen from two
// sides, so their colours are compared by the test after this one, at one place.
TEST(EngineRunModels, TheMergedFigureCoversWhatTheUnmergedOneBesideItCovers) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 256, kHeight = 192;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "gl", "--size", "256x192", "--camera", "free", "--frames", "3", "--log",
                        "engine.log", "--png", "pair.png", "--data", dir.NativeString("client"), "--model",
                        "figure_parts.mmf@-3,0,0", "--skeleton", "figure.mbf", "--model", "figure_parts.mmf@3,0,0",
                        "--skeleton", "figure.mbf", "--merge", "--model-alpha", "255"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << "no OpenGL: " << run.result.err;
        GTEST_SKIP() << "no OpenGL context can be made here: " << run.result.err;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err.find("refused"), std::string::npos) << run.result.err;
    const std::string bytes = dir.ReadFile("pair.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &image), plat::d3d::OK);
    ASSERT_EQ(image.image.width, uint32_t(kWidth));

    QelFreeCamera camera(u"Projection", nullptr);
    camera.SetPosition({0.0f, 10.0f, -30.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.SetAspect(float(kWidth) / float(kHeight));
    plat::d3dx::Matrix view, identity;
    camera.GetViewMatrix(&view);
    plat::d3dx::MatrixIdentity(&identity);
    const plat::d3dx::Matrix projection = camera.GetProjMatrix();
    const plat::d3d::Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    auto rgb = [&](float x, float y, float z) {
        plat::d3dx::Vector3 in{x, y, z}, out{};
        plat::d3dx::Vec3Project(&out, &in, &viewport, &projection, &view, &identity);
        const int px = std::clamp(int(std::lround(out.x)), 0, kWidth - 1);
        const int py = std::clamp(int(std::lround(out.y)), 0, kHeight - 1);
        const uint8_t* p = image.image.Row(uint32_t(py)) + size_t(px) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> clear{0x1A, 0x1A, 0x4D};

    const modelw::Mesh parts = modelw::SampleFigureParts();
    int both = 0, unmergedOnly = 0, mergedOnly = 0;
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 32; ++j) {
            const float x = parts.boxMin[0] + (parts.boxMax[0] - parts.boxMin[0]) * float(i) / 16.0f;
            const float y = parts.boxMin[1] + (parts.boxMax[1] - parts.boxMin[1]) * float(j) / 32.0f;
            const auto unmerged = rgb(x - 3.0f, y, 0.0f), merged = rgb(x + 3.0f, y, 0.0f);
            const bool u = unmerged != clear, m = merged != clear;
            both += u && m;
            unmergedOnly += u && !m;
            mergedOnly += m && !u;
        }
    ASSERT_GT(both, 40) << "the figures are drawn on both sides: " << unmergedOnly << " only unmerged, " << mergedOnly
                        << " only merged, in the bounds (" << parts.boxMin[0] << ", " << parts.boxMin[1] << ") to ("
                        << parts.boxMax[0] << ", " << parts.boxMax[1] << "), corner " << rgb(-20.0f, 0.0f, 0.0f)[2];
    // Edges differ by a pixel between the two sides of the picture: a few points may.
    EXPECT_LE(unmergedOnly + mergedOnly, both / 10) << unmergedOnly << " only unmerged, " << mergedOnly << " only merged";
    // Beside both figures, and between them, the clear colour.
    EXPECT_EQ(rgb(0.0f, 4.0f, 0.0f), clear);
    EXPECT_EQ(rgb(-8.0f, 4.0f, 0.0f), clear);
    EXPECT_EQ(rgb(8.0f, 4.0f, 0.0f), clear);
}

// The figure's three part meshes drawn twice through OpenGL at one place and pose, once as
// its parts and once merged into one entity with its atlas, from afar and from near: the same
// pixels are covered, and inside every face the camera sees the merged figure shows its
// parts' colours pixel for pixel (their checkers are 565-exact, so DXT5 keeps them).
// Along a face's edge the two differ by design: a part's own texture wraps there onto its
// other side, the atlas filters in the next cell or the atlas's empty room (the sample's box
// faces take their texture to its very edges, the worst case). So the pixels compared are
// those at least kEdge pixels from every projected edge of a face turned to the camera, on
// faces drawn from the atlas's levels: its last level is 1/16 of its size, where the parts'
// own textures go on to smaller levels, so a face that shows more than kTexelsPerPixel texels
// of its texture to a pixel is left out (the checker's small levels alias differently).
TEST(EngineRunModels, TheMergedFigureDrawsTheColoursOfItsParts) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kTolerance = 8;
    constexpr float kEdge = 2.5f, kTexelsPerPixel = 11.0f;
    const std::array<int, 3> clear{0x1A, 0x1A, 0x4D};
    // Afar as the models scene shows it; near, where every part fills many pixels.
    const struct {
        const char* name;
        int width, height;
        plat::d3dx::Vector3 eye, lookAt;
        int minPixels;
    } views[] = {{"afar", 512, 384, {0.0f, 10.0f, -30.0f}, {0.0f, 0.0f, 0.0f}, 150},
                 {"near", 320, 240, {0.0f, 5.0f, -12.0f}, {0.0f, 4.5f, 0.0f}, 1000}};
    // The figure stands at the origin in its skeleton's rest pose, where its skinned vertices
    // are where the mesh puts them; its pieces are boxes, four corners a face.
    const modelw::Mesh figure = modelw::SampleFigureParts();
    // Each texture's width (a DDS header's, at byte 16), by its name without extension.
    std::map<std::u16string, float> textureSize;
    for (const auto& [file, bytes] : modelw::SampleTextureFiles()) {
        uint32_t width = 0;
        if (bytes.size() >= 20) std::memcpy(&width, bytes.data() + 16, 4);
        textureSize[std::u16string(file.begin(), file.begin() + long(file.rfind('.')))] = float(width);
    }
    auto sizeOf = [&](const modelw::MeshNode& node) {
        const std::u16string& name = node.subMeshes.front().diffuse;
        const auto it = textureSize.find(name.substr(0, name.rfind(u'.')));
        return it == textureSize.end() ? 0.0f : it->second;
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        const std::string size = std::to_string(view.width) + "x" + std::to_string(view.height);
        auto point = [](const plat::d3dx::Vector3& v) {
            return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
        };
        auto picture = [&](bool merged, plat::d3dx::DecodedImage* image) {
            const std::string png = std::string(view.name) + (merged ? "-merged.png" : "-parts.png");
            std::vector<std::string> args = {"--backend", "gl", "--size", size, "--camera", "free", "--frames", "3",
                                             "--log", "engine.log", "--png", png, "--data", dir.NativeString("client"),
                                             "--eye", point(view.eye), "--look-at", point(view.lookAt), "--model",
                                             "figure_parts.mmf@0,0,0", "--skeleton", "figure.mbf", "--model-alpha",
                                             "255"};
            if (merged) args.push_back("--merge");
            const std::string why = EnginePicture(dir, args, png, image);
            // A refused merge would draw the parts on both sides.
            if (merged && why.empty() && dir.ReadFile("err.txt").find("refused") != std::string::npos)
                return "the merge was refused: " + dir.ReadFile("err.txt");
            return why;
        };
        plat::d3dx::DecodedImage parts, merged;
        const std::string why = picture(false, &parts);
        if (why.rfind("no OpenGL", 0) == 0) {
            if (gltest::GlRequired()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(why, "");
        ASSERT_EQ(picture(true, &merged), "");
        ASSERT_EQ(parts.image.width, uint32_t(view.width));
        ASSERT_EQ(merged.image.width, uint32_t(view.width));
        auto rgb = [](const plat::d3dx::DecodedImage& image, int x, int y) {
            const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };

        // The projected edges of every face turned to the camera.
        struct Segment {
            float x0, y0, x1, y1;
        };
        std::vector<Segment> edges;
        // The faces compared, as their projected corners.
        std::vector<std::array<plat::d3dx::Vector3, 4>> faces;
        for (const modelw::MeshNode& node : figure.nodes)
            for (size_t f = 0; f + 4 <= node.positions.size() / 3; f += 4) {
                plat::d3dx::Vector3 corner[4], centre{};
                for (size_t k = 0; k < 4; ++k) {
                    const float* p = &node.positions[(f + k) * 3];
                    corner[k] = {p[0], p[1], p[2]};
                    centre = {centre.x + p[0] / 4, centre.y + p[1] / 4, centre.z + p[2] / 4};
                }
                const float* n = &node.normals[f * 3];
                const float facing = n[0] * (view.eye.x - centre.x) + n[1] * (view.eye.y - centre.y) +
                                     n[2] * (view.eye.z - centre.z);
                if (facing <= 0.0f) continue;
                plat::d3dx::Vector3 screen[4];
                for (size_t k = 0; k < 4; ++k)
                    screen[k] = ProjectThroughEngineRunCamera(view.width, view.height, corner[k].x, corner[k].y,
                                                              corner[k].z, view.eye, view.lookAt);
                float shortest = 1e9f;
                for (size_t k = 0; k < 4; ++k) {
                    edges.push_back({screen[k].x, screen[k].y, screen[(k + 1) % 4].x, screen[(k + 1) % 4].y});
                    shortest = std::min(shortest, std::hypot(screen[(k + 1) % 4].x - screen[k].x,
                                                             screen[(k + 1) % 4].y - screen[k].y));
                }
                // Each face takes its whole texture, side to side.
                ASSERT_GT(sizeOf(node), 0.0f);
                if (sizeOf(node) <= kTexelsPerPixel * shortest) faces.push_back({screen[0], screen[1], screen[2], screen[3]});
            }
        ASSERT_FALSE(edges.empty());
        // Inside a convex quad: on one side of all four edges.
        auto inFace = [&](float px, float py) {
            for (const auto& q : faces) {
                int sides = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const float cross = (q[(k + 1) % 4].x - q[k].x) * (py - q[k].y) - (q[(k + 1) % 4].y - q[k].y) * (px - q[k].x);
                    sides += cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
                }
                if (sides == 4 || sides == -4) return true;
            }
            return false;
        };
        auto nearEdge = [&](float px, float py) {
            for (const Segment& e : edges) {
                const float dx = e.x1 - e.x0, dy = e.y1 - e.y0, length = dx * dx + dy * dy;
                const float t = length > 0.0f ? std::clamp(((px - e.x0) * dx + (py - e.y0) * dy) / length, 0.0f, 1.0f)
                                              : 0.0f;
                const float ex = e.x0 + t * dx - px, ey = e.y0 + t * dy - py;
                if (ex * ex + ey * ey < kEdge * kEdge) return true;
            }
            return false;
        };

        int both = 0, partsOnly = 0, mergedOnly = 0, compared = 0, head = 0, body = 0, worst = 0;
        std::string differing;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x) {
                const auto p = rgb(parts, x, y), m = rgb(merged, x, y);
                const bool inParts = p != clear, inMerged = m != clear;
                both += inParts && inMerged;
                partsOnly += inParts && !inMerged;
                mergedOnly += inMerged && !inParts;
                // Pixel centres, as the rasteriser samples them.
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                if (!inParts || !inMerged || !inFace(px, py) || nearEdge(px, py)) continue;
                ++compared;
                int difference = 0;
                for (int k = 0; k < 3; ++k) difference = std::max(difference, std::abs(p[k] - m[k]));
                worst = std::max(worst, difference);
                if (difference > kTolerance && differing.size() < 600)
                    differing += " (" + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) +
                                 " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " / " +
                                 std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]) + ")";
                // The head's blue and green checker, the body's and legs' red and yellow one.
                head += m[2] > m[0] + 40;
                body += m[0] > m[2] + 80;
            }
        ASSERT_GT(both, 200) << "the figure is drawn";
        EXPECT_LE(partsOnly + mergedOnly, both / 20) << partsOnly << " pixels only of the parts, " << mergedOnly
                                                     << " only of the merged figure";
        ASSERT_GE(compared, view.minPixels) << "pixels inside the figure's faces";
        EXPECT_EQ(differing, "") << "of " << compared << " pixels (parts / merged)";
        EXPECT_GT(head, 0) << "the head's colours in the merged figure";
        EXPECT_GT(body, 0) << "the body's colours in the merged figure";
        std::printf("%s: %d pixels inside faces, worst difference %d\n", view.name, compared, worst);
    }
}

// The character preview through OpenGL: the cube drawn into preview target 3, whose texture
// keeps transparent black where the model is not, and the main frame the same picture
// byte for byte with and without the preview. The model stands where the preview camera
// looks, and the walk culls it by the preview camera's own frustum.
TEST(EngineRunModels, ThePreviewTargetShowsItsModelOnTransparentBlackAndLeavesTheFrame) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const std::vector<std::string> scene = {"--backend", "gl",     "--size", "128x96", "--camera", "free", "--frames", "3",
                                            "--log",     "engine.log", "--data", dir.NativeString("client"), "--model",
                                            "cube.mmf@6,2,0"};
    std::vector<std::string> plain = scene, withPreview = scene;
    plain.insert(plain.end(), {"--png", "plain.png"});
    withPreview.insert(withPreview.end(), {"--png", "main.png", "--preview", "3=cube.mmf", "--preview-png", "3=preview.png"});
    const EngineRunResult first = RunEngine(dir, plain);
    ASSERT_TRUE(first.result.exited) << first.result.err;
    if (first.result.exitCode == enginerun::kFailureExit && first.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << first.result.err;
        GTEST_SKIP() << "no OpenGL here: " << first.result.err;
    }
    ASSERT_EQ(first.result.exitCode, 0) << first.result.err;
    const EngineRunResult second = RunEngine(dir, withPreview);
    ASSERT_TRUE(second.result.exited) << second.result.err;
    ASSERT_EQ(second.result.exitCode, 0) << second.result.err;
    EXPECT_EQ(dir.ReadFile("main.png"), dir.ReadFile("plain.png")) << "the preview leaves the main frame as it was";

    const std::string bytes = dir.ReadFile("preview.png");
    plat::d3dx::DecodedImage preview;
    ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &preview), plat::d3d::OK);
    ASSERT_TRUE(preview.rgba);
    const plat::d3d::RgbaImage& image = preview.image;
    ASSERT_EQ(image.width, 512u);
    const uint8_t* corner = image.Row(0);
    EXPECT_EQ(corner[0] | corner[1] | corner[2] | corner[3], 0) << "transparent black round the model";
    size_t covered = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) covered += image.Row(y)[x * 4 + 3] != 0;
    EXPECT_GT(covered, 100u) << "the cube is drawn into the preview";
}

// The blob shadow through OpenGL: the soft blob laid as a square of half size 3.6 just below
// the first model's node darkens the frame inside the projection of that square only, on
// both sides of the cube standing in it; every other pixel is the frame without it.
TEST(EngineRunModels, TheBlobShadowDarkensTheSquareUnderTheModelAndNothingElse) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 128, kHeight = 96;
    auto picture = [&](bool blob, plat::d3dx::DecodedImage* image) {
        const std::string png = blob ? "blob.png" : "plain.png";
        std::vector<std::string> args = {"--backend", "gl", "--size", "128x96", "--camera", "free", "--frames", "3",
                                         "--log", "engine.log", "--png", png, "--data", dir.NativeString("client"),
                                         "--model", "cube.mmf@0,1,0", "--shadow-mode", "2"};
        if (blob) args.push_back("--blob-shadow");
        return EnginePicture(dir, args, png, image);
    };
    plat::d3dx::DecodedImage plain, blob;
    const std::string why = picture(false, &plain);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(picture(true, &blob), "");
    ASSERT_EQ(plain.image.width, uint32_t(kWidth));
    ASSERT_EQ(blob.image.width, uint32_t(kWidth));

    // The square: the node at (0, 1, 0), 0.1 below it, 3.6 each way.
    int left = kWidth, right = 0, top = kHeight, bottom = 0;
    for (float x : {-3.6f, 3.6f})
        for (float z : {-3.6f, 3.6f}) {
            const plat::d3dx::Vector3 out = ProjectThroughEngineRunCamera(kWidth, kHeight, x, 0.9f, z);
            left = std::min(left, int(std::floor(out.x))), right = std::max(right, int(std::ceil(out.x)));
            top = std::min(top, int(std::floor(out.y))), bottom = std::max(bottom, int(std::ceil(out.y)));
        }
    ASSERT_TRUE(left > 0 && right < kWidth && top > 0 && bottom < kHeight);
    const plat::d3dx::Vector3 middle = ProjectThroughEngineRunCamera(kWidth, kHeight, 0.0f, 0.9f, 0.0f);

    size_t darkLeft = 0, darkRight = 0, outside = 0, lighter = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = plain.image.Row(uint32_t(y)) + size_t(x) * 4;
            const uint8_t* b = blob.image.Row(uint32_t(y)) + size_t(x) * 4;
            const bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
            const bool inSquare = x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1;
            if (!inSquare) {
                outside += !same;
                continue;
            }
            lighter += b[0] > a[0] + 1 || b[1] > a[1] + 1 || b[2] > a[2] + 1;
            const bool dark = b[0] + 8 < a[0] && b[1] + 8 < a[1] && b[2] + 8 < a[2];
            if (dark && x < int(middle.x)) ++darkLeft;
            if (dark && x > int(middle.x)) ++darkRight;
        }
    EXPECT_EQ(outside, 0u) << "the frame outside the square " << left << ".." << right << ", " << top << ".." << bottom;
    EXPECT_EQ(lighter, 0u) << "the blob only darkens";
    EXPECT_GT(darkLeft, 4u) << "the shadow left of the cube";
    EXPECT_GT(darkRight, 4u) << "the shadow right of the cube";
}

TEST(EngineRunModels, BadModelOptionsGiveTheUsage) {
    std::string out, err;
    const std::vector<std::vector<std::string>> bad = {
        {"--model", "cube.mmf"},        {"--model", "cube.mmf@1,2"}, {"--model", "cube.mmf@1,x,3"},
        {"--model", "@1,2,3"},          {"--skeleton", "figure.mbf"}, {"--model-alpha", "256"},
        {"--model-alpha", "-1"},        {"--data"},                  {"--shadow-mode", "1"},
        {"--shadow-mode"},              {"--preview", "3"},           {"--preview", "3="},
        {"--preview", "x=cube.mmf"},    {"--preview-png", "3=p.png"}, {"--preview"},
    };
    for (const std::vector<std::string>& args : bad) {
        err.clear();
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args[0] << " " << args.back();
        EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    }
}

}  // namespace

// The coloured-and-tangent sample quad through OpenGL, seen from its front (+z): its plain
// left half and its blended right half both show the checker texture's colours where the test
// projects them, which needs the colour and tangent elements of the vertex declaration placed
// right (a wrong offset reads the texture coordinates from the colour's bytes).
TEST(EngineRunModels, TheColouredAndTangentQuadShowsItsTextureInBothMaterials) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 128, kHeight = 96;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "gl", "--size", "128x96", "--camera", "free", "--eye", "0,0,6", "--look-at", "0,0,0",
                        "--frames", "3", "--log", "engine.log", "--png", "quad.png", "--data", dir.NativeString("client"),
                        "--model", "tangent.mmf@0,0,0", "--model-alpha", "255"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    if (run.result.exitCode == enginerun::kFailureExit && run.result.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << run.result.err;
        GTEST_SKIP() << run.result.err;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string bytes = dir.ReadFile("quad.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &image), plat::d3d::OK);
    ASSERT_EQ(image.image.width, uint32_t(kWidth));

    QelFreeCamera camera(u"Projection", nullptr);
    camera.SetPosition({0.0f, 0.0f, 6.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.SetAspect(float(kWidth) / float(kHeight));
    plat::d3dx::Matrix view, identity;
    camera.GetViewMatrix(&view);
    plat::d3dx::MatrixIdentity(&identity);
    const plat::d3dx::Matrix projection = camera.GetProjMatrix();
    const plat::d3d::Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    const uint8_t* corner = image.image.Row(0);
    const std::array<int, 3> clear{corner[0], corner[1], corner[2]};
    // Each half (x from -2 to 0 and from 0 to 2, y from -2 to 2): red and blue checker squares
    // inside its projection.
    for (float centre : {-1.0f, 1.0f}) {
        plat::d3dx::Vector3 in{centre, 0.0f, 0.0f}, out{};
        plat::d3dx::Vec3Project(&out, &in, &viewport, &projection, &view, &identity);
        const int cx = int(std::lround(out.x)), cy = int(std::lround(out.y));
        ASSERT_TRUE(cx > 6 && cx < kWidth - 6 && cy > 6 && cy < kHeight - 6) << cx << "," << cy;
        int red = 0, blue = 0;
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x) {
                const uint8_t* p = image.image.Row(uint32_t(y)) + size_t(x) * 4;
                const std::array<int, 3> c{p[0], p[1], p[2]};
                red += c[0] > c[2] + 40;
                blue += c[2] > c[0] + 40 && c != clear;
            }
        EXPECT_GT(red, 2) << "red checker squares on the half at x " << centre;
        EXPECT_GT(blue, 2) << "blue checker squares on the half at x " << centre;
    }
}

namespace {

// Particle-library effects of the demo folder through the Frk manager: each frame draws the
// flame's squares and the burst's diamonds (its child flame too); a name that does not load
// is told and the run goes on; malformed values give the usage.
TEST(EngineRunParticles, FrkNodesPlayBelowSceneNodesAndAMissingEffectIsTold) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    const EngineRunResult run =
        RunEngine(dir, {"--backend", "recording", "--camera", "free", "--frames", "30", "--log", "engine.log", "--calls",
                        "calls.txt", "--data", dir.NativeString("client"), "--psb", "demo_flame.psb@-6,0,0", "--psb",
                        "demo_burst.psb@0,4,0", "--psb", "missing.psb@0,0,0", "--psb", "demo_leaves.psb@6,0,0"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_NE(run.result.err.find("enginerun: particle effect missing.psb did not load"), std::string::npos)
        << run.result.err;
    const std::vector<std::vector<std::string>> frames = Frames(dir.ReadFile("calls.txt"));
    ASSERT_EQ(frames.size(), 30u);
    size_t strips = 0, meshes = 0;
    for (const std::string& call : frames.back())
        strips += call.rfind("DrawIndexedPrimitive(TRIANGLESTRIP", 0) == 0;
    // The leaves come a few a second: their meshes over the whole run.
    for (const std::vector<std::string>& frame : frames)
        for (const std::string& call : frame) meshes += call.rfind("DrawIndexedPrimitiveUP(TRIANGLELIST", 0) == 0;
    EXPECT_GE(strips, 3u) << "the flame, the burst and the burst's child flame";
    EXPECT_GT(meshes, 0u) << "the leaves' meshes";

    std::string out, err;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--psb"}, {"--psb", "a.psb"}, {"--psb", "a.psb@1,2"}, {"--psb", "@1,2,3"}}) {
        err.clear();
        EXPECT_EQ(enginerun::RunEngineRun(args, out, err), enginerun::kUsageExit) << args.back();
        EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    }
}

// The demo's particle scene through OpenGL at 256 x 192 after 90 frames: the flame's warm
// pixels above where the test projects its emitter, the leaves' meshes near theirs, the burst
// and its child's particles near theirs, and the background in the corners.
TEST(EngineRunParticles, TheParticleSceneThroughOpenGLShowsFlameLeavesAndBurst) {
    gltest::ForceSoftwareRasteriser();
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.NativeString("client"), error)) << error;
    constexpr int kWidth = 256, kHeight = 192;
    plat::d3dx::DecodedImage scene;
    const std::string why = EnginePicture(
        dir,
        {"--backend", "gl", "--size", "256x192", "--camera", "free", "--frames", "90", "--log", "engine.log", "--data",
         dir.NativeString("client"), "--psb", "demo_flame.psb@-6,0,0", "--psb", "demo_leaves.psb@6,0,0", "--psb",
         "demo_burst.psb@0,4,0", "--psb", "demo_ribbon.psb@0,-2,4", "--png", "particles.png"},
        "particles.png", &scene);
    if (why.rfind("no OpenGL", 0) == 0) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    auto rgb = [&](int x, int y) {
        x = std::clamp(x, 0, kWidth - 1);
        y = std::clamp(y, 0, kHeight - 1);
        const uint8_t* p = scene.image.Row(uint32_t(y)) + size_t(x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> clear{0x1A, 0x1A, 0x4D};
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, 0}, std::pair{0, kHeight - 1}})
        EXPECT_EQ(rgb(x, y), clear) << "the background at " << x << "," << y;
    auto count = [&](const plat::d3dx::Vector3& at, int r, auto&& test) {
        int n = 0;
        for (int y = int(at.y) - r; y <= int(at.y) + r; ++y)
            for (int x = int(at.x) - r; x <= int(at.x) + r; ++x) n += test(rgb(x, y));
        return n;
    };
    // The additive flame saturates to white in its core and stays red and yellow at its top.
    const auto flame = ProjectThroughEngineRunCamera(kWidth, kHeight, -6.0f, 2.0f, 0.0f);
    EXPECT_GT(count(flame, 16, [](const std::array<int, 3>& c) { return c[0] > 150 && c[0] > c[2] + 40; }), 2)
        << "warm flame pixels round " << flame.x << "," << flame.y;
    // The leaves are lit by nothing (the particle states switch lighting off): pale meshes.
    const auto leaves = ProjectThroughEngineRunCamera(kWidth, kHeight, 6.0f, 1.5f, 0.0f);
    EXPECT_GT(count(leaves, 16, [&](const std::array<int, 3>& c) { return c[0] > clear[0] + 60; }), 4)
        << "leaves round " << leaves.x << "," << leaves.y;
    const auto burst = ProjectThroughEngineRunCamera(kWidth, kHeight, 0.0f, 5.0f, 0.0f);
    EXPECT_GT(count(burst, 12, [&](const std::array<int, 3>& c) { return c != clear; }), 8)
        << "the burst and its child round " << burst.x << "," << burst.y;
}

}  // namespace
