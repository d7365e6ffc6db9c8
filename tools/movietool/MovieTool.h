#pragma once
// movietool: fixture movies and what the full-screen movie player makes of them.
//   movietool info ARCHIVE NAME
//   movietool frames ARCHIVE NAME DIR
//   movietool make OUT.avi [--size WxH] [--fps N] [--seconds S] [--tone HZ] [--audio pcm|mp3|none]
//   movietool play [--data FOLDER] [--size WxH] [--backend recording|gl] [--audio 0|1]
//                  [--volume V] [--png-at N FILE] [--mix OUT.wav] NAME
// info and frames open the movie NAME of an archive's "vdisk root\movie" folder through the
// player's own source and graph (on a recording render device): info prints "duration D"
// (100-ns units), "size WxH", "rate FPS", "frames N" and "audio CHANNELS RATE" or "audio
// none"; frames writes every frame the graph presents, unpaced, as DIR/NNNNN.png with the
// presentation times in DIR/times.txt ("NNNNN TIME" a line). make writes a fixture movie
// (moviefix::MakeMovie; 640x360, 25 frames a second, 3 seconds, 440 Hz PCM by default).
// play starts the engine as enginerun does on a window of --size (1024x768), mounts the client
// folder --data (the current folder by default) as the game does, puts the sound library on
// its loopback output and runs QelMoviePlayer::Start with NAME while a helper thread drives
// the clock in 10 ms steps and renders 10 ms of the mix at each; it prints the game log's
// lines during the movie as "log TEXT", then "presented N", "fadeout-at N" (the frame at
// which the state became 2, or "fadeout-at none"), "ended complete|stopped|quit" and the
// mix's "channel I peak P rms R" lines. --audio is the player's audio switch (1 by default),
// --volume its volume in hundredths of a decibel (0), --png-at saves the back buffer after
// the N-th presented frame (OpenGL only), --mix writes the mix as a 16-bit stereo WAVE file.
// Exit status: 0 done, 1 a file that cannot be read, written or used as asked (the file and the
// cause on the error stream), 2 bad command line.
#include <string>
#include <vector>

namespace movietool {

int RunMovieTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace movietool
