// The movie root's input: event records from the host queued until the next tick, pointer
// positions and buttons, and the tick's input step that turns them into clip events, key
// and mouse listener calls and button events.
#include <cmath>

#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvHostEventHandler.h"
#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvTextFieldMembers.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASScriptObject.h"

// Maps a window point into stage space by scale, then offset, then a factor of 20, the same factor
// QueryMouse divides back out. For example, scaleX 2, offsetX 5 and x 10 give (20 + 5) × 20 = 500.
// Only x is checked for the no-position marker, and y is then passed through unchanged too.
GPoint<float> GmvMovieRoot::WindowToStage(float x, float y) const {
    // A button or wheel record without a position keeps its marker.
    if (x == GmvInputRing::kNoPosition) return GPoint<float>{x, y};
    return GPoint<float>{(mapping_.scaleX * x + mapping_.offsetX) * 20.0f,
                         (mapping_.scaleY * y + mapping_.offsetY) * 20.0f};
}

// Answers 0 when the event is dropped, 3 when a record was queued for ProcessInput, and 1 for a
// focus gain. Input method events answer whatever the controller or the Korean handler answers.
// While the movie lacks focus, every event but SetFocus is dropped before anything else happens.
uint32_t GmvMovieRoot::DeliverEvent(const GmvInputEvent& e) {
    if (!HasFlag(Flag_HasFocus) && e.type != GmvInputEvent::SetFocus) return 0;
    // Lock toggles are refreshed only when some modifier bit is set, so an event with a zero
    // modifier mask leaves NumLock, CapsLock and ScrollLock as they were.
    if (e.modifiers) {
        keys_.SetToggled(GmvKeyStateTable::kNumLock, (e.modifiers & GmvInputEvent::Mod_NumLock) != 0);
        keys_.SetToggled(GmvKeyStateTable::kCapsLock, (e.modifiers & GmvInputEvent::Mod_CapsLock) != 0);
        keys_.SetToggled(GmvKeyStateTable::kScrollLock, (e.modifiers & GmvInputEvent::Mod_ScrollLock) != 0);
    }
    switch (e.type) {
    case GmvInputEvent::MouseMove:
        // Pointers at or beyond pointerCount_ are dropped, so queued records only ever name active
        // pointers.
        if (e.pointer >= pointerCount_) return 0;
        input_.AddPointerPosition(e.pointer, WindowToStage(e.x, e.y));
        return 3;
    case GmvInputEvent::MouseDown:
    case GmvInputEvent::MouseUp:
        // Only buttons 0 to 15 fit the 16-bit mask; for example, button 3 becomes mask 8. Higher
        // buttons are rejected rather than shifted out of range.
        if (e.pointer >= pointerCount_ || e.button > 15) return 0;
        input_.AddPointerButton(e.pointer, WindowToStage(e.x, e.y), uint16_t(1u << e.button),
                                e.type == GmvInputEvent::MouseUp);
        return 3;
    case GmvInputEvent::MouseWheel:
        if (e.pointer >= pointerCount_) return 0;
        input_.AddPointerWheel(e.pointer, WindowToStage(e.x, e.y), e.wheelDelta);
        return 3;
    case GmvInputEvent::KeyDown:
        // The key table is updated at once, while the queued record is turned into clip and
        // listener events only on the next ProcessInput.
        keys_.SetKeyDown(int(e.keyCode), e.characterByte, e.modifiers);
        input_.AddKey(uint16_t(e.keyCode), e.characterByte, e.modifiers, true, e.wideCharacter);
        // A printable key also queues a character; control codes below 32 and 127 do not. Separate
        // Character events queue characters the same way.
        if (e.wideCharacter > 31 && e.wideCharacter != 127) input_.AddCharacter(e.wideCharacter);
        return 3;
    case GmvInputEvent::KeyUp:
        keys_.SetKeyUp(int(e.keyCode), e.characterByte, e.modifiers);
        input_.AddKey(uint16_t(e.keyCode), e.characterByte, e.modifiers, false, e.wideCharacter);
        return 3;
    case GmvInputEvent::SetFocus: {
        SetFlag(Flag_HasFocus, true);
        const GmvStateRef ime = FetchImeController();
        if (ime) static_cast<GmvImeController*>(ime.Get())->OnMovieFocus(this, true);
        return 1;
    }
    // Losing focus clears every key and, for each pointer, its buttons, position and cursor type
    // and the low five flag bits; the higher flag bits are kept. The IME controller is told after
    // the focus flag drops.
    case GmvInputEvent::KillFocus:
        keys_.Reset();
        for (Pointer& p : pointers_) {
            p.state.currentButtons = p.state.previousButtons = 0;
            p.position = GPoint<float>();
            p.cursorType = 0;
            p.flags &= uint8_t(~0x1F);
        }
        SetFlag(Flag_HasFocus, false);
        if (const GmvStateRef ime = FetchImeController())
            static_cast<GmvImeController*>(ime.Get())->OnMovieFocus(this, false);
        return 0;
    case GmvInputEvent::Character:
        input_.AddCharacter(e.keyCode);
        return 3;
    case GmvInputEvent::InputMethod: {
        // Without a controller only Korean input is composed, by the movie itself.
        const GmvStateRef ime = FetchImeController();
        return ime ? static_cast<GmvImeController*>(ime.Get())->HandleInputEvent(this, e) : HandleKoreanIMEEvent(e);
    }
    default:
        return 0;
    }
}

