#pragma once
// A watcher of the client network object's packets: every packet the dispatcher is given
// and every packet the dispatcher or the playback drops. Tools install one to show what
// the client does with a stream of packets; the client itself installs none.
#include <cstdint>

class QelPacketView;

class QelCltNetMonitor {
public:
    enum class Drop {
        Short,      // shorter than its minimum length
        NoHandler,  // a category that no handler takes
        NoZone,     // a category that only the game zone takes, outside it
    };

    virtual ~QelCltNetMonitor() = default;
    // Before the dispatcher does anything with the packet.
    virtual void OnDispatch(const QelPacketView& packet) = 0;
    // `minimum` is the length the packet fell short of (0 for the other reasons).
    virtual void OnDrop(const QelPacketView& packet, Drop reason, uint16_t minimum) = 0;
    // The handshake watch gave up waiting for the answer to a request after `waitedMs`.
    virtual void OnWatchExpired(uint8_t category, uint8_t subId, uint32_t waitedMs) {}
    // A request was handed to the socket (the greeting included), header first.
    virtual void OnSent(const uint8_t* packet, uint16_t length) {}
    // A connect of the game connection's socket `socketIndex` (0 login, 1 and 2 forwards);
    // the address in network order, the port in host order.
    virtual void OnConnect(int socketIndex, uint32_t address, uint16_t port, bool connected) {}
    // A close as the socket sink handles it: 255 for the client's own closes, else the
    // socket's recorded reason.
    virtual void OnClosed(int socketIndex, uint32_t reason) {}
};
