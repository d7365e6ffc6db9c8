#pragma once
// The time-attack ranking window, as far as the network client reaches it so far. The
// interface framework implements it; each reader takes the packet itself.
class QelPacketView;

class QelGuiTimeAttackRank {
public:
    virtual ~QelGuiTimeAttackRank() = default;
    virtual void AddRank(const QelPacketView& packet) = 0;
    virtual void SetRankList(const QelPacketView& packet) = 0;
};
