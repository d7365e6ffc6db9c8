/*
 * Serves read-only data files from disk or from a registry of archives shared between threads. The
 * registry's lock guards the archive list and the cached current folder. OpenDataFile copies both
 * under that lock, searches without it, and wraps the found bytes in a MoMappedFile owned by a
 * MoDataFile. MoDataFile forwards reads and seeks to that reader and reports -1 or false once it
 * has been closed.
 */
#include "common/vdisk/MoDataFile.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/thread/QelLockGuard.h"
#include "common/thread/QelThreadLock.h"
#include "common/vdisk/MoVDFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/LastError.h"

namespace {

// Limits in UTF-16 units: one for the normalised lookup path and one for a path read from disk.
constexpr size_t kNormalisedChars = 260;
constexpr size_t kDiskPathChars = 511;

// Registration happens on the main thread, but lookups come from the loader threads too.
struct Registry {
    QelThreadLock lock;
    std::vector<std::shared_ptr<MoVDFile>> archives;
    std::optional<MoString> currentDirectory;
};

Registry& TheRegistry() {
    // Allocated once and never deleted, so the registry stays usable while other statics are being
    // destroyed.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

MoString NormaliseDataPath(const MoString& path, size_t maxUnits) {
    MoString out;
    // Example: "./Data/A.bin" becomes "data\a.bin", and "..\x" becomes ".x" because the second dot
    // goes with its backslash.
    for (size_t i = 0; i < path.size() && out.size() < maxUnits; ++i) {
        const char16_t c = path[i];
        if (c == u'.' && i + 1 < path.size() && (path[i + 1] == u'/' || path[i + 1] == u'\\')) {
            ++i;
            continue;
        }
        out += c == u'/' ? u'\\' : c;
    }
    return ToLowerString(out);
}

MoDataFile::MoDataFile(std::unique_ptr<MoMappedFile> reader, const char* path)
    : reader_(std::move(reader)), path_(path ? path : "") {
    if (path_.size() > kMaxPathChars) path_.resize(kMaxPathChars);
}

MoDataFile::~MoDataFile() = default;

const char* MoDataFile::GetPath() const { return path_.c_str(); }
bool MoDataFile::IsValid() const { return reader_ != nullptr; }
bool MoDataFile::IsWritable() const { return false; }
int32_t MoDataFile::Tell() const { return reader_ ? int32_t(reader_->GetPosition()) : -1; }
int32_t MoDataFile::GetLength() const { return reader_ ? int32_t(reader_->GetSize()) : -1; }
uint32_t MoDataFile::GetErrorCode() const { return plat::GetLastError(); }
int32_t MoDataFile::Write(const void*, int32_t) { return -1; }

int32_t MoDataFile::Read(void* buffer, int32_t count) {
    if (!reader_) return -1;
    if (count <= 0) return 0;
    // Reads count items of one byte each, so the item count returned is the byte count.
    return int32_t(reader_->Read(buffer, 1, size_t(count)));
}

int32_t MoDataFile::SkipBytes(int32_t count) { return Seek(count, 1); }

int32_t MoDataFile::BytesAvailable() const {
    const int32_t length = GetLength();
    // Example: a length of 100 at position 30 leaves 70.
    return length == -1 ? -1 : length - Tell();
}

bool MoDataFile::Flush() { return false; }

int32_t MoDataFile::Seek(int32_t offset, int32_t origin) { return reader_ ? reader_->Seek(offset, origin) : -1; }

bool MoDataFile::ChangeSize(int32_t) { return false; }

bool MoDataFile::Close() {
    if (!reader_) return false;
    reader_.reset();
    return true;
}

bool RegisterVDisk(std::shared_ptr<MoVDFile> archive) {
    if (!archive) return false;
    Registry& r = TheRegistry();
    QelLockGuard guard(r.lock);
    r.archives.push_back(std::move(archive));
    return true;
}

bool UnregisterVDisk(const MoVDFile* archive) {
    // Declared before the guard so it is destroyed after the lock is released: if this was the
    // last reference, the archive is freed outside the lock.
    std::shared_ptr<MoVDFile> dropped;
    Registry& r = TheRegistry();
    QelLockGuard guard(r.lock);
    const auto it = std::find_if(r.archives.begin(), r.archives.end(),
                                 [&](const std::shared_ptr<MoVDFile>& a) { return a.get() == archive; });
    if (it == r.archives.end()) return false;
    dropped = std::move(*it);
    r.archives.erase(it);
    return true;
}

void SetDataFileCurrentDirectory(const MoString& folder) {
    Registry& r = TheRegistry();
    QelLockGuard guard(r.lock);
    r.currentDirectory = ToLowerString(folder);
}

std::unique_ptr<MoDataFile> OpenDataFile(const char* path) {
    if (!path) return nullptr;
    // Converted before anything is folded: lower-casing bytes would break double-byte
    // characters whose second byte looks like a capital letter.
    const MoString wide = AnsiToWide(path);
    // The list's references are copied: an archive unregistered meanwhile stays for this read.
    std::vector<std::shared_ptr<MoVDFile>> archives;
    MoString cwd;
    {
        Registry& r = TheRegistry();
        QelLockGuard guard(r.lock);
        // Copying the shared_ptrs under the lock lets the search run unlocked while other threads
        // register or unregister archives.
        archives = r.archives;
        // The folder is read from the system only once archives exist, and is then cached for
        // later calls.
        if (!archives.empty() && !r.currentDirectory)
            r.currentDirectory = ToLowerString(plat::GetCurrentDirectory());
        if (r.currentDirectory) cwd = *r.currentDirectory;
    }
    if (archives.empty()) {
        auto reader = std::make_unique<MoMappedFile>();
        // Without archives the path is used as given, with no normalising.
        if (wide.empty() || wide.size() > kDiskPathChars || !reader->OpenCopy(wide, u"rb")) return nullptr;
        return std::make_unique<MoDataFile>(std::move(reader), path);
    }
    const MoString normalised = NormaliseDataPath(wide, kNormalisedChars);
    // Without a folder match the lookup keeps the caller's case and slashes.
    MoString lookup = wide;
    // Example: cwd "c:\game" and "C:\Game\Data\X.bin", normalised, match at 0, which leaves
    // "data\x.bin" once the leading backslash goes. The folder may match anywhere in the path, not
    // only at its start.
    const size_t at = cwd.empty() ? MoString::npos : normalised.find(cwd);
    if (at != MoString::npos) {
        lookup = normalised.substr(at + cwd.size());
        if (!lookup.empty() && lookup[0] == u'\\') lookup.erase(0, 1);
    }
    for (const std::shared_ptr<MoVDFile>& archive : archives) {
        MoVDEntry* entry = archive->FindEntry(lookup);
        if (!entry) continue;
        auto reader = std::make_unique<MoMappedFile>();
        // A found entry that fails to open ends the search, and later archives are not tried.
        if (!MoMappedFile::OpenVDEntry(*reader, *entry)) return nullptr;
        return std::make_unique<MoDataFile>(std::move(reader), path);
    }
    return nullptr;
}
