/*
 * State setters write bits into m_nFlags through SetFlag, and the four style setters write
 * m_nStyle through SetStyleBit. The numbered comments give each virtual's position in the
 * declaration order. Every input handler returns false unless overridden, so a subclass overrides
 * only the input it takes. A new control starts visible, enabled, focusable and draggable but
 * unfocused, with an empty rectangle at the origin, and counts as a container only if its kind is
 * above 21.
 */
#pragma once
// The engine's own screen-space interface elements, apart from the interface movies: a
// named rectangle with visibility, enable, focus and drag state and a fixed table of
// virtual input handlers. Containers (QelUIContainer) own children in five layers.
//
// Nothing here locks or logs: the owner of the tree (the GUI root, the name-pad container)
// holds its own lock around every call.
#include <cstdint>
#include <string>

#include "platform/window/WinTypes.h"

namespace plat::d3d {
class Device;
}
class QelUIContainer;
using plat::HWND;
using plat::RECT;

class QelControl {
public:
    // Any kind above this one is a container (the search by name descends only into those).
    static constexpr int32_t kLastPlainKind = 21;
    static constexpr int32_t kContainerKind = 22;

    // Bit 0x4 is unassigned. Only visible, enabled and movable have readers in this header; the
    // other bits are only stored.
    enum Flag : uint32_t {
        kVisible = 0x1,
        kEnabled = 0x2,
        kMovable = 0x8,
        kFlag10 = 0x10,
        kFlag20 = 0x20,
        kFlag40 = 0x40,
        kFlag80 = 0x80,
        kFlag100 = 0x100,
        kFlag200 = 0x200,
        kFlag400 = 0x400,
        kFlag800 = 0x800,
    };
    // Answers whether the control may handle the message.
    using MessageFilter = bool (*)(QelControl* control, uint32_t message, uintptr_t wparam, intptr_t lparam);

    QelControl() = default;
    // 0
    virtual ~QelControl() = default;
    QelControl(const QelControl&) = delete;
    QelControl& operator=(const QelControl&) = delete;

