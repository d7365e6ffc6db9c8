/*
 * Keeps a name-to-resource map in which each mapped resource holds one reference for the map. It
 * also keeps a search list of disk folders and archive folders, with an index of the archive
 * contents built on first lookup. Map and search-list changes run under one lock. The release
 * passes erase resources that only the map holds before dropping that reference. File loads try
 * the archive index first and fall back to the disk only when g_bVDiskOnly is false. The index is
 * cleared whenever the archive folders change and is rebuilt at the next lookup.
 */
#include "engine/resource/QelRscMgr.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/crt/Random.h"
#include "platform/time/Clock.h"

// On by default, so LoadFileData reads only from the archives until this is cleared.
std::atomic<bool> g_bVDiskOnly{true};

namespace {

// The first file indexed under a name keeps it; sub-directories are indexed under the
// top-level folder they were reached from.
void IndexDir(std::unordered_map<MoString, QelRscMgr::IndexEntry>& index, const MoVDDir& dir, const MoString& folder,
              const std::shared_ptr<MoVDFile>& archive) {
    for (size_t i = 0; i < dir.GetFileCount(); ++i) {
        MoVDEntry* e = dir.GetFileByIndex(i);
        // try_emplace keeps the first entry: folders in search-list order, and in each directory
        // its files before its sub-directories' files, so a name in an earlier folder hides the
        // same name later.
        index.try_emplace(e->GetName(), QelRscMgr::IndexEntry{folder, archive, e});
    }
    for (size_t i = 0; i < dir.GetDirCount(); ++i) IndexDir(index, *dir.GetDirByIndex(i), folder, archive);
}

}  // namespace

// The pass interval is 1000 to 1199 ticks: CrtRand() % 200 gives 0 to 199, and 1000 is added.
QelRscMgr::QelRscMgr() : passInterval_(uint32_t(plat::CrtRand() % 200 + 1000)) {}

QelRscMgr::~QelRscMgr() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    for (auto& [name, rsc] : rscMap_) {
        // Cleared first, so a resource a handle later releases does not reach back into this
        // destroyed manager.
        rsc->SetManager(nullptr);
        // The map's reference goes; what handles still hold is deleted by their last release.
        if (rsc->refCount_.fetch_sub(1) == 1) delete rsc;
    }
    rscMap_.clear();
    diskFolders_.clear();
    archiveFolders_.clear();
    ClearIndexLocked();
}

QelRscHandle<QelRsc> QelRscMgr::FindRsc(const MoString& name) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    const auto it = rscMap_.find(name);
    if (it == rscMap_.end()) return {};
    // Touching a found resource counts the lookup as a use for the idle pass.
    it->second->Touch();
    return QelRscHandle<QelRsc>(it->second);
}

bool QelRscMgr::AddRsc(QelRsc* rsc) {
    if (!rsc) return false;
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // An existing name wins: the new resource is not mapped, gets no manager and no reference, and
    // stays the caller's; the mapped one is touched.
    const auto [it, inserted] = rscMap_.try_emplace(rsc->GetName(), rsc);
    if (!inserted) {
        it->second->Touch();
        return false;
    }
    rsc->SetManager(this);
    // The map's own reference, dropped by RemoveRsc, ReleaseAll, ReleaseIdle or destruction.
    rsc->AddRef();
    rsc->Touch();
    return true;
}

void QelRscMgr::RemoveRsc(const MoString& name) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    const auto it = rscMap_.find(name);
    if (it == rscMap_.end()) return;
    QelRsc* rsc = it->second;
    // Erased before Release, so the RemoveRscEntry inside a last Release finds no entry.
    rscMap_.erase(it);
    rsc->Release();
}

void QelRscMgr::RemoveRsc(const QelRscHandle<QelRsc>& handle) {
    if (QelRsc* rsc = handle.GetPtr()) RemoveRsc(MoString(rsc->GetName()));
}

void QelRscMgr::RemoveRscEntry(const MoString& name, const QelRsc* rsc) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    const auto it = rscMap_.find(name);
    // Erases only when the entry is this very resource, so a newer resource mapped under the same
    // name stays.
    if (it != rscMap_.end() && it->second == rsc) rscMap_.erase(it);
}

void QelRscMgr::ReleaseAll() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    std::vector<QelRsc*> unheld;
    for (auto it = rscMap_.begin(); it != rscMap_.end();) {
        // A count of 1 or less means only the map holds it; resources still held by handles stay
        // mapped.
        if (it->second->GetRefCount() <= 1) {
            unheld.push_back(it->second);
            it = rscMap_.erase(it);
        } else {
            ++it;
        }
    }
    // Each Release drops the map's reference and, at zero, deletes the resource.
    for (QelRsc* rsc : unheld) rsc->Release();
}

void QelRscMgr::ReleaseIdle() {
    const uint32_t now = plat::GetTickCount();
    // Unsigned subtraction keeps the check right across the tick's wrap; with an interval of 1100
    // and the last pass at 0, a pass runs from tick 1100 on.
    if (now - lastPass_.load() < passInterval_) return;
    lastPass_.store(now);
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    std::vector<QelRsc*> idle;
    // The scan stops once kMaxReleasesPerPass resources are collected; the rest wait for a later
    // pass.
    for (auto it = rscMap_.begin(); it != rscMap_.end() && idle.size() < kMaxReleasesPerPass;) {
        QelRsc* rsc = it->second;
        // The elapsed time, not "last use + idle time <= now": that misjudges uses near the
        // wrap of the tick.
        if (rsc->GetRefCount() <= 1 && now - rsc->GetLastUse() >= kIdleTimeMs) {
            idle.push_back(rsc);
            it = rscMap_.erase(it);
        } else {
            ++it;
        }
    }
    for (QelRsc* rsc : idle) rsc->Release();
}

