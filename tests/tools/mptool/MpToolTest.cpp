/*
 * Exercises the mptool command line by calling RunMpTool with an argument list, then checking the
 * exit code together with the text it puts in `out` and `err`. Inputs are first written to the
 * gtest temp folder: HTML and plain text for html and layout, and movies assembled in memory with
 * swf::Movie and saved by WriteMovie for read, info, load and shape. Fixture images go to
 * image-info, shape and draw-image, while filters and glyph take their input on the command line.
 * The draw-image and layout --png tests skip themselves when the tool returns kExitNoContext. On
 * success the tests remove the files they wrote.
 */
#include "mptool/MpTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagefixtures/ImageFixtures.h"
#include "swf/Bitmaps.h"
#include "imagefixtures/ImageFixtures.h"
#include "swf/Movie.h"

namespace {

TEST(MpTool, HtmlListsParagraphsRunsAndTheHtmlWrittenBack) {
    const std::string path = ::testing::TempDir() + "mptool_html_test.html";
    {
        std::ofstream f(path, std::ios::binary);
        // Decoded, the text is "Hi & bye": its 8 characters plus the newline that ends the
        // paragraph give the length 9.
        f << "<p align=\"center\"><b>Hi</b> &amp; bye</p>";
    }
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"html", path}, out, err), mptool::kExitOk) << err;
    EXPECT_NE(out.find("length 9, 2 paragraphs\n"), std::string::npos) << out;
    EXPECT_NE(out.find("paragraph 0 at 0: \"Hi & bye\\n\"\n  format: align=center"), std::string::npos) << out;
    // Run 0+2 is the bold "Hi". Its 240 twips, at 20 to a point, are the SIZE="12" in the HTML
    // written back.
    EXPECT_NE(out.find("  run 0+2: face=\"Times New Roman\" size=240tw color=#000000 bold=1"), std::string::npos)
        << out;
    // Takes everything from the last "html: " to the end, so the whole written-back line is
    // compared exactly.
    const std::string last = out.substr(out.rfind("html: "));
    // The bold change splits the paragraph into two FONT runs, and the ampersand is escaped again
    // as &amp;.
    EXPECT_EQ(last,
              "html: <TEXTFORMAT><P ALIGN=\"CENTER\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "KERNING=\"0\"><B>Hi</B></FONT><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "KERNING=\"0\"> &amp; bye</FONT></P></TEXTFORMAT>\n");
    std::remove(path.c_str());
}

