/*
 * Loads state requests into pending slots and carries them out once per update. RequestState only
 * stores a request and may mark the current state leavable. UpdatePerLayer or UpdateSingleRequest
 * then decides which pending request may replace a current state. Every change goes through
 * Switch: it ends the old state, calls SetCurrent (which refreshes the cached owner and update
 * handler of that layer) and begins the new one. In per-layer mode, TryLayer then applies a side
 * rule to the other layer.
 */
#include "game/character/QelCharStateCtrl.h"

#include "game/character/QelBaseCharacter.h"

namespace {

// The actions during which a walk goes on: none and the five movable ones.
bool KeepsWalk(uint16_t id) {
    switch (id) {
    case kCharStateActionNone:
    case kCharStateMovableNormalAttack:
    case kCharStateMovableSkillCast:
    case kCharStateMovableSkillShoot:
    case kCharStateMovablePhysicalSkill:
    case kCharStateMovableLongDistSkill: return true;
    default: return false;
    }
}

// The movements (and the jump) that end a cast, a social motion or looting.
bool EndsStandingAction(uint16_t id) {
    switch (id) {
    case kCharStateMove:
    case kCharStateKeyMove:
    case kCharStateRearMove:
    case kCharStateMoveStop:
    case kCharStateFollowMove:
    case kCharStateJump: return true;
    default: return false;
    }
}

}  // namespace

QelCharStateCtrl::QelCharStateCtrl() {
    // Every slot starts on the no-state, so current and default are never null. RequestState's
    // Blocks loop and TryLayer's IsLeavable call use the current state without a null check.
    m_pCurrent.fill(&m_NoState);
    m_pDefault.fill(&m_NoState);
}

QelCharStateCtrl::Layer QelCharStateCtrl::LayerOf(uint16_t id) {
    // Category 0 also lands on the jump layer here. For that reason, per-layer RequestState drops
    // such a request before calling this.
    switch (GetStateCategory(id)) {
    case 1000: return kLayerMove;
    case 2000: return kLayerAction;
    default: return kLayerJump;
    }
}

bool QelCharStateCtrl::RequestState(QelCharState* state, bool immediate, bool check, bool reEnter) {
    if (!state) return false;
    // The flag is stored even when the request is refused below.
    state->SetReEnter(reEnter);
    const uint16_t id = state->GetId();
    const uint16_t category = GetStateCategory(id);
    // An immediate request never consults the blocked sets, whatever the check flag says.
    if (!immediate && check) {
        for (const QelCharState* current : m_pCurrent)
            if (current->Blocks(id)) return false;
    }
    if (m_bSingleRequest) {
        // Single mode has one slot, so a newer request overwrites an older one. Layer rules wait
        // until UpdateSingleRequest.
        m_pPending[0] = state;
        if (immediate && category != 0) m_pCurrent[LayerOf(id)]->SetLeavable(true);
        return true;
    }
    // Per layer: a request without a layer is not kept, and the caller is not told so.
    if (category == 0) return true;
    const Layer layer = LayerOf(id);
    // A later request for the same layer replaces an earlier one that has not been carried out
    // yet.
    m_pPending[layer] = state;
    if (immediate) m_pCurrent[layer]->SetLeavable(true);
    return true;
}

bool QelCharStateCtrl::IsCurrentState(const QelCharState* state) const {
    // A null state is never current.
    return state && m_pCurrent[LayerOf(state->GetId())] == state;
}

void QelCharStateCtrl::SetDefaultStates(bool singleRequest, QelCharState* move, QelCharState* action,
                                        QelCharState* jump) {
    m_bSingleRequest = singleRequest ? 1 : 0;
    QelCharState* const states[kLayers] = {move, action, jump};
    for (int layer = 0; layer < kLayers; ++layer) {
        // A null argument leaves that layer's default and current state as they were.
        if (!states[layer]) continue;
        m_pDefault[layer] = states[layer];
        // SetCurrent rather than Switch, so no begin or end handler runs.
        SetCurrent(Layer(layer), states[layer]);
    }
}

void QelCharStateCtrl::ClearPendingStates() { m_pPending.fill(nullptr); }

namespace {

// The handler on the state's owner; nothing without an owner or a handler.
inline void RunHandler(const QelCharState* state, QelStateHandler QelStateHandlers::*which) {
    QelBaseCharacter* owner = state->GetOwner();
    // The pointer-to-member picks the begin or the end handler out of the state's handler set.
    const QelStateHandler handler = state->GetHandlers().*which;
    if (owner && handler) (owner->*handler)();
}

}  // namespace

void QelCharStateCtrl::BeginState(QelCharState* state) {
    if (state == &m_NoState)
        BeginNoState();
    else
        RunHandler(state, &QelStateHandlers::begin);
}

void QelCharStateCtrl::SetCurrent(Layer layer, QelCharState* state) {
    m_pCurrent[layer] = state;
    // Only real states get this controller as their runner; the no-state never does.
    if (state != &m_NoState) state->m_pRunner = this;
    m_UpdateCalls[layer] = {state->GetOwner(), state->GetHandlers().update};
}

