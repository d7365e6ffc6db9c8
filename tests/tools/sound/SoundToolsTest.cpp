/*
 * Drives sndtool and mssrun through their Run functions, each taking an argument vector and
 * returning an exit status with its output and errors in two strings, and each test works in its
 * own temporary folder. sndtool makes tone files, and its info, decode and levels commands are
 * checked against the frames and levels those tones should give. The mssrun test first makes a
 * tone with sndtool, then plays a script that mixes it in 2D and 3D, and reads the written mix
 * back with sndtool levels. Across both tools, 0 is success, 1 a file or script fault and 2 bad
 * arguments.
 */
#include <gtest/gtest.h>

#include <regex>

#include "mssrun/MssRun.h"
#include "platform/fs/FsTestSupport.h"
#include "sndtool/SndTool.h"

namespace {

TEST(SndTool, MakesFixturesAndSaysWhatTheyDecodeTo) {
    fstest::TempDir dir;
    std::string out, err;
    const std::string wav = dir.NativeString("tone.wav"), mp3 = dir.NativeString("tone.mp3");
    ASSERT_EQ(sndtool::RunSndTool({"make", wav, "--tone", "440,880", "--seconds", "0.5", "--rate", "22050",
                                   "--channels", "2", "--bits", "16"}, out, err), 0) << err;
    EXPECT_EQ(sndtool::RunSndTool({"info", wav}, out, err), 0);
    // 11025 frames is 22050 per second for 0.5 seconds.
    EXPECT_EQ(out, "format wave\nchannels 2\nrate 22050\nframes 11025\nseconds 0.500\n");
    out.clear();
    ASSERT_EQ(sndtool::RunSndTool({"make", mp3, "--tone", "440", "--seconds", "1"}, out, err), 0) << err;
    EXPECT_EQ(sndtool::RunSndTool({"info", mp3}, out, err), 0);
    // rfind with position 0 only matches at the start, so this checks a prefix; an MP3's frame
    // count need not come out exact.
    EXPECT_EQ(out.rfind("format mp3\nchannels 1\nrate 22050\n", 0), 0u) << out;
    out.clear();
    const std::string decoded = dir.NativeString("decoded.wav");
    // Only the exit status of decode is checked, not the file it writes.
    EXPECT_EQ(sndtool::RunSndTool({"decode", mp3, decoded}, out, err), 0);
    EXPECT_EQ(sndtool::RunSndTool({"levels", wav}, out, err), 0);
    // A sine at half of full scale: peak 0.5, RMS 0.5 / sqrt(2) (of 32767 / 32768).
    EXPECT_NE(out.find("channels 2\nframes 11025\nchannel 0 peak 0.5000 rms 0.3535\nchannel 1 peak 0.5000 rms 0.3535\n"),
              std::string::npos) << out;
}

TEST(SndTool, FaultsAndUsage) {
    fstest::TempDir dir;
    dir.MakeFile("text.wav", "not a sound");
    // One bad call each: its arguments, the exit code it must give, and a part of the error text
    // that must appear.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errPart;
    };
    const Case cases[] = {
        {{"info", dir.NativeString("missing.wav")}, 1, "no such file"},
        {{"info", dir.NativeString("text.wav")}, 1, "not a WAVE or MP3 file"},
        {{"make", dir.NativeString("x.ogg"), "--tone", "440"}, 2, "must end in .wav or .mp3"},
        {{"make", dir.NativeString("x.wav")}, 2, "make needs --tone"},
        {{"make", dir.NativeString("x.wav"), "--tone", "440", "--bits", "12"}, 2, "bad --bits"},
        {{"make", dir.NativeString("no/such/x.wav"), "--tone", "440"}, 1, "no such folder"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(sndtool::RunSndTool(c.args, out, err), c.status) << c.args[0];
        // Matches a part of the error so the rest of the message can change without breaking the
        // test.
        EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
    }
    std::string out, err;
    EXPECT_EQ(sndtool::RunSndTool({"--help"}, out, err), 0);
    // The usage goes to the output stream, and the exit code is 0.
    EXPECT_EQ(out.rfind("usage: sndtool", 0), 0u);
}

TEST(MssRun, PlaysAScriptAndPrintsWhatWasMixed) {
    fstest::TempDir dir;
    std::string out, err;
    // Fails with 1 because the sounds folder does not exist yet, like the "no such folder" case
    // above.
    ASSERT_EQ(sndtool::RunSndTool({"make", dir.NativeString("sounds/tone.wav"), "--tone", "440", "--seconds", "2"},
                                  out, err), 1) << "no folder yet";
    dir.MakeDir("sounds");
    ASSERT_EQ(sndtool::RunSndTool({"make", dir.NativeString("sounds/tone.wav"), "--tone", "440", "--seconds", "2"},
                                  out, err), 0) << err;
    // Three parts, each ending in levels: a 2D tone, a 3D tone 200 units along +x after
    // setlistener, and 100 ms after stopping everything.
    dir.MakeFile("run.mss",
                 "start\n"
                 "listener 0,0,0 0,0,1   # at the origin, looking along +z\n"
                 "valid 1\n"
                 "play2d tone.wav pan=0\n"
                 "advance 200\n"
                 "levels\n"
                 "stopall\n"
                 "setlistener\n"
                 "play3d tone.wav pos=200,0,0\n"
                 "advance 200\n"
                 "levels\n"
                 "stopall\n"
                 "advance 100\n"
                 "levels\n");
    out.clear();
    const std::string mix = dir.NativeString("mix.wav");
    // Runs at 48000 Hz and writes everything mixed to mix.wav.
    ASSERT_EQ(mssrun::RunMssRun({"--dir", dir.NativeString("sounds"), "--rate", "48000", "--mix", mix,
                                 dir.NativeString("run.mss")}, out, err), 0) << err;
    // The three levels: left louder, then right louder, then silence.
    std::regex level("channel 0 peak [0-9.]+ rms ([0-9.]+)\nchannel 1 peak [0-9.]+ rms ([0-9.]+)\n");
    std::vector<std::pair<double, double>> rms;
    for (std::sregex_iterator it(out.begin(), out.end(), level), end; it != end; ++it)
        rms.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    ASSERT_EQ(rms.size(), 3u) << out;
    // The first block needs channel 0 above twice channel 1; the second block below needs the
    // reverse.
    EXPECT_GT(rms[0].first, 2 * rms[0].second);
    EXPECT_GT(rms[1].second, 2 * rms[1].first);
    // What is left is the library's short fade of the stopped sources.
    EXPECT_LT(rms[2].first + rms[2].second, 0.02);
    EXPECT_NE(out.find("= 1\nlists 2d=[] 3d=[tone.wav:playing]"), std::string::npos) << out;
    // 9600 frames is 200 ms at 48000 Hz, the length of one advance 200.
    EXPECT_NE(out.find("mix frames 9600\n"), std::string::npos);
    std::string levels;
    EXPECT_EQ(sndtool::RunSndTool({"levels", mix}, levels, err), 0);
    // The file holds the whole run: 200 + 200 + 100 ms at 48000 Hz is 24000 frames.
    EXPECT_EQ(levels.rfind("channels 2\nframes 24000\n", 0), 0u) << levels;
}

TEST(MssRun, ALineThatCannotBeReadEndsTheRun) {
    fstest::TempDir dir;
    dir.MakeFile("bad.mss", "start\nplay3d x.wav pos=1,2\n");
    std::string out, err;
    EXPECT_EQ(mssrun::RunMssRun({dir.NativeString("bad.mss")}, out, err), 1);
    // Errors name the script and line, as in "bad.mss:2:".
    EXPECT_NE(err.find("bad.mss:2: bad field pos=1,2"), std::string::npos) << err;
    err.clear();
    // A value that is not a number after --budget is an argument fault, code 2, not the script
    // fault code 1.
    EXPECT_EQ(mssrun::RunMssRun({"--budget", "x", dir.NativeString("bad.mss")}, out, err), 2);
    out.clear();
    EXPECT_EQ(mssrun::RunMssRun({"--help"}, out, err), 0);
    EXPECT_NE(out.find("play3d NAME"), std::string::npos);
}

}  // namespace