// Turns an absolute button mask into press and release records by comparing it with
// currentButtons, the state as of the last ProcessInput; records still queued are not counted.
// With recorded 0b01 and buttons 0b10, this queues a press of mask 2 and a release of mask 1. The
// position record goes first, and every button record carries the same point.
void GmvMovieRoot::FeedMouse(float x, float y, uint32_t buttons, uint32_t pointer) {
    if (pointer >= pointerCount_) return;
    const GPoint<float> at = WindowToStage(x, y);
    input_.AddPointerPosition(pointer, at);
    const uint32_t recorded = pointers_[pointer].state.currentButtons;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((buttons & mask) && !(recorded & mask)) input_.AddPointerButton(pointer, at, uint16_t(mask), false);
        if (!(buttons & mask) && (recorded & mask)) input_.AddPointerButton(pointer, at, uint16_t(mask), true);
    }
}

// Inverts WindowToStage. A zero scale is taken as 1 so the division stays finite. An out-of-range
// pointer leaves all outputs untouched, and null outputs are skipped.
void GmvMovieRoot::QueryMouse(uint32_t pointer, float* x, float* y, uint32_t* buttons) const {
    if (pointer >= pointerCount_) return;
    const Pointer& p = pointers_[pointer];
    const float sx = mapping_.scaleX != 0 ? mapping_.scaleX : 1.0f;
    const float sy = mapping_.scaleY != 0 ? mapping_.scaleY : 1.0f;
    if (x) *x = (p.position.x / 20.0f - mapping_.offsetX) / sx;
    if (y) *y = (p.position.y / 20.0f - mapping_.offsetY) / sy;
    if (buttons) *buttons = p.state.currentButtons;
}

bool GmvMovieRoot::GetMouseState(uint32_t pointer, float* xTwips, float* yTwips, uint32_t* buttons) const {
    // Pointers this root does not track fall back to the base services' answer.
    if (pointer >= pointerCount_) return GASRootServices::GetMouseState(pointer, xTwips, yTwips, buttons);
    *xTwips = pointers_[pointer].position.x;
    *yTwips = pointers_[pointer].position.y;
    *buttons = pointers_[pointer].state.currentButtons;
    return true;
}

// Tests levels from the last (top) down and stops at the first hit. A point outside a level's
// local bounds skips that level's finer test. Modes 0, 1 and 3 hit-test the local point with the
// mode passed on; mode 2 searches for a mouse target with the stage point instead. Any other mode
// never hits.
bool GmvMovieRoot::TestPoint(float x, float y, int testMode) {
    const GPoint<float> at = WindowToStage(x, y);
    for (size_t i = levels_.size(); i-- > 0;) {
        GmvSprite* level = levels_[i].sprite;
        GMatrix2D world;
        level->ComputeWorldMatrix(&world);
        GPoint<float> local;
        world.TransformByInverse(&local, at);
        GRect<float> bounds;
        level->ComputeBounds(&bounds, GMatrix2D());
        if (local.x < bounds.left || local.x > bounds.right || local.y < bounds.top || local.y > bounds.bottom)
            continue;
        bool hit = false;
        if (testMode == 0 || testMode == 1 || testMode == 3) hit = level->HitTestLocalPoint(local, uint32_t(testMode));
        else if (testMode == 2) hit = level->FindMouseTarget(at, false, nullptr) != nullptr;
        if (hit) return true;
    }
    return false;
}

