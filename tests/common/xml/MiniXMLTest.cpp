/*
 * Checks that MiniXMLDecodeText turns raw bytes into a MoString, that MiniXMLDoc::ParseAll builds
 * a node tree under Root() and reports whether the root got any child, and that GetError gives
 * null or one of the kMiniXMLError constants. The cases fix the parser's lenient rules: bare
 * attribute values, single quotes left as part of the value, only the lt and gt entities decoded,
 * parsing ended by a zero character, and errors that keep what was attached before them. Reading
 * goes through MiniXMLNode's static GetAttribute, Next and FindChild.
 */
#include "common/xml/MiniXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the string's bytes and length, so embedded zero bytes are decoded too.
MoString Decode(const std::string& bytes) {
    return MiniXMLDecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(MiniXMLDecodeText, ReadsUtf8WithOrWithoutItsMarkAndUtf16AfterItsMark) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // After FF FE, pairs are read low byte first, so 01 AC gives U+AC01; in the five-byte case the
    // odd trailing byte cannot form a code unit and is dropped, leaving only a.
    const Case cases[] = {
        {"\xEF\xBB\xBF\xEA\xB0\x81", u"각"},
        {"a\xC3\xA9", u"a\u00e9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {std::string("\xFF\xFE" "a\0\x01\xAC", 6), u"a\uAC01"},
        {std::string("\xFF\xFE" "a\0b", 5), u"a"},
        // Malformed: each bad lead byte or cut sequence gives one replacement character and
        // never reads past the end.
        {"\xF8\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"x\xEA\xB0", u"x\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"", u""},
    };
    // The input bytes are streamed into the failure message so a failing case shows which one it
    // was.
    for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.text) << c.bytes;
    // A null buffer gives an empty string even when the length is non-zero.
    EXPECT_EQ(MiniXMLDecodeText(nullptr, 4), u"");
}

TEST(MiniXMLDoc, BuildsElementsWithAttributesTextAndChildren) {
    MiniXMLDoc doc;
    ASSERT_TRUE(doc.ParseAll(u"<?xml version=\"1.0\"?>\n<!-- sound table -->\n"
                             u"<sounds count=\"2\" kind=ui>\n  intro text\n"
                             u"  <sound name=\"a b\" file='x.wav' loop=true/>\n"
                             u"  <sound name=\"c\"><extra/></sound>\n</sounds>"));
    EXPECT_EQ(doc.GetError(), nullptr);
    MiniXMLNode& root = doc.Root();
    ASSERT_EQ(root.GetChildCount(), 1u);
    MiniXMLNode* sounds = root.GetChild(0);
    EXPECT_EQ(sounds->GetName(), u"sounds");
    // The element's text is what comes before its first child tag, with leading whitespace dropped
    // but trailing whitespace kept: "\n  intro text\n  " becomes "intro text\n  ".
    EXPECT_EQ(sounds->GetText(), u"intro text\n  ");
    ASSERT_NE(MiniXMLNode::GetAttribute(sounds, u"kind"), nullptr);
    EXPECT_EQ(*MiniXMLNode::GetAttribute(sounds, u"kind"), u"ui");
    EXPECT_EQ(MiniXMLNode::GetAttribute(sounds, u"Kind"), nullptr) << "names compare exactly";
    const MiniXMLNode* first = sounds->GetChild(0);
    EXPECT_EQ(*MiniXMLNode::GetAttribute(first, u"name"), u"a b") << "a quoted value keeps its spaces";
    EXPECT_EQ(*MiniXMLNode::GetAttribute(first, u"file"), u"'x.wav'") << "single quotes make a bare token";
    EXPECT_EQ(*MiniXMLNode::GetAttribute(first, u"loop"), u"true");
    EXPECT_EQ(first->GetChildCount(), 0u);
    EXPECT_EQ(sounds->GetChild(1)->GetChild(0)->GetName(), u"extra");
}

TEST(MiniXMLDoc, DecodesOnlyTheTwoEntities) {
    MiniXMLDoc doc;
    ASSERT_TRUE(doc.ParseAll(u"<t v=\"&lt;&gt;\">1 &lt; 2 &amp; 3</t>"));
    // The &amp; in the text is left as written, while &lt; and &gt; are decoded in both text and
    // attribute values.
    EXPECT_EQ(doc.Root().GetChild(0)->GetText(), u"1 < 2 &amp; 3");
    EXPECT_EQ(*MiniXMLNode::GetAttribute(doc.Root().GetChild(0), u"v"), u"<>");
}

