#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/text/FaceAlias.h"
#include "platform/window/Cursor.h"
#include "worldtext/WorldText.h"

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = worldtext::Run(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(WorldText, TtxEncodeDecodeAndInfo) {
    fstest::TempDir dir;
    const std::string font = plat::NativeFontFileOfFamily("DejaVu Sans");
    ASSERT_FALSE(font.empty());
    const std::string ttx = dir.NativeString("f.ttx"), back = dir.NativeString("f.ttf");
    ASSERT_EQ(RunTool({"ttx", "encode", font, ttx}).code, 0);
    ASSERT_EQ(RunTool({"ttx", "decode", ttx, back}).code, 0);
    EXPECT_EQ(dir.ReadFile("f.ttf"), [&] {
        std::ifstream in(font, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    EXPECT_NE(dir.ReadFile("f.ttx").substr(0, 4), dir.ReadFile("f.ttf").substr(0, 4));
    const Result info = RunTool({"ttx", "info", ttx});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("faces 1\nfamily DejaVu Sans\nstyle Book\nglyphs "), std::string::npos) << info.out;
    // A file that is no font after unscrambling.
    dir.MakeFile("bad.ttx", "not a font at all");
    const Result bad = RunTool({"ttx", "info", dir.NativeString("bad.ttx")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("bad.ttx"), std::string::npos);
}

TEST(WorldText, CursorMakeAndInfo) {
    fstest::TempDir dir;
    for (const char* name : {"a.png", "b.png"}) {
        const auto png = fixtures::MakePng(fixtures::Gradient(16, 16));
        dir.MakeFile(name, std::string(png.begin(), png.end()));
    }
    const std::string out = dir.NativeString("c.ani");
    ASSERT_EQ(RunTool({"cursor", "make", out, "--rate", "6", "--hotspot", "3,4", dir.NativeString("a.png"),
                       dir.NativeString("b.png")})
                  .code,
              0);
    const Result info = RunTool({"cursor", "info", out});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out,
              "frames 2\nframe 0 16x16 hotspot 3,4\nframe 1 16x16 hotspot 3,4\nrates 6 6\nsequence 0 1\n");
}

TEST(WorldText, DamagedCursorsAreRefusedWithoutACrash) {
    const std::vector<uint8_t> good = worldtext::MakeAnimatedCursor({fixtures::Gradient(8, 8)}, 4, 0, 0);
    plat::AnimatedCursor cursor;
    std::string error;
    ASSERT_TRUE(plat::ReadAnimatedCursor(good.data(), good.size(), &cursor, &error)) << error;
    std::mt19937 rng(67);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> bytes = good;
        if (i % 2)
            bytes.resize(rng() % bytes.size());
        else
            for (int f = 0; f < 4; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        const plat::HCURSOR handle = plat::CreateIconFromResource(bytes.data(), uint32_t(bytes.size()), false, 0x00030000);
        if (handle) {
            plat::DestroyCursor(handle);
        } else {
            EXPECT_EQ(plat::GetLastError(), 13u);
        }
    }
    // A truncated file names its cause.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    EXPECT_FALSE(plat::ReadAnimatedCursor(cut.data(), cut.size(), &cursor, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(plat::CreateIconFromResource(good.data(), uint32_t(good.size()), true, 0x00030000), 0u);
}

TEST(WorldText, CommandLines) {
    EXPECT_EQ(RunTool({"--help"}).code, 0);
    EXPECT_EQ(RunTool({}).code, 2);
    EXPECT_EQ(RunTool({"ttx", "shuffle", "a", "b"}).code, 2);
    EXPECT_EQ(RunTool({"ttx", "info", "a", "x"}).code, 2);
    EXPECT_EQ(RunTool({"cursor", "make", "o", "--rate", "x", "--hotspot", "1,1", "a.png"}).code, 2);
    const Result missing = RunTool({"ttx", "encode", "/nonexistent/in.ttf", "/tmp/out.ttx"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("/nonexistent/in.ttf"), std::string::npos);
}

}  // namespace