// The record is copied first so that the offset is written into the stored copy, not into the
// caller's record.
void GmvMovieRoot::StartDrag(const DragRecord& drag) {
    drag_ = drag;
    StartDragOffset(&drag_, drag.lockCenter);
}

// The offset is the clip's position minus pointer 0's position in the parent's space, so the grab
// point stays under the pointer. For example, a clip at x 1000 with the pointer at 400 gives
// offsetX 600. lockCenter or a missing character leaves both offsets at zero; only pointer 0 is
// ever used.
void GmvMovieRoot::StartDragOffset(DragRecord* drag, bool lockCenter) {
    drag->offsetX = drag->offsetY = 0;
    GmvScriptCharacter* c = drag->character;
    if (lockCenter || !c) return;
    GPoint<float> p = pointers_[0].position;
    if (GmvCharacter* parent = c->GetParent()) {
        GMatrix2D world;
        parent->ComputeWorldMatrix(&world);
        world.TransformByInverse(&p, pointers_[0].position);
    }
    drag->offsetX = c->GetMatrix().GetX() - p.x;
    drag->offsetY = c->GetMatrix().GetY() - p.y;
}

// An explicitly set handler wins over the binding's state. Answers false when neither exists,
// which ResetInputState uses to stop early.
bool GmvMovieRoot::SendCursorEvent(const GmvCursorEvent& event) {
    GmvStateRef handler = hostEventHandler_;
    if (!handler && binding_) handler = binding_->FetchState(State_MovieRoot7);
    if (!handler) return false;
    static_cast<GmvHostEventHandler*>(handler.Get())->HandleEvent(this, event);
    return true;
}

// Bounded by the fixed ring size, not by pointerCount_. With the script cursor flag and extensions
// state 1, the script's setCursorType(type, pointer) is called even for an unchanged type;
// otherwise the host hears only of a change. Either way the new type is stored, even when no
// script function was found.
void GmvMovieRoot::SetCursorType(uint32_t pointer, int cursorType) {
    if (pointer >= GmvInputRing::kPointerCount) return;
    Pointer& p = pointers_[pointer];
    if (HasFlag(Flag_ScriptCursor) && globalScope && globalScope->GetExtensionsState() == 1) {
        // A script that replaced Mouse.setCursorType answers the cursor changes itself.
        GmvSprite* level0 = GetRoot();
        GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
        // A listener that is not a script object leaves the script path with nothing to call.
        auto* mouse = dynamic_cast<GASScriptObject*>(mouseListener_);
        GASScriptValue function;
        if (env && mouse && mouse->GetMember(env->GetContext(), env->GetStrings()->Intern("setCursorType"), &function) &&
            function.IsFunction()) {
            GASScriptValue args[2], result;
            args[0].SetNumber(double(cursorType));
            args[1].SetNumber(double(pointer));
            env->CallFunctionValue(function, mouse, &result, args, 2);
        }
    } else if (cursorType != p.cursorType) {
        GmvCursorEvent event;
        event.kind = GmvCursorEvent::SetCursorType;
        event.cursorType = cursorType;
        event.mouseIndex = pointer;
        SendCursorEvent(event);
    }
    p.cursorType = cursorType;
}

// Searches the topmost list first, from its last entry down, mapping the point into each entry's
// parent space. Then it searches the levels from the top down with the stage point as given. A hit
// that is not a script character does not end the search. Mode 1 asks FindMouseTarget to test all
// characters.
GmvScriptCharacter* GmvMovieRoot::FindTopmostEntity(const GPoint<float>& point, int mode,
                                                     const GmvCharacter* ignore) {
    const bool testAll = mode == 1;
    for (size_t i = topmost.GetSize(); i-- > 0;) {
        GmvCharacter* c = topmost[i];
        GPoint<float> local = point;
        if (GmvCharacter* parent = c->GetParent()) {
            GMatrix2D world;
            parent->ComputeWorldMatrix(&world);
            world.TransformByInverse(&local, point);
        }
        if (c == ignore) continue;
        GmvCharacter* hit = c->FindMouseTarget(local, testAll, ignore);
        if (hit && hit->IsScriptCharacter()) return static_cast<GmvScriptCharacter*>(hit);
    }
    for (size_t i = levels_.size(); i-- > 0;) {
        GmvCharacter* hit = levels_[i].sprite->FindMouseTarget(point, testAll, ignore);
        if (hit && hit->IsScriptCharacter()) return static_cast<GmvScriptCharacter*>(hit);
    }
    return nullptr;
}

