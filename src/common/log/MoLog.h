#pragma once
// A UTF-16LE text log file (byte-order mark FF FE, lines ending "\r\n") that can echo every
// line to the debugger output and to a console. Each line carries the indent in tabs, the
// calling thread's id, the local date and time:
//     "\t\t (4711) 12/31/24 23:59:58.007  message\r\n"
// Errors are framed blocks with the reporting function and source line. Lines and error
// blocks from several threads never interleave; the banners, the constructor and the
// destructor must not overlap other output.
//
// Each line is flushed to the file as it is written, so the log of a process that ends
// abnormally still holds its last line.
#include <cstdint>
#include <span>
#include <string_view>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "platform/fs/Utf16TextFile.h"
#include "platform/text/Format.h"

class MoLog {
public:
    static constexpr size_t kPrintfUnits = 4096;
    static constexpr size_t kErrorPieceUnits = 512;
    static constexpr size_t kConsoleBytes = 1024;

    // Opens the file folder + name. Without a file the log still echoes.
    MoLog(const MoString& name, const MoString& folder, bool echoToDebugger, bool echoToConsole);
    virtual void WriteBeginBanner();
    virtual void WriteEndBanner();
    // Writes MoLog's own end banner when a file is open, then closes it.
    virtual ~MoLog();
    MoLog(const MoLog&) = delete;
    MoLog& operator=(const MoLog&) = delete;

    // One line of at most 4095 units of formatted text. Returns 0.
    virtual int VPrintf(const char16_t* format, std::span<const plat::FormatArg> args);
    template <class... Args>
    int Printf(plat::WFormat<Args...> format, const Args&... args) {
        const auto packed = plat::MakeFormatArgs(args...);
        return VPrintf(format.Get(), packed);
    }
    virtual void WriteLine(const MoString& text);
    virtual void WriteError(std::u16string_view function, int line, const MoString& description);

    // Creates the file and writes the byte-order mark and the begin banner; false when a
    // file is already open or it cannot be created.
    bool Open();
    bool IsOpen() const { return file_.IsOpen(); }
    const MoString& Name() const { return name_; }
    const MoString& Folder() const { return folder_; }
    int32_t Indent() const { return indent_; }
    void SetIndent(int32_t indent) { indent_ = indent; }

    // The most recently constructed log that still exists, or null.
    static MoLog* Current();

protected:
    // Every piece of output: to the file, and to the echoes that are on.
    void WriteRaw(std::u16string_view piece);
    // " MM/DD/YY HH:MM:SS.mmm", the date and time as each line shows them.
    static MoString DateTimeStamp();

private:
    void WriteEndBannerOwn();

    QelThreadLock lock_;
    plat::Utf16TextWriter file_;
    MoString name_;
    MoString folder_;
    bool echoToDebugger_;
    bool echoToConsole_;
    bool consoleReady_ = false;
    int32_t indent_ = 0;
};
