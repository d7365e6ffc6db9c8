/*
 * Manages one owner's effects through three linked stores: a name registry that owns every created
 * Fx controller and Frk node, an id registry with reverse maps that point into it, and an active
 * list of what is attached and playing. Creation checks the name under the lock, creates outside
 * it, then checks again, so a concurrent winner keeps its effect and the surplus is freed. Enable
 * and play paths attach an inactive effect and append it to the active list before starting it.
 * Disable paths stop, detach and drop the first matching entry. Queued requests replay through the
 * same paths with deferred false, and PurgeFinishedEffects later compacts the active list.
 */
#include "game/character/QelEffectMgr.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/QelBoneTag.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelBaseCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

// The effect's own tests as the manager reads them: finished (stopped or played out),
// looping (its persistent flag), busy (an emitter of it still runs), held (its hidden flag,
// which keeps a switched-off looping effect in the list).
bool Finished(QelFxUserController& fx) { return fx.IsStopped(); }
// Looping and Held are overloaded for Frk nodes below, so each call site picks the test by its
// argument's type.
bool Looping(const QelFxUserController& fx) { return fx.m_bPersistent; }
bool Busy(QelFxUserController& fx) { return fx.IsLooping(); }
bool Held(const QelFxUserController& fx) { return fx.m_bHidden; }

// Whether an active effect asked to play again keeps playing as it is.
bool KeepsPlaying(QelFxUserController& fx) { return !Finished(fx) && (Looping(fx) || Busy(fx)); }

// A Frk node's tests: looping (its effect lasts 1000 or more), stopped (not started or
// finished), held (its hold flag).
bool Looping(const QelFrkNode& frk) { return frk.HasEndlessEffect(); }
bool Stopped(const QelFrkNode& frk) { return frk.IsInactive(); }
bool Held(const QelFrkNode& frk) { return frk.m_nHold != 0; }
// An active node asked to play again: a stopped one-shot is left as it is.
bool StaysStopped(const QelFrkNode& frk) { return !Looping(frk) && Stopped(frk); }

// A node without a parent is left as it is; the parent finds the child by the node's name.
void DetachFromParent(QelFrkNode* frk) {
    if (QelNode* parent = frk->GetParent()) parent->DetachChildNode(frk->GetName());
}

// The node leaves the scene first, then FrkMgr drops its effect, then it is freed; without a
// FrkMgr instance it is still detached and freed.
void DeleteFrk(QelFrkNode* frk) {
    DetachFromParent(frk);
    if (FrkMgr* manager = FrkMgr::GetInstance()) manager->DeleteEffect(frk);
    delete frk;
}

// Entries match only when they are of one kind and hold the same pointer of that kind. For
// example, {null, X, true} matches Frk entries of X and never an Fx entry whose fx is also null.
bool Matches(const QelEffectEntry& a, const QelEffectEntry& b) {
    return a.isFrk == b.isFrk && (a.isFrk ? a.frk == b.frk : a.fx == b.fx);
}

}  // namespace

// A manager built this way has no fixed parent, so attach points come from the character's model.
QelEffectMgr::QelEffectMgr(QelBaseCharacter* owner) : m_pOwner(owner) {}

// With no owner, ParentFor and FrkParentFor return this node, and the model lookups return null.
QelEffectMgr::QelEffectMgr(QelNode* fixedParent) : m_pFixedParent(fixedParent) {}

QelEffectMgr::~QelEffectMgr() = default;

// Everything is cleared under the lock, and the name registry is moved into a local map, so
// Release, FrkMgr and delete run after the lock is let go.
void QelEffectMgr::RemoveAllEffects() {
    std::map<MoString, QelEffectEntry> registered;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        for (const QelEffectEntry& entry : m_Active) {
            if (entry.fx) entry.fx->Detach();
            if (entry.frk) DetachFromParent(entry.frk);
        }
        m_Active.clear();
        m_IdRegistry.clear();
        m_FxIds.clear();
        m_FrkIds.clear();
        m_PendingEnable.clear();
        m_PendingDisable.clear();
        // The swap leaves m_NameRegistry empty, so later GetOrCreate calls build new effects.
        registered.swap(m_NameRegistry);
    }
    // Each name holds one kind: Frk nodes go through DeleteFrk, and Fx controllers are released
    // and then deleted.
    for (auto& [name, entry] : registered) {
        if (entry.frk) DeleteFrk(entry.frk);
        if (!entry.fx) continue;
        entry.fx->Release();
        delete entry.fx;
    }
}