GmvScriptCharacter* GmvMovieRoot::GetTopMostEntity(float xTwips, float yTwips, bool testAll) {
    return FindTopmostEntity(GPoint<float>{xTwips, yTwips}, testAll ? 1 : 0);
}

// Drains every queued record in order, then rechecks idle pointers, then applies the focus request
// gathered from focus keys, so focus moves only once all records are handled.
void GmvMovieRoot::ProcessInput() {
    GmvSprite* level0 = GetRoot();
    GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
    // Mask of the active pointers; for example, pointerCount_ 2 gives 0b11.
    const uint32_t used = (1u << pointerCount_) - 1;
    uint32_t served = 0;
    GmvScriptCharacter* focused = GetFocusedCharacter();
    if (focused) focused->AddRef();
    GmvFocusRequest request;
    GmvInputRecord r;
    while (input_.Pop(&r)) {
        if (r.kind == GmvInputRecord::Kind_Key) {
            // A key record with key code 0 only feeds character input to the focused character,
            // without key events, listeners or focus keys.
            if (r.keyCode == 0) {
                if (focused) focused->HandleCharInput(r.wideCharacter, 0);
                continue;
            }
            GmvEventDesc event(r.down ? GmvEvent_KeyDown : GmvEvent_KeyUp);
            event.keyCode = r.keyCode;
            event.asciiCode = r.characterByte;
            event.characterCode = r.wideCharacter;
            // Every level gets the key event from the top down; the handled result is not used to
            // stop the loop.
            for (size_t i = levels_.size(); i-- > 0;) {
                int handled = 0;
                levels_[i].sprite->DispatchKeyEvent(event, &handled);
            }
            keys_.NotifyListener(env, r.keyCode, r.characterByte, uint32_t(r.modifiers) | 0x80,
                                 r.down ? GmvKeyStateTable::Event_KeyDown : GmvKeyStateTable::Event_KeyUp);
            if (FocusOption(kOptionFocusKeys) != 1) ProcessFocusKey(r.keyCode, r.down ? 5 : 6, r.modifiers, &request);
            continue;
        }
        // Pointer records are bounded by the ring size; `served` marks each pointer that had a
        // record this tick.
        if (r.pointer >= GmvInputRing::kPointerCount) continue;
        Pointer& p = pointers_[r.pointer];
        served |= 1u << r.pointer;
        p.flags |= Pointer_Updated;
        uint32_t buttons = p.state.currentButtons;
        // Press and move records add their buttons and a release removes them. For example,
        // current 0b11 with a release of 0b01 leaves 0b10.
        if (r.pointerKind == GmvInputRecord::Press || r.pointerKind == GmvInputRecord::Move) buttons |= r.buttons;
        else if (r.pointerKind == GmvInputRecord::Release) buttons &= ~uint32_t(r.buttons);
        p.state.SetButtons(buttons);
        // A positionless record takes the last position, so it never counts as movement.
        if (r.position.x == GmvInputRing::kNoPosition) r.position = p.position;
        // Movement compares truncated coordinates: 100.4 to 100.9 is not a move, but 100.9 to
        // 101.0 is.
        const bool moved = std::trunc(r.position.x) != std::trunc(p.position.x) ||
                           std::trunc(r.position.y) != std::trunc(p.position.y);
        if (moved) p.flags |= Pointer_Moved;
        else p.flags &= uint8_t(~Pointer_Moved);
        if (moved) p.state.flags |= GmvMouseState::Flag_Moved;
        else p.state.flags &= uint8_t(~GmvMouseState::Flag_Moved);
        p.position = r.position;

        // The topmost character is found again for every record, but the cursor is changed only
        // when it differs from the one before.
        GmvScriptCharacter* top = FindTopmostEntity(p.position, 0);
        GmvScriptCharacter* before = p.state.GetTopmost();
        p.state.SetTopmost(top);
        p.flags = uint8_t((p.flags & ~(Pointer_HasTopmost | Pointer_HadTopmost)) |
                          (top ? Pointer_HasTopmost : 0) | (before ? Pointer_HadTopmost : 0));

        if (top != before) SetCursorType(r.pointer, top ? top->QueryCursorType() : 0);
        // The IME controller hears of a press with any button, and only when it is bound to this
        // root.
        if (r.buttons && r.pointerKind == GmvInputRecord::Press) {
            const GmvStateRef ime = FetchImeController();
            auto* controller = static_cast<GmvImeController*>(ime.Get());
            if (controller && controller->IsBoundTo(this)) controller->OnMousePress(this, top);
        }

        uint32_t clipEvent = 0;
        // Clip mouse down and up events come from button bit 0 alone; other buttons raise no clip
        // event.
        if (r.buttons & 1) {
            if (r.pointerKind == GmvInputRecord::Press) clipEvent = GmvEvent_MouseDown;
            else if (r.pointerKind == GmvInputRecord::Release) clipEvent = GmvEvent_MouseUp;
        }
        for (size_t i = levels_.size(); i-- > 0;) {
            GmvSprite* level = levels_[i].sprite;
            if (clipEvent) level->DispatchMouseEvent(GmvEventDesc(clipEvent, uint8_t(r.pointer), 0));
            if (moved) level->DispatchMouseEvent(GmvEventDesc(GmvEvent_MouseMove, uint8_t(r.pointer), 0));
        }
        TrackRollOverText(p.position, moved, clipEvent);
        // A moving pointer hides the focus rectangle unless the auto-release option is 1. The flag
        // is cleared only when nothing is focused, the focused character has no parent, or it
        // accepts losing keyboard focus. Focus is fetched afresh here, not taken from the tick's
        // start.
        if (moved && FocusOption(kOptionAutoRelease) != 1 && HasFlag(Flag_FocusRectShown)) {
            GmvScriptCharacter* focused = GetFocusedCharacter();
            if (!focused || !focused->GetParent() || focused->OnKeyboardFocusLost(nullptr, 1))
                SetFlag(Flag_FocusRectShown, false);
        }
        if (r.pointerKind == GmvInputRecord::Wheel && top) top->HandleMouseWheel(r.wheelDelta);

        // Listener targets use mode 1, which tests all characters. Button bit b is reported as
        // button b + 1, so bit 0 is button 1.
        if (mouseListener_ && !mouseListener_->IsListenerListEmpty()) {
            if (r.pointerKind == GmvInputRecord::Move) {
                mouseListener_->OnMouseMove(r.pointer);
            } else {
                GmvScriptCharacter* target = FindTopmostEntity(p.position, 1);
                if (r.pointerKind == GmvInputRecord::Wheel) {
                    mouseListener_->OnMouseWheel(r.pointer, r.wheelDelta, target);
                } else {
                    // Without the script extensions listeners hear of the left button only.
                    const int bits = globalScope && globalScope->GetExtensionsState() == 1 ? 16 : 1;
                    for (int bit = 0; bit < bits; ++bit) {
                        if (!(r.buttons & (1u << bit))) continue;
                        if (r.pointerKind == GmvInputRecord::Press) mouseListener_->OnMouseDown(r.pointer, bit + 1, target);
                        else mouseListener_->OnMouseUp(r.pointer, bit + 1, target);
                    }
                }
            }
        }
        // Compares the press target with the focus held at the start of the tick, not with any
        // focus set during it.
        if (clipEvent == GmvEvent_MouseDown) FocusOnPress(focused, top);
        // Runs after the buttons, position and topmost character are updated, so the pointer
        // state's events see this record's results.
        p.state.GenerateMouseEvents(r.pointer);
    }
    // The display changed under pointers that did not move: what is under them now.
    if (HasFlag(Flag_RecheckPointers)) {
        for (uint32_t i = 0; i < pointerCount_; ++i) {
            Pointer& p = pointers_[i];
            // Only active pointers without a record this tick, which have been updated at some
            // earlier point, are rechecked.
            if (!(used & ~served & (1u << i)) || !(p.flags & Pointer_Updated)) continue;
            GmvScriptCharacter* top = FindTopmostEntity(p.position, 0);
            if (top == p.state.GetTopmost()) continue;
            p.state.SetTopmost(top);
            SetCursorType(i, top ? top->QueryCursorType() : 0);
            // The pointer state's events are raised as for a pointer that stood still, with its
            // buttons fed back unchanged.
            p.state.flags &= uint8_t(~GmvMouseState::Flag_Moved);
            p.state.SetButtons(p.state.currentButtons);
            p.state.GenerateMouseEvents(i);
        }
    }
    ApplyFocusRequest(&request);
    if (focused) focused->Release();
    // The recheck request is cleared every tick, whether or not it was set.
    SetFlag(Flag_RecheckPointers, false);
}

