#pragma once
// The process-wide handle of the RSA cryptographic provider, acquired on first use for the
// key container "Microsoft RSA Signature Cryptographic Provider" (created when missing) and
// released at process exit.
#include "platform/crypto/Crypt.h"

class RsaCrypter {
public:
    RsaCrypter() = default;
    ~RsaCrypter();
    RsaCrypter(const RsaCrypter&) = delete;
    RsaCrypter& operator=(const RsaCrypter&) = delete;

    // The process-wide holder, initialised on first use.
    static RsaCrypter& Instance();

    void Init();
    // Releases the provider; the handle stays when the release fails.
    void Relase();

    plat::HCRYPTPROV m_hCryptProv = 0;
};
