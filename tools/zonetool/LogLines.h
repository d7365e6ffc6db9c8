#pragma once
// The engine log's lines as the zone tool prints them ("log" lines).
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "platform/process/Process.h"
#include "platform/text/Unicode.h"

namespace zonetool {

// The engine log's lines while it lives: a log in a folder of its own that echoes to the
// debugger output, which it reads back.
class LogLines {
public:
    LogLines() : folder_(std::filesystem::temp_directory_path() / ("zonetool-" + std::to_string(plat::GetCurrentProcessId()))) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        old_ = plat::SetDebugOutputSink([this](std::string_view s) { text_ += s; });
        holder_.Create(u"zonetool.log", plat::Utf8ToUtf16(folder_.string()).value_or(MoString()) + u"/", true, false);
        PublishMainLogHolder(&holder_);
    }
    ~LogLines() {
        PublishMainLogHolder(nullptr);
        holder_.Delete();
        plat::SetDebugOutputSink(old_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Where the text stands now, for the lines of one command.
    size_t Mark() const { return text_.size(); }
    // "log" lines: a message, or an error entry with its function, line and text.
    std::string Lines(size_t from = 0) const {
        std::string out;
        std::istringstream in(text_.substr(std::min(from, text_.size())));
        std::string line, function;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("Function: ", 0) == 0) {
                function = line.substr(10);
                continue;
            }
            if (line.rfind("Desc: ", 0) == 0) {
                out += "log error \"" + function + "\" \"" + line.substr(6) + "\"\n";
                continue;
            }
            // " (tid) MM/DD/YY HH:MM:SS.mmm  message"
            const size_t open = line.find(" (");
            const size_t stamp = open == std::string::npos ? open : line.find(") ", open);
            if (stamp == std::string::npos) continue;
            const size_t message = line.find("  ", stamp + 2);
            if (message == std::string::npos) continue;
            out += "log \"" + line.substr(message + 2) + "\"\n";
        }
        return out;
    }

private:
    std::filesystem::path folder_;
    plat::DebugSink old_;
    QelLogHolder holder_;
    std::string text_;
};

}  // namespace zonetool