// The binding's state is type-checked here, and an empty reference is answered when it has another
// type. That is what lets callers static_cast a non-empty result.
GmvStateRef GmvMovieRoot::FetchImeController() {
    GmvStateRef state = binding_ ? binding_->FetchState(State_ImeController) : GmvStateRef();
    return dynamic_cast<GmvImeController*>(state.Get()) ? state : GmvStateRef();
}

// Reads a two-bit option at the given shift; for example, flags 0b1000 with shift 2 give 2.
uint32_t GmvMovieRoot::FocusOption(int shift) const { return (flags >> shift) & 3u; }

// When the focused character takes focus, a press moves focus to the pressed character if it also
// takes focus, and clears it otherwise. When the focused one does not take focus, only a pressed
// character that takes focus gains it, and nothing else changes.
void GmvMovieRoot::FocusOnPress(GmvScriptCharacter* focused, GmvScriptCharacter* pressed) {
    if (pressed == focused) return;
    auto accepts = [](GmvScriptCharacter* c) { return c && c->QueryFocusEnabled(); };
    if (accepts(focused)) SetFocus(accepts(pressed) ? pressed : nullptr, pressed, 1);
    else if (accepts(pressed)) SetFocus(pressed, pressed, 1);
}

// Answers true only when a controller exists and is bound to this root, and only then unbinds it.
bool GmvMovieRoot::UnbindImeController() {
    const GmvStateRef ime = FetchImeController();
    auto* controller = static_cast<GmvImeController*>(ime.Get());
    if (!controller || !controller->IsBoundTo(this)) return false;
    controller->Unbind();
    return true;
}

