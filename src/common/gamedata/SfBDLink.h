#pragma once
// Link members: parts of a row that point to rows of other tables, bound once when the
// game-data file is loaded, so the game follows pointers instead of searching tables.
//
// Each link has a target table id; binding looks the target key up with
// SfBaseCtrl::FindRow, which matches only the target's group (its high byte), so a target
// of 0x0500 reaches every table 0x05xx. A link list keeps every key it was given, in
// order, with the row it resolved to or null; a single link keeps one row.
//
// Walking a link, as all game code does:
//     for (SfBDLinkPos pos = link.Begin(); pos != 0;)
//         if (SfBDRow* row = link.GetNext(&pos)) ...
// A position is -1 before the first entry of a list and 0 after the last; a single link's
// position is its row's address, so it is pointer-wide.
#include <cstdint>
#include <span>
#include <vector>

#include "common/gamedata/SfBDFormat.h"

class SfBDRow;

using SfBDLinkPos = intptr_t;

class SfBDLink {
public:
    // Records the link with the row being constructed (SfBDHandle::AddLinkData).
    explicit SfBDLink(uint16_t targetTableId);
    // Forgets the link (SfBDHandle::DelLinkData).
    virtual ~SfBDLink();
    SfBDLink(const SfBDLink&) = delete;
    SfBDLink& operator=(const SfBDLink&) = delete;

    virtual SfBDLinkPos Begin() const = 0;
    virtual SfBDRow* GetNext(SfBDLinkPos* pos) const = 0;
    // Binds the key: looks it up in the target's group and keeps the result, null included.
    virtual void Add(uint16_t key) = 0;
    virtual uint32_t Count() const = 0;

    uint16_t TargetTableId() const { return target_; }
    // The link's position in its row's link vector; 0xff until the row collects it.
    uint8_t LinkIndex() const { return linkIndex_; }
    void SetLinkIndex(uint8_t index) { linkIndex_ = index; }

protected:
    uint16_t target_;
    uint8_t linkIndex_ = kSfBDNoLinkIndex;
};

class SfBDLinkList : public SfBDLink {
public:
    struct Entry {
        uint16_t key;
        SfBDRow* row;  // null when the key did not resolve
    };

    using SfBDLink::SfBDLink;

    // -1 when the list holds an entry, else 0.
    SfBDLinkPos Begin() const override;
    // The row of the entry at the position (null for an unresolved key), moving the position
    // on; 0 after the last entry. Null with the position at 0 for a position past the end.
    SfBDRow* GetNext(SfBDLinkPos* pos) const override;
    // Appends {key, row}, also when the key does not resolve; duplicates stay.
    void Add(uint16_t key) override;
    uint32_t Count() const override { return uint32_t(entries_.size()); }
    std::span<const Entry> Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

class SfBDSingleLink : public SfBDLink {
public:
    using SfBDLink::SfBDLink;

    // The row itself as the position (0 when unset).
    SfBDLinkPos Begin() const override { return reinterpret_cast<SfBDLinkPos>(row_); }
    // The row the position holds; the position becomes 0.
    SfBDRow* GetNext(SfBDLinkPos* pos) const override;
    void Add(uint16_t key) override { SetByKey(key); }
    uint32_t Count() const override { return row_ ? 1 : 0; }

    // Looks the key up in the target's group and keeps the result, replacing the earlier row
    // (null included); returns it.
    SfBDRow* SetByKey(uint16_t key);
    SfBDRow* GetData() const { return row_; }

private:
    SfBDRow* row_ = nullptr;
};
