#pragma once
// The system's message text for an exception code that has no name of its own in a crash
// report, as the system's message table gives it.
#include <cstdint>
#include <string>

namespace plat {

// Empty when the table holds no text for the code.
std::string StatusMessageText(uint32_t code);

}  // namespace plat
