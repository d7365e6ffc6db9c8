/*
 * Holds paragraph attributes where each has a presence bit in presentMask_, so a format can state
 * only some of them. Alignment, display and the bullet value are packed into the mask itself,
 * while tab stops live in a heap block whose first word is their count. Merge lays the present
 * attributes of one format over another, and Intersect keeps only those present and equal in both.
 * operator== and HashValue both cover the mask, the scalar fields and the tab stops.
 */
#include "movieplayer/text/GmvTextParaFormat.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/text/GmvTextFormatHash.h"

// Delegates to assignment, so the tab stops are copied into a block owned by this object.
GmvTextParaFormat::GmvTextParaFormat(const GmvTextParaFormat& other) : GRefCountNTSImpl() { *this = other; }

GmvTextParaFormat::~GmvTextParaFormat() { FreeTabStops(); }

GmvTextParaFormat& GmvTextParaFormat::operator=(const GmvTextParaFormat& other) {
    if (this == &other) return *this;
    size_t n = 0;
    const uint32_t* stops = other.GetTabStops(&n);
    SetTabStops(stops, n);
    blockIndent_ = other.blockIndent_;
    indent_ = other.indent_;
    leading_ = other.leading_;
    leftMargin_ = other.leftMargin_;
    rightMargin_ = other.rightMargin_;
    // This overwrites the bit SetTabStops set, so presence follows other until the next line
    // checks the block.
    presentMask_ = other.presentMask_;
    // A failed copy of the stops leaves none, and says so.
    if (!tabStops_) presentMask_ &= uint16_t(~Present_TabStops);
    return *this;
}

void GmvTextParaFormat::InitDefaults() {
    FreeTabStops();
    blockIndent_ = 0;
    indent_ = 0;
    leading_ = 0;
    leftMargin_ = 0;
    rightMargin_ = 0;
    // Keeps only the display bits, then sets left alignment as present.
    presentMask_ &= uint16_t(Present_Display | Display_Mask);
    SetAlignment(Align_Left);
}

void GmvTextParaFormat::SetAlignment(Align align) {
    // Alignment takes two bits at Align_Shift, and larger values wrap through & 3; for example, 5
    // is stored as 1.
    presentMask_ = uint16_t((presentMask_ & ~Align_Mask) | ((unsigned(align) & 3u) << Align_Shift) | Present_Align);
}

void GmvTextParaFormat::ClearAlignment() { presentMask_ &= uint16_t(~(Align_Mask | Present_Align)); }

void GmvTextParaFormat::SetDisplay(Display display) {
    presentMask_ =
        uint16_t((presentMask_ & ~Display_Mask) | ((unsigned(display) & 3u) << Display_Shift) | Present_Display);
}

void GmvTextParaFormat::ClearDisplay() { presentMask_ &= uint16_t(~(Display_Mask | Present_Display)); }

void GmvTextParaFormat::SetBullet(bool on) {
    // The presence bit is set whether on is true or false; Bullet_Value holds the on/off value.
    presentMask_ |= Present_Bullet;
    if (on) presentMask_ |= Bullet_Value;
    else presentMask_ &= uint16_t(~Bullet_Value);
}

const uint32_t* GmvTextParaFormat::GetTabStops(size_t* count) const {
    if (!tabStops_) {
        if (count) *count = 0;
        return nullptr;
    }
    // The block is laid out as [count, stops...]; for example, stops 100 and 200 are stored as {2,
    // 100, 200}.
    if (count) *count = tabStops_[0];
    return tabStops_ + 1;
}

void GmvTextParaFormat::FreeTabStops() {
    GMemoryHeap::FreeBlock(tabStops_);
    tabStops_ = nullptr;
}

void GmvTextParaFormat::SetTabStops(const uint32_t* stops, size_t count) {
    if (!stops || count == 0) {
        ClearTabStops();
        return;
    }
    // A block with the same count is reused; any other count is reallocated.
    if (!tabStops_ || tabStops_[0] != count) {
        SetTabStopsNum(count);
        // If allocation fails, no stops remain and their presence bit is clear.
        if (!tabStops_) return;
    }
    std::memcpy(tabStops_ + 1, stops, count * sizeof(uint32_t));
    presentMask_ |= Present_TabStops;
}

void GmvTextParaFormat::SetTabStopsNum(size_t n) {
    FreeTabStops();
    presentMask_ &= uint16_t(~Present_TabStops);
    // Counts of 0 or above 0xFFFFFF leave no stops.
    if (n == 0 || n > 0xFFFFFF) return;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    void* mem = heap ? heap->Alloc((n + 1) * sizeof(uint32_t)) : nullptr;
    if (!mem) return;
    tabStops_ = static_cast<uint32_t*>(mem);
    // New stops start at 0 until SetTabStop fills them.
    std::memset(tabStops_, 0, (n + 1) * sizeof(uint32_t));
    tabStops_[0] = uint32_t(n);
    presentMask_ |= Present_TabStops;
}

