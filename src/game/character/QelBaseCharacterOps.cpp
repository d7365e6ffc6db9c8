// The character's default operations: placement and offsets, turning, appearance, points,
// the server's state messages, multi-target hits and ray picks. The character classes
// override several of them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/io/ByteReader.h"
#include "common/log/QelLog.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/anim/QelAnimController.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelBaseCharacter.h"
#include "common/network/QelHitRecord.h"
#include "game/character/QelMyCharacter.h"
#include "game/options/QelGameOption.h"
#include "game/zone/QelMyParty.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

using Vector3 = plat::d3dx::Vector3;
using Quaternion = plat::d3dx::Quaternion;
constexpr float kPi = std::numbers::pi_v<float>;

// Adds component by component; the offset setters chain it to stack position, base offset and both
// extra offsets.
Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Builds a rotation of yaw radians about world +Y. Both the instant turn and the slerp in
// UpdateRotation take m_fTargetYaw through it.
Quaternion YawRotation(float yaw) {
    Quaternion q{};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    plat::d3dx::QuaternionRotationAxis(&q, &up, yaw);
    return q;
}

// The global scale of the local player's red damage tint.
constexpr float kTintScale = 1.0f;

}  // namespace

// ---- Placement ----------------------------------------------------------------------------

void QelBaseCharacter::SetCharPosition(const Vector3& point, bool placeNode) {
    // A placement that is still deferred is applied at the old m_Position first, before that
    // position is overwritten.
    ApplyPendingPlacement();
    m_Position = point;
    if (placeNode) {
        if (m_pCharNode) {
            // The node moves in this file are made while a guard returned by HoldCharNode lives,
            // tagged with the call site.
            const auto hold = HoldCharNode(__FILE__, __LINE__);
            m_pCharNode->SetPosition(point);
        }
        if (m_pPlaceholderNode) m_pPlaceholderNode->SetPosition(point);
    } else {
        // Without placeNode the nodes stay where they are until ApplyPendingPlacement runs, which
        // also adds m_BaseOffset.
        m_bPendingPlacement = 1;
    }
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    if (me && me->GetCharNode()) {
        const Vector3& there = me->GetCharNode()->GetPosition();
        const float dx = point.x - there.x, dy = point.y - there.y, dz = point.z - there.z;
        // Kept squared, with no square root, so it must be compared with squared ranges. For
        // example, offsets of 3, 0 and 4 store 25.
        m_fDistanceSqToLocal = dx * dx + dy * dy + dz * dz;
    }
    // The local player is where the game listens from, looking where the camera looks.
    if (m_bCameraFollow)
        if (QelMssMgr* sound = QelMssMgr::GetInstance()) {
            sound->m_vListenerPos = point;
            if (QelGameCamera* camera = game ? game->GetGameCamera() : nullptr)
                sound->m_vListenerFront = camera->GetDirection();
        }
}

// Moves the model and placeholder to m_Position plus m_BaseOffset, then clears the flag, so
// further calls do nothing until SetCharPosition defers again. The two extra offsets are not part
// of this sum.
void QelBaseCharacter::ApplyPendingPlacement() {
    if (!m_bPendingPlacement) return;
    const Vector3 at = Add(m_Position, m_BaseOffset);
    if (m_pCharNode) {
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        m_pCharNode->SetPosition(at);
    }
    if (m_pPlaceholderNode) m_pPlaceholderNode->SetPosition(at);
    m_bPendingPlacement = 0;
}

// The model goes to position plus base offset plus both offsets. During background loading only
// the stored value changes, and the next offset setter applies it. The placeholder never takes
// these offsets.
void QelBaseCharacter::SetFirstOffset(const Vector3& offset) {
    m_Offsets[0] = offset;
    if (!IsBgLoadingState() && m_pCharNode) {
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        m_pCharNode->SetPosition(Add(Add(Add(m_Position, m_BaseOffset), m_Offsets[0]), m_Offsets[1]));
    }
}

// Uses the same sum as SetFirstOffset, so the two offsets add together rather than replace each
// other.
void QelBaseCharacter::SetSecondOffset(const Vector3& offset) {
    m_Offsets[1] = offset;
    if (!IsBgLoadingState() && m_pCharNode) {
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        m_pCharNode->SetPosition(Add(Add(Add(m_Position, m_BaseOffset), m_Offsets[0]), m_Offsets[1]));
    }
}

// A zero period turns oscillation off, because UpdateOscillation takes the time modulo the period.
// Every call restarts the phase. Turning it off puts both offsets back to zero.
void QelBaseCharacter::StartOscillation(bool on, const Vector3& from, const Vector3& to, uint32_t periodMs) {
    m_bOscillating = on && periodMs != 0;
    m_OscillationFrom = from;
    m_OscillationTo = to;
    m_nOscillationPeriod = periodMs;
    m_nOscillationStart = plat::TimeGetTime();
    if (!m_bOscillating) {
        SetFirstOffset({});
        SetSecondOffset({});
    }
}

void QelBaseCharacter::UpdateOscillation() {
    if (!m_bOscillating) return;
    // A triangle wave: from the start offset to the end offset in one period and back in
    // the next.
    const uint32_t elapsed = (plat::TimeGetTime() - m_nOscillationStart) % (2 * m_nOscillationPeriod);
    // Unsigned subtraction still works across a timer wrap. Example with a period of 1000: 1300 ms
    // after the start, elapsed is 1300 and f is 300/1000 = 0.3. The second half-period flips this
    // to 0.7, so the offset is heading back.
    float f = float(elapsed % m_nOscillationPeriod) / float(m_nOscillationPeriod);
    if (elapsed >= m_nOscillationPeriod) f = 1.0f - f;
    // Only the first offset swings. The second keeps whatever SetSecondOffset last gave it.
    SetFirstOffset({m_OscillationFrom.x + (m_OscillationTo.x - m_OscillationFrom.x) * f,
                    m_OscillationFrom.y + (m_OscillationTo.y - m_OscillationFrom.y) * f,
                    m_OscillationFrom.z + (m_OscillationTo.z - m_OscillationFrom.z) * f});
}