void QelCharStateCtrl::OnStateBound(const QelCharState* state) {
    for (int layer = 0; layer < kLayers; ++layer)
        if (m_pCurrent[layer] == state) SetCurrent(Layer(layer), m_pCurrent[layer]);
}

void QelCharStateCtrl::EndState(QelCharState* state) {
    if (state == &m_NoState)
        EndNoState();
    else
        RunHandler(state, &QelStateHandlers::end);
}

void QelCharStateCtrl::Switch(Layer layer, QelCharState* next) {
    // The old state's end runs while it is still current; the new state's begin runs after the
    // cache is updated.
    EndState(m_pCurrent[layer]);
    SetCurrent(layer, next);
    BeginState(next);
}

bool QelCharStateCtrl::TryLayer(Layer layer) {
    QelCharState* pending = m_pPending[layer];
    QelCharState* current = m_pCurrent[layer];
    // Nothing happens when no request is pending or the current state is not yet leavable. The
    // request then stays pending for a later frame.
    if (!pending || !current->IsLeavable()) return false;
    current->ResetLeavable();
    m_pPending[layer] = nullptr;
    // The same state without re-enter uses up the request with no handlers run, and still counts
    // as a change.
    if (pending == current && !pending->IsReEnter()) return true;
    Switch(layer, pending);
    // The jump layer also goes through MoveSideRule, because a jump ends a standing action.
    if (layer == kLayerAction)
        ActionSideRule(pending->GetId());
    else
        MoveSideRule(pending->GetId());
    return true;
}

void QelCharStateCtrl::ActionSideRule(uint16_t id) {
    if (KeepsWalk(id) || m_pCurrent[kLayerMove] == &m_NoState) return;
    // Also when the walk's default is current already: Stay ends and begins again.
    Switch(kLayerMove, m_pDefault[kLayerMove]);
}

void QelCharStateCtrl::MoveSideRule(uint16_t id) {
    if (!EndsStandingAction(id)) return;
    QelCharState* action = m_pCurrent[kLayerAction];
    const uint16_t actionId = action->GetId();
    // Only a cast, a social motion or looting is ended; other actions carry on beside the walk.
    if (actionId != kCharStateSkillCast && actionId != kCharStateMotion && actionId != kCharStateLoot) return;
    if (action == m_pDefault[kLayerAction]) return;
    Switch(kLayerAction, m_pDefault[kLayerAction]);
}

void QelCharStateCtrl::UpdatePerLayer() {
    // At most one change per call, movement first.
    if ((m_pPending[kLayerMove] || m_pPending[kLayerAction] || m_pPending[kLayerJump]) && !TryLayer(kLayerMove) &&
        !TryLayer(kLayerAction))
        TryLayer(kLayerJump);
    RunUpdate(kLayerMove);
    RunUpdate(kLayerAction);
    RunUpdate(kLayerJump);
}

void QelCharStateCtrl::UpdateSingleRequest() {
    QelCharState* pending = m_pPending[0];
    // A jump has no layer in this mode: the request is dropped, so the handlers keep running.
    if (pending && GetStateCategory(pending->GetId()) == 3000) {
        m_pPending[0] = nullptr;
        pending = nullptr;
    }
    if (!pending) {
        RunUpdate(kLayerMove);
        RunUpdate(kLayerAction);
        return;
    }

    const uint16_t category = GetStateCategory(pending->GetId());
    const bool sameWithoutReEnter = !pending->IsReEnter();
    // Action is empty and movement may be left: a movement request replaces the walk, and an
    // action request evicts the walk to the no-state.
    if (m_pCurrent[kLayerAction] == &m_NoState && m_pCurrent[kLayerMove]->IsLeavable()) {
        if (category == 1000) {
            if (!(pending == m_pCurrent[kLayerMove] && sameWithoutReEnter)) Switch(kLayerMove, pending);
        } else if (category == 2000) {
            if (!(pending == m_pCurrent[kLayerAction] && sameWithoutReEnter)) {
                Switch(kLayerAction, pending);
                if (m_pCurrent[kLayerMove] != &m_NoState) Switch(kLayerMove, &m_NoState);
            }
        }
        // The slot is cleared only when a branch ran. Otherwise the request waits for a leavable
        // state.
        m_pPending[0] = nullptr;
    } else if (m_pCurrent[kLayerMove] == &m_NoState && m_pCurrent[kLayerAction]->IsLeavable()) {
        if (category == 2000) {
            if (!(pending == m_pCurrent[kLayerAction] && sameWithoutReEnter)) Switch(kLayerAction, pending);
        } else if (category == 1000) {
            // Unlike the action case, a movement request here switches even when it is already
            // current.
            Switch(kLayerMove, pending);
            if (m_pCurrent[kLayerAction] != &m_NoState) Switch(kLayerAction, &m_NoState);
        }
        m_pPending[0] = nullptr;
    }
    // The states current now start over with their leave-defaults while a request waits or
    // has just been carried out.
    m_pCurrent[kLayerAction]->ResetLeavable();
    m_pCurrent[kLayerMove]->ResetLeavable();
    RunUpdate(kLayerMove);
    RunUpdate(kLayerAction);
}
