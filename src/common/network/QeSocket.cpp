/*
 * Implements the game-protocol TCP client socket on the completion engine. Connect creates and
 * binds the handle, announces the connection and posts the first receive. Each receive completion
 * deciphers the new bytes and cuts whole packets into a locked incoming queue, which PopRecvPacket
 * drains through a separate consumer list. Sends are enciphered into a chain of chunks whose head
 * alone is in flight, and each send completion moves along the chain. A connection key, taken at
 * bind and cleared at close, ties every completion and close to one connection, so stale ones are
 * ignored.
 */
#include "common/network/QeSocket.h"

#include <cstring>
#include <new>

#include "common/log/WriteLibLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/network/QeKeyStream.h"
#include "common/network/QeLargeSendBuffer.h"
#include "common/thread/QelLockGuard.h"
#include "platform/process/LastError.h"
#include "platform/sync/Sync.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// The address as "a.b.c.d" in a per-thread buffer, for the connect log line.
const char* DottedAddress(uint32_t addressNetworkOrder) {
    // thread_local keeps failures logged on different threads from overwriting each other's text;
    // the pointer stays valid until the same thread calls again.
    thread_local char text[64];
    // The bytes are read in memory order, which for a network-order address is the dotted order,
    // first octet first.
    const auto* b = reinterpret_cast<const uint8_t*>(&addressNetworkOrder);
    plat::SnFormatA(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

QeSocket::QeSocket() : m_pRecvKeyTable(QeSocketKeyTable()), m_pSendKeyTable(QeSocketKeyTable()) {
    m_recvRecord.m_ioType = kQeIoTypeRecv;
    m_sendRecord.m_ioType = kQeIoTypeSend;
}

QeSocket::~QeSocket() {
    // Detaching first ensures no worker is inside OnIoCompleted while the handle, chain and queues
    // below are torn down.
    DetachIo();
    // exchange leaves the member invalid and closes the handle only if one was still open.
    const plat::SOCKET h = m_hSocket.exchange(plat::kInvalidSocket);
    if (h != plat::kInvalidSocket) {
        plat::Shutdown(h, plat::kSdBoth);
        plat::CloseSocket(h);
    }
    FreeChain();
    // Either half of the receive queue may still hold packets the owner never popped; each carries
    // the one reference the queue gave it.
    for (QePacket* list : {m_pIncomingHead, m_pConsumerHead}) {
        while (list) {
            QePacket* next = list->m_pNext;
            QePacket::Release(list);
            list = next;
        }
    }
    // After these markers are cleared, a check of them, such as the one in SendNormal, fails for
    // this object.
    m_recvRecord.m_marker = 0;
    m_sendRecord.m_marker = 0;
    m_liveMarker1 = 0;
    m_liveMarker2 = 0;
}

void QeSocket::SetName(const char* name) {
    // The name always ends in a NUL: at most sizeof m_name - 1 bytes go into a zeroed array, so a
    // long name is cut short.
    std::memset(m_name, 0, sizeof m_name);
    if (name) std::strncpy(m_name, name, sizeof m_name - 1);
}

// Interlocked, because closes on worker threads compare-and-set the same field.
void QeSocket::SetCloseReason(uint32_t reason) { plat::InterlockedExchange(&m_closeReason, int32_t(reason)); }

// ---- Connecting ----------------------------------------------------------------------------

void QeSocket::ResetConnectionState() {
    {
        // Each part is reset under its own lock, because a late completion of the previous
        // connection takes these locks before it checks its key.
        QelLockGuard guard(m_recvLock);
        m_received = 0;
        m_processed = 0;
        m_recvKeyPos = kQeKeyStreamStart;
    }
    {
        QelLockGuard guard(m_sendLock);
        // Chunks left from the previous connection were enciphered at the old stream position, so
        // they are dropped rather than sent.
        FreeChain();
        m_sendOffset = 0;
        m_sendKeyPos = kQeKeyStreamStart;
        m_closeAfterSend = false;
    }
    // Cleared so that the next close's compare-and-set can record its own reason.
    plat::InterlockedExchange(&m_closeReason, int32_t(kQeCloseReasonNone));
    m_closedByOwner = false;
}

bool QeSocket::Connect(uint32_t address, uint16_t port) {
    m_addr = plat::SockAddrIn{};
    m_addr.addr = address;
    // Only the port is converted to network order; the address is stored as given, and the log
    // reads it as network order.
    m_addr.port = plat::Htons(port);
    return Connect();
}

bool QeSocket::Connect() {
    // A socket whose handle is still open refuses to connect again.
    if (m_hSocket.load() != plat::kInvalidSocket) return false;
    // What the last connection left (counts, chain, close-after-send, reason) is not this
    // connection's.
    ResetConnectionState();

    // The connect is made before the handle is bound to the engine, so no completion can arrive
    // before the bind.
    const plat::SOCKET s = plat::CreateTcpSocket();
    if (s == plat::kInvalidSocket || plat::Connect(s, m_addr) != 0) {
        // The error is read before CloseSocket can overwrite it.
        const uint32_t error = plat::WSAGetLastError();
        if (s != plat::kInvalidSocket) plat::CloseSocket(s);
        WriteLibLog(u"Error - Connect Failed (%u), address %S:%d\n", error, DottedAddress(m_addr.addr),
                    plat::Ntohs(m_addr.port));
        return false;
    }
    // A failed option is logged and ignored, and the connection goes on without it.
    if (plat::SetSockOpt(s, plat::kSolSocket, plat::kSoSndBuf, 0) != 0)
        WriteLibLog(u"QeSocket::Connect - SO_SNDBUF set failed. val %d, error %u\n", 0, plat::WSAGetLastError());
    if (plat::SetSockOpt(s, plat::kSolSocket, plat::kSoRcvBuf, 0) != 0)
        WriteLibLog(u"QeSocket::Connect - SO_RCVBUF set failed. val %d, error %u\n", 0, plat::WSAGetLastError());
    if (plat::SetSockOpt(s, plat::kIpProtoTcp, plat::kTcpNoDelay, 1) != 0)
        WriteLibLog(u"QeSocket::Connect - TCP_NODELAY set failed. val %d, error %u\n", 1, plat::WSAGetLastError());

    // The handle is published before the bind so that CloseHandle can find and close it if binding
    // fails.
    m_hSocket = s;
    if (!QeIoBase::BindIOCP(s, this)) {
        WriteLibLog(u"QeSocket::Connect()- BindIOCP Failed (%u)\n", plat::GetLastError());
        // CloseHandle runs under m_sendLock here, as it does in CloseConnection.
        QelLockGuard guard(m_sendLock);
        CloseHandle();
        return false;
    }
    // The key is read on the thread that bound, as IoKey requires; m_connKey then lets worker
    // threads compare their completions against it.
    const uintptr_t key = IoKey();
    m_connKey = key;
    AnnounceConnection(key);
    return true;
}

void QeSocket::AnnounceConnection(uintptr_t key) {
    {
        QelLockGuard guard(m_stateLock);
        // The flag makes the announcement happen once per connection; CloseConnection clears it
        // and acts only on an announced connection.
        if (m_isAlarmConnect) return;
        m_isAlarmConnect = true;
    }
    // The sink is told before the first receive is posted, so OnConnected comes before any packet
    // of the connection is queued.
    if (m_pSink) m_pSink->OnConnected(this);
    uint16_t reason = 0;
    bool posted = true;
    {
        QelLockGuard guard(m_recvLock);
        // If a close has already cleared or replaced the key, no receive is posted on the dead
        // handle.
        if (m_connKey.load() == key) posted = DoRecv(&reason);
    }
    // The close runs outside m_recvLock, because CloseConnection takes m_stateLock and m_sendLock.
    if (!posted) CloseConnection(reason, key);
}

// ---- Receiving -----------------------------------------------------------------------------

bool QeSocket::DoRecv(uint16_t* reason) {
    // Asks only for what the current packet still needs. With 0 or 1 byte held it reads up to the
    // 4-byte header; once 2 bytes give a length of 100, it reads 100 minus the bytes held.
    uint32_t wanted = kQePacketHeaderBytes;
    if (m_received >= 2) {
        const uint32_t length = QePacketLength(m_recvBuffer);
        if (length < kQePacketMinBytes || length > kQePacketMaxBytes) {
            WriteLibLog(u"[ERROR][QeClientSocket::DoRecv] nReadSize = %d\n", length);
            *reason = kQeCloseBadLength;
            return false;
        }
        wanted = length;
    }
    // This is reached only when a whole packet sits unsplit in the buffer, and the stream is then
    // treated as broken.
    if (m_received >= wanted) {
        WriteLibLog(u"[ERROR][QeClientSocket::DoRecv] nReadSize = %d\n", int32_t(wanted) - int32_t(m_received));
        *reason = kQeCloseNothingToReceive;
        return false;
    }
    m_recvRecord.m_bufferLength = wanted - m_received;
    m_recvRecord.m_pBuffer = m_recvBuffer + m_received;
    uint32_t done = 0;
    // Success and pending are handled alike: the bytes are processed when the completion reaches
    // OnRecvDone.
    if (plat::WSARecv(m_hSocket.load(), m_recvRecord.m_pBuffer, m_recvRecord.m_bufferLength, &done,
                      &m_recvRecord.ov) == 0)
        return true;
    const uint32_t error = plat::WSAGetLastError();
    if (error == plat::kWsaIoPending) return true;
    WriteLibLog(u"[ERROR][QeClientSocket::DoRecv] WSARecv Error (CODE:%lX)\n", error);
    // Any other failure means the connection is gone as well.
    *reason = error == plat::kWsaEConnReset ? kQeCloseReset : kQeClosePeerClosed;
    return false;
}

void QeSocket::OnIoCompleted(uint32_t bytes, QeOverlapped* record, uint32_t error, uintptr_t key) {
    // Dispatch goes by the record's address, since the socket owns exactly one receive and one
    // send record; any other record is ignored.
    if (record == &m_recvRecord)
        OnRecvDone(bytes, error, key);
    else if (record == &m_sendRecord)
        OnSendDone(bytes, error, key);
}

void QeSocket::OnRecvDone(uint32_t bytes, uint32_t error, uintptr_t key) {
    // This path takes no m_recvLock; CloseConnection itself ignores a key that is no longer the
    // current connection's.
    if (bytes == 0) {
        // A receive ends with nothing when the peer closed or the connection failed.
        CloseConnection(error == plat::kWsaEConnReset ? kQeCloseReset : kQeClosePeerClosed, key);
        return;
    }
    uint16_t closeReason = 0;
    {
        QelLockGuard guard(m_recvLock);
        // A completion of an earlier connection, or one that arrives after the close, is dropped
        // here under the lock, so it never touches the next connection's buffer.
        if (m_connKey.load() != key || m_hSocket.load() == plat::kInvalidSocket) return;
        // The size check keeps m_received within kRecvBufferBytes before anything is deciphered or
        // counted.
        if (bytes > kRecvBufferBytes - m_received || !SplitReceived(bytes)) {
            closeReason = kQeCloseBrokenStream;
        } else {
            uint16_t reason = 0;
            // The next receive is posted under the same lock, so only one receive is outstanding
            // at a time and the buffer offsets stay consistent.
            if (!DoRecv(&reason)) closeReason = reason;
        }
    }
    if (closeReason) CloseConnection(closeReason, key);
}

bool QeSocket::SplitReceived(uint32_t bytes) {
    // Only the newly arrived bytes are deciphered, continuing from the receive key position, so
    // leftover bytes are never deciphered twice.
    QeApplyKeyStream(m_recvBuffer + m_received, bytes, m_pRecvKeyTable, &m_recvKeyPos);
    m_received += bytes;
    if (!QueueReadData()) return false;
    // When every byte belonged to a whole packet, the buffer starts over empty.
    if (m_processed == m_received) {
        m_received = 0;
        m_processed = 0;
        return true;
    }
    if (m_processed > m_received) return false;
    if (m_processed > 0) {
        // A partial packet is moved to the front. For example, with 150 bytes held and 100 split
        // off, the other 50 move to offset 0 and m_received becomes 50.
        std::memmove(m_recvBuffer, m_recvBuffer + m_processed, m_received - m_processed);
        WriteLibLog(u"READ SHIFT IS OCCURED %d,%d\n", m_received, m_processed);
    }
    m_received -= m_processed;
    m_processed = 0;
    return true;
}

// Feeds bytes supplied by the caller through the same splitting as a receive completion, in pieces
// that fit the buffer's free space, and posts no receive.
bool QeSocket::ReceiveBytes(const uint8_t* bytes, uint32_t count) {
    QelLockGuard guard(m_recvLock);
    while (count > 0) {
        // What is held is always less than one packet, so there is room for more.
        const uint32_t n = count < kRecvBufferBytes - m_received ? count : kRecvBufferBytes - m_received;
        // Zero room would mean a full buffer with no whole packet in it, which cannot progress.
        if (n == 0) return false;
        std::memcpy(m_recvBuffer + m_received, bytes, n);
        if (!SplitReceived(n)) {
            // On a broken stream all held bytes are discarded, so a later call starts from an
            // empty buffer.
            m_received = 0;
            m_processed = 0;
            return false;
        }
        bytes += n;
        count -= n;
    }
    return true;
}

bool QeSocket::QueueReadData() {
    // Cuts whole packets off the front while at least a header is held. For example, with 10 bytes
    // held and a first length of 6, one packet is queued; the 4 bytes left give a length of 8, so
    // the loop stops and waits.
    while (m_received - m_processed >= kQePacketHeaderBytes) {
        const uint8_t* p = m_recvBuffer + m_processed;
        const uint32_t length = QePacketLength(p);
        // A bad length leaves no way to find the next packet boundary, so the whole stream is
        // rejected.
        if (length < kQePacketMinBytes || length > kQePacketMaxBytes) {
            WriteLibLog(u"[CRITICAL][PACKETBROKEN][%d,%d]PACKET-SIZE = %d\n", p[2], p[3], length);
            return false;
        }
        if (m_received - m_processed < length) break;
        QePacket* packet = QePacket::Alloc(p, length);
        if (!packet) {
            WriteLibLog(u"[CRITICAL] QePacket::Alloc Failed\n");
            return false;
        }
        {
            // Only the append takes m_incomingLock, so the consumer can pop while the receive side
            // keeps working.
            QelLockGuard guard(m_incomingLock);
            if (m_pIncomingTail)
                m_pIncomingTail->m_pNext = packet;
            else
                m_pIncomingHead = packet;
            m_pIncomingTail = packet;
            // The count lets the consumer see pending packets without taking the incoming lock.
            ++m_incomingCount;
        }
        m_processed += length;
    }
    return true;
}

QePacket* QeSocket::PopRecvPacket() {
    // The consumer lock is taken first and the incoming lock inside it; the receive side takes the
    // incoming lock without the consumer lock, so the two cannot deadlock.
    QelLockGuard consumer(m_consumerLock);
    // When the consumer list is empty, the whole incoming list is taken in one swap, which keeps
    // the receive side blocked only briefly and the packets in arrival order.
    if (!m_pConsumerHead && m_incomingCount.load() != 0) {
        QelLockGuard incoming(m_incomingLock);
        m_pConsumerHead = m_pIncomingHead;
        m_pIncomingHead = nullptr;
        m_pIncomingTail = nullptr;
        m_incomingCount = 0;
    }
    QePacket* packet = m_pConsumerHead;
    if (packet) {
        m_pConsumerHead = packet->m_pNext;
        // The packet leaves unlinked, and the queue's reference passes to the caller, who must
        // Release it.
        packet->m_pNext = nullptr;
    }
    return packet;
}

bool QeSocket::HasRecvPacket() {
    QelLockGuard consumer(m_consumerLock);
    // The count is read without the incoming lock, so a packet appended at this moment may only
    // show on the next call.
    return m_pConsumerHead != nullptr || m_incomingCount.load() != 0;
}

// ---- Sending -------------------------------------------------------------------------------

bool QeSocket::SendNormal(uint8_t* packet, uint16_t length) {
    // The destructor clears this marker pair, and any other value makes the call refuse.
    if (m_liveMarker1 != kQeSocketLiveMarker1 || m_liveMarker2 != kQeSocketLiveMarker2) {
        WriteLibLog(u"[CRITICAL] [QeSocket::SendNormal] this is deleted pointer\n");
        return false;
    }
    // A packet that is not taken is reported as not sent, so the caller never counts on it.
    if (m_closeAfterSend) {
        WriteLibLog(u"[CRITICAL] Send: CloseAfterSend set\n");
        return false;
    }
    if (!packet) {
        WriteLibLog(u"[CRITICAL] Send: input packet is NULL\n");
        return false;
    }
    const plat::SOCKET h = m_hSocket.load();
    if (length < kQePacketMinBytes || h == plat::kInvalidSocket) {
        WriteLibLog(u"[CRITICAL] Send: invalid request (length %d, socket %d)\n", length,
                    h == plat::kInvalidSocket ? -1 : int64_t(h));
        return false;
    }
    if (length > kQePacketMaxBytes) {
        WriteLibLog(u"[CRITICAL] Send: length exceeds limit (%d > %d)\n", length, kQePacketMaxBytes);
        return false;
    }
    // The length field of the caller's own buffer is overwritten with `length`; the flag bits are
    // kept.
    QeSetPacketLength(packet, length);
    return SendBuffer(packet, length);
}

QeLargeSendBuffer* QeSocket::NewChunk() {
    QeLargeSendBuffer* chunk = new (__FILE__, __LINE__) QeLargeSendBuffer;
    // SendBuffer compares this count with kQeMaxSendChunks, and Close checks it to decide on a
    // deferred close.
    plat::InterlockedIncrement(&m_chunkCount);
    return chunk;
}

// Callers hold m_sendLock or are past DetachIo; the in-flight head chunk is freed along with the
// rest.
void QeSocket::FreeChain() {
    while (m_pSendHead) {
        QeLargeSendBuffer* next = m_pSendHead->m_pNext;
        delete m_pSendHead;
        m_pSendHead = next;
    }
    m_pSendTail = nullptr;
    plat::InterlockedExchange(&m_chunkCount, 0);
}

bool QeSocket::SendBuffer(const uint8_t* packet, uint16_t length) {
    // Enter and Leave are called by hand because every path must drop the lock before DoSend or
    // CloseConnection.
    m_sendLock.Enter();
    if (m_hSocket.load() == plat::kInvalidSocket) {
        m_sendLock.Leave();
        WriteLibLog(u"[CRITICAL] SendBuffer: invalid socket\n");
        return false;
    }
    // The key is read under the lock, so any close below names the connection this packet was
    // meant for.
    const uintptr_t key = m_connKey.load();
    // An empty chain means nothing is in flight: the packet gets its own chunk and is sent at
    // once, and that chunk stays the head until its send completes.
    if (!m_pSendHead) {
        m_sendOffset = 0;
        QeLargeSendBuffer* chunk = NewChunk();
        m_pSendHead = m_pSendTail = chunk;
        chunk->Add(packet, length, m_pSendKeyTable, &m_sendKeyPos);
        // The send is described under the lock and posted after the lock is released, so this
        // thread never holds the lock the completion needs.
        const SendPost post = PrepareSend();
        m_sendLock.Leave();
        if (!DoSend(post)) {
            WriteLibLog(u"[CRITICAL] SendBuffer: DoSend() failed\n");
            CloseConnection(kQeCloseSendPostFailed, key);
            return false;
        }
        return true;
    } else {
        // The head is in flight: nothing more may join it.
        if (m_pSendHead == m_pSendTail) {
            m_pSendTail->m_pNext = NewChunk();
            m_pSendTail = m_pSendTail->m_pNext;
        }
        // Each full chunk gets a successor. A fresh chunk always takes a packet from SendNormal (4
        // to 4096 bytes), because 8192 is its only limit.
        while (!m_pSendTail->Add(packet, length, m_pSendKeyTable, &m_sendKeyPos)) {
            m_pSendTail->m_pNext = NewChunk();
            m_pSendTail = m_pSendTail->m_pNext;
        }
    }
    // The count includes the chunk in flight; going over the limit ends the connection instead of
    // queuing without bound.
    if (uint32_t(m_chunkCount) > kQeMaxSendChunks) {
        m_sendLock.Leave();
        WriteLibLog(u"[SEND BUFFER IS TOO LONG] CloseForce\n");
        CloseConnection(kQeCloseTooManyChunks, key);
        return false;
    }
    m_sendLock.Leave();
    return true;
}

// Describes the unsent rest of the head chunk; it must be called with m_sendLock held, and the
// returned copy lets DoSend run after the lock is dropped.
QeSocket::SendPost QeSocket::PrepareSend() {
    QeLargeSendBuffer* head = m_pSendHead;
    m_sendRecord.m_bufferLength = head->m_nUsed - m_sendOffset;
    m_sendRecord.m_pBuffer = head->m_data + m_sendOffset;
    return SendPost{m_hSocket.load(), m_sendRecord.m_pBuffer, m_sendRecord.m_bufferLength};
}

// The chunk stays in the chain until this send completes; a close in the meantime closes
// the handle first, and a closed handle never reads the chunk again.
bool QeSocket::DoSend(const SendPost& post) {
    uint32_t done = 0;
    if (plat::WSASend(post.socket, post.data, post.length, &done, &m_sendRecord.ov) == 0) return true;
    const uint32_t error = plat::WSAGetLastError();
    if (error == plat::kWsaIoPending) return true;
    // Only a reset is recorded here, and only when no reason is set yet, so it outlasts the
    // generic reason the caller then closes with.
    if (error == plat::kWsaEConnReset)
        plat::InterlockedCompareExchange(&m_closeReason, kQeCloseReset, int32_t(kQeCloseReasonNone));
    else
        WriteLibLog(u"[ERROR]QeSocket::DoSend() nLastError = %d\n", error);
    return false;
}

void QeSocket::OnSendDone(uint32_t bytes, uint32_t error, uintptr_t key) {
    // A send that completes with zero bytes is treated as failed and ends the connection.
    if (bytes == 0) {
        CloseConnection(error == plat::kWsaEConnReset ? kQeCloseReset : kQeCloseSendZero, key);
        return;
    }
    m_sendLock.Enter();
    if (m_connKey.load() != key || m_hSocket.load() == plat::kInvalidSocket) {
        m_sendLock.Leave();
        return;
    }
    // A partial send leaves the offset inside the head chunk. For example, with 3000 bytes used
    // and 1000 sent, the next post covers bytes 1000 to 2999.
    m_sendOffset += bytes;
    if (!m_pSendHead) {
        m_sendLock.Leave();
        CloseConnection(kQeCloseSendNoChunk, key);
        return;
    }
    if (m_sendOffset < m_pSendHead->m_nUsed) {
        const SendPost post = PrepareSend();
        m_sendLock.Leave();
        if (!DoSend(post)) CloseConnection(kQeCloseSendRestFailed, key);
        return;
    }
    // Only a fully sent head is freed; the next chunk, which may have filled in the meantime,
    // becomes the head and is sent.
    QeLargeSendBuffer* sent = m_pSendHead;
    plat::InterlockedDecrement(&m_chunkCount);
    m_sendOffset = 0;
    m_pSendHead = sent->m_pNext;
    delete sent;
    if (m_pSendHead) {
        const SendPost post = PrepareSend();
        m_sendLock.Leave();
        if (!DoSend(post)) CloseConnection(kQeCloseSendPostFailed, key);
        return;
    }
    m_pSendTail = nullptr;
    // A close deferred by Close happens once the last chunk is gone, reporting whatever reason was
    // already set.
    const bool closeNow = m_closeAfterSend;
    m_sendLock.Leave();
    if (closeNow) CloseConnection(uint16_t(CloseReason()), key);
}

bool QeSocket::TrySendNow(const uint8_t* packet, uint16_t length) {
    // The stack copy lets the length be set and the bytes enciphered without changing the caller's
    // packet.
    uint8_t wire[kTrySendNowMaxBytes];
    if (!packet || length < kQePacketMinBytes || length > sizeof wire) return false;
    // The faulting thread may hold the lock: a re-entrant lock would let it in mid-send.
    if (m_sendLock.Section().IsHeldByCurrentThread() || !m_sendLock.TryEnter()) return false;
    bool sent = false;
    const plat::SOCKET h = m_hSocket.load();
    if (h != plat::kInvalidSocket && !m_closeAfterSend) {
        std::memcpy(wire, packet, length);
        QeSetPacketLength(wire, length);
        if (!m_pSendHead) {
            // Nothing is on its way: the bytes go out now, after everything sent before.
            uint8_t position = m_sendKeyPos;
            QeApplyKeyStream(wire, length, m_pSendKeyTable, &position);
            if (plat::SendNowSignalSafe(h, wire, length) > 0) {
                m_sendKeyPos = position;
                sent = true;
            }
        } else if (m_pSendTail != m_pSendHead) {
            // A chunk waits behind the one in flight: the packet joins it if it has room.
            sent = m_pSendTail->Add(wire, length, m_pSendKeyTable, &m_sendKeyPos);
        }
    }
    // With only the in-flight head in the chain, the packet is refused rather than starting a new
    // chunk here.
    m_sendLock.Leave();
    return sent;
}

// ---- Closing -------------------------------------------------------------------------------

void QeSocket::Close() {
    m_sendLock.Enter();
    // While chunks remain, the close is deferred: OnSendDone closes once the chain empties, and
    // SendNormal refuses new packets until then.
    if (m_chunkCount > 0) {
        m_closeAfterSend = true;
        m_sendLock.Leave();
        return;
    }
    m_sendLock.Leave();
    CloseForce(kQeCloseOrderly);
}

void QeSocket::CloseHandle() {
    // The key goes first, so no completion of this connection reaches the socket while it
    // closes or after it reconnects.
    ForgetIoKey();
    // With m_connKey cleared, the key checks in OnRecvDone, OnSendDone and AnnounceConnection
    // treat every pending completion as stale.
    m_connKey = 0;
    const plat::SOCKET h = m_hSocket.exchange(plat::kInvalidSocket);
    if (h == plat::kInvalidSocket) return;
    plat::Shutdown(h, plat::kSdBoth);
    plat::CloseSocket(h);
}

// Key 0 stands for the owner: it passes the key check of any connection and marks the close as the
// owner's.
void QeSocket::CloseForce(uint16_t reason) { CloseConnection(reason, 0); }

void QeSocket::CloseConnection(uint16_t reason, uintptr_t key) {
    const plat::SOCKET h = m_hSocket.load();
    WriteLibLog(u"[SOCKET][CloseForce] socket %d, reason %d, old reason %d, isAlarmConnect %d\n",
                h == plat::kInvalidSocket ? -1 : int64_t(h), reason, int32_t(CloseReason()), m_isAlarmConnect ? 1 : 0);
    // Nothing remains to close once the handle is gone.
    if (h == plat::kInvalidSocket) return;
    {
        QelLockGuard guard(m_stateLock);
        // A connection that was never announced, or is already closed, is not closed again, so the
        // sink hears OnClose at most once per OnConnected.
        if (!m_isAlarmConnect) return;
        // A worker's close that carries an older connection's key is ignored.
        if (key != 0 && key != m_connKey.load()) return;
        m_isAlarmConnect = false;
        // Only the close that ends the connection says whose it was.
        m_closedByOwner = key == 0;
    }
    // The first reason recorded wins: for example, a reset noted by DoSend survives the
    // send-failure reason passed in here.
    plat::InterlockedCompareExchange(&m_closeReason, reason, int32_t(kQeCloseReasonNone));
    {
        QelLockGuard guard(m_sendLock);
        CloseHandle();
    }
    m_closeTick = plat::GetTickCount();
    // The sink receives the stored reason, which may be an earlier one rather than `reason`.
    if (m_pSink) m_pSink->OnClose(this, uint16_t(CloseReason()));
}