void GmvTextParaFormat::SetTabStop(size_t index, uint32_t position) {
    // Indexes at or beyond the count are ignored.
    if (tabStops_ && index < tabStops_[0]) tabStops_[index + 1] = position;
}

void GmvTextParaFormat::ClearTabStops() {
    FreeTabStops();
    presentMask_ &= uint16_t(~Present_TabStops);
}

// Starts from a copy of this, and each attribute present in over replaces it. Tab stops marked
// present but empty in over clear the copy's stops.
GmvTextParaFormat GmvTextParaFormat::Merge(const GmvTextParaFormat& over) const {
    GmvTextParaFormat r(*this);
    const uint16_t m = over.presentMask_;
    if (m & Present_Align) r.SetAlignment(over.GetAlignment());
    if (m & Present_Display) r.SetDisplay(over.GetDisplay());
    if (m & Present_Bullet) r.SetBullet(over.IsBullet());
    if (m & Present_BlockIndent) r.SetBlockIndent(over.blockIndent_);
    if (m & Present_Indent) r.SetIndent(over.indent_);
    if (m & Present_Leading) r.SetLeading(over.leading_);
    if (m & Present_LeftMargin) r.SetLeftMargin(over.leftMargin_);
    if (m & Present_RightMargin) r.SetRightMargin(over.rightMargin_);
    if (m & Present_TabStops) {
        size_t n = 0;
        const uint32_t* stops = over.GetTabStops(&n);
        r.SetTabStops(stops, n);
    }
    return r;
}

GmvTextParaFormat GmvTextParaFormat::Intersect(const GmvTextParaFormat& other) const {
    // Starts from a default-constructed format and keeps only attributes present in both with
    // equal values.
    GmvTextParaFormat r;
    const uint16_t both = presentMask_ & other.presentMask_;
    if ((both & Present_Align) && GetAlignment() == other.GetAlignment()) r.SetAlignment(GetAlignment());
    if ((both & Present_Display) && GetDisplay() == other.GetDisplay()) r.SetDisplay(GetDisplay());
    if ((both & Present_Bullet) && IsBullet() == other.IsBullet()) r.SetBullet(IsBullet());
    if ((both & Present_BlockIndent) && blockIndent_ == other.blockIndent_) r.SetBlockIndent(blockIndent_);
    if ((both & Present_Indent) && indent_ == other.indent_) r.SetIndent(indent_);
    if ((both & Present_Leading) && leading_ == other.leading_) r.SetLeading(leading_);
    if ((both & Present_LeftMargin) && leftMargin_ == other.leftMargin_) r.SetLeftMargin(leftMargin_);
    if ((both & Present_RightMargin) && rightMargin_ == other.rightMargin_) r.SetRightMargin(rightMargin_);
    if ((both & Present_TabStops) && TabStopsEqual(other)) {
        size_t n = 0;
        const uint32_t* stops = GetTabStops(&n);
        r.SetTabStops(stops, n);
    }
    return r;
}

bool GmvTextParaFormat::TabStopsEqual(const GmvTextParaFormat& other) const {
    size_t na = 0, nb = 0;
    const uint32_t* a = GetTabStops(&na);
    const uint32_t* b = other.GetTabStops(&nb);
    // Counts and contents must match, and two empty lists compare equal.
    return na == nb && (na == 0 || std::memcmp(a, b, na * sizeof(uint32_t)) == 0);
}

bool GmvTextParaFormat::operator==(const GmvTextParaFormat& other) const {
    // Comparing the masks also compares the packed alignment, display and bullet values.
    return presentMask_ == other.presentMask_ && blockIndent_ == other.blockIndent_ && indent_ == other.indent_ &&
           leading_ == other.leading_ && leftMargin_ == other.leftMargin_ && rightMargin_ == other.rightMargin_ &&
           TabStopsEqual(other);
}

uint32_t GmvTextParaFormat::HashValue() const {
    GmvTextFormatHash h;
    // Hashes the same fields operator== compares, so equal formats hash equal.
    h.Add(presentMask_);
    h.Add(blockIndent_);
    h.Add(uint16_t(indent_));
    h.Add(uint16_t(leading_));
    h.Add(leftMargin_);
    h.Add(rightMargin_);
    size_t n = 0;
    const uint32_t* stops = GetTabStops(&n);
    for (size_t i = 0; i < n; ++i) h.Add(stops[i]);
    return h.Get();
}