TEST(MpTool, LayoutListsLinesGlyphsAndTheTextSize) {
    const std::string path = ::testing::TempDir() + "mptool_layout_test.txt";
    {
        std::ofstream f(path, std::ios::binary);
        f << "ab cd";
    }
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"layout", "--plain", "--width", "20", path}, out, err), mptool::kExitOk) << err;
    // One word a line at 20 pixels; every glyph follows its line.
    EXPECT_EQ(out.rfind("line 0 3 0 0 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nglyph 0 0 "), std::string::npos) << out;
    // The second line starts at character 3 and holds 2, "cd", so the first line's 3 characters
    // are "ab" and its space.
    EXPECT_NE(out.find("\nline 3 2 0 "), std::string::npos) << out;
    EXPECT_NE(out.find("\ntext "), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(mptool::RunMpTool({"layout", "--single-line", "--width", "1", "--size", "24", path}, out, err),
              mptool::kExitOk);
    // One line, shortened with three dots to fit.
    EXPECT_EQ(out.rfind("line 0 ", 0), 0u) << out;
    EXPECT_EQ(out.find("\nline "), std::string::npos) << out;
    // A width that is not a number is a usage error, not a failure.
    EXPECT_EQ(mptool::RunMpTool({"layout", "--width", "x", path}, out, err), mptool::kExitUsage);
    // A file that cannot be opened gives kExitFailed with "cannot read" in err.
    EXPECT_EQ(mptool::RunMpTool({"layout", "/nonexistent/dir/x.html"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("cannot read"), std::string::npos);
    std::remove(path.c_str());
}

TEST(MpTool, ErrorsAndUsage) {
    std::string out, err;
    EXPECT_EQ(mptool::RunMpTool({"html", "/nonexistent/dir/x.html"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("cannot read"), std::string::npos);
    out.clear();
    err.clear();
    // With no FILE, html reports its own usage line.
    EXPECT_EQ(mptool::RunMpTool({"html"}, out, err), mptool::kExitUsage);
    EXPECT_NE(err.find("usage: mptool html FILE"), std::string::npos);
    err.clear();
    // --help writes its usage to out, with the read command among the listed forms.
    EXPECT_EQ(mptool::RunMpTool({"--help"}, out, err), mptool::kExitOk);
    EXPECT_NE(out.find("usage:"), std::string::npos);
    EXPECT_NE(out.find("mptool read FILE"), std::string::npos);
}

// Builds the movie's bytes and saves them in the temp folder. EXPECT_TRUE does not stop the
// helper, so even after a failed Build the file is written and its path returned.
std::string WriteMovie(const swf::Movie& movie, const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(movie.Build(bytes, error)) << error;
    const std::string path = ::testing::TempDir() + name;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(MpTool, ReadListsTheHeaderAndTheLoad) {
    swf::Movie m;
    m.signature = swf::Signature::CWS;
    m.version = 8;
    // Rect is xmin, xmax, ymin, ymax in twips, and the tool prints xmin, ymin, xmax, ymax; hence
    // "-20 40 16000 12000".
    m.stage = swf::Rect{-20, 16000, 40, 12000};
    // In 8.8 fixed point 0x18 is 24 and 0x80 is 128/256, so the rate reads 24.5.
    m.frameRate = 0x1880;
    m.tags = {swf::RawTag(12, {0}), swf::ShowFrameTag(), swf::ShowFrameTag()};
    // An uncompressed FWS build of the same movie gives the length that the CWS header reports.
    // The signature is switched back to CWS before the file is written.
    std::vector<uint8_t> plain;
    m.signature = swf::Signature::FWS;
    std::string error;
    ASSERT_TRUE(m.Build(plain, error));
    m.signature = swf::Signature::CWS;
    const std::string path = WriteMovie(m, "mptool_read_test.swf");
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"read", path}, out, err), mptool::kExitOk) << err;
    EXPECT_EQ(out, "signature: CWS\n"
                   "version: 8\n"
                   "length: " + std::to_string(plain.size()) + "\n"
                   "frame: -20 40 16000 12000\n"
                   "rate: 24.5\n"
                   "frames: 2\n"
                   "loaded: 2\n"
                   "state: 2\n");
    EXPECT_EQ(err, "");
    std::remove(path.c_str());
}

TEST(MpTool, ReadFailsWithTheLoggedReason) {
    swf::Movie m;
    m.tags = {swf::RawTag(12, {0}), swf::ShowFrameTag()};
    m.fileLength = 100;  // more than the file holds
    // With appendEnd off, the header's 100 promises more than the file holds. Only one frame
    // loads, the state is 4, and the loader's reason reaches err.
    m.appendEnd = false;
    const std::string path = WriteMovie(m, "mptool_read_short.swf");
    std::string out, err;
    EXPECT_EQ(mptool::RunMpTool({"read", path}, out, err), mptool::kExitFailed);
    EXPECT_NE(out.find("loaded: 1\nstate: 4\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Error: GmvLoader - the file ends before its data"), std::string::npos) << err;
    std::remove(path.c_str());

    out.clear();
    err.clear();
    EXPECT_EQ(mptool::RunMpTool({"read", "/nonexistent/dir/x.swf"}, out, err), mptool::kExitFailed);
    // This message quotes the path in single quotes, and err must match it exactly; info's message
    // below uses double quotes.
    EXPECT_EQ(err, "Error: GmvLoader failed to open '/nonexistent/dir/x.swf'\n");
}

TEST(MpTool, InfoListsTheHeaderInPixelsWithTheTagCount) {
    swf::Movie m;
    m.signature = swf::Signature::CFX;
    m.version = 9;
    // xmax of 1024*20+10 twips is 20490/20 = 1024.5 pixels, while ymax of 768*20 is exactly 768.
    m.stage = swf::Rect{0, 1024 * 20 + 10, 0, 768 * 20};
    // 30 shifted into the high byte is 30.0 in 8.8 fixed point.
    m.frameRate = 30 << 8;
    m.tags = {swf::SetBackgroundColor(swf::Rgba{1, 2, 3, 255}), swf::ShowFrameTag(), swf::ShowFrameTag()};
    const std::string path = WriteMovie(m, "mptool_info_test.gfx");
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"info", path}, out, err), mptool::kExitOk) << err;
    EXPECT_EQ(out, "version: 9\n"
                   "flags: 0x11\n"
                   "width: 1025\n"  // 1024.5 + 0.5, truncated
                   "height: 768\n"
                   "rate: 30\n"
                   "frames: 2\n"
                   "tags: 4\n");  // the background, two frames and the end
    std::remove(path.c_str());

    out.clear();
    err.clear();
    EXPECT_EQ(mptool::RunMpTool({"info", "/nonexistent/dir/x.swf"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("GmvLoader failed to open \"/nonexistent/dir/x.swf\"\n"), std::string::npos) << err;
}

TEST(MpTool, LoadListsTheBindingWithItsLabelsExportsResourcesAndImports) {
    swf::Movie lib;
    // The library exports sprite 3 as "button", and the main movie imports that name as id 9 from
    // this library file.
    lib.tags = {swf::DefineSprite(3, {swf::ShowFrameTag()}), swf::ExportAssets({{3, "button"}}), swf::ShowFrameTag()};
    const std::string libPath = WriteMovie(lib, "mptool_load_lib.swf");
    swf::Movie m;
    m.signature = swf::Signature::CWS;
    swf::LosslessBitmap bitmap;
    bitmap.id = 4;
    bitmap.width = bitmap.height = 2;
    bitmap.pixels.assign(4, swf::Rgba{10, 20, 30, 255});
    // Each FrameLabel before a ShowFrame names the frame it precedes, giving labels 0 intro and 1
    // main. The sprite's "inner" label is not among the listed labels.
    m.tags = {swf::DefineBitsLossless(bitmap),
              swf::DefineSprite(7, {swf::FrameLabel("inner"), swf::ShowFrameTag()}),
              swf::ExportAssets({{7, "panel"}}),
              swf::ImportAssets("mptool_load_lib.swf", {{9, "button"}}),
              swf::FrameLabel("intro"),
              swf::ShowFrameTag(),
              swf::FrameLabel("main"),
              swf::ShowFrameTag()};
    const std::string path = WriteMovie(m, "mptool_load_test.swf");
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"load", path}, out, err), mptool::kExitOk) << err;
    // Resources are listed in ascending id: bitmap 4, sprite 7, then the imported 9 with the same
    // kind as sprite 7, then two ids above 65536.
    EXPECT_EQ(out, "state: 0x302\n"
                   "frames: 2\n"
                   "label: 0 intro\n"
                   "label: 1 main\n"
                   "export: panel 7\n"
                   "resource: 4 0x101\n"  // a bitmap
                   "resource: 7 0x8400\n"
                   "resource: 9 0x8400\n"
                   "resource: 65537 0x8400\n"  // every movie's empty clip
                   "resource: 65538 0x8300\n"  // and the text field scripts create
                   "import: mptool_load_lib.swf\n");
    EXPECT_EQ(err, "");
    std::remove(path.c_str());
    std::remove(libPath.c_str());
}

