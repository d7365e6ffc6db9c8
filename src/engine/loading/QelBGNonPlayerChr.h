#pragma once
// A non-player character request: runs as the player character request does, under its
// own kind code and log tag.
#include "engine/loading/QelBGPlayerChr.h"

class QelBGNonPlayerChr : public QelBGPlayerChr {
public:
    QelBGNonPlayerChr();
    void LogPush() override;
    void LogPop() override;
};
