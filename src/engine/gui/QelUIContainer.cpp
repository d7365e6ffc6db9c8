/*
 * Keeps child controls in two structures: m_Children owns them (RemoveChild and DeleteAllChildren
 * delete them), while the five layer lists fix drawing and input order. AddChild files a child
 * into a layer by its own layer number, and removal or detaching unlinks it from both. Render
 * steps the fade, then draws layers 5 down to 1 and each layer from back to front. OnMessage tries
 * the container's own handlers first, then the children in the reverse of drawing order. Dragging,
 * alignment and focus act on this container's rectangle and pass the moves and focus on to the
 * layered children.
 */
#include "engine/gui/QelUIContainer.h"

#include <algorithm>

#include "engine/gui/QelGUIRootContainer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"
#include "platform/window/WinMessages.h"

namespace {
// The coordinates of a mouse message: the low and the high 16-bit halves, sign-extended.
int32_t LowX(intptr_t lparam) { return int16_t(uint16_t(uintptr_t(lparam) & 0xFFFF)); }
int32_t HighY(intptr_t lparam) { return int16_t(uint16_t((uintptr_t(lparam) >> 16) & 0xFFFF)); }
}  // namespace

bool QelUILayer::Holds(const QelControl* c) const {
    return std::find(m_List.begin(), m_List.end(), c) != m_List.end();
}

// Removes only the first match and reports whether there was one, so callers can stop at the first
// layer that held the control.
bool QelUILayer::Unlink(const QelControl* c) {
    auto it = std::find(m_List.begin(), m_List.end(), c);
    if (it == m_List.end()) return false;
    m_List.erase(it);
    return true;
}

void QelControl::Show() {
    SetEnabled(true);
    SetVisible(true);
    Activate();
}

void QelControl::Hide() {
    SetEnabled(false);
    SetVisible(false);
}

// Shifts all four edges by the same amount, so the size never changes.
void QelControl::MoveBy(int32_t dx, int32_t dy) {
    m_Rect.left += dx;
    m_Rect.right += dx;
    m_Rect.top += dy;
    m_Rect.bottom += dy;
}

QelUIContainer::QelUIContainer() {
    // Marking the kind lets a parent's AddChild read this container's own layer number instead of
    // putting it in layer 4.
    m_nKind = kContainerKind;
    for (int32_t n = kFirstLayer; n <= kLastLayer; ++n) m_Layers.emplace(n, std::make_unique<QelUILayer>());
}

QelUIContainer::~QelUIContainer() {
    DeleteAllChildren();
    m_Layers.clear();
}

// Any number outside 1 to 5 gives nullptr.
QelUILayer* QelUIContainer::Layer(int32_t number) const {
    auto it = m_Layers.find(number);
    return it == m_Layers.end() ? nullptr : it->second.get();
}

// There is no duplicate check, so adding the same control twice gives two entries. The child goes
// to the back of its layer, beneath the controls already there. A container whose layer number has
// no layer is still owned and S_OK is returned, but it is never drawn and never gets messages.
int32_t QelUIContainer::AddChild(QelControl* child) {
    if (!child) return E_FAIL;
    child->SetParent(this);
    m_Children.push_back(child);
    const int32_t layer = child->GetKind() == kContainerKind ? static_cast<QelUIContainer*>(child)->GetLayer()
                                                             : kDefaultLayer;
    if (QelUILayer* l = Layer(layer)) l->Elements().push_back(child);
    return S_OK;
}

int32_t QelUIContainer::RemoveChild(QelControl* child) {
    // E_FAIL for a control this container does not own; such a control is neither unlinked nor
    // deleted.
    if (!child) return E_FAIL;
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it == m_Children.end()) return E_FAIL;
    m_Children.erase(it);
    // A child that no layer holds (a container of a layer number outside 1 to 5) is let go
    // the same way as any other, so that it does not leak.
    for (auto& [number, layer] : m_Layers)
        if (layer->Unlink(child)) break;
    // Dropping the focus pointer before the delete keeps it from pointing at freed memory.
    if (m_pFocusedChild == child) m_pFocusedChild = nullptr;
    child->KillFocus();
    delete child;
    return S_OK;
}

