#pragma once
// Input waiting for the movie's next tick. Buttons, wheel turns, keys and characters queue
// in a ring of 100 records (the oldest goes when it is full); pointer moves are only kept,
// the latest per pointer, and come out as move records once the ring is empty, so a tick
// sees every button and key but only where each pointer ended up.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"

struct GmvInputRecord {
    enum Kind : uint8_t { Kind_Pointer = 0, Kind_Key = 1 };
    enum PointerKind : uint8_t { Press = 0, Release = 0x80, Move = 0x40, Wheel = 0x20 };

    Kind kind = Kind_Pointer;
    // Keys; a character record has key code 0.
    uint16_t keyCode = 0;
    uint8_t characterByte = 0;
    uint8_t modifiers = 0;
    bool down = false;
    uint32_t wideCharacter = 0;
    // Pointers: twips.
    GPoint<float> position;
    uint16_t buttons = 0;
    int8_t wheelDelta = 0;
    PointerKind pointerKind = Press;
    uint32_t pointer = 0;
};

class GmvInputRing {
public:
    static constexpr uint32_t kCapacity = 100;
    static constexpr uint32_t kPointerCount = 4;
    // A button record with this x carries no position and leaves the pending move alone.
    static constexpr float kNoPosition = 1.17549435e-38f;

    void AddPointerPosition(uint32_t pointer, const GPoint<float>& position);
    void AddPointerButton(uint32_t pointer, const GPoint<float>& position, uint16_t buttons, bool released);
    void AddPointerWheel(uint32_t pointer, const GPoint<float>& position, float delta);
    void AddKey(uint16_t keyCode, uint8_t characterByte, uint8_t modifiers, bool down, uint32_t wideCharacter);
    void AddCharacter(uint32_t character);

    // The next record: queued ones first, then the pending moves of pointers 0 to 3.
    bool Pop(GmvInputRecord* out);
    bool IsEmpty() const { return count_ == 0 && pendingMask_ == 0; }
    uint32_t GetCount() const { return count_; }
    void Clear();

private:
    GmvInputRecord& Take();
    void CancelPending(uint32_t pointer, const GPoint<float>& position);

    GmvInputRecord records_[kCapacity];
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    GPoint<float> pending_[kPointerCount];
    uint32_t pendingMask_ = 0;
};
