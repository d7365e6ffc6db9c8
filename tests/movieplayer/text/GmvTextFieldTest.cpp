// Text fields placed from DefineEditText on a playing movie: the text and its variable, the
// translator, keys and characters through the action queue, focus, the mouse, the geometry
// scripts see, drawing on the recording device and the composition string.
#include "movieplayer/text/GmvTextField.h"

#include <memory>
#include <string>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/FontTestSupport.h"
#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/core/GmvFilterList.h"
#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/glyph/GmvGlyphRasterKey.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextFieldDef.h"
#include "LineDisplayTestSupport.h"
#include "swf/Fonts.h"

namespace textfieldtest {

using namespace coretest;

// These are the Windows virtual-key values for Backspace, Tab, Insert and Left.
enum : uint16_t { VK_BACK = 8, VK_TAB = 9, VK_INSERT = 45, VK_LEFT = 37 };
// Character ids shared by the font tag and the edit-text tag that names it.
constexpr uint16_t kFontId = 1;
constexpr uint16_t kFieldId = 2;

// Texts starting with "$" shown as another text; the rest kept. Remembers who asked.
class DollarTranslator : public GmvTextTranslatorBase {
public:
    // caps is read on every call, so a test can change the capability flags between SetText calls.
    uint32_t GetCapabilityFlags() const override { return caps; }
    // The asking instance's name, the HTML mark and an ASCII copy of the key are stored for the
    // test to inspect. "$BOLD" gets an HTML result. Any other key starting with '$' gets
    // "Bonjour", and any remaining key gets no result, which leaves the text as it was.
    void Translate(GmvTranslateRecord* record) const override {
        askedBy = record->GetInstanceName().ToCStr();
        sourceHtml = record->IsSourceHtml();
        key.clear();
        // Walks the key up to its terminating zero, turning each character outside ASCII into '?'.
        for (const char16_t* k = record->GetKey(); *k; ++k) key += *k < 128 ? char(*k) : '?';
        if (key == "$BOLD")
            record->SetResult(u"<b>Gras</b> <i>&amp;</i>", -1, true);
        else if (record->GetKey()[0] == u'$')
            record->SetResult(u"Bonjour");
    }
    uint32_t caps = 0;
    // Mutable because Translate is const but must record what it was asked.
    mutable std::string askedBy, key;
    mutable bool sourceHtml = false;
};

class TextFieldTest : public MovieCoreTest {
protected:
    // root is released and nulled before the rig is reset. The renderer state assigned in
    // AttachRenderer was built on the rig's spy, so the rig must outlive root's hold on it.
    void TearDown() override {
        if (root) root->Release();
        root = nullptr;
        rig.reset();
        MovieCoreTest::TearDown();
    }

    // A field of 200 by 20 pixels whose rectangle starts at (-40, -40) twips.
    static swf::EditTextTag Field() {
        swf::EditTextTag e;
        e.id = kFieldId;
        // Bounds are xmin, xmax, ymin, ymax in twips. 4000 by 400 twips is 200 by 20 pixels, and
        // fontHeight 240 is 12 pixels.
        e.bounds = {-40, 3960, -40, 360};
        e.fontId = kFontId;
        e.fontHeight = 240;
        return e;
    }
    static swf::Tag Font() {
        // Static, so the font subset is built once and reused by every test.
        static const swf::FontTag font = fonttest::DejaVuSubset(3, kFontId, fonttest::LatinCodes());
        return swf::DefineFont2(font);
    }
    // The field placed at depth 1 as "field" by frame 1, then the frame's script.
    GmvTextField* PlayField(const swf::EditTextTag& e, const std::string& script = "", bool secondFrame = false) {
        // The font must come before the edit-text definition that uses it, and both before the
        // placement.
        std::vector<swf::Tag> tags = {Font(), swf::DefineEditText(e), swf::PlaceObject2(PlaceAt(1, kFieldId, "field"), 8)};
        if (!script.empty()) tags.push_back(Script(script));
        tags.push_back(swf::ShowFrameTag());
        // An extra empty frame lets a test advance one more frame after the script has run.
        if (secondFrame) tags.push_back(swf::ShowFrameTag());
        // Gives null when the movie fails to play, so callers ASSERT on the result.
        if (!Play(MovieOf(std::move(tags)))) return nullptr;
        return PlacedField();
    }
    GmvTextField* PlacedField() const {
        // Returns the depth-1 character only if it is a TextField; a missing character or another
        // type gives null.
        GmvCharacter* c = Root() ? Root()->GetDisplayList().GetCharacterAtDepth(1) : nullptr;
        if (!c || c->QueryObjectType() != GASObjectType_TextField) return nullptr;
        return static_cast<GmvTextField*>(c);
    }
    static std::string Text(GmvTextField* f) { return f->GetText(false).ToCStr(); }
    // Characters and keys as the movie root hands them to a field, then the queue drained.
    void Type(GmvTextField* f, const std::string& text) {
        // HandleCharInput only queues the characters; draining the action queue is what puts them
        // in the text.
        for (char c : text) f->HandleCharInput(uint8_t(c), 0);
        root->ExecuteActionQueue();
    }
    // The scratch mask stands in when no handled pointer is given. The queue is drained so key
    // effects are visible on return, and the return value says whether the field took the key.
    bool Key(GmvTextField* f, uint16_t code, uint32_t id = GmvEvent_KeyDown, int* handled = nullptr) {
        GmvEventDesc event(id);
        event.keyCode = code;
        int mask = 0;
        const bool taken = f->HandleKeyEvent(event, handled ? handled : &mask);
        root->ExecuteActionQueue();
        return taken;
    }
    // The renderer the movie draws with: a spy in front of a real renderer on the recording
    // device, so that glyph textures are made and uploaded while the draws are logged.
    void AttachRenderer() {
        // An 800 by 600 view frame, so the field falls inside the visible area.
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 800;
        frame.BufferHeight = frame.Height = 600;
        root->SetViewFrame(frame);
        rig = std::make_unique<displaytest::DisplayRig>();
        // Each state is released right after AssignState, so from then on root's assignment is
        // what keeps it alive.
        auto* settings = new GmvRenderSettingsState(rig->spy, 0);
        root->AssignState(State_RendererBinding, settings);
        settings->Release();
        auto* meshes = new GmvShapeCacheState(false);
        root->AssignState(State_MeshCache, meshes);
        meshes->Release();
    }
    // The defaulted == compares all three counts, so a test can check a whole frame's drawing at
    // once.
    struct Drawing {
        int triangles = 0, strips = 0;
        size_t quads = 0;
        bool operator==(const Drawing&) const = default;
    };
    // What was drawn since the last look: triangles, line strips and glyph quads.
    Drawing Drawn() {
        Drawing d;
        for (const std::string& e : rig->spy->Log) {
            if (e.rfind("triangles", 0) == 0) d.triangles += std::stoi(e.substr(9));
            if (e.rfind("lines", 0) == 0) ++d.strips;
        }
        d.quads = rig->spy->QuadCount();
        rig->spy->Reset();
        return d;
    }

