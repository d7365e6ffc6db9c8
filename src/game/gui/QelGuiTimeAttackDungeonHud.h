#pragma once
// The time-attack dungeon's status display, as far as the network client reaches it so
// far. The interface framework implements it; each reader takes the packet itself.
#include <cstdint>

class QelPacketView;

class QelGuiTimeAttackDungeonHud {
public:
    virtual ~QelGuiTimeAttackDungeonHud() = default;
    virtual void OnMoveZone(uint32_t zoneProto) = 0;
    virtual void OnStatus(const QelPacketView& packet) = 0;
    virtual void OnJoined(const QelPacketView& packet) = 0;
    // Shows "IDS_TIMEATTACK_CAN_GET_REWARD".
    virtual void ShowRewardNotice() = 0;
};
