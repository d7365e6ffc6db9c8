// The watch over the connection order's requests.
#include "game/network/QelHandshakeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Id = QelHandshakeWatch::Id;

TEST(HandshakeWatch, AnAnswerStopsItsRequestsWatchAndNoOther) {
    struct WatchCase {
        Id request;
        Id answer;
        bool stops;
    };
    const WatchCase cases[] = {
        {{1, 10}, {1, 20}, true},
        {{1, 10}, {1, 30}, false},
        {{3, 10}, {3, 20}, true},
        {{11, 1}, {11, 5}, true},
        {{11, 4}, {11, 255}, true},
        {{11, 11}, {11, 12}, true},
        {{11, 11}, {11, 2}, false},
        {{12, 1}, {12, 2}, true},
        // A queue: the player waits in it without a watch.
        {{12, 10}, {12, 12}, true},
        {{12, 10}, {12, 14}, false},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.request.category) << "/" << int(c.request.subId) << " "
                                        << int(c.answer.category) << "/" << int(c.answer.subId));
        QelHandshakeWatch watch;
        watch.OnSent(c.request, 1000);
        watch.OnAnswer(c.answer);
        EXPECT_EQ(watch.Empty(), c.stops);
    }
}

TEST(HandshakeWatch, ExpiresAfterTheLimitWithTheLongestWaitingRequest) {
    QelHandshakeWatch watch;
    // Requests outside the order are not watched.
    watch.OnSent({94, 21}, 0);
    EXPECT_TRUE(watch.Empty());
    watch.OnSent({11, 11}, 1000);
    watch.OnSent({12, 1}, 3000);
    Id request;
    uint32_t waited = 0;
    EXPECT_FALSE(watch.Expired(11000, 10000, &request, &waited));
    ASSERT_TRUE(watch.Expired(11001, 10000, &request, &waited));
    EXPECT_EQ(request.category, 11);
    EXPECT_EQ(request.subId, 11);
    EXPECT_EQ(waited, 10001u);
    // Across the clock's wrap.
    QelHandshakeWatch wrapped;
    wrapped.OnSent({1, 10}, 0xFFFFFF00u);
    EXPECT_FALSE(wrapped.Expired(0x100, 10000, &request, &waited));
    watch.Clear();
    EXPECT_TRUE(watch.Empty());
}

TEST(HandshakeWatch, ARequestOfTheRunCanBeWatched) {
    QelHandshakeWatch::Register({51, 40}, {{51, 32}, {51, 255}});
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 40}));
    QelHandshakeWatch watch;
    watch.OnSent({51, 40}, 0);
    EXPECT_FALSE(watch.Empty());
    watch.OnAnswer({51, 255});
    EXPECT_TRUE(watch.Empty());
    QelHandshakeWatch::Unregister({51, 40});
    EXPECT_FALSE(QelHandshakeWatch::IsWatched({51, 40}));
}

// The socket's thread starts watches while the main thread dispatches: an answer dispatched
// after a send it sees stops the watch, and the many packets that answer nothing leave it.
TEST(HandshakeWatch, AWatchStartedOnTheSendingThreadIsSeenByTheDispatchingThread) {
    QelHandshakeWatch watch;
    std::atomic<int> sent{0};
    constexpr int kRounds = 200;
    std::thread sender([&] {
        for (int round = 0; round < kRounds; ++round) {
            watch.OnSent({11, 11}, uint32_t(round));
            sent.store(round + 1, std::memory_order_release);
            sent.notify_one();
            // The next send waits until the dispatcher has answered this one.
            int seen = round + 1;
            while (seen > 0) {
                sent.wait(seen, std::memory_order_acquire);
                seen = sent.load(std::memory_order_acquire);
            }
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        int now = sent.load(std::memory_order_acquire);
        while (now != round + 1) {
            sent.wait(now, std::memory_order_acquire);
            now = sent.load(std::memory_order_acquire);
        }
        watch.OnAnswer({1, 1});
        EXPECT_FALSE(watch.Empty()) << round;
        watch.OnAnswer({11, 12});
        EXPECT_TRUE(watch.Empty()) << round;
        sent.store(-round - 1, std::memory_order_release);
        sent.notify_one();
    }
    sender.join();
}

}  // namespace
