/*
 * Hands one packet to the network object's socket and keeps the exit guard. The header's category
 * and sub-id mark exit requests, and m_bExitSent holds back a second one while the first is
 * outstanding. A cancel request or a refused send clears the flag. A packet the socket takes
 * stamps m_LastSendTime, feeds m_Watch and reaches NotifySent.
 */
#include "game/network/SendToServer.h"

#include "common/log/QelLog.h"
#include "common/network/QeSocket.h"
#include "game/network/QelBaseCltNet.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint8_t kCategoryExit = 2;
constexpr uint8_t kSubExitAsk = 10;
constexpr uint8_t kSubExitAsk14 = 14;
constexpr uint8_t kSubCancelExit = 43;

}  // namespace

int SendToServer(uint8_t* packet, QelBaseCltNet* net, uint16_t length) {
    QeSocket* socket = net ? net->m_pSocket.load() : nullptr;
    if (!socket || !socket->IsConnected()) {
        QelLogPrintf(u"[Clt Net] NetData is NULL.");
        return 0;
    }
    // A packet too short for a header reads as category 0, sub-id 0, so it never takes the exit
    // path.
    const bool header = packet && length >= kQePacketHeaderBytes;
    const uint8_t category = header ? packet[2] : 0;
    const uint8_t subId = header ? packet[3] : 0;
    bool guardSet = false;
    if (category == kCategoryExit && (subId == kSubExitAsk || subId == kSubExitAsk14)) {
        const QelGame* game = QelGame::Instance();
        // Once the game is ready for the character list, exit requests pass unguarded and leave
        // the flag as it is.
        if (!(game && game->IsReadyForCharList())) {
            if (net->m_bExitSent) {
                QelLogPrintf(u"SendToServer: Exit packet already sent [ %d, %d ] before %.3f sec.\n", category, subId,
                             double(uint32_t(plat::TimeGetTime() - net->m_LastSendTime)) * 0.001);
                return 1;
            }
            net->m_bExitSent = 1;
            guardSet = true;
        }
    }
    if (net->m_bExitSent && category == kCategoryExit && subId == kSubCancelExit) net->m_bExitSent = 0;
    if (!socket->SendNormal(packet, length)) {
        // An exit request the socket did not take is not outstanding.
        if (guardSet) net->m_bExitSent = 0;
        return 0;
    }
    net->m_LastSendTime = plat::TimeGetTime();
    net->m_Watch.OnSent({category, subId}, net->m_LastSendTime);
    net->NotifySent(packet, length);
    return 1;
}
