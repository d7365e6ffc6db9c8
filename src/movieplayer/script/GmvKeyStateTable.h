#pragma once
// The keyboard as scripts see it: which keys are down (codes 0 to 228), the three lock
// toggles, and the listener that turns key transitions into script events. The movie root
// updates it for every key event before it handles the event.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASForward.h"

// What the keyboard state tells its listener (the Key object).
class GmvKeyListener {
public:
    virtual ~GmvKeyListener();
    virtual void OnKeyDown(GASRunEnvironment* env, int code, uint8_t characterCode, uint32_t modifiers) = 0;
    virtual void OnKeyUp(GASRunEnvironment* env, int code, uint8_t characterCode, uint32_t modifiers) = 0;
    // A button or clip key event: remembered, told to nobody.
    virtual void OnCharacterKey(int code, uint8_t characterCode, uint32_t modifiers) = 0;
};

class GmvKeyStateTable : public GRefCountImpl {
public:
    static constexpr int kKeyCount = 229;
    static constexpr int kCapsLock = 20;
    static constexpr int kNumLock = 144;
    static constexpr int kScrollLock = 145;
    enum EventType : int { Event_KeyDown = 5, Event_KeyUp = 6 };

    // Codes past 228 change nothing.
    void SetKeyDown(int code, uint8_t characterCode, uint32_t modifiers);
    void SetKeyUp(int code, uint8_t characterCode, uint32_t modifiers);
    bool IsKeyDown(int code) const;
    // Only the three lock keys keep a toggle.
    void SetToggled(int code, bool on);
    bool IsToggled(int code) const;
    // Every key up; the toggles stay.
    void Reset();
    // The lock toggles carried by a key event (bit 4 Num, 3 Caps, 5 Scroll Lock); a zero
    // byte carries none.
    void SetTogglesFromEvent(uint8_t toggleBits);

    // Not owned.
    void SetListener(GmvKeyListener* listener) { listener_ = listener; }
    GmvKeyListener* GetListener() const { return listener_; }
    void NotifyListener(GASRunEnvironment* env, uint16_t code, uint8_t characterCode, uint32_t modifiers,
                        int eventType);
    void NotifyCharacterKey(uint16_t code, uint8_t characterCode, uint32_t modifiers);

private:
    GmvKeyListener* listener_ = nullptr;
    uint8_t down_[32] = {};
    bool numLock_ = false;
    bool capsLock_ = false;
    bool scrollLock_ = false;
};
