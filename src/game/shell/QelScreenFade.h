#pragma once
// The screen fade: darkens the whole picture to black and brings it back over a given time,
// one step per rendered frame, and tells one listener when a fade has ended. The factor it
// moves is the render device's screen fade factor (1.0 the picture unchanged, 0.0 black);
// the engine's frame render covers the screen with black at (1 - factor) x 255.
#include <cstdint>

class QelScreenFadeListener {
public:
    virtual ~QelScreenFadeListener() = default;
    // The picture is fully shown again.
    virtual void OnFadeInFinished() = 0;
    // The screen is black.
    virtual void OnFadeOutFinished() = 0;
};

class QelScreenFade {
public:
    enum Mode : int32_t { kIdle = 0, kFadeIn = 1, kFadeOut = 2 };

    // Becomes Instance().
    QelScreenFade();
    ~QelScreenFade();
    QelScreenFade(const QelScreenFade&) = delete;
    QelScreenFade& operator=(const QelScreenFade&) = delete;
    static QelScreenFade* Instance();

    // Starts a fade of `mode` lasting `durationMs` from now; ignored while one runs. A fade
    // in starts black, a fade out from the picture.
    void StartFade(int32_t mode, uint32_t durationMs);
    // One step: the factor follows the time passed (t * t in, 1 - t out, t capped at 1);
    // when the time is up the fade ends and the listener is told once. A fade of duration 0
    // ends at its first step with its end factor.
    void Update();
    // Stops the fade without telling the listener; the factor stays where it is.
    void Reset();

    void SetListener(QelScreenFadeListener* listener) { listener_ = listener; }
    QelScreenFadeListener* GetListener() const { return listener_; }
    int32_t GetMode() const { return mode_; }
    uint32_t GetDuration() const { return duration_; }
    uint32_t GetElapsed() const { return elapsed_; }

private:
    int32_t mode_ = kIdle;
    QelScreenFadeListener* listener_ = nullptr;
    uint32_t lastTime_ = 0;
    uint32_t duration_ = 0;
    uint32_t elapsed_ = 0;
};