// ---- Turning ------------------------------------------------------------------------------

float QelBaseCharacter::CurrentYaw() {
    // With no model, the last target yaw stands in for the facing.
    if (!m_pCharNode) return m_fTargetYaw;
    const Vector2 facing = GetDirection2D();
    // Gives atan2(x, y) of the facing plus pi. SetHeading uses the same convention, so the two
    // values compare directly.
    return std::atan2(facing.x, facing.y) + kPi;
}

void QelBaseCharacter::SetHeading(float x, float z, uint32_t timeOffset) {
    const float current = CurrentYaw();
    // The loops below wrap the difference into [-pi, pi] so the turn takes the short way. Example:
    // current 0.1 and desired 6.2 give a difference of 6.1, which wraps to about -0.18, so the
    // target is about -0.08.
    float diff = std::atan2(x, z) + kPi - current;
    while (diff > kPi) diff -= 2.0f * kPi;
    while (diff < -kPi) diff += 2.0f * kPi;
    const float target = current + diff;
    // A pending instant-turn request is used up here. UpdateRotation then snaps to the target with
    // no slerp, and no turn flags or start time are set.
    if (m_bInstantTurnRequest) {
        m_bInstantTurnRequest = 0;
        m_bInstantTurn = 1;
        m_fTargetYaw = target;
        return;
    }
    if (target == current) return;
    // Standing players choose the left or right flag by comparing with the previous target, not
    // with the model's current yaw.
    if (GetCharKind() == kCharKindPlayer && IsStanding()) {
        m_bTurnLeft = target > m_fPrevTargetYaw;
        m_bTurnRight = !m_bTurnLeft;
    }
    m_fTargetYaw = m_fPrevTargetYaw = target;
    m_bRotating = 1;
    // timeOffset pushes the start later. UpdateRotation clamps a negative elapsed time to 0, so
    // the model holds its rotation until then.
    m_nRotationStart = plat::TimeGetTime() + timeOffset;
}

void QelBaseCharacter::UpdateRotation() {
    // Returning here leaves the turn flags set, so the turn resumes once the model is loaded and
    // the character is not dead.
    if (IsBgLoadingState() || m_bDeadFlag || !m_pCharNode) return;
    if (!m_bInstantTurn && !m_bRotating) return;
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    if (m_bInstantTurn) {
        m_bInstantTurn = m_bTurnLeft = m_bTurnRight = m_bRotating = 0;
        m_pCharNode->SetRotation(YawRotation(m_fTargetYaw));
        return;
    }
    const int32_t since = int32_t(plat::TimeGetTime() - m_nRotationStart);
    // t runs from 0 to 1 over the 1000 ms after the start; for example, 250 ms gives 0.25. Each
    // frame slerps from the node's present rotation, not the rotation at the start, and reaches
    // the target exactly at t = 1.
    const float t = float(std::clamp(since, 0, 1000)) / 1000.0f;
    const Quaternion from = m_pCharNode->GetRotation();
    const Quaternion to = YawRotation(m_fTargetYaw);
    Quaternion q{};
    plat::d3dx::QuaternionSlerp(&q, &from, &to, t);
    m_pCharNode->SetRotation(q);
    // The turn flags clear only once the full second has passed.
    if (t >= 1.0f) m_bRotating = m_bTurnLeft = m_bTurnRight = 0;
}

// Turns relative to the present rotation about +Y and leaves m_fTargetYaw unchanged.
void QelBaseCharacter::Rotate(float angle) {
    if (!m_pCharNode) return;
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    m_pCharNode->Rotate({0.0f, 1.0f, 0.0f}, angle);
}

void QelBaseCharacter::SetDirection(float x, float z) {
    if (!m_pCharNode) return;
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    m_pCharNode->SetRotationDir(x, z);
}

// m_Orientation is stored even when there is no model to apply it to.
void QelBaseCharacter::SetOrientation(const Quaternion& q) {
    m_Orientation = q;
    if (!m_pCharNode) return;
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    m_pCharNode->SetRotation(q);
}

// ---- Appearance ---------------------------------------------------------------------------

void QelBaseCharacter::SetVisibleState(bool visible, uint8_t alphaMode) {
    // Bit 2 of m_nForceRefresh makes the call apply even with unchanged values. SetAlpha owns bit
    // 1, SetEmotion owns bit 4, and ForceRefresh sets all three.
    if (!(m_nForceRefresh & 2) && m_bVisible == visible && m_nVisibleAlphaMode == alphaMode) return;
    m_nForceRefresh &= uint8_t(~2);
    m_bVisible = visible;
    m_nVisibleAlphaMode = alphaMode;
    if (m_pCharNode) m_pCharNode->SetVisible(visible);
    // The name pad stays off while m_bHidden is set, even when the character itself is visible.
    if (m_pNamePadNode) m_pNamePadNode->SetVisible(visible && !m_bHidden);
}

// Hiding during background loading touches only the placeholder. The flag is still set, so showing
// later knows what to restore.
void QelBaseCharacter::SetHidden(bool hidden) {
    if (hidden) {
        if (!IsBgLoadingState()) {
            if (m_pCharNode) {
                m_pCharNode->SetVisible(false);
                m_pCharNode->SetShadowCaster(false);
            }
            if (m_pNamePadNode) m_pNamePadNode->SetVisible(false);
        }
        if (m_pPlaceholderNode) m_pPlaceholderNode->SetVisible(false);
        m_bHidden = 1;
        return;
    }
    // Showing acts only when hidden. During loading only the placeholder returns; otherwise the
    // model, its shadow and the name pad return, and the placeholder is left as it is.
    if (!m_bHidden) return;
    if (IsBgLoadingState()) {
        if (m_pPlaceholderNode) m_pPlaceholderNode->SetVisible(true);
    } else {
        if (m_pCharNode) {
            m_pCharNode->SetVisible(true);
            m_pCharNode->SetShadowCaster(true);
        }
        if (m_pNamePadNode) m_pNamePadNode->SetVisible(true);
    }
    m_bHidden = 0;
}