// Depth first: each child is tested before its descendants, and the first match in m_Children
// order is returned.
QelControl* QelUIContainer::FindChildByName(const std::u16string& name, bool descend) const {
    for (QelControl* c : m_Children) {
        if (c->GetName() == name) return c;
        if (descend && c->IsContainer())
            if (QelControl* found = static_cast<QelUIContainer*>(c)->FindChildByName(name, true)) return found;
    }
    return nullptr;
}

// Looks only at direct children and does not delete; ownership passes to the caller.
QelControl* QelUIContainer::DetachChildByName(const std::u16string& name) {
    auto it = std::find_if(m_Children.begin(), m_Children.end(), [&](QelControl* c) { return c->GetName() == name; });
    if (it == m_Children.end()) return nullptr;
    QelControl* child = *it;
    m_Children.erase(it);
    if (m_pFocusedChild == child) m_pFocusedChild = nullptr;
    child->KillFocus();
    for (auto& [number, layer] : m_Layers)
        if (layer->Unlink(child)) break;
    return child;
}

void QelUIContainer::DeleteAllChildren() {
    // Emptying m_Children, the layers and the focus pointer before deleting leaves no deleted
    // control reachable from this container.
    std::vector<QelControl*> children;
    children.swap(m_Children);
    for (auto& [number, layer] : m_Layers) layer->Elements().clear();
    m_pFocusedChild = nullptr;
    for (QelControl* c : children) delete c;
}

void QelUIContainer::SetLayer(int32_t layer) {
    QelUIContainer* parent = m_pParent;
    // Detaching and adding again is what moves this container into the new layer's list, at its
    // back. Otherwise only the number is stored.
    if (parent && parent->DetachChildByName(m_strName) == this) {
        m_nLayer = layer;
        parent->AddChild(this);
        return;
    }
    m_nLayer = layer;
}

void QelUIContainer::StartFadeIn(uint32_t durationMs) { StartFade(kFadeIn, durationMs); }

void QelUIContainer::StartFade(FadeMode mode, uint32_t durationMs) {
    m_nFadeDuration = durationMs;
    m_nFadeElapsed = 0;
    m_nFadeMode = mode;
    m_nFadeLastTick = plat::GetTickCount();
}

// The finished flag is cleared on every step, so IsFadeOutFinished is true only from the step that
// ends a fade-out until the next step.
void QelUIContainer::StepFade() {
    if (m_bFadeOutFinished) m_bFadeOutFinished = 0;
    if (m_nFadeDuration == 0 || m_nFadeMode == kFadeNone) return;
    const uint32_t now = plat::GetTickCount();
    // Unsigned subtraction gives the right elapsed time even when the tick count wraps past 2^32.
    m_nFadeElapsed += now - m_nFadeLastTick;
    m_nFadeLastTick = now;
    double t = double(m_nFadeElapsed) / double(m_nFadeDuration);
    if (t > 1.0) t = 1.0;
    // t is the fraction of the whole duration, but it is applied to the gap that is left, so the
    // alpha does not move linearly. From 255 toward 0 over 1000 ms: at 250 ms, 255 − 255×0.25 =
    // 191.25 truncates to 191; at 500 ms, 191 − 191×0.5 = 95.5 gives 95; once t reaches 1 the
    // alpha equals the target.
    m_nAlpha = uint32_t(int64_t(double(m_nAlpha) + (double(m_nTargetAlpha) - double(m_nAlpha)) * t));
    if (t == 1.0) {
        m_nFadeDuration = 0;
        m_nFadeElapsed = 0;
        // A fade-in ends at 255 whatever the target; a fade-out ends hidden, with the alpha left
        // at the target.
        if (m_nFadeMode == kFadeIn) {
            m_nAlpha = 255;
        } else if (m_nFadeMode == kFadeOut) {
            Hide();
            m_bFadeOutFinished = 1;
        }
        m_nFadeMode = kFadeNone;
    }
}

