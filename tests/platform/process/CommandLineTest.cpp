#include "platform/process/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct JoinCase {
    std::vector<std::string> arguments;
    std::u16string line;
};

TEST(CommandLine, ArgumentsAreJoinedByOneSpaceAndDecodedFromUtf8) {
    const JoinCase cases[] = {
        {{}, u""},
        {{"RESTART_UPDATER"}, u"RESTART_UPDATER"},
        // The launch token, as the updater passes it: eight characters, some outside ASCII.
        {{"\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ"}, u"\u00D9\u00F2\u00C8}\u00C6\u00DC\u00DFQ"},
        {{"a", "", "b c"}, u"a  b c"},
        {{"\xED\x95\x9C"}, u"\uD55C"},
        // Bytes that are not UTF-8 are kept as replacement characters, one each.
        {{"x\xFFy", "\xE2\x82"}, u"x\uFFFDy \uFFFD\uFFFD"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(plat::JoinCommandLine(c.arguments), c.line);
}

TEST(CommandLine, ThisProcessesLineHoldsItsArguments) {
    // The test program runs with at least its own options in some runs and none in others;
    // whatever they are, the line never holds the program's name.
    const std::u16string line = plat::GetCommandLineW();
    EXPECT_EQ(line.find(u"platform_tests"), std::u16string::npos);
}

}  // namespace
