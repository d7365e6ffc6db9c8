#pragma once
// The game zone, as far as the network client and the game object reach it so far: the
// character lookups by key, the ground under a map position, the zone's own packet category
// (200), the focus request and the ready time, the entry, start and moves between zones, the
// special-pointer mode. It exists only inside the game zone flow, behind g_pGameZone; the
// zone subsystem implements it.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/D3DXMath.h"

class QelBaseCharacter;
class QelPacketView;

class QelGameZone {
public:
    // The focus request of the latest target selection: the server answers it within the
    // time-out.
    struct FocusRequest {
        uint32_t targetKey = 0;
        uint32_t requestTime = 0;
        uint32_t timeOut = 0;
    };

    virtual ~QelGameZone() = default;

    // The player of that key (the local player first), or null.
    virtual QelBaseCharacter* FindPlayer(uint32_t key) = 0;
    virtual QelBaseCharacter* FindNonPlayer(uint32_t key) = 0;
    virtual QelBaseCharacter* FindSummonPet(uint32_t key) = 0;
    // Any character of that key: player, else NPC, else summon pet; null when none.
    virtual QelBaseCharacter* FindCharacter(uint32_t key) = 0;
    // The world position (x, height, z) standing on the highest surface at the map position
    // (x, y); the zero vector without terrain.
    virtual plat::d3dx::Vector3 GetGroundPos(float x, float y) = 0;
    // Handles a packet of category 200.
    virtual bool ReceiveZonePacket(const QelPacketView& packet) = 0;

    // ---- Entry, start and moves ----------------------------------------------------
    // The local character's information ended after a change of zone server: the zone moves
    // with the character's authority level.
    virtual void MoveZone(uint8_t authority) = 0;
    // A move within the zone server: the zone's proto id, the arrival position (x, y, z),
    // the value passed on and the flag.
    virtual void MoveZone(uint32_t zoneProto, const plat::d3dx::Vector3& position, uint8_t value, bool flag) = 0;
    // The zone server started the game.
    virtual void OnStartGame() = 0;
    // The hourly timer's value (0: leave it) and the server's time.
    virtual void SetServerTime(uint32_t timerValue, uint32_t serverTime) = 0;
    // The local character (and the character window) take a new key.
    virtual void SetLocalCharacterKey(uint32_t key) = 0;
    // The name of a time-attack zone as shown; another zone's name unchanged.
    virtual MoString ReplaceTimeAttackZone(const MoString& name, bool timeAttack) = 0;
    // Empties the zone's display of the skill lists.
    virtual void ClearSkillListDisplay() = 0;

    // ---- Skill use --------------------------------------------------------------------
    // Walks the local player to its target to use the skill (request only: no walk); false
    // when nothing was started.
    virtual bool DoTargetAction(uint32_t skillProto, bool requestOnly) = 0;
    // Stores the ground-target radius and scales the ground markers.
    virtual void SetGroundTargetRadius(float radius) = 0;
    // Whether the zone has its ground marker.
    virtual bool HasGroundMarker() = 0;
    // Places the ground marker at the ground point under the cursor and brings it up to date.
    virtual void PlaceGroundMarker() = 0;

    FocusRequest m_FocusRequest;
    // When the last game-ready request went out (milliseconds of the platform clock).
    uint32_t m_ReadyTime = 0;
    // Set while the zone server forwards the client to another zone server.
    uint8_t m_bServerChange = 0;
    // The zone server allowed the start.
    uint8_t m_bStartPermission = 0;
    // While set the game shows the special pointer (cursor kind 9).
    uint8_t m_bSpecialPointer = 0;
    // Set by the auto-run toggle; a skill use clears it.
    uint8_t m_bAutoRun = 0;
    // The key of the selected target.
    uint32_t m_SelectedTarget = 0;
    // Ground-target mode: the skill waiting for a point, the mode and its two flags (bits 31
    // and 21 of the skill's target flags).
    uint32_t m_PendingGroundSkill = 0;
    uint8_t m_bGroundMode = 0;
    uint8_t m_GroundFlag31 = 0;
    uint8_t m_GroundFlag21 = 0;
    // When the last skill request went out (milliseconds of the platform clock).
    uint32_t m_LastSkillRequestTime = 0;
    // The skill cool-time reduction rate (hundredths of a percent) the zone server gives.
    uint32_t m_SkillCoolReduceRate = 0;
};

// The current zone; null outside the game zone.
extern QelGameZone* g_pGameZone;
