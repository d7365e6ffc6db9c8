#pragma once
// The watch over the requests of the connection order: handing one of them to the socket
// starts a watch, one of its answers (dispatched, not dropped as too short) stops it, and a
// request that has waited longer than the limit without an answer makes the client give
// the connection up, so that a server that accepts and then stays silent cannot leave the
// player waiting for ever. Closing the connection stops every watch.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

class QelHandshakeWatch {
public:
    struct Id {
        uint8_t category = 0;
        uint8_t subId = 0;
    };
    // A watched request and the answers that stop its watch.
    struct Row {
        Id request;
        std::vector<Id> answers;
    };

    // Watches a further request of the run (or replaces the answers of one already
    // watched), for a request whose numbers are chosen at run time.
    static void Register(Id request, std::initializer_list<Id> answers);
    static void Unregister(Id request);
    static bool IsWatched(Id request);

    // A request was handed to the socket at `now`: its watch starts (again).
    void OnSent(Id request, uint32_t now);
    // A packet was dispatched: the watches it answers stop.
    void OnAnswer(Id packet);
    // The longest-waiting request that has waited more than `limitMs` at `now`; false when
    // none has.
    bool Expired(uint32_t now, uint32_t limitMs, Id* request, uint32_t* waited) const;
    // Every watch stops.
    void Clear();
    bool Empty() const;

private:
    struct Pending {
        Id request;
        uint32_t since = 0;
    };
    // Keeps `count_` equal to the size of `pending_`; called with `mutex_` held.
    void Counted();

    mutable std::mutex mutex_;
    std::vector<Pending> pending_;
    // The number of pending watches, readable without the locks: every dispatched packet
    // asks for answers, and almost always none is awaited.
    std::atomic<size_t> count_{0};
};