QelFxUserController* QelEffectMgr::GetOrCreateFx(const MoString& name, const MoString& file) {
    if (name.empty() || file.empty()) return nullptr;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        const auto it = m_NameRegistry.find(name);
        // A name held by a Frk node fails this test. An Fx is then created, discarded by the
        // second check, and the Frk entry's null fx is returned.
        if (it != m_NameRegistry.end() && it->second.fx) return it->second.fx;
    }
    QelFxManager* effects = QelFxManager::GetInstance();
    QelFxUserController* created = effects ? effects->CreateEffect(file) : nullptr;
    if (!created) return nullptr;
    QelFxUserController* surplus = nullptr;
    QelFxUserController* result = created;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // A name held meanwhile (by either kind) keeps what it holds.
        QelEffectEntry& entry = m_NameRegistry[name];
        if (entry.fx || entry.frk) {
            surplus = created;
            result = entry.fx;
        } else {
            entry.fx = created;
        }
    }
    // The losing copy is freed after the lock is released, as in RemoveAllEffects.
    if (surplus) {
        surplus->Release();
        delete surplus;
    }
    return result;
}

QelFxUserController* QelEffectMgr::FindFxByName(const MoString& name) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    const auto it = m_NameRegistry.find(name);
    return it == m_NameRegistry.end() ? nullptr : it->second.fx;
}

// An Fx entry has a null frk, and null keys are never inserted into m_FrkIds, so the erase of the
// other kind removes nothing.
void QelEffectMgr::UnregisterIdLocked(int32_t id) {
    const auto it = m_IdRegistry.find(id);
    if (it == m_IdRegistry.end()) return;
    m_FxIds.erase(it->second.fx);
    m_FrkIds.erase(it->second.frk);
    m_IdRegistry.erase(it);
}

// The id's old entry and its reverse mapping go first. m_FxIds then maps the pointer to the last
// id it was registered under.
void QelEffectMgr::RegisterFxEffect(int32_t id, QelFxUserController* fx) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    UnregisterIdLocked(id);
    if (!fx) return;
    m_IdRegistry[id].fx = fx;
    m_FxIds[fx] = id;
}

// Returns null both for an unknown id and for an id whose entry holds a Frk node.
QelFxUserController* QelEffectMgr::FindEffect(int32_t id) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    const auto it = m_IdRegistry.find(id);
    return it == m_IdRegistry.end() ? nullptr : it->second.fx;
}

// A linear scan of the active list, under the lock.
bool QelEffectMgr::IsFxActive(const QelFxUserController* fx) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return std::any_of(m_Active.begin(), m_Active.end(), [fx](const QelEffectEntry& e) { return !e.isFrk && e.fx == fx; });
}

// Mirrors GetOrCreateFx, including the double check; the file is handed to FrkMgr through
// WideToAnsiTls.
QelFrkNode* QelEffectMgr::GetOrCreateFrk(const MoString& name, const MoString& file) {
    if (name.empty() || file.empty()) return nullptr;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        const auto it = m_NameRegistry.find(name);
        if (it != m_NameRegistry.end() && it->second.frk) return it->second.frk;
    }
    FrkMgr* particles = FrkMgr::GetInstance();
    QelFrkNode* created = particles ? particles->CreateFrkNode(WideToAnsiTls(file.c_str())) : nullptr;
    if (!created) return nullptr;
    QelFrkNode* surplus = nullptr;
    QelFrkNode* result = created;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        QelEffectEntry& entry = m_NameRegistry[name];
        if (entry.fx || entry.frk) {
            surplus = created;
            result = entry.frk;
        } else {
            entry.frk = created;
            entry.isFrk = true;
        }
    }
    // The loser goes through DeleteFrk, so FrkMgr forgets its effect as well.
    if (surplus) DeleteFrk(surplus);
    return result;
}

QelFrkNode* QelEffectMgr::FindFrkByName(const MoString& name) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    const auto it = m_NameRegistry.find(name);
    return it == m_NameRegistry.end() ? nullptr : it->second.frk;
}

