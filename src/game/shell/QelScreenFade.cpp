/*
 * Keeps the one live fade in a file-level pointer and moves the render device's screen brightness
 * by the frame clock. StartFade sets the start factor, each Update adds the time since its last
 * call to the elapsed time and, once the duration is reached, goes idle and calls the listener
 * once. Reset drops the fade and the listener.
 */
#include "game/shell/QelScreenFade.h"

#include "engine/render/QelRender.h"
#include "platform/time/Clock.h"

namespace {

QelScreenFade* g_fade = nullptr;

void SetFactor(float factor) {
    if (QelRender* render = QelRender::GetInstance()) render->SetScreenBrightness(factor);
}

}  // namespace

QelScreenFade::QelScreenFade() { g_fade = this; }

// Clears the pointer only while it still names this object, so a newer fade that took over stays
// Instance().
QelScreenFade::~QelScreenFade() {
    if (g_fade == this) g_fade = nullptr;
}

QelScreenFade* QelScreenFade::Instance() { return g_fade; }

void QelScreenFade::StartFade(int32_t mode, uint32_t durationMs) {
    if (mode_ != kIdle) return;
    lastTime_ = plat::TimeGetTime();
    duration_ = durationMs;
    elapsed_ = 0;
    mode_ = mode;
    if (mode == kFadeIn) SetFactor(0.0f);
    if (mode == kFadeOut) SetFactor(1.0f);
}

void QelScreenFade::Update() {
    if (mode_ == kIdle) return;
    float t = 1.0f;
    if (duration_ != 0) {
        const uint32_t now = plat::TimeGetTime();
        // The unsigned difference stays right when the millisecond clock wraps between two steps.
        elapsed_ += now - lastTime_;
        lastTime_ = now;
        // For example, 150 of 300 ms gives t = 0.5: a fade in sets 0.25, a fade out 0.5.
        t = float(double(elapsed_) / double(duration_));
        if (t > 1.0f) t = 1.0f;
    }
    if (mode_ == kFadeIn) SetFactor(t * t);
    if (mode_ == kFadeOut) SetFactor(1.0f - t);
    if (elapsed_ < duration_) return;
    // A fade of no duration ends here too: otherwise it would keep the screen black for good
    // and refuse every later fade.
    const int32_t ended = mode_;
    mode_ = kIdle;
    duration_ = 0;
    elapsed_ = 0;
    if (!listener_) return;
    if (ended == kFadeIn) listener_->OnFadeInFinished();
    if (ended == kFadeOut) listener_->OnFadeOutFinished();
}

void QelScreenFade::Reset() {
    mode_ = kIdle;
    duration_ = 0;
    elapsed_ = 0;
    listener_ = nullptr;
}