TEST(MpTool, LoadFailsWithTheLoadsErrorText) {
    std::string out, err;
    // A missing file leaves out empty and puts three lines on err: the Error-prefixed one with
    // single quotes, then the same text with double quotes, twice.
    EXPECT_EQ(mptool::RunMpTool({"load", "/nonexistent/dir/x.swf"}, out, err), mptool::kExitFailed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Error: GmvLoader failed to open '/nonexistent/dir/x.swf'\n"
                   "GmvLoader failed to open \"/nonexistent/dir/x.swf\"\n"
                   "GmvLoader failed to open \"/nonexistent/dir/x.swf\"\n");
}

TEST(MpTool, ShapeListsBoundsStylesAndTheTessellatedArea) {
    swf::Movie m;
    swf::ShapeTag rect;
    rect.id = 3;
    rect.version = 3;
    rect.bounds = {0, 2000, 0, 1000};
    rect.shape.fills = {swf::FillStyle::Solid({1, 2, 3, 255})};
    rect.shape.lines = {swf::LineStyle{}};
    // A move to 0,0 followed by four relative lines of +2000 x, +1000 y, -2000 x and -1000 y
    // closes a 2000 by 1000 twip rectangle. Two triangles cover its 2000000 square twips.
    rect.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1u, 1u), swf::ShapeRecord::Move(0, 0),
                          swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(0, 1000),
                          swf::ShapeRecord::Line(-2000, 0), swf::ShapeRecord::Line(0, -1000)};
    // This copy takes id 4, leaves out its end-of-shape record and then loses the last byte of its
    // tag body.
    swf::ShapeTag broken = rect;
    broken.id = 4;
    broken.shape.endShape = false;
    swf::Tag brokenTag = swf::DefineShape(broken);
    brokenTag.body.pop_back();
    m.tags = {swf::DefineShape(rect), brokenTag, swf::ShowFrameTag(), swf::EndTag()};
    const std::string path = WriteMovie(m, "mptool_shape_test.swf");
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"shape", path, "--id", "3"}, out, err), mptool::kExitOk) << err;
    EXPECT_EQ(out, "bounds: 0 0 2000 1000\npaths: 1\nstyles: 1 1\ntriangles: 2\narea: 2000000\n");
    out.clear();
    err.clear();
    // The corrupted shape still exits ok: it yields no paths and logs the corruption to err.
    // --rule non-zero is accepted, whereas "odd" below is a usage error.
    ASSERT_EQ(mptool::RunMpTool({"shape", path, "--id", "4", "--rule", "non-zero"}, out, err), mptool::kExitOk);
    EXPECT_NE(out.find("paths: 0\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Error: Corrupted shape detected in file"), std::string::npos) << err;
    out.clear();
    err.clear();
    // An id with no shape fails, while leaving out --id is a usage error.
    EXPECT_EQ(mptool::RunMpTool({"shape", path, "--id", "9"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("no shape 9"), std::string::npos);
    EXPECT_EQ(mptool::RunMpTool({"shape", path}, out, err), mptool::kExitUsage);
    EXPECT_EQ(mptool::RunMpTool({"shape", path, "--id", "1", "--rule", "odd"}, out, err), mptool::kExitUsage);
    std::remove(path.c_str());
}

TEST(MpTool, ShapeOfAnImageFileIsItsRectangle) {
    // A 100 by 50 pixel image is taken as a 2000 by 1000 twip rectangle, at 20 twips to the pixel,
    // with one fill and no line style.
    const std::vector<uint8_t> png = fixtures::MakePng(fixtures::Gradient(100, 50));
    const std::string path = ::testing::TempDir() + "mptool_shape_image.png";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"shape", path, "--id", "1"}, out, err), mptool::kExitOk) << err;
    EXPECT_EQ(out, "bounds: 0 0 2000 1000\npaths: 1\nstyles: 1 0\ntriangles: 2\narea: 2000000\n");
    std::remove(path.c_str());
}