void QelBaseCharacter::SetAlpha(uint8_t mode, uint16_t alpha) {
    // Bit 1 of m_nForceRefresh bypasses the unchanged-value check.
    if (!(m_nForceRefresh & 1) && mode == m_nAlphaMode && alpha == m_nAppliedAlpha) return;
    // The death fade owns the model's alpha while it runs.
    if (m_bDeathFadeFlag && m_nKnockStart != 0) return;
    m_nForceRefresh &= uint8_t(~1);
    // A nonzero mode caps alpha at 255 and scales it to 0..1, so 128 becomes about 0.502. Mode 0
    // renders at 1.0 whatever the alpha. During loading the values below are still stored, so
    // repeating the same call after loading returns early unless ForceRefresh ran.
    if (!IsBgLoadingState() && m_pCharNode)
        m_pCharNode->RecurParamForRender(0, mode ? float(std::min<uint16_t>(alpha, 255)) / 255.0f : 1.0f);
    m_nAlphaMode = mode;
    m_nAppliedAlpha = alpha;
}

// With m_bTransparentMode set this calls SetAlpha with mode 0, which renders at 1.0. When it is
// clear, it uses mode 1 at 128.
void QelBaseCharacter::ApplyTransparency() {
    if (m_bTransparentMode)
        SetAlpha(0, 255);
    else
        SetAlpha(1, 128);
}

// Advances one fade step per call, by m_nAlphaStep, and only while fading and visible. The alpha
// stays within 10..240.
void QelBaseCharacter::UpdateAppearanceFade() {
    if (!m_bFading || !m_bVisible) return;
    const int32_t alpha = int32_t(m_nAlpha) + m_nAlphaStep;
    // Example: 230 with a step of +15 gives 245, which clamps to 240; the fade ends and drawing
    // switches to mode 0. With -15, a value of 20 becomes 5, which falls through to the floor of
    // 10.
    if (alpha > 10) {
        if (m_nAlphaStep > 0 && alpha >= 240) {
            m_nAlpha = 240;
            m_bFading = m_bFadeToRemove = 0;
            SetAlpha(0, 240);
        } else {
            m_nAlpha = uint16_t(alpha);
            SetAlpha(1, m_nAlpha);
        }
        return;
    }
    m_nAlpha = 10;
    m_bFading = 0;
    // A fade meant for removal ends invisible and without a shadow. Any other fade stays drawn at
    // alpha 10 with m_bFullyFaded set.
    if (m_bFadeToRemove) {
        SetVisibleState(false, 1);
        if (m_pCharNode) m_pCharNode->SetShadowCaster(false);
    } else {
        m_bFullyFaded = 1;
        SetAlpha(1, 10);
    }
    // m_bDisappearing is set whichever way the fade ended.
    if (m_bDisappearFade) m_bDisappearing = 1;
}

void QelBaseCharacter::OnMsgStart() {
    // A dead character keeps its state; anyone else goes to Stay. Both cases stop fading and
    // render opaque, with the fade level reset to 240.
    if (!IsDead()) RequestState(&m_States[kStateStay], true, true, false);
    m_nAlpha = 240;
    m_bFading = 0;
    SetAlpha(0, 255);
}

// Marks the start of the 200 ms screen pulse that UpdateDamageTint draws for the local player.
void QelBaseCharacter::StampDamageFlash() { m_nDamageFlashTime = plat::TimeGetTime(); }

void QelBaseCharacter::UpdateDamageTint() {
    if (!m_pCharNode) return;
    const uint32_t now = plat::TimeGetTime();
    // Time since the previous call, which drives the tint decay.
    const uint32_t elapsed = now - m_nTintLast;
    m_nTintLast = now;
    const bool local = QelGameZone::MyCharacter() == this;
    uint32_t colour = 0;
    if (m_fDamageTint > 100.0f) {
        // Only the local player below 30% HP gets a tint colour. The 64-bit products cannot
        // overflow: 29 of 100 HP gives 2900 < 3000, which qualifies. The amount above 100, scaled
        // and capped at 255, goes into bits 16..23 with full alpha bits.
        if (local && m_nMaxHP != 0 && uint64_t(m_nHP) * 100 < uint64_t(m_nMaxHP) * 30)
            colour = 0xFF000000u | (uint32_t(std::min((m_fDamageTint - 100.0f) * kTintScale, 255.0f)) << 16);
        // Decays 4 units per ms, so 500 after 16 ms becomes 436. At 100 or below it adds no
        // colour; m_bTintHold keeps such a value from being zeroed.
        m_fDamageTint = std::max(0.0f, m_fDamageTint - 4.0f * float(elapsed));
    } else if (!m_bTintHold) {
        m_fDamageTint = 0.0f;
    }
    // Characters other than the local player only decay their tint.
    if (!local) return;
    const uint32_t sinceFlash = now - m_nDamageFlashTime;
    if (sinceFlash > 199) {
        m_nScreenTint = colour;
        return;
    }
    // Over 0..199 ms, d runs from -1 to 1 and k = 1 - d² peaks at 1 at 100 ms. At 50 ms, d is -0.5
    // and k is 0.75, giving 112 for the first two channels and 165 for the last. This pulse
    // replaces the low-HP colour while it lasts.
    const float d = (float(sinceFlash) - 100.0f) * 0.01f;
    const float k = 1.0f - d * d;
    const uint32_t rg = uint32_t(std::min(k * 150.0f, 150.0f));
    const uint32_t b = uint32_t(std::min(k * 220.0f, 220.0f));
    m_nScreenTint = 0xFF000000u | (rg << 16) | (rg << 8) | b;
}

