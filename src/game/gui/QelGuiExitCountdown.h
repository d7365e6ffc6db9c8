#pragma once
// The exit-countdown window, as far as the game reaches it so far: opened, closed and given
// the remaining seconds. The interface framework implements it.
class QelGuiExitCountdown {
public:
    virtual ~QelGuiExitCountdown() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void SetRemainTime(float seconds) = 0;
};