TEST(MiniXMLDoc, ErrorsLeaveTheirMessageAndWhatWasReadBefore) {
    struct Case {
        std::u16string text;
        const char16_t* error;
        bool rootHasChildren;
    };
    // rootHasChildren is true only when an element had already been attached when parsing stopped,
    // as with a in the end-tag cases; attribute errors stop before their element is attached.
    const Case cases[] = {
        {u"<a><b></B></a>", kMiniXMLErrorEndTag, true},
        {u"<a></A>", kMiniXMLErrorEndTag, true},
        {u"hello <a/>", kMiniXMLErrorNotATag, false},
        {u"<a x></a>", kMiniXMLErrorAttribute, false},
        {u"<a x=></a>", kMiniXMLErrorAttribute, false},
        {u"<a x y=\"1\"/>", kMiniXMLErrorAttribute, false},
        {u"<!-- a > b --><r/>", kMiniXMLErrorNotATag, false},
        {u"<a><b/>text</a>", kMiniXMLErrorNotATag, true},
        // Cut texts stop without a message.
        {u"<a><b>", nullptr, true},
        {u"<a", nullptr, false},
        {u"<a>text", nullptr, true},
        {u"<a></a", nullptr, true},
    };
    for (const auto& c : cases) {
        MiniXMLDoc doc;
        // Messages are compared by pointer, so GetError has to return the very kMiniXMLError
        // constant.
        EXPECT_EQ(doc.ParseAll(c.text), c.rootHasChildren) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(doc.GetError(), c.error) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(MiniXMLDoc, TopLevelElementsFollowOneAnotherUntilAZero) {
    MiniXMLDoc doc;
    // The zero character ends the parse, so only a, b and c are read and d is never reached;
    // whitespace between top-level elements is skipped.
    const MoString text = MoString(u"<a/> <b></b>\n<c/>") + u'\0' + u"<d/>";
    ASSERT_TRUE(doc.ParseAll(text));
    EXPECT_EQ(doc.Root().GetChildCount(), 3u);
    MiniXMLDoc empty;
    // A text of only whitespace yields no element and no error.
    EXPECT_FALSE(empty.ParseAll(u"  \n "));
    EXPECT_EQ(empty.GetError(), nullptr);
}

TEST(MiniXMLNode, FindChildWalksChildrenOfOneName) {
    MiniXMLDoc doc;
    ASSERT_TRUE(doc.ParseAll(u"<r><n i=\"1\"/><m/><n i=\"2\"/><m/></r>"));
    MiniXMLNode* r = doc.Root().GetChild(0);
    std::vector<MoString> found;
    // Each further call with the last match returns the next child named n, until the iterator is
    // no longer valid.
    for (MiniXMLIterator it = MiniXMLNode::FindChild(r->Begin(), u"n"); it.IsValid();
         it = MiniXMLNode::FindChild(it, u"n"))
        found.push_back(*MiniXMLNode::GetAttribute(it.Get(), u"i"));
    EXPECT_EQ(found, (std::vector<MoString>{u"1", u"2"}));

    MiniXMLIterator last = MiniXMLNode::FindChild(r->Begin(), u"n");
    last = MiniXMLNode::FindChild(last, u"n");
    ASSERT_TRUE(last.IsValid());
    EXPECT_EQ(last.GetName(), u"n");
    EXPECT_TRUE(MiniXMLNode::FindChild(last, u"n").IsEnded()) << "past the last child of that name";
    // Names compare case-sensitively, so N matches nothing.
    EXPECT_TRUE(MiniXMLNode::FindChild(r->Begin(), u"N").IsEnded());

    MiniXMLIterator it = r->Begin();
    // Counting starts at one for the child Begin already points at; Next returns true three times
    // for four children and then false.
    int count = 1;
    while (MiniXMLNode::Next(it)) ++count;
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(it.IsEnded());
    // An ended iterator has an empty name and stays ended.
    EXPECT_EQ(it.GetName(), u"");
    EXPECT_FALSE(MiniXMLNode::Next(it));
}

TEST(MiniXMLDoc, DeepNestingStopsTheParseWithoutExhaustingTheStack) {
    MoString text;
    // 20000 opening tags are never closed; the parse still reports the attached outer element and
    // sets no message.
    for (int i = 0; i < 20000; ++i) text += u"<a>";
    MiniXMLDoc doc;
    EXPECT_TRUE(doc.ParseAll(text));
    EXPECT_EQ(doc.GetError(), nullptr);
}

}  // namespace
