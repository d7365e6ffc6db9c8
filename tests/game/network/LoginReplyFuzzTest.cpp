// The login and server-list replies of the scripts, truncated at every length and with
// every bit flipped, through the real handlers: under the sanitizers nothing reads past a
// packet, and the client ends in a known state.
#include <gtest/gtest.h>

#include "common/network/QePacket.h"
#include "game/network/LoginTestSupport.h"
#include "netreplay/ReplayStream.h"

namespace {

using namespace logintest;
using netreplay::MakePacket;

class LoginReplyFuzz : public ConnectionTest {};

TEST_F(LoginReplyFuzz, TruncatedAndFlippedRepliesAreReadWithinThemselves) {
    Bytes entry = U32(1);
    entry.resize(4 + 160, 0);
    entry[4] = 'A';
    entry.insert(entry.end(), {0, 0, 0, 0, 0, 0});
    Bytes penalty = Cat({U64(0x3000), Bytes(16, 0x11)});
    for (char16_t ch : std::u16string(u"reason")) penalty.insert(penalty.end(), {uint8_t(ch), 0});
    const std::vector<Bytes> replies = {
        MakePacket(1, 20, Agreement(0, 0x07151257, 0x01020000)),
        MakePacket(1, 20, Agreement(2, 0x07151257, 0x01020002)),
        MakePacket(1, 30, {0x7F, 0, 0, 1, 0, 0}),
        MakePacket(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}),
        MakePacket(11, 2, {}),
        MakePacket(11, 3, U32(0x102)),
        MakePacket(11, 5, penalty),
        MakePacket(11, 12, {}),
        MakePacket(11, 13, Bytes(148, 0x06)),
        MakePacket(11, 255, U32(7)),
        MakePacket(12, 2, {}),
        MakePacket(12, 3, entry),
        MakePacket(12, 4, Cat({U32(1), U32(10), {1}})),
        MakePacket(12, 5, {}),
        MakePacket(12, 11, U32(0x1234)),
        MakePacket(12, 12, U32(3)),
        MakePacket(12, 255, U32(0)),
    };
    QelCltNet net;
    game.SetCltNet(&net);
    const int64_t live = QePacket::LiveCount();
    const auto dispatch = [&](const Bytes& b) {
        QePacket* p = QePacket::Alloc(b.data(), uint32_t(b.size()));
        ASSERT_NE(p, nullptr);
        net.DispatchPacket(p);
        QePacket::Release(p);
    };
    for (const Bytes& reply : replies) {
        for (size_t length = 0; length <= reply.size(); ++length) {
            Bytes cut(reply.begin(), reply.begin() + length);
            // The header tells the truth about the cut, or still claims the whole.
            dispatch(cut);
            if (length >= 2) {
                cut[0] = uint8_t(length);
                cut[1] = uint8_t(length >> 8 & 0x1F);
                dispatch(cut);
            }
        }
        for (size_t bit = 0; bit < reply.size() * 8; ++bit) {
            Bytes flipped = reply;
            flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
            dispatch(flipped);
        }
        net.ClearForwardPending();
    }
    EXPECT_EQ(QePacket::LiveCount(), live);
    // Nothing was ever connected: no request left and no socket was made current.
    EXPECT_EQ(net.m_pSocket.load(), nullptr);
    game.SetCltNet(nullptr);
}

}  // namespace
