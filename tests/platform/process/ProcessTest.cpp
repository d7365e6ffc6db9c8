#include "platform/process/Process.h"

#include <gtest/gtest.h>

namespace {

TEST(Process, DebugOutputReachesTheInstalledSink) {
    std::string seen;
    auto old = plat::SetDebugOutputSink([&](std::string_view s) { seen += s; });
    // The UTF-16 string must reach the sink as UTF-8 bytes, and the narrow call's text is appended
    // unchanged.
    plat::OutputDebugStringW(u"\ud55c\n");
    plat::OutputDebugStringA("x");
    plat::SetDebugOutputSink(old);
    EXPECT_EQ(seen, "\xed\x95\x9c\nx");
}

TEST(Process, HeadlessMessageBoxLogsAndConfirms) {
    std::u16string logged;
    plat::SetMessageBoxLogHook([&](std::u16string_view text, std::u16string_view caption) {
        logged = std::u16string(caption) + u":" + std::u16string(text);
    });
    EXPECT_EQ(plat::MessageBoxW(u"File not found", u"Error", plat::kMbOk | plat::kMbIconError),
              plat::kIdOk);
    EXPECT_EQ(logged, u"Error:File not found");
    // With the default presenter a box is answered as confirmed: OK for kMbOk and Yes for
    // kMbYesNo.
    EXPECT_EQ(plat::MessageBoxW(u"Quit?", u"Q", plat::kMbYesNo), plat::kIdYes);
    plat::SetMessageBoxLogHook(nullptr);

    // A replacement presenter decides the answer itself, and the one it returns is restored
    // afterwards.
    auto old = plat::SetMessageBoxPresenter(
        [](std::u16string_view, std::u16string_view, uint32_t) { return plat::kIdCancel; });
    EXPECT_EQ(plat::MessageBoxW(u"t", u"c", plat::kMbOkCancel), plat::kIdCancel);
    plat::SetMessageBoxPresenter(old);
}

}  // namespace
