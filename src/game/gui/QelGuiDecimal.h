#pragma once
// Whole-field decimal numbers of movie commands: an optional sign and digits only, at most
// 0xFFFFFFFF in size. "7x", "" and "-" are no numbers.
#include <cstdint>

#include "common/string/MoString.h"

inline bool ReadGuiDecimal(const MoString& field, int64_t* value) {
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+')) negative = field[i++] == u'-';
    if (i == field.size()) return false;
    int64_t v = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < u'0' || field[i] > u'9') return false;
        v = v * 10 + (field[i] - u'0');
        if (v > 0xFFFFFFFFLL) return false;
    }
    *value = negative ? -v : v;
    return true;
}

// A count field: a whole decimal number from 0 to 65535, else false.
inline bool ReadGuiCount(const MoString& field, uint16_t* count) {
    int64_t value = 0;
    if (!ReadGuiDecimal(field, &value) || value < 0 || value > 0xFFFF) return false;
    *count = static_cast<uint16_t>(value);
    return true;
}
