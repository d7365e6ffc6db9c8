/*
 * Holds the RSA provider handle for the whole process. Instance builds the holder and runs Init
 * once. The handle is released when the static holder is destroyed at exit.
 */
#include "common/crypto/RsaCrypter.h"

#include "common/log/WriteLibLog.h"
#include "platform/process/LastError.h"

namespace {
constexpr const char* kContainer = "Microsoft RSA Signature Cryptographic Provider";
}

RsaCrypter::~RsaCrypter() {
    if (m_hCryptProv) Relase();
}

RsaCrypter& RsaCrypter::Instance() {
    static RsaCrypter crypter;
    // The local static's one-time initialisation runs Init on the first call only.
    [[maybe_unused]] static const bool initialised = (crypter.Init(), true);
    return crypter;
}

void RsaCrypter::Init() {
    if (m_hCryptProv) {
        WriteLibLog(u"[ERROR][RsaCrypter::Init] m_hCryptProv is not null.\n");
        return;
    }
    // Opens the existing key container first. Only when it is reported missing is it created with
    // the new-key-set flag; any other error is only logged.
    if (plat::CryptAcquireContextA(&m_hCryptProv, kContainer, nullptr, plat::kProvRsaFull, 0)) return;
    if (plat::GetLastError() == plat::kNteBadKeyset) {
        if (!plat::CryptAcquireContextA(&m_hCryptProv, kContainer, nullptr, plat::kProvRsaFull,
                                        plat::kCryptNewKeySet))
            WriteLibLog(u"[ERROR][RsaCrypter::Init]Could not create a new key container. %d\n", plat::GetLastError());
        return;
    }
    WriteLibLog(u"[ERROR][RsaCrypter::Init]A cryptographic service handle could not be acquired. %d\n",
                plat::GetLastError());
}

void RsaCrypter::Relase() {
    // The handle is cleared only on success, so the destructor tries the release again after a
    // failed one.
    if (plat::CryptReleaseContext(m_hCryptProv, 0))
        m_hCryptProv = 0;
    else
        WriteLibLog(u"[ERROR][RsaCrypter::Relase] The handle could not be released.\n");
}
