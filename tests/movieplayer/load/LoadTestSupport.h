#pragma once
// Shared pieces of the loader tests: a kernel per test, files in memory that count what is
// asked of them, a log that keeps its messages, movies from the SWF writer, and a harness
// that reads a movie through a load run into a definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvResourceLibrary.h"
#include "movieplayer/load/GmvZlibState.h"
#include "swf/Movie.h"

namespace loadtest {

using LoadTest = kerneltest::KernelTest;

// A read-only file over bytes in memory. It counts reads and seeks, and can stand for a file
// whose reads fail.
class MemoryFile : public GFile {
public:
    explicit MemoryFile(std::vector<uint8_t> bytes, std::string path = "memory.swf")
        : data(std::move(bytes)), path_(std::move(path)) {}
    const char* GetPath() override { return path_.c_str(); }
    bool IsValid() override { return true; }
    bool CanWrite() override { return false; }
    int Tell() override { return int(pos); }
    int64_t LTell() override { return pos; }
    int GetLength() override { return int(data.size()); }
    int64_t LGetLength() override { return int64_t(data.size()); }
    int GetErrorCode() override { return 0; }
    int Write(const uint8_t*, int) override { return -1; }
    int Read(uint8_t* d, int n) override {
        ++reads;
        if (failReads) return -1;
        const int64_t left = int64_t(data.size()) - pos;
        const int got = int(std::min<int64_t>(n, std::max<int64_t>(0, left)));
        if (got > 0) std::memcpy(d, data.data() + pos, size_t(got));
        pos += got;
        bytesRead += got;
        return got;
    }
    int SkipBytes(int n) override {
        const int64_t before = pos;
        return LSeek(n, SeekFrom_Current) < 0 ? -1 : int(pos - before);
    }
    int BytesAvailable() override { return int(int64_t(data.size()) - pos); }
    bool Flush() override { return true; }
    int Seek(int offset, int origin) override { return int(LSeek(offset, origin)); }
    int64_t LSeek(int64_t offset, int origin) override {
        ++seeks;
        const int64_t base = origin == SeekFrom_Current ? pos : origin == SeekFrom_End ? int64_t(data.size()) : 0;
        if (base + offset < 0) return -1;
        pos = base + offset;
        return pos;
    }
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return 0; }
    bool Close() override {
        closed = true;
        return true;
    }

    std::vector<uint8_t> data;
    int64_t pos = 0;
    int reads = 0;
    int seeks = 0;
    int64_t bytesRead = 0;
    bool failReads = false;
    bool closed = false;

private:
    std::string path_;
};

// Opens files from a set of named byte images (paths compared exactly), counting opens.
class MemoryOpener : public GmvFileOpener {
public:
    GFile* OpenFile(const char* path, int, int) override {
        ++opens[path ? path : ""];
        auto it = files.find(path ? path : "");
        if (it == files.end()) return nullptr;
        return new MemoryFile(it->second, it->first);
    }
    int64_t GetModifyTime(const char* path) override { return files.count(path ? path : "") ? 1 : -1; }
    int OpenCount(const std::string& path) const {
        auto it = opens.find(path);
        return it == opens.end() ? 0 : it->second;
    }
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, int> opens;
};

// Keeps every message with its kind.
class RecordingLog : public GmvLogSink {
public:
    struct Message {
        int kind;
        std::string text;
    };
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        messages.push_back({kind, plat::VFormatToStringA(format, args)});
    }
    bool Has(int kind, const std::string& part) const {
        for (const Message& m : messages)
            if (m.kind == kind && m.text.find(part) != std::string::npos) return true;
        return false;
    }
    size_t Count(int kind) const {
        return size_t(std::count_if(messages.begin(), messages.end(), [&](const Message& m) { return m.kind == kind; }));
    }
    std::string All() const {
        std::string s;
        for (const Message& m : messages) s += std::to_string(m.kind) + ": " + m.text;
        return s;
    }
    std::vector<Message> messages;
};

