#pragma once
// The paragraph format: alignment, margins, indents, leading, tab stops, bullet and the
// style-sheet display mode, each with its presence bit. Indents, margins, leading and tab
// stops are held as given (pixels). Shared like the character format, with a plain count.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GmvTextParaFormat : public GRefCountNTSImpl {
public:
    enum : uint16_t {
        Present_Align = 0x0001,
        Present_BlockIndent = 0x0002,
        Present_Indent = 0x0004,
        Present_Leading = 0x0008,
        Present_LeftMargin = 0x0010,
        Present_RightMargin = 0x0020,
        Present_TabStops = 0x0040,
        Present_Bullet = 0x0080,
        Present_Display = 0x0100,
        Align_Mask = 0x0600,
        Align_Shift = 9,
        Display_Mask = 0x1800,
        Display_Shift = 11,
        Bullet_Value = 0x8000,
    };
    enum Align { Align_Left = 0, Align_Right = 1, Align_Justify = 2, Align_Center = 3 };
    enum Display { Display_Inline = 0, Display_Block = 1, Display_None = 2 };

    GmvTextParaFormat() = default;
    GmvTextParaFormat(const GmvTextParaFormat& other);
    ~GmvTextParaFormat() override;
    GmvTextParaFormat& operator=(const GmvTextParaFormat& other);

    // Every value 0, no stops, no bullet, alignment left and present; the display mode and
    // its presence bit stay.
    void InitDefaults();

    uint16_t GetPresentMask() const { return presentMask_; }
    bool IsPresent(uint16_t bits) const { return (presentMask_ & bits) == bits; }

    Align GetAlignment() const { return Align((presentMask_ & Align_Mask) >> Align_Shift); }
    void SetAlignment(Align align);
    void ClearAlignment();
    Display GetDisplay() const { return Display((presentMask_ & Display_Mask) >> Display_Shift); }
    void SetDisplay(Display display);
    void ClearDisplay();

    uint16_t GetBlockIndent() const { return blockIndent_; }
    void SetBlockIndent(uint16_t v) { blockIndent_ = v; presentMask_ |= Present_BlockIndent; }
    void ClearBlockIndent() { blockIndent_ = 0; presentMask_ &= uint16_t(~Present_BlockIndent); }
    int16_t GetIndent() const { return indent_; }
    void SetIndent(int16_t v) { indent_ = v; presentMask_ |= Present_Indent; }
    void ClearIndent() { indent_ = 0; presentMask_ &= uint16_t(~Present_Indent); }
    int16_t GetLeading() const { return leading_; }
    void SetLeading(int16_t v) { leading_ = v; presentMask_ |= Present_Leading; }
    void ClearLeading() { leading_ = 0; presentMask_ &= uint16_t(~Present_Leading); }
    uint16_t GetLeftMargin() const { return leftMargin_; }
    void SetLeftMargin(uint16_t v) { leftMargin_ = v; presentMask_ |= Present_LeftMargin; }
    void ClearLeftMargin() { leftMargin_ = 0; presentMask_ &= uint16_t(~Present_LeftMargin); }
    uint16_t GetRightMargin() const { return rightMargin_; }
    void SetRightMargin(uint16_t v) { rightMargin_ = v; presentMask_ |= Present_RightMargin; }
    void ClearRightMargin() { rightMargin_ = 0; presentMask_ &= uint16_t(~Present_RightMargin); }

    // True only when the bullet is present and on.
    bool IsBullet() const { return (presentMask_ & (Present_Bullet | Bullet_Value)) == (Present_Bullet | Bullet_Value); }
    void SetBullet(bool on);
    void ClearBullet() { presentMask_ &= uint16_t(~(Present_Bullet | Bullet_Value)); }

    // The positions and their count (null and 0 when there are none).
    const uint32_t* GetTabStops(size_t* count) const;
    size_t GetTabStopsCount() const { return tabStops_ ? tabStops_[0] : 0; }
    // A null or empty array clears the stops.
    void SetTabStops(const uint32_t* stops, size_t count);
    // Room for n stops (all 0) for the caller to fill with SetTabStop.
    void SetTabStopsNum(size_t n);
    void SetTabStop(size_t index, uint32_t position);
    void ClearTabStops();

    // This format with every field that `over` has taken from `over`.
    GmvTextParaFormat Merge(const GmvTextParaFormat& over) const;
    // The fields present and equal in both.
    GmvTextParaFormat Intersect(const GmvTextParaFormat& other) const;

    bool operator==(const GmvTextParaFormat& other) const;
    bool operator!=(const GmvTextParaFormat& other) const { return !(*this == other); }
    uint32_t HashValue() const;

private:
    bool TabStopsEqual(const GmvTextParaFormat& other) const;
    void FreeTabStops();

    uint32_t* tabStops_ = nullptr;  // [count, stop 1 .. stop n], in the global heap
    uint16_t blockIndent_ = 0;
    int16_t indent_ = 0;
    int16_t leading_ = 0;
    uint16_t leftMargin_ = 0;
    uint16_t rightMargin_ = 0;
    uint16_t presentMask_ = 0;
};
