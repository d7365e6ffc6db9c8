// The clipboard between the movies' text fields and the system: a copy in a field reaches the
// system clipboard once, another program's text is pasted into a field, nothing echoes, the
// viewer chain's messages are kept and passed on, and the world leaves the chain when it goes.
#include <gtest/gtest.h>

#include "engine/world/FlashTestSupport.h"
#include "platform/input/VirtualKeys.h"
#include "platform/window/Clipboard.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"

namespace {

using namespace flashtest;

// A window that joined the viewer chain before the world: it records the chain's messages.
class EarlierViewer {
public:
    EarlierViewer() {
        plat::WNDCLASSEXW cls{};
        cls.lpszClassName = kClass;
        cls.lpfnWndProc = [this](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
            if (m == plat::WM_DRAWCLIPBOARD || m == plat::WM_CHANGECBCHAIN) messages.push_back(m);
            return plat::DefWindowProcW(h, m, w, l);
        };
        plat::RegisterClassExW(cls);
        hwnd = plat::CreateWindowExW(0, kClass, u"viewer", plat::WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0, nullptr);
        next = plat::SetClipboardViewer(hwnd);
    }
    ~EarlierViewer() {
        plat::DestroyWindow(hwnd);
        plat::UnregisterClassW(kClass);
    }
    size_t Count(uint32_t message) const { return size_t(std::count(messages.begin(), messages.end(), message)); }
    static constexpr char16_t kClass[] = u"EarlierViewer";
    plat::HWND hwnd = nullptr;
    plat::HWND next = nullptr;
    std::vector<uint32_t> messages;
};

class WorldClipboard : public FlashEngineFixture {
protected:
    void BeforeWorld() override { viewer = std::make_unique<EarlierViewer>(); }
    void SetUp() override {
        FlashEngineFixture::SetUp();
        MovieSource m;
        m.frames = {"_root.createTextField(\"field\", 1, 10, 10, 300, 24);\n"
                    "field.type = \"input\";\n"
                    "field.text = \"copy me\";\n"
                    "Selection.setFocus(field);\n"
                    "function Select() { Selection.setSelection(0, field.text.length); }\n"
                    "stop();\n"};
        Mount({{"field", Compile(m)}});
        movie = world->LoadFlash("field", nullptr, true);
        ASSERT_NE(movie, nullptr) << movieLog->messages;
        // The window has the keyboard, as the game's window has when the player types.
        plat::headless::Focus(window.Handle(), true);
        Pump();
        // The field takes the focus the first frame asked for.
        clock.Advance(42);
        world->AdvanceFlash();
        viewer->messages.clear();
    }
    void TearDown() override {
        FlashEngineFixture::TearDown();
        viewer.reset();
    }
    std::unique_ptr<EarlierViewer> viewer;
    QelFlashMovie* movie = nullptr;
};

TEST_F(WorldClipboard, ACopyInAFieldReachesTheSystemClipboardOnce) {
    EXPECT_EQ(world->GetNextClipboardViewer(), viewer->hwnd);
    movie->Invoke("Select");
    CtrlKey('C');
    EXPECT_EQ(SystemClipboardText(), std::optional<std::u16string>(u"copy me"));
    EXPECT_EQ(viewer->Count(plat::WM_DRAWCLIPBOARD), 1u) << "one change, passed on once";
}

TEST_F(WorldClipboard, AnotherProgramsTextIsPastedIntoAField) {
    plat::headless::ExternalClipboard(u"from outside");
    Pump();
    EXPECT_EQ(viewer->Count(plat::WM_DRAWCLIPBOARD), 1u) << "taken in without being written back";
    EXPECT_EQ(SystemClipboardText(), std::optional<std::u16string>(u"from outside"));
    EXPECT_TRUE(movie->SetString("field.text", ""));
    CtrlKey('V');
    EXPECT_EQ(movie->GetString("field.text"), "from outside");
    EXPECT_EQ(viewer->Count(plat::WM_DRAWCLIPBOARD), 1u);
}

TEST_F(WorldClipboard, TheChainsMessagesAreKeptOrPassedOn) {
    const plat::HWND other = reinterpret_cast<plat::HWND>(uintptr_t(0x7777));
    // Another window leaves: its message goes on to the next viewer.
    world->OnMouseMessage(window.Handle(), plat::WM_CHANGECBCHAIN, plat::WPARAM(other), 0);
    EXPECT_EQ(viewer->Count(plat::WM_CHANGECBCHAIN), 1u);
    EXPECT_EQ(world->GetNextClipboardViewer(), viewer->hwnd);
    // The next viewer leaves: its successor takes its place.
    world->OnMouseMessage(window.Handle(), plat::WM_CHANGECBCHAIN, plat::WPARAM(viewer->hwnd), 0);
    EXPECT_EQ(world->GetNextClipboardViewer(), nullptr);
    plat::headless::ExternalClipboard(u"after");
    Pump();
    EXPECT_EQ(viewer->Count(plat::WM_DRAWCLIPBOARD), 0u);
}

TEST_F(WorldClipboard, TheWorldLeavesTheChainWhenItGoes) {
    app->GetEngine()->DeleteAllWorld();
    world = nullptr;
    plat::headless::ExternalClipboard(u"after the world");
    Pump();
    EXPECT_EQ(viewer->Count(plat::WM_DRAWCLIPBOARD), 1u) << "the viewer is first in the chain again";
}

}  // namespace
