#pragma once
// The state controller of a character: the current and the pending state of each layer, the
// layers' defaults and the request mode. Requests are taken at any time (a blocked set of a
// current state may refuse one); UpdateStates, once per frame, carries out what is pending
// and then runs the update handlers of the current states.
//
// Two modes. Per-layer (players): each layer has its own pending slot; the layers run side
// by side and meet only through the blocked sets and two side rules (a non-movable action
// puts the walk back on its default; walking or jumping ends a cast, a social motion or
// looting). Single-request (NPCs): one pending slot; movement and action exclude each other,
// so one of them always holds the no-state, and there is no jump layer (a jump request is
// dropped by the next update).
//
// A layer is never empty: the controller's own no-state (id 0) fills a layer without a real
// state. The leavable flag of the current state is the only gate between a pending request
// and the change.
#include <array>
#include <cstdint>

#include "game/character/QelCharState.h"

class QelCharStateCtrl {
public:
    enum Layer : int32_t { kLayerMove = 0, kLayerAction = 1, kLayerJump = 2, kLayers = 3 };

    QelCharStateCtrl();
    virtual ~QelCharStateCtrl() = default;
    QelCharStateCtrl(const QelCharStateCtrl&) = delete;
    QelCharStateCtrl& operator=(const QelCharStateCtrl&) = delete;

    // Asks for `state` to become current in its layer. Immediate: stored at once and the
    // current state of its layer marked leavable, no blocked set consulted. Check: refused
    // (false) when a current state of any layer blocks the id. False only when refused.
    virtual bool RequestState(QelCharState* state, bool immediate, bool check, bool reEnter);

    // Once per frame: the pending changes, then the update handlers. Inline, with the frame
    // without a pending request (most frames of most characters) run in place; defined in
    // game/character/QelBaseCharacter.h, where the handlers' class is complete.
    inline void UpdateStates();
    // Whether the state is the current one of the layer of its id (movement for 1000, action
    // for 2000, jump for any other category).
    bool IsCurrentState(const QelCharState* state) const;
    // The mode, and each non-null state as its layer's default and current state (neither
    // begun nor ended).
    void SetDefaultStates(bool singleRequest, QelCharState* move, QelCharState* action, QelCharState* jump);
    void ClearPendingStates();
    // The controller's delete flag.
    void MarkForDelete() { m_bDeleteFlag = 1; }
    bool IsMarkedForDelete() const { return m_bDeleteFlag != 0; }

    QelCharState* GetCurrentState(Layer layer) const { return m_pCurrent[layer]; }
    QelCharState* GetPendingState(Layer layer) const { return m_pPending[layer]; }
    QelCharState* GetDefaultState(Layer layer) const { return m_pDefault[layer]; }
    QelCharState* GetNoState() { return &m_NoState; }
    const QelCharState* GetNoState() const { return &m_NoState; }
    bool IsSingleRequestMode() const { return m_bSingleRequest != 0; }
    // The layer of a state id's category: movement for 1000, action for 2000, jump for any
    // other.
    static Layer LayerOf(uint16_t id);
    // A state this controller made current was bound again (QelCharState::Bind): the update
    // call of a layer it is still current in follows its new owner and handler.
    void OnStateBound(const QelCharState* state);

protected:
    // The no-state's handlers: its begin and end do nothing, its update makes it leavable.
    virtual void BeginNoState() {}
    virtual void UpdateNoState() { m_NoState.SetLeavable(true); }
    virtual void EndNoState() {}

private:
    void UpdatePerLayer();
    void UpdateSingleRequest();
    // A state's handler; the no-state's are the controller's own operations.
    void BeginState(QelCharState* state);
    void EndState(QelCharState* state);
    // Ends the layer's current state, makes `next` current and begins it.
    void Switch(Layer layer, QelCharState* next);
    // Makes `state` the layer's current state, with its update call.
    void SetCurrent(Layer layer, QelCharState* state);
    // The update handler of the layer's current state, from the controller's copy; the
    // no-state's is the controller's. Defined beside UpdateStates.
    inline void RunUpdate(Layer layer);
    // The change of one layer's pending request when its current state is leavable; true
    // when a request was carried out (or dropped as the current state without re-enter).
    bool TryLayer(Layer layer);
    void ActionSideRule(uint16_t id);
    void MoveSideRule(uint16_t id);

    // What UpdateStates reads, together: the current and pending states, the mode, and the
    // owner and update handler of each current state, copied whenever a layer's current
    // state changes or is bound again. The frame's update then reads the controller's own
    // lines instead of one line of each current state.
    struct UpdateCall {
        QelBaseCharacter* owner = nullptr;
        QelStateHandler update = nullptr;
    };
    std::array<QelCharState*, kLayers> m_pCurrent{};
    std::array<QelCharState*, kLayers> m_pPending{};
    uint8_t m_bSingleRequest = 0;
    std::array<UpdateCall, kLayers> m_UpdateCalls{};
    // Without owner and handlers: the controller runs its no-state operations for it.
    QelCharState m_NoState;
    std::array<QelCharState*, kLayers> m_pDefault{};
    uint8_t m_bDeleteFlag = 0;
};