// Sets all three refresh bits, so the next SetAlpha, SetVisibleState and SetEmotion apply even
// with unchanged values.
void QelBaseCharacter::ForceRefresh() { m_nForceRefresh = 7; }

void QelBaseCharacter::SetEmotion(uint32_t expression, uint32_t duration) {
    // Repeating the same expression does nothing unless bit 4 is forced. A new expression restarts
    // its timer with the new duration.
    if (!(m_nForceRefresh & 4) && expression == m_nEmotion) return;
    m_nForceRefresh &= uint8_t(~4);
    m_nEmotion = expression;
    m_nEmotionDuration = duration;
    m_nEmotionStart = plat::TimeGetTime();
}

// ---- Name pad -----------------------------------------------------------------------------

uint32_t QelBaseCharacter::NameColorOfIndex(uint8_t index) {
    // RGB by index; the caller makes them opaque. Index 1, the start value, is white.
    static constexpr uint32_t kNameColors[16] = {
        0xFFFFFF, 0xFFFFFF, 0xFFFF66, 0x66FF66, 0x66CCFF, 0xFF9933, 0xFF66CC, 0xCC99FF,
        0xFF3333, 0x33CCCC, 0xCCCC33, 0x9999FF, 0xFFCC99, 0x99FF99, 0xCCCCCC, 0x999999,
    };
    // Only the low four bits choose the entry, so index 17 gives the same colour as 1.
    return kNameColors[index & 0x0F];
}

void QelBaseCharacter::SetNameColorIndex(uint8_t index) {
    // The masked index is kept even with no pad, but m_nNameColor updates only while a pad exists.
    m_nNameColorIndex = uint8_t(index & 0x0F);
    if (!m_pNamePad) return;
    m_nNameColor = 0xFF000000u | NameColorOfIndex(m_nNameColorIndex);
    m_pNamePad->m_nNickColour = m_nNameColor;
}

void QelBaseCharacter::ShowNamePad(bool show) {
    // m_bNamePadHide remembers the request so that SetNamePadBar can suppress the bar.
    m_bNamePadHide = show ? 0 : 1;
    if (m_pNamePadNode) m_pNamePadNode->SetVisible(show);
}

void QelBaseCharacter::SetNamePadLine1(const MoString& text) {
    m_strNamePadLine1 = text;
    // An empty first line also resets its colour, both in the stored copy and, when a pad exists,
    // on the pad.
    if (text.empty()) m_nNamePadLine1Color = 0xFFFFFFFF;
    if (!m_pNamePad || !m_pNamePadNode) return;
    m_pNamePad->m_strGuild = text;
    if (text.empty()) m_pNamePad->m_nGuildColour = 0xFFFFFFFF;
    // Re-placing at the same height marks the parent dirty, so changed text is laid out again.
    PlaceNamePadNode(m_pNamePadNode->GetPosition().y);
}

void QelBaseCharacter::SetNamePadLine2(const MoString& text) {
    m_strNamePadLine2 = text;
    if (!m_pNamePad || !m_pNamePadNode) return;
    m_pNamePad->m_strTitle = text;
    PlaceNamePadNode(m_pNamePadNode->GetPosition().y);
}

// Puts the pad node straight above its parent's origin and tells the parent that the child
// changed.
void QelBaseCharacter::PlaceNamePadNode(float height) {
    m_pNamePadNode->SetPosition(Vector3{0.0f, height, 0.0f});
    if (QelNode* above = m_pNamePadNode->GetParent()) above->MarkDirty(m_pNamePadNode);
}

void QelBaseCharacter::SetNamePadFocus(bool on) {
    if (m_pNamePad) m_pNamePad->m_bFocus = on ? 1 : 0;
}

void QelBaseCharacter::SetNamePadBar(int32_t value) {
    if (!m_pNamePad) return;
    // Either kind of hiding shows no bar: the value goes to 0 and the bar flag is cleared.
    const bool hidden = m_bHidden || m_bNamePadHide;
    m_pNamePad->m_nBar = hidden ? 0 : value;
    m_pNamePad->m_bBarShown = hidden ? 0 : 1;
}

void QelBaseCharacter::SetNamePadClassMark(int32_t value) {
    // Kept even when not shown, so that ReleaseModel can apply it again.
    m_nClassMarkValue = value;
    if (!m_pNamePad || GetCharKind() != kCharKindPlayer) return;
    const QelGameOption* options = QelGameOption::Instance();
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    // A mark appears only for players, and only when: the option is on or there is no options
    // object; the local player is absent or of another class; and this is not the focused target.
    const bool shown = (!options || options->GetClassMarksShown(false) != 0) &&
                       (!me || me->GetCharClass() != GetCharClass()) && !m_bFocusedTarget;
    m_pNamePad->m_nClassMark = shown ? value : 0;
}

// Selecting does not focus a hidden character's pad. Deselecting keeps the focus on the focused
// target.
void QelBaseCharacter::SetSelected(bool on) {
    m_bSelected = on ? 1 : 0;
    if (on) {
        if (!m_bHidden) SetNamePadFocus(true);
    } else if (!m_bFocusedTarget) {
        SetNamePadFocus(false);
    }
}

// Follows the same rule as SetSelected, but applies to the pad's visibility instead of its focus.
void QelBaseCharacter::SetNamePadHover(bool on) {
    m_bNamePadHover = on ? 1 : 0;
    if (on) {
        if (!m_bHidden) ShowNamePad(true);
    } else if (!m_bFocusedTarget) {
        ShowNamePad(false);
    }
}

