/*
 * Wraps one RSA key handle on the provider of an RsaCrypter bound once through SetCrypter. Each
 * operation fetches the provider through GetCryptProv, which yields 0 when no holder is bound, and
 * the operation then fails. CreateKey or ImportPublicKey must put a key in place before
 * ExportPublicKey, Encrypt or Decrypt. Export writes into the one static blob buffer shared by the
 * whole process.
 */
#include "common/crypto/RsaKey.h"

#include "common/crypto/RsaCrypter.h"
#include "common/log/WriteLibLog.h"
#include "platform/process/LastError.h"

RsaKey::~RsaKey() {
    // A key still held is destroyed at exit; a failure here is only logged.
    if (m_hKey && !plat::CryptDestroyKey(m_hKey))
        WriteLibLog(u"[ERROR][RsaKey::~RsaKey]Error during CryptDestroyKey. %d\n", plat::GetLastError());
}

RsaKey& RsaKey::Instance() {
    static RsaKey key;
    return key;
}

uint8_t* RsaKey::PublicKeyBlob() {
    // One static buffer for the whole process: each export overwrites it, and any pointer kept
    // earlier sees the new bytes.
    static uint8_t blob[kRsaPublicKeyBlobBytes];
    return blob;
}

bool RsaKey::SetCrypter(RsaCrypter* crypter) {
    // Keeps the first holder; a second call changes nothing.
    if (m_pRsaCrypter) return false;
    m_pRsaCrypter = crypter;
    return true;
}

plat::HCRYPTPROV RsaKey::GetCryptProv() {
    if (!m_pRsaCrypter) {
        WriteLibLog(u"[ERROR][RsaKey::GetCryptProv] m_pRsaCrypter is null.\n");
        return 0;
    }
    return m_pRsaCrypter->m_hCryptProv;
}

bool RsaKey::CreateKey() {
    // Any held key counts, an imported public key included, so a repeated call generates nothing.
    if (m_hKey) return true;
    if (!plat::CryptGenKey(GetCryptProv(), plat::kAtKeyExchange, plat::kCryptExportable, &m_hKey)) {
        WriteLibLog(u"[ERROR][RsaKey::CreateKey] CryptGenKey error. %d\n", plat::GetLastError());
        // Keeps the handle at 0 after a failed generation, so later calls see no key.
        m_hKey = 0;
        return false;
    }
    return true;
}

bool RsaKey::ExportPublicKey(uint32_t* length) {
    if (!length) return false;
    if (!GetCryptProv() || !m_hKey) {
        WriteLibLog(u"[ERROR][RsaKey::ExportPublicKey] GetCyptProv() or m_hKey is null. \n");
        return false;
    }
    uint32_t size = 0;
    // The first call passes no buffer and only asks for the blob's size.
    if (!plat::CryptExportKey(m_hKey, 0, plat::kPublicKeyBlob, 0, nullptr, &size)) {
        WriteLibLog(u"[ERROR][RsaKey::ExportPublicKey 1] CryptExportKey error code %d\n", plat::GetLastError());
        return false;
    }
    // The blob buffer holds one 1024-bit key; a larger key does not fit any more than a
    // capacity below the size does.
    if (size > *length || size > kRsaPublicKeyBlobBytes) return false;
    // The second call writes the blob into the shared buffer, now that its size is known to fit
    // both limits.
    if (!plat::CryptExportKey(m_hKey, 0, plat::kPublicKeyBlob, 0, PublicKeyBlob(), &size)) {
        WriteLibLog(u"[ERROR][RsaKey::ExportPublicKey 2] CryptExportKey error code %d\n", plat::GetLastError());
        return false;
    }
    *length = size;
    return true;
}

bool RsaKey::ImportPublicKey(const uint8_t* blob, uint32_t length) {
    const plat::HCRYPTPROV prov = GetCryptProv();
    if (!prov) {
        WriteLibLog(u"[ERROR][RsaKey::ImportPublicKey] GetCryptProv() is null.\n ");
        return false;
    }
    if (m_hKey) {
        // The old key goes first. If it cannot be destroyed it stays held, and nothing is
        // imported.
        if (!plat::CryptDestroyKey(m_hKey)) {
            WriteLibLog(u"[ERROR][RsaKey::~RsaKey]Error during CryptDestroyKey. %d\n", plat::GetLastError());
            WriteLibLog(u"[ERROR][RsaKey::ImportPublicKey] m_hKey is not null.\n ");
            return false;
        }
        m_hKey = 0;
    }
    if (!plat::CryptImportKey(prov, blob, length, 0, 0, &m_hKey)) {
        WriteLibLog(u"[ERROR][RsaKey::ImportPublicKey] CryptImportKey error code %d\n", plat::GetLastError());
        // A failed import leaves no key at all, since the old one is already gone.
        m_hKey = 0;
        return false;
    }
    return true;
}

bool RsaKey::Encrypt(uint8_t* data, uint32_t* length, uint32_t capacity) {
    if (!GetCryptProv() || !m_hKey || !data || !length) return false;
    // Passed as the final block. *length grows to the ciphertext length, which must fit within the
    // capacity.
    if (!plat::CryptEncrypt(m_hKey, 0, true, 0, data, length, capacity)) {
        WriteLibLog(u"[ERROR][RsaKey::Encrypt] CryptEncrypt error code %d\n", plat::GetLastError());
        return false;
    }
    return true;
}

bool RsaKey::Decrypt(uint8_t* data, uint32_t* length) {
    if (!GetCryptProv() || !m_hKey || !data || !length) return false;
    // Decrypted in place as the final block; *length drops to the plain length.
    if (!plat::CryptDecrypt(m_hKey, 0, true, 0, data, length)) {
        WriteLibLog(u"[ERROR][RsaKey::Decrypt] CryptDecrypt error code %d\n", plat::GetLastError());
        return false;
    }
    return true;
}