void GmvMovieRoot::RebindImeController() {
    if (const GmvStateRef ime = FetchImeController()) static_cast<GmvImeController*>(ime.Get())->Rebind(this);
}

// Clears all ring-sized pointer slots, not just the active ones. Then, for each active pointer, it
// asks the host to show the cursor and set the event's default cursor type, stopping at the first
// pointer when no handler answers.
void GmvMovieRoot::ResetInputState() {
    ResetFocusState();
    mouseListener_ = nullptr;
    keys_.Reset();
    for (uint32_t i = 0; i < GmvInputRing::kPointerCount; ++i) {
        Pointer& p = pointers_[i];
        p.state.SetTopmost(nullptr);
        p.state.SetActive(nullptr);
        p.state.currentButtons = p.state.previousButtons = 0;
        p.state.flags = 0;
        p.position = GPoint<float>();
        p.cursorType = 0;
        p.flags = 0;
    }
    for (uint32_t i = 0; i < pointerCount_; ++i) {
        GmvCursorEvent show;
        show.kind = GmvCursorEvent::Show;
        show.mouseIndex = i;
        if (!SendCursorEvent(show)) break;
        GmvCursorEvent arrow;
        arrow.kind = GmvCursorEvent::SetCursorType;
        arrow.mouseIndex = i;
        SendCursorEvent(arrow);
    }
}

// ---- Shortened text fields under the pointer -----------------------------------------------

GmvTextFieldMembers::~GmvTextFieldMembers() = default;

