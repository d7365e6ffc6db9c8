/*
 * Tracks which character is under each mouse and which is active, and turns each input pass into
 * button events. Both characters are held through weak proxies, so a character that has gone or is
 * marked unloaded reads as null and is never called. GenerateMouseEvents reads the button bits
 * from SetButtons and the mouse flags, sends roll, drag, press and release events through Send,
 * and then records the new active character.
 */
#include "movieplayer/core/GmvMouseState.h"

#include "movieplayer/core/GmvScriptCharacter.h"

GmvMouseState::~GmvMouseState() {
    if (topmost_) topmost_->Release();
    if (active_) active_->Release();
}

// The new proxy is made before the old one is released, so setting the character already held
// keeps a live proxy.
void GmvMouseState::Hold(GWeakProxy*& slot, GmvScriptCharacter* character) {
    GWeakProxy* next = character ? character->CreateWeakProxy() : nullptr;
    if (slot) slot->Release();
    slot = next;
}

GmvScriptCharacter* GmvMouseState::Live(GWeakProxy* slot) {
    if (!slot || !slot->IsAlive()) return nullptr;
    auto* c = static_cast<GmvScriptCharacter*>(static_cast<GmvCharacter*>(slot->GetObject()));
    return c->HasStateFlag(GmvCharacter::State_Unloaded) ? nullptr : c;
}

void GmvMouseState::SetTopmost(GmvScriptCharacter* character) { Hold(topmost_, character); }
GmvScriptCharacter* GmvMouseState::GetTopmost() const { return Live(topmost_); }
void GmvMouseState::SetActive(GmvScriptCharacter* character) { Hold(active_, character); }
GmvScriptCharacter* GmvMouseState::GetActive() const { return Live(active_); }

namespace {
// Roll and drag events carry how many mice are over the character: counting up carries the
// count before the increase, counting down the decreased count (255 when it was 0).
void Send(GmvScriptCharacter* c, uint32_t id, uint32_t mouse, int count) {
    // Example: a count of 2 going up carries 2 and stores 3; going down it carries and stores 1;
    // from 0 going down it carries 255 and stores nothing.
    uint8_t carried = 0;
    if (count > 0) {
        carried = c->GetRollOverCount();
        c->SetRollOverCount(uint8_t(carried + 1));
    } else if (count < 0) {
        const uint8_t n = c->GetRollOverCount();
        carried = n ? uint8_t(n - 1) : 255;
        if (n) c->SetRollOverCount(carried);
    }
    c->HandleButtonEvent(GmvEventDesc(id, uint8_t(mouse), carried));
}
}  // namespace

void GmvMouseState::GenerateMouseEvents(uint32_t mouse) {
    GmvScriptCharacter* under = GetTopmost();
    GmvScriptCharacter* active = GetActive();
    // The references keep both characters alive while their event handlers run, even if a handler
    // removes them.
    if (under) under->AddRef();
    if (active) active->AddRef();
    const bool wasDown = (previousButtons & 1) != 0;
    const bool down = (currentButtons & 1) != 0;
    auto menu = [](GmvScriptCharacter* c) { return c && c->HasFlag(GmvScriptCharacter::Flag_TrackAsMenu); };
    GmvScriptCharacter* keep = active;
    // The button was held on the last pass, so only drag and release events apply. A track-as-menu
    // character under the mouse can take over from an active menu character or from no active one.
    if (wasDown) {
        if ((flags & Flag_Inside) && under != active) {
            if (active) Send(active, GmvEvent_DragOut, mouse, -1);
            flags &= uint8_t(~Flag_Inside);
        }
        if (!(flags & Flag_Inside) && under == active && active) {
            Send(active, GmvEvent_DragOver, mouse, +1);
            flags |= Flag_Inside;
        }
        if ((!active || menu(active)) && under && under != active && menu(under)) {
            keep = under;
            Send(under, GmvEvent_DragOver, mouse, +1);
            flags |= Flag_Inside;
        }
        // A release over the kept character is a Release. A release outside is a ReleaseOutside,
        // which menu characters do not get, and it leaves no active character.
        if (!down && keep) {
            if (flags & Flag_Inside) {
                Send(keep, GmvEvent_Release, mouse, 0);
            } else {
                if (!menu(keep)) Send(keep, GmvEvent_ReleaseOutside, mouse, 0);
                keep = nullptr;
            }
        }
    } else {
        // The button was up on the last pass. A change of character under the mouse rolls out the
        // old one and rolls over the new one, which becomes active. The same character gets a move
        // event only when Flag_Moved is set.
        if (under != active) {
            if (active) Send(active, GmvEvent_RollOut, mouse, -1);
            if (under) Send(under, GmvEvent_RollOver, mouse, +1);
            keep = under;
            flags |= Flag_Inside;
        } else if (active && (flags & Flag_Moved)) {
            Send(active, GmvEvent_MouseMove, mouse, 0);
        }
        if (down && keep) {
            Send(keep, GmvEvent_Press, mouse, 0);
            flags |= Flag_Inside;
        }
    }
    SetActive(keep);
    if (under) under->Release();
    if (active) active->Release();
}
