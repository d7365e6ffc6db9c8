#pragma once
// A player character's detail-level request: with the zone's lookup busy word raised, the
// target's AdditionalBGLoading (when the request says to call it directly), or that of
// whatever the lookup finds under the target id; without a lookup a direct call still runs. The target may queue the same request
// again from that call, with the keep flag set.
#include <cstdint>

#include "engine/loading/QelBGChrBase.h"

class QelBGPlayerChrLOD : public QelBGChrBase {
public:
    QelBGPlayerChrLOD();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;

    int32_t GetLODType() const { return m_nLODType; }
    void SetLODType(int32_t type) { m_nLODType = type; }
    const MoString& GetMeshName() const { return m_strMeshName; }
    void SetMeshName(const MoString& name) { m_strMeshName = name; }
    void* GetPartNode() const { return m_pPartNode; }
    void SetPartNode(void* node) { m_pPartNode = node; }
    bool IsCallDirect() const { return m_flags[1] != 0; }
    void SetCallDirect(bool direct) { m_flags[1] = direct ? 1 : 0; }

    // For the creator's and the target's use.
    int32_t m_nValue = 0;
    // The part that asked, so that the loader's thread need not search the character's parts
    // while the game thread changes them.
    void* m_pPart = nullptr;
    int32_t m_nKey = 0;
    // The second byte is the call-directly flag.
    uint8_t m_flags[3] = {0, 0, 0};

private:
    int32_t m_nLODType = 0;
    MoString m_strMeshName;
    void* m_pPartNode = nullptr;
};
