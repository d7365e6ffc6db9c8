#pragma once
// The base of every request the background loader carries: a type, a state, a name, a
// sequence number, a priority and the keep flag, and the request's own work (Execute).
//
// Types: 1 a background load (QelBGEntity and its kinds), 3 the reset event, 5 the
// system-memory update event. States: 0 new, 1 queued (every push sets it), 2 done (set by
// the loader after a successful run unless the keep flag is set).
#include <cstdint>

#include "common/string/MoString.h"

class QelRscEvent {
public:
    static constexpr int32_t kTypeLoad = 1;
    static constexpr int32_t kTypeReset = 3;
    static constexpr int32_t kTypeSMem = 5;
    // Types above this one are neither loads nor the loader's own events.
    static constexpr int32_t kTypeLastKnown = 10;

    static constexpr int32_t kStateNew = 0;
    static constexpr int32_t kStateQueued = 1;
    static constexpr int32_t kStateDone = 2;

    explicit QelRscEvent(int32_t type) : m_nType(type) {}
    QelRscEvent(const QelRscEvent&) = delete;
    QelRscEvent& operator=(const QelRscEvent&) = delete;

    // The operations in their slot order. The queue never calls the two log operations;
    // they exist for diagnostics.
    virtual ~QelRscEvent() = default;
    virtual void LogPush() = 0;
    virtual void LogPop() {}
    // True when the request has run and may be disposed of.
    virtual bool Execute() = 0;

    int32_t GetType() const { return m_nType; }
    int32_t GetState() const { return m_nState; }
    void SetState(int32_t state) { m_nState = state; }
    const MoString& GetName() const { return m_strName; }
    void SetName(const MoString& name) { m_strName = name; }
    uint32_t GetSequence() const { return m_dwSequence; }
    void SetSequence(uint32_t sequence) { m_dwSequence = sequence; }
    uint32_t GetPriority() const { return m_dwPriority; }
    void SetPriority(uint32_t priority) { m_dwPriority = priority; }
    bool IsKeep() const { return m_bKeep; }
    void SetKeep(bool keep) { m_bKeep = keep; }

    // The loader's bookkeeping while it runs a request in some thread: a push of the
    // request from its own Execute must neither run it a second time nor lose it.
    bool IsRunning() const { return m_bRunning; }
    void SetRunning(bool running) { m_bRunning = running; }
    bool WasQueuedWhileRunning() const { return m_bQueuedWhileRunning; }
    void SetQueuedWhileRunning(bool queued) { m_bQueuedWhileRunning = queued; }

protected:
    int32_t m_nType;
    int32_t m_nState = kStateNew;
    MoString m_strName;
    uint32_t m_dwSequence = 0;
    uint32_t m_dwPriority = 0;
    bool m_bKeep = false;

private:
    bool m_bRunning = false;
    bool m_bQueuedWhileRunning = false;
};
