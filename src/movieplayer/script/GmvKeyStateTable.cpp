/*
 * Tracks which keys are down as one bit per code in a 32-byte bitmap, with byte code/8 and bit
 * code%8, keeps the three lock toggles as separate booleans, and forwards key transitions to one
 * listener when one is set. The character code and modifiers passed to the setters do not affect
 * the bitmap.
 */
#include "movieplayer/script/GmvKeyStateTable.h"

#include <cstring>

GmvKeyListener::~GmvKeyListener() = default;

void GmvKeyStateTable::SetKeyDown(int code, uint8_t, uint32_t) {
    // Negative codes and codes from kKeyCount up are dropped; code 65, for example, sets bit 1 of
    // byte 8.
    if (code >= 0 && code < kKeyCount) down_[code / 8] = uint8_t(down_[code / 8] | (1u << (code % 8)));
}

void GmvKeyStateTable::SetKeyUp(int code, uint8_t, uint32_t) {
    if (code >= 0 && code < kKeyCount) down_[code / 8] = uint8_t(down_[code / 8] & ~(1u << (code % 8)));
}

bool GmvKeyStateTable::IsKeyDown(int code) const {
    return code >= 0 && code < kKeyCount && (down_[code / 8] & (1u << (code % 8))) != 0;
}

void GmvKeyStateTable::SetToggled(int code, bool on) {
    switch (code) {
    case kCapsLock: capsLock_ = on; break;
    case kNumLock: numLock_ = on; break;
    case kScrollLock: scrollLock_ = on; break;
    default: break;
    }
}

bool GmvKeyStateTable::IsToggled(int code) const {
    switch (code) {
    case kCapsLock: return capsLock_;
    case kNumLock: return numLock_;
    case kScrollLock: return scrollLock_;
    default: return false;
    }
}

void GmvKeyStateTable::Reset() { std::memset(down_, 0, sizeof(down_)); }

// Any nonzero byte overwrites all three toggles, so 0x08 turns Caps Lock on and Num and Scroll
// Lock off. A zero byte leaves them as they were.
void GmvKeyStateTable::SetTogglesFromEvent(uint8_t toggleBits) {
    if (!toggleBits) return;
    numLock_ = (toggleBits & 0x10) != 0;
    capsLock_ = (toggleBits & 0x08) != 0;
    scrollLock_ = (toggleBits & 0x20) != 0;
}

void GmvKeyStateTable::NotifyListener(GASRunEnvironment* env, uint16_t code, uint8_t characterCode,
                                      uint32_t modifiers, int eventType) {
    // With no listener, or an event type other than 5 (down) or 6 (up), nobody is told.
    if (!listener_) return;
    if (eventType == Event_KeyDown) listener_->OnKeyDown(env, code, characterCode, modifiers);
    else if (eventType == Event_KeyUp) listener_->OnKeyUp(env, code, characterCode, modifiers);
}

void GmvKeyStateTable::NotifyCharacterKey(uint16_t code, uint8_t characterCode, uint32_t modifiers) {
    if (listener_) listener_->OnCharacterKey(code, characterCode, modifiers);
}