    // Stays null until AttachRenderer, and TearDown resets it after root is released.
    std::unique_ptr<displaytest::DisplayRig> rig;
};

// ---- Placement, the class and the text -------------------------------------------------------

TEST_F(TextFieldTest, APlacedFieldIsATextFieldShowingItsInitialText) {
    swf::EditTextTag e = Field();
    e.initialText = "hello";
    // "function" and true show the TextField class is registered and the placed character is an
    // instance of it, named after its placement.
    GmvTextField* f = PlayField(e, "trace(typeof(TextField)); trace(field instanceof TextField); trace(field._name);");
    ASSERT_TRUE(f) << log->All();
    EXPECT_EQ(Text(f), "hello");
    EXPECT_EQ(f->QueryMemberMask(), 0x627DAFCFu);
    EXPECT_EQ(TraceText(), "function|true|field");
    EXPECT_TRUE(f->GetEditor()) << "a selectable field has an editor from the start";
}

// A field that is both read-only and unselectable gets no editor. It cannot take focus or tab, and
// it reports cursor -1 and selection end 0.
TEST_F(TextFieldTest, ReadOnlyFieldsThatCannotBeSelectedMakeNoEditorAndTakeNoFocus) {
    swf::EditTextTag e = Field();
    e.readOnly = e.noSelect = true;
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->GetEditor());
    EXPECT_FALSE(f->QueryFocusEnabled());
    EXPECT_FALSE(f->QueryTabbable());
    EXPECT_EQ(f->GetCursorPosition(), -1);
    EXPECT_EQ(f->GetSelectionEnd(), 0u);
}

// The variable greeting does not exist when the field is placed, so the field creates it with its
// initial text.
TEST_F(TextFieldTest, TheInitialTextIsWrittenToAMissingVariable) {
    swf::EditTextTag e = Field();
    e.initialText = "hello";
    e.variableName = "greeting";
    ASSERT_TRUE(PlayField(e, "trace(greeting);"));
    EXPECT_EQ(TraceText(), "hello");
}

// The variable path "o.v" is read on frame advances, hence Frames(1) after each change. The number
// 12 is shown as "12". Replacing o leaves o.v undefined, which empties the field.
TEST_F(TextFieldTest, TheFieldFollowsItsVariableAndADeletedOneEmptiesIt) {
    swf::EditTextTag e = Field();
    e.variableName = "o.v";
    GmvTextField* f = PlayField(e, "o = new Object(); o.v = 'abc';", true);
    ASSERT_TRUE(f);
    Frames(1);
    EXPECT_EQ(Text(f), "abc");
    Run("o.v = 12;");
    Frames(1);
    EXPECT_EQ(Text(f), "12");
    Run("o = new Object();");
    Frames(1);
    EXPECT_EQ(Text(f), "");
}

TEST_F(TextFieldTest, TheTranslatorShowsDollarTextsUnlessTheFieldSaysNo) {
    swf::EditTextTag e = Field();
    e.initialText = "$HELLO";
    auto translator = loadtest::Own(new DollarTranslator);
    loader->AssignState(State_Translator, translator.Get());
    // A named field and an unnamed one of the same definition.
    ASSERT_TRUE(Play(MovieOf({Font(), swf::DefineEditText(e), swf::PlaceObject2(PlaceAt(2, kFieldId, nullptr), 8),
                              swf::PlaceObject2(PlaceAt(1, kFieldId, "field"), 8), swf::ShowFrameTag()})));
    // The unnamed field sits at depth 2 and is cast without a type check, since this definition is
    // known to be a text field.
    auto* unnamed = static_cast<GmvTextField*>(Root()->GetDisplayList().GetCharacterAtDepth(2));
    EXPECT_EQ(Text(unnamed), "Bonjour");
    GmvTextField* f = PlacedField();
    ASSERT_TRUE(f);
    EXPECT_EQ(Text(f), "Bonjour");
    // The shown text is the translation, while GetSourceText keeps the key as written.
    EXPECT_EQ(f->GetSourceText(), "$HELLO");
    EXPECT_EQ(translator->askedBy, "field");
    unnamed->SetText("$HELLO", false);
    EXPECT_EQ(translator->askedBy, "") << "an unnamed field asks without a name";
    // "plain" has no leading '$', so the translator sets no result and the text is kept.
    f->SetText("plain", false);
    EXPECT_EQ(Text(f), "plain");

    EXPECT_FALSE(translator->sourceHtml);

    // HTML texts are asked by their plain text, or as written, marked as HTML, when the
    // translator says so.
    struct Html {
        uint32_t caps;
        const char* key;
        bool sourceHtml;
    };
    // With caps 0 or Cap_StripTrailingNewLines, the translator is asked with the plain "$HI" and
    // no HTML mark. With Cap_PlainKeys, it is asked with the markup as written and marked as HTML.
    for (const Html& h : {Html{0, "$HI", false}, Html{GmvTextTranslatorBase::Cap_StripTrailingNewLines, "$HI", false},
                          Html{GmvTextTranslatorBase::Cap_PlainKeys, "<p>$HI</p>", true}}) {
        translator->caps = h.caps;
        f->SetText("<p>$HI</p>", true);
        EXPECT_EQ(translator->key, h.key) << h.caps;
        EXPECT_EQ(translator->sourceHtml, h.sourceHtml) << h.caps;
    }

    // A result the translator marks as HTML is parsed, whether the field's text was HTML or not.
    translator->caps = 0;
    // "&amp;" in the HTML result is decoded to "&", and the first character carries the bold
    // format from <b>.
    for (bool asHtml : {false, true}) {
        f->SetText("$BOLD", asHtml);
        EXPECT_EQ(Text(f), "Gras &") << asHtml;
        const GmvTextCharFormat* c = nullptr;
        const GmvTextParaFormat* q = nullptr;
        f->GetView()->GetDocument()->GetFormatsAt(0, &c, &q);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->IsBold()) << asHtml;
    }
    // With Field_NoTranslate set, SetText skips the translator and the key is shown as is.
    f->SetFieldFlag(GmvTextField::Field_NoTranslate, true);
    f->SetText("$HELLO", false);
    EXPECT_EQ(Text(f), "$HELLO");
}

