#pragma once
// The sounds. A sound found but not loaded (its earlier load failed) is read again; sounds
// are not released by the idle pass and stay until removed or released.
#include "common/thread/QelThreadLock.h"
#include "engine/mss/QelSoundRsc.h"
#include "engine/resource/QelRscMgr.h"

class QelSoundRscMgr : public QelRscMgr {
public:
    QelSoundRscMgr();
    ~QelSoundRscMgr() override;
    static QelSoundRscMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadSound(name); }
    QelRscHandle<QelSoundRsc> LoadSound(const MoString& name);
    // Sounds stay until removed: the per-frame pass leaves them.
    void ReleaseIdle() override {}

private:
    QelThreadLock ownLock_;
};
