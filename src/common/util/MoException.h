#pragma once
// The exception type of the engine and game code: a code, what went wrong, and where.
#include <cstdint>

#include "common/string/MoString.h"

class MoException {
public:
    MoException() = default;
    MoException(int32_t errorNumber, MoString description, MoString function, MoString file = MoString(),
                int32_t line = 0)
        : errorNumber(errorNumber),
          description(std::move(description)),
          function(std::move(function)),
          file(std::move(file)),
          line(line) {}

    int32_t errorNumber = 0;
    MoString description;
    MoString function;
    MoString file;
    int32_t line = 0;  // 0 when not given
};
