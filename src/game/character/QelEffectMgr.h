#pragma once
// The visual effects of one owner (a character, or a fixed scene node for a world effect),
// of two kinds: the engine's Fx effects (".cfx" files) and Frk particle nodes (".psb"): each
// loaded once per name, registered by name and by numeric id, attached to the right node of
// the owner, switched on and off, and taken out of the active list when they have finished.
// Requests made while the owner still loads can be queued and replayed when it is ready.
//
// Ownership: the effects and Frk nodes of the name registry are the manager's;
// RemoveAllEffects releases and frees them (owners call it before deleting the manager). The id registry and the
// active list refer to effects of the name registry.
//
// Locking: one lock guards the registries, the reverse index, the active list and the
// queues. An effect is created, played, stopped, attached and detached outside it (except
// in SwitchAllEffects), and each list update that follows takes it again, so two threads
// asking for one name end with one effect and the loser's copy released.
#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"

class QelBaseCharacter;
class QelFrkNode;
class QelFxUserController;
class QelNode;

// An effect of the registries and the active list: an Fx effect or a Frk node, never both.
struct QelEffectEntry {
    QelFxUserController* fx = nullptr;
    QelFrkNode* frk = nullptr;
    bool isFrk = false;
};

// The id registry: its entries sorted by id in one vector. SetEffectEnable looks an id up for
// every id of every character whenever their effects are switched, and a binary search over
// a few dozen neighbouring entries answers without chasing the nodes of a tree. A character's
// ids mostly run without gaps from the first, so the entry at the id's distance from the
// first is tried before the search.
class QelEffectIdTable {
public:
    using Item = std::pair<int32_t, QelEffectEntry>;
    using iterator = std::vector<Item>::iterator;

    iterator find(int32_t id) {
        const iterator it = LowerBound(id);
        return it != m_Items.end() && it->first == id ? it : m_Items.end();
    }
    iterator end() { return m_Items.end(); }
    void erase(iterator it) { m_Items.erase(it); }
    void clear() { m_Items.clear(); }
    // The entry of the id, made empty when missing.
    QelEffectEntry& operator[](int32_t id) {
        const iterator it = LowerBound(id);
        if (it != m_Items.end() && it->first == id) return it->second;
        return m_Items.insert(it, Item{id, QelEffectEntry{}})->second;
    }

private:
    iterator LowerBound(int32_t id) {
        if (!m_Items.empty()) {
            const int64_t at = int64_t(id) - int64_t(m_Items.front().first);
            if (at >= 0 && at < int64_t(m_Items.size()) && m_Items[size_t(at)].first == id) return m_Items.begin() + at;
        }
        return std::lower_bound(m_Items.begin(), m_Items.end(), id,
                                [](const Item& item, int32_t key) { return item.first < key; });
    }
    std::vector<Item> m_Items;
};

// A queued request: by name (kind 0) or by id (kind 1).
struct QelEffectRequest {
    static constexpr int32_t kByName = 0;
    static constexpr int32_t kById = 1;
    int32_t kind = kById;
    int32_t id = 0;
    bool force = true;
    MoString name;
    MoString file;
    QelNode* target = nullptr;
    bool attach = false;
};

class QelEffectMgr {
public:
    explicit QelEffectMgr(QelBaseCharacter* owner);
    explicit QelEffectMgr(QelNode* fixedParent);
    virtual ~QelEffectMgr();
    QelEffectMgr(const QelEffectMgr&) = delete;
    QelEffectMgr& operator=(const QelEffectMgr&) = delete;

    // Every active effect detached, the lists, the id registry and the queues emptied, every
    // effect of the name registry released and freed.
    void RemoveAllEffects();

    // The effect registered under the name, else a new one from the file (".cfx" only)
    // registered under it; none when either text is empty.
    QelFxUserController* GetOrCreateFx(const MoString& name, const MoString& file);
    QelFxUserController* FindFxByName(const MoString& name);
    // The id's entry replaced (a null effect only removes it).
    void RegisterFxEffect(int32_t id, QelFxUserController* fx);
    QelFxUserController* FindEffect(int32_t id);
    bool IsFxActive(const QelFxUserController* fx);

    // The Frk node registered under the name, else a new one of the file (FrkMgr::CreateFrkNode)
    // registered under it; none when either text is empty or the effect does not load.
    QelFrkNode* GetOrCreateFrk(const MoString& name, const MoString& file);
    QelFrkNode* FindFrkByName(const MoString& name);
    // The id's entry replaced (a null node only removes it).
    void RegisterFrkEffect(int32_t id, QelFrkNode* frk);
    QelFrkNode* FindFrkEffect(int32_t id);
    bool IsFrkActive(const QelFrkNode* frk);

