// Clip events of the mouse and keys reaching every clip of a level.
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"

bool GmvSprite::DispatchMouseEvent(const GmvEventDesc& event) {
    AddRef();
    if (event.id == GmvEvent_MouseMove && root_ && root_->GetDrag().character) {
        float x = 0, y = 0;
        uint32_t buttons = 0;
        if (root_->GetMouseState(0, &x, &y, &buttons)) FollowDrag(x, y);
    }
    displayList_.PropagateBackwards(event);
    const bool handled = HandleEvent(event);
    Release();
    return handled;
}

bool GmvSprite::DispatchKeyEvent(const GmvEventDesc& event, int* handledMask) {
    AddRef();
    displayList_.PropagateForward(event, handledMask);
    const bool handled = HandleKeyEvent(event, handledMask);
    Release();
    return handled;
}

bool GmvSprite::HandleKeyEvent(const GmvEventDesc& event, int* handledMask) {
    const bool handled = HandleEvent(event);
    if (event.id != GmvEvent_KeyDown) return handled;
    if (handledMask && !(*handledMask & 1)) {
        if (HandleEvent(GmvEventDesc::KeyPressOf(event))) *handledMask |= 1;
    }
    // Enter or Space on the clip that has the keyboard focus presses it as a button.
    constexpr int kOptionKeyboardPress = 26;
    if (root_ && root_->GetFocusedCharacter() == this && root_->HasFlag(MovieImpl::Flag_FocusRectShown) &&
        (event.keyCode == 13 || event.keyCode == 32) &&
        (QueryFocusRect() || ((root_->flags >> kOptionKeyboardPress) & 3u) == 1)) {
        AddRef();
        HandleButtonEvent(GmvEventDesc(GmvEvent_Press));
        HandleButtonEvent(GmvEventDesc(GmvEvent_Release));
        Release();
    }
    return handled;
}

int GmvSprite::QueryCursorType() const {
    // Finding the button handlers looks members up, which is not a const operation.
    auto* self = const_cast<GmvSprite*>(this);
    if (level_ >= 0 || !HasFlag(Flag_Enabled) || !self->ActsAsButton()) return GmvCursor_Arrow;
    if (HasFlag(Flag_UseHandCursorDefined) && !HasFlag(Flag_UseHandCursor)) return GmvCursor_Arrow;
    return GmvCursor_Hand;
}
