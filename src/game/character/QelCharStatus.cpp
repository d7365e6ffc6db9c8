/*
 * Keeps each character's status records: m_Records owns them in the order they were made, and
 * m_Active points at those in force by key. A begin finds or makes the record outside the lock,
 * fills it in, calls the owner, then enters it in the map under the lock. An end removes only the
 * map entry; Sweep later deletes records that are old and out of force. Clear stops the effects
 * and drops everything.
 */
#include "game/character/QelCharStatus.h"

#include <algorithm>
#include <string>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelEffectMgr.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// One table entry: the proto group, the kind it gives, and whether the value is read from the row.
struct GroupType {
    uint16_t group;
    uint8_t type;
    bool rowValue;
};
// The status kind of each proto group, and whether its records start with the row's value.
constexpr GroupType kGroupTypes[] = {
    {0x140b, QelStatusData::kTypeStun, true}, {0x140c, 1, true}, {0x140d, 9, true},  {0x140e, 10, true},
    {0x140f, 8, true},  {0x1410, 2, true},  {0x1411, 3, true},   {0x1433, 4, false}, {0x1435, 5, false},
    {0x1436, 6, false}, {0x1438, 7, true},  {0x1441, QelStatusData::kTypeRoot, true},
};

}  // namespace

bool QelStatusData::Initialize(uint32_t statusProto, QelBaseCharacter* owner) {
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(statusProto);
    if (!row) {
        QelLogPrintf(u"[QelStatusData::Initialize] Data is NULL");
        return false;
    }
    // The group is the proto's upper 16 bits. For example, 0x14330002 gives group 0x1433, whose
    // entry sets kind 4 and value 0 without reading the row's value.
    const uint16_t group = uint16_t(statusProto >> 16);
    const auto known = std::find_if(std::begin(kGroupTypes), std::end(kGroupTypes),
                                    [group](const GroupType& g) { return g.group == group; });
    if (known != std::end(kGroupTypes)) {
        type = known->type;
        value = known->rowValue ? sfstatus::Value(*row) : 0;
    } else {
        // A proto outside the table must have a status row of its own, or no record is made.
        if (!sfstatus::IsStatusRow(*row)) return false;
        type = kTypeOther;
        value = sfstatus::Value(*row);
    }
    proto = statusProto;
    beneficial = (sfstatus::Flags(*row) & sfstatus::kFlagBeneficial) ? 1 : 0;
    name = plat::FormatW(u"%d", statusProto);
    effectFile = AnsiToWide(std::string(sfstatus::EffectFile(*row)).c_str());
    // The effect is loaded only when the owner has an effect manager. A file name containing
    // ".cfx" in any case goes to the Fx loader; anything else goes to the Frk loader.
    if (QelEffectMgr* effects = owner ? owner->GetEffectMgr() : nullptr) {
        if (ToLowerString(effectFile).find(u".cfx") != MoString::npos)
            effects->GetOrCreateFx(name, effectFile);
        else
            effects->GetOrCreateFrk(name, effectFile);
    }
    startTime = plat::TimeGetTime();
    return true;
}

void QelStatusData::AddSkillPassiveData(uint8_t passiveType, int32_t passiveValue) {
    // Only a held pair with a non-zero value rejects the type. A pair held with value 0 gets a
    // second entry appended.
    for (const auto& [t, v] : passiveValues)
        if (t == passiveType && v != 0) {
            QelLogWriteError(u"QelStatusData::AddSkillPassiveData", __LINE__,
                             plat::FormatW(u"Already have value -> arg nType[%u] nVal[%d] exist value[%d]",
                                           uint32_t(passiveType), passiveValue, v));
            return;
        }
    passiveValues.emplace_back(passiveType, passiveValue);
}

QelCharStatus::QelCharStatus(QelBaseCharacter* owner) : m_pOwner(owner), m_dwLastSweep(plat::TimeGetTime()) {}

QelCharStatus::~QelCharStatus() { Clear(); }

QelStatusData* QelCharStatus::FindOrCreate(uint32_t key, uint32_t proto) {
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // A linear search that needs both key and proto to match. The same key with another proto
        // makes a separate record.
        for (const auto& record : m_Records)
            if (record->key == key && record->proto == proto) return record.get();
    }
    // Made outside the lock: loading its effect may take a while.
    auto record = std::make_unique<QelStatusData>();
    if (!record->Initialize(proto, m_pOwner)) return nullptr;
    record->key = key;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Records.push_back(std::move(record));
    return m_Records.back().get();
}

QelStatusData* QelCharStatus::FindByKey(uint32_t key) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The active map wins. Otherwise the reverse search returns the most recently made record with
    // that key.
    if (const auto it = m_Active.find(key); it != m_Active.end()) return it->second;
    for (auto it = m_Records.rbegin(); it != m_Records.rend(); ++it)
        if ((*it)->key == key) return it->get();
    return nullptr;
}