TEST_F(TextFieldTest, SwitchesAndTheSharedRoutinesOfTheField) {
    swf::EditTextTag e = Field();
    e.html = e.password = true;
    e.initialText = "<b>abcdef</b>";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    EXPECT_EQ(Text(f), "abcdef");
    struct Switch {
        uint16_t bit;
        void (GmvTextField::*set)(bool);
    };
    const Switch switches[] = {{GmvTextField::Field_Html, &GmvTextField::SetHtmlSwitch},
                               {GmvTextField::Field_Password, &GmvTextField::SetPasswordSwitch},
                               {GmvTextField::Field_MouseWheelEnabled, &GmvTextField::SetMouseWheelSwitch},
                               {GmvTextField::Field_UseRichTextClipboard, &GmvTextField::SetRichClipboardSwitch}};
    // Each setter must change only its own bit. others records the remaining bits before the
    // toggles and checks them after.
    for (const Switch& s : switches) {
        const uint16_t others = f->GetFieldFlags() & uint16_t(~s.bit);
        (f->*s.set)(true);
        EXPECT_TRUE(f->HasFieldFlag(s.bit)) << s.bit;
        (f->*s.set)(false);
        EXPECT_FALSE(f->HasFieldFlag(s.bit)) << s.bit;
        EXPECT_EQ(f->GetFieldFlags() & uint16_t(~s.bit), others) << "the other bits stay";
    }
    // The loop ends every switch at false, so the view's password mode is off too.
    EXPECT_FALSE(f->GetView()->IsPassword());
    f->SetRichClipboardSwitch(true);
    EXPECT_TRUE(f->GetEditor()->GetFlags() & GmvTextEditor::Flag_RichClipboard);
    // The field accepts the input method until either password mode or Field_DisableIME is set.
    EXPECT_TRUE(f->AcceptsIME());
    f->SetPasswordSwitch(true);
    EXPECT_FALSE(f->AcceptsIME()) << "no input method over a password";
    f->SetPasswordSwitch(false);
    f->SetFieldFlag(GmvTextField::Field_DisableIME, true);
    EXPECT_FALSE(f->AcceptsIME());

    // Arguments are a start and an end. An end before the start removes nothing, and (1, 3) takes
    // "bc" from "abcdef", leaving "adef".
    f->RemoveTextRange(4, 2);
    EXPECT_EQ(Text(f), "abcdef") << "an end before the start removes nothing";
    f->RemoveTextRange(1, 3);
    EXPECT_EQ(Text(f), "adef");
    f->PushTextToVariable();  // unbound: nothing to write, nothing breaks
    // With no variable bound, UpdateTextFromVariable still returns true.
    EXPECT_TRUE(f->UpdateTextFromVariable());
}

TEST_F(TextFieldTest, CreateTextFieldPlacesTheScriptDefaultAtTheGivenRectangle) {
    // createTextField takes a name, a depth, then x, y, width and height in pixels. The new field
    // keeps 100% scale.
    ASSERT_TRUE(Play(MovieOf({Script("stop(); var t = createTextField('made', 5, 10, 20, 150, 30);"
                                     "trace(t._name + ' ' + t._x + ' ' + t._y + ' ' + t._width + ' ' + t._height);"
                                     "trace(t._xscale + ' ' + (t instanceof TextField));"),
                              swf::ShowFrameTag()})));
    EXPECT_EQ(TraceText(), "made 10 20 150 30|100 true");
    // The script depth 5 is mapped to the display list's own depth before the lookup.
    GmvCharacter* c = Root()->GetDisplayList().GetCharacterAtDepth(GmvSprite::ScriptDepthToInternal(5));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->QueryObjectType(), GASObjectType_TextField);
    auto* made = static_cast<GmvTextField*>(c);
    EXPECT_EQ(made->GetId(), 65538u);
    EXPECT_TRUE(made->IsReadOnly()) << "the script default is a dynamic field";
    EXPECT_TRUE(made->IsSelectable());
    // The text rectangle is the requested 150 pixels wide: 150 × 20 = 3000 twips.
    EXPECT_EQ(made->GetTextRect().right - made->GetTextRect().left, 3000.0f);
}

// ---- Keys, characters and focus ----------------------------------------------------------------

