#pragma once
// The console window that a log can mirror its lines to. Here the console is the process's
// standard output; text is given in the console's code page (949) as the Windows console
// took it, and shown as UTF-8.
#include <functional>
#include <string_view>

namespace plat {

// True when console output is available.
bool AllocConsole();
// Writes code-page-949 bytes to the console. Bytes without a mapping show as U+FFFD.
bool WriteConsoleA(std::string_view cp949);

// Installs a sink that receives the UTF-8 text instead of standard output (empty: standard
// output) and returns the previous one.
using ConsoleSink = std::function<void(std::string_view utf8)>;
ConsoleSink SetConsoleSink(ConsoleSink sink);

}  // namespace plat
