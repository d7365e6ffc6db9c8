// The character's side of its statuses: the forwarding of the zone's status reactions and
// the callbacks that make a status visible.
#include "common/log/QelLog.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelCharStatus.h"
#include "game/character/QelEffectMgr.h"
#include "platform/text/Format.h"

namespace {

// The name a status effect plays under: the effect file and the proto.
MoString StatusEffectName(const QelStatusData& record) {
    // For proto 7 the name is the effect file, an underscore and 7. Begin, restore and end build
    // the same name, so they all address one effect.
    return plat::FormatW(u"%s_%d", record.effectFile, record.proto);
}

}  // namespace

void QelBaseCharacter::BeginStatusWithMessage(uint32_t key, uint32_t proto, uint8_t, uint32_t sourceKey,
                                              uint32_t value) {
    // The uint8_t argument is dropped; the rest goes to the status object unchanged.
    m_pCharStatus->BeginWithMessage(key, proto, sourceKey, value);
}

void QelBaseCharacter::UpdateStatus(uint32_t key, uint32_t sourceKey, uint32_t value) {
    m_pCharStatus->Update(key, sourceKey, value);
}

void QelBaseCharacter::EndStatus(uint32_t sourceKey, uint32_t key) { m_pCharStatus->End(sourceKey, key); }

void QelBaseCharacter::BeginFlaggedStatus(uint32_t key, uint32_t proto, uint32_t value) {
    m_pCharStatus->BeginFlagged(key, proto, value);
}

void QelBaseCharacter::BeginStatus(uint32_t key, uint32_t proto, uint32_t value) {
    m_pCharStatus->Begin(key, proto, value);
}

// A refresh skips replaying the effect, but stun and root still take effect: stun requests the
// Stun state, and root requests a stay and sets m_bStatusKind12.
void QelBaseCharacter::OnBeginStatus(QelStatusData* record, bool refresh) {
    if (!record) return;
    if (!refresh)
        if (QelEffectMgr* effects = GetEffectMgr())
            effects->PlayEffectByName(StatusEffectName(*record), record->effectFile, true, true, IsBgLoadingState(),
                                      nullptr);
    if (record->type == QelStatusData::kTypeStun) RequestState(&GetState(kStateStun), false, true, false);
    if (record->type == QelStatusData::kTypeRoot) {
        RequestStay(true);
        m_bStatusKind12 = 1;
    }
}

// A null record is logged and ignored. Otherwise a disable is queued while the model is not ready,
// a stun's end requests ActionNone and a root clears m_bStatusKind12. With last set, the effect is
// played with its third argument false.
void QelBaseCharacter::OnEndStatus(QelStatusData* record, bool last) {
    if (!record) {
        QelLogWriteError(u"QelBaseCharacter::OnEndStatus", __LINE__, u"NULL pointer");
        return;
    }
    QelEffectMgr* effects = GetEffectMgr();
    const MoString name = StatusEffectName(*record);
    // A model still loading has not played the effect yet: its removal waits with it.
    if (!IsModelReady() && effects) effects->QueueDisableByName(name);
    if (record->type == QelStatusData::kTypeStun) RequestState(&GetState(kStateActionNone), true, true, true);
    if (record->type == QelStatusData::kTypeRoot) m_bStatusKind12 = 0;
    if (last && effects) effects->PlayEffectByName(name, record->effectFile, false, true, false, nullptr);
}

// Replays the effect as a non-refresh OnBeginStatus does, but a root only sets m_bStatusKind12,
// without RequestStay.
void QelBaseCharacter::OnRestoreStatus(QelStatusData* record) {
    if (!record) {
        QelLogWriteError(u"QelBaseCharacter::OnRestoreStatus", __LINE__, u"Invaild Pointer !!");
        return;
    }
    if (QelEffectMgr* effects = GetEffectMgr())
        effects->PlayEffectByName(StatusEffectName(*record), record->effectFile, true, true, IsBgLoadingState(),
                                  nullptr);
    if (record->type == QelStatusData::kTypeRoot) m_bStatusKind12 = 1;
    if (record->type == QelStatusData::kTypeStun) RequestState(&GetState(kStateStun), false, true, false);
}
