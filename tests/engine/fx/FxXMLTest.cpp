/*
 * Tests the effect definition reader. FxXMLDecodeText turns UTF-8 bytes (with or without the mark)
 * or UTF-16LE bytes into a MoString, FxXMLDoc::ParseText builds an element tree from that string,
 * and fxxmltool::DumpElements prints the tree as the listing the cases compare against. The cases
 * cover what the grammar accepts, the parser's three error messages, the circular sibling list,
 * and trees that keep their texts after the source is gone. They also cover partial trees kept
 * after a failure, how damaged byte sequences are decoded, and cut or over-deep inputs that fail
 * with no message.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/fx/FxXMLDecodeText.h"
#include "engine/fx/FxXMLDoc.h"
#include "fxxmltool/FxXmlTool.h"
#include "platform/text/Unicode.h"

namespace {

// FxXMLDecodeText picks the encoding from the leading bytes, as the Decoding cases show for the FF
// FE and EF BB BF marks.
MoString Decode(const std::string& bytes) {
    return FxXMLDecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Parses UTF-8 bytes; the listing of what was read, or "failed: " and the message.
std::string Read(const std::string& bytes) {
    const MoString text = Decode(bytes);
    FxXMLDoc doc;
    if (!doc.ParseText(text.c_str()))
        return doc.GetError() ? "failed: " + plat::Utf16ToUtf8Lossy(doc.GetError()) : "failed";
    // The listing has one line per element: its name, its attributes in order, then its text
    // quoted, with children indented two spaces per level.
    return fxxmltool::DumpElements(doc);
}

// These are the parser's three messages, compared whole. They are given for text where an element
// must begin, for a broken attribute, and for an end tag that does not match its start tag.
const std::string kNotATag = "failed: 엘리먼트는 태그로 시작해야 합니다.";
const std::string kAttribute = "failed: 속성과 속성값 정의가 올바르지 않거나 값이 지정되어 있지 않습니다.";
const std::string kEndTag = "failed: 시작태그와 종료태그가 일치하지 않습니다.";

struct ParseCase {
    const char* what;
    std::string text;
    std::string expected;
};

// Only &lt; and &gt; are decoded, while &amp; and &quot; stay as written. A quoted value ends at
// the next double quote, because backslash escapes nothing, and the listing shows each kept
// backslash doubled.
TEST(FxXML, Parses) {
    const ParseCase cases[] = {
        {"a declaration and a comment before the root leave no trace",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- the effect's bones -->\n"
         "<BoneFileName EffectName=\"Fire\" MeshNodeName=\"Bip01\">fire.mbf</BoneFileName>\n",
         "BoneFileName EffectName=\"Fire\" MeshNodeName=\"Bip01\" \"fire.mbf\"\n"},
        {"the two entities, in values and texts; no other",
         "<a v=\"&lt;b&gt;\" w=\"&amp;\" x=&lt;>1 &lt; 2 &quot;</a>",
         "a v=\"<b>\" w=\"&amp;\" x=\"<\" \"1 < 2 &quot;\"\n"},
        {"attributes in document order, duplicates kept, bare values",
         "<a x=\"1\" y=2 x = \"3\" z=\"\"/>", "a x=\"1\" y=\"2\" x=\"3\" z=\"\"\n"},
        {"quotes take no escapes; single quotes are plain characters",
         "<a p=\"c:\\fx\\\" q='s'/>", "a p=\"c:\\\\fx\\\\\" q=\"'s'\"\n"},
        {"text keeps its blanks and comes only before the first child",
         "<r>  hi there\n<c/>\n  <d k=\"v\"></d>\n</r>", "r \"  hi there\\n\"\n  c\n  d k=\"v\"\n"},
        {"comments and declarations inside an element are passed over",
         "<r><!-- one --><a/><?pi x?><b/></r>", "r\n  a\n  b\n"},
        {"several top-level elements", "<a/>\n<b></b>\n", "a\nb\n"},
        {"an end tag differing in letter case", "<Effect></effect>", kEndTag},
        {"another end tag", "<a><b></a></b>", kEndTag},
        {"text after a child", "<a>text<b/>more</a>", kNotATag},
        {"text after a child, none before", "<a><b/>more</a>", kNotATag},
        {"text before the root", "junk<a/>", kNotATag},
        {"a missing value", "<a b=>", kAttribute},
        {"a missing \"=\"", "<a b>", kAttribute},
        {"a name where \"=\" belongs", "<a b c=\"1\">", kAttribute},
        {"\"/\" where a value belongs", "<a b=/>", kAttribute},
        {"a quoted value running past its tag", "<a b=\"1>2\"/>", kAttribute},
        {"nothing but blanks", " \n\t ", "failed"},
        {"trailing text without a tag", "<a/>trailing", "failed"},
    };
    // A text of nothing but blanks, and text after the last top-level element, fail without a
    // message. Malformed tags fail with one of the three messages.
    for (const ParseCase& c : cases) EXPECT_EQ(Read(c.text), c.expected) << c.what;
}

TEST(FxXML, AttributesChildrenAndTheCircularSiblingList) {
    const MoString text = Decode("<r a=\"1\" a=\"2\" b=\"3\"><x/><y/><z/></r>");
    FxXMLDoc doc;
    ASSERT_TRUE(doc.ParseText(text.c_str()));
    const FxXMLNode* r = doc.GetFirstChild();
    ASSERT_NE(r, nullptr);
    // There is only one top-level element, so NextChild of the root is null.
    EXPECT_EQ(doc.NextChild(r), nullptr);
    ASSERT_NE(FxXMLNode::GetAttribute(r, u"a"), nullptr);
    // Of the duplicate attributes, the lookup returns the first one.
    EXPECT_EQ(*FxXMLNode::GetAttribute(r, u"a"), u"1");
    EXPECT_EQ(*FxXMLNode::GetAttribute(r, u"b"), u"3");
    EXPECT_EQ(FxXMLNode::GetAttribute(r, u"B"), nullptr) << "names compare exactly";
    EXPECT_EQ(FxXMLNode::GetAttribute(nullptr, u"a"), nullptr);
    const FxXMLNode* x = r->GetFirstChild();
    ASSERT_NE(x, nullptr);
    // The siblings form a circle: the first child's previous sibling is the last one, z, and z's
    // next sibling wraps back to x.
    const FxXMLNode* z = x->GetPrevSibling();
    EXPECT_EQ(z->GetName(), u"z");
    EXPECT_EQ(z->GetNextSibling(), x);
    std::u16string walk;
    // NextChild stops after the last child instead of following the circle back to the first.
    for (const FxXMLNode* c = r->GetFirstChild(); c; c = r->NextChild(c)) walk += c->GetName();
    EXPECT_EQ(walk, u"xyz");
    doc.Clear();
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
}

// The names, values and texts belong to the document: the caller frees the decoded text
// right after parsing, as the effect resources do.
TEST(FxXML, TheTreeKeepsItsTextsAfterTheParsedTextIsGone) {
    FxXMLDoc doc;
    {
        MoString text = Decode("<EffectDefine Name=\"Flame of the gate\" Note=\"&lt;lit&gt;\">burning &lt;bright&gt;"
                               "<Mesh File=\"fire_gate.mmf\"/></EffectDefine>");
        ASSERT_TRUE(doc.ParseText(text.c_str()));
        // Overwriting the decoded text in place shows that the tree holds its own copies of names,
        // values and texts.
        text.assign(text.size(), u'#');
    }
    EXPECT_EQ(fxxmltool::DumpElements(doc),
              "EffectDefine Name=\"Flame of the gate\" Note=\"<lit>\" \"burning <bright>\"\n"
              "  Mesh File=\"fire_gate.mmf\"\n");
    // A second parse into the same document after Clear reads afresh.
    doc.Clear();
    const MoString again = Decode("<a b=\"c\"/>");
    ASSERT_TRUE(doc.ParseText(again.c_str()));
    EXPECT_EQ(fxxmltool::DumpElements(doc), "a b=\"c\"\n");
}

TEST(FxXML, AFailureKeepsTheElementsAppendedBeforeIt) {
    const MoString text = Decode("<a><b/><c></C></a>");
    FxXMLDoc doc;
    // The end tag "</C>" differs from "<c>" only in case, so the parse fails, yet a, b and c, the
    // element whose end tag failed, stay in the tree, and HasFailed reports the failure.
    EXPECT_FALSE(doc.ParseText(text.c_str()));
    EXPECT_TRUE(doc.HasFailed());
    EXPECT_EQ(fxxmltool::DumpElements(doc), "a\n  b\n  c\n");
}

TEST(FxXML, UTF8WithAndWithoutTheMarkAndUTF16LEGiveTheSameTree) {
    const std::u16string text = u"<Effect Name=\"불꽃 \U0001F525\">\n  <Mesh File=\"검.mmf\">날</Mesh>\n</Effect>\n";
    const std::string utf8 = plat::Utf16ToUtf8(text).value();
    // The UTF-16LE form is written low byte first after the mark. The supplementary-plane
    // character is already two units in the u16string.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : text) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    const std::string expected = "Effect Name=\"불꽃 \U0001F525\"\n  Mesh File=\"검.mmf\" \"날\"\n";
    EXPECT_EQ(Read(utf8), expected);
    EXPECT_EQ(Read("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(Read(utf16), expected);
}

TEST(FxXML, Decoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    // A sequence cut off by the end of the input is dropped with no replacement. A broken sequence
    // inside the text becomes one U+FFFD per byte it spoils, two for the overlong C0 80. UTF-16LE
    // drops an odd last byte but keeps zero units.
    const Case cases[] = {
        {"a four-byte sequence becomes a surrogate pair", "A\xF0\x9F\x98\x80", u"A\xD83D\xDE00"},
        {"a continuation byte in lead position", "A\x80" "B", u"A\xFFFD" "B"},
        {"a byte above 0xF7 in lead position", "\xF8\xFF" "B", u"\xFFFD\xFFFD" "B"},
        {"a sequence cut by the end ends the text", "AB\xEA\xB0", u"AB"},
        {"a four-byte sequence cut after three", "A\xF0\x9F\x98", u"A"},
        {"a lead byte followed by no continuation", "\xEA" "AB", u"\xFFFD" "AB"},
        {"an overlong form", "\xC0\x80" "A", u"\xFFFD\xFFFD" "A"},
        {"the mark is passed over", "\xEF\xBB\xBF" "A", u"A"},
        {"UTF-16LE with an odd last byte", std::string("\xFF\xFE" "A\0B\0C", 7), u"AB"},
        {"UTF-16LE with a zero unit keeps it", std::string("\xFF\xFE" "A\0\0\0B\0", 8), std::u16string(u"A\0B", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.text) << c.what;
}

TEST(FxXML, InputCutAnywhereFailsCleanly) {
    const std::string whole = "<Effect Name=\"불꽃\">\n  <Mesh File=\"a.mmf\" Scale=1.5/>\n</Effect>";
    ASSERT_EQ(Read(whole), "Effect Name=\"불꽃\"\n  Mesh File=\"a.mmf\" Scale=\"1.5\"\n");
    // Every shorter prefix ends inside a tag, a quoted value, an element or a character.
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_EQ(Read(whole.substr(0, n)), "failed") << n;

    // In the last case the decoder drops the cut character at the end, leaving "<a/>", which
    // parses.
    const ParseCase named[] = {
        {"inside a tag", "<Effect Na", "failed"},
        {"inside a quoted value", "<Effect Name=\"bu", "failed"},
        {"after a start tag", "<Effect Name=\"x\">\n  <Mesh/>", "failed"},
        {"inside an end tag", "<Effect></Eff", "failed"},
        {"inside a multi-byte character of a text", "<a>\xEB\x82", "failed"},
        {"a multi-byte character cut after a whole element", "<a/>\xEB\x82", "a\n"},
    };
    for (const ParseCase& c : named) EXPECT_EQ(Read(c.text), c.expected) << c.what;
}

TEST(FxXML, NestingDeeperThanTheLimitFailsLikeACutText) {
    const auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    // kMaxDepth levels still parse, and the listing starts with the outer e and its child indented
    // under it.
    const std::string deepest = Read(nested(FxXMLNode::kMaxDepth));
    EXPECT_EQ(deepest.substr(0, 5), "e\n  e");
    // One level more fails without a message, just like a cut text, and 100000 levels fail the
    // same way.
    EXPECT_EQ(Read(nested(FxXMLNode::kMaxDepth + 1)), "failed");
    EXPECT_EQ(Read(nested(100000)), "failed");
}

}  // namespace
