/*
 * Drives the error-report dialog on the headless window backend. Each test scripts the text and
 * button the next dialog receives, then checks the answer it returns. The fixture starts the
 * window system before every test and clears any leftover script before stopping it, so a script a
 * test leaves unused cannot answer a dialog in the next test.
 */
#include "common/crash/ErrorReportDialog.h"

#include <gtest/gtest.h>

#include "platform/window/Dialog.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowSystem.h"

namespace {

class ErrorReportDialog : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless)); }
    void TearDown() override {
        plat::headless::ClearDialogScript();
        plat::StopWindowSystem();
    }
};

TEST_F(ErrorReportDialog, SendKeepsTheTypedTextAndDontSendDropsIt) {
    plat::headless::ScriptDialog(u"It froze while\nloading the map.", plat::IDOK);
    ErrorReportAnswer a = ShowErrorReportDialog(nullptr);
    EXPECT_TRUE(a.shown);
    EXPECT_TRUE(a.send);
    // The scripted "\n" comes back as "\r\n", so the answer carries CRLF line ends.
    EXPECT_EQ(a.text, u"It froze while\r\nloading the map.");

    plat::headless::ScriptDialog(u"never mind", plat::IDCANCEL);
    a = ShowErrorReportDialog(nullptr);
    EXPECT_TRUE(a.shown);
    EXPECT_FALSE(a.send);
    EXPECT_EQ(a.text, u"");

    // Closing the window is "Don't Send".
    plat::headless::ScriptDialog(u"x", 0);
    a = ShowErrorReportDialog(nullptr);
    EXPECT_TRUE(a.shown);
    EXPECT_FALSE(a.send);
}

TEST_F(ErrorReportDialog, TheTextStopsAt2048Characters) {
    plat::headless::ScriptDialog(std::u16string(3000, u'z'), plat::IDOK);
    const ErrorReportAnswer a = ShowErrorReportDialog(nullptr);
    // 3000 typed characters come back cut to kErrorReportMaxChars, and the first ones are the ones
    // kept.
    EXPECT_EQ(a.text, std::u16string(kErrorReportMaxChars, u'z'));
}

TEST_F(ErrorReportDialog, WithoutAnAnswerTheDialogIsNotShown) {
    // No script is set here, so the headless backend has no answer to give and shown comes back
    // false.
    const ErrorReportAnswer a = ShowErrorReportDialog(nullptr);
    EXPECT_FALSE(a.shown);
    EXPECT_FALSE(a.send);
}

}  // namespace
