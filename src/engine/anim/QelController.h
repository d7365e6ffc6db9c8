#pragma once
// The base of the engine's controllers (the animation controller, the skeleton instance,
// the characters' event controllers): a playing and a paused byte, and the operations a
// scene node and the character code run on any controller.
#include <cstdint>

class QelController {
public:
    QelController() = default;
    virtual ~QelController() = default;
    QelController(const QelController&) = delete;
    QelController& operator=(const QelController&) = delete;

    // The operations in the order of the class's table.
    virtual uint32_t GetKind() const = 0;
    // The per-frame step.
    virtual void Update() = 0;
    virtual void Reset() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause(int32_t ms) { m_bPaused = 1; }
    virtual bool IsStopped() const { return m_bPlaying == 0; }
    virtual bool IsPaused() const { return m_bPaused != 0; }

protected:
    uint8_t m_bPlaying = 0;
    uint8_t m_bPaused = 0;
};
