// Hostile packets of the chat, channel and invitation categories through the dispatcher
// with their real handlers: every truncation and random contents of each of their rows in
// the minimum-length table (random counts and header words among them), with the windows
// present and absent. Under the sanitizers any read past a packet fails the run.
#include <gtest/gtest.h>

#include <random>

#include "game/network/ChatTestSupport.h"
#include "game/network/QelPacketMinLength.h"
#include "game/options/QelGameOption.h"

namespace {

using namespace nettest;

class ChatPacketFuzz : public ChatTest {};

TEST_F(ChatPacketFuzz, TruncatedAndRandomPacketsNeverReadPastTheirEnd) {
    QelGameOption options;
    std::mt19937 rng(34);
    size_t shown = 0;
    for (const QelPacketMinLengthRow& row : QelPacketMinLength::Rows()) {
        if (row.category != 4 && row.category != 56 && row.category != 94) continue;
        SCOPED_TRACE(testing::Message() << int(row.category) << "/" << row.subId);
        for (size_t length = 0; length <= size_t(row.minLength) + 300; ++length) {
            for (int variant = 0; variant < 4; ++variant) {
                Bytes b(length);
                for (uint8_t& x : b) x = uint8_t(rng());
                // Mostly a header that tells the truth; sometimes any word at all.
                const uint16_t word = variant == 3 ? uint16_t(rng()) : uint16_t(length & 0x1FFF);
                if (length > 0) b[0] = uint8_t(word);
                if (length > 1) b[1] = uint8_t(word >> 8);
                if (length > 2) b[2] = row.category;
                if (length > 3) b[3] = uint8_t(row.subId);
                // Channel numbers and error codes the handlers know, now and then.
                if (variant == 1 && length > 4) b[4] = uint8_t(rng() % 13);
                if (variant == 2 && length > 91) {
                    b[90] = 0xD0;  // a count of 2000
                    b[91] = 0x07;
                }
                // Windows present on even variants; absent on odd ones.
                g_spGuiWindowMgr = variant % 2 == 0 ? &windows : nullptr;
                shown += Run(b).size();
            }
        }
    }
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(LeftOver(), 0);
}

}  // namespace
