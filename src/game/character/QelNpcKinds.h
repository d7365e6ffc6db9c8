#pragma once
// The NPC kinds the factory makes: talk NPCs, monsters, summoned NPCs and dummy NPCs (props
// and doors). Each answers its character kind, logs the loader's requests for another
// character under its own name and scales its node after the build as its kind does;
// the talk NPC keeps its standing animations looping.
#include <cstdint>

#include "game/character/QelNonPlayerCharacter.h"

class QelTalkNpc : public QelNonPlayerCharacter {
public:
    uint8_t GetCharKind() override { return kCharKindTalkNpc; }
    void CompleteLoadCharacter() override;

protected:
    const char16_t* LoaderTag() const override { return u"QelTalkNPC"; }
};

class QelMonsterNPC : public QelNonPlayerCharacter {
public:
    // A giant monster's node doubles and its move animation slows to 0.6 before the factor
    // every monster gets.
    static constexpr float kGiantScale = 2.0f;
    static constexpr float kGiantMoveFactor = 0.6f;
    static constexpr float kMoveFactor = 1.25f;

    uint8_t GetCharKind() override { return kCharKindMonster; }

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelMonsterNPC"; }
};

class QelSummonNPC : public QelNonPlayerCharacter {
public:
    static constexpr float kScale = 1.5f;

    uint8_t GetCharKind() override { return kCharKindSummonedNpc; }
    uint32_t m_dwSummonValue = 0;

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelSummonNPC"; }
};

class QelDummyNPC : public QelNonPlayerCharacter {
public:
    // Dummy types: 1 a door, 0, 2 and 3 special props, 4 every other prop.
    static constexpr uint32_t kTypeDoor = 1;
    static constexpr uint32_t kTypeProp = 4;
    static constexpr float kScale = 1.5f;

    explicit QelDummyNPC(uint32_t dummyType) : m_nDummyType(dummyType) {}
    uint8_t GetCharKind() override { return kCharKindDummyNpc; }
    uint32_t GetDummyType() const { return m_nDummyType; }

    uint32_t m_nDummyType = kTypeProp;
    uint8_t m_bDoorOpen = 0;
    uint8_t m_bDoorChanged = 0;

protected:
    void PostBuildSteps() override;
    const char16_t* LoaderTag() const override { return u"QelDummyNPC"; }
};
