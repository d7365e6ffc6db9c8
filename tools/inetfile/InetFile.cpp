/*
 * Runs the inetfile command. It checks the arguments and silences debug output for the run. It
 * makes a movie player kernel only when none exists, then opens the URL with OpenInternetFile and
 * copies it to OUTFILE in 16 KiB reads. Locals are destroyed in reverse order: the file reference
 * releases the internet file first, then the kernel goes, and the quiet guard puts the old sink
 * back last.
 */
#include "inetfile/InetFile.h"

#include <cerrno>
#include <fstream>
#include <optional>

#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/kernel/InternetFile.h"
#include "platform/process/LastError.h"
#include "platform/process/Process.h"
#include "toolsupport/ToolFiles.h"

namespace {

const char* kUsage =
    "usage: inetfile get URL OUTFILE\n"
    "Reads an http:// or ftp:// URL as the movie player would.\n"
    "exit codes: 0 read, 2 the URL cannot be read or OUTFILE written, 3 bad command line\n";

// Scoped sink swap: every trace line is dropped while it lives, and the previous sink comes back
// in the destructor. It is declared before the kernel and the file, so it also covers their
// teardown.
struct QuietDebugOutput {
    // The downloader's trace lines would drown the one line this tool prints.
    QuietDebugOutput() : previous(plat::SetDebugOutputSink([](std::string_view) {})) {}
    ~QuietDebugOutput() { plat::SetDebugOutputSink(previous); }
    plat::DebugSink previous;
};

}  // namespace

int InetFileMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return 0;
    }
    if (args.size() != 3 || args[0] != "get") {
        err << kUsage;
        return 3;
    }
    QuietDebugOutput quiet;
    // The file lives in the movie player's heap, as the movie player opens it.
    std::optional<GSystem> kernel;
    // The optional builds a kernel only when none is running. It is destroyed at return, after the
    // file reference declared below has released the file.
    if (!GSystem::IsInitialized()) kernel.emplace();
    struct FileRef {
        InternetFile* f;
        ~FileRef() {
            if (f) f->Release();
        }
        InternetFile* operator->() const { return f; }
    } file{OpenInternetFile(args[1].c_str())};
    if (!file.f) {
        err << "inetfile: cannot open " << args[1] << " (error " << plat::GetLastError() << ")\n";
        return 2;
    }
    out << "length " << file->GetLength() << "\n";
    std::ofstream dest(args[2], std::ios::binary);
    if (!dest) {
        err << "inetfile: cannot write " << args[2] << ": " << toolfiles::WhyUnwritable(args[2], errno) << "\n";
        return 2;
    }
    uint8_t buf[16384];
    for (;;) {
        // A negative count is a failed read and 0 is the end of the file. On failure the OUTFILE
        // written so far stays on disk.
        const int32_t n = file->Read(buf, sizeof buf);
        if (n < 0) {
            err << "inetfile: " << args[1] << ": the read failed (error " << file->GetErrorCode() << ")\n";
            return 2;
        }
        if (n == 0) break;
        dest.write(reinterpret_cast<const char*>(buf), n);
    }
    file->Close();
    // Exit 0 only when no write to the stream reported an error.
    return dest.good() ? 0 : 2;
}