// While not loading, each attachment is detached by name and deleted, and its slot is nulled so a
// second call skips it. Clearing the focused-target flag lets the class mark be shown again.
void QelBaseCharacter::ReleaseModel() {
    if (!IsBgLoadingState()) {
        for (QelEntity*& attachment : m_pAttachments) {
            if (!attachment) continue;
            if (m_pCharNode) m_pCharNode->DetachEntity(attachment->GetName());
            delete attachment;
            attachment = nullptr;
        }
        ShowNamePad(m_bVisible && !m_bHidden);
    }
    m_bFocusedTarget = 0;
    if (!IsBgLoadingState()) SetNamePadClassMark(m_nClassMarkValue);
}

// ---- Points -------------------------------------------------------------------------------

void QelBaseCharacter::SetHP(uint32_t current, uint32_t maximum) {
    m_nHP = current;
    m_nMaxHP = maximum;
    // A maximum of 0 shows an empty gauge.
    const float ratio = maximum == 0 ? 0.0f : float(current) / float(maximum);
    m_fPadTargetHPRatio = ratio;
    // At zero HP the shown ratio jumps to the target at once instead of trailing it.
    if (current == 0) m_fPadHPRatio = ratio;
}

void QelBaseCharacter::SetMP(uint32_t current, uint32_t maximum) {
    m_nMP = current;
    m_nMaxMP = maximum;
}

void QelBaseCharacter::SetSP(uint32_t current, uint32_t maximum) {
    m_nSP = current;
    m_nMaxSP = maximum;
}

// Saturates at zero rather than wrapping: 30 HP minus 50 gives 0.
void QelBaseCharacter::DecreaseHP(uint32_t amount) { SetHP(amount >= m_nHP ? 0 : m_nHP - amount, m_nMaxHP); }

// ---- The server's state messages ----------------------------------------------------------

void QelBaseCharacter::OnMsgDie(bool knockback) {
    m_bDieKnockback = knockback;
    m_bRemovalFlag = 1;
    // Goes through SetHP, so the pad's HP ratio snaps to empty.
    DecreaseHP(m_nHP);
    // A knock-back hands over to Dead itself at the end of its flight.
    if (IsKnockbackState()) return;
    RequestState(&m_States[kStateDead], true, true, false);
}

void QelBaseCharacter::OnMsgDieWithEffect(bool knockback) {
    // A repeated death message only updates the knock-back flag; it drops no further HP and
    // requests no state.
    if (m_bRemovalFlag) {
        m_bDieKnockback = knockback;
        return;
    }
    m_bRemovalFlag = 1;
    m_bDieKnockback = knockback;
    DecreaseHP(m_nHP);
    // Dead is requested only when the character is not already dead, not in knock-back, and has no
    // knock timer running.
    if (!IsDead() && !IsKnockbackState() && m_nKnockStart == 0) RequestState(&m_States[kStateDead], true, true, false);
}

void QelBaseCharacter::SetCombatStance(bool on) {
    // The stance is not stored for dying or removed characters.
    if (m_bDeadFlag || m_bRemovalFlag || IsDead()) return;
    m_bCombatStance = on;
    if (!IsStanding()) return;
    for (StateObject busy : {kStateMovableNormalAttack, kStateSkillCast, kStateMovableSkillCast, kStateSkillShoot,
                             kStateMovableSkillShoot, kStatePhysicalSkill, kStateMovablePhysicalSkill,
                             kStateLongDistSkill, kStateMovableLongDistSkill, kStateKnockback, kStateDead})
        if (IsCurrentState(&m_States[busy])) return;
    // Reached only when standing and none of the listed action, knock-back or death states is
    // current.
    BeginStateStay();
}

namespace {

// The attack's speed factor: the ratio of the two attack times, within 0.1 to 10.
float AttackSpeedFactor(uint32_t first, uint32_t second, float current) {
    // A zero second time keeps the present factor. Otherwise 600 over 300 gives 2.0, and 5000 over
    // 100 gives 50, which clamps to 10.
    if (second == 0) return current;
    return std::clamp(float((double(first) + 0.000001) / (double(second) + 0.000001)), 0.1f, 10.0f);
}

}  // namespace

void QelBaseCharacter::OnMsgNormalAttack(uint32_t target, uint32_t firstTime, uint32_t secondTime) {
    m_nTargetKey = target;
    m_nAttackTime[0] = firstTime;
    m_nAttackTime[1] = secondTime;
    m_nAttackCount = 1;
    // An attack already running restarts through its begin handler; otherwise the state is
    // requested.
    if (IsCurrentState(&m_States[kStateMovableNormalAttack]))
        BeginStateMovableNormalAttack();
    else
        RequestState(&m_States[kStateMovableNormalAttack], true, true, false);
    // The factor is set after the attack state starts.
    m_fAnimSpeedFactor = AttackSpeedFactor(firstTime, secondTime, m_fAnimSpeedFactor);
}

void QelBaseCharacter::OnMsgLongDistAttack(uint32_t target, uint32_t firstTime, uint32_t secondTime) {
    m_nTargetKey = target;
    m_nAttackTime[0] = firstTime;
    m_nAttackTime[1] = secondTime;
    m_nAttackCount = 1;
    if (IsCurrentState(&m_States[kStateLongDistSkill])) {
        BeginStateMovableLongDistSkill();
    } else {
        // The request's first flag is set only while moving and while the Move state can't be
        // left.
        const bool walking = IsMoving() && !m_States[kStateMove].IsLeavable();
        RequestState(&m_States[kStateMovableLongDistSkill], walking, true, false);
    }
    m_fAnimSpeedFactor = AttackSpeedFactor(firstTime, secondTime, m_fAnimSpeedFactor);
}

