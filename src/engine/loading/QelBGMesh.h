#pragma once
// A mesh request: the target's PostBGLoading runs with the request on the loader thread.
// Its mesh kind is 2, or 13 and 14 for the two CreateEntity types 5 and 6.
#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"

class QelBGMesh : public QelBGEntity, public QelThreadLock {
public:
    static constexpr int32_t kMeshKind = 2;

    QelBGMesh();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;

    // Two names for the creator's and the target's use.
    MoString m_strFirstName;
    MoString m_strSecondName;
};
