#pragma once
// A character request: whatever the zone's lookup finds under the target id gets
// PostBGLoading with the request, held by the lookup's handle for the call.
#include "engine/loading/QelBGChrBase.h"

class QelBGChr : public QelBGChrBase {
public:
    QelBGChr();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;
};
