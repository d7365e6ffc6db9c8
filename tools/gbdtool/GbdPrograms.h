#pragma once
// The two game-data programs as functions, so that tests run the same code in-process:
//   gbdwrite DESCRIPTION OUTPUT [--key-table PATH]
//   gbdwrite --every-table ROWS OUTPUT [--seed N] [--key-table PATH]
//   gbdtool dump FILE [--rows] [--key-table PATH]
// Each takes its command line without the program name; `out` and `err` receive what the
// program prints. Exit codes: 0 done, 1 failed (one line on the error stream, naming the file
// and the cause), 2 bad command line (the usage on the error stream).
#include <string>
#include <vector>

int RunGbdWrite(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunGbdTool(const std::vector<std::string>& args, std::string& out, std::string& err);
