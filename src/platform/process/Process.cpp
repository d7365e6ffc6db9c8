/*
 * Sends debugger output and message boxes to replaceable handlers, held in globals guarded by one
 * mutex. Each caller copies its handler under the lock and calls it after releasing the lock, so a
 * handler may install another without deadlock. With no handler installed, text goes to standard
 * error.
 */
#include "platform/process/Process.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/text/Unicode.h"

namespace plat {
namespace {

std::mutex g_mutex;
DebugSink g_debugSink;
MessageBoxPresenter g_presenter;
MessageBoxLogHook g_boxLogHook;

}  // namespace

DebugSink SetDebugOutputSink(DebugSink sink) {
    std::lock_guard lock(g_mutex);
    std::swap(g_debugSink, sink);
    return sink;
}

void OutputDebugStringA(std::string_view text) {
    DebugSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_debugSink;
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void OutputDebugStringW(std::u16string_view text) { OutputDebugStringA(Utf16ToUtf8Lossy(text)); }

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(g_mutex);
    std::swap(g_presenter, presenter);
    return presenter;
}

void SetMessageBoxLogHook(MessageBoxLogHook hook) {
    std::lock_guard lock(g_mutex);
    // Replaces the hook without handing back the previous one.
    g_boxLogHook = std::move(hook);
}

int MessageBoxW(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    MessageBoxPresenter presenter;
    MessageBoxLogHook hook;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_presenter;
        hook = g_boxLogHook;
    }
    // A presenter's answer is returned as is, and the log hook is not called.
    if (presenter) return presenter(text, caption, style);
    std::fprintf(stderr, "[MessageBox] %s: %s\n", Utf16ToUtf8Lossy(caption).c_str(),
                 Utf16ToUtf8Lossy(text).c_str());
    if (hook) hook(text, caption);
    // The low four bits choose the buttons. kMbYesNo | kMbIconError = 0x14 masks to 4 and answers
    // kIdYes; kMbOkCancel masks to 1 and answers kIdOk.
    return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}

void ExitProcess(uint32_t exitCode) {
    // _exit skips stdio's own flushing, so all open output streams are flushed here first.
    std::fflush(nullptr);
    ::_exit(int(exitCode & 0xFF));
}

std::string GetCurrentDirectoryUtf8() {
    char buf[4096];
    // If getcwd fails, for example for a path longer than the 4096-byte buffer, the folder is ".".
    if (!::getcwd(buf, sizeof buf)) return ".";
    std::string dir(buf);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace plat
