/*
 * Mounts archives by file name and holds each one as a shared pointer in a name-keyed map under
 * one lock. An observer is told of each mount through AddVDisk and each unmount through
 * RemoveVDisk. The lock is not held while an archive is opened, while the observer runs, or while
 * RemoveVDisk and DeleteAll destroy dropped archives, because the last reference is moved into a
 * local that outlives the guard. g_bVDiskCache is a switch whose assignment and read go straight
 * to the archive index cache setting.
 */
#include "engine/resource/QelVDiskMgr.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelSingletonPointer.h"
#include "platform/process/Process.h"

QelVDiskCacheSwitch g_bVDiskCache;

QelVDiskCacheSwitch& QelVDiskCacheSwitch::operator=(bool on) {
    MoVDFile::SetIndexCacheEnabled(on);
    return *this;
}

QelVDiskCacheSwitch::operator bool() const { return MoVDFile::IsIndexCacheEnabled(); }

QelVDiskMgr::QelVDiskMgr() { QelSingletonPointer<QelVDiskMgr>::Publish(this); }

QelVDiskMgr::~QelVDiskMgr() {
    DeleteAll();
    QelSingletonPointer<QelVDiskMgr>::Withdraw(this);
}

QelVDiskMgr* QelVDiskMgr::GetInstance() { return QelSingletonPointer<QelVDiskMgr>::Get(); }

std::shared_ptr<MoVDFile> QelVDiskMgr::AddVDisk(const MoString& path) {
    // The key is the name GetFileName gives, so two paths with the same file name share one entry.
    const MoString name = GetFileName(path);
    {
        QelAutoLock guard(lock_, __FILE__, __LINE__);
        const auto it = archives_.find(name);
        if (it != archives_.end()) {
            QelLogPrintf(u"VDisk name already exist.");
            return it->second;
        }
    }
    auto archive = std::make_shared<MoVDFile>();
    // The open runs outside the lock, so a slow open does not block lookups.
    if (!archive->Open(path)) {
        // A failed open shows a message box, adds nothing and returns null.
        plat::MessageBoxW(FormatString(u"%s is missing or corrupted.", path), u"File Not Found!", plat::kMbIconError);
        QelLogPrintf(u"[QelVDiskMgr::AddVDisk] Failed to Open :%s", path);
        return nullptr;
    }
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // Mounting runs on the main thread; should another mount of the name have won meanwhile,
    // that one stays.
    const auto [it, mounted] = archives_.try_emplace(name, archive);
    std::shared_ptr<MoVDFile> result = it->second;
    guard.Unlock();
    // Only the call that inserted notifies; one that lost a race returns the winner silently.
    if (mounted && observer_) observer_(name, true);
    return result;
}

std::shared_ptr<MoVDFile> QelVDiskMgr::FindVDisk(const MoString& name) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    const auto it = archives_.find(name);
    return it == archives_.end() ? nullptr : it->second;
}

void QelVDiskMgr::RemoveVDisk(const MoString& name) {
    std::shared_ptr<MoVDFile> dropped;
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    const auto it = archives_.find(name);
    if (it == archives_.end()) return;
    // `dropped` was declared before the guard, so the archive is destroyed after the unlock and
    // the observer call.
    dropped = std::move(it->second);
    archives_.erase(it);
    guard.Unlock();
    if (observer_) observer_(name, false);
}

void QelVDiskMgr::DeleteAll() {
    QelLogPrintf(u"[QelVDiskMgr::DeleteAll]");
    std::map<MoString, std::shared_ptr<MoVDFile>> dropped;
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    // Unlike RemoveVDisk, no observer is called for these archives.
    dropped.swap(archives_);
    guard.Unlock();
}

bool QelVDiskMgr::TestVDisk(const MoString& path) {
    // Opens a local archive only to test the path; nothing is mounted.
    MoVDFile archive;
    return archive.Open(path);
}

std::vector<std::pair<MoString, std::shared_ptr<MoVDFile>>> QelVDiskMgr::GetMounted() {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    return {archives_.begin(), archives_.end()};
}

// A null archive gives null instead of a call into it.
MoVDEntry* QelVDiskMgr::FindFile(const MoVDFile* archive, const MoString& path) {
    return archive ? archive->FindEntry(path) : nullptr;
}

MoVDDir* QelVDiskMgr::FindEntry(const MoVDFile* archive, const MoString& path) {
    return archive ? archive->FindDir(path) : nullptr;
}