TEST_F(TextFieldTest, TypedCharactersWaitForTheQueueAndWriteTheVariable) {
    // After "abc", Backspace leaves "ab" with the caret at 2. Insert turns on overwriting, and
    // Left moves the caret to 1, so typing Z replaces the 'b' and gives "aZ".
    swf::EditTextTag e = Field();
    e.variableName = "name";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    f->OnFocusChange(1, nullptr, 0);
    for (char c : std::string("abc")) f->HandleCharInput(uint8_t(c), 0);
    EXPECT_EQ(Text(f), "") << "queued, not applied";
    root->ExecuteActionQueue();
    EXPECT_EQ(Text(f), "abc");
    Run("trace(name);");
    EXPECT_EQ(TraceText(), "abc");
    Key(f, VK_BACK);
    EXPECT_EQ(Text(f), "ab");
    EXPECT_FALSE(f->IsOverwriteMode());
    Key(f, VK_INSERT);
    EXPECT_TRUE(f->IsOverwriteMode()) << "Insert toggles overwriting";
    Key(f, VK_LEFT);
    Type(f, "Z");
    EXPECT_EQ(Text(f), "aZ");
}

// An unfocused field neither takes keys nor accepts characters, and handled stays 0. Once focused,
// KeyPress is refused while KeyDown is taken and sets kKeyHandled. A key whose handled value is
// already set is refused.
TEST_F(TextFieldTest, KeysOfAnUnfocusedFieldAndOtherEventsAreLeftAlone) {
    GmvTextField* f = PlayField(Field());
    ASSERT_TRUE(f);
    int handled = 0;
    EXPECT_FALSE(Key(f, 'A', GmvEvent_KeyDown, &handled));
    EXPECT_EQ(handled, 0);
    Type(f, "abc");
    EXPECT_EQ(Text(f), "");
    f->OnFocusChange(1, nullptr, 0);
    EXPECT_FALSE(Key(f, 'A', GmvEvent_KeyPress, &handled)) << "only key down and up";
    EXPECT_TRUE(Key(f, 'A', GmvEvent_KeyDown, &handled));
    EXPECT_EQ(handled, GmvTextField::kKeyHandled);
    EXPECT_FALSE(Key(f, 'A', GmvEvent_KeyDown, &handled)) << "already handled";
}

// maxLength 4 keeps the first four typed characters of "abcdefg" and drops the rest.
TEST_F(TextFieldTest, TypingStopsAtTheMaximumLength) {
    swf::EditTextTag e = Field();
    e.maxLength = 4;
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    f->OnFocusChange(1, nullptr, 0);
    Type(f, "abcdefg");
    EXPECT_EQ(Text(f), "abcd");
}

// Gaining focus with move kind 0 selects all five characters, and losing focus collapses the
// selection to 0. Setting tabEnabled false makes the field leave the tab order.
TEST_F(TextFieldTest, FocusSelectsEverythingUnlessItCameByTheSameKindAndLeavingCollapses) {
    swf::EditTextTag e = Field();
    e.initialText = "hello";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    f->OnFocusChange(1, nullptr, 0);
    EXPECT_EQ(f->GetSelectionBegin(), 0u);
    EXPECT_EQ(f->GetSelectionEnd(), 5u);
    EXPECT_TRUE(f->HasFocus());
    f->OnFocusChange(0, nullptr, 0);
    EXPECT_EQ(f->GetSelectionEnd(), 0u);
    EXPECT_FALSE(f->HasFocus());
    f->OnFocusChange(1, nullptr, 1);
    EXPECT_EQ(f->GetSelectionEnd(), 0u) << "a move kind equal to the focus kind selects nothing";
    EXPECT_TRUE(f->QueryTabbable());
    Run("field.tabEnabled = false;");
    EXPECT_FALSE(f->QueryTabbable());
}

// The first tick starts the caret's clock, and the caret alternates every half second. It shows at
// 0.3, hides at 0.6 and shows again at 1.15.
TEST_F(TextFieldTest, TheCaretBlinksWithTheMovieClock) {
    GmvTextField* f = PlayField(Field());
    ASSERT_TRUE(f);
    f->OnFocusChange(1, nullptr, 0);
    GRect<float> caret;
    Tick(0.1f);  // the first step only starts the caret's clock
    EXPECT_TRUE(f->GetCaretRect(&caret));
    // The caret is 20 twips wide.
    EXPECT_EQ(caret.right - caret.left, 20.0f) << "one pixel";
    EXPECT_EQ(caret.left, 0.0f) << "the visible area starts 40 twips inside the rectangle at -40";
    Tick(0.3f);
    EXPECT_TRUE(f->GetCaretRect(&caret));
    Tick(0.3f);
    EXPECT_FALSE(f->GetCaretRect(&caret)) << "hidden after half a second";
    Tick(0.55f);
    EXPECT_TRUE(f->GetCaretRect(&caret));
}

