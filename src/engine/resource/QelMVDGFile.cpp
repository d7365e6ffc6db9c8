/*
 * Keeps one process-wide list of movie archives and a base folder behind a mutex, and wraps
 * archive entries as read-only player files. OpenMovieFile copies the list and the base under the
 * lock, then searches the copies without it, so a registration made in the meantime is seen only
 * by later opens. Each QelMVDGFile forwards position, length, read and seek to its reader and
 * refuses writes.
 */
#include "engine/resource/QelMVDGFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/log/QelLog.h"
#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr size_t kLoggedPathChars = 260;
constexpr size_t kNormalisedChars = 259;

// Written at start-up and by the first open, which may come from a loader thread.
struct MovieFiles {
    std::mutex lock;
    std::vector<std::shared_ptr<MoVDFile>> archives;
    MoString baseFolder;
};

MovieFiles& TheMovieFiles() {
    // The object is never deleted, so it stays usable during static destruction.
    static MovieFiles* files = new MovieFiles;
    return *files;
}

}  // namespace

QelMVDGFile::QelMVDGFile(std::unique_ptr<MoMappedFile> reader, const char* path) : reader_(std::move(reader)) {
    const char* p = path ? path : "";
    const size_t length = std::strlen(p);
    // The long path is only reported; the copy below cuts it to 259 characters, and the zeroed
    // array keeps it terminated.
    if (length > kLoggedPathChars)
        QelLogWriteError(u"QelLib::QelMVDGFile::QelMVDGFile", 227, FormatString(u"Buffer Over Run !! QelMVDGFile::QelMVDGFile %hs", p));
    std::memcpy(path_, p, std::min(length, kMaxPathChars));
}

QelMVDGFile::~QelMVDGFile() = default;

const char* QelMVDGFile::GetPath() { return path_; }
bool QelMVDGFile::IsValid() { return reader_ != nullptr; }
bool QelMVDGFile::CanWrite() { return false; }
int QelMVDGFile::Tell() { return reader_ ? int(reader_->GetPosition()) : -1; }
int64_t QelMVDGFile::LTell() { return int64_t(Tell()); }
int QelMVDGFile::GetLength() { return reader_ ? int(reader_->GetSize()) : -1; }
int64_t QelMVDGFile::LGetLength() { return int64_t(GetLength()); }
int QelMVDGFile::GetErrorCode() { return reader_ ? 0 : 2; }
int QelMVDGFile::Write(const uint8_t*, int) { return -1; }

int QelMVDGFile::Read(uint8_t* data, int count) {
    if (!reader_) return -1;
    // A non-positive count returns 0 at once, so a negative value is never turned into a huge
    // size_t.
    if (count <= 0) return 0;
    return int(reader_->Read(data, 1, size_t(count)));
}

int QelMVDGFile::SkipBytes(int count) { return Seek(count, SeekFrom_Current); }

// Example: a length of 100 at position 40 gives 60. Without a reader, both calls give -1, so -1 is
// returned.
int QelMVDGFile::BytesAvailable() {
    const int length = GetLength();
    return length == -1 ? -1 : length - Tell();
}

bool QelMVDGFile::Flush() { return false; }

int QelMVDGFile::Seek(int offset, int origin) {
    if (!reader_ || reader_->Seek(offset, origin) != 0) return -1;
    return int(reader_->GetPosition());
}

int64_t QelMVDGFile::LSeek(int64_t offset, int origin) { return int64_t(Seek(int(uint32_t(offset)), origin)); }
bool QelMVDGFile::ChangeSize(int) { return false; }
int QelMVDGFile::CopyFromStream(GFile*, int) { return -1; }

bool QelMVDGFile::Close() {
    // A second Close returns false because the reader is already gone.
    if (!reader_) return false;
    reader_.reset();
    return true;
}

bool RegisterMovieArchive(const char* name) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    std::shared_ptr<MoVDFile> archive = disks ? disks->FindVDisk(AnsiToWide(name)) : nullptr;
    if (!archive) return false;
    MovieFiles& m = TheMovieFiles();
    std::lock_guard guard(m.lock);
    m.archives.push_back(std::move(archive));
    return true;
}

void SetMovieBaseFolder(const char* folder) {
    MovieFiles& m = TheMovieFiles();
    std::lock_guard guard(m.lock);
    MoString wide = AnsiToWide(folder);
    // The base is cut to the same 259-character limit that paths are normalised to.
    if (wide.size() > kNormalisedChars) wide.resize(kNormalisedChars);
    m.baseFolder = ToLowerString(wide);
}

MoString GetMovieBaseFolder() {
    MovieFiles& m = TheMovieFiles();
    std::lock_guard guard(m.lock);
    return m.baseFolder;
}

std::vector<std::shared_ptr<MoVDFile>> GetMovieArchives() {
    MovieFiles& m = TheMovieFiles();
    std::lock_guard guard(m.lock);
    return m.archives;
}

void ClearMovieArchives() {
    // The guard unlocks before dropped is destroyed, so the archives are released outside the
    // lock.
    std::vector<std::shared_ptr<MoVDFile>> dropped;
    MovieFiles& m = TheMovieFiles();
    std::lock_guard guard(m.lock);
    dropped.swap(m.archives);
}

QelMVDGFile* OpenMovieFile(const char* path) {
    if (!path) return nullptr;
    // The registration step checks each archive's path against the listed ones, so repeated opens
    // never list a mounted archive twice.
    if (GetMovieArchives().size() < 2) {
        QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
        for (const char* name : {"Icon.mvd", "FlashUI.mvd"}) {
            const std::shared_ptr<MoVDFile> mounted = disks ? disks->FindVDisk(AnsiToWide(name)) : nullptr;
            if (!mounted) continue;
            const auto listed = GetMovieArchives();
            const bool known = std::any_of(listed.begin(), listed.end(), [&](const std::shared_ptr<MoVDFile>& a) {
                return a->GetPath() == mounted->GetPath();
            });
            if (!known) RegisterMovieArchive(name);
        }
    }
    const MoString normalised = NormaliseDataPath(AnsiToWide(path), kNormalisedChars);
    MoString base;
    std::vector<std::shared_ptr<MoVDFile>> archives;
    {
        MovieFiles& m = TheMovieFiles();
        std::lock_guard guard(m.lock);
        // Example: with the current folder C:\Game, the base becomes "c:\game\" and is kept for
        // later opens.
        if (m.baseFolder.empty()) m.baseFolder = ToLowerString(plat::GetCurrentDirectory()) + u"\\";
        base = m.baseFolder;
        archives = m.archives;
    }
    // The base may match anywhere in the path, and everything up to its end is dropped. Example:
    // base "c:\game\" and "c:\game\flash\a.gfx" look up "vdisk root\flash\a.gfx". A path without
    // the base is used whole.
    const size_t at = base.empty() ? MoString::npos : normalised.find(base);
    const MoString lookup = MoString(u"vdisk root\\") + (at == MoString::npos ? normalised : normalised.substr(at + base.size()));
    for (const std::shared_ptr<MoVDFile>& archive : archives) {
        MoVDEntry* entry = QelVDiskMgr::FindFile(archive.get(), lookup);
        if (!entry) continue;
        auto reader = std::make_unique<MoMappedFile>();
        // An entry that fails to open ends the search with null, and later archives are not tried.
        if (!MoMappedFile::OpenVDEntry(*reader, *entry)) return nullptr;
        // The player's heap may refuse: the file is then not made and the reader goes.
        return new QelMVDGFile(std::move(reader), path);
    }
    return nullptr;
}
