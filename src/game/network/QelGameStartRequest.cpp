/*
 * Holds the game-start request's numbers for the run in two atomics and keeps the handshake
 * watch's row under those same numbers. It also builds the RSA-encrypted password block shared by
 * the requests that carry a character password.
 */
#include "game/network/QelGameStartRequest.h"

#include <atomic>
#include <cstring>

#include "common/crypto/RsaKey.h"
#include "common/log/QelLog.h"

namespace {

std::atomic<uint8_t> g_category{QelGameStartRequest::kCategory};
std::atomic<uint8_t> g_subId{QelGameStartRequest::kSubId};

}  // namespace

uint8_t QelGameStartRequest::Category() { return g_category.load(); }

uint8_t QelGameStartRequest::SubId() { return g_subId.load(); }

void QelGameStartRequest::SetNumbers(uint8_t category, uint8_t subId) {
    // The old numbers' row is removed before the new one is added. Changing 51/31 to 60/5 leaves
    // one row, 60/5, with the same answers.
    QelHandshakeWatch::Unregister({g_category.load(), g_subId.load()});
    g_category.store(category);
    g_subId.store(subId);
    QelHandshakeWatch::Register({category, subId}, kAnswers);
}

bool QelGameStartRequest::EncryptPassword(const MoString& password, uint32_t extraBytes, RsaKey* key,
                                          uint8_t (&block)[kPasswordBytes], const char16_t* who) {
    // The zeroed block supplies the terminator, because only the text's bytes are copied in.
    std::memset(block, 0, sizeof block);
    char ansi[256];
    if (WideToAnsiBuffer(password.c_str(), ansi) != kS_OK) {
        QelLogPrintf(u"[%s] character password not convertible: not sent", who);
        return false;
    }
    // With extraBytes of 1, a 116-byte text gives 117 and passes, while a 117-byte text gives 118
    // and is refused.
    uint32_t length = uint32_t(std::strlen(ansi)) + extraBytes;
    if (length > kPasswordPlainMax) {
        QelLogPrintf(u"[%s] character password too long: not sent", who);
        return false;
    }
    if (!key || !key->HasKey()) {
        QelLogPrintf(u"[%s] no key for the character password: not sent", who);
        return false;
    }
    std::memcpy(block, ansi, std::strlen(ansi));
    // Encryption works on `length` bytes of the block in place, with kPasswordBytes as the space
    // it may fill.
    if (!key->Encrypt(block, &length, kPasswordBytes)) {
        QelLogPrintf(u"[%s] character password not encrypted: not sent", who);
        return false;
    }
    return true;
}
