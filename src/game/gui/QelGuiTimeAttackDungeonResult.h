#pragma once
// The time-attack result window, as far as the network client reaches it so far. The
// interface framework implements it; each reader takes the packet itself.
#include <cstdint>

class QelPacketView;

class QelGuiTimeAttackDungeonResult {
public:
    virtual ~QelGuiTimeAttackDungeonResult() = default;
    virtual void SetResultData(const QelPacketView& packet) = 0;
    virtual void AddSuccessRank(const QelPacketView& packet) = 0;
    virtual void Close() = 0;

    uint32_t m_RecordValue = 0;
};
