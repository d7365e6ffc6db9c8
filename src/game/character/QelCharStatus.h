#pragma once
// The statuses a character carries (buffs, debuffs, timed states), as the server reports
// them. Each (status key, proto) the server names becomes one QelStatusData, kept by the
// character's QelCharStatus in the order it was made; the statuses in force are also in the
// active map under their key. The container calls back into the character
// (OnBeginStatus, OnEndStatus, OnRestoreStatus), which makes a status visible.
//
// The main thread uses it; the lock guards the list and the map for the whole of each
// change and is let go before a record is made or the character is called back, so the
// callbacks may come back into the container.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class QelBaseCharacter;

struct QelStatusData {
    // The status kinds the proto groups give (13 for every other status row).
    static constexpr uint8_t kTypeStun = 0;
    static constexpr uint8_t kTypeRoot = 12;
    static constexpr uint8_t kTypeOther = 13;

    // Fills the record from the status row of the proto and loads the effect under the
    // record's name into the owner's effect manager; false without a status row.
    bool Initialize(uint32_t proto, QelBaseCharacter* owner);
    // A passive pair; a type already held with a value other than 0 is kept and logged.
    void AddSkillPassiveData(uint8_t type, int32_t value);

    uint8_t type = kTypeOther;
    // The server's instance key; with the proto it names the record.
    uint32_t key = 0;
    uint32_t proto = 0;
    uint32_t value = 0;
    uint8_t beneficial = 0;
    // Set when the status came without its begin message (the status list shows no notice).
    uint8_t listFlag = 0;
    // Clear for rows marked not expiring.
    uint8_t expiring = 1;
    // Milliseconds since the record was made, advanced by the sweep.
    uint32_t age = 0;
    // The clock at the last begin or change.
    uint32_t startTime = 0;
    // "%d" of the proto: the effect manager's name of the status effect.
    MoString name;
    MoString effectFile;
    std::vector<std::pair<uint8_t, int32_t>> passiveValues;
};

class QelCharStatus {
public:
    // A key that names no instance: its begins and ends write no battle message.
    static constexpr uint32_t kAnonymousKey = 0xffff0000;
    // Ended records are kept this long (milliseconds) after they were made.
    static constexpr uint32_t kKeepEnded = 60000;
    static constexpr uint32_t kSweepInterval = 1000;

    // The sweep counts from the container's making: a record made at once is not aged by
    // the time before it.
    explicit QelCharStatus(QelBaseCharacter* owner);
    // Runs Clear.
    ~QelCharStatus();
    QelCharStatus(const QelCharStatus&) = delete;
    QelCharStatus& operator=(const QelCharStatus&) = delete;

    // The record of (key, proto), made on its first begin; null without a status row.
    QelStatusData* FindOrCreate(uint32_t key, uint32_t proto);
    // The record in force under the key, else the latest record made with it; null when none.
    QelStatusData* FindByKey(uint32_t key);

    // The begin that the server announces (the list flag cleared).
    void BeginWithMessage(uint32_t key, uint32_t proto, uint32_t sourceKey, uint32_t value);
    // A begin that touches neither the list flag nor the battle log.
    void Begin(uint32_t key, uint32_t proto, uint32_t value);
    // A status the server reports without its begin (the list flag set).
    void BeginFlagged(uint32_t key, uint32_t proto, uint32_t value);
    // A new value for the record under the key; the active map is left as it is.
    void Update(uint32_t key, uint32_t sourceKey, uint32_t value);
    void End(uint32_t sourceKey, uint32_t key);
    // Once a second: ages the records and deletes those no longer in force and older than
    // a minute.
    void Sweep();
    // The effects of the statuses in force played again (a model that finished loading).
    void RestoreAllEffects();
    // Every effect stopped and every record deleted.
    void Clear();

    // Whether a status of that proto is in force.
    bool HasActiveProto(uint32_t proto);
    bool IsActive(uint32_t key);
    size_t GetRecordCount();

private:
    // The common end of the two begins: the value, whether it expires (by its row), the start
    // time, the owner's callback, then the activation.
    void Start(QelStatusData* record, uint32_t value);
    // Enters the key unless the record is an expiring status with no value left; the caller
    // holds the lock.
    void Activate(QelStatusData* record);

    QelBaseCharacter* m_pOwner;
    std::vector<std::unique_ptr<QelStatusData>> m_Records;
    std::map<uint32_t, QelStatusData*> m_Active;
    uint32_t m_dwLastSweep = 0;
    QelThreadLock m_Lock;
};
