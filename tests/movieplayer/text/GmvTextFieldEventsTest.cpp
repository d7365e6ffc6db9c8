// What a text field tells scripts: onChanged when the user edits (not for script edits),
// one onScroller per run of the queue with the field as its argument, and lines offered to
// a translator that wraps.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/text/GmvTextTranslation.h"

namespace texteventstest {

class TextEventsTest : public fieldtest::FieldScriptTest {};

TEST_F(TextEventsTest, OnChangedForUserEditsOnly) {
    GmvTextField* f = PlayField("tf.variable = '_root.v'; tf.onChanged = function(t) { trace('changed ' + (t == tf) + ' ' + _root.v); };"
                           "tf.replaceText(0, 0, 'x'); tf.text = 'ab'; tf.appendText('c');");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "");
    f->OnFocusChange(1, nullptr, 0);
    f->SetSelection(3, 3);
    f->HandleCharInput('d', 0);
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "changed true abcd");
}

TEST_F(TextEventsTest, OneOnScrollerPerQueueRun) {
    GmvTextField* f = PlayField("tf.onScroller = function(t) { trace('scroller ' + (t == tf) + ' ' + t.scroll); };"
                           "var s = ''; for (var i = 0; i < 20; i++) s += 'line ' + i + '\\n'; tf.text = s;"
                           "tf.scroll = 2; tf.scroll = 3; tf.scroll = 4;");
    ASSERT_TRUE(f);
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "scroller true 4");
    ClearLog();
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "");
    Run("tf.scroll = 1;");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "scroller true 1");
}

// A translator of the test's own that hyphenates after vowels and counts what it was asked.
class HyphenTranslator : public GmvTextTranslatorBase {
public:
    bool AdjustLineBreak(GmvLineBreakRecord* record) const override {
        ++asked;
        return GmvTextTranslatorBase::AdjustLineBreak(record);
    }
    mutable int asked = 0;
};

TEST_F(TextEventsTest, TheTranslatorsWrappingIsAskedOnlyWhenItWraps) {
    auto translator = loadtest::Own(new HyphenTranslator);
    loader->AssignState(State_Translator, translator.Get());
    swf::EditTextTag narrow = Field();
    narrow.bounds = {0, 2000, 0, 800};  // 100 pixels
    GmvTextField* f = PlayField("tf.text = 'incomprehensibilities and more';", 8, narrow);
    ASSERT_TRUE(f);
    f->GetView()->ForceFormat();
    EXPECT_FALSE(f->GetView()->GetListener()->GetListenerFlags() & GmvTextViewListener::Flag_CustomWrap);
    EXPECT_EQ(translator->asked, 0);

    translator->SetOption(GmvTextTranslation::Wrap_VowelHyphen);
    f->UpdateCustomWrapFlag();
    EXPECT_TRUE(f->GetView()->GetListener()->GetListenerFlags() & GmvTextViewListener::Flag_CustomWrap);
    f->GetView()->RequestReformat(true);
    const size_t lines = f->GetView()->GetLinesCount();
    EXPECT_GT(translator->asked, 0);
    EXPECT_GE(lines, 2u);
    // The first line ends inside the long word, after a vowel.
    const int32_t second = f->GetView()->GetLineOffset(1);
    ASSERT_GT(second, 0);
    const std::string text = "incomprehensibilities and more";
    EXPECT_LT(size_t(second), std::string("incomprehensibilities").size()) << second;
    EXPECT_NE(std::string("aeiou").find(text[size_t(second) - 1]), std::string::npos) << second;
}

}  // namespace texteventstest
