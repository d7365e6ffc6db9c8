#pragma once
// Catches the lines the libraries write to the engine log while a test runs: a log in a
// temporary folder that echoes to the debugger output, which the capture reads.
#include <string>

#include "common/log/QelLog.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/Process.h"

class LogCapture {
public:
    LogCapture() : oldSink_(plat::SetDebugOutputSink([this](std::string_view s) { lines_ += s; })) {
        holder_.Create(u"capture.log", folder_.Game() + u"\\", true, false);
        PublishMainLogHolder(&holder_);
    }
    ~LogCapture() {
        PublishMainLogHolder(nullptr);
        holder_.Delete();
        plat::SetDebugOutputSink(oldSink_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& Lines() const { return lines_; }
    bool Has(const std::string& text) const { return lines_.find(text) != std::string::npos; }
    void Reset() { lines_.clear(); }

private:
    fstest::TempDir folder_;
    plat::DebugSink oldSink_;
    QelLogHolder holder_;
    std::string lines_;
};
