/*
 * Builds the text of an exception report. It has a fixed heading, a banner, then the error number,
 * function and description. File and line follow unless the line is zero, and a closing rule of
 * '=' signs ends it.
 */
#include "game/shell/MoExceptionReportText.h"

#include <gtest/gtest.h>

namespace {

const MoString kBanner = u"=========================== Exception Details ====================================\n";
// The closing rule is a newline and 82 '=' signs, 83 characters in all.
const MoString kEnd = u"\n" + MoString(82, u'=');

TEST(MoExceptionReportText, WithFileAndLine) {
    const MoException e(7, u"CreateDevice Failed (-2005530520)", u"QelRender::Create", u"QelRender.cpp", 1234);
    EXPECT_EQ(MoExceptionReportText(e), u"An exception occured!\n\n" + kBanner +
                                            u"Error # : 7\nFunction : QelRender::Create\n"
                                            u"Desc : CreateDevice Failed (-2005530520)\n"
                                            u"File : QelRender.cpp \nLine : 1234" +
                                            kEnd);
}

TEST(MoExceptionReportText, LineZeroLeavesOutFileAndLine) {
    const MoException e(-1, u"no data", u"QelGame::Initialize", u"QelGame.cpp", 0);
    EXPECT_EQ(MoExceptionReportText(e),
              u"An exception occured!\n\n" + kBanner + u"Error # : -1\nFunction : QelGame::Initialize\nDesc : no data" +
                  kEnd);
}

// A negative line such as -7 still prints file and line, so only zero leaves them out. INT32_MIN
// is printed in full.
TEST(MoExceptionReportText, LongTextsAndExtremeNumbers) {
    const MoString longText(5000, u'\xd55c');
    const MoException e(INT32_MIN, longText, longText, longText, -7);
    EXPECT_EQ(MoExceptionReportText(e), u"An exception occured!\n\n" + kBanner + u"Error # : -2147483648\nFunction : " +
                                            longText + u"\nDesc : " + longText + u"\nFile : " + longText +
                                            u" \nLine : -7" + kEnd);
    EXPECT_EQ(kEnd.size(), 83u);
    // The banner is 27 '=', a space, the 17 characters of "Exception Details", a space, 36 '=' and
    // a newline.
    EXPECT_EQ(kBanner.size(), 27u + 1 + 17 + 1 + 36 + 1);
}

}  // namespace
