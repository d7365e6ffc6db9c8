/*
 * Checks that raising a structured exception ends the process with a message naming its code and
 * flags in upper-case hexadecimal, and that a normal run records no raised code.
 */
#include "platform/process/StructuredException.h"

#include <gtest/gtest.h>

namespace {

TEST(StructuredExceptionDeathTest, RaiseEndsTheProcessAndNamesTheCode) {
    EXPECT_DEATH(plat::RaiseException(0xbad22222u, 0xc0000025u),
                 "\\[EXCEPTION\\] code 0xBAD22222 flags 0xC0000025");
}

TEST(StructuredException, NothingRaisedInANormalRun) { EXPECT_EQ(plat::RaisedExceptionCode(), 0u); }

}  // namespace
