#pragma once
// The client's TCP connection to a server. It connects, frames packets and sends them
// through a chain of 8 KB chunks with overlapped I/O, receives header first, splits what
// arrives into packets and queues them for the game thread, which takes them out once per
// frame. Every byte on the wire is XORed with the socket's running key stream. Completions
// arrive on the I/O engine's workers (QeIoBase). The socket tells its event sink of the
// connection and, once per connection, of the close with a reason:
//
//   212 a send completed with 0 bytes          224 the peer closed the connection
//   213 a send completed with no chunk queued   228 received bytes do not split into packets
//   214 posting the rest of a chunk failed      229 the connection was reset
//   215 posting a new chunk failed              230 a header's length is outside 4..4096
//   216 more than 64 chunks queued              231 nothing left to receive for a packet
//   255 an orderly close asked by the owner
//
// The first reason of a close wins. A socket object is made once and reused: each connect
// starts from cleared state (key positions 200, empty buffers, no chain, reason 255).
#include <atomic>
#include <cstdint>

#include "common/network/QeIoBase.h"
#include "common/network/QePacket.h"
#include "common/network/QeSockEvt.h"
#include "common/thread/QelThreadLock.h"
#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"

class QeLargeSendBuffer;

constexpr uint32_t kQeCloseReasonNone = 255;
constexpr uint16_t kQeCloseSendZero = 212;
constexpr uint16_t kQeCloseSendNoChunk = 213;
constexpr uint16_t kQeCloseSendRestFailed = 214;
constexpr uint16_t kQeCloseSendPostFailed = 215;
constexpr uint16_t kQeCloseTooManyChunks = 216;
constexpr uint16_t kQeClosePeerClosed = 224;
constexpr uint16_t kQeCloseBrokenStream = 228;
constexpr uint16_t kQeCloseReset = 229;
constexpr uint16_t kQeCloseBadLength = 230;
constexpr uint16_t kQeCloseNothingToReceive = 231;
constexpr uint16_t kQeCloseOrderly = 255;
constexpr uint32_t kQeMaxSendChunks = 64;
constexpr uint32_t kQeSocketLiveMarker1 = 0x12345678;
constexpr uint32_t kQeSocketLiveMarker2 = 0x19760915;

class QeSocket : public QeIoObject {
public:
    QeSocket();
    ~QeSocket() override;

    // Connects to the address already stored; true when connected and announced.
    bool Connect();
    // Stores an IPv4 address (network order) and a port (host order), then connects.
    bool Connect(uint32_t address, uint16_t port);

    // Writes `length` into the packet's header and queues it. False when the packet was not
    // taken: no packet, a length outside 4..4096, a closed or closing socket, or a chain
    // that grew too long (which closes the connection).
    bool SendNormal(uint8_t* packet, uint16_t length);
    // Sends a small packet (at most 16 bytes) from a fault handler: it waits for no lock,
    // allocates nothing and is refused (false) when the send lock is busy or held by the
    // calling thread, when the socket is closed or closing, or when the packet could only
    // join the chain in a new chunk.
    bool TrySendNow(const uint8_t* packet, uint16_t length);
    static constexpr uint16_t kTrySendNowMaxBytes = 16;
    // Takes bytes as a completed receive does (the key stream undone, split into packets,
    // queued for PopRecvPacket), for a stream that arrives otherwise than through this
    // socket's connection: a replay or a benchmark. False when they do not split into
    // packets; what was held of an incomplete packet is then dropped.
    bool ReceiveBytes(const uint8_t* bytes, uint32_t count);
    // Closes once the queued data has been sent.
    void Close();
    // Closes at once; the sink hears of it (once per connection) with the first reason.
    void CloseForce(uint16_t reason);

    // The next received packet (the caller releases it), or null.
    QePacket* PopRecvPacket();
    bool HasRecvPacket();

    void SetEventSink(QeSockEvt* sink) { m_pSink = sink; }
    QeSockEvt* EventSink() const { return m_pSink; }
    // A name of the owner's choosing for its own logs (at most 63 characters kept).
    void SetName(const char* name);
    const char* Name() const { return m_name; }

