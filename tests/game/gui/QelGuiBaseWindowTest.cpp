/*
 * Exercises the base GUI window through recording doubles: TestWindow, TestMgr, TestElement and
 * RecordingSound append strings to a shared Calls list, and each test compares that list with an
 * expected sequence. The cases cover opening and closing with and without registration, a zone and
 * an attached element. They also cover the default answers of a closed window, reopening, and
 * deleting a window. Further cases show character information windows that open only after Init,
 * and popups of which at most one is open at a time.
 */
#include <gtest/gtest.h>

#include "engine/gui/QelGUIRootContainer.h"
#include "game/gui/QelGuiCharacterInformation.h"
#include "game/zone/QelGameZone.h"
#include "game/gui/GuiTestSupport.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

// kNone makes no QelGameZone; kLoaded and kLoading make one with its loaded flag set or cleared.
enum class Zone { kNone, kLoaded, kLoading };
// kNone attaches no element; kNoFade sets QelGuiElement::kNoFade on the attached one.
enum class Element { kNone, kFading, kNoFade };

// Each row opens the window `opens` times with `registerWindow` and fade time 300, checks the
// state, closes it and compares the calls. The rows show sound 62 recorded on open and on close
// only for a registered window in a loaded zone; a second Open records again yet leaves one list
// entry.
TEST(GuiBaseWindow, OpenAndCloseCases) {
    struct Case {
        const char* name;
        bool registerWindow;
        int opens;
        Zone zone;
        Element element;
        Calls expected;
        // The rows give 1 exactly when the window was registered, also after two opens.
        size_t listed;  // after the opens
    };
    const Case cases[] = {
        {"plain open", false, 1, Zone::kLoaded, Element::kNone, {"w Open 0 300", "w Close"}, 0},
        {"registered in a zone", true, 1, Zone::kLoaded, Element::kNone,
         {"w Open 1 300", "sound 62", "w Close", "sound 62"}, 1},
        {"registered twice", true, 2, Zone::kLoaded, Element::kNone,
         {"w Open 1 300", "sound 62", "w Open 1 300", "sound 62", "w Close", "sound 62"}, 1},
        {"registered outside a zone", true, 1, Zone::kNone, Element::kNone, {"w Open 1 300", "w Close"}, 1},
        {"registered while the zone loads", true, 1, Zone::kLoading, Element::kNone, {"w Open 1 300", "w Close"},
         1},
        {"with an element", false, 1, Zone::kNone, Element::kFading, {"w Open 0 300", "fade 0->255 300", "w Close"},
         0},
        {"with a no-fade element", true, 1, Zone::kNone, Element::kNoFade, {"w Open 1 300", "w Close"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 5000 lets a fading element's m_nFadeStartTick be checked against 5000u.
        plat::TestClock clock(5000);
        Calls calls;
        QelGUIRootContainer root;
        RecordingSound sound(&calls);
        std::unique_ptr<QelGameZone> zone;
        if (c.zone != Zone::kNone) {
            zone = std::make_unique<QelGameZone>();
            zone->m_bZoneLoaded = c.zone == Zone::kLoaded;
            zone->m_nZoneId = 7;
        }
        TestMgr windows(&calls);
        TestWindow window(&windows, &calls, "w");
        window.Init();
        TestElement* element = nullptr;
        if (c.element != Element::kNone) {
            element = new TestElement(&calls);
            if (c.element == Element::kNoFade) element->m_nElementFlags = QelGuiElement::kNoFade;
            window.AttachElement(element);
            // Attaching puts the element under the root under the window's name "w".
            ASSERT_EQ(root.GetRootElement()->FindChildByName(u"w", false), element);
        }
        // Drops the calls of Init and AttachElement so only open and close are compared.
        calls.clear();
        for (int i = 0; i < c.opens; ++i) window.Open(c.registerWindow, 300);
        EXPECT_TRUE(window.IsOpen());
        EXPECT_EQ(windows.GetOpenList().size(), c.listed);
        EXPECT_EQ(window.GetReopenFlag(), c.registerWindow);
        if (element) {
            EXPECT_TRUE(element->IsVisible());
            EXPECT_EQ(element->m_bShown, 1);
            if (c.element == Element::kFading) {
                EXPECT_EQ(element->m_bFading, 1);
                EXPECT_EQ(element->m_nFadeTimeElapsed, 0);
                EXPECT_EQ(element->m_nFadeStartTick, 5000u);
            } else {
                EXPECT_EQ(element->m_bFading, 0);
            }
        }
        // Setting a current element first shows that Close resets it to null.
        root.SetCurrentElement(root.GetRootElement());
        window.Close();
        EXPECT_FALSE(window.IsOpen());
        EXPECT_FALSE(window.IsRegistered());
        EXPECT_TRUE(windows.GetOpenList().empty());
        EXPECT_EQ(root.GetCurrentElement(), nullptr);
        if (element) {
            EXPECT_FALSE(element->IsVisible());
        }
        // For the fading row "fade 0->255 300" sits between open and close: the element fades from
        // 0 to 255 over the 300 given to Open.
        EXPECT_EQ(calls, c.expected);
    }
}

// A never-opened window's Close still hides an element shown directly; the defaults then read
// true, 0, place id -1 until set, and true.
TEST(GuiBaseWindow, CloseOfAClosedWindowHidesItAndTheDefaultsAnswer) {
    Calls calls;
    QelGUIRootContainer root;
    TestMgr windows(&calls);
    TestWindow window(&windows, &calls, "w");
    window.Init();
    auto* element = new TestElement(&calls);
    window.AttachElement(element);
    element->SetShown(true);
    window.Close();
    EXPECT_FALSE(element->IsVisible());
    EXPECT_FALSE(window.IsOpen());

    EXPECT_TRUE(window.OnDialogCallback(nullptr, "a", "b"));
    EXPECT_EQ(window.OnCountBoxOk(), 0);
    EXPECT_EQ(window.GetPlaceId(), -1);
    window.SetPlaceId(12);
    EXPECT_EQ(window.GetPlaceId(), 12);
    EXPECT_TRUE(window.CloseAfterTalk());
}

// Reopen passes the reopen flag and the window's own fade time 450, not the 300 of the last Open.
// The flag is 0 before any registered Open and 1 after Open(true, 300); the Close between doesn't
// clear it.
TEST(GuiBaseWindow, ReopenPassesTheReopenFlagAndTheWindowsFadeTime) {
    Calls calls;
    TestMgr windows(&calls);
    TestWindow window(&windows, &calls, "w");
    window.SetReopenFadeTime(450);
    window.Reopen();
    window.Close();
    window.Open(true, 300);
    window.Close();
    window.Reopen();
    EXPECT_EQ(calls, (Calls{"w Open 0 450", "w Close", "w Open 1 300", "w Close", "w Open 1 450"}));
    EXPECT_EQ(windows.GetOpenList().size(), 1u);
    window.Close();
}

// Both deleting the window and ReleaseElement remove the element named after the window from the
// root.
TEST(GuiBaseWindow, DeletingAWindowRemovesItsElementFromTheRoot) {
    Calls calls;
    QelGUIRootContainer root;
    TestMgr windows(&calls);
    auto* window = new TestWindow(&windows, &calls, "gone");
    window->Init();
    window->AttachElement(new TestElement(&calls));
    ASSERT_NE(root.GetRootElement()->FindChildByName(u"gone", false), nullptr);
    delete window;
    EXPECT_EQ(root.GetRootElement()->FindChildByName(u"gone", false), nullptr);

    TestWindow kept(&windows, &calls, "kept");
    kept.Init();
    kept.AttachElement(new TestElement(&calls));
    kept.ReleaseElement();
    EXPECT_EQ(kept.GetElement(), nullptr);
    EXPECT_EQ(root.GetRootElement()->FindChildByName(u"kept", false), nullptr);
}

// Before Init, Open neither opens nor lists the window. After Init it is named
// "character_information" and opens. ReleaseElement clears GetCharacterWindow.
TEST(GuiCharacterInformation, OpensOnlyOnceLoaded) {
    Calls calls;
    TestMgr windows(&calls);
    QelGuiCharacterInformation holder(&windows);
    holder.Open(true, 300);
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_TRUE(windows.GetOpenList().empty());
    holder.Init();
    EXPECT_EQ(U8(holder.GetWindowName()), "character_information");
    holder.Open(true, 300);
    EXPECT_TRUE(holder.IsOpen());
    EXPECT_EQ(windows.GetOpenList().size(), 1u);
    holder.Close();
    EXPECT_FALSE(holder.IsOpen());
    holder.ReleaseElement();
    EXPECT_EQ(holder.GetCharacterWindow(), nullptr);

    QelGuiCharacterCombat combat(&windows);
    combat.Init();
    EXPECT_EQ(U8(combat.GetWindowName()), "character_combat_v1_4");
    EXPECT_TRUE(combat.IsLoaded());
}

// m_pCurrentPopup tracks the single open popup. Opening another popup closes the current one and
// takes its place. Closing a non-current popup leaves it. Releasing the current popup's element,
// or destroying an open popup, resets it to null.
TEST(GuiPopupWindow, AtMostOnePopupIsOpen) {
    Calls calls;
    TestMgr windows(&calls);
    TestPopup party(&windows), target(&windows);
    party.Open(false, 300);
    EXPECT_FALSE(party.IsOpen()) << "not loaded";
    EXPECT_EQ(windows.m_pCurrentPopup, nullptr);
    party.Init();
    target.Init();
    party.Open(false, 300);
    EXPECT_EQ(windows.m_pCurrentPopup, &party);
    target.Open(false, 300);
    EXPECT_FALSE(party.IsOpen());
    EXPECT_TRUE(target.IsOpen());
    EXPECT_EQ(windows.m_pCurrentPopup, &target);
    party.Close();
    EXPECT_EQ(windows.m_pCurrentPopup, &target) << "closing another popup leaves the current one";
    target.ReleaseElement();
    EXPECT_EQ(windows.m_pCurrentPopup, nullptr);
    {
        TestPopup shortLived(&windows);
        shortLived.Init();
        shortLived.Open(false, 300);
        EXPECT_EQ(windows.m_pCurrentPopup, &shortLived);
    }
    EXPECT_EQ(windows.m_pCurrentPopup, nullptr);
}

}  // namespace
