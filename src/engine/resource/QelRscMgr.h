#pragma once
// The base of every resource manager: the loaded resources by name, the folders in which the
// manager looks for files (per mounted archive, and on the local disk), the index of every
// file below those archive folders by bare lower-case name, and one re-entrant lock over all
// of it. Resources that only the map still holds are released by the idle pass ten seconds
// after their last use.
//
// Lock order: a texture manager's device passes take the render device's lock, then the
// manager's own lock, then this map lock; nothing here waits for the device lock while it
// holds the map lock (every kind creates its content outside it).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file/MoMappedFile.h"
#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRsc.h"
#include "engine/resource/QelRscHandle.h"

class MoVDFile;
class MoVDEntry;

// While set, LoadFileData reads only from the archives. The process entry sets it at
// start-up; the data-path set-up clears it when loose data files are wanted.
extern std::atomic<bool> g_bVDiskOnly;

// The steps of a kind's Load around the standard shape (QelRscMgr::LoadStandard). Every step
// but `create` may be left empty.
template <class T>
struct QelLoadShape {
    // On a resource found under the name, and on the winner of a lost race, before its
    // handle is returned (a texture counts a use or reloads).
    std::function<void(T&)> onFound;
    // Asked before anything is created; false returns an empty handle.
    std::function<bool()> mayCreate;
    // The new object; null when it could not be allocated (the step logs).
    std::function<T*()> create;
    // The kind's load of the new object; false deletes it. Empty: T::Load (name).
    std::function<bool(T&)> load;
    // After a successful load, before the resource enters the map.
    std::function<void(T&)> beforeAdd;
};

class QelRscMgr {
public:
    static constexpr uint32_t kIdleTimeMs = 10000;
    static constexpr size_t kMaxReleasesPerPass = 4096;

    // Where the index found a file: the search folder as it was added, the archive, the entry.
    struct IndexEntry {
        MoString folder;
        std::shared_ptr<MoVDFile> archive;
        MoVDEntry* entry = nullptr;
    };

    QelRscMgr();
    // Resources that handles still hold lose their manager (and the map's reference), so
    // their last release deletes them without calling back into a deleted manager.
    virtual ~QelRscMgr();
    QelRscMgr(const QelRscMgr&) = delete;
    QelRscMgr& operator=(const QelRscMgr&) = delete;

    // The operations in their slot order.
    virtual QelRscHandle<QelRsc> Load(const MoString& name) = 0;
    virtual QelRscHandle<QelRsc> GetNullRsc() { return {}; }
    // Files the resource under its name, with the map's reference; a name already there
    // touches the resource in the map and refuses the argument.
    virtual bool AddRsc(QelRsc* rsc);
    virtual void RemoveRsc(const MoString& name);
    virtual void RemoveRsc(const QelRscHandle<QelRsc>& handle);
    // Releases every resource only the map holds.
    virtual void ReleaseAll();
    // The per-frame pass: at most once per pass interval, releases (in name order, at most
    // 4096) the resources only the map holds whose last use is 10000 ms or more ago.
    virtual void ReleaseIdle();

    // A handle to the resource of that name (touched), or an empty one.
    QelRscHandle<QelRsc> FindRsc(const MoString& name);
    // Erases the map entry of `rsc` under `name` without touching its count; an entry that
    // holds another resource stays. Only QelRsc::Release calls it.
    void RemoveRscEntry(const MoString& name, const QelRsc* rsc);

    // With an archive: one more folder of it to index (the same folder may come twice); the
    // index is rebuilt on the next lookup. Without: a disk folder, kept once.
    void AddSearchDir(const std::shared_ptr<MoVDFile>& archive, const MoString& folder);
    // Forgets every folder of the archive (its unmount).
    void ClearTempSearchList(const MoVDFile* archive);
    // The bare name, any case, is below one of the archive folders. Reads no disk.
    bool FileExists(const MoString& name);
    // Points the reader at the named file's bytes: from the index, else (unless
    // g_bVDiskOnly) from the disk as named, then under each disk folder in turn.
    bool LoadFileData(MoMappedFile& reader, const MoString& name);
    // A file by full path in one archive.
    static bool OpenFileInDir(const MoString& path, MoVDFile* archive, MoMappedFile& reader);
    // The index's answer for a bare name, as LoadFileData uses it.
    std::optional<IndexEntry> FindIndexed(const MoString& name);