TEST(MpTool, FiltersListTheKeptDescriptors) {
    std::string out, err;
    // One blur of 2.5 x 1.0 pixels with two passes, then a drop shadow.
    const std::string hex =
        "02"
        "01" "00800200" "00000100" "10"
        "00" "11223380" "00000400" "00000400" "00000000" "00000200" "0001" "20";
    ASSERT_EQ(mptool::RunMpTool({"filters", hex}, out, err), mptool::kExitOk) << err;
    // Blur sizes come back in sixteenths of a pixel: 2.5 gives blurx=40 and 1.0 gives blury=16.
    EXPECT_EQ(out,
              "kind=0x81 blurx=40 blury=16 strength=16 angle=0 distance=0 color=0x00000000\n"
              "kind=0x00 blurx=64 blury=64 strength=16 angle=0 distance=40 color=0x11223380\n");
    // "0G" is not a hex pair, so it is a usage error.
    EXPECT_EQ(mptool::RunMpTool({"filters", "0G"}, out, err), mptool::kExitUsage);
}

}  // namespace

namespace {

// The PNG file's pixels as RGBA, with its header in `p`.
bool ReadPngRgba(const std::string& path, png_image* p, std::vector<uint8_t>* pixels) {
    // libpng's simplified API needs a zeroed png_image with its version set before begin_read. If
    // that call fails, nothing more is read.
    std::memset(p, 0, sizeof *p);
    p->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(p, path.c_str())) return false;
    // Asking for RGBA makes every pixel four bytes, which PNG_IMAGE_SIZE uses to size the buffer.
    // A row stride of 0 reads the rows packed back to back.
    p->format = PNG_FORMAT_RGBA;
    pixels->resize(PNG_IMAGE_SIZE(*p));
    return png_image_finish_read(p, nullptr, pixels->data(), 0, nullptr) != 0;
}