// For example, "Hit.CFX" lower-cases to "hit.cfx" and takes the Fx path, while "spark.psb" or any
// name without ".cfx" takes the Frk path.
bool QelEffectMgr::RegisterNamedEffect(int32_t id, const MoString& key, const MoString& file, bool attach) {
    if (ToLowerString(file).find(u".cfx") != MoString::npos) {
        QelFxUserController* fx = GetOrCreateFx(key, file);
        if (!fx) return false;
        RegisterFxEffect(id, fx);
        // This attaches to the owner's node without appending to the active list, so a later
        // SetEffectEnable still finds the effect inactive and appends it then.
        if (attach) ReattachFx(fx, false);
        return true;
    }
    QelFrkNode* frk = GetOrCreateFrk(key, file);
    if (!frk) return false;
    RegisterFrkEffect(id, frk);
    if (attach) ReattachFrk(frk);
    return true;
}

void QelEffectMgr::RegisterFrkEffect(int32_t id, QelFrkNode* frk) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    UnregisterIdLocked(id);
    if (!frk) return;
    QelEffectEntry& entry = m_IdRegistry[id];
    entry.frk = frk;
    entry.isFrk = true;
    m_FrkIds[frk] = id;
}

QelFrkNode* QelEffectMgr::FindFrkEffect(int32_t id) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    const auto it = m_IdRegistry.find(id);
    return it == m_IdRegistry.end() ? nullptr : it->second.frk;
}

bool QelEffectMgr::IsFrkActive(const QelFrkNode* frk) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return std::any_of(m_Active.begin(), m_Active.end(), [frk](const QelEffectEntry& e) { return e.isFrk && e.frk == frk; });
}

// Returns null without an owner, model or skeleton. The attach bone index is narrowed to uint16_t.
QelNode* QelEffectMgr::ModelAttachNode(QelFxUserController& fx) {
    QelSceneNode* model = m_pOwner ? m_pOwner->GetCharNode() : nullptr;
    const QelSkeletonInst* skeleton = model ? model->GetSkeleton() : nullptr;
    if (!skeleton) return nullptr;
    if (fx.m_bAttachByIndex) return skeleton->GetBoneByIndex(uint16_t(fx.m_nAttachBone));
    return fx.m_strAttachNode.empty() ? nullptr : skeleton->FindNode(fx.m_strAttachNode);
}

// The fixed parent wins, then the zone's world effect node when world is asked, then the owner's
// attach node. For example, world true with no game zone falls back to the owner's node.
QelNode* QelEffectMgr::ParentFor(QelFxUserController& fx, bool world) {
    if (m_pFixedParent) return m_pFixedParent;
    if (!m_pOwner) return nullptr;
    if (world) {
        const QelGame* game = QelGame::Instance();
        const QelGameZone* zone = game ? game->GetGameZone() : nullptr;
        if (QelSceneNode* node = zone ? zone->GetGroupNode(QelGameZone::kWorldEffectNode) : nullptr) return node;
    }
    return m_pOwner->GetEffectAttachNode(fx);
}

QelNode* QelEffectMgr::ModelTagNode(const QelFrkNode& frk) {
    QelSceneNode* model = m_pOwner ? m_pOwner->GetCharNode() : nullptr;
    return QelBoneTag::FindBone(model ? model->GetSkeleton() : nullptr, frk.GetName());
}

// The fixed parent wins, then the bone that the node's name tag selects, then the character node
// itself.
QelNode* QelEffectMgr::FrkParentFor(const QelFrkNode& frk) {
    if (m_pFixedParent) return m_pFixedParent;
    if (!m_pOwner) return nullptr;
    if (QelNode* bone = ModelTagNode(frk)) return bone;
    return m_pOwner->GetCharNode();
}

// Nothing here checks for a duplicate entry, so callers test IsFrkActive first. The entry is
// appended even when no parent was found.
void QelEffectMgr::AttachActiveFrk(QelFrkNode* frk) {
    if (!frk) return;
    if (QelNode* parent = FrkParentFor(*frk)) frk->Attach(parent);
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Active.push_back({nullptr, frk, true});
}

// Same attachment as AttachActiveFrk, but the active list is left untouched.
void QelEffectMgr::ReattachFrk(QelFrkNode* frk) {
    if (!frk) return;
    if (QelNode* parent = FrkParentFor(*frk)) frk->Attach(parent);
}

