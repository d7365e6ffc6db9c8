#pragma once
// The request with which the lobby asks the zone server to enter the game with the selected
// character; the server answers it with 51/32. Its numbers and layout live here only:
//
//   +0   u16  header word (the socket writes the length)
//   +2   u8   category   (51)
//   +3   u8   sub-id     (31, just below the answer's, as other requests are)
//   +4   u32  the character's id (the id at +4 of its character-list record)
//   +8   128  the typed character password, converted to the ANSI code page with its
//             terminator, in a zeroed 128-byte block RSA-encrypted with the zone server's
//             public key (51/47); 128 zero bytes for a character without a password
//   136       length
//
// A tool may send it under other numbers for a whole run (a server that numbers it
// otherwise); the layout stays.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/string/MoString.h"
#include "game/network/QelHandshakeWatch.h"

class RsaKey;

struct QelGameStartRequest {
    static constexpr uint8_t kCategory = 51;
    static constexpr uint8_t kSubId = 31;
    static constexpr uint16_t kLength = 136;
    static constexpr size_t kCharacterIdAt = 4;
    static constexpr size_t kPasswordAt = 8;
    static constexpr uint32_t kPasswordBytes = 128;
    // The longest text RSA encrypts into one 128-byte block, terminator included.
    static constexpr uint32_t kPasswordPlainMax = 117;

    // The answers that end the handshake watch over it: the selection's result, the error.
    static constexpr std::initializer_list<QelHandshakeWatch::Id> kAnswers = {{51, 32}, {51, 255}};

    // The numbers it goes out under (kCategory and kSubId unless a tool chose others); the
    // handshake watch follows them.
    static uint8_t Category();
    static uint8_t SubId();
    static void SetNumbers(uint8_t category, uint8_t subId);

    // The one form in which a character password leaves the client (the game start, the
    // deletion and the password requests): the text in the ANSI code page in a zeroed
    // 128-byte block, of which the text's length plus `extraBytes` (1 counts the
    // terminator) are RSA-encrypted in place with the zone server's key. False, with a log
    // line under `who` and nothing to send, when the text is not convertible, does not fit
    // one block or there is no key.
    static bool EncryptPassword(const MoString& password, uint32_t extraBytes, RsaKey* key,
                                uint8_t (&block)[kPasswordBytes], const char16_t* who);
};
