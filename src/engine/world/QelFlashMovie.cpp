/*
 * Wraps one interface movie around the movie player's root. Each operation except the two plain
 * setters takes the movie's lock, checks that the movie is loaded and has a root, and forwards to
 * the root, turning its answers into text, booleans or nothing. Load reads the file's summary,
 * loads its data, builds a root from it, marks the movie loaded and plays the first frame, and
 * Unload detaches the root's host data before releasing it. Advance ticks the root by the time
 * since the tick stored by Load or the previous Advance. Display pushes the stored viewport and
 * background flag into the root before each draw.
 */
#include "engine/world/QelFlashMovie.h"

#include <cstdarg>
#include <cstring>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvMemoryParams.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GmvHostValue.h"
#include "platform/time/Clock.h"

namespace {

// A variable set by the game is kept for the next placement of its level too.
constexpr int kStickySetMode = 1;
// A movie's first frame is played at its load without catching up.
constexpr float kFirstFrameSeconds = 0.0f;

// A null answer from the root becomes an empty string, so no std::string is ever built from a null
// pointer.
std::string TextOf(const char* answer) { return answer ? std::string(answer) : std::string(); }

}  // namespace

QelFlashMovie::QelFlashMovie() = default;

QelFlashMovie::~QelFlashMovie() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // Unload takes the same lock again while this destructor already holds it.
    QelFlashMovie::Unload();
}

std::string QelFlashMovie::Invoke(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // HasVariable is asked first, so a path the movie does not know answers an empty text without
    // reaching InvokeText.
    if (!Playing() || !path || !*path || !m_pMovieRoot->HasVariable(path)) return {};
    return TextOf(m_pMovieRoot->InvokeText(path, ""));
}

std::string QelFlashMovie::InvokeArgs(const char* path, const char* pattern, ...) {
    // The arguments are read while the caller's list is alive, whatever the movie's state.
    va_list args;
    va_start(args, pattern);
    // The pattern is parsed here, outside the lock; InvokeTyped takes the lock only for the call
    // itself.
    const std::vector<GASHostValue> values = HostValuesFromArgs(pattern, args);
    va_end(args);
    return InvokeTyped(path, pattern, values);
}

std::string QelFlashMovie::InvokeTyped(const char* path, const char* pattern, const std::vector<GASHostValue>& args) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing() || !path || !*path || !m_pMovieRoot->HasVariable(path)) return {};
    // A null pattern is passed on as an empty one.
    return TextOf(m_pMovieRoot->InvokeTypedText(path, pattern ? pattern : "", args));
}

void QelFlashMovie::SetPosition(int32_t x, int32_t y) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // Only the state is checked, not the root, so a loaded movie whose root is gone still keeps
    // the offset for its next Display.
    if (m_nState != kLoaded) return;
    m_nViewportX = x;
    m_nViewportY = y;
}

void QelFlashMovie::SetHideBackground(int32_t flag) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState != kLoaded) return;
    m_nHideBackground = flag;
}

void QelFlashMovie::SetFocus() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing()) return;
    GmvInputEvent focus;
    focus.type = GmvInputEvent::SetFocus;
    m_pMovieRoot->DeliverEvent(focus);
}

// No lock and no state check: the group is stored even before Load.
void QelFlashMovie::SetDrawGroup(int32_t group) { m_nDrawGroup = group; }

void QelFlashMovie::SetInputLayer(int32_t layer) { m_nInputLayer = layer; }

bool QelFlashMovie::IsAvailable(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return Playing() && path && m_pMovieRoot->HasVariable(path);
}

bool QelFlashMovie::SetString(const char* path, const char* text) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing() || !path) return false;
    GmvHostValue value;
    value.type = GmvHostValue::String;
    value.payload.text = text ? text : "";
    return m_pMovieRoot->SetVariable(path, value, kStickySetMode);
}

bool QelFlashMovie::SetWideString(const char* path, const char16_t* text) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing() || !path) return false;
    GmvHostValue value;
    value.type = GmvHostValue::WideString;
    value.payload.wideText = text ? text : u"";
    return m_pMovieRoot->SetVariable(path, value, kStickySetMode);
}

std::string QelFlashMovie::GetString(const char* path) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A not-loaded movie, a null path and a null answer from the root all give the same
    // "undefined" text.
    if (!Playing() || !path) return "undefined";
    const char* text = m_pMovieRoot->GetVariableText(path);
    return text ? std::string(text) : std::string("undefined");
}

