#pragma once
// Tests that need something of the machine (an EGL display, an X server of their own) skip
// with the reason where it is missing; with QEL_REQUIRE_GL=1 in the environment (CI, whose
// machine has them) that skip is a failure instead, so nothing is skipped there unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

inline bool RequiredByEnvironment() {
    const char* v = std::getenv("QEL_REQUIRE_GL");
    return v && *v && std::string(v) != "0";
}

}  // namespace testsupport

// Ends the test: skipped, or failed when the environment requires it; the reason is
// streamed after it, as after GTEST_SKIP().
#define QEL_SKIP_UNLESS_REQUIRED()                                                                          \
    return ::testing::internal::AssertHelper(::testsupport::RequiredByEnvironment()                         \
                                                 ? ::testing::TestPartResult::kFatalFailure                 \
                                                 : ::testing::TestPartResult::kSkip,                        \
                                             __FILE__, __LINE__, "") = ::testing::Message()