    size_t GetRscCount();
    std::vector<MoString> GetRscNames();
    std::vector<MoString> GetDiskFolders();
    // The archive folders in the order given, each with its archive.
    std::vector<std::pair<const MoVDFile*, MoString>> GetArchiveFolders();
    // The first search folder given: an archive folder, else a disk folder; empty without.
    MoString FirstSearchFolder();
    uint32_t GetPassInterval() const { return passInterval_; }
    // The lock over the map, the folders and the index.
    QelThreadLock& MapLock() { return lock_; }

protected:
    // The standard shape of a kind's Load: find; create; the kind's load; AddRsc; on a lost
    // race the winner. The handle to a new resource, or to the winner, is taken under the
    // same hold of the lock as AddRsc, so no idle pass can delete it in between; the steps
    // of `shape` run outside the lock.
    template <class T>
    QelRscHandle<T> LoadStandard(const MoString& name, const QelLoadShape<T>& shape);

    // A found resource, as its kind; only resources of that kind are ever in this map.
    template <class T>
    QelRscHandle<T> FindRscAs(const MoString& name) {
        QelRscHandle<QelRsc> found = FindRsc(name);
        return QelRscHandle<T>(static_cast<T*>(found.GetPtr()));
    }

    // Calls `visit` for every resource of the map, in name order, under the map lock.
    void ForEachRsc(const std::function<void(QelRsc&)>& visit);

    // Files `fresh` or, when the name is taken, hands out the resource already there (and
    // `fresh` is deleted, outside the lock); the handle is taken under AddRsc's hold of the
    // lock.
    template <class T>
    QelRscHandle<T> AddOrFind(T* fresh, bool& lost);

private:
    void BuildIndexLocked();
    void ClearIndexLocked();

    std::atomic<uint32_t> lastPass_{0};
    const uint32_t passInterval_;
    std::map<MoString, QelRsc*> rscMap_;
    // In the order each archive was first given a folder, so the index is built the same
    // way every time.
    std::vector<std::pair<std::shared_ptr<MoVDFile>, std::vector<MoString>>> archiveFolders_;
    std::vector<MoString> diskFolders_;
    std::unordered_map<MoString, IndexEntry> index_;
    bool indexBuilt_ = false;
    QelThreadLock lock_;
};

template <class T>
QelRscHandle<T> QelRscMgr::AddOrFind(T* fresh, bool& lost) {
    QelRscHandle<T> handle;
    T* loser = nullptr;
    {
        QelAutoLock guard(lock_, __FILE__, __LINE__);
        if (AddRsc(fresh)) {
            handle = QelRscHandle<T>(fresh);
        } else {
            fresh->SetManager(nullptr);
            loser = fresh;
            handle = FindRscAs<T>(fresh->GetName());
        }
    }
    lost = loser != nullptr;
    delete loser;
    return handle;
}

template <class T>
QelRscHandle<T> QelRscMgr::LoadStandard(const MoString& name, const QelLoadShape<T>& shape) {
    if (QelRscHandle<T> found = FindRscAs<T>(name)) {
        if (shape.onFound) shape.onFound(*found.GetPtr());
        return found;
    }
    if (shape.mayCreate && !shape.mayCreate()) return {};
    T* fresh = shape.create();
    if (!fresh) return {};
    const bool loaded = shape.load ? shape.load(*fresh) : fresh->Load(name);
    if (!loaded) {
        delete fresh;
        return {};
    }
    if (shape.beforeAdd) shape.beforeAdd(*fresh);
    fresh->SetManager(this);
    bool lost = false;
    QelRscHandle<T> handle = AddOrFind(fresh, lost);
    if (lost && handle && shape.onFound) shape.onFound(*handle.GetPtr());
    return handle;
}
