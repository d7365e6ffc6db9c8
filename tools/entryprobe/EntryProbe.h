#pragma once
// entryprobe: runs the client's process entry in the current folder (a demo client folder)
// with a flow of its own in the intro's place, for the tests of what only a whole process
// shows: the crash handler around the entry, the hooks of the engine's worker threads, the
// message loop's exception filter and a start-up that ends in a MoException. A test double:
// the client itself has none of it.
//
// entryprobe MODE [--desktop-depth 16]
//   throw-at-start  the first flow's creation throws a MoException
//   worker-throws   the first tick starts an engine worker thread whose body throws
//   frame-throws    the first tick throws a plain C++ exception
//   check-handler   prints whether the crash handler exists in the loop and after the entry,
//                   and whether it is armed after a logout's clear and after the quit
// With --desktop-depth 16 the headless desktop starts at 16 bits, and the depth changes the
// entry asked for are printed at the end.
// Run with the launch token as the entry's command line on the headless window system; the
// probe's flow closes the main window itself once its first tick has done what the mode
// asks, so the run ends whatever the machine's speed. In its crash-report mode it leaves a
// file "report-ran" (one line per report) and answers the report dialog "Don't Send".
// Exit status: the entry's, or 3 for a bad command line.
#include <string>
#include <vector>

namespace entryprobe {

int RunEntryProbe(const std::vector<std::string>& args);

}  // namespace entryprobe
