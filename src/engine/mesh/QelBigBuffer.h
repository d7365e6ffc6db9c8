#pragma once
// Staging bytes cut into numbered groups, each small enough for the 512-byte Direct3D buffer
// that receives it. A producer asks CheckSpace before each piece, closes the open group when
// the piece would not fit and files every closed group under a key; the drawer walks the
// groups in key order. The index and vertex batches derive from it.
#include <cstdint>
#include <map>

#include "engine/mesh/QelMemBuffer.h"

class QelBigBuffer : public QelMemBuffer {
public:
    static constexpr uint32_t kGroupLimit = 512;

    struct Group {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t size = 0;
    };

    QelBigBuffer() = default;
    ~QelBigBuffer() override;

    // Length, open-group start and committed length to 0, the groups forgotten, OnReset.
    void Reset() override;
    // 2 when length - committed length + bytes exceeds the group limit (unsigned), else 1.
    int32_t CheckSpace(uint32_t bytes) override;
    // Nothing here; the index batch counts its groups.
    virtual void OnGroupClosed() {}
    // The key of the open group: -1 here; the index batch answers its group counter.
    virtual int32_t CurrentGroup() { return -1; }
    virtual void OnReset() {}
    // -1 here; the vertex batch stores and answers its vertex count.
    virtual int32_t CountElements() { return -1; }

    // Files the bytes from the open-group start to the length under `key` (a key already
    // filed keeps its first record) and opens the next group; then OnGroupClosed.
    void CloseGroup(int32_t key);

    const std::map<int32_t, Group>& GetGroups() const { return m_Groups; }
    uint32_t GetGroupLimit() const { return m_nGroupLimit; }
    uint32_t GetOpenGroupStart() const { return m_nOpenGroupStart; }
    uint32_t GetCommittedLength() const { return m_nCommittedLength; }

protected:
    // Copies a group's bytes to `destination` (a locked device buffer of `room` bytes):
    // what a producer that closes groups as CheckSpace says never exceeds; anything beyond
    // is not copied. Answers the bytes copied.
    uint32_t CopyGroup(const Group& group, void* destination, uint32_t room) const;

    uint32_t m_nGroupLimit = kGroupLimit;
    uint32_t m_nOpenGroupStart = 0;
    uint32_t m_nCommittedLength = 0;
    std::map<int32_t, Group> m_Groups;
};
