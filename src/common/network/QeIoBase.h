#pragma once
// The process-wide I/O engine of the socket library: one completion port and its worker
// threads, which hand every finished overlapped send or receive to the object that started
// it. The engine starts on the first bind and stops with Shutdown; a later bind starts it
// again with a new port.
//
// A completion finds its object through the key the object was bound with, looked up in
// the engine's table, never through a pointer that may already be freed: closing a
// connection forgets its key, so late completions of the old connection are dropped, and
// destroying an object forgets its key and waits for handlers still running on other
// threads.
#include <atomic>
#include <cstdint>

#include "platform/net/Socket.h"

constexpr uint32_t kQeIoTypeSend = 0x760916;
constexpr uint32_t kQeIoTypeRecv = 0x760917;
constexpr uint32_t kQeRecordMarker = 0x76091519;
constexpr uint32_t kQeIoObjectMarker = 0x98321137;
constexpr uint32_t kQeWakeUpBytes = 0x790625;
constexpr int kQeIoWorkerCount = 2;
constexpr int kQeIoMaxWorkers = 16;
constexpr uint32_t kQeIoShutdownWaitMs = 2000;

// Describes one pending operation: the platform's overlapped record first, then the
// operation's kind and buffer.
struct QeOverlapped {
    plat::Overlapped ov;
    uint32_t m_ioType = 0;
    uint32_t m_marker = kQeRecordMarker;
    uint32_t m_bufferLength = 0;
    uint8_t* m_pBuffer = nullptr;
};

class QeIoObject {
public:
    QeIoObject() = default;
    virtual ~QeIoObject();
    QeIoObject(const QeIoObject&) = delete;
    QeIoObject& operator=(const QeIoObject&) = delete;

    // Runs on a worker thread for every completion of this object's current binding,
    // whether the operation succeeded or failed (a failed one comes with 0 bytes and its
    // error: the platform's reset or aborted code). `key` names the binding it belongs to;
    // the binding may have ended while the completion was on its way.
    virtual void OnIoCompleted(uint32_t bytes, QeOverlapped* record, uint32_t error, uintptr_t key) = 0;

protected:
    // The key of the current binding (0 when none); read it on the thread that bound.
    uintptr_t IoKey() const { return m_ioKey; }
    // Later completions of the current binding are dropped (a closed connection).
    void ForgetIoKey();
    // No completion reaches this object any more once this returns: its key is forgotten
    // and handlers running on other threads have returned. A derived class calls it first
    // thing in its destructor, while its members still live.
    void DetachIo();

private:
    friend class QeIoBase;
    friend class QeIoDispatch;
    uint32_t m_liveMarker = kQeIoObjectMarker;
    uintptr_t m_ioKey = 0;  // guarded by the engine's key table lock
    std::atomic<int32_t> m_inFlight{0};
};

class QeIoBase {
public:
    // Starts the engine when it is not running; true when it runs.
    static bool Start();
    // Associates the socket with the port, `object` receiving its completions; starts the
    // engine first when needed.
    static bool BindIOCP(plat::SOCKET socket, QeIoObject* object);
    // Wakes one worker without work, when the engine runs.
    static void PostWakeUp();
    // Stops the workers (one exit message each, at most 2000 ms of waiting) and closes the
    // port. Nothing when the engine is not running.
    static void Shutdown();
    static bool IsStarted();
};
