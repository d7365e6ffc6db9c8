/*
 * Each frame the scene calls Apply on each entity with a camera. If the container exists, overlays
 * are on, there is something to show and the owner node is near enough, Apply stores the camera
 * and links the entity into the container. Destructors unlink the entity through the container's
 * Drop calls. Battle messages link once per Show through a pending flag, and talk balloons expire
 * on a clock measured from the last Init, Clear or expiry.
 */
#include "engine/gui/QelUIEntities.h"

#include "engine/gui/QelUINamePadContainer.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/crt/Clock.h"

namespace dx = plat::d3dx;

// Uses the straight-line distance, inclusive: a delta of (300, 400, 0) gives 500 and passes a
// limit of 500. An entity without an owner node never passes.
bool QelOverlayNearEnough(QelEntity* entity, QelUINamePadContainer* container, bool ownSwitch, float ownDistance) {
    QelSceneNode* node = entity->GetOwner();
    if (!node || !container) return false;
    const dx::Vector3& p = node->GetWorldPos();
    const dx::Vector3& ref = container->GetReferencePos();
    const dx::Vector3 delta{p.x - ref.x, p.y - ref.y, p.z - ref.z};
    const float d = dx::Vec3Length(&delta);
    return d <= (ownSwitch ? ownDistance : container->GetVisibleDistance());
}

namespace {
// The C run-time clock read as the 32-bit millisecond fields keep it.
uint32_t ClockNow() { return uint32_t(plat::CrtClock()); }
// For example, 750 of 1000 gives 0.75.
float Ratio(uint32_t value, uint32_t maximum) { return float(double(value) / double(maximum)); }
}  // namespace

// ---- Name pad ---------------------------------------------------------------------------

QelUINamePadEntity::QelUINamePadEntity(const std::u16string& owner, QelUINamePadContainer* container, bool large)
    : QelEntity(owner + u"_pad"), m_pContainer(container), m_strNick(owner), m_bLarge(large ? 1 : 0) {}

QelUINamePadEntity::~QelUINamePadEntity() {
    m_strNick.clear();
    m_strGuild.clear();
    if (m_pContainer) m_pContainer->DropNamePad(this);
}

void QelUINamePadEntity::SetHPRatio(uint32_t value, uint32_t maximum) {
    m_fHPRatio = m_fTargetHPRatio = Ratio(value, maximum);
}

void QelUINamePadEntity::RaiseHPRatio(uint32_t value, uint32_t maximum) {
    m_fTargetHPRatio = Ratio(value, maximum);
    if (m_fHPRatio < m_fTargetHPRatio) m_fHPRatio = m_fTargetHPRatio;
}

void QelUINamePadEntity::Apply(uintptr_t camera) {
    if (!m_pContainer || !m_pContainer->AreOverlaysOn() || m_strNick.empty()) return;
    if (!QelOverlayNearEnough(this, m_pContainer, m_bOwnDistance != 0, m_fOwnDistance)) return;
    // The camera arrives as an integer and is kept as the pointer it carries.
    m_pCamera = reinterpret_cast<QelCamera*>(camera);
    m_pContainer->LinkNamePad(this);
}

// ---- Talk balloon -----------------------------------------------------------------------

QelUITalkBalloonEntity::QelUITalkBalloonEntity(const std::u16string& owner, QelUINamePadContainer* container)
    : QelEntity(owner + u"_TalkBalloon"), m_pContainer(container), m_nSetTime(ClockNow()) {}

QelUITalkBalloonEntity::~QelUITalkBalloonEntity() {
    m_strText.clear();
    if (m_pContainer) m_pContainer->DropTalkBalloon(this);
}

void QelUITalkBalloonEntity::Init(const std::u16string& text, uint32_t colour, uint32_t displayMs,
                                  uint16_t screenWidth, uint16_t screenHeight, bool sideChoice) {
    m_strText = text;
    m_nColour = colour;
    m_nSetTime = ClockNow();
    m_nScreenWidth = screenWidth;
    m_nScreenHeight = screenHeight;
    // Short times are raised to the minimum, so 500 ms becomes 2000 ms. The style, the further
    // flag and the tail are reset on every Init.
    m_nDisplayTime = displayMs > kMinDisplayMs ? displayMs : kMinDisplayMs;
    m_nStyle = 9;
    m_bSideChoice = sideChoice ? 1 : 0;
    m_bFurther = 0;
    m_bTail = 1;
}

void QelUITalkBalloonEntity::Clear() {
    m_strText.clear();
    // Restarting the clock also restarts the expiry countdown.
    m_nSetTime = ClockNow();
}

void QelUITalkBalloonEntity::Apply(uintptr_t camera) {
    if (!m_pContainer || !m_pContainer->AreOverlaysOn() || m_strText.empty()) return;
    if (!QelOverlayNearEnough(this, m_pContainer, m_bOwnDistance != 0, m_fOwnDistance)) return;
    const uint32_t now = ClockNow();
    // The expiry is checked only when Apply gets this far, so a balloon that is far away or has
    // overlays off keeps its text. Set at 10000 and read at 15001, it is cleared. The unsigned
    // subtraction still works across a clock wrap.
    if (m_bExpiry && now - m_nSetTime > kExpiryMs) {
        m_strText.clear();
        m_nSetTime = now;
    }
    m_pCamera = reinterpret_cast<QelCamera*>(camera);
    m_pContainer->LinkTalkBalloon(this);
}

// ---- Battle message ---------------------------------------------------------------------

QelUIBattleMsgEntity::QelUIBattleMsgEntity(const std::u16string& owner, QelUINamePadContainer* container)
    : QelEntity(owner + u"_BatMsg"), m_pContainer(container) {}

QelUIBattleMsgEntity::~QelUIBattleMsgEntity() {
    m_strText.clear();
    if (m_pContainer) m_pContainer->DropBattleMsg(this);
}

void QelUIBattleMsgEntity::Show(const std::u16string& text, uint32_t colour, bool emphasised, float divisor,
                                bool left) {
    // Empty text is ignored and leaves any earlier message pending. Several Shows before the next
    // Apply keep only the last.
    if (text.empty()) return;
    m_strText = text;
    m_nColour = colour;
    m_bEmphasised = emphasised ? 1 : 0;
    m_fDivisor = divisor;
    m_bLeft = left ? 1 : 0;
    m_bPending = 1;
}

void QelUIBattleMsgEntity::Apply(uintptr_t camera) {
    if (!m_pContainer || !m_pContainer->AreOverlaysOn() || !m_bPending || m_strText.empty()) return;
    if (!QelOverlayNearEnough(this, m_pContainer, m_bOwnDistance != 0, m_fOwnDistance)) return;
    m_pCamera = reinterpret_cast<QelCamera*>(camera);
    m_pContainer->LinkBattleMsg(this);
    // The flag is cleared only after linking, so each Show is handed over once, and a message
    // shown while the owner is far away waits until it comes near.
    m_bPending = 0;
}