void QelUIContainer::Render(plat::d3d::Device* device) {
    // A hidden container is still drawn while a fade is running.
    if (!IsVisible() && m_nFadeMode == kFadeNone) return;
    StepFade();
    // The alpha goes into the top byte of the texture factor, for example 128 becomes 0x80000000.
    if (device) device->SetRenderState(plat::d3d::RS_TEXTUREFACTOR, m_nAlpha << 24);
    // Layer 5 is drawn first and layer 1 last, and within a layer the back element is drawn first,
    // so the front of layer 1 ends up on top.
    for (int32_t n = kLastLayer; n >= kFirstLayer; --n) {
        QelUILayer* layer = Layer(n);
        if (!layer) continue;
        auto& list = layer->Elements();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->IsVisible()) (*it)->Render(device);
    }
}

void QelUIContainer::OnLostDevice() {
    // Reaches only layered children; an owned child that sits in no layer gets no device calls.
    ForEachLayered([](QelControl* c) { c->OnLostDevice(); });
}

void QelUIContainer::OnResetDevice() {
    ForEachLayered([](QelControl* c) { c->OnResetDevice(); });
}

void QelUIContainer::MoveBy(int32_t dx, int32_t dy) {
    QelControl::MoveBy(dx, dy);
    ForEachLayered([&](QelControl* c) { c->MoveBy(dx, dy); });
    // The drag rectangle is in the same coordinates as the control rectangle and moves with it
    // only for a movable container.
    if (IsMovable()) {
        m_DragRect.left += dx;
        m_DragRect.right += dx;
        m_DragRect.top += dy;
        m_DragRect.bottom += dy;
    }
}

void QelUIContainer::SetPosition(int32_t x, int32_t y) {
    // Alignment can replace the requested point. For example, code 7 with an 800×600 back buffer
    // and a 200×100 container gives (600, 500). The default code 17 keeps (x, y).
    Align(&x, &y);
    MoveBy(x - m_Rect.left, y - m_Rect.top);
}

void QelUIContainer::SetFocus() {
    m_bFocused = 1;
    // The focus is passed on only if the remembered child is still in a layer.
    if (!m_pFocusedChild) return;
    for (auto& [number, layer] : m_Layers)
        if (layer->Holds(m_pFocusedChild)) {
            m_pFocusedChild->SetFocus();
            return;
        }
}

void QelUIContainer::KillFocus() {
    m_bFocused = 0;
    if (!m_pFocusedChild) return;
    for (auto& [number, layer] : m_Layers)
        if (layer->Holds(m_pFocusedChild)) {
            m_pFocusedChild->KillFocus();
            return;
        }
}

void QelUIContainer::BringToFront(QelControl* child) {
    if (!child || !child->IsFocusable()) return;
    // Clicking the already focused child refreshes its focus without reordering anything.
    if (child == m_pFocusedChild) {
        child->SetFocus();
        return;
    }
    for (auto& [number, layer] : m_Layers)
        if (layer->Unlink(child)) {
            layer->Elements().push_front(child);
            break;
        }
    if (m_pFocusedChild) m_pFocusedChild->KillFocus();
    child->SetFocus();
    m_pFocusedChild = child;
}

bool QelUIContainer::OnMessage(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!IsVisible() || !IsEnabled()) return false;
    // Coordinates are unpacked for every message, but only the mouse cases use them.
    const int32_t x = LowX(lparam), y = HighY(lparam);
    const bool inside = Contains(x, y);
    if (m_nLayer != 0 && inside)
        if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->ApplyCurrentCursor();
    // The filter can veto a message before the container's own handlers or the children see it.
    if (m_pFilter && !m_pFilter(this, message, wparam, lparam)) return false;
    bool handled = false;
    switch (message) {
        case plat::WM_MOUSEMOVE: handled = OnMouseMove(wparam, x, y); break;
        case plat::WM_LBUTTONDOWN: handled = OnLButtonDown(wparam, x, y); break;
        case plat::WM_LBUTTONUP: handled = OnLButtonUp(wparam, x, y); break;
        case plat::WM_LBUTTONDBLCLK: handled = OnLButtonDblClk(wparam, x, y); break;
        case plat::WM_RBUTTONDOWN: handled = OnRButtonDown(wparam, x, y); break;
        case plat::WM_RBUTTONUP: handled = OnRButtonUp(wparam, x, y); break;
        default: break;
    }
    if (handled) return true;
    // Layers are asked in ascending order, each front to back, which is the reverse of drawing
    // order, so the topmost control answers first.
    for (auto& [number, layer] : m_Layers) {
        // A child may change the layers while it handles the message; walk a copy.
        const std::list<QelControl*> list = layer->Elements();
        for (QelControl* c : list)
            if (c->OnMessage(window, message, wparam, lparam)) return true;
    }
    // When no child takes it, a click inside a pointer-claiming container is consumed and
    // activates the container, and a move inside is swallowed. Other messages fall through.
    if (m_nLayer != 0 && m_bClaimsPointer && inside) {
        switch (message) {
            case plat::WM_LBUTTONDOWN:
            case plat::WM_LBUTTONUP:
            case plat::WM_RBUTTONDOWN:
            case plat::WM_RBUTTONUP: Activate(); return true;
            case plat::WM_MOUSEMOVE: return true;
            default: break;
        }
    }
    return false;
}

