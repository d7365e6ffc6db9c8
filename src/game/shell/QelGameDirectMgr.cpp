#include "game/shell/QelGameDirectMgr.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

QelVolumeFader::QelVolumeFader() : QelDirectObject(kName) {
    m_BoundBox = QelAABB({-100000.0f, -100000.0f, -100000.0f}, {100000.0f, 100000.0f, 100000.0f});
}

void QelVolumeFader::SetFade(uint32_t startMs, uint32_t endMs, int32_t from, int32_t to) {
    start_ = startMs;
    end_ = endMs;
    from_ = from;
    to_ = to;
    active_ = 1;
}

void QelVolumeFader::Update() {
    if (!active_ || !running_) return;
    const uint32_t now = plat::TimeGetTime();
    // Times compare by their signed difference, so the fade survives the clock's wrap.
    if (int32_t(now - start_) < 0) return;
    // A fade that ends where it starts has no time to divide by: it is at its end.
    if (int32_t(now - end_) > 0 || end_ == start_) {
        value_ = to_;
        Stop();
        return;
    }
    const double share = double(now - start_) / double(end_ - start_);
    value_ = from_ + int32_t(std::trunc(share * double(to_ - from_)));
}

QelGameDirectMgr::~QelGameDirectMgr() { Clear(); }

bool QelGameDirectMgr::Init() {
    if (!CreateVolumeFader()) QelLogPrintf(u"[QelGameDirectMgr::Init] DT_VOLUME_FADER Create Failed");
    return true;
}

QelDirectObject* QelGameDirectMgr::CreateVolumeFader() {
    auto fader = std::make_unique<QelVolumeFader>();
    // Without the scene manager the fader is let go here rather than lost.
    QelExtSceneMgr* ext = __GetExtSceneMgr();
    if (!ext) return nullptr;
    if (const auto at = objects_.find(QelVolumeFader::kName); at != objects_.end()) return at->second.get();
    // The entity root is the manager's "Default" branch: its entities reach the default
    // list, which runs their update at the end of the world's frame.
    if (QelSceneNode* root = ext->GetBranch(QelExtSceneMgr::kDefault)) root->AttachEntity(fader.get(), true);
    auto [at, added] = objects_.emplace(QelVolumeFader::kName, std::move(fader));
    return at->second.get();
}

QelExtSceneMgr* QelGameDirectMgr::__GetExtSceneMgr() {
    const QelGame* game = QelGame::Instance();
    if (!game || !game->GetWorld()) {
        QelLogPrintf(u"[QelGameDirectMgr::__GetExtSceneMgr] World has not been created yet");
        return nullptr;
    }
    if (QelExtSceneMgr* ext = game->GetWorld()->GetExtSceneMgr()) return ext;
    QelLogPrintf(u"[QelGameDirectMgr::__GetExtSceneMgr] QelExtSceneMgr has not been created yet");
    return nullptr;
}

QelDirectObject* QelGameDirectMgr::Find(const MoString& name) const {
    const auto at = objects_.find(name);
    return at == objects_.end() ? nullptr : at->second.get();
}

void QelGameDirectMgr::Clear() {
    QelExtSceneMgr* ext = __GetExtSceneMgr();
    if (!ext) return;
    // The map owns the objects: the root only lets go of them.
    if (QelSceneNode* root = ext->GetBranch(QelExtSceneMgr::kDefault))
        for (const auto& [name, object] : objects_)
            if (root->FindEntity(name) == object.get()) root->DetachEntity(name);
    objects_.clear();
}
