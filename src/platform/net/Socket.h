#pragma once
// TCP over IPv4 with the WinSock conventions the socket library was written against:
// handles that are never reused, the WinSock error numbers (read with WSAGetLastError
// right after a failed call), addresses and ports in network order, and overlapped sends
// and receives whose completions arrive at a completion port (CompletionPort.h).
//
// Every socket is non-blocking underneath. The blocking calls (Connect, Accept, Send, Recv)
// wait with poll and take an optional time-out, which the test servers use so that no
// test can hang on a peer that never answers.
#include <cstddef>
#include <cstdint>

#include "platform/sync/Sync.h"

namespace plat {

using SOCKET = uint64_t;
constexpr SOCKET kInvalidSocket = ~uint64_t(0);
constexpr int kSocketError = -1;

constexpr uint16_t kAfInet = 2;
constexpr uint32_t kInaddrLoopback = 0x7F000001u;  // host order

// Socket options, with the WinSock numbers.
constexpr int kSolSocket = 0xFFFF;
constexpr int kSoSndBuf = 0x1001;
constexpr int kSoRcvBuf = 0x1002;
constexpr int kIpProtoTcp = 6;
constexpr int kTcpNoDelay = 0x0001;

// Shutdown directions.
constexpr int kSdReceive = 0;
constexpr int kSdSend = 1;
constexpr int kSdBoth = 2;

// Errors, with the WinSock numbers.
constexpr uint32_t kErrorOperationAborted = 995;  // the socket was closed under the operation
constexpr uint32_t kWsaIoPending = 997;
constexpr uint32_t kWsaEInval = 10022;
constexpr uint32_t kWsaEFault = 10014;
constexpr uint32_t kWsaEMFile = 10024;
constexpr uint32_t kWsaEWouldBlock = 10035;
constexpr uint32_t kWsaENotSock = 10038;
constexpr uint32_t kWsaEAddrInUse = 10048;
constexpr uint32_t kWsaEAddrNotAvail = 10049;
constexpr uint32_t kWsaENetUnreach = 10051;
constexpr uint32_t kWsaEConnAborted = 10053;
constexpr uint32_t kWsaEConnReset = 10054;
constexpr uint32_t kWsaENoBufs = 10055;
constexpr uint32_t kWsaEIsConn = 10056;
constexpr uint32_t kWsaENotConn = 10057;
constexpr uint32_t kWsaETimedOut = 10060;
constexpr uint32_t kWsaEConnRefused = 10061;
constexpr uint32_t kWsaEHostUnreach = 10065;

// The IPv4 address record: family, then port and address in network byte order.
struct SockAddrIn {
    uint16_t family = kAfInet;
    uint16_t port = 0;
    uint32_t addr = 0;
    uint8_t zero[8] = {};
};

// The stand-in needs no start-up; these keep the calls' results (0) for callers that pair
// them, and count the starts so a test can see them paired.
int WSAStartup(uint16_t version);
int WSACleanup();
int WSAStartupCount();
uint32_t WSAGetLastError();

uint16_t Htons(uint16_t v);
uint16_t Ntohs(uint16_t v);
uint32_t Htonl(uint32_t v);
// The host name with its terminator; kSocketError and kWsaEFault when it does not fit.
int GetHostName(char* name, int length);

// The address of dotted IPv4 text ("a.b.c.d", each part a decimal number from 0 to 255,
// nothing else around it) in network order; kInaddrNone for any other text, so a caller
// can never connect to 255.255.255.255 by mistake (that text itself also answers
// kInaddrNone: the WinSock call cannot tell the two apart either).
constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;
uint32_t InetAddr(const char* text);

// A TCP socket for IPv4, usable with overlapped operations; kInvalidSocket on failure.
SOCKET CreateTcpSocket();
// How long a connect waits for the peer by default: a peer that does not answer fails the
// connect (kWsaETimedOut) after this long on the platform clock, instead of after the
// system's own time-out of minutes.
constexpr uint32_t kConnectTimeoutMs = 10000;
// Connects, waiting at most `timeoutMs` of the platform clock (TimeGetTime); 0 or
// kSocketError.
int Connect(SOCKET s, const SockAddrIn& to, uint32_t timeoutMs = kConnectTimeoutMs);
// Option values are ints. A buffer size of 0 (no kernel buffering on the original
// platform) is accepted and left to the system.
int SetSockOpt(SOCKET s, int level, int name, int value);
// Closing with lingering on and a time of 0 resets the connection instead of ending it.
int SetLinger(SOCKET s, bool on, uint16_t seconds);
int Bind(SOCKET s, const SockAddrIn& at);
int Listen(SOCKET s, int backlog);
int GetSockName(SOCKET s, SockAddrIn* out);
// Waits for a connection at most `timeoutMs`; kInvalidSocket with kWsaETimedOut when none
// came.
SOCKET Accept(SOCKET listener, SockAddrIn* peer, uint32_t timeoutMs = kInfinite);
// Blocking send of all `length` bytes: `length`, or kSocketError.
int Send(SOCKET s, const void* data, int length, uint32_t timeoutMs = kInfinite);
// Sends what the system takes at once, for a fault handler: it waits for nothing, takes
// only locks that are free (answering kSocketError when one is busy), allocates nothing and
// sends nothing while overlapped sends are pending, so the bytes never land inside another
// send's. The count sent, or kSocketError; the last error is left alone.
int SendNowSignalSafe(SOCKET s, const void* data, int length);
// Blocking receive of what has arrived, at most `length` bytes: the count, 0 when the peer
// closed, or kSocketError (kWsaETimedOut when nothing came in time).
int Recv(SOCKET s, void* data, int length, uint32_t timeoutMs = kInfinite);
int Shutdown(SOCKET s, int how);
// Closes the socket. Overlapped operations still pending complete with 0 bytes and
// kErrorOperationAborted; the stand-in touches none of their buffers after this returns.
int CloseSocket(SOCKET s);

// ---- Overlapped operations --------------------------------------------------------------

// Identifies one overlapped operation: its address comes back with the completion. The
// stand-in never writes into it, so a completion that arrives after its owner is gone
// touches no freed memory; the result (bytes and error) travels with the completion.
struct Overlapped {
    uint64_t internal = 0;
    uint64_t internalHigh = 0;
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
};

// Starts an overlapped send of all `length` bytes, or a receive of at most `length` bytes,
// on a socket associated with a completion port. 0 when it finished at once (*done holds
// the count, and the completion is queued all the same); kSocketError with kWsaIoPending
// when it will complete later; kSocketError with another error when it failed at once
// (nothing is queued then). A receive completes with what has arrived, 0 bytes when the
// peer closed the connection; a send completes when every byte is out.
int WSASend(SOCKET s, const void* data, uint32_t length, uint32_t* done, Overlapped* ov);
int WSARecv(SOCKET s, void* data, uint32_t length, uint32_t* done, Overlapped* ov);

}  // namespace plat
