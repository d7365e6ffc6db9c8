#pragma once
// Plain data files by name: OpenDataFile looks a path up in the registered archives (in the
// order they were registered) or, while none is registered, reads the file from disk, and
// hands the bytes out as a read-only MoDataFile.
#include <cstdint>
#include <memory>
#include <string>

#include "common/file/MoMappedFile.h"
#include "common/string/MoString.h"

class MoVDFile;

class MoDataFile {
public:
    static constexpr size_t kMaxPathChars = 259;

    MoDataFile(std::unique_ptr<MoMappedFile> reader, const char* path);
    virtual ~MoDataFile();
    MoDataFile(const MoDataFile&) = delete;
    MoDataFile& operator=(const MoDataFile&) = delete;

    // The caller's path, as given (at most 259 characters).
    virtual const char* GetPath() const;
    // True while it has a reader.
    virtual bool IsValid() const;
    virtual bool IsWritable() const;
    // The position and the length, -1 without a reader.
    virtual int32_t Tell() const;
    virtual int32_t GetLength() const;
    // The thread's last error.
    virtual uint32_t GetErrorCode() const;
    // Always -1: data files are read-only.
    virtual int32_t Write(const void* buffer, int32_t count);
    // Bytes read, -1 without a reader.
    virtual int32_t Read(void* buffer, int32_t count);
    // Seek(n, 1).
    virtual int32_t SkipBytes(int32_t count);
    // Length - position; -1 when the length is -1.
    virtual int32_t BytesAvailable() const;
    virtual bool Flush();
    // The reader's Seek (origin 2 counts back from the end); -1 without a reader.
    virtual int32_t Seek(int32_t offset, int32_t origin);
    virtual bool ChangeSize(int32_t size);
    // Deletes the reader; false when there was none.
    virtual bool Close();

    MoMappedFile* Reader() const { return reader_.get(); }

private:
    std::unique_ptr<MoMappedFile> reader_;
    std::string path_;
};

// Adds an archive to the list OpenDataFile searches, which keeps a reference on it; false for
// null.
bool RegisterVDisk(std::shared_ptr<MoVDFile> archive);
// Removes it (the list's reference goes); false when it is not listed.
bool UnregisterVDisk(const MoVDFile* archive);

// With archives registered: "./" and ".\\" pieces are dropped, slashes become backslashes
// and the path is lower-cased; when it holds the current folder, what follows the folder is
// looked up, otherwise the caller's path as given. The first archive that holds the entry
// answers. Without archives the file is read from disk. Null when nothing holds it.
std::unique_ptr<MoDataFile> OpenDataFile(const char* path);

// The path rule OpenDataFile and the movie files share: every "." followed by a slash or a
// backslash goes with that separator, slashes become backslashes and letters A to Z become
// a to z; at most `maxUnits` units are kept.
MoString NormaliseDataPath(const MoString& path, size_t maxUnits);

// The current folder as OpenDataFile matches it, lower-cased; read from the system on first
// use. Tests set it.
void SetDataFileCurrentDirectory(const MoString& folder);
