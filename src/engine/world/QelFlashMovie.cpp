#include "engine/world/QelFlashMovie.h"

#include "common/thread/QelAutoLock.h"

// Until the movie player gives movies their movie root, no movie is loaded: each operation
// below that would reach the root answers as for a movie that is not loaded.

QelFlashMovie::QelFlashMovie() = default;

QelFlashMovie::~QelFlashMovie() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelFlashMovie::Unload();
}

std::string QelFlashMovie::Invoke(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return {};
}

std::string QelFlashMovie::InvokeArgs(const char* path, const char* pattern, ...) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return {};
}

void QelFlashMovie::SetPosition(int32_t x, int32_t y) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState != kLoaded) return;
    m_nViewportX = x;
    m_nViewportY = y;
}

void QelFlashMovie::SetHideBackground(int32_t flag) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState != kLoaded) return;
    m_nHideBackground = flag;
}

void QelFlashMovie::SetFocus() { QelAutoLock lock(m_Lock, __FILE__, __LINE__); }

void QelFlashMovie::SetDrawGroup(int32_t group) { m_nDrawGroup = group; }

void QelFlashMovie::SetInputLayer(int32_t layer) { m_nInputLayer = layer; }

bool QelFlashMovie::IsAvailable(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return false;
}

bool QelFlashMovie::SetString(const char* path, const char* text) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return false;
}

bool QelFlashMovie::SetWideString(const char* path, const char16_t* text) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return false;
}

std::string QelFlashMovie::GetString(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return "undefined";
}

void QelFlashMovie::SetScaleMode(int32_t mode) { QelAutoLock lock(m_Lock, __FILE__, __LINE__); }

void QelFlashMovie::Advance(uint32_t now, uint32_t ignored) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState != kLoaded) return;
    m_nLastAdvanceTick = now;
}

bool QelFlashMovie::Load(GmvLoader* loader, const char* path, bool giveFocus) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The movie data and root come from the loader's movie player; without them the movie
    // stays not loaded.
    return false;
}

void QelFlashMovie::NotifyMouse(int32_t x, int32_t y, uint32_t buttons) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
}

void QelFlashMovie::Display() { QelAutoLock lock(m_Lock, __FILE__, __LINE__); }

void QelFlashMovie::Unload() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_szFilePath[0] = '\0';
}

void QelFlashMovie::MarkForRelease() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState == kLoaded) m_nState = kNotLoaded;
}
