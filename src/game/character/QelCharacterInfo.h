#pragma once
// The identity and combat record of a character, the first base of QelBaseCharacter: key,
// proto, names, side, level, points and the attack and skill record. Its fields are plain;
// a few setters are virtual so that the character classes can follow a change.
#include <array>
#include <cstdint>

#include "common/string/MoString.h"

class QelCharacterInfo {
public:
    // A record embedded in the character's information for the classes of the game.
    struct Embedded {
        MoString text;
        uint64_t value = 0;
        uint8_t flags[2] = {0, 1};
        uint32_t values[3] = {};
    };
    // The current attack and skill: the attack step (0 to 3), further attack values, the
    // hit record's result flag (bit 0) and two more flags, the animation ids of the cast
    // and the shot, the skill proto, the shoot-loop byte and the skill level.
    struct AttackRecord {
        uint32_t attackStep = 0;
        std::array<uint32_t, 3> attackValues{};
        uint8_t resultFlag = 0;
        uint8_t flags[2] = {};
        uint32_t castAnimId = 0;
        uint32_t shootAnimId = 0;
        uint32_t skillProto = 0;
        uint8_t shootLoop = 0;
        uint16_t skillLevel = 0;
    };

    QelCharacterInfo() = default;
    virtual ~QelCharacterInfo() = default;
    QelCharacterInfo(const QelCharacterInfo&) = delete;
    QelCharacterInfo& operator=(const QelCharacterInfo&) = delete;

    virtual void SetLevel(int32_t level) { m_nLevel = level; }
    virtual void SetBaseClass(uint16_t classId) { m_nBaseClass = classId; }

    // The character key of the packets (the net key).
    uint32_t m_NetKey = 0;
    uint32_t m_nProto = 0;
    MoString m_strName;
    // The name as shown: without the text up to and including the first "GM_".
    MoString m_strDisplayName;
    MoString m_strNamePadLine1;
    MoString m_strFurtherText;
    // The character's side: the changed class when it is not 0, else the base class.
    uint16_t m_nBaseClass = 0;
    uint8_t m_nClassByte = 0;
    uint16_t m_nChangedClass = 0;
    MoString m_strNamePadLine2;
    int32_t m_nLevel = 0;
    // The character's realm: 1 and 2 are the two realms.
    uint16_t m_nRealm = 0;
    uint32_t m_nHP = 0, m_nMP = 0, m_nSP = 0;
    uint32_t m_nMaxHP = 0, m_nMaxMP = 0, m_nMaxSP = 0;
    // Set from a byte (SetTypeByte).
    uint32_t m_nTypeValue = 0;
    // The key of the character this one attacks or follows.
    uint32_t m_nTargetKey = 0;
    AttackRecord m_Attack;
    Embedded m_Embedded;
    // Four bits used.
    uint8_t m_nNameColorIndex = 1;
    // The alliance the character belongs to (52/61 kind 215).
    uint16_t m_nAllianceIndex = 0;
    uint16_t m_nInfoValue = 0;
};
