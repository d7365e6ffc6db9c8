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
};
