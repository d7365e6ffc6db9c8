/*
 * Fills and drains the fixed ring declared in the header. Take makes room and resets a slot, the
 * Add methods fill it, and Pop hands records out from head_. When the ring is empty, Pop first
 * turns the pending pointer positions into move records.
 */
#include "movieplayer/core/GmvInputRing.h"

#include <cmath>

GmvInputRecord& GmvInputRing::Take() {
    // On a full ring the oldest record is dropped by moving head_ on one; the new record then
    // lands in the slot that record held, since (head_ + 99) % 100 is the old head_.
    if (count_ == kCapacity) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    GmvInputRecord& r = records_[(head_ + count_) % kCapacity];
    ++count_;
    r = GmvInputRecord();
    return r;
}

void GmvInputRing::CancelPending(uint32_t pointer, const GPoint<float>& position) {
    // A button or wheel record with a real position replaces the pointer's pending move. Pointers
    // 4 and above have no pending slot, but the record itself is still queued.
    if (pointer < kPointerCount && position.x != kNoPosition) pendingMask_ &= ~(1u << pointer);
}

void GmvInputRing::AddPointerPosition(uint32_t pointer, const GPoint<float>& position) {
    if (pointer >= kPointerCount) return;
    pending_[pointer] = position;
    pendingMask_ |= 1u << pointer;
}

void GmvInputRing::AddPointerButton(uint32_t pointer, const GPoint<float>& position, uint16_t buttons,
                                    bool released) {
    CancelPending(pointer, position);
    GmvInputRecord& r = Take();
    r.position = position;
    r.buttons = buttons;
    r.pointerKind = released ? GmvInputRecord::Release : GmvInputRecord::Press;
    r.pointer = pointer;
}

void GmvInputRing::AddPointerWheel(uint32_t pointer, const GPoint<float>& position, float delta) {
    CancelPending(pointer, position);
    GmvInputRecord& r = Take();
    r.position = position;
    // Truncated toward zero and kept to what a signed byte holds.
    const float whole = std::trunc(delta);
    // For example 300.7 gives 127, -2.9 gives -2 and NaN gives 0: NaN fails both comparisons, so
    // only the isnan test catches it.
    r.wheelDelta = int8_t(whole > 127 ? 127 : whole < -128 ? -128 : std::isnan(whole) ? 0 : whole);
    r.pointerKind = GmvInputRecord::Wheel;
    r.pointer = pointer;
}

void GmvInputRing::AddKey(uint16_t keyCode, uint8_t characterByte, uint8_t modifiers, bool down,
                          uint32_t wideCharacter) {
    GmvInputRecord& r = Take();
    r.kind = GmvInputRecord::Kind_Key;
    r.keyCode = keyCode;
    r.characterByte = characterByte;
    r.modifiers = modifiers;
    r.down = down;
    r.wideCharacter = wideCharacter;
}

void GmvInputRing::AddCharacter(uint32_t character) {
    GmvInputRecord& r = Take();
    r.kind = GmvInputRecord::Kind_Key;
    r.wideCharacter = character;
}

bool GmvInputRing::Pop(GmvInputRecord* out) {
    if (count_ == 0) {
        // Moves come out in pointer order 0 to 3. Pop returns the first of them and leaves the
        // rest queued for the next calls.
        for (uint32_t i = 0; i < kPointerCount; ++i) {
            if (!(pendingMask_ & (1u << i))) continue;
            GmvInputRecord& r = Take();
            r.position = pending_[i];
            r.pointerKind = GmvInputRecord::Move;
            r.pointer = i;
        }
        pendingMask_ = 0;
        if (count_ == 0) return false;
    }
    *out = records_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

void GmvInputRing::Clear() {
    head_ = count_ = 0;
    pendingMask_ = 0;
}
