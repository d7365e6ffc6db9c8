#pragma once
// Starts programs for tests that need another process: the crashing probe, the report
// process it starts, and the local HTTP and FTP servers. Header-only, for any test program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct ChildResult {
    bool exited = false;   // ended by exit(); else killed by `signal`
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;       // standard output and error, when they went to files
    std::string err;
};

inline std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder of the running test program (where the build puts every program).
inline std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// A started program. Its standard output is a pipe (ReadLine) or a file, its standard
// error a file; it is killed when the object goes away while it still runs.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path workDir;
        std::map<std::string, std::string> env;  // added to (or replacing) this process's
        bool pipeStdout = false;
        std::filesystem::path outFile;  // when not piped; empty: /dev/null
        std::filesystem::path errFile;  // empty: /dev/null
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    bool Start(const std::vector<std::string>& argv, const Options& o) {
        options_ = o;
        int pipeFds[2] = {-1, -1};
        if (o.pipeStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (!o.env.count(kv.substr(0, kv.find('=')))) envStrings.push_back(kv);
        }
        for (const auto& [k, v] : o.env) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& s : args) argp.push_back(s.data());
        argp.push_back(nullptr);
        const std::string out = o.outFile.empty() ? "/dev/null" : o.outFile.string();
        const std::string err = o.errFile.empty() ? "/dev/null" : o.errFile.string();
        const std::string dir = o.workDir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
            const int outFd = o.pipeStdout ? pipeFds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        if (o.pipeStdout) {
            ::close(pipeFds[1]);
            readFd_ = pipeFds[0];
        }
        return pid_ > 0;
    }

    int Pid() const { return pid_; }

    // The next line of piped output, or nothing when none came within the time.
    std::optional<std::string> ReadLine(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = buffered_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || readFd_ < 0) return std::nullopt;
            pollfd p{readFd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) return std::nullopt;
            char buf[512];
            const ssize_t n = ::read(readFd_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffered_.append(buf, size_t(n));
        }
    }

    // Waits for the end (killing the program's whole group after `timeoutMs`).
    ChildResult Wait(int timeoutMs) {
        ChildResult r;
        if (pid_ <= 0) return r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            const pid_t w = ::waitpid(pid_, &status, WNOHANG);
            if (w == pid_) break;
            if (w < 0) return r;
            if (std::chrono::steady_clock::now() > deadline) {
                r.timedOut = true;
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            // A child process runs at its own pace; this only paces the look.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        CloseRead();
        r.exited = WIFEXITED(status);
        r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (!options_.outFile.empty()) r.out = ReadFileText(options_.outFile);
        if (!options_.errFile.empty()) r.err = ReadFileText(options_.errFile);
        return r;
    }

    // Ends the program (and what it started) if it still runs.
    void Kill() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        CloseRead();
    }

    // Asks the program to end and waits for it.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            Wait(60000);
        }
    }

private:
    void CloseRead() {
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
    }

    Options options_;
    pid_t pid_ = -1;
    int readFd_ = -1;
    std::string buffered_;
};

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("qel_" + tag + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