void QelRscMgr::ForEachRsc(const std::function<void(QelRsc&)>& visit) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // visit runs with the map lock held, once per mapped resource.
    for (auto& [name, rsc] : rscMap_) visit(*rsc);
}

size_t QelRscMgr::GetRscCount() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    return rscMap_.size();
}

std::vector<MoString> QelRscMgr::GetRscNames() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    std::vector<MoString> names;
    for (const auto& [name, rsc] : rscMap_) names.push_back(name);
    return names;
}

std::vector<MoString> QelRscMgr::GetDiskFolders() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // Returns a copy, so callers such as LoadFileData go through it without the lock.
    return diskFolders_;
}

std::vector<std::pair<const MoVDFile*, MoString>> QelRscMgr::GetArchiveFolders() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    std::vector<std::pair<const MoVDFile*, MoString>> folders;
    for (const auto& [archive, names] : archiveFolders_)
        for (const MoString& name : names) folders.emplace_back(archive.get(), name);
    return folders;
}

MoString QelRscMgr::FirstSearchFolder() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    for (const auto& [archive, folders] : archiveFolders_)
        if (!folders.empty()) return folders.front();
    return diskFolders_.empty() ? MoString() : diskFolders_.front();
}

void QelRscMgr::AddSearchDir(const std::shared_ptr<MoVDFile>& archive, const MoString& folder) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    if (!archive) {
        // Disk folders are not added twice and leave the index alone, since it covers archives
        // only; archive folders may repeat.
        if (std::find(diskFolders_.begin(), diskFolders_.end(), folder) == diskFolders_.end())
            diskFolders_.push_back(folder);
        return;
    }
    auto it = std::find_if(archiveFolders_.begin(), archiveFolders_.end(),
                           [&](const auto& entry) { return entry.first == archive; });
    // A new archive goes to the end, so earlier archives win in the index.
    if (it == archiveFolders_.end()) it = archiveFolders_.insert(archiveFolders_.end(), {archive, {}});
    it->second.push_back(folder);
    // Any change to the archive folders clears the index so the next lookup rebuilds it.
    ClearIndexLocked();
}

void QelRscMgr::ClearTempSearchList(const MoVDFile* archive) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // Removes every folder of that archive at once, together with its index entries.
    std::erase_if(archiveFolders_, [&](const auto& entry) { return entry.first.get() == archive; });
    ClearIndexLocked();
}

void QelRscMgr::ClearIndexLocked() {
    index_.clear();
    indexBuilt_ = false;
}

void QelRscMgr::BuildIndexLocked() {
    // Built once and rebuilt only after ClearIndexLocked.
    if (indexBuilt_) return;
    index_.clear();
    for (const auto& [archive, folders] : archiveFolders_) {
        for (const MoString& folder : folders) {
            // A folder the archive does not hold adds nothing.
            if (const MoVDDir* dir = QelVDiskMgr::FindEntry(archive.get(), folder)) IndexDir(index_, *dir, folder, archive);
        }
    }
    indexBuilt_ = true;
}

std::optional<QelRscMgr::IndexEntry> QelRscMgr::FindIndexed(const MoString& name) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    BuildIndexLocked();
    // The name is lowercased before the lookup.
    const auto it = index_.find(ToLowerString(name));
    if (it == index_.end()) return std::nullopt;
    // The copy holds the archive's shared_ptr, so the archive outlives a ClearTempSearchList made
    // while its bytes are read.
    return it->second;
}

bool QelRscMgr::FileExists(const MoString& name) { return FindIndexed(name).has_value(); }

bool QelRscMgr::LoadFileData(MoMappedFile& reader, const MoString& name) {
    // The index entry holds the archive, so the entry stays while its bytes are read outside
    // the lock.
    if (const std::optional<IndexEntry> hit = FindIndexed(name)) {
        // A hit with no entry logs and falls through, and so does a hit whose entry fails to open.
        if (!hit->entry)
            QelLogPrintf(u"[QelRscMgr::FindResAllList] Error No File");
        else if (MoMappedFile::OpenVDEntry(reader, *hit->entry))
            return true;
    }
    if (g_bVDiskOnly.load()) return false;
    if (reader.Open(name, u"rb")) return true;
    // The bare name is tried first, then each disk folder in the order added; folder and name are
    // joined with no separator.
    for (const MoString& folder : GetDiskFolders()) {
        if (reader.Open(folder + name, u"rb")) return true;
    }
    return false;
}

bool QelRscMgr::OpenFileInDir(const MoString& path, MoVDFile* archive, MoMappedFile& reader) {
    // Looks in the given archive directly, bypassing the search list and the index.
    MoVDEntry* entry = QelVDiskMgr::FindFile(archive, path);
    return entry && MoMappedFile::OpenVDEntry(reader, *entry);
}