    // 1
    virtual void Render(plat::d3d::Device* device) = 0;
    // 2
    virtual void Hook2() {}
    // 3, 4
    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}
    // 5 to 7
    virtual void Show();
    virtual void Hide();
    virtual void Activate() {}
    // 8
    virtual void MoveBy(int32_t dx, int32_t dy);
    // 9
    virtual bool OnMessage(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) { return false; }
    // 10 to 12
    virtual bool OnInputHook10(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnInputHook11(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnInputHook12(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 13 to 15
    virtual bool OnLButtonDblClk(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnLButtonDown(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnLButtonUp(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 16 to 18
    virtual bool OnInputHook16(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnInputHook17(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnInputHook18(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 19
    virtual bool OnMouseMove(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 20, 21
    virtual bool OnInputHook20(uintptr_t a, uintptr_t b, int32_t x, int32_t y) { return false; }
    virtual bool OnInputHook21(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 22, 23
    virtual bool OnRButtonDown(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    virtual bool OnRButtonUp(uintptr_t wparam, int32_t x, int32_t y) { return false; }
    // 24 to 26
    virtual void SetText(const std::u16string& text) { m_strText = text; }
    // SetPosition turns an absolute position into a relative move. For example, a rect whose left
    // is 10 and top is 20, given SetPosition(50, 30), calls MoveBy(40, 10).
    virtual void SetPosition(int32_t x, int32_t y) { MoveBy(x - m_Rect.left, y - m_Rect.top); }
    // Returns a copy of the stored text.
    virtual std::u16string GetText() const { return m_strText; }
    // 27
    virtual bool Hook27() { return false; }
    // 28, 29
    virtual void SetFocus() { m_bFocused = 1; }
    virtual void KillFocus() { m_bFocused = 0; }
    // 30 to 40
    virtual void SetVisible(bool on) { SetFlag(kVisible, on); }
    virtual void SetEnabled(bool on) { SetFlag(kEnabled, on); }
    virtual void SetFlag10(bool on) { SetFlag(kFlag10, on); }
    virtual void SetFlag400(bool on) { SetFlag(kFlag400, on); }
    virtual void SetFlag20(bool on) { SetFlag(kFlag20, on); }
    virtual void SetFlag40(bool on) { SetFlag(kFlag40, on); }
    virtual void SetFlag80(bool on) { SetFlag(kFlag80, on); }
    virtual void SetFlag100(bool on) { SetFlag(kFlag100, on); }
    virtual void SetMovable(bool on) { SetFlag(kMovable, on); }
    virtual void SetFlag200(bool on) { SetFlag(kFlag200, on); }
    virtual void SetFlag800(bool on) { SetFlag(kFlag800, on); }
    // 41 to 44: `only` makes the style exactly the bit, otherwise the bit is added.
    virtual void SetStyle8(bool only) { SetStyleBit(0x8, only); }
    virtual void SetStyle2(bool only) { SetStyleBit(0x2, only); }
    virtual void SetStyle1(bool only) { SetStyleBit(0x1, only); }
    virtual void SetStyle4(bool only) { SetStyleBit(0x4, only); }
    // 45
    virtual void Hook45(uintptr_t) {}

    int32_t GetKind() const { return m_nKind; }
    // kContainerKind (22) is the lowest kind for which this is true.
    bool IsContainer() const { return m_nKind > kLastPlainKind; }
    const std::u16string& GetName() const { return m_strName; }
    void SetName(const std::u16string& name) { m_strName = name; }
    uint32_t GetFlags() const { return m_nFlags; }
    bool IsVisible() const { return (m_nFlags & kVisible) != 0; }
    bool IsEnabled() const { return (m_nFlags & kEnabled) != 0; }
    bool IsMovable() const { return (m_nFlags & kMovable) != 0; }
    QelUIContainer* GetParent() const { return m_pParent; }
    void SetParent(QelUIContainer* parent) { m_pParent = parent; }
    void SetMessageFilter(MessageFilter filter) { m_pFilter = filter; }
    bool IsFocused() const { return m_bFocused != 0; }
    uint32_t GetStyle() const { return m_nStyle; }
    bool IsFocusable() const { return m_bFocusable != 0; }
    void SetFocusable(bool on) { m_bFocusable = on ? 1 : 0; }
    bool IsDragging() const { return m_bDragging != 0; }
    void SetDraggable(bool on) { m_bDraggable = on ? 1 : 0; }
    const RECT& GetRect() const { return m_Rect; }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { m_Rect = {left, top, right, bottom}; }
    // Width and Height are not clamped, so a rect with right below left gives a negative width.
    int32_t Width() const { return m_Rect.right - m_Rect.left; }
    int32_t Height() const { return m_Rect.bottom - m_Rect.top; }
    // The test is half-open. For example, the rect {0, 0, 100, 50} contains (0, 0) and (99, 49)
    // but not (100, 10). An empty rect contains no point.
    bool Contains(int32_t x, int32_t y) const {
        return m_Rect.left <= x && x < m_Rect.right && m_Rect.top <= y && y < m_Rect.bottom;
    }

protected:
    // Only the given bit changes; all other flags are kept.
    void SetFlag(uint32_t bit, bool on) { m_nFlags = on ? (m_nFlags | bit) : (m_nFlags & ~bit); }
    void SetStyleBit(uint32_t bit, bool only) { m_nStyle = only ? bit : (m_nStyle | bit); }

    int32_t m_nKind = 0;
    std::u16string m_strName;
    std::u16string m_strText;
    // New controls start visible and enabled, with no other flag set.
    uint32_t m_nFlags = kVisible | kEnabled;
    QelUIContainer* m_pParent = nullptr;
    MessageFilter m_pFilter = nullptr;
    uint8_t m_bFocused = 0;
    uint32_t m_nStyle = 0;
    uint8_t m_bFocusable = 1;
    int32_t m_nDragX = 0;
    int32_t m_nDragY = 0;
    uint8_t m_bDragging = 0;
    uint8_t m_bDraggable = 1;
    RECT m_Rect{0, 0, 0, 0};
};