void QelFlashMovie::SetScaleMode(int32_t mode) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing()) return;
    m_pMovieRoot->SetFitMode(mode);
}

void QelFlashMovie::Advance(uint32_t now, uint32_t) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_nState != kLoaded) return;
    // The unsigned difference holds across the wrap of the millisecond tick.
    if (m_pMovieRoot) m_pMovieRoot->Tick(float(double(now - m_nLastAdvanceTick) * 0.001), kCatchUpFrames);
    m_nLastAdvanceTick = now;
}

bool QelFlashMovie::Load(GmvLoader* loader, const char* path, bool giveFocus) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!loader || !path) return false;
    GmvMovieSummary info;
    if (!loader->ReadMovieInfo(path, &info, false, 0)) return false;
    // The summary is stored before the data is loaded, so a failing LoadMovie or root creation
    // still leaves this file's summary in place.
    m_MovieInfo = info;
    m_pMovieData = loader->LoadMovie(path, 3);
    if (!m_pMovieData) return false;
    GmvMovieRoot* root = GmvMovieRoot::CreateInstance(m_pMovieData.Get(), GmvMemoryParams(), false);
    // The old root is released even when the new one cannot be made; the movie then has no root
    // and no data, and its state is not changed.
    if (m_pMovieRoot) m_pMovieRoot->Release();
    m_pMovieRoot = root;
    if (!root) {
        m_pMovieData.Clear();
        return false;
    }
    m_nState = kLoaded;
    // Starting the tick here makes the first Advance measure from the load, not from zero.
    m_nLastAdvanceTick = plat::GetTickCount();
    m_nViewportWidth = info.Width;
    m_nViewportHeight = info.Height;
    root->SetHostData(this);
    root->Tick(kFirstFrameSeconds, 0);
    if (giveFocus) {
        GmvInputEvent focus;
        focus.type = GmvInputEvent::SetFocus;
        root->DeliverEvent(focus);
    }
    // Paths longer than 255 characters are cut; the last byte is always the terminator.
    std::strncpy(m_szFilePath, path, kPathSize - 1);
    m_szFilePath[kPathSize - 1] = '\0';
    QelLogPrintf(u"Flash[%hs] _%d,_%d... Load OK\n", m_szFilePath, info.Width, info.Height);
    return true;
}

void QelFlashMovie::NotifyMouse(int32_t x, int32_t y, uint32_t buttons) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing()) return;
    m_pMovieRoot->FeedMouse(float(x), float(y), buttons, 0);
}

void QelFlashMovie::Display() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!Playing()) return;
    GmvViewFrame view;
    view.BufferWidth = view.Width = m_nViewportWidth;
    view.BufferHeight = view.Height = m_nViewportHeight;
    view.Left = m_nViewportX;
    view.Top = m_nViewportY;
    m_pMovieRoot->SetViewFrame(view);
    // A non-zero hide flag draws the backdrop with alpha 0, so the world shows through.
    m_pMovieRoot->SetBackdropAlpha(m_nHideBackground ? 0.0f : 1.0f);
    m_pMovieRoot->DrawFrame();
}

void QelFlashMovie::Unload() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_pMovieRoot) {
        // The root lets go of its host data first: nothing it still sends reaches a movie
        // that is going.
        m_pMovieRoot->SetHostData(nullptr);
        m_pMovieRoot->Release();
        m_pMovieRoot = nullptr;
    }
    m_pMovieData.Clear();
    // The state is left as it was; with no root, Playing is false, so later operations do nothing
    // until the next Load.
    m_szFilePath[0] = '\0';
}

uint32_t QelFlashMovie::DeliverEvent(const GmvInputEvent& event) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return Playing() ? m_pMovieRoot->DeliverEvent(event) : 0;
}

bool QelFlashMovie::HitTest(int32_t x, int32_t y, int kind) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return Playing() && m_pMovieRoot->TestPoint(float(x), float(y), kind);
}

bool QelFlashMovie::HasFocus() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return Playing() && m_pMovieRoot->HasInputFocus();
}

void QelFlashMovie::MarkForRelease() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A movie in state 1 stays inert, and one already in state 3 is left as it is.
    if (m_nState == kLoaded) m_nState = kNotLoaded;
}