void QelBaseCharacter::OnMsgSkillCastEnd() {
    m_bSkillCast = 0;
    m_bKeepTarget[0] = 0;
}

void QelBaseCharacter::OnMsgSkillCastCancel() {
    // Every skill-hold flag clears even for a dead character. Only living ones return to
    // ActionNone and lose the skill proto and level.
    m_bPhysicalKeep = m_bSkillCast = m_bMovableSkillCast = m_bKeepTarget[0] = m_bKeepEventLayers = 0;
    if (IsDead()) return;
    RequestState(&m_States[kStateActionNone], true, true, false);
    m_Attack.skillProto = 0;
    m_Attack.skillLevel = 0;
}

void QelBaseCharacter::SetPhysicalSkillFlags() {
    m_bPhysicalKeep = 1;
    m_bPhysicalSkill = 1;
}

void QelBaseCharacter::StartFollowMove() {
    if (m_bDeadFlag) return;
    // While already approaching, FollowMove is only marked leavable and not requested again.
    if (IsApproachingTarget()) {
        m_States[kStateFollowMove].SetLeavable(true);
        return;
    }
    if (!IsDead()) RequestState(&m_States[kStateFollowMove], false, true, false);
}

void QelBaseCharacter::BeginTransMotion() {
    if (!m_bDeadFlag && !IsDead()) RequestState(&m_States[kStateTransAble_Motion], false, true, false);
}

void QelBaseCharacter::BeginTransMotion2(bool immediate) {
    if (!m_bDeadFlag && !IsDead()) RequestState(&m_States[kStateTransAble_Motion2], immediate, true, false);
}

void QelBaseCharacter::BeginTransMotion3(uint32_t motion) {
    m_nTransMotion = motion;
    if (!m_bDeadFlag && !IsDead()) RequestState(&m_States[kStateTransAble_Motion3], false, true, false);
}

void QelBaseCharacter::OnMsgLifeState(bool alive) {
    // A living character returns to ActionNone. A dead one is put in Dead unless already there.
    if (alive) {
        RequestState(&m_States[kStateActionNone], false, true, false);
        return;
    }
    if (!IsDead()) RequestState(&m_States[kStateDead], true, true, false);
    // Set whether or not Dead was requested just above.
    m_nCurrentAnimId = 9;
}

void QelBaseCharacter::ReturnToActionNone() {
    if (IsDead()) return;
    // Counts every call from a living character, whether or not the state changes.
    ++m_nReturnCalls;
    if (IsActionAnimFinished()) RequestState(&m_States[kStateActionNone], false, true, false);
}

void QelBaseCharacter::OnMsgPushBack(const Vector3& point) {
    if (m_bAlive && !IsDead()) {
        // The running glide ends where the model stands.
        if (m_bGliding) {
            m_bGliding = 0;
            if (m_pCharNode) OnMsgBlink(m_pCharNode->GetPosition());
        }
        const Vector3 from = m_pCharNode ? m_pCharNode->GetPosition() : m_Position;
        // The glide starts 50 ms from now and lasts 500 ms, from the model's position or, with no
        // model, from m_Position.
        StartGlide(from, point, plat::TimeGetTime() + 50, 500);
        const float dx = point.x - from.x, dz = point.z - from.z;
        // A push of zero horizontal length leaves the heading alone; otherwise the character faces
        // along the push.
        if (const float length = std::sqrt(dx * dx + dz * dz); length > 0.0f) SetHeading(dx, dz, 0);
        RequestStay(true);
        return;
    }
    // Dead characters, and characters not alive, jump straight to the point.
    SetCharPosition(point, true);
}

void QelBaseCharacter::StartPushBack(const Vector3& point, uint32_t duration) {
    const Vector3 from = m_pCharNode ? m_pCharNode->GetPosition() : m_Position;
    // Starts 300 ms from now for the caller's duration; the heading changes only for a nonzero
    // horizontal move.
    StartGlide(from, point, plat::TimeGetTime() + 300, duration);
    const float dx = point.x - from.x, dz = point.z - from.z;
    if (dx != 0.0f || dz != 0.0f) SetHeading(dx, dz, 0);
    RequestState(&m_States[kStateStay], true, true, false);
}

// Returns 0 while shooting a skill, 1 for either long-distance flag, and 2 otherwise.
uint32_t QelBaseCharacter::GetAttackPhase() const {
    if (IsSkillShooting()) return 0;
    if (m_bLongDist || m_bMovableLongDist) return 1;
    return 2;
}

bool QelBaseCharacter::IsActionBusy() const {
    const QelCharState* action = GetCurrentState(kLayerAction);
    // Busy means the action layer holds a state other than ActionNone or the empty state.
    return action && action != &m_States[kStateActionNone] && action != GetNoState();
}

// ---- Multiple hits ------------------------------------------------------------------------

bool QelBaseCharacter::OnMsgMultiTarget(uint32_t skillProto, uint32_t count, const uint8_t* records, size_t size) {
    // Null records read as zero bytes. When the announced count exceeds the data, it is logged and
    // cut to the whole records present: 5 announced with 3 present becomes 3.
    ByteReader in(records, records ? size : 0);
    const bool whole = in.CheckCount(count, QelHitRecord::kSize);
    if (!whole) {
        QelLogPrintf(u"[QelBaseCharacter::OnMsgMultiTarget] %u records announced, %u present", count,
                     uint32_t((records ? size : 0) / QelHitRecord::kSize));
        count = uint32_t((records ? size : 0) / QelHitRecord::kSize);
    }
    // The result slots keep the first 20 records; every record's hit reaches its target.
    m_Results.count = std::min(count, kMaxResults);
    QelHitRecord r;
    // The loop also stops at the first record that fails to read.
    for (uint32_t i = 0; i < count && r.Read(in); ++i) {
        if (i < kMaxResults) {
            m_Results.target[i] = r.target;
            m_Results.damage[i] = r.damage;
            m_Results.extra[i] = r.extra;
            m_Results.total[i] = r.Total();
            m_Results.result[i] = r.result;
        }
        // After the loop this holds bit 0 of the last record's flags.
        m_Attack.resultFlag = r.flags & 1;
        QelBaseCharacter* target = FindZoneCharacter(r.target);
        if (!target) continue;
        target->SetHitSkill(skillProto);
        target->SetDeadFlags(r.removal, r.deathFade);
        // HP only goes down to the record's health. A record health at or above the current HP
        // leaves HP as it is.
        if (target->m_nHP > r.health) target->DecreaseHP(target->m_nHP - r.health);
    }
    return whole;
}

