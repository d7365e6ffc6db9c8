// movietool on its own fixture movies: make, info and frames through the player's graph, play
// through the movie player on the engine with the sound mixed into memory, and its faults.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "demobuild/DemoBuild.h"
#include "enginerun/EngineRun.h"
#include "movietool/MovieFixtures.h"
#include "movietool/MovieTool.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "toolsupport/ToolFiles.h"

namespace {

// A movie archive holding the AVI at `path` as "vdisk root\movie\NAME".
void PackMovie(const fstest::TempDir& dir, const std::string& avi, const std::string& archive, const std::u16string& name) {
    // ASSERT_TRUE in a void helper returns only from PackMovie, so the calling test keeps running
    // after a failure here.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(toolfiles::ReadWholeFile(avi, &bytes));
    mvd::PackEntry entry;
    // The entry sits under a "movie" folder inside the archive, while info and frames are given
    // the bare NAME. NAME therefore need not match the AVI's file name: the silent movie below is
    // packed from pattern.avi as silent.avi.
    entry.path = u"movie\\" + name;
    entry.bytes = bytes;
    std::vector<uint8_t> image;
    std::string error;
    // BuildArchive fills `image` with the whole archive and leaves its reason in `error` on
    // failure.
    ASSERT_TRUE(mvd::BuildArchive({entry}, image, error)) << error;
    // The archive is saved as a plain file in the temp folder, under the name the info and frames
    // commands are then given.
    dir.MakeFile(archive, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

TEST(MovieTool, MakesAMovieAndSaysWhatThePlayersGraphFindsInIt) {
    fstest::TempDir dir;
    std::string out, err;
    const std::string avi = dir.NativeString("pattern.avi");
    // 160x90 at 10 frames a second for 2 seconds gives the 20 frames the "wrote" line reports.
    ASSERT_EQ(movietool::RunMovieTool({"make", avi, "--size", "160x90", "--fps", "10", "--seconds", "2", "--tone", "660",
                                       "--audio", "mp3"}, out, err), 0) << err;
    EXPECT_EQ(out, "wrote " + avi + " (20 frames)\n");
    PackMovie(dir, avi, "Movie.mvd", u"pattern.avi");
    out.clear();
    ASSERT_EQ(movietool::RunMovieTool({"info", dir.NativeString("Movie.mvd"), "pattern.avi"}, out, err), 0) << err;
    // Duration counts ten million units a second: 2 s is 20000000 here, and 0.4 s is 4000000
    // below.
    EXPECT_EQ(out, "duration 20000000\nsize 160x90\nrate 10\nframes 20\naudio 1 22050\n");

    out.clear();
    // With no --fps the rate comes out 25, as the silent movie's info shows, so 0.4 s makes 10
    // frames.
    ASSERT_EQ(movietool::RunMovieTool({"make", avi, "--audio", "none", "--seconds", "0.4", "--size", "64x48"}, out, err), 0);
    PackMovie(dir, avi, "Silent.mvd", u"silent.avi");
    out.clear();
    ASSERT_EQ(movietool::RunMovieTool({"info", dir.NativeString("Silent.mvd"), "silent.avi"}, out, err), 0) << err;
    EXPECT_EQ(out, "duration 4000000\nsize 64x48\nrate 25\nframes 10\naudio none\n");
}

TEST(MovieTool, WritesEveryPresentedFrameWithItsTime) {
    fstest::TempDir dir;
    std::string out, err;
    const std::string avi = dir.NativeString("pattern.avi");
    // A 64x48, 0.4 s movie at the default 25 frames a second gives 10 frames, numbered 00000 to
    // 00009.
    ASSERT_EQ(movietool::RunMovieTool({"make", avi, "--size", "64x48", "--seconds", "0.4"}, out, err), 0) << err;
    PackMovie(dir, avi, "Movie.mvd", u"pattern.avi");
    out.clear();
    const std::string frames = dir.NativeString("frames");
    ASSERT_EQ(movietool::RunMovieTool({"frames", dir.NativeString("Movie.mvd"), "pattern.avi", frames}, out, err), 0) << err;
    EXPECT_EQ(out, "frames 10 in " + frames + "\n");
    std::string times;
    ASSERT_TRUE(toolfiles::ReadWholeFile(frames + "/times.txt", &times));
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        char line[32];
        // Each line is the five-digit frame number and its time. One frame at 25 a second is 0.04
        // s, or 400000 of the ten-million-a-second units, so frame 9 is at 3600000.
        std::snprintf(line, sizeof line, "%05d %d\n", i, i * 400000);
        expected += line;
    }
    EXPECT_EQ(times, expected);
    // Only the first and last frames are opened. Byte 1 of a PNG file is the 'P' of its signature,
    // and the size check keeps that byte inside the vector.
    for (const char* file : {"00000.png", "00009.png"}) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(toolfiles::ReadWholeFile(frames + "/" + file, &png)) << file;
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
    }
}

TEST(MovieTool, PlaysTheDemoMovieThroughThePlayerWithItsSound) {
    fstest::TempDir dir;
    std::string error;
    // WriteDemoClient lays a demo client into the temp folder; the play runs below read it through
    // --data.
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error, {})) << error;
    std::string out, err;
    const std::string mix = dir.NativeString("movie.wav");
    // --mix names the WAV file that the sound mix is written to, which is checked further down.
    ASSERT_EQ(movietool::RunMovieTool({"play", "--data", dir.Root().string(), "--size", "800x600", "--backend", "recording",
                                       "--mix", mix, "advent.avi"}, out, err), 0) << err;
    // regex_match must cover the whole output, so no extra line may appear. Group 1 is the
    // fade-out frame; groups 2 and 3 are channel 0's peak and rms.
    const std::regex shape(
        "log QelMoviePlayer_Start < advent.avi >\n"
        "log QelMoviePlayer_End\n"
        "presented 75\n"
        "fadeout-at (\\d+)\n"
        "ended complete\n"
        "channel 0 peak (\\S+) rms (\\S+)\n"
        "channel 1 peak \\S+ rms \\S+\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, shape)) << out;
    // Fade-out starts near frame 51 of the 75 presented, within two frames either way.
    EXPECT_NEAR(std::stoi(m[1]), 51, 2);
    // The 440 Hz tone at half of full scale plays through the movie's three seconds.
    EXPECT_GT(std::stod(m[3]), 0.1);
    std::vector<uint8_t> wave;
    ASSERT_TRUE(toolfiles::ReadWholeFile(mix, &wave));
    // Only the four-byte RIFF tag at the start of the WAV is checked.
    EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");

    // Sound off: the same movie, silent.
    out.clear();
    // --audio 0 runs without --mix, size or backend; the output must still carry channel 0, at
    // zero peak and rms.
    ASSERT_EQ(movietool::RunMovieTool({"play", "--data", dir.Root().string(), "--audio", "0", "advent.avi"}, out, err), 0);
    EXPECT_NE(out.find("channel 0 peak 0.0000 rms 0.0000\n"), std::string::npos) << out;
}