void QelEffectMgr::DetachActiveFrk(QelFrkNode* frk) {
    if (!frk) return;
    DetachFromParent(frk);
    RemoveActive({nullptr, frk, true});
}

// A null effect is only logged. An effect with no parent found is still appended, unattached.
void QelEffectMgr::__AttachActiveEffect(QelFxUserController* fx, bool world) {
    if (!fx) {
        QelLogPrintf(u"[QelEffectMgr::__AttachActiveEffect] rpEx Is NULL");
        return;
    }
    if (QelNode* parent = ParentFor(*fx, world)) fx->Attach(parent);
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Active.push_back({fx});
}

void QelEffectMgr::ReattachFx(QelFxUserController* fx, bool world) {
    if (!fx) return;
    if (QelNode* parent = ParentFor(*fx, world)) fx->Attach(parent);
}

// Only the first match is erased; any further duplicate entries remain.
void QelEffectMgr::RemoveActive(const QelEffectEntry& match) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    const auto it = std::find_if(m_Active.begin(), m_Active.end(), [&](const QelEffectEntry& e) { return Matches(e, match); });
    if (it != m_Active.end()) m_Active.erase(it);
}

void QelEffectMgr::__DetachActiveEffect(QelFxUserController* fx) {
    if (!fx) {
        QelLogPrintf(u"[QelEffectMgr::__DetachActiveEffect] rpFx Is NULL!!");
        return;
    }
    fx->Detach();
    RemoveActive({fx, nullptr, false});
}

// The detaches run with the lock held. Fx entries are detached only when PlayFx marked them
// bone-attached.
void QelEffectMgr::DetachAll() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    for (const QelEffectEntry& entry : m_Active) {
        if (entry.frk) DetachFromParent(entry.frk);
        if (entry.fx && entry.fx->m_bBoneAttached) entry.fx->Detach();
    }
}

// fx must be non-null, because it is dereferenced at once; both callers check the pointer first.
void QelEffectMgr::DisableFx(QelFxUserController* fx, bool force) {
    // A one-shot effect that is not forced plays to its end and is purged then.
    if (!force && !Looping(*fx)) return;
    fx->Stop();
    __DetachActiveEffect(fx);
}

void QelEffectMgr::DisableFrk(QelFrkNode* frk, bool force) {
    if (!force && !Looping(*frk)) return;
    frk->Stop();
    DetachActiveFrk(frk);
}

// Only enabling can be deferred; disabling always runs now. An unknown id does nothing. An
// inactive effect is attached and appended first, an active one still playing is left alone on
// enable, and then it is started or handed to the disable branch.
void QelEffectMgr::SetEffectEnable(int32_t id, bool enable, bool force, bool deferred) {
    if (enable && deferred) {
        QelEffectRequest request;
        request.kind = QelEffectRequest::kById;
        request.id = id;
        request.force = force;
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_PendingEnable.push_back(request);
        return;
    }
    // The entry and its active test under one hold of the lock: this runs for every id of
    // every character whenever their effects are switched.
    QelFxUserController* fx = nullptr;
    QelFrkNode* frk = nullptr;
    bool active = false;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        const auto it = m_IdRegistry.find(id);
        if (it == m_IdRegistry.end()) return;
        fx = it->second.fx;
        frk = it->second.frk;
        // A Frk entry holds no effect, so the pointer alone tells an effect's entry.
        if (fx)
            active = std::any_of(m_Active.begin(), m_Active.end(), [fx](const QelEffectEntry& e) { return e.fx == fx; });
    }
    // This is the Frk branch. IsFrkActive takes the lock again here.
    if (!fx) {
        if (!frk) return;
        if (!IsFrkActive(frk)) {
            AttachActiveFrk(frk);
        } else if (enable && StaysStopped(*frk)) {
            return;
        }
        if (enable)
            frk->Play();
        else
            DisableFrk(frk, force);
        return;
    }
    // Disabling an inactive Fx also attaches and appends it first. DisableFx then detaches it
    // again, or, for a one-shot that is not forced, leaves it listed until the purge.
    if (!active) {
        __AttachActiveEffect(fx, false);
    } else if (enable) {
        if (KeepsPlaying(*fx)) return;
    }
    if (enable)
        fx->Start();
    else
        DisableFx(fx, force);
}