// Searches players, then non-players, then summons; the first match wins.
QelBaseCharacter* QelBaseCharacter::FindZoneCharacter(uint32_t key) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return nullptr;
    if (QelBaseCharacter* c = zone->FindPlayer(key)) return c;
    if (QelBaseCharacter* c = zone->FindNonPlayer(key)) return c;
    return zone->FindSummonPet(key);
}

// ---- Ray picking --------------------------------------------------------------------------

bool QelBaseCharacter::PickByRay(const Vector3& origin, const Vector3& direction, float* distance) {
    // A knocked character never registers a pick.
    if (m_bKnocked) return false;
    float d = 0.0f;
    // The caller may pass a null distance; a local value then takes the result.
    float* out = distance ? distance : &d;
    if (m_pCharNode && !IsBgLoadingState()) {
        const bool coarse = m_pCharNode->PickRay(origin, direction, out) != nullptr;
        if (m_bSimplePick) return coarse;
        if (coarse) {
            if (m_bAlwaysPickable) return true;
            const auto hold = HoldCharNode(__FILE__, __LINE__);
            const Vector3& at = m_pCharNode->GetWorldPos();
            const float dx = at.x - origin.x, dy = at.y - origin.y, dz = at.z - origin.z;
            const float far = std::sqrt(dx * dx + dy * dy + dz * dz);
            const QelAABB& box = m_pCharNode->GetBoundingBox();
            float size = 0.0f;
            if (!box.IsEmpty()) {
                const Vector3 lo = box.GetMin(), hi = box.GetMax();
                size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
            }
            // Far enough away, the coarse hit stands. At distance 50 with a box size of 5, 50 -
            // 5.5 = 44.5 > 40, so it hits. At distance 44, 38.5 is not over 40, so the exact
            // IntersectRay test decides.
            if (far - 1.1f * size > 40.0f) return true;
            return m_pCharNode->IntersectRay(origin, direction, out);
        }
    }
    // The placeholder is tried only when there is no model, the model is loading, or it is not
    // ready. A ready model whose coarse test missed returns false.
    if (m_pPlaceholderNode && (!m_pCharNode || IsBgLoadingState() || !IsModelReady()))
        return m_pPlaceholderNode->PickRay(origin, direction, out) != nullptr;
    return false;
}

// ---- Helpers of the handlers --------------------------------------------------------------

void QelBaseCharacter::FaceTarget(uint32_t targetKey) {
    const SfBDRow* row = GetBaseData(m_nProto);
    // A proto flag, or a missing row, turns facing off for this character.
    if (!row || (row->U32(SfCharRow::kCharFlags) & SfCharRow::kNoFaceTargetFlag)) return;
    QelBaseCharacter* target = FindZoneCharacter(targetKey);
    if (!target || target->IsDead() || target == this) return;
    // Players turn to a target only in one of the two special modes; other kinds always turn.
    if (GetCharKind() == kCharKindPlayer && !IsSpecialMode1() && !IsSpecialMode2()) return;
    const Vector3 there = target->m_pCharNode ? target->m_pCharNode->GetPosition() : target->m_Position;
    const Vector3 here = m_pCharNode ? m_pCharNode->GetPosition() : m_Position;
    const float dx = there.x - here.x, dz = there.z - here.z;
    if (dx != 0.0f || dz != 0.0f) SetHeading(dx, dz, 0);
}

bool QelBaseCharacter::IsActionAnimFinished() const {
    // No controller counts as finished. Single-layer controllers report through the whole layer,
    // others through the upper layer.
    if (!m_pAnimController) return true;
    const int layer = m_pAnimController->IsSingle() ? QelAnimController::kWholeLayer : QelAnimController::kUpperLayer;
    return m_pAnimController->GetLayer(layer).ended != 0;
}

uint16_t QelBaseCharacter::MoveLayerAnim() const {
    // With no controller, the stored animation id stands in for the lower layer's kind.
    if (!m_pAnimController) return m_nCurrentAnimId;
    const int layer = m_pAnimController->IsSingle() ? QelAnimController::kWholeLayer : QelAnimController::kLowerLayer;
    return m_pAnimController->GetLayer(layer).kind;
}

// ---- Name colour --------------------------------------------------------------------------

