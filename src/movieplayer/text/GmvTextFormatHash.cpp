/*
 * Compares two sized strings for equality, lowering each character through the platform's ASCII
 * case mapping.
 */
#include "movieplayer/text/GmvTextFormatHash.h"

#include "platform/text/CaseMapping.h"

bool GmvTextFormatHash::EqualNoCase(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (plat::ToLowerAscii(a[i]) != plat::ToLowerAscii(b[i])) return false;
    return true;
}