inline std::vector<uint8_t> Build(const swf::Movie& movie) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(movie.Build(out, error)) << error;
    return out;
}

// A movie of the given signature whose tags are `tags`.
inline swf::Movie MovieOf(swf::Signature signature, std::vector<swf::Tag> tags) {
    swf::Movie m;
    m.signature = signature;
    m.tags = std::move(tags);
    return m;
}

// Holds a counted object for the test's length.
template <class T>
GCountedRef<T> Own(T* object) {
    return GCountedRef<T>::Adopt(object);
}

// A loader core with a log, parse options and a zlib state, and what one load reads a movie
// with: the state set, the definition and the run.
class LoadHarness {
public:
    LoadHarness() {
        library = Own(new GmvResourceLibrary(false));
        core = Own(new GmvLoaderCore(library->GetTable(), false));
        log = Own(new RecordingLog);
        core->AssignState(State_Log, log.Get());
        core->AssignState(State_ParseOptions, Own(new GmvParseOptions(0)).Get());
        core->AssignState(State_Zlib, Own(new GmvZlibState).Get());
    }

    // Makes the set, the definition and the run and reads the header; the run reads the
    // tags with `table` (the default when null).
    bool Open(std::vector<uint8_t> bytes, const GmvTagTable* table = nullptr, const std::string& url = "movie.swf") {
        file = Own(new MemoryFile(std::move(bytes), url));
        states = Own(new GmvLoadStateSet(core.Get()));
        definition = Own(new GmvMovieDefinition(GmvIndirectRef(), GmvMovieDefinition::Kind_TagFile, url.c_str()));
        run = Own(new GmvLoadRun(definition.Get(), states.Get(), 0));
        run->SetTagTable(table);
        return run->ReadHeader(file.Get());
    }
    // Opens and runs the tag loop; the run is let go afterwards, as a loader would.
    GmvMovieLoadData* Load(std::vector<uint8_t> bytes, const GmvTagTable* table = nullptr) {
        if (Open(std::move(bytes), table)) run->Execute();
        run.Clear();
        return definition->GetLoadData();
    }
    int32_t State() const { return definition->GetLoadState(); }

    GCountedRef<GmvResourceLibrary> library;
    GCountedRef<GmvLoaderCore> core;
    GCountedRef<RecordingLog> log;
    GCountedRef<MemoryFile> file;
    GCountedRef<GmvLoadStateSet> states;
    GCountedRef<GmvMovieDefinition> definition;
    GCountedRef<GmvLoadRun> run;
};

// A loader over files in memory with a recording log, for tests that load and bind whole
// movies.
class LoaderTest : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        opener = Own(new MemoryOpener);
        loader = std::make_unique<GmvLoader>(opener.Get(), Own(new GmvZlibState).Get(), nullptr);
        log = Own(new RecordingLog);
        loader->AssignState(State_Log, log.Get());
    }
    void TearDown() override {
        loader.reset();
        opener.Clear();
        log.Clear();
        LoadTest::TearDown();
    }
    void Add(const std::string& path, const swf::Movie& movie) { opener->files[path] = Build(movie); }

    GCountedRef<MemoryOpener> opener;
    std::unique_ptr<GmvLoader> loader;
    GCountedRef<RecordingLog> log;
};

// Ends the process when one file takes far longer than any load can: a load that does not
// end is a fault the test must not wait out.
class LoadWatchdog {
public:
    LoadWatchdog() : thread_([this] { Watch(); }) {}
    ~LoadWatchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Start(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex_);
        what_ = what;
        ++generation_;
        wake_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!done_) {
            const uint64_t seen = generation_;
            if (!wake_.wait_for(hold, std::chrono::seconds(60), [&] { return done_ || generation_ != seen; })) {
                std::fprintf(stderr, "load did not end: %s\n", what_.c_str());
                std::abort();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string what_;
    uint64_t generation_ = 0;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace loadtest