namespace {

// The faction rows (table 0x1000) by class id: their link list of relations (rows of 0x1c00:
// a 16-bit value whose thousands are an index, and the faction they concern) and their
// relation flags (a row of 0x1d00: ten u32 flags from byte 4).
constexpr uint16_t kFactionTable = SfModelSetRow::kTable;
constexpr uint32_t kFactionRelationLink = 3;
constexpr uint32_t kFactionFlagsLink = 4;
constexpr uint32_t kRelationValue = 2;
constexpr uint32_t kRelationFlags = 4;
// A relation index of this or more counts as friendly in FactionsFriendly without reading flags.
constexpr uint32_t kRelationIndexes = 10;
// The zone row's flags: 0x20 lets players of other sides be friends.
constexpr uint32_t kZoneFriendlyFlag = 0x20;
// 8: the target name does not make a player hostile.
constexpr uint32_t kZoneNoTargetNameFlag = 0x08;

// Returns the first row linked through the given member. It returns null when the row is not a
// record, the member is absent, or the link is empty.
const SfBDRow* FirstLinked(const SfBDRow* row, uint32_t member) {
    const auto* record = dynamic_cast<const SfBDRecord*>(row);
    const SfBDLink* link = record ? record->Member(member) : nullptr;
    SfBDLinkPos pos = link ? link->Begin() : 0;
    return link ? link->GetNext(&pos) : nullptr;
}

// The first relation naming theirs decides. A value of 3250 gives index 3, read from byte 4 + 12 =
// 16, and is friendly when that value's low two bits are clear. A value of 12000 gives index 12,
// which is friendly at once. No relation to theirs means not friendly.
bool FactionsFriendly(const SfBDRow* mine, const SfBDRow* theirs) {
    const auto* record = dynamic_cast<const SfBDRecord*>(mine);
    const SfBDLink* relations = record ? record->Member(kFactionRelationLink) : nullptr;
    if (!relations) return false;
    SfBDLinkPos pos = relations->Begin();
    while (const SfBDRow* relation = relations->GetNext(&pos)) {
        if (FirstLinked(relation, 0) != theirs) continue;
        const uint32_t index = relation->U16(kRelationValue) / 1000;
        if (index >= kRelationIndexes) return true;
        const SfBDRow* flags = FirstLinked(mine, kFactionFlagsLink);
        const uint32_t value = flags ? flags->U32(kRelationFlags + 4 * index) : 0;
        return (value & 3) == 0;
    }
    return false;
}

}  // namespace

bool QelBaseCharacter::IsFriendly(QelBaseCharacter* other) {
    const QelGame* game = QelGame::Instance();
    // Outside the zone flow, or with no local player, nothing is friendly. A null other counts as
    // friendly.
    if (!game || !game->GetMyCharacter() || game->GetCurrentFlowId() != QelGame::kFlowZone) return false;
    if (!other) return true;
    const QelGameZone* zone = g_pGameZone;
    if (other->GetCharKind() == kCharKindPlayer) {
        const bool self = other == game->GetMyCharacter();
        // When other is the local player, this character's own key and class are checked instead.
        const uint32_t key = self ? m_NetKey : other->m_NetKey;
        const uint16_t side = self ? GetCharClass() : other->GetCharClass();
        // A key in the zone's hostile set overrides everything else.
        if (zone && zone->m_HostileKeys.count(key)) return false;
        if (side == GetCharClass()) return true;
        // Where the zone forbids mixing, players of different classes are hostile. With no zone
        // row they are friendly.
        if (zone && zone->m_bNoMixing) return false;
        // The zone's proto names its row by the group and the key, whichever zone table holds
        // it, as the zone's plan finds it.
        const SfBDRow* row = zone ? SfBaseCtrl::FindRowByProto(zone->GetCurrentZoneProto()) : nullptr;
        if (!row) return true;
        const uint32_t flags = row->U32(SfZoneRow::kFlags);
        // A player the local player has named as its target is fought where the zone lets
        // names decide.
        const auto* me = dynamic_cast<const QelMyCharacter*>(this);
        if (!(flags & kZoneNoTargetNameFlag) && me && me->m_bTargetName && !me->m_strTargetName.empty() &&
            me->m_strTargetName == other->m_strNamePadLine1)
            return false;
        // Otherwise the zone's flag alone decides whether players of other classes are friendly.
        return (flags & kZoneFriendlyFlag) != 0;
    }
    const SfBDRow* theirs = SfBaseCtrl::FindRow(other->GetCharClass(), kFactionTable);
    // A non-player with no faction row is friendly unless its class is 0.
    if (!theirs) return other->GetCharClass() != 0;
    const SfBDRow* mine = SfBaseCtrl::FindRow(GetCharClass(), kFactionTable);
    if (!mine || mine == theirs) return true;
    return FactionsFriendly(mine, theirs);
}

uint32_t QelBaseCharacter::GetNameColor() {
    const QelGame* game = QelGame::Instance();
    QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    // Friendliness is always judged from the local player's side toward this character.
    const bool friendly = me && me->IsFriendly(this);
    const uint8_t kind = GetCharKind();
    const bool npc = kind == kCharKindTalkNpc || kind == kCharKindMonster;
    if (friendly) {
        if (npc) return 0xFFFAC759;
        if (me == this) return 0xFF33CC33;
        if (kind == kCharKindPlayer) {
            QelMyParty* party = me ? me->GetMyParty() : nullptr;
            return party && party->GetPlayer(m_NetKey) ? 0xFF59D6FF : 0xFF7BE082;
        }
        return m_nNameColor;
    }
    // Hostile non-NPCs get one fixed colour. Hostile NPCs and monsters of class 0 or 4 are
    // coloured by level gap, and other classes get the friendly-NPC colour.
    if (!npc) return 0xFFF72121;
    if (GetCharClass() != 0 && GetCharClass() != 4) return 0xFFFAC759;
    // The 16-bit wrap gives a signed gap: level 15 against 10 gives 5, the second band. Level 8
    // against 10 gives -2, the fourth band. Without a local player the gap is the plain level.
    const int16_t d = int16_t(uint16_t(m_nLevel) - uint16_t(me ? me->m_nLevel : 0));
    if (d >= 7) return 0xFFFF3333;
    if (d >= 2) return 0xFFFF9933;
    if (d >= -1) return 0xFFFFFFFF;
    if (d >= -6) return 0xFF999999;
    return 0xFF666666;
}

void QelBaseCharacter::ChangeBaseClass(uint16_t value) {
    // Values of 5 or more are ignored, but the name colour is refreshed either way.
    if (value < 5) m_nBaseClass = value;
    RefreshNameColor();
}
