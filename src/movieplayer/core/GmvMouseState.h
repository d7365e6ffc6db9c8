#pragma once
// One mouse as the button events see it: the character under it now and the active one
// (both held weakly, so characters that go are never called), the button bits now and
// before, and whether the mouse is over the active character and has moved. The movie root
// keeps one per mouse and turns each input pass into roll, press, release and drag events.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GmvScriptCharacter;

class GmvMouseState {
public:
    enum Flags : uint8_t {
        Flag_Inside = 0x4,
        Flag_Moved = 0x8,
    };

    GmvMouseState() = default;
    GmvMouseState(const GmvMouseState&) = delete;
    GmvMouseState& operator=(const GmvMouseState&) = delete;
    ~GmvMouseState();

    void SetTopmost(GmvScriptCharacter* character);
    GmvScriptCharacter* GetTopmost() const;
    void SetActive(GmvScriptCharacter* character);
    GmvScriptCharacter* GetActive() const;
    // Takes this pass's buttons; the earlier ones become the previous ones.
    void SetButtons(uint32_t buttons) {
        previousButtons = currentButtons;
        currentButtons = buttons;
    }

    // Sends the button events of one input pass to the characters' HandleButtonEvent.
    void GenerateMouseEvents(uint32_t mouseIndex);

    uint32_t currentButtons = 0;
    uint32_t previousButtons = 0;
    uint8_t flags = 0;

private:
    static void Hold(GWeakProxy*& slot, GmvScriptCharacter* character);
    static GmvScriptCharacter* Live(GWeakProxy* slot);
    GWeakProxy* topmost_ = nullptr;  // counted proxies
    GWeakProxy* active_ = nullptr;
};
