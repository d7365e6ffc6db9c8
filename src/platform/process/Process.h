#pragma once
// Process-level services: debugger output, the message box, ending the process and the base
// folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// Debugger output. Lines go to standard error unless a test installs a sink.
void OutputDebugStringA(std::string_view text);
void OutputDebugStringW(std::u16string_view text);
using DebugSink = std::function<void(std::string_view utf8)>;
// Installs a sink for debugger output and returns the previous one (empty = standard error).
DebugSink SetDebugOutputSink(DebugSink sink);

// Message-box styles and answers, with the Windows values that callers test.
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbTaskModal = 0x2000;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Shows a message box and returns the button pressed. Without a display (the only mode
// until a window backend installs a presenter) it writes the caption and text to standard
// error and to the log hook, and answers OK (or Yes) as if the user had confirmed.
int MessageBoxW(std::u16string_view text, std::u16string_view caption, uint32_t style);

// A presenter replaces the default above: a window backend shows a real box, a test
// records the call and chooses the answer.
using MessageBoxPresenter =
    std::function<int(std::u16string_view text, std::u16string_view caption, uint32_t style)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
// The log hook receives what a headless message box shows (the common log installs it).
using MessageBoxLogHook = std::function<void(std::u16string_view text, std::u16string_view caption)>;
void SetMessageBoxLogHook(MessageBoxLogHook hook);

// Ends the process at once with the exit code. The standard streams are flushed; nothing
// else runs (no destructors of static objects, no exit handlers), so callers close their
// logs first.
[[noreturn]] void ExitProcess(uint32_t exitCode);

// The folder the process was started in, with a trailing separator removed; the client's
// base folder.
std::string GetCurrentDirectoryUtf8();

}  // namespace plat
