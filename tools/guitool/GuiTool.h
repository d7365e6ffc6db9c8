#pragma once
// guitool route FILE: builds a window manager whose rows hold recording windows, whose main
// movie records its calls and whose chat window manager and sound manager record theirs,
// then runs each command of FILE through the manager's movie command handler and prints
// what it reached.
//
// FILE holds one command a line: the command text, a tab, the argument text (no tab: empty
// arguments). "\t", "\n", "\\" and "\xHH" stand for a tab, a line feed, a backslash and any
// byte; blank lines are skipped. For each command the output has the line
//   > COMMAND<TAB>ARGUMENTS        (as written in the file)
//   answer true|false
// and then one line per effect, in order:
//   row N KEY cmd=COMMAND args=ARGUMENTS   a window of row N got a command (KEY is the routing
//                                          key; HUD members are rows "hud:NAME")
//   invoke PATH PATTERN ARGS               the main movie was called ("-" without a pattern)
//   chat TYPE TEXT / chat-id TYPE KEY      a chat line
//   mark NAME VALUE                        a manager mark changed (iconView, mouseTaken,
//                                          wheelTaken, textFocus, moviesLoaded)
//   focus FLAG                             the main movie was given the keyboard focus
// Texts are printed as UTF-8 with the same escapes.
// Exit codes: 0 done, 2 the file cannot be read, 3 bad arguments (--help prints this and
// exits 0).
#include <string>
#include <vector>

namespace guitool {

int RunGuiTool(const std::vector<std::string>& args, std::string& out, std::string& err);
// The output of a command file's text.
std::string RouteCommands(const std::string& text);
// A line's escapes undone; false for a broken escape.
bool Unescape(const std::string& text, std::string& out);
std::string Escape(const std::string& bytes);

}  // namespace guitool