// The second field sits 2000 twips below the first. The first Tab focuses the first field, and the
// second Tab moves on to the second field, selecting "old". Typed n, e, w replace that selection
// and Backspace removes the w, so second is "ne" while first stays undefined.
TEST_F(TextFieldTest, TabMovesTheFocusAndTypedKeysReachTheFocusedField) {
    swf::EditTextTag a = Field();
    a.variableName = "first";
    swf::EditTextTag b = Field();
    b.id = kFieldId + 1;
    b.variableName = "second";
    b.initialText = "old";
    swf::PlaceTag below = PlaceAt(2, kFieldId + 1, "other");
    below.matrix = swf::Matrix::Translate(0, 2000);
    ASSERT_TRUE(Play(MovieOf({Font(), swf::DefineEditText(a), swf::DefineEditText(b),
                              swf::PlaceObject2(PlaceAt(1, kFieldId, "field"), 8), swf::PlaceObject2(below, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    auto* first = static_cast<GmvTextField*>(Root()->GetDisplayList().GetCharacterAtDepth(1));
    auto* second = static_cast<GmvTextField*>(Root()->GetDisplayList().GetCharacterAtDepth(2));
    // Each press sends a key down carrying the typed character, then a key up, then a zero tick so
    // the queued input is applied.
    auto press = [&](uint32_t code, uint32_t wide) {
        root->DeliverEvent(KeyInput(GmvInputEvent::KeyDown, code, wide));
        root->DeliverEvent(KeyInput(GmvInputEvent::KeyUp, code));
        Tick(0);
    };
    press(VK_TAB, 0);
    EXPECT_TRUE(first->HasFocus());
    press(VK_TAB, 0);
    EXPECT_FALSE(first->HasFocus());
    EXPECT_TRUE(second->HasFocus());
    EXPECT_EQ(second->GetSelectionEnd(), 3u) << "Tab selects the whole text";
    press('N', 'n');
    press('E', 'e');
    press('W', 'w');
    press(VK_BACK, 0);
    Run("trace(first + '/' + second);");
    EXPECT_EQ(TraceText(), "undefined/ne") << "typing replaced the selection; Backspace took the last";
    EXPECT_EQ(Text(first), "");
}

TEST_F(TextFieldTest, TheRootHoldsTheFocusedFieldOnlyWhileItLives) {
    GmvTextField* f = PlayField(Field(), "stop();");
    ASSERT_TRUE(f);
    EXPECT_FALSE(root->IsFocusedCharacter(f));
    // ChangeFocus sets the focus on both sides: the root names the field and the field reports
    // HasFocus.
    root->ChangeFocus(f, 2);
    EXPECT_TRUE(root->IsFocusedCharacter(f));
    EXPECT_TRUE(f->HasFocus());
    EXPECT_FALSE(root->IsFocusedCharacter(nullptr));
    // Once the field is removed and the queue drained, the root no longer names any focused
    // character.
    Root()->RemoveDisplayObject(1, kFieldId);
    root->ExecuteActionQueue();
    EXPECT_FALSE(root->IsFocusedCharacter(Root()->GetDisplayList().GetCharacterAtDepth(1)));
    EXPECT_EQ(root->GetFocusedCharacter(), nullptr) << "the removed field holds no focus";
    // There are mouse states for controllers 0 to 3 and none for 4.
    for (uint32_t controller = 0; controller < 4; ++controller) EXPECT_NE(root->GetMouseState(controller), nullptr);
    EXPECT_EQ(root->GetMouseState(4u), nullptr);
}

// ---- Geometry ------------------------------------------------------------------------------

TEST_F(TextFieldTest, ScriptsPlaceTheTextRectanglesCornerAndWidthDoesNotScale) {
    // _x and _y read and write the text rectangle's corner, which is 40 twips (2 pixels) left of
    // the origin, so _x reads -2. Setting _x to 100 puts the corner at 2000 twips and the origin
    // at 2040. _width 50 sets the rectangle's right edge to -40 + 1000 = 960 twips, leaving
    // _xscale at 100.
    GmvTextField* f = PlayField(Field());
    ASSERT_TRUE(f);
    Run("trace(field._x); field._x = 100; field._y = 50; trace(field._x); trace(field._y);");
    EXPECT_EQ(TraceText(), "-2|100|50");
    EXPECT_EQ(f->GetMatrix().GetX(), 2040.0f) << "the origin lies 40 twips right of the corner";
    EXPECT_EQ(f->GetMatrix().GetY(), 1040.0f);
    ClearLog();
    Run("field._width = 50; trace(field._width); trace(field._xscale); field._height = 30; trace(field._height);");
    EXPECT_EQ(TraceText(), "50|100|30");
    EXPECT_EQ(f->GetTextRect().right, 960.0f);
}

// ConvertPositionToText turns a corner position into an origin position, adding 2 pixels only to
// the coordinates named in Flags. GetGeometry reports the corner.
TEST_F(TextFieldTest, TheApplicationsPlacementRecordUsesTheTextRectanglesCorner) {
    GmvTextField* f = PlayField(Field());
    ASSERT_TRUE(f);
    // The rectangle starts 2 pixels left of and above the origin; a coordinate not given
    // keeps its value.
    using Info = GmvTextFieldDisplayInfo;
    struct Case {
        uint16_t flags;
        double x, y, originX, originY;
    };
    for (const Case& c : {Case{Info::Has_X, 100, 7, 102, 7}, Case{Info::Has_Y, 7, 50, 7, 52},
                          Case{Info::Has_X | Info::Has_Y, -10, 20, -8, 22}, Case{0, 5, 5, 5, 5}}) {
        Info info;
        info.Flags = c.flags;
        info.X = c.x;
        info.Y = c.y;
        f->ConvertPositionToText(&info);
        EXPECT_EQ(info.X, c.originX) << c.flags;
        EXPECT_EQ(info.Y, c.originY) << c.flags;
        EXPECT_EQ(info.Flags, c.flags);
    }

    Run("field._x = 100; field._y = 50; field._alpha = 50; field._visible = false;");
    Info info;
    f->GetGeometry(&info);
    EXPECT_EQ(info.Flags, Info::Has_All);
    EXPECT_EQ(info.X, 100.0);
    EXPECT_EQ(info.Y, 50.0);
    EXPECT_EQ(info.Rotation, 0.0);
    EXPECT_EQ(info.XScale, 100.0);
    EXPECT_EQ(info.YScale, 100.0);
    EXPECT_EQ(info.Alpha, 50.0);
    EXPECT_FALSE(info.Visible);
    // Scaling turns about the origin, so the corner moves.
    Run("field._xscale = 150;");
    f->GetGeometry(&info);
    EXPECT_EQ(info.XScale, 150.0);
    EXPECT_EQ(info.X, 99.0);
    info.Flags = Info::Has_X;
    info.X = 100;
    f->ConvertPositionToText(&info);
    EXPECT_EQ(info.X, 103.0);
}

// ---- The mouse -------------------------------------------------------------------------------

TEST_F(TextFieldTest, AClickPlacesTheCaretAndATripleClickSelectsTheParagraph) {
    swf::EditTextTag e = Field();
    e.initialText = "one two";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 800;
    frame.BufferHeight = frame.Height = 600;
    root->SetViewFrame(frame);
    EXPECT_EQ(root->GetTopMostEntity(20, 100, false), f);
    // A press and a release at (x, 5), with a short tick after each so the movie handles both.
    auto click = [&](float x) {
        root->FeedMouse(x, 5, 1, 0);
        Tick(0.05f);
        root->FeedMouse(x, 5, 0, 0);
        Tick(0.05f);
    };
    // A click at 150 lands beyond the end of "one two", putting the caret at 7 with an empty
    // selection.
    click(150);
    EXPECT_EQ(f->GetCursorPosition(), 7) << "past the end of the text";
    EXPECT_EQ(f->GetSelectionBegin(), f->GetSelectionEnd());
    EXPECT_TRUE(f->HasFocus()) << "the press gave the field the focus";
    EXPECT_FALSE(f->GetEditor()->GetFlags() & GmvTextEditor::Flag_MouseSelecting) << "the release ended the drag";
    Type(f, "!");
    EXPECT_EQ(Text(f), "one two!");
    // The three clicks at 2 select the whole paragraph, 0 to 8, of "one two!".
    click(2);
    click(2);
    click(2);
    EXPECT_EQ(f->GetSelectionBegin(), 0u);
    EXPECT_EQ(f->GetSelectionEnd(), 8u);
}

TEST_F(TextFieldTest, TheWheelScrollsAMultilineField) {
    swf::EditTextTag e = Field();
    e.multiline = true;
    e.initialText = "a\rb\rc\rd\re\rf";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    ASSERT_GT(f->GetView()->GetMaxVScroll(), 2u);
    EXPECT_TRUE(f->HandleMouseWheel(-2));
    EXPECT_EQ(f->GetView()->GetVScroll(), 2u);
    EXPECT_TRUE(f->HandleMouseWheel(5));
    EXPECT_EQ(f->GetView()->GetVScroll(), 0u);
    f->SetMouseWheelSwitch(false);
    EXPECT_FALSE(f->HandleMouseWheel(-1));
}

TEST_F(TextFieldTest, AShortenedReadOnlyLineKeepsItsFullTextForTheRollOver) {
    swf::EditTextTag e = Field();
    e.readOnly = true;
    // At 1000 by 400 twips (50 by 20 pixels), the long line cannot fit and is shortened with dots.
    // GetOriginalText still keeps it whole.
    e.bounds = {0, 1000, 0, 400};
    e.initialText = "A rather long line of text that cannot fit";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->IsTruncatedWithDots());
    EXPECT_EQ(std::string(f->GetOriginalText().ToCStr()), "A rather long line of text that cannot fit");
    EXPECT_NE(Text(f), Text(f).substr(0, 3) + "") << "shown shortened";
}

TEST_F(TextFieldTest, ThePointerOverAShortenedFieldSendsItsFullText) {
    swf::EditTextTag e = Field();
    e.readOnly = true;
    e.bounds = {0, 1000, 0, 400};
    e.initialText = "A rather long line of text";
    ASSERT_TRUE(PlayField(e, "stop();"));
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 800;
    frame.BufferHeight = frame.Height = 600;
    root->SetViewFrame(frame);
    auto commands = loadtest::Own(new CommandRecorder);
    root->AssignState(State_FSCommandHandler, commands.Get());
    // Commands are cleared before each step, so each step's expectation covers only what that step
    // sent. Entering the field sends a roll-over with the full text. A left press sends a
    // roll-out, leaving away afterwards sends nothing, and a later exit from a fresh roll-over
    // sends another roll-out.
    struct Step {
        const char* name;
        float x, y;
        uint32_t buttons;
        const char* sent;
    } steps[] = {
        {"onto the field", 10, 10, 0, "MouseRollOver_3dotAddedText A rather long line of text"},
        {"within it", 12, 10, 0, ""},
        {"a left press", 12, 10, 1, "MouseRollOut_3dotAddedText A rather long line of text"},
        {"released", 12, 10, 0, ""},
        {"away", 200, 200, 0, ""},
        {"back", 10, 10, 0, "MouseRollOver_3dotAddedText A rather long line of text"},
        {"and away", 200, 200, 0, "MouseRollOut_3dotAddedText A rather long line of text"},
    };
    for (const Step& step : steps) {
        commands->commands.clear();
        root->FeedMouse(step.x, step.y, step.buttons, 0);
        Tick(0);
        EXPECT_EQ(commands->commands, step.sent) << step.name;
    }
}

// ---- Drawing -----------------------------------------------------------------------------------

TEST_F(TextFieldTest, BackgroundBorderTextAndCaretAreDrawn) {
    swf::EditTextTag e = Field();
    e.useOutlines = true;  // the movie's own font
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    AttachRenderer();
    root->DrawFrame();
    // With border and background colours transparent and no text, the frame draws nothing.
    EXPECT_EQ(Drawn(), Drawing{}) << "no border, no text: both colours transparent";
    f->SetBorderColor(0xFF102030u);
    root->DrawFrame();
    ASSERT_EQ(rig->spy->LineColors.size(), 1u);
    EXPECT_EQ(rig->spy->LineColors[0], 0xFF102030u);
    // The border is one line strip, while the fully transparent fill is still drawn as 2
    // triangles.
    EXPECT_EQ(Drawn(), (Drawing{2, 1, 0})) << "the outline around a fully transparent fill";
    f->SetBorderColor(0);
    f->OnFocusChange(1, nullptr, 0);
    root->DrawFrame();
    EXPECT_EQ(Drawn(), (Drawing{2, 0, 0})) << "the caret";
    f->OnFocusChange(0, nullptr, 0);
    f->SetText("ab", false);
    root->DrawFrame();
    EXPECT_EQ(Drawn(), (Drawing{0, 0, 2})) << "the two glyphs";
    f->OnFocusChange(1, nullptr, 0);
    // The selected glyphs still draw as 2 quads. The selection's background and the caret add at
    // least 4 triangles.
    f->SetSelection(0, 2);
    const Drawing selected = (root->DrawFrame(), Drawn());
    EXPECT_EQ(selected.quads, 2u);
    EXPECT_GE(selected.triangles, 4) << "the selection's background and the caret";

    GmvColorTransform clear;
    clear.M[3][0] = 0;
    f->SetColorTransform(clear);
    root->DrawFrame();
    EXPECT_EQ(Drawn(), Drawing{}) << "fully transparent: nothing";
    f->SetColorTransform(GmvColorTransform());
    // A translation of 40000 moves the field off the 800 by 600 frame, so nothing is drawn.
    f->SetLocalMatrix(GMatrix2D(1, 0, 40000, 0, 1, 0));
    root->DrawFrame();
    EXPECT_EQ(Drawn(), Drawing{}) << "outside the visible frame";
}

TEST_F(TextFieldTest, ShadowCopiesReplaceTheTextWhenTextOffsetsAreGiven) {
    swf::EditTextTag e = Field();
    e.useOutlines = true;
    e.initialText = "ab";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    AttachRenderer();
    root->DrawFrame();
    ASSERT_EQ(Drawn().quads, 2u);
    GmvTextShadowStyle shadow;
    // One shadow at (20, 20) draws a copy of both glyphs before the text, giving 4 quads.
    shadow.ShadowCount = 1;
    shadow.Shadows[0] = {20, 20};
    shadow.ShadowColor = 0xFF336699u;
    f->SetShadowStyle(&shadow);
    root->DrawFrame();
    EXPECT_EQ(Drawn().quads, 4u) << "the shadow, then the text";
    // With text offsets given, the plain text draw is replaced by one copy per offset. Two copies
    // plus the shadow give 6 quads.
    shadow.TextCount = 2;
    shadow.Texts[1] = {-20, 0};
    f->SetShadowStyle(&shadow);
    root->DrawFrame();
    EXPECT_EQ(Drawn().quads, 6u) << "the shadow and two copies, no plain draw";
    // A null style removes the shadow, and drawing returns to the 2 glyph quads.
    f->SetShadowStyle(nullptr);
    root->DrawFrame();
    EXPECT_EQ(Drawn().quads, 2u);
}

TEST_F(TextFieldTest, PlacementFiltersBecomeTheTextsBlurAndShadow) {
    swf::EditTextTag e = Field();
    e.initialText = "ab";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    const GmvTextDisplayParams plain = f->GetView()->GetDisplayParams();
    // The plain display parameters already carry the Gaussian-blur flag. With no shadow colour,
    // they carry no filter colour.
    EXPECT_EQ(plain.Glyph.Flags & GmvGlyphRasterKey::GaussianBlur, GmvGlyphRasterKey::GaussianBlur);
    EXPECT_EQ(plain.FilterColor, 0u) << "no shadow colour: no filter layer";
    auto filters = GCountedRef<GmvFilterList>::Adopt(new GmvFilterList);
    filters->Count = 2;
    filters->Filters[0].Kind = GmvFilterDesc::Type_Blur;
    filters->Filters[0].BlurX = filters->Filters[0].BlurY = 32;
    filters->Filters[1].Kind = GmvFilterDesc::Type_DropShadow | GmvFilterDesc::Kind_HighQuality;
    filters->Filters[1].BlurX = 16;
    filters->Filters[1].Distance = 40;
    filters->Filters[1].Color = 0x80102030u;
    // The blur filter's 32 becomes the glyph blur. The drop shadow supplies the filter blur of 16,
    // its colour and a nonzero offset from its distance of 40.
    f->AssignFilters(filters.Get());
    const GmvTextDisplayParams p = f->GetView()->GetDisplayParams();
    EXPECT_EQ(p.Glyph.BlurX, 32);
    EXPECT_EQ(p.Glyph.BlurY, 32);
    EXPECT_EQ(p.Filter.BlurX, 16);
    EXPECT_EQ(p.FilterColor, 0x80102030u);
    EXPECT_NE(p.FilterOffsetX, 0);
    f->AssignFilters(nullptr);
    // Assigning null restores parameters equal to the plain ones taken before any filters.
    EXPECT_TRUE(f->GetView()->GetDisplayParams() == plain) << "no filters: the settings start over";
}

// ---- The composition string ----------------------------------------------------------------------

TEST_F(TextFieldTest, ACommittedCompositionStaysWithinTheMaximumLength) {
    swf::EditTextTag e = Field();
    e.maxLength = 8;
    e.initialText = "abcdef";
    e.variableName = "v";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    // -1 means no composition string exists yet.
    EXPECT_EQ(f->GetCompositionStringPosition(), -1);
    f->SetSelection(6, 6);
    f->CreateCompositionString();
    // The five composed characters are shown but kept out of the text until commit.
    f->SetCompositionStringText(u"ghijk", 5);
    EXPECT_EQ(f->GetCompositionStringLength(), 5u);
    EXPECT_EQ(Text(f), "abcdef") << "shown, not in the text";
    // The commit stops at maxLength 8, so only "gh" of "ghijk" joins "abcdef". The bound variable
    // v is written as well.
    f->CommitCompositionString(nullptr, -1);
    EXPECT_EQ(Text(f), "abcdefgh");
    Run("trace(v);");
    EXPECT_EQ(TraceText(), "abcdefgh");
    EXPECT_EQ(f->GetCompositionStringLength(), 0u);
    f->ReleaseCompositionString();
    EXPECT_EQ(f->GetCompositionStringPosition(), -1);

    GRect<float> box;
    float hscroll = -1, firstLine = -1;
    // GetCharRect matches the view's character boundaries and reports zero for the horizontal
    // scroll and the first line.
    ASSERT_TRUE(f->GetCharRect(1, &box, &hscroll, &firstLine));
    GRect<float> expected;
    ASSERT_TRUE(f->GetView()->GetCharBoundaries(1, &expected));
    EXPECT_EQ(box.left, expected.left);
    EXPECT_EQ(box.right, expected.right);
    EXPECT_EQ(hscroll, 0.0f);
    EXPECT_EQ(firstLine, 0.0f);
    // An index past the text returns false and zeroes the box.
    EXPECT_FALSE(f->GetCharRect(99, &box, &hscroll, &firstLine));
    EXPECT_EQ(box.right, 0.0f) << "no such character: all zero";
    // The field is not focused, so the selection background is the grey 0xFF808080.
    EXPECT_EQ(f->GetSelectionBkgColor(), 0xFF808080u) << "the unfocused selection";
}

// An input-method controller composing into one field: finishing commits the composition
// there and notes the text the field then holds.
class ComposingController : public GmvImeController {
public:
    // Every other method does nothing, and RedirectFocus passes the next character through. Only
    // the field check and finishing a composition matter here.
    GString GetConversionMode() override { return GString(""); }
    bool GetEnabled() override { return true; }
    bool SetCompositionString(const char*) override { return false; }
    bool SetConversionMode(int32_t) override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool IsBoundTo(const MovieImpl*) const override { return false; }
    void OnMovieFocus(MovieImpl*, bool) override {}
    void Unbind() override {}
    uint32_t HandleInputEvent(MovieImpl*, const GmvInputEvent&) override { return 0; }
    void OnMousePress(MovieImpl*, GmvScriptCharacter*) override {}
    GmvScriptCharacter* RedirectFocus(MovieImpl*, GmvScriptCharacter*, GmvScriptCharacter* next,
                                      GmvScriptCharacter*) override {
        return next;
    }
    bool IsActiveForField(const GmvScriptCharacter* field) override { return field == composing; }
    // Counts each call and commits only when a field is being composed. The text is recorded after
    // the commit.
    void FinishFieldComposition() override {
        ++finished;
        if (!composing) return;
        composing->CommitCompositionString(nullptr, -1);
        textAtFinish = composing->GetText(false).ToCStr();
    }
    GmvTextField* composing = nullptr;
    int finished = 0;
    std::string textAtFinish;
};

TEST_F(TextFieldTest, AFieldLeavingTheStageHasItsCompositionFinishedFirst) {
    swf::EditTextTag e = Field();
    e.initialText = "ab";
    e.variableName = "v";
    // Frames 1 and 3 place the field, frames 2 and 4 take it away.
    const swf::Tag place = swf::PlaceObject2(PlaceAt(1, kFieldId, "field"), 8);
    auto ime = loadtest::Own(new ComposingController);
    loader->AssignState(State_ImeController, ime.Get());
    // Frame 1 places the field, frame 2 removes it, frame 3 places it again and frame 4 removes
    // it, so each loop round starts with the field placed.
    ASSERT_TRUE(Play(MovieOf({Font(), swf::DefineEditText(e), place, swf::ShowFrameTag(), swf::RemoveObject2(1),
                              swf::ShowFrameTag(), place, swf::ShowFrameTag(), swf::RemoveObject2(1),
                              swf::ShowFrameTag()})));

    struct Case {
        bool composingHere;
        int finished;
        const char* text;
    };
    // When the controller composes elsewhere, removal does not call FinishFieldComposition. When
    // it composes in this field, it is called once before removal, and the committed "abxy" is
    // what the field holds.
    for (const Case& c : {Case{false, 0, ""}, Case{true, 1, "abxy"}}) {
        GmvTextField* f = PlacedField();
        ASSERT_TRUE(f);
        f->SetSelection(2, 2);
        f->CreateCompositionString();
        f->SetCompositionStringText(u"xy", 2);
        ime->composing = c.composingHere ? f : nullptr;
        ime->finished = 0;
        ime->textAtFinish.clear();
        // Advancing to the removing frame is what triggers the finish.
        Frames(1);
        EXPECT_FALSE(PlacedField());
        EXPECT_EQ(ime->finished, c.finished) << c.composingHere;
        EXPECT_EQ(ime->textAtFinish, c.text) << c.composingHere;
        // Advances to the next placing frame for the following round.
        Frames(1);
    }
}

TEST_F(TextFieldTest, WithoutAnEditorTheCompositionAndSelectionAnswerTheirDefaults) {
    swf::EditTextTag e = Field();
    e.readOnly = e.noSelect = true;
    e.initialText = "abc";
    GmvTextField* f = PlayField(e);
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->GetEditor());
    // Without an editor, every composition and replacement call leaves "abc" as it was. The
    // getters give fixed defaults: position -1, length 0, white selection text and a black
    // selection background.
    f->ClearCompositionString();
    f->CommitCompositionString(u"x", 1);
    f->SetCompositionStringText(u"x", 1);
    f->ReplaceSelectedText(u"x", 0, 1, 1);
    EXPECT_EQ(Text(f), "abc");
    EXPECT_EQ(f->GetCompositionStringPosition(), -1);
    EXPECT_EQ(f->GetCompositionStringLength(), 0u);
    EXPECT_EQ(f->GetSelectionTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(f->GetSelectionBkgColor(), 0xFF000000u);
    GRect<float> box;
    float hscroll = -1, firstLine = -1;
    // GetCharRect still zeroes the horizontal scroll when it returns false.
    EXPECT_FALSE(f->GetCharRect(0, &box, &hscroll, &firstLine));
    EXPECT_EQ(hscroll, 0.0f);
    EXPECT_FALSE(f->AcceptsIME());
}

}  // namespace textfieldtest
