#pragma once
// The one object through which the client gets effects: it turns a ".cfx" file name into a
// ready effect object and takes its place in the render device's start-up, device-loss and
// restore steps. The shared particle helpers it will own come with the particle drawing;
// until then its device steps touch no helper.
#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class QelFxUserController;

class QelFxManager {
public:
    QelFxManager();
    virtual ~QelFxManager();
    QelFxManager(const QelFxManager&) = delete;
    QelFxManager& operator=(const QelFxManager&) = delete;

    static QelFxManager* GetInstance();

    bool Init();
    void Invalidate();
    bool Restore();
    void Destroy();
    // A new effect loaded from the file, or null: only the exact extension ".cfx" is
    // accepted, anything else without touching the file system. The caller releases and
    // deletes it.
    QelFxUserController* CreateEffect(const MoString& fileName);

private:
    QelThreadLock m_Lock;
};