void QelCharStatus::Activate(QelStatusData* record) {
    // An expiring status with no value left is not in force.
    if (record->value == 0 && record->expiring) return;
    // emplace keeps an entry that already exists. If the key is already in force with another
    // record, the map still points at the first one.
    m_Active.emplace(record->key, record);
}

void QelCharStatus::BeginWithMessage(uint32_t key, uint32_t proto, uint32_t, uint32_t value) {
    QelStatusData* record = FindOrCreate(key, proto);
    if (!record) return;
    // Cleared here, whereas BeginFlagged sets it.
    record->listFlag = 0;
    Start(record, value);
}

void QelCharStatus::Begin(uint32_t key, uint32_t proto, uint32_t value) {
    if (QelStatusData* record = FindOrCreate(key, proto)) Start(record, value);
}

void QelCharStatus::Start(QelStatusData* record, uint32_t value) {
    record->value = value;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(record->proto);
    // This parses as (row && flag) ? 0 : 1, so a proto whose row is gone counts as expiring.
    record->expiring = row && (sfstatus::Flags(*row) & sfstatus::kFlagNotExpiring) ? 0 : 1;
    record->startTime = plat::TimeGetTime();
    // The callback runs before activation and without the lock, so it may call back into the
    // container.
    m_pOwner->OnBeginStatus(record, false);
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    Activate(record);
}

void QelCharStatus::BeginFlagged(uint32_t key, uint32_t proto, uint32_t value) {
    QelStatusData* record = FindOrCreate(key, proto);
    if (!record) return;
    record->listFlag = 1;
    record->value = value;
    record->startTime = plat::TimeGetTime();
    m_pOwner->OnBeginStatus(record, false);
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A key already in force keeps its entry.
    if (!m_Active.count(record->key)) Activate(record);
}

void QelCharStatus::Update(uint32_t key, uint32_t, uint32_t value) {
    QelStatusData* record = FindByKey(key);
    if (!record) return;
    record->value = value;
    record->startTime = plat::TimeGetTime();
    m_pOwner->OnBeginStatus(record, true);
}

void QelCharStatus::End(uint32_t, uint32_t key) {
    QelStatusData* record = nullptr;
    bool last = true;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        const auto it = m_Active.find(key);
        // A key that is not in force ends nothing.
        if (it == m_Active.end()) return;
        record = it->second;
        m_Active.erase(it);
        // last stays true only when no remaining entry in force shares the ended record's proto.
        // The owner can then drop what the proto shows.
        for (const auto& [otherKey, other] : m_Active)
            if (other->proto == record->proto) last = false;
    }
    // The record stays until the sweep: an end may still be followed by its effect's fade.
    m_pOwner->OnEndStatus(record, last);
}

void QelCharStatus::Sweep() {
    const uint32_t now = plat::TimeGetTime();
    // Unsigned subtraction still gives the right gap when the millisecond clock wraps past zero.
    const uint32_t elapsed = now - m_dwLastSweep;
    if (elapsed < kSweepInterval) return;
    m_dwLastSweep = now;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // Each record ages by the whole gap since the last sweep, not by the interval.
    for (const auto& record : m_Records) record->age += elapsed;
    std::erase_if(m_Records, [this](const std::unique_ptr<QelStatusData>& record) {
        // A record survives while its key is in force, even under another proto. For example, at
        // age 61000 with no entry for its key, it is deleted.
        return record->age > kKeepEnded && !m_Active.count(record->key);
    });
}

void QelCharStatus::RestoreAllEffects() {
    std::vector<QelStatusData*> active;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // No records means nothing can be in force, so the lock is let go at once.
        if (m_Records.empty()) return;
        for (const auto& [key, record] : m_Active) active.push_back(record);
    }
    // The pointers are copied under the lock and the owner is called after, so OnRestoreStatus may
    // use the container.
    for (QelStatusData* record : active) m_pOwner->OnRestoreStatus(record);
}

void QelCharStatus::Clear() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelEffectMgr* effects = m_pOwner ? m_pOwner->GetEffectMgr() : nullptr;
    // The lock is held across every effect call and the deletion that follows.
    for (const auto& record : m_Records)
        if (effects) effects->PlayEffectByName(record->name, record->effectFile, false, false, false, nullptr);
    m_Records.clear();
    m_Active.clear();
}

bool QelCharStatus::HasActiveProto(uint32_t proto) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return std::any_of(m_Active.begin(), m_Active.end(),
                       [proto](const auto& entry) { return entry.second->proto == proto; });
}

bool QelCharStatus::IsActive(uint32_t key) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_Active.count(key) != 0;
}

size_t QelCharStatus::GetRecordCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_Records.size();
}
