#pragma once
// The sound tool's commands:
//   sndtool info FILE          what the sound library decodes from the file: "format wave|mp3",
//                              "channels N", "rate HZ", "frames N", "seconds S"
//   sndtool decode FILE OUT.wav   the decoded sound as a 16-bit PCM WAVE file
//   sndtool make OUT.wav|OUT.mp3 --tone HZ[,HZ] [--seconds S] [--rate HZ] [--channels 1|2]
//                [--bits 8|16]   a fixture: a tone per channel (WAVE with the project's own
//                              writer, MP3 through libavcodec's encoder)
//   sndtool levels FILE.wav    "channels N", "frames N" and "channel I peak P rms R" per channel
// Exit status: 0 done, 1 a file that cannot be read, written or used as asked, 2 bad command
// line.
#include <string>
#include <vector>

namespace sndtool {

int RunSndTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace sndtool