void QelEffectMgr::QueueEnableByName(const MoString& name, const MoString& file, bool attach) {
    QelEffectRequest request;
    request.kind = QelEffectRequest::kByName;
    request.name = name;
    request.file = file;
    request.attach = attach;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_PendingEnable.push_back(request);
}

// The Fx path is tried first whatever the file's extension. The Frk path runs only when no Fx is
// found or made, for example when the name already holds a Frk node. With an empty file, the name
// is used as the file.
bool QelEffectMgr::LookUp(const MoString& name, const MoString& file, QelFxUserController** fx, QelFrkNode** frk) {
    const MoString& source = file.empty() ? name : file;
    *frk = nullptr;
    *fx = FindFxByName(name);
    if (!*fx) *fx = GetOrCreateFx(name, source);
    if (*fx) return true;
    *frk = FindFrkByName(name);
    if (!*frk) *frk = GetOrCreateFrk(name, source);
    return *frk != nullptr;
}

// A bone of the owner's model is preferred over target. m_bBoneAttached marks the effect for
// DetachAll.
void QelEffectMgr::PlayFx(QelFxUserController* fx, bool enable, bool attach, QelNode* target) {
    if (!IsFxActive(fx)) {
        __AttachActiveEffect(fx, false);
    } else if (enable && KeepsPlaying(*fx)) {
        return;
    }
    if (attach) {
        QelNode* parent = ModelAttachNode(*fx);
        if (!parent) parent = target;
        if (parent) {
            fx->m_bBoneAttached = true;
            // Detaching first keeps the effect from staying on its old parent; an effect already
            // on the chosen node is not moved.
            if (fx->GetParent() != parent) {
                fx->Detach();
                fx->Attach(parent);
            }
        }
    }
    if (enable) {
        fx->Start();
    } else {
        fx->Stop();
        __DetachActiveEffect(fx);
    }
}

// Same flow as PlayFx, with the bone tag instead of the attach point; no bone-attached mark is
// set.
void QelEffectMgr::PlayFrk(QelFrkNode* frk, bool enable, bool attach, QelNode* target) {
    if (!IsFrkActive(frk)) {
        AttachActiveFrk(frk);
    } else if (enable && StaysStopped(*frk)) {
        return;
    }
    if (attach) {
        QelNode* parent = ModelTagNode(*frk);
        if (!parent) parent = target;
        if (parent && frk->GetParent() != parent) frk->Attach(parent);
    }
    if (enable) {
        frk->Play();
    } else {
        frk->Stop();
        DetachActiveFrk(frk);
    }
}

// Deferred applies only to enabling. A disable by name always looks the effect up and runs now.
void QelEffectMgr::PlayEffectByName(const MoString& name, const MoString& file, bool enable, bool attach,
                                    bool deferred, QelNode* target) {
    if (enable && deferred) {
        QueueEnableByName(name, file, attach);
        return;
    }
    QelFxUserController* fx = nullptr;
    QelFrkNode* frk = nullptr;
    if (!LookUp(name, file, &fx, &frk)) return;
    if (fx)
        PlayFx(fx, enable, attach, target);
    else
        PlayFrk(frk, enable, attach, target);
}

// A deferred call queues an attach-false enable by name, and the queued request holds no position.
void QelEffectMgr::PlayEffectAtPosition(const MoString& name, const MoString& file,
                                        const plat::d3dx::Vector3& position, bool deferred) {
    if (deferred) {
        QueueEnableByName(name, file, false);
        return;
    }
    QelFxUserController* fx = nullptr;
    QelFrkNode* frk = nullptr;
    if (!LookUp(name, file, &fx, &frk)) return;
    if (frk) {
        if (!IsFrkActive(frk)) {
            AttachActiveFrk(frk);
        } else if (StaysStopped(*frk)) {
            return;
        }
        frk->SetPosition(position);
        frk->Play();
        return;
    }
    if (!IsFxActive(fx)) {
        // world true puts an Fx on the zone's world effect node when one exists.
        __AttachActiveEffect(fx, true);
    } else if (KeepsPlaying(*fx)) {
        return;
    }
    // The position goes to the effect's root node, if it has one, before starting.
    if (QelFxSceneNode* root = fx->GetRoot()) root->SetPosition(position);
    fx->Start();
}

