#pragma once
// The log call of the shared libraries (sockets, I/O threads, key exchange, memory, game
// data): formats into at most 7167 units and hands the text, as formatted, to the engine
// log as one line, which keeps at most 4095 units of it. Nothing is written while no
// engine log exists. Any thread may call it.
#include <span>

#include "platform/text/Format.h"

constexpr size_t kLibLogUnits = 7168;

void VWriteLibLog(const char16_t* format, std::span<const plat::FormatArg> args);
template <class... Args>
void WriteLibLog(plat::WFormat<Args...> format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    VWriteLibLog(format.Get(), packed);
}
