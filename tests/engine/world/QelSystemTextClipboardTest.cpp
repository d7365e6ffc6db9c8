/*
 * Checks that QelSystemTextClipboard's SetText puts its text on the system clipboard when it can
 * open it and otherwise keeps the text only in its own copy, which GetText and GetTextLength still
 * give. Each test runs inside a headless window system, and SystemText reads the system's Unicode
 * text by opening, reading and closing the clipboard.
 */
#include "engine/world/QelSystemTextClipboard.h"

#include <gtest/gtest.h>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "platform/window/Clipboard.h"
#include "platform/window/WindowSystem.h"

namespace {

class SystemTextClipboard : public kerneltest::KernelTest {
protected:
    void SetUp() override {
        kerneltest::KernelTest::SetUp();
        ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
    }
    void TearDown() override {
        plat::StopWindowSystem();
        kerneltest::KernelTest::TearDown();
    }
    static std::optional<std::u16string> SystemText() {
        if (!plat::OpenClipboard(nullptr)) return std::nullopt;
        std::optional<std::u16string> text = plat::GetClipboardData(plat::CF_UNICODETEXT);
        plat::CloseClipboard();
        return text;
    }
};

TEST_F(SystemTextClipboard, CopiedTextReachesTheSystemClipboard) {
    // Made with new and freed through Release at the end.
    auto* clip = new QelSystemTextClipboard;
    clip->SetText(u"\ud55c\uae00 copy");
    EXPECT_EQ(SystemText(), std::optional<std::u16string>(u"\ud55c\uae00 copy"));

    // While another window holds the clipboard the copy stays inside the game.
    ASSERT_TRUE(plat::OpenClipboard(nullptr));
    // The clipboard is held open here, so this text cannot reach the system.
    clip->SetText(u"later");
    plat::CloseClipboard();
    EXPECT_EQ(SystemText(), std::optional<std::u16string>(u"\ud55c\uae00 copy"));
    EXPECT_EQ(std::u16string(clip->GetText(), clip->GetTextLength()), u"later");
    clip->Release();
}

}  // namespace
