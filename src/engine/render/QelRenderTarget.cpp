/*
 * Owns a target's viewports in a map keyed by z-order, so each z-order holds at most one viewport
 * and every pass over them runs from the lowest z-order up. The two creation forms and
 * InsertViewport fill the map, and the resize and reset helpers walk it. Update draws the world of
 * each usable viewport and adds that world's update time to a counter shared by every target in
 * the process.
 */
#include "engine/render/QelRenderTarget.h"

#include <atomic>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"

namespace {

// Milliseconds, summed with relaxed atomic adds: it is only a counter read through GetRenderTime
// and orders no other data.
std::atomic<uint32_t> g_renderTime{0};

}  // namespace

uint32_t QelRenderTarget::GetRenderTime() { return g_renderTime.load(std::memory_order_relaxed); }

QelRenderTarget::QelRenderTarget(const MoString& name) : name_(name) {}

QelRenderTarget::~QelRenderTarget() { viewports_.clear(); }

// Precondition: zOrder must be free, which both creation forms check through GetViewport first.
// The pixel rectangle is worked out from the relative one and the current size before the viewport
// is stored.
QelViewport* QelRenderTarget::InsertViewport(std::unique_ptr<QelViewport> viewport) {
    viewport->UpdateRect(width_, height_);
    QelViewport* v = viewport.get();
    viewports_.emplace(v->GetZOrder(), std::move(viewport));
    return v;
}

QelViewport* QelRenderTarget::CreateViewport(QelCamera* camera, uint16_t zOrder, int32_t x, int32_t y, int32_t width,
                                             int32_t height, bool fixed) {
    QelLogPrintf(u"[QelRenderTarget::CreateViewport]");
    // A taken z-order returns the viewport already there and ignores the camera, rectangle and
    // fixed flag passed in.
    if (QelViewport* existing = GetViewport(zOrder)) return existing;
    auto viewport = std::make_unique<QelViewport>(this, camera, zOrder, fixed);
    // On an 800x600 target, x=100, y=50, width=400, height=300 keep the relative rectangle 0.125,
    // 0.0833, 0.5, 0.5. With a zero width or height there is nothing to divide by, so only the
    // pixel rectangle is set.
    viewport->SetPixelRect(x, y, width, height);
    // The rectangle relative to the target is what a resize scales.
    if (width_ > 0 && height_ > 0)
        viewport->SetRelativeRect(float(x) / float(width_), float(y) / float(height_), float(width) / float(width_),
                                  float(height) / float(height_));
    // The camera is fitted to the target size without recomputing the rectangle from the relative
    // one, so the pixels stay as given.
    viewport->UpdateCamera(width_, height_);
    QelViewport* v = viewport.get();
    viewports_.emplace(zOrder, std::move(viewport));
    return v;
}

QelViewport* QelRenderTarget::CreateViewport(QelCamera* camera, uint16_t zOrder, float left, float top, float width,
                                             float height, bool fixed) {
    QelLogPrintf(u"[QelRenderTarget::CreateViewport]");
    if (QelViewport* existing = GetViewport(zOrder)) return existing;
    auto viewport = std::make_unique<QelViewport>(this, camera, zOrder, fixed);
    // The relative form goes through InsertViewport, which turns the fractions into pixels for the
    // current size.
    viewport->SetRelativeRect(left, top, width, height);
    return InsertViewport(std::move(viewport));
}

QelViewport* QelRenderTarget::GetViewport(uint16_t zOrder) const {
    auto it = viewports_.find(zOrder);
    return it == viewports_.end() ? nullptr : it->second.get();
}

// An absent z-order erases nothing.
void QelRenderTarget::DeleteViewport(uint16_t zOrder) {
    QelLogPrintf(u"[QelRenderTarget::DeleteViewport] ZOrder");
    viewports_.erase(zOrder);
}

void QelRenderTarget::DeleteViewport() {
    QelLogPrintf(u"[QelRenderTarget::DeleteViewport]");
    viewports_.clear();
}

void QelRenderTarget::UpdateViewportRects() {
    for (auto& [z, viewport] : viewports_) viewport->UpdateRect(width_, height_);
}

void QelRenderTarget::MarkViewportsChanged() {
    for (auto& [z, viewport] : viewports_) viewport->MarkChanged();
}

// Viewports are matched by camera address only. They stay in the map showing no camera, and Update
// skips them.
void QelRenderTarget::ForgetCamera(const QelCamera* camera) {
    for (auto& [z, viewport] : viewports_)
        if (viewport && viewport->GetCamera() == camera) viewport->SetCamera(nullptr);
}

plat::d3d::Result QelRenderTarget::Update() {
    QelRender* render = QelRender::GetInstance();
    for (auto& [z, viewport] : viewports_) {
        if (!viewport) {
            QelLogPrintf(u"[QelRenderTarget::Update()] it->second is NULL");
            continue;
        }
        if (!viewport->IsActive()) continue;
        QelCamera* camera = viewport->GetCamera();
        QelWorld* world = camera ? camera->GetWorld() : nullptr;
        if (!world) continue;
        // A world without a queue has no shaders of it to look up again.
        if (QelRenderQueue* queue = world->GetRenderQueue()) queue->ResetShaders();
        // Only the world's update is timed, not its render.
        const uint32_t start = plat::TimeGetTime();
        world->Update(camera);
        g_renderTime.fetch_add(plat::TimeGetTime() - start, std::memory_order_relaxed);
        // The viewport is bound on the render device before the world renders, so the drawing
        // lands in its rectangle.
        if (render) render->SetViewport(viewport.get());
        world->Render(camera);
    }
    // Always OK; the window's override returns its present result instead.
    return plat::d3d::OK;
}
