#pragma once
// The scene entities through which a character shows world text: its name pad, its talk
// balloon and its battle messages. They hold what is to be shown; each frame the scene
// hands them the camera, they test their distance and link into the name-pad container,
// which passes their data to the drawer of their kind.
#include <cstdint>
#include <string>

#include "engine/scene/QelEntity.h"

class QelCamera;
class QelUINamePadContainer;

// The distance test the three share: the node's distance to the container's reference
// position against the entity's own distance, or the container's visible distance when
// the own-distance switch is off.
bool QelOverlayNearEnough(QelEntity* entity, QelUINamePadContainer* container, bool ownSwitch, float ownDistance);

class QelUINamePadEntity : public QelEntity {
public:
    QelUINamePadEntity(const std::u16string& owner, QelUINamePadContainer* container, bool large);
    ~QelUINamePadEntity() override;
    int32_t GetType() const override { return 8; }
    // The frame's step, with the frame's camera.
    void Apply(uintptr_t camera) override;

    void SetNick(const std::u16string& text, uint32_t colour) {
        m_strNick = text;
        m_nNickColour = colour;
    }
    void SetHPRatio(uint32_t value, uint32_t maximum);
    void RaiseHPRatio(uint32_t value, uint32_t maximum);

    QelUINamePadContainer* m_pContainer;
    std::u16string m_strNick;
    uint32_t m_nNickColour = 0xFFFFFF00u;
    std::u16string m_strIconA;
    std::u16string m_strMarket;
    std::u16string m_strIconB;
    std::u16string m_strSpare;
    std::u16string m_strIconC;
    float m_fHPRatio = 1.0f;
    float m_fTargetHPRatio = 1.0f;
    QelCamera* m_pCamera = nullptr;
    uint8_t m_bHPAlways = 1;
    std::u16string m_strNickPrefix;
    uint8_t m_bEnemy = 0;
    std::u16string m_strIconD;
    std::u16string m_strGuild;
    uint32_t m_nGuildColour = 0xFFFFFFFFu;
    std::u16string m_strTitle;
    uint32_t m_nTitleColour = 0xFFFFFFFFu;
    float m_fOwnDistance = 500.0f;
    uint8_t m_bOwnDistance = 1;
    uint8_t m_bLarge = 0;
    uint8_t m_bNoHPOnCtrl = 0;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    uint8_t m_bNameLine = 0;
    uint8_t m_bIconC = 0;
    uint8_t m_bIconD = 0;
    // What the character writes for the target it is and the options it follows: the focus
    // of the selected target, the group bar's value and whether the bar shows, and the class
    // mark (0 for none). The pad carries them; the drawer has no picture for them yet.
    uint8_t m_bFocus = 0;
    int32_t m_nBar = 0;
    uint8_t m_bBarShown = 0;
    int32_t m_nClassMark = 0;
};

class QelUITalkBalloonEntity : public QelEntity {
public:
    static constexpr uint32_t kMinDisplayMs = 2000;
    static constexpr uint32_t kExpiryMs = 5000;

    QelUITalkBalloonEntity(const std::u16string& owner, QelUINamePadContainer* container);
    ~QelUITalkBalloonEntity() override;
    int32_t GetType() const override { return 8; }
    void Apply(uintptr_t camera) override;

    void Init(const std::u16string& text, uint32_t colour, uint32_t displayMs, uint16_t screenWidth,
              uint16_t screenHeight, bool sideChoice);
    void Clear();

    QelUINamePadContainer* m_pContainer;
    QelCamera* m_pCamera = nullptr;
    std::u16string m_strText;
    uint32_t m_nColour = 0xFFFFFFFFu;
    uint16_t m_nScreenWidth = 0;
    uint16_t m_nScreenHeight = 0;
    uint32_t m_nSetTime;
    uint32_t m_nDisplayTime = 0;
    float m_fOwnDistance = 500.0f;
    uint8_t m_bOwnDistance = 1;
    uint8_t m_bExpiry = 1;
    uint8_t m_bSideChoice = 1;
    uint8_t m_bFurther = 0;
    uint8_t m_bTail = 1;
    int32_t m_nStyle = 9;
};

class QelUIBattleMsgEntity : public QelEntity {
public:
    QelUIBattleMsgEntity(const std::u16string& owner, QelUINamePadContainer* container);
    ~QelUIBattleMsgEntity() override;
    int32_t GetType() const override { return 8; }
    void Apply(uintptr_t camera) override;

    void Show(const std::u16string& text, uint32_t colour, bool emphasised, float divisor, bool left);

    QelUINamePadContainer* m_pContainer;
    QelCamera* m_pCamera = nullptr;
    std::u16string m_strText;
    uint32_t m_nColour = 0xFFFFFFFFu;
    uint8_t m_bEmphasised = 0;
    float m_fDivisor = 1.0f;
    uint8_t m_bLeft = 0;
    uint8_t m_bPending = 0;
    float m_fOwnDistance = 500.0f;
    uint8_t m_bOwnDistance = 1;
    uint8_t m_bFollow = 0;
};
