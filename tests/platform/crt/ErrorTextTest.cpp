/*
 * Checks that Windows error codes map to the C runtime's errno values and that CrtStrError gives
 * each value's text. Values outside the table give "Unknown error".
 */
#include "platform/crt/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrtErrorText, WindowsCodesBecomeTheRuntimesTexts) {
    const struct {
        uint32_t code;
        int errnum;
        const char* text;
    } kCases[] = {
        {2, 2, "No such file or directory"}, {3, 2, "No such file or directory"}, {5, 13, "Permission denied"},
        {32, 13, "Permission denied"},       {8, 12, "Not enough space"},         {183, 17, "File exists"},
        {112, 28, "No space left on device"}, {145, 41, "Directory not empty"},    {1006, 22, "Invalid argument"},
    };
    // Several Windows codes share one errno: for example, 2 and 3 both give 2, and 5 and 32 both
    // give 13.
    for (const auto& c : kCases) {
        EXPECT_EQ(plat::CrtErrnoFromWin32(c.code), c.errnum) << c.code;
        EXPECT_EQ(std::string(plat::CrtStrError(c.errnum)), c.text) << c.code;
    }
    EXPECT_EQ(std::string(plat::CrtStrError(-1)), "Unknown error");
    EXPECT_EQ(std::string(plat::CrtStrError(500)), "Unknown error");
}

}  // namespace
