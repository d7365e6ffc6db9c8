#pragma once
// A temporary folder per test, filled through the standard library so that fixtures never
// depend on the code under test.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace fstest {

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("qel-fs-" + std::to_string(plat::GetCurrentProcessId()) + "-" + std::to_string(counter++) +
                 "-" + std::to_string(rd()));
        std::filesystem::create_directories(root_);
    }
    ~TempDir() {
        std::error_code ec;
        // Files a test made read-only must not keep the folder alive.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Native(std::string_view rel) const { return root_ / std::filesystem::path(rel); }
    std::string NativeString(std::string_view rel) const { return Native(rel).string(); }

    // The folder as the game would name it: rooted, with backslashes, then `rel` as given.
    std::u16string Game(std::u16string_view rel = u"") const {
        std::string base = root_.string();
        std::replace(base.begin(), base.end(), '/', '\\');
        std::u16string out = *plat::Utf8ToUtf16(base);
        if (!rel.empty()) out += u"\\" + std::u16string(rel);
        return out;
    }

    void MakeDir(std::string_view rel) const { std::filesystem::create_directories(Native(rel)); }
    void MakeFile(std::string_view rel, std::string_view bytes = "x") const {
        std::filesystem::create_directories(Native(rel).parent_path());
        std::ofstream out(Native(rel), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string ReadFile(std::string_view rel) const {
        std::ifstream in(Native(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(std::string_view rel) const { return std::filesystem::exists(Native(rel)); }

private:
    std::filesystem::path root_;
};

// Runs a block with another current folder and restores the old one.
class CurrentDirGuard {
public:
    explicit CurrentDirGuard(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirGuard() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// Swallows the debugger line that refused paths write, so the test output stays clean.
class QuietDebugOutput {
public:
    QuietDebugOutput() : old_(plat::SetDebugOutputSink([this](std::string_view s) { lines_ += s; })) {}
    ~QuietDebugOutput() { plat::SetDebugOutputSink(old_); }
    const std::string& Lines() const { return lines_; }

private:
    plat::DebugSink old_;
    std::string lines_;
};

}  // namespace fstest
