#pragma once
// The process-wide error list: at most 20 messages, the newest first. A message that arrives
// when the list is full is dropped and the older ones stay.
#include <string>
#include <vector>

#include "platform/sync/Sync.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

class CCore::CErrorHandler {
public:
    enum { MAX_ERRORS = 20 };

    struct SEntry {
        bool m_bFlag = false;
        CStrBuf1024 m_strText;
    };

    CErrorHandler();
    void AddError(const char* text);
    std::vector<std::string> GetTexts() const;

private:
    CArray<SEntry> m_aErrors;
    mutable plat::CriticalSection m_cLock;
};

}  // namespace Dendra