// Writes raw bytes under `name` in the temp folder, truncating any file already there, and returns
// the path.
std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(MpTool, ImageInfoOfEachReader) {
    using namespace plat::d3d;
    const auto picture = fixtures::Gradient(5, 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    // For PNG and TGA, a level-0 pitch of 20 is 5 pixels at 4 bytes. The DDS holds 2 DXT5 levels
    // of 16-byte 4x4 blocks, 64 bytes for 8x8 and 16 for 4x4. Its pitch of 32 is two blocks
    // across.
    const Case cases[] = {
        // Format, width, height, levels, pitch of level 0.
        {"a.png", fixtures::MakePng(picture), "1 5 3 1 20\n"},
        {"a.tga", fixtures::MakeTga32(picture), "1 5 3 1 20\n"},
        {"a.jpg", fixtures::MakeJpeg(picture), "2 5 3 1 16\n"},
        {"a.dds", fixtures::MakeDds(FMT_DXT5, 8, 8, 2, std::vector<uint8_t>(64 + 16, 0)), "12 8 8 2 32\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteBytes(c.bytes, std::string("mptool_image_") + c.name);
        std::string out, err;
        EXPECT_EQ(mptool::RunMpTool({"image-info", path}, out, err), mptool::kExitOk) << err;
        EXPECT_EQ(out, c.line);
        std::remove(path.c_str());
    }
    // Three bytes cannot make a TGA: the tool prints "invalid" on out and fails.
    const std::string bad = WriteBytes({1, 2, 3}, "mptool_image_bad.tga");
    std::string out, err;
    EXPECT_EQ(mptool::RunMpTool({"image-info", bad}, out, err), mptool::kExitFailed);
    EXPECT_EQ(out, "invalid\n");
    std::remove(bad.c_str());
    out.clear();
    // A path that cannot be read fails with "cannot read" rather than "invalid".
    EXPECT_EQ(mptool::RunMpTool({"image-info", "/nonexistent/x.png"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("cannot read"), std::string::npos);
}

}  // namespace

namespace {

TEST(MpTool, DrawImageReproducesThePicture) {
    plat::d3d::RgbaImage picture;
    picture.Resize(16, 8);
    // Red steps by 16 per column and green by 32 per row, so every value stays under 256 across
    // 16x8; blue and alpha are constant.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t* p = picture.Row(y) + x * 4;
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 32);
            p[2] = 0x40;
            p[3] = 255;
        }
    const std::string in = WriteBytes(fixtures::MakePng(picture), "mptool_draw.png");
    const std::string shot = ::testing::TempDir() + "mptool_draw_shot.png";
    std::string out, err;
    const int status = mptool::RunMpTool({"draw-image", in, "--out", shot}, out, err);
    // With no graphics context the test is skipped. GTEST_SKIP returns from the test, so the input
    // file is removed before it.
    if (status == mptool::kExitNoContext) {
        std::remove(in.c_str());
        GTEST_SKIP() << err;
    }
    ASSERT_EQ(status, mptool::kExitOk) << err;
    png_image p;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPngRgba(shot, &p, &pixels));
    ASSERT_EQ(p.width, 16u);
    ASSERT_EQ(p.height, 8u);
    // Both buffers are 16x8 packed RGBA, so the bytes line up index for index. Colour bytes must
    // match within 3, and alpha, every fourth byte, is not compared.
    for (size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3) {
            EXPECT_NEAR(pixels[i], picture.pixels[i], 3) << "byte " << i;
        }
    std::remove(in.c_str());
    std::remove(shot.c_str());
    // Without --out, draw-image is a usage error.
    EXPECT_EQ(mptool::RunMpTool({"draw-image", in}, out, err), mptool::kExitUsage);
}

TEST(MpTool, GlyphPrintsTheRasterOfACharacter) {
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"glyph", "--size", "16", "H"}, out, err), mptool::kExitOk) << err;
    std::istringstream lines(out);
    std::string word;
    int w = 0, h = 0, x = 0, y = 0;
    // The first line is "raster", followed by the width, the height and the x and y offsets.
    lines >> word >> w >> h >> x >> y;
    ASSERT_EQ(word, "raster") << out;
    // A capital about 12 pixels high at 16, with two pixels of padding round it, standing
    // on the pen's line.
    EXPECT_GT(h, 12);
    EXPECT_LT(h, 20);
    EXPECT_EQ(x + w > 0, true);
    EXPECT_LT(y, -8);
    std::string row;
    int rows = 0;
    bool full = false;
    while (lines >> row) {
        // Each row holds two hex digits per pixel, and there is one row for each pixel of height.
        EXPECT_EQ(int(row.size()), 2 * w);
        full = full || row.find("ff") != std::string::npos;
        ++rows;
    }
    EXPECT_EQ(rows, h);
    EXPECT_TRUE(full);  // the stems are solid

    ASSERT_EQ(mptool::RunMpTool({"glyph", "--size", "60", "H"}, out, err), mptool::kExitOk);
    EXPECT_EQ(out.rfind("not cached", 0), 0u) << out;
    ASSERT_EQ(mptool::RunMpTool({"glyph", "--size", "60", "--blur", "2", "H"}, out, err), mptool::kExitOk);
    EXPECT_EQ(out.rfind("raster ", 0), 0u) << out;  // blurred glyphs are cached at any height
    // An unknown face fails, while a size of 0 or a missing character is a usage error.
    EXPECT_EQ(mptool::RunMpTool({"glyph", "--font", "No Such Face", "H"}, out, err), mptool::kExitFailed);
    EXPECT_EQ(mptool::RunMpTool({"glyph", "--size", "0", "H"}, out, err), mptool::kExitUsage);
    EXPECT_EQ(mptool::RunMpTool({"glyph"}, out, err), mptool::kExitUsage);
}

}  // namespace