TEST(MovieTool, FaultsAndUsage) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error, {})) << error;
    dir.MakeFile("junk.mvd", "not an archive");
    // Each case gives the arguments, the exit status expected and a piece of text that err must
    // hold.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errPart;
    };
    // Status 1 marks input that cannot be read or found, and status 2 marks bad or missing
    // arguments. For example, 63x48 is a usage error because 63 is odd.
    const Case cases[] = {
        {{"info", dir.NativeString("missing.mvd"), "a.avi"}, 1, "no such file"},
        {{"info", dir.NativeString("junk.mvd"), "a.avi"}, 1, "junk.mvd"},
        {{"info", dir.NativeString("Data/Movie.mvd"), "Advent.avi"}, 1, "no movie Advent.avi"},
        {{"info", dir.NativeString("Data/Movie.mvd")}, 2, "info takes ARCHIVE NAME"},
        {{"make", dir.NativeString("x.avi"), "--size", "63x48"}, 2, "even WxH"},
        {{"make", dir.NativeString("no/such/x.avi"), "--seconds", "0.1"}, 1, "no such folder"},
        {{"make", dir.NativeString("x.avi"), "--audio", "ogg"}, 2, "--audio takes"},
        {{"play", "--data", dir.Root().string(), "nothing.avi"}, 1, "no such movie"},
        {{"play", "--png-at", "3", "x.png", "advent.avi"}, 2, "--png-at needs --backend gl"},
        {{"play"}, 2, "play needs a movie NAME"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        // The command name and err are printed on a mismatch, so the failing case can be told
        // apart.
        EXPECT_EQ(movietool::RunMovieTool(c.args, out, err), c.status) << c.args[0] << " " << err;
        EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
    }
    std::string out, err;
    EXPECT_EQ(movietool::RunMovieTool({"--help"}, out, err), 0);
    // rfind at position 0 is a starts-with test: the usage text must open the output.
    EXPECT_EQ(out.rfind("usage: movietool", 0), 0u);
}

TEST(EngineRun, MountsAClientFolderWithData) {
    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error, {})) << error;
    std::string out, err;
    const std::string log = dir.NativeString("run.log");
    // The engine runs two frames with the demo folder as its data and logs to run.log.
    ASSERT_EQ(enginerun::RunEngineRun({"--frames", "2", "--log", log, "--data", dir.Root().string()}, out, err), 0) << err;
    std::string bytes;
    ASSERT_TRUE(toolfiles::ReadWholeFile(log, &bytes));
    std::u16string text;
    // The log is read as little-endian UTF-16, low byte first; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    // The archives of the folder were mounted: the data-path table names "Event.mvd" twice,
    // and its second mount is refused by name.
    EXPECT_EQ(text.find(u"is missing or corrupted"), std::u16string::npos);
    EXPECT_NE(text.find(u"VDisk name already exist."), std::u16string::npos);
}

}  // namespace