namespace {

// Edges count as inside.
bool Contains(const GRect<float>& r, const GPoint<float>& p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Matches only text fields that added dots and whose hit test in mode 1 takes the point.
bool IsDottedFieldAt(GmvCharacter* c, const GPoint<float>& local) {
    if (c->QueryObjectType() != GASObjectType_TextField) return false;
    auto* members = dynamic_cast<GmvTextFieldMembers*>(c);
    // A field without full text is still tracked; only the commands need the text.
    return members && members->HasAddedDots() && c->HitTestLocalPoint(local, 1);
}

// The top-most shortened field under a point of the clip's space, searching visible
// children from the top down and into the clips the point hits.
GmvScriptCharacter* FindDottedField(GmvSprite* clip, const GPoint<float>& point, int depth) {
    // Caps the nesting search at 64 levels of clips.
    if (depth > 64) return nullptr;
    GmvDepthList& list = clip->GetDisplayList();
    for (size_t i = list.GetCount(); i-- > 0;) {
        GmvCharacter* c = list.GetAt(i);
        // A hidden character is skipped together with all its children.
        if (!c->QueryVisible()) continue;
        GPoint<float> local;
        // Each child is searched in its own space, mapped by its own matrix alone, so the point is
        // carried down one clip at a time.
        c->GetMatrix().TransformByInverse(&local, point);
        if (c->QueryObjectType() == GASObjectType_Sprite) {
            auto* child = static_cast<GmvSprite*>(c);
            // A clip whose color transform entry M[3][0] is zero is passed over, children
            // included, unless it is used as a mask.
            const bool shown = child->GetColorTransform().M[3][0] != 0 || child->HasFlag(GmvScriptCharacter::Flag_UsedAsMask);
            GRect<float> bounds;
            child->ComputeBounds(&bounds, GMatrix2D());
            if (!shown || !Contains(bounds, local) || !child->HitTestLocalPoint(local, 0)) continue;
            // When a hit clip holds no such field, the search goes on with the siblings below it.
            if (GmvScriptCharacter* found = FindDottedField(child, local, depth + 1)) return found;
        } else if (IsDottedFieldAt(c, local)) {
            return static_cast<GmvScriptCharacter*>(c);
        }
    }
    return nullptr;
}

}  // namespace

void GmvMovieRoot::SendRollOverCommand(GmvScriptCharacter* field, const char* command) {
    // The field always came from FindDottedField, so it is a text field member type here. An empty
    // full text sends no command, and so does a missing command handler.
    const GString text = dynamic_cast<GmvTextFieldMembers*>(field)->GetFullText();
    if (text.IsEmpty()) return;
    if (GmvCommandHandler* h = static_cast<GmvCommandHandler*>(commandHandler_.Get()))
        h->Callback(this, command, text.ToCStr());
}

// Keeps one reference on rolledOverField_. When the pointer did not move, a left press or release
// rolls the current field out and drops it. When it moved, the field under the point replaces the
// current one, with a roll-out and roll-over command each sent only when its flag calls for it.
void GmvMovieRoot::TrackRollOverText(const GPoint<float>& position, bool moved, uint32_t clipEvent) {
    GmvScriptCharacter* current = rolledOverField_;
    if (!moved) {
        const bool leftButton = clipEvent == GmvEvent_MouseDown || clipEvent == GmvEvent_MouseUp;
        if (!current || !current->HasFlag(GmvScriptCharacter::Flag_RolledOver) || !leftButton) return;
        current->SetFlag(GmvScriptCharacter::Flag_RolledOver, false);
        SendRollOverCommand(current, "MouseRollOut_3dotAddedText");
        rolledOverField_ = nullptr;
        current->Release();
        return;
    }
    GmvScriptCharacter* found = nullptr;
    // Levels are searched from the top down, and the search stops at the first level that yields a
    // field.
    for (size_t i = levels_.size(); i-- > 0 && !found;) {
        GmvSprite* level = levels_[i].sprite;
        GPoint<float> local;
        level->GetMatrix().TransformByInverse(&local, position);
        GRect<float> bounds;
        level->ComputeBounds(&bounds, GMatrix2D());
        // A level is mapped by its own matrix rather than a world matrix, and it must pass both
        // the bounds test and hit-test mode 0 before its children are searched.
        if (Contains(bounds, local) && level->HitTestLocalPoint(local, 0)) found = FindDottedField(level, local, 0);
    }
    // An unchanged field sends no commands and leaves the reference counts alone.
    if (found == current) return;
    if (current && current->HasFlag(GmvScriptCharacter::Flag_RolledOver)) {
        current->SetFlag(GmvScriptCharacter::Flag_RolledOver, false);
        SendRollOverCommand(current, "MouseRollOut_3dotAddedText");
    }
    if (found && !found->HasFlag(GmvScriptCharacter::Flag_RolledOver)) {
        SendRollOverCommand(found, "MouseRollOver_3dotAddedText");
        found->SetFlag(GmvScriptCharacter::Flag_RolledOver, true);
    }
    // The new field is referenced before the old one is released.
    if (found) found->AddRef();
    rolledOverField_ = found;
    if (current) current->Release();
}
