#pragma once
// The base of every character (players, the local player, NPCs, pets), as far as the
// network client reaches it so far: the fields and operations that the received-action
// playback reads and drives. The character subsystem implements it; until then only tests
// and tools make characters.
#include <cstdint>

#include "platform/render/D3DXMath.h"

class QelBaseCharacter {
public:
    // What GetCharKind answers for players (players and the local player); every other
    // character answers kCharKindOther.
    static constexpr uint8_t kCharKindPlayer = 0;
    static constexpr uint8_t kCharKindOther = 255;

    virtual ~QelBaseCharacter() = default;

    // Takes the position as the server position with the reached flag, starts a turn to
    // `angle` (radians) when none is under way and places the character on the ground.
    virtual void UpdateElapsed(float x, float height, float z, float angle, bool reached) = 0;
    // Puts the movement layer into its Stay state unless the current state forbids it.
    virtual void SetStayState(bool flag) = 0;
    // The move speed factor := value x 0.001.
    virtual void SetMoveSpeedFactor(uint32_t value) = 0;
    virtual uint8_t GetCharKind() = 0;
    // The facing on the ground plane: x and z of the forward vector, normalised; (0, 0)
    // without a scene node.
    virtual plat::d3dx::Vector2 GetDirection2D() = 0;

    // ---- What skill use reads and drives ----------------------------------------------
    // Tests of the character's state layers.
    virtual bool IsDead() = 0;
    virtual bool IsKeyboardMoving() = 0;
    virtual bool IsMoving() = 0;
    virtual bool IsApproachingTarget() = 0;
    // The character's current class id.
    virtual uint32_t GetCharClass() = 0;
    // True when the skill's record in set 0 has a level above 0 and the character carries a
    // status that is an aura (table 0x143e) the skill row's status list of that level names.
    virtual bool HasSkillAura(uint32_t skillProto) = 0;
    // Turns to face (dx, dz) on the ground plane.
    virtual void TurnToDirection(float dx, float dz, int32_t flag) = 0;
    // The position of the character's scene node.
    virtual plat::d3dx::Vector3 GetNodePosition() = 0;

    // The character key of the packets.
    uint32_t m_NetKey = 0;
    // 1 while a walk that the received-action playback drives is under way.
    uint32_t m_bNetMove = 0;
    // x, height, z.
    plat::d3dx::Vector3 m_ServerPos{};
    // Set while a status of kind 12 is current on the character.
    uint8_t m_bStatusKind12 = 0;
    // Added to distances between characters.
    uint32_t m_Size = 0;
    // The position on the ground plane used for turning.
    float m_PosX = 0.0f;
    float m_PosZ = 0.0f;
};
