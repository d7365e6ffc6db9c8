#pragma once
// The appear cache: the last full appear packet (52/53) of every player by net key, so that
// the server may bring a player into view again with a short packet (52/50 or 52/51) laid
// over the start of the copy. Each copy holds the whole packet it was stored from (up to the
// framing's 4096 bytes); an overlay longer than the copy lengthens it. The cache lives as
// long as the zone: zone moves and leaving keep it. Game thread only; no lock.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

class QelGameZone;

class QelAppearCacheMgr {
public:
    static constexpr uint32_t kNoKey = 0xFFFFFFFF;
    static constexpr size_t kMaxPacket = 4096;

    QelAppearCacheMgr() = default;
    ~QelAppearCacheMgr();
    QelAppearCacheMgr(const QelAppearCacheMgr&) = delete;
    QelAppearCacheMgr& operator=(const QelAppearCacheMgr&) = delete;

    // A full appear: the copy replaced, then the key at +20 dropped, then the player's
    // appear with the direction at +18. False, changing nothing, for a packet shorter than
    // the cached head or longer than the framing allows.
    bool Store(QelGameZone& zone, std::span<const uint8_t> packet);
    // A short appear laid over the copy of its key and replayed; without a copy the critical
    // error is logged and the packet dropped (false).
    bool Process(QelGameZone& zone, std::span<const uint8_t> packet);
    void ClearCache(uint32_t key);
    void ClearAll();

    // The copy of a key, or null.
    const std::vector<uint8_t>* Find(uint32_t key) const;
    size_t Size() const { return m_Cache.size(); }

private:
    std::map<uint32_t, std::vector<uint8_t>> m_Cache;
};
