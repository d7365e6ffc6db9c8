// questtool: see QuestTool.h.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "questtool/QuestTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string input;
    if (!args.empty() && (args[0] == "tidy" || args[0] == "markup" || args[0] == "script"))
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::string out, err;
    const int status = questtool::RunQuestTool(args, input, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
