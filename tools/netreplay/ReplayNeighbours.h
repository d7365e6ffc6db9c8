#pragma once
// Recording stand-ins for the neighbours the network client reaches: characters that record
// what the playback does to them, a zone that finds them by key, and a party. The network
// tests and netreplay install them; the client carries none of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/character/QelMyCharacter.h"
#include "game/network/QelPacketView.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"

namespace netreplay {

// One UpdateElapsed call.
struct Pose {
    uint32_t key;
    float x, height, z, angle;
    bool reached;
};

// What a recording character is told; shared by the plain and the local-player kinds.
struct CharacterRecord {
    std::vector<Pose> poses;
    std::vector<bool> stays;
    std::vector<uint32_t> speedFactors;
    // Called with every pose as it comes (netreplay prints them).
    std::function<void(const Pose&)> onPose;
};

// A character that skill use finds standing, alive and without an aura, at its server position.
template <class Base>
class StandingCharacter : public Base {
public:
    bool IsDead() override { return false; }
    bool IsKeyboardMoving() override { return false; }
    bool IsMoving() override { return false; }
    bool IsApproachingTarget() override { return false; }
    uint32_t GetCharClass() override { return 0; }
    bool HasSkillAura(uint32_t) override { return false; }
    void TurnToDirection(float, float, int32_t) override {}
    plat::d3dx::Vector3 GetNodePosition() override { return this->m_ServerPos; }
};

class RecordingCharacter : public StandingCharacter<QelBaseCharacter> {
public:
    RecordingCharacter(uint32_t key, uint8_t kind);
    void UpdateElapsed(float x, float height, float z, float angle, bool reached) override;
    void SetStayState(bool flag) override { record.stays.push_back(flag); }
    void SetMoveSpeedFactor(uint32_t value) override { record.speedFactors.push_back(value); }
    uint8_t GetCharKind() override { return kind; }
    plat::d3dx::Vector2 GetDirection2D() override { return direction; }

    uint8_t kind;
    plat::d3dx::Vector2 direction{0.0f, -1.0f};
    CharacterRecord record;
};

class RecordingMyCharacter : public StandingCharacter<QelMyCharacter> {
public:
    explicit RecordingMyCharacter(uint32_t key);
    void UpdateElapsed(float x, float height, float z, float angle, bool reached) override;
    void SetStayState(bool flag) override { record.stays.push_back(flag); }
    void SetMoveSpeedFactor(uint32_t value) override { record.speedFactors.push_back(value); }
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    plat::d3dx::Vector2 GetDirection2D() override { return direction; }
    void ApplyBaseData(const QelCharBaseData& data) override;
    void UpdateSpeedRatio(uint8_t step) override { calls.push_back("UpdateSpeedRatio " + std::to_string(step)); }
    void AddPenalty(const QelPacketView&) override { calls.push_back("AddPenalty"); }
    void AddPenaltyWithTarget(const QelPacketView&) override { calls.push_back("AddPenaltyWithTarget"); }
    void PrepareZoneMove() override { calls.push_back("PrepareZoneMove"); }
    void StopForCast(int32_t) override {}
    void SetPendingSkill(uint32_t, uint32_t) override {}
    uint32_t GetRightWeaponProto() override { return 0; }
    uint32_t GetRightWeaponKind() override { return 0; }
    bool HasShieldInLeftHand() override { return false; }

    plat::d3dx::Vector2 direction{0.0f, -1.0f};
    CharacterRecord record;
    // The other operations called, in order, with their values.
    std::vector<std::string> calls;
};

class RecordingParty : public QelMyParty {
public:
    QelPartyMember* GetPlayer(uint32_t characterKey) override;
    std::set<uint32_t> members;
};

// Finds characters by key among those added. With `nonPlayersOnDemand`, every key that is
// no player is found as a non-player character made on first use. The ground under a map
// position (x, y) is (x, 0, y).
class RecordingZone : public QelGameZone {
public:
    explicit RecordingZone(bool nonPlayersOnDemand = false) : nonPlayersOnDemand_(nonPlayersOnDemand) {}

    void AddPlayer(QelBaseCharacter* c) { players_[c->m_NetKey] = c; }
    void AddNonPlayer(QelBaseCharacter* c) { nonPlayers_[c->m_NetKey] = c; }
    void AddSummonPet(QelBaseCharacter* c) { pets_[c->m_NetKey] = c; }
    void Remove(uint32_t key);
    // The on-demand character of a key, made when missing.
    RecordingCharacter* OnDemand(uint32_t key);

    QelBaseCharacter* FindPlayer(uint32_t key) override;
    QelBaseCharacter* FindNonPlayer(uint32_t key) override;
    QelBaseCharacter* FindSummonPet(uint32_t key) override;
    QelBaseCharacter* FindCharacter(uint32_t key) override;
    plat::d3dx::Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    bool ReceiveZonePacket(const QelPacketView& packet) override;
    void MoveZone(uint8_t authority) override { calls.push_back("MoveZone " + std::to_string(authority)); }
    void MoveZone(uint32_t zoneProto, const plat::d3dx::Vector3& position, uint8_t value, bool flag) override;
    void OnStartGame() override { calls.push_back("OnStartGame"); }
    void SetServerTime(uint32_t timerValue, uint32_t serverTime) override {
        calls.push_back("SetServerTime " + std::to_string(timerValue) + " " + std::to_string(serverTime));
    }
    void SetLocalCharacterKey(uint32_t key) override { calls.push_back("SetLocalCharacterKey " + std::to_string(key)); }
    // Adds " (TA)" to a time-attack zone's name.
    MoString ReplaceTimeAttackZone(const MoString& name, bool timeAttack) override {
        return timeAttack ? name + u" (TA)" : name;
    }
    void ClearSkillListDisplay() override { calls.push_back("ClearSkillListDisplay"); }
    bool DoTargetAction(uint32_t, bool) override { return false; }
    void SetGroundTargetRadius(float) override {}
    bool HasGroundMarker() override { return false; }
    void PlaceGroundMarker() override {}

    // Category-200 packets handed to the zone: category, sub-id and length.
    struct ZonePacket {
        uint8_t category, subId;
        size_t length;
    };
    std::vector<ZonePacket> zonePackets;
    // The entry, start and move operations called, in order, with their values.
    std::vector<std::string> calls;
    // Called with every on-demand character when it is made.
    std::function<void(RecordingCharacter&)> onMade;

private:
    bool nonPlayersOnDemand_;
    std::map<uint32_t, QelBaseCharacter*> players_, nonPlayers_, pets_;
    std::map<uint32_t, std::unique_ptr<RecordingCharacter>> made_;
};

}  // namespace netreplay