namespace {

TEST(MpTool, LayoutPngDrawsTheLinesOntoAWhiteFrame) {
    // Both words are HHH and only the second is underlined, so the underline is the one difference
    // between them.
    const std::string text = "HHH <u>HHH</u>";
    const std::string in = WriteBytes(std::vector<uint8_t>(text.begin(), text.end()), "mptool_layout_png.html");
    const std::string shot = ::testing::TempDir() + "mptool_layout_shot.png";
    std::string out, err;
    const int status = mptool::RunMpTool({"layout", "--png", shot, "--width", "120", "--size", "16", in}, out, err);
    if (status == mptool::kExitNoContext) {
        std::remove(in.c_str());
        GTEST_SKIP() << err;
    }
    ASSERT_EQ(status, mptool::kExitOk) << err;
    EXPECT_EQ(out.rfind("line 0 ", 0), 0u) << "the listing comes as without --png";
    png_image p;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPngRgba(shot, &p, &pixels));
    // 124 is the width of 120 plus 4.
    EXPECT_EQ(p.width, 124u) << "the field's width and its gutter";
    EXPECT_GT(p.height, 16u);
    EXPECT_LT(p.height, 40u);
    // Black letters on white: the first column is paper, some pixels are ink, and one row
    // under the second word is solid ink (its underline) where the first word has none.
    auto at = [&](uint32_t x, uint32_t y) { return pixels[(size_t(y) * p.width + x) * 4]; };
    EXPECT_EQ(at(0, 0), 255);
    int dark = 0, underlineRow = -1;
    for (uint32_t y = 0; y < p.height; ++y) {
        int rowDark = 0;
        for (uint32_t x = 0; x < p.width; ++x) rowDark += at(x, y) < 64 ? 1 : 0;
        dark += rowDark;
        // The underline is taken as the first row in the lower half that has more than 20 pixels
        // darker than 64.
        if (rowDark > 20 && underlineRow < 0 && y > p.height / 2) underlineRow = int(y);
    }
    EXPECT_GT(dark, 100);
    ASSERT_GE(underlineRow, 0) << "no underline drawn";
    // Columns 2 to 29 of that row, the span the test takes for the first word, must stay light.
    for (uint32_t x = 2; x < 30; ++x) EXPECT_GT(at(x, uint32_t(underlineRow)), 128) << "the first word is not underlined";
    std::remove(in.c_str());
    std::remove(shot.c_str());
    // --png with no file name is a usage error.
    EXPECT_EQ(mptool::RunMpTool({"layout", "--png"}, out, err), mptool::kExitUsage);
}

}  // namespace