// The comparison is an exact match against the effect's file name or the Frk node's effect name.
// The stopped entries stay until the purge.
void QelEffectMgr::StopEffectsByName(const MoString& file) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    for (const QelEffectEntry& entry : m_Active) {
        if (entry.fx && entry.fx->m_strFileName == file) entry.fx->Stop();
        if (entry.frk && entry.frk->m_strEffectName == file) entry.frk->Stop();
    }
}

// The request has an empty file, so the replay through LookUp uses the name as the file.
void QelEffectMgr::QueueDisableByName(const MoString& name) {
    QelEffectRequest request;
    request.kind = QelEffectRequest::kByName;
    request.name = name;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_PendingDisable.push_back(request);
}

// The queue is copied under the lock and replayed without it, since each replayed call takes the
// lock itself. The queue is not cleared, so each flush replays every request queued since
// RemoveAllEffects.
void QelEffectMgr::FlushPendingEnables() {
    std::list<QelEffectRequest> requests;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        requests = m_PendingEnable;
    }
    for (const QelEffectRequest& r : requests) {
        // The replay passes deferred false, so nothing is queued again.
        if (r.kind == QelEffectRequest::kByName)
            PlayEffectByName(r.name, r.file, true, r.attach, false, nullptr);
        else
            SetEffectEnable(r.id, true, r.force, false);
    }
}

void QelEffectMgr::DisableByName(const QelEffectRequest& request) {
    PlayEffectByName(request.name, request.file, false, request.attach, false, request.target);
}

// Replays in queue order; id requests go to SetEffectEnable with enable false.
void QelEffectMgr::FlushPendingDisables() {
    std::list<QelEffectRequest> requests;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        requests = m_PendingDisable;
    }
    for (const QelEffectRequest& r : requests) {
        if (r.kind == QelEffectRequest::kByName)
            DisableByName(r);
        else
            SetEffectEnable(r.id, false, r.force, false);
    }
}

// Play and Stop run with the lock held for the whole loop. A Frk node is switched off only when
// its m_bSwitchOff flag is set.
void QelEffectMgr::SwitchAllEffects(bool on) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    for (const QelEffectEntry& entry : m_Active) {
        if (QelFrkNode* frk = entry.frk) {
            if (on) {
                // Switching off deleted the node's effect, so the loop cannot be asked again:
                // the hold set then is let go whatever the node holds now.
                if (Looping(*frk) || Held(*frk)) frk->m_nHold = 0;
                frk->Play();
            } else if (frk->m_bSwitchOff) {
                // A hold of 1 makes Held true, so the purge keeps the stopped looping node in the
                // list.
                if (Looping(*frk)) frk->m_nHold = 1;
                frk->Stop();
            }
            continue;
        }
        QelFxUserController* fx = entry.fx;
        if (!fx) continue;
        if (on) {
            // A held looping effect is let go before it plays again.
            if (Looping(*fx)) fx->m_bHidden = false;
            fx->Start();
        } else {
            // A looping effect is held so that the purge keeps it while it is off.
            if (Looping(*fx)) fx->m_bHidden = true;
            fx->Stop();
        }
    }
}

// Compacts in place while keeping order. For example, [A finished, B running, C finished and held]
// becomes [B, C], with A detached. Purged objects stay in the name registry.
void QelEffectMgr::PurgeFinishedEffects() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    auto keep = m_Active.begin();
    for (auto it = m_Active.begin(); it != m_Active.end(); ++it) {
        if (it->frk && Stopped(*it->frk) && !Held(*it->frk)) {
            DetachFromParent(it->frk);
            continue;
        }
        if (it->fx && Finished(*it->fx) && !Held(*it->fx)) {
            it->fx->Detach();
            continue;
        }
        *keep++ = *it;
    }
    m_Active.erase(keep, m_Active.end());
}

size_t QelEffectMgr::GetActiveCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_Active.size();
}

size_t QelEffectMgr::GetPendingEnableCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_PendingEnable.size();
}

size_t QelEffectMgr::GetPendingDisableCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_PendingDisable.size();
}

// Counts names; each name holds one Fx or one Frk node.
size_t QelEffectMgr::GetRegisteredCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_NameRegistry.size();
}
