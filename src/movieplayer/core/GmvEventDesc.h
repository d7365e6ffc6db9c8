#pragma once
// What an event carries to a character: the event id (one bit per event, or 0x80000 + n
// for the load, socket and XML events), the key of a key event, the mouse that caused it
// and, for roll and drag events, how many mice were over the character.
#include <cstdint>

enum GmvEventId : uint32_t {
    GmvEvent_Load = 0x1,
    GmvEvent_EnterFrame = 0x2,
    GmvEvent_Unload = 0x4,
    GmvEvent_MouseMove = 0x8,
    GmvEvent_MouseDown = 0x10,
    GmvEvent_MouseUp = 0x20,
    GmvEvent_KeyDown = 0x40,
    GmvEvent_KeyUp = 0x80,
    GmvEvent_Data = 0x100,
    GmvEvent_Initialize = 0x200,
    GmvEvent_Press = 0x400,
    GmvEvent_Release = 0x800,
    GmvEvent_ReleaseOutside = 0x1000,
    GmvEvent_RollOver = 0x2000,
    GmvEvent_RollOut = 0x4000,
    GmvEvent_DragOver = 0x8000,
    GmvEvent_DragOut = 0x10000,
    GmvEvent_KeyPress = 0x20000,
    GmvEvent_Construct = 0x40000,
    GmvEvent_LoadStart = 0x80000,
    GmvEvent_LoadError = 0x80001,
    GmvEvent_LoadProgress = 0x80002,
    GmvEvent_LoadInit = 0x80003,
    GmvEvent_SockClose = 0x80004,
    GmvEvent_SockConnect = 0x80005,
    GmvEvent_SockData = 0x80006,
    GmvEvent_SockXML = 0x80007,
    GmvEvent_XMLLoad = 0x80008,
    GmvEvent_XMLData = 0x80009,
};

struct GmvEventDesc {
    static constexpr uint8_t kNoMouse = 255;

    uint32_t id = 0;
    uint32_t characterCode = 0;
    uint16_t keyCode = 0;
    uint8_t asciiCode = 0;
    uint8_t mouseIndex = kNoMouse;
    uint8_t rollOverCount = 0;

    GmvEventDesc() = default;
    explicit GmvEventDesc(uint32_t eventId) : id(eventId) {}
    GmvEventDesc(uint32_t eventId, uint8_t mouse, uint8_t rollOvers)
        : id(eventId), mouseIndex(mouse), rollOverCount(rollOvers) {}

    // The "@keyPress@" event a key-down event also gives, with its key and ASCII codes.
    static GmvEventDesc KeyPressOf(const GmvEventDesc& keyDown) {
        GmvEventDesc press(GmvEvent_KeyPress);
        press.keyCode = keyDown.keyCode;
        press.asciiCode = keyDown.asciiCode;
        return press;
    }
};
