#pragma once
// The mounted archives, filed by their file name with extension as the mount path writes it
// (case-sensitive). The table holds each archive by shared ownership: an unmount drops the
// table's reference, and the archive with its tree goes when the last holder (a resource
// manager's folders or index, the movie archive list, the data-file list, an open reader)
// lets go. Mounting, unmounting and FindVDisk take the manager's lock; the trees are
// read-only while they live, so lookups take none.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class MoVDFile;
class MoVDEntry;
class MoVDDir;

// The process-wide switch of the archives' directory caches ("_cachedir" beside each
// archive): assigning it turns MoVDFile's index cache on or off.
struct QelVDiskCacheSwitch {
    QelVDiskCacheSwitch& operator=(bool on);
    operator bool() const;
};
extern QelVDiskCacheSwitch g_bVDiskCache;

class QelVDiskMgr {
public:
    QelVDiskMgr();
    virtual ~QelVDiskMgr();
    QelVDiskMgr(const QelVDiskMgr&) = delete;
    QelVDiskMgr& operator=(const QelVDiskMgr&) = delete;

    static QelVDiskMgr* GetInstance();

    // Mounts the archive at `path` under its file name. A name already mounted logs
    // "VDisk name already exist." and answers the mounted archive (the path is not
    // compared). An archive that does not open shows "<path> is missing or corrupted." in a
    // "File Not Found!" box, logs and answers null. A path of more than 1024 characters is
    // filed under an empty name.
    std::shared_ptr<MoVDFile> AddVDisk(const MoString& path);
    std::shared_ptr<MoVDFile> FindVDisk(const MoString& name);
    // Drops the mount of that name.
    void RemoveVDisk(const MoString& name);
    void DeleteAll();
    // Whether the archive at `path` opens; nothing is mounted.
    bool TestVDisk(const MoString& path);
    // The names and archives mounted now, in name order.
    std::vector<std::pair<MoString, std::shared_ptr<MoVDFile>>> GetMounted();
    // Told the name of each archive mounted (true) or unmounted (false) from now on, on the
    // thread that does it; tools install one to show the mounts. Empty: none.
    using MountObserver = std::function<void(const MoString& name, bool mounted)>;
    void SetMountObserver(MountObserver observer) { observer_ = std::move(observer); }

    // An entry by full path inside one archive: any case, either separator, doubled
    // separators ignored; the first component names the root whatever it says, and a single
    // component is looked up among the root's files. Null for a null archive.
    static MoVDEntry* FindFile(const MoVDFile* archive, const MoString& path);
    // A directory by path the same way (backslashes only); a single component is the root.
    static MoVDDir* FindEntry(const MoVDFile* archive, const MoString& path);

private:
    std::map<MoString, std::shared_ptr<MoVDFile>> archives_;
    QelThreadLock lock_;
    MountObserver observer_;
};