bool QelUIContainer::OnLButtonDown(uintptr_t, int32_t x, int32_t y) {
    if (!IsMovable()) return false;
    // The test is half-open: with a drag rectangle of (10, 10, 110, 30), x = 110 does not start a
    // drag.
    if (!(m_DragRect.left <= x && x < m_DragRect.right && m_DragRect.top <= y && y < m_DragRect.bottom)) return false;
    m_nDragX = x;
    m_nDragY = y;
    m_bDragging = 1;
    Activate();
    return true;
}

bool QelUIContainer::OnMouseMove(uintptr_t, int32_t x, int32_t y) {
    // Both flags must be set. Dragging from (50, 20) to (53, 25) calls MoveBy(3, 5), which also
    // moves the drag rectangle along.
    if (!m_bDragging || !m_bDraggable) return false;
    MoveBy(x - m_nDragX, y - m_nDragY);
    m_nDragX = x;
    m_nDragY = y;
    return true;
}

bool QelUIContainer::OnLButtonUp(uintptr_t, int32_t, int32_t) {
    if (!m_bDragging) return false;
    m_bDragging = 0;
    m_nDragX = 0;
    m_nDragY = 0;
    return true;
}

void QelUIContainer::Align(int32_t* px, int32_t* py) const {
    // Without a render window, W and H stay 0 and every code aligns against a 0×0 screen.
    uint32_t W = 0, H = 0;
    if (QelRender* render = QelRender::GetInstance())
        if (QelRenderWindow* window = render->GetDefaultWindow()) {
            W = window->GetPresentParameters().BackBufferWidth;
            H = window->GetPresentParameters().BackBufferHeight;
        }
    const int32_t w = Width(), h = Height();
    const int32_t w2 = w / 2, h2 = h / 2;
    const int32_t x = *px, y = *py;
    const int32_t cx = int32_t(W / 2) - w2;
    int32_t X = x, Y = y;
    switch (m_nAlignment) {
        case 0: X = x; Y = 0; break;
        case 1: X = x; Y = int32_t(H) - h; break;
        case 2: X = 0; Y = y; break;
        case 3: X = int32_t(W) - w; Y = y; break;
        case 4: X = 0; Y = 0; break;
        case 5: X = int32_t(W) - w; Y = 0; break;
        case 6: X = 0; Y = int32_t(H) - h; break;
        case 7: X = int32_t(W) - w; Y = int32_t(H) - h; break;
        case 8: X = cx; Y = 0; break;
        case 9: X = cx; Y = int32_t(H) - h; break;
        case 10: X = 0; Y = int32_t(H / 2) - h2; break;
        case 11: X = int32_t(W) - w; Y = int32_t(H / 2) - h2; break;
        case 12: X = cx; Y = int32_t(H / 2) - h2; break;
        case 13: X = cx; Y = int32_t(H / 4) - h2; break;
        // The quarter is taken before multiplying. For H = 600 and h = 100 this gives 3×150 − 50 =
        // 400; code 12 gives 300 − 50 = 250.
        case 14: X = cx; Y = int32_t(3 * (H / 4)) - h2; break;
        case 15: X = cx; Y = int32_t(H / 8) - h2; break;
        case 16: X = cx; Y = int32_t(7 * (H / 8)) - h2; break;
        // Codes outside 0 to 16 leave the point as given.
        default: break;
    }
    *px = X;
    *py = Y;
}
