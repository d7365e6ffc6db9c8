#pragma once
// A directory of an archive's tree: named sub-directories and entries, found by name and
// listed in the order they were added. Names are kept as given; the index reader lower-cases
// them before adding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/string/MoString.h"

class MoVDFile;
class MoVDEntry;

class MoVDDir {
public:
    MoVDDir(MoVDFile& archive, MoVDDir* parent, MoString name);
    ~MoVDDir();
    MoVDDir(const MoVDDir&) = delete;
    MoVDDir& operator=(const MoVDDir&) = delete;

    // Create and insert a child; a name already present in this directory (directory or
    // entry) is not added and the call returns null.
    MoVDDir* AddDir(const MoString& name);
    // `digest` may be null (all zero) or point to 16 bytes.
    MoVDEntry* AddFile(uint16_t kind, uint8_t key, const uint8_t* digest, const MoString& name);

    MoVDDir* FindDir(const MoString& name) const;
    MoVDEntry* FindFile(const MoString& name) const;

    size_t GetDirCount() const { return dirs_.size(); }
    size_t GetFileCount() const { return files_.size(); }
    // In insertion order; null past the end.
    MoVDDir* GetDirByIndex(size_t n) const { return n < dirs_.size() ? dirs_[n].get() : nullptr; }
    MoVDEntry* GetFileByIndex(size_t n) const { return n < files_.size() ? files_[n].get() : nullptr; }

    const MoString& GetName() const { return name_; }
    MoVDDir* GetParent() const { return parent_; }
    MoVDFile& GetArchive() const { return archive_; }
    // The directory's path below the root, each name followed by a backslash ("" for the root).
    MoString GetPath() const;

private:
    MoVDFile& archive_;
    MoVDDir* parent_;
    MoString name_;
    std::vector<std::unique_ptr<MoVDDir>> dirs_;
    std::vector<std::unique_ptr<MoVDEntry>> files_;
    std::unordered_map<MoString, MoVDDir*> dirByName_;
    std::unordered_map<MoString, MoVDEntry*> fileByName_;
};
