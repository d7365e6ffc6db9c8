#pragma once
// A file stream with the Windows C runtime's semantics that the client's file code relies on.
//
// Mode strings: "r", "w" or "a", optionally "+", then "b" (binary) or "t" (text; also the
// default when neither is given). The runtime's access hints "R" and "S" are accepted and
// ignored, as are sharing wishes: no behaviour of the client depends on them.
//
// Text mode: every "\n" written becomes "\r\n"; on reading, "\r\n" becomes "\n" and a lone
// "\r" stays. Positions (Tell, Seek) are raw byte offsets in the file in both modes.
//
// Windows refuses to open a read-only file for writing, and refuses to open a folder as a
// file; so does this class (error 5), whatever the process's privileges.
//
// Failures set the thread's last error (process/LastError.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` (a game path; see Path.h) with a C runtime mode string. Closes any file
    // this object had open first.
    bool Open(std::u16string_view path, std::string_view mode);
    bool IsOpen() const { return fp_ != nullptr; }
    bool IsTextMode() const { return text_; }
    // Flushes and closes; false when the flush failed or nothing was open.
    bool Close();

    // As fread and fwrite: the number of whole elements transferred; 0 when closed.
    size_t Read(void* buffer, size_t elementSize, size_t count);
    size_t Write(const void* buffer, size_t elementSize, size_t count);
    bool WriteText(std::string_view text) { return Write(text.data(), 1, text.size()) == text.size(); }

    // As fgets: reads up to and including the next "\n", or `maxChars` characters, whichever
    // comes first, into `line` (replacing it). False when nothing could be read.
    bool ReadLine(std::string& line, size_t maxChars = SIZE_MAX);

    // Moves to a 64-bit offset from kSeekSet, kSeekCur or kSeekEnd; clears the end-of-file
    // flag. A position before the start fails (error 131).
    bool Seek(int64_t offset, int origin);
    int64_t Tell() const;  // -1 when closed
    int64_t Size();        // the file's length in bytes, pending writes included; -1 when closed
    bool Flush();
    // Flushes and asks the system to put the file's bytes on the disk (fsync), so a file
    // that is renamed into place afterwards survives a crash with its contents.
    bool Sync();
    bool Eof() const;      // a read reached the end of the file
    bool Error() const;    // a read or write failed

private:
    enum class LastOp { kNone, kRead, kWrite };
    void PrepareFor(LastOp op);
    bool BeginTransfer(LastOp op, size_t elementSize, size_t count);
    int ReadTextChar();  // one character after text-mode translation, or EOF
    size_t ReadText(uint8_t* out, size_t bytes);
    size_t WriteTextBytes(const uint8_t* in, size_t bytes);
    void Reset();

    std::FILE* fp_ = nullptr;
    bool text_ = false;
    bool canRead_ = false;
    bool canWrite_ = false;
    LastOp lastOp_ = LastOp::kNone;
};

}  // namespace plat
