/*
 * Appends wide text whole or not at all; narrow text is first widened through the ANSI code page
 * and cut to 255 units.
 */
#include "common/string/FixedWideTextBuffer.h"

#include <string>

#include "common/string/MoString.h"
#include "platform/text/CodePage.h"

bool FixedWideTextBuffer::Append(const char16_t* text) {
    if (!text) return true;
    const size_t have = std::char_traits<char16_t>::length(text_);
    const size_t add = std::char_traits<char16_t>::length(text);
    // With 250 units held and 6 added the total is 256, which is over 255, so nothing is copied.
    if (have + add > size_t(capacity_)) return false;
    std::char_traits<char16_t>::copy(text_ + have, text, add);
    text_[have + add] = 0;
    return true;
}

void FixedWideTextBuffer::AppendNarrow(const char* text) {
    char16_t wide[kCapacity + 1];
    ConvertToWideCut(plat::kCpAcp, text, wide, kCapacity + 1);
    Append(wide);
}