    // A named effect of a character: an engine effect when the lower-cased file name holds
    // ".cfx", else a particle node, made under the key and registered under the id; with
    // attach also put on the owner without entering the active list. False when it could
    // not be made (nothing registered).
    bool RegisterNamedEffect(int32_t id, const MoString& key, const MoString& file, bool attach);

    // Attached to the world effect node (world) or the owner's node for the effect's attach
    // point, then appended to the active list (callers test IsFxActive first).
    void __AttachActiveEffect(QelFxUserController* fx, bool world);
    // The same attachment, the active list untouched.
    void ReattachFx(QelFxUserController* fx, bool world);
    // Detached; its first entry leaves the active list.
    void __DetachActiveEffect(QelFxUserController* fx);
    // Attached to the owner's node that the bone tag in the node's name selects (else the
    // owner's node), then appended to the active list.
    void AttachActiveFrk(QelFrkNode* frk);
    void ReattachFrk(QelFrkNode* frk);
    // Detached from its parent; its first entry leaves the active list.
    void DetachActiveFrk(QelFrkNode* frk);
    // Every active Frk node and every bone-attached active Fx detached; the entries stay.
    void DetachAll();

    void SetEffectEnable(int32_t id, bool enable, bool force, bool deferred);
    void PlayEffectByName(const MoString& name, const MoString& file, bool enable, bool attach, bool deferred,
                          QelNode* target);
    void PlayEffectAtPosition(const MoString& name, const MoString& file, const plat::d3dx::Vector3& position,
                              bool deferred);
    // Every active effect of that file stopped; the entries stay.
    void StopEffectsByName(const MoString& file);
    void QueueDisableByName(const MoString& name);
    // The queues replayed in order; they keep their requests.
    void FlushPendingEnables();
    void FlushPendingDisables();
    // Every active effect switched off (looping ones held in the list) or on again.
    void SwitchAllEffects(bool on);
    // Finished effects that are not held leave the active list, detached.
    void PurgeFinishedEffects();

    size_t GetActiveCount();
    size_t GetPendingEnableCount();
    size_t GetPendingDisableCount();
    size_t GetRegisteredCount();
    QelBaseCharacter* GetOwner() const { return m_pOwner; }

private:
    // Takes the id and its effect out of both id maps; the caller holds the lock.
    void UnregisterIdLocked(int32_t id);
    // The Fx of a name (the file when given, else the name) registered or created.
    // The Fx first, then the Frk node; false when neither is found nor made.
    bool LookUp(const MoString& name, const MoString& file, QelFxUserController** fx, QelFrkNode** frk);
    QelNode* ParentFor(QelFxUserController& fx, bool world);
    // The owner's node for a Frk node: the bone its name's tag selects, else the owner's node.
    QelNode* FrkParentFor(const QelFrkNode& frk);
    // The owner's model bone the node's tag selects; null when none.
    QelNode* ModelTagNode(const QelFrkNode& frk);
    // The node of the owner's model for the effect's attach point; null when none is found.
    QelNode* ModelAttachNode(QelFxUserController& fx);
    void RemoveActive(const QelEffectEntry& match);
    void QueueEnableByName(const MoString& name, const MoString& file, bool attach);
    // The disable branches of the two switches.
    void DisableFx(QelFxUserController* fx, bool force);
    void DisableFrk(QelFrkNode* frk, bool force);
    void DisableByName(const QelEffectRequest& request);
    // The Fx and Frk branches of PlayEffectByName after the lookup.
    void PlayFx(QelFxUserController* fx, bool enable, bool attach, QelNode* target);
    void PlayFrk(QelFrkNode* frk, bool enable, bool attach, QelNode* target);

    std::map<MoString, QelEffectEntry> m_NameRegistry;
    QelEffectIdTable m_IdRegistry;
    std::map<const QelFxUserController*, int32_t> m_FxIds;
    std::map<const QelFrkNode*, int32_t> m_FrkIds;
    std::vector<QelEffectEntry> m_Active;
    std::list<QelEffectRequest> m_PendingEnable;
    std::list<QelEffectRequest> m_PendingDisable;
    QelBaseCharacter* m_pOwner = nullptr;
    QelNode* m_pFixedParent = nullptr;
    QelThreadLock m_Lock;
};
