/*
 * Captures what the engine log echoes to debug output. The constructor redirects the debug sink
 * into text, then creates and publishes a log holder under render_log_tests. The destructor undoes
 * each step in reverse. Count counts overlapping matches: "aa" in "aaa" gives 2.
 */
#pragma once
// Publishes an engine log whose lines the test reads back through the debugger echo.
#include <string>

#include "common/log/QelLog.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"

struct CapturedLog {
    QelLogHolder holder;
    std::string text;
    plat::DebugSink previous;

    CapturedLog() {
        plat::CreateDirectories(u"render_log_tests\\");
        previous = plat::SetDebugOutputSink([this](std::string_view s) { text += s; });
        holder.Create(u"render.log", u"render_log_tests\\", true, false);
        PublishMainLogHolder(&holder);
        // Drops whatever creating the holder echoed, so only the test's own lines are counted.
        text.clear();
    }
    ~CapturedLog() {
        PublishMainLogHolder(nullptr);
        holder.Delete();
        plat::SetDebugOutputSink(previous);
        plat::DeleteFile(u"render_log_tests\\render.log");
    }
    size_t Count(const std::string& needle) const {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
};
