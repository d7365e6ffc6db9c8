// The appear cache's store, overlay and replay.
#include "game/zone/QelAppearCache.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "game/zone/QelAppearRecords.h"
#include "game/zone/QelGameZone.h"

namespace {

// The head of a packet the cache may take: the cached head whole, the framing's limit kept.
bool ReadHead(std::span<const uint8_t> packet, QelCachedAppearHead& head, const char16_t* function) {
    if (head.Read(packet) && packet.size() <= QelAppearCacheMgr::kMaxPacket) return true;
    QelLogPrintf(u"[%s] appear packet of %u bytes dropped", MoString(function), uint32_t(packet.size()));
    return false;
}

}  // namespace

QelAppearCacheMgr::~QelAppearCacheMgr() {
    QelLogPrintf(u"~QelAppearCacheMgr()");
    ClearAll();
}

bool QelAppearCacheMgr::Store(QelGameZone& zone, std::span<const uint8_t> packet) {
    QelCachedAppearHead head;
    if (!ReadHead(packet, head, u"QelAppearCacheMgr::Store")) return false;
    // The copy is the packet alone: whatever an earlier one held beyond it is gone.
    m_Cache[head.netKey].assign(packet.begin(), packet.end());
    ClearCache(head.clearKey);
    QelPlayerAppearRecord record;
    if (!record.Read(packet)) {
        QelLogPrintf(u"[QelGameZone::ReceiveAppearPlayer] record of %u bytes too short", uint32_t(packet.size()));
        return true;
    }
    zone.ReceiveAppearPlayer(record, head.Direction());
    return true;
}

bool QelAppearCacheMgr::Process(QelGameZone& zone, std::span<const uint8_t> packet) {
    QelCachedAppearHead head;
    if (!ReadHead(packet, head, u"QelAppearCacheMgr::Process")) return false;
    const auto it = m_Cache.find(head.netKey);
    if (it == m_Cache.end()) {
        QelLogWriteError(u"QelAppearCacheMgr::Process", __LINE__, u"[CRITICAL-ERROR]SPKUZ_CHARACTER_APPEAR_CACHE");
        return false;
    }
    std::vector<uint8_t>& copy = it->second;
    if (copy.size() < packet.size()) copy.resize(packet.size());
    std::copy(packet.begin(), packet.end(), copy.begin());
    // The replay reads a copy of its own: the clear below may free the cached one.
    const std::vector<uint8_t> replay = copy;
    QelCachedAppearHead combined;
    combined.Read(replay);
    QelPlayerAppearRecord record;
    if (record.Read(replay))
        zone.ReceiveAppearPlayer(record, combined.Direction());
    else
        QelLogPrintf(u"[QelGameZone::ReceiveAppearPlayer] record of %u bytes too short", uint32_t(replay.size()));
    ClearCache(head.clearKey);
    return true;
}

void QelAppearCacheMgr::ClearCache(uint32_t key) {
    if (key == kNoKey) return;
    const auto it = m_Cache.find(key);
    if (it == m_Cache.end()) {
        QelLogPrintf(u"ClearCache ERROR\n");
        return;
    }
    m_Cache.erase(it);
}

void QelAppearCacheMgr::ClearAll() { m_Cache.clear(); }

const std::vector<uint8_t>* QelAppearCacheMgr::Find(uint32_t key) const {
    const auto it = m_Cache.find(key);
    return it == m_Cache.end() ? nullptr : &it->second;
}
