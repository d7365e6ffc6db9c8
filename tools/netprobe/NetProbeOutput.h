#pragma once
// The probe's output fields: decimal integers, the hexadecimal ones ("0x" and 8 or 16
// lower-case digits), quoted texts, and the lines for the packets it knows.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/string/MoString.h"

class QelPacketView;

namespace netprobe {

std::string Hex32(uint32_t v);
std::string Hex64(uint64_t v);
// In double quotes, UTF-8, with \\, \" and \n escaped and other characters below 32 as
// \u00XX.
std::string Quoted(std::string_view utf8);
std::string Quoted(const MoString& text);
std::string Dotted(uint32_t networkOrderAddress);

// "recv CAT/SUB LENGTH [fields]" for a packet given to the dispatcher.
std::string RecvLine(const QelPacketView& packet);
// "send CAT/SUB LENGTH [fields]" for a request handed to the socket; `startCategory` and
// `startSubId` name the game-start request of the run.
std::string SendLine(const QelPacketView& packet, uint8_t startCategory, uint8_t startSubId);

}  // namespace netprobe