    // Set while the connection is announced to the sink; cleared by the close.
    bool IsAlarmConnect() const { return m_isAlarmConnect.load(); }
    uint32_t CloseReason() const { return uint32_t(plat::ReadAcquire(&m_closeReason)); }
    // Stores a close reason directly, as a server's exit message does.
    void SetCloseReason(uint32_t reason);
    // Whether the last close was the owner's own CloseForce, not the network's or the
    // peer's; cleared by a new connection. The recorded reason may be another one, such as
    // an exit code the server stored before the owner closed.
    bool ClosedByOwner() const { return m_closedByOwner.load(); }
    plat::SOCKET Handle() const { return m_hSocket.load(); }
    bool IsConnected() const { return Handle() != plat::kInvalidSocket; }
    const plat::SockAddrIn& Address() const { return m_addr; }
    // Milliseconds since system start at the last close.
    uint32_t CloseTick() const { return m_closeTick; }
    // Chunks queued for sending (the one being sent included).
    uint32_t SendChunkCount() const { return uint32_t(plat::ReadAcquire(&m_chunkCount)); }

    void OnIoCompleted(uint32_t bytes, QeOverlapped* record, uint32_t error, uintptr_t key) override;

    static constexpr uint32_t kRecvBufferBytes = kQePacketMaxBytes;

private:
    void ResetConnectionState();
    void AnnounceConnection(uintptr_t key);
    bool DoRecv(uint16_t* reason);
    void OnRecvDone(uint32_t bytes, uint32_t error, uintptr_t key);
    bool QueueReadData();
    // Deciphers `bytes` new bytes at the end of the receive buffer, queues the packets they
    // complete and keeps the rest; false when the stream is broken.
    bool SplitReceived(uint32_t bytes);
    bool SendBuffer(const uint8_t* packet, uint16_t length);
    // The send of the head chunk's rest: set up under the send lock, posted after it is
    // released, so the game thread can queue packets while the system takes the bytes.
    struct SendPost {
        plat::SOCKET socket;
        uint8_t* data;
        uint32_t length;
    };
    SendPost PrepareSend();
    bool DoSend(const SendPost& post);
    void OnSendDone(uint32_t bytes, uint32_t error, uintptr_t key);
    QeLargeSendBuffer* NewChunk();
    void FreeChain();
    void CloseHandle();
    // Closes the connection bound with `key` (0: whichever is current); a connection that
    // has already given way to a newer one is left alone.
    void CloseConnection(uint16_t reason, uintptr_t key);

    QelThreadLock m_incomingLock;
    QelThreadLock m_consumerLock;
    QePacket* m_pIncomingHead = nullptr;
    QePacket* m_pIncomingTail = nullptr;
    QePacket* m_pConsumerHead = nullptr;
    // Packets in the incoming queue: a poll that finds none leaves the receiving worker's
    // lock alone.
    std::atomic<uint32_t> m_incomingCount{0};

    std::atomic<bool> m_closeAfterSend{false};
    std::atomic<bool> m_closedByOwner{false};
    volatile int32_t m_closeReason = int32_t(kQeCloseReasonNone);

    std::atomic<plat::SOCKET> m_hSocket{plat::kInvalidSocket};
    // The completion key of the current connection (0 between connections): handlers of a
    // closed connection that were already on their way recognise themselves by it.
    std::atomic<uintptr_t> m_connKey{0};
    plat::SockAddrIn m_addr;
    std::atomic<bool> m_isAlarmConnect{false};
    char m_name[64] = {};

    QelThreadLock m_sendLock;
    QelThreadLock m_recvLock;
    QelThreadLock m_stateLock;

    QeOverlapped m_recvRecord;
    QeOverlapped m_sendRecord;

    uint32_t m_sendOffset = 0;
    uint32_t m_received = 0;
    uint32_t m_processed = 0;
    uint8_t m_recvBuffer[kRecvBufferBytes];

    volatile int32_t m_chunkCount = 0;
    QeLargeSendBuffer* m_pSendHead = nullptr;
    QeLargeSendBuffer* m_pSendTail = nullptr;

    QeSockEvt* m_pSink = nullptr;

    const uint8_t* m_pRecvKeyTable;
    const uint8_t* m_pSendKeyTable;
    uint8_t m_recvKeyPos = 200;
    uint8_t m_sendKeyPos = 200;

    uint32_t m_closeTick = 0;
    uint32_t m_liveMarker1 = kQeSocketLiveMarker1;
    uint32_t m_liveMarker2 = kQeSocketLiveMarker2;
};
