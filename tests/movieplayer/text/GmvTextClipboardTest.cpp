/*
 * Tests the clipboard state, the default key-binding table and how a loader core installs both. A
 * recording subclass captures every store through the protected store hook, so the first test can
 * check the plain and styled copies kept after each call and the order of the stores. The second
 * test checks that the default bindings are sorted by key code and that lookups match a binding by
 * key, modifier mask and event. The third checks that a harness core holds both states and that a
 * host's clipboard replaces the one installed.
 */
#include "movieplayer/text/GmvTextClipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/text/GmvTextKeyMap.h"

namespace {

using texttest::Paragraphs;
using texttest::TextTest;

// Overrides the store hook to append one entry per store, empty stores included, so a test can
// compare the whole sequence of stored texts at the end.
class RecordingClipboard : public GmvTextClipboard {
public:
    std::vector<std::u16string> Stores;

protected:
    void OnTextStore(const char16_t* text, size_t length) override { Stores.emplace_back(text, length); }
};

TEST_F(TextTest, ClipboardStoresPlainAndStyledTextAndReportsEveryStore) {
    auto* clip = new RecordingClipboard;
    EXPECT_EQ(clip->GetStateType(), uint32_t(State_Clipboard));
    EXPECT_EQ(clip->GetTextLength(), 0u);

    auto* source = new GmvStyledText;
    source->SetText("one\ntwo");
    // The plain text given here is "one" while the styled source holds "one\ntwo", so the plain
    // and styled copies are set independently of each other.
    clip->SetTextAndStyledText(u"one", 3, source);
    ASSERT_NE(clip->GetStyledText(), nullptr);
    // The copy is the clipboard's own: changing the source leaves it alone.
    source->SetText("other");
    EXPECT_EQ(Paragraphs(*clip->GetStyledText()), "one\n|two$");
    source->Release();

    // Plain text after rich text drops the rich copy.
    clip->SetText(u"abc");
    EXPECT_EQ(clip->GetStyledText(), nullptr);
    EXPECT_EQ(std::u16string(clip->GetText(), clip->GetTextLength()), u"abc");
    clip->SetText(nullptr, 0);
    EXPECT_EQ(clip->GetTextLength(), 0u);
    // The styled store reports only its plain text, so three calls give exactly three entries:
    // "one", "abc" and the empty clear.
    EXPECT_EQ(clip->Stores, (std::vector<std::u16string>{u"one", u"abc", u""}));
    clip->Release();
}

TEST_F(TextTest, KeyMapDefaultsMatchModifiersAndEvents) {
    auto* map = new GmvTextKeyMap;
    EXPECT_EQ(map->GetStateType(), uint32_t(State_TextKeyBindings));
    map->InitDefaults();
    // 24 bindings, kept in non-decreasing key-code order; equal codes are allowed because Insert
    // has two bindings.
    ASSERT_EQ(map->GetCount(), 24u);
    for (size_t i = 1; i < map->GetCount(); ++i) EXPECT_LE(map->GetEntry(i - 1).KeyCode, map->GetEntry(i).KeyCode);

    // Local names for the values the lookup takes: modifier bits Shift = 1 and Ctrl = 2, event 0
    // for a press and 1 for a release.
    enum : uint32_t { None = 0, Shift = 1, Ctrl = 2, Down = 0, Up = 1 };
    struct Case {
        int32_t key;
        uint32_t modifiers, event;
        int32_t action;  // 0: no binding
    };
    // A binding still matches when extra modifiers are held, so Delete with Ctrl and Shift finds
    // the Shift binding (cut). Delete has no release binding, and the codes 999 and -5 find
    // nothing.
    const Case cases[] = {
        {46, None, Down, KeyAct_Delete},      {46, Shift, Down, KeyAct_Cut},
        {46, Ctrl | Shift, Down, KeyAct_Cut}, {46, None, Up, 0},
        {16, None, Up, KeyAct_LeaveSelectionMode}, {16, Shift, Down, KeyAct_EnterSelectionMode},
        {33, None, Down, KeyAct_PageUp},      {33, Ctrl, Down, KeyAct_PageStart},
        {36, Ctrl, Down, KeyAct_DocumentStart}, {36, None, Down, KeyAct_LineStart},
        {45, Ctrl, Down, KeyAct_Copy},        {45, Shift, Down, KeyAct_Paste},
        // Both Insert bindings' masks are contained: the newer (paste) comes first.
        {45, Ctrl | Shift, Down, KeyAct_Paste}, {45, None, Down, 0},
        {65, Ctrl, Down, KeyAct_SelectAll},   {65, None, Down, 0},
        {999, None, Down, 0},                 {-5, None, Down, 0},
    };
    for (const Case& c : cases) {
        // A missing binding comes back as null and is compared as action 0; the streamed key,
        // modifiers and event name the failing case.
        const GmvTextKeyMapEntry* e = map->FindEntry(c.key, c.modifiers, c.event);
        EXPECT_EQ(e ? e->Action : 0, c.action) << c.key << " " << c.modifiers << " " << c.event;
    }
    map->Release();
}

TEST_F(TextTest, TheLoaderCoreInstallsAClipboardAndTheDefaultKeyMap) {
    loadtest::LoadHarness h;
    // A count of 24 shows that the core's key map was filled with the defaults, not left empty.
    GCountedRef<GmvTextKeyMap> map = h.core->FetchStateAs<GmvTextKeyMap>(State_TextKeyBindings);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetCount(), 24u);
    EXPECT_TRUE(h.core->FetchStateAs<GmvTextClipboard>(State_Clipboard));
    // A host's own clipboard replaces it.
    auto* mine = new RecordingClipboard;
    h.core->AssignState(State_Clipboard, mine);
    EXPECT_EQ(h.core->FetchState(State_Clipboard).Get(), mine);
    mine->Release();
}

}  // namespace
