// A test that cannot find what it needs of the machine skips, unless the environment (CI)
// requires it to run: then the same end is a failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/Required.h"

namespace {

void EndForLackOfAnXServer() { QEL_SKIP_UNLESS_REQUIRED() << "no X server here"; }

TEST(RequiredByEnvironment, AMissingXServerFailsTheTestWhenRequired) {
    const char* old = std::getenv("QEL_REQUIRE_GL");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("QEL_REQUIRE_GL", "1", 1);
    EXPECT_FATAL_FAILURE(EndForLackOfAnXServer(), "no X server here");
    if (saved) ::setenv("QEL_REQUIRE_GL", saved->c_str(), 1);
    else ::unsetenv("QEL_REQUIRE_GL");
}

}  // namespace
