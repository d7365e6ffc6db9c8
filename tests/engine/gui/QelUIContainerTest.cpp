/*
 * Tests QelUIContainer's layering, message routing, focus, alignment, dragging, fading and child
 * removal. Probe controls write each draw, message, focus and unfocus into a shared Journal, so a
 * test can compare the exact order of events. Children sit in numbered layers. Drawing walks from
 * back to front and messages go from front to back. BringToFront both reorders a layer and moves
 * focus. At packs mouse coordinates into lParam the way the container unpacks them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIContainer.h"
#include "platform/window/WinMessages.h"

namespace {

// A control that records what reaches it in a shared journal.
struct Journal {
    std::vector<std::string> lines;
};

// Answers every message with the fixed value given at construction. When deaths is set, it counts
// destructor runs, so a test can see whether a container deleted the probe.
class Probe : public QelControl {
public:
    Probe(const std::string& name, Journal* journal, bool answer = false) : name_(name), journal_(journal), answer_(answer) {
        SetName(std::u16string(name.begin(), name.end()));
    }
    ~Probe() override {
        if (deaths) ++*deaths;
    }
    void Render(plat::d3d::Device*) override { journal_->lines.push_back("draw " + name_); }
    bool OnMessage(HWND, uint32_t message, uintptr_t, intptr_t) override {
        journal_->lines.push_back("ask " + name_ + " " + std::to_string(message));
        return answer_;
    }
    void SetFocus() override {
        QelControl::SetFocus();
        journal_->lines.push_back("focus " + name_);
    }
    void KillFocus() override {
        QelControl::KillFocus();
        journal_->lines.push_back("unfocus " + name_);
    }
    int* deaths = nullptr;

private:
    std::string name_;
    Journal* journal_;
    bool answer_;
};

// Each coordinate is cut to 16 bits first, so -5 becomes 0xFFFB in its half. For example, At(10,
// 20) is 0x0014000A.
intptr_t At(int x, int y) { return intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

class Elements : public guitest::GuiFixture {};

TEST_F(Elements, AHiddenOrDisabledContainerAnswersFalseWithoutAskingItsChildren) {
    Journal j;
    // Each state is tried on a fresh container. The journal stays empty, so neither state asked
    // the probe, even though it would answer true.
    for (bool hide : {true, false}) {
        QelUIContainer c;
        c.SetLayer(1);
        c.AddChild(new Probe("a", &j, true));
        if (hide)
            c.SetVisible(false);
        else
            c.SetEnabled(false);
        EXPECT_FALSE(c.OnMessage(nullptr, plat::WM_CHAR, 0, 0));
    }
    EXPECT_TRUE(j.lines.empty());
}

TEST_F(Elements, TheRootElementAnswersFalseToEverything) {
    QelUIContainer root;
    // A container on layer 0 answers false even to mouse messages at its own origin.
    root.SetLayer(0);
    for (uint32_t m : {plat::WM_MOUSEMOVE, plat::WM_LBUTTONDOWN, plat::WM_RBUTTONUP, plat::WM_CHAR})
        EXPECT_FALSE(root.OnMessage(nullptr, m, 0, At(0, 0))) << m;
}

TEST_F(Elements, LayerOrderDecidesDrawingAndAskingAndBringToFrontChangesIt) {
    Journal j;
    QelUIContainer c;
    auto* a = new Probe("A", &j);
    auto* b = new Probe("B", &j);
    // Plain controls go to layer 4; both land in the same layer, A first at the front.
    c.AddChild(a);
    c.AddChild(b);
    c.Render(Backend() ? Device().GetDevice() : nullptr);
    c.OnMessage(nullptr, plat::WM_CHAR, 0, 0);
    // Drawing runs from the back (B, then A) while asking runs from the front (A, then B). 258 is
    // the value of plat::WM_CHAR sent here.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"draw B", "draw A", "ask A 258", "ask B 258"}));
    j.lines.clear();
    c.BringToFront(b);
    c.Render(Device().GetDevice());
    c.OnMessage(nullptr, plat::WM_CHAR, 0, 0);
    // BringToFront focuses B before anything else and reverses both orders.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"focus B", "draw A", "draw B", "ask B 258", "ask A 258"}));
    EXPECT_EQ(c.GetFocusedChild(), b);
}

TEST_F(Elements, BringToFrontLeavesAControlThatTakesNoFocusAlone) {
    Journal j;
    QelUIContainer c;
    auto* a = new Probe("A", &j);
    auto* b = new Probe("B", &j);
    c.AddChild(a);
    c.AddChild(b);
    c.BringToFront(a);
    // B becomes unfocusable only after A is in front. The second BringToFront then changes neither
    // the order nor the focus and calls no focus hooks.
    b->SetFocusable(false);
    j.lines.clear();
    c.BringToFront(b);
    EXPECT_TRUE(j.lines.empty());
    EXPECT_EQ(c.GetFocusedChild(), a);
    EXPECT_EQ(c.Layer(4)->Elements().front(), a);
}

TEST_F(Elements, FindChildByNameDescendsOnlyWhenAskedAndMatchesCase) {
    Journal j;
    QelUIContainer c;
    auto* inner = new QelUIContainer;
    inner->SetName(u"inner");
    c.AddChild(inner);
    inner->AddChild(new Probe("deep", &j));
    c.AddChild(new Probe("top", &j));
    // Without descent only direct children are searched. Names keep their case, so TOP finds
    // nothing even with descent.
    EXPECT_NE(c.FindChildByName(u"top", false), nullptr);
    EXPECT_EQ(c.FindChildByName(u"deep", false), nullptr);
    EXPECT_NE(c.FindChildByName(u"deep", true), nullptr);
    EXPECT_EQ(c.FindChildByName(u"TOP", true), nullptr);
}

TEST_F(Elements, AlignmentCodesInTheBackBuffer) {
    struct Case {
        int32_t code, x, y;
    };
    // A 100 x 51 container at (7, 9) in 1024 x 768: w/2 = 50, h/2 = 25.
    const Case cases[] = {
        {0, 7, 0},      {1, 7, 717},     {2, 0, 9},       {3, 924, 9},     {4, 0, 0},     {5, 924, 0},
        {6, 0, 717},    {7, 924, 717},   {8, 462, 0},     {9, 462, 717},   {10, 0, 359},  {11, 924, 359},
        {12, 462, 359}, {13, 462, 167},  {14, 462, 551},  {15, 462, 71},   {16, 462, 647}, {17, 7, 9},
    };
    // Codes 0 and 1 keep x, codes 2 and 3 keep y, and code 17 keeps both. Centring gives 1024 / 2
    // - 50 = 462 and 768 / 2 - 25 = 359. The far edges are 1024 - 100 = 924 and 768 - 51 = 717.
    for (const Case& c : cases) {
        QelUIContainer box;
        box.SetRect(0, 0, 100, 51);
        box.SetAlignment(c.code);
        // Align reads and overwrites x and y in place; a kept coordinate comes back as the 7 or 9
        // put in.
        int32_t x = 7, y = 9;
        box.Align(&x, &y);
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
}

TEST_F(Elements, DraggingMovesOnlyFromInsideTheDragRectangle) {
    QelUIContainer c;
    c.SetLayer(1);
    c.SetRect(100, 100, 300, 200);
    c.SetMovable(true);
    c.SetDragRect(100, 100, 300, 120);
    // The press at (150, 150) is inside the container but below the drag strip, which runs from
    // 100 to 120, so no drag starts.
    EXPECT_FALSE(c.OnMessage(nullptr, plat::WM_LBUTTONDOWN, 0, At(150, 150)) && c.IsDragging());
    EXPECT_FALSE(c.IsDragging());
    EXPECT_TRUE(c.OnMessage(nullptr, plat::WM_LBUTTONDOWN, 0, At(150, 110)));
    EXPECT_TRUE(c.IsDragging());
    // Moving from (150, 110) to (160, 105) shifts by +10 and -5, carrying both the rectangle and
    // the drag strip.
    EXPECT_TRUE(c.OnMessage(nullptr, plat::WM_MOUSEMOVE, 0, At(160, 105)));
    EXPECT_EQ(c.GetRect().left, 110);
    EXPECT_EQ(c.GetRect().top, 95);
    EXPECT_EQ(c.GetDragRect().left, 110);
    EXPECT_TRUE(c.OnMessage(nullptr, plat::WM_LBUTTONUP, 0, At(160, 105)));
    EXPECT_FALSE(c.IsDragging());
    // Negative coordinates are the sign-extended halves.
    EXPECT_FALSE(c.OnMessage(nullptr, plat::WM_MOUSEMOVE, 0, At(-5, -5)));
}

TEST_F(Elements, FadesThatHaveRunTheirTimeEndInThatStep) {
    QelUIContainer in;
    in.SetAlpha(0);
    in.StartFadeIn(100);
    // 150 ms is past the 100 ms fade, so this Render ends it: alpha is 255 and the mode is back to
    // 0.
    clock.Advance(150);
    in.Render(Device().GetDevice());
    EXPECT_EQ(in.GetAlpha(), 255u);
    EXPECT_EQ(in.GetFadeMode(), 0u);

    QelUIContainer out;
    out.SetTargetAlpha(0);
    out.StartFade(QelUIContainer::kFadeOut, 100);
    clock.Advance(100);
    // A fade-out that reaches its time hides the container, marks it finished, and sends alpha 0
    // to the device once.
    out.Render(Device().GetDevice());
    EXPECT_FALSE(out.IsVisible());
    EXPECT_TRUE(out.IsFadeOutFinished());
    EXPECT_EQ(CountCalls("SetRenderState(TEXTUREFACTOR, 0)"), 1u) << "the alpha reaches the device";
    // The next step clears the finished byte (a hidden container draws nothing, so the
    // step runs only while a fade is on).
    out.StartFade(QelUIContainer::kFadeOut, 0);
    out.Render(Device().GetDevice());
    EXPECT_FALSE(out.IsFadeOutFinished());
}

TEST_F(Elements, AlphaIsAtMost255) {
    QelUIContainer c;
    // Values above 255 are clamped to 255.
    c.SetAlpha(300);
    EXPECT_EQ(c.GetAlpha(), 255u);
}

TEST_F(Elements, AChildNoLayerHoldsIsRemovedAndDetachedLikeAnyOther) {
    Journal j;
    QelUIContainer c;
    int deaths = 0;
    auto* lost = new QelUIContainer;
    lost->SetName(u"lost");
    // Layer 9 is held by no layer, yet RemoveChild still finds and removes this child.
    lost->SetLayer(9);
    c.AddChild(lost);
    EXPECT_EQ(c.RemoveChild(lost), QelUIContainer::S_OK);
    EXPECT_TRUE(c.Children().empty());
    auto* again = new QelUIContainer;
    again->SetName(u"again");
    again->SetLayer(0);
    c.AddChild(again);
    // Detaching returns the child without deleting it, so the test deletes it.
    QelControl* detached = c.DetachChildByName(u"again");
    EXPECT_EQ(detached, again);
    delete detached;
    auto* probe = new Probe("p", &j);
    probe->deaths = &deaths;
    c.AddChild(probe);
    // Removal deletes the probe, so deaths becomes 1. A second removal of the same pointer fails,
    // and so does a null.
    EXPECT_EQ(c.RemoveChild(probe), QelUIContainer::S_OK);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(c.RemoveChild(probe), QelUIContainer::E_FAIL) << "no longer held";
    EXPECT_EQ(c.RemoveChild(nullptr), QelUIContainer::E_FAIL);
}

}  // namespace
