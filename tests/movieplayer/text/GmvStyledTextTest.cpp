/*
 * Tests GmvStyledText, a document kept as a list of paragraphs, each paragraph ending at a line
 * break. The fixed cases cover how CR, LF and CR-LF become breaks, how removal joins paragraphs
 * and insertion splits them, and format queries over ranges. They also cover styled insert and
 * copy between documents, and the default format dropping its image. A seeded random test then
 * applies inserts, removes and format changes to both a document and a simple per-character model.
 * After every step it checks that paragraphs, texts, formats and format runs agree. In the
 * expected strings, paragraphs are joined by '|' and the last one ends with '$'.
 */
#include "movieplayer/text/GmvStyledText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextImageDesc.h"

namespace {

using texttest::Paragraphs;
using texttest::TextTest;
using texttest::U;

// A document that records its notifications.
class RecordingText : public GmvStyledText {
public:
    // Notes in call order, each followed by a space.
    std::string log;

protected:
    void OnTextInserting(size_t pos, size_t len, const char*) override { Note("ins", pos, len); }
    void OnTextInsertingW(size_t pos, size_t len, const char16_t*) override { Note("insw", pos, len); }
    void OnTextRemoving(size_t pos, size_t len) override { Note("rem", pos, len); }
    // Records the paragraph's id and size, so a test can tell which paragraph a merge dropped.
    void OnParagraphRemoving(const GmvTextParagraph& p) override { Note("para", p.GetId(), p.GetSize()); }

private:
    void Note(const char* what, size_t a, size_t b) {
        log += std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ") ";
    }
};

TEST_F(TextTest, LineBreaksMakeParagraphs) {
    struct Case {
        const char16_t* text;
        ptrdiff_t length;
        bool crlf;
        bool crDocument;
        const char* paragraphs;
    };
    // CR-LF with crlf false is one break, and with crlf true CR and LF each break, leaving an
    // empty paragraph between. A lone CR breaks too. A trailing break leaves an empty last
    // paragraph. The NUL stops the text even though the length is 3. In a CR document, breaks are
    // stored as '\r', and each CR-LF pair still counts once.
    const Case cases[] = {
        {u"a\r\nb", -1, false, false, "a\n|b$"},
        {u"a\r\nb", -1, true, false, "a\n|\n|b$"},
        {u"a\rb", -1, false, false, "a\n|b$"},
        {u"a\n", -1, false, false, "a\n|$"},
        {u"", -1, false, false, "$"},
        {u"a\0b", 3, false, false, "a$"},  // a NUL ends the text whatever the length
        {u"a\nb", -1, false, true, "a\r|b$"},
        {u"a\r\n\r\nb", -1, false, true, "a\r|\r|b$"},
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        doc.SetNewLineIsCR(c.crDocument);
        doc.AppendStringW(c.text, c.length, c.crlf);
        EXPECT_EQ(Paragraphs(doc), c.paragraphs) << texttest::Show(c.text) << " crlf " << c.crlf;
        EXPECT_EQ(doc.GetNewLineStr()[0], c.crDocument ? u'\r' : u'\n');
    }
    // Setting the text sets the CR-LF flag: CR and LF each break.
    GmvStyledText doc;
    doc.SetText("a\r\nb");
    // SetText keeps CR and LF as two breaks, so the length is 4: a, CR, LF, b.
    EXPECT_EQ(Paragraphs(doc), "a\n|\n|b$");
    EXPECT_EQ(doc.GetLength(), 4u);
    doc.SetText("");
    EXPECT_EQ(Paragraphs(doc), "$");
    EXPECT_EQ(doc.GetLength(), 0u);
    // UTF-8 text is decoded; the byte length bounds it.
    doc.SetText("\xEA\xB0\x80x\nyz", 6);
    GWideTextBuffer text;
    doc.GetTextW(&text);
    EXPECT_EQ(std::u16string(text.GetBuffer()), u"\xAC00x\ny");
}

TEST_F(TextTest, RemoveJoinsParagraphs) {
    struct Case {
        size_t index, count;
        const char* paragraphs;
    };
    // Indices in "ab\ncd\nef": a0 b1 \n2 c3 d4 \n5 e6 f7, length 8. For example, {2,5} removes
    // "\ncd\ne" and leaves "abf". Index 8 is the end, so nothing is removed.
    const Case cases[] = {
        {2, 1, "abcd\n|ef$"},      // the break alone: the next paragraph joins
        {1, 3, "ad\n|ef$"},        // across the break
        {3, 3, "ab\n|ef$"},        // a whole paragraph from its start
        {0, 3, "cd\n|ef$"},        // the first paragraph: the second joins it
        {2, 5, "abf$"},            // across two breaks
        {6, 2, "ab\n|cd\n|$"},     // the last paragraph's text
        {0, 100, "$"},
        {8, 1, "ab\n|cd\n|ef$"},  // at the end: nothing
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        doc.SetText("ab\ncd\nef");
        doc.Remove(c.index, c.count);
        EXPECT_EQ(Paragraphs(doc), c.paragraphs) << c.index << "+" << c.count;
        const GmvTextParagraph* last = doc.GetParagraph(doc.GetParagraphCount() - 1);
        // After any removal, the document's length must equal the last paragraph's start plus its
        // length.
        EXPECT_EQ(doc.GetLength(), last->GetStartIndex() + last->GetLength());
    }
    RecordingText doc;
    doc.SetText("ab\ncd");
    const uint32_t secondId = doc.GetParagraph(1)->GetId();
    doc.log.clear();
    doc.Remove(2, 1);
    // The removal note comes before the note for the dropped paragraph. That paragraph is the
    // second one, "cd", reported with size 3.
    EXPECT_EQ(doc.log, "rem(2,1) para(" + std::to_string(secondId) + ",3) ");
    EXPECT_EQ(Paragraphs(doc), "abcd$");
}

TEST_F(TextTest, InsertSplitsAtBreaks) {
    GmvStyledText doc;
    doc.SetText("abcd");
    GmvTextParaFormat centered;
    centered.SetAlignment(GmvTextParaFormat::Align_Center);
    doc.SetParagraphFormat(centered, 0);
    // With crlf false, "X\r\nY" inserts 3 characters (X, one break, Y), which is the returned
    // count. The new paragraph shares the split paragraph's centered format object, so the
    // pointers compare equal.
    EXPECT_EQ(doc.InsertString(u"X\r\nY", 2, -1, false), 3u);
    EXPECT_EQ(Paragraphs(doc), "abX\n|Ycd$");
    EXPECT_EQ(doc.GetParagraph(1)->GetFormat(), doc.GetParagraph(0)->GetFormat());
    EXPECT_EQ(doc.GetParagraph(1)->GetStartIndex(), 4u);
    // An index past the end appends.
    doc.InsertString(u"!", 100);
    EXPECT_EQ(Paragraphs(doc), "abX\n|Ycd!$");
}

// Two paragraphs: "abc\n" bold and left, "def" bold italic and right.
void MakeTwoParagraphs(GmvStyledText& doc) {
    GmvTextCharFormat bold;
    bold.SetBold(true);
    // Italic is set explicitly to false, so it differs from the second paragraph's true rather
    // than being absent.
    bold.SetItalic(false);
    GmvTextParaFormat left;
    left.SetAlignment(GmvTextParaFormat::Align_Left);
    doc.AppendStringW(u"abc\n", -1, false, &bold, &left);
    GmvTextCharFormat boldItalic;
    boldItalic.SetBold(true);
    boldItalic.SetItalic(true);
    GmvTextParaFormat right;
    right.SetAlignment(GmvTextParaFormat::Align_Right);
    doc.AppendStringW(u"def", -1, false, &boldItalic, &right);
}

TEST_F(TextTest, FormatOfARangeAcrossParagraphs) {
    GmvStyledText doc;
    MakeTwoParagraphs(doc);
    ASSERT_EQ(Paragraphs(doc), "abc\n|def$");
    GmvTextCharFormat cf;
    GmvTextParaFormat pf;
    // The range 1..5 covers b, c, the break and d. Bold is true in both formats, so it stays
    // present. Italic differs, so it drops out of the result.
    doc.GetTextFormat(&cf, &pf, 1, 5);
    EXPECT_TRUE(cf.IsPresent(GmvTextCharFormat::Present_Bold));
    EXPECT_TRUE(cf.IsBold());
    EXPECT_FALSE(cf.IsPresent(GmvTextCharFormat::Present_Italic));
    // Only the second paragraph's first character lies in the range.
    EXPECT_TRUE(pf.IsPresent(GmvTextParaFormat::Present_Align));
    EXPECT_EQ(pf.GetAlignment(), GmvTextParaFormat::Align_Right);
    doc.GetTextFormat(&cf, &pf, 0, 5);
    EXPECT_FALSE(pf.IsPresent(GmvTextParaFormat::Present_Align));
    // An empty range reports no properties at all.
    doc.GetTextFormat(&cf, &pf, 3, 3);
    EXPECT_EQ(cf.GetPresentMask(), 0);
    EXPECT_EQ(pf.GetPresentMask(), 0);

    const GmvTextCharFormat* at = nullptr;
    const GmvTextParaFormat* para = nullptr;
    EXPECT_TRUE(doc.GetFormatsAt(4, &at, &para));
    EXPECT_TRUE(at->IsItalic());
    EXPECT_EQ(para->GetAlignment(), GmvTextParaFormat::Align_Right);
    // Index 8 lies past the 7 characters. The call returns false but still sets both pointers to
    // the document defaults.
    EXPECT_FALSE(doc.GetFormatsAt(8, &at, &para));
    EXPECT_EQ(at, doc.GetDefaultCharFormat());
    EXPECT_EQ(para, doc.GetDefaultParaFormat());
}

TEST_F(TextTest, StyledTextInsertsAndCopies) {
    GmvStyledText source;
    MakeTwoParagraphs(source);
    struct Case {
        size_t index, count;
        const char* paragraphs;
        int tailAlign;  // alignment of the paragraph after the first, -1 unset
    };
    // Each case inserts the first count characters of "abc\ndef" at index 2 of "1234\n56", and
    // count 100 is clipped to all 7. When the inserted text holds a break, the paragraph after it
    // takes the source's right alignment. With "ab" alone, no break is inserted and "34\n" stays
    // centered. With "abc\n" the break comes last, and the new "34\n" paragraph keeps center.
    const Case cases[] = {
        {2, 100, "12abc\n|def34\n|56$", GmvTextParaFormat::Align_Right},
        {2, 6, "12abc\n|de34\n|56$", GmvTextParaFormat::Align_Right},
        {2, 2, "12ab34\n|56$", GmvTextParaFormat::Align_Center},
        {2, 4, "12abc\n|34\n|56$", GmvTextParaFormat::Align_Center},
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        GmvTextParaFormat centered;
        centered.SetAlignment(GmvTextParaFormat::Align_Center);
        doc.AppendStringW(u"1234\n56", -1, false, nullptr, &centered);
        doc.InsertStyledText(source, c.index, c.count);
        EXPECT_EQ(Paragraphs(doc), c.paragraphs) << c.count;
        EXPECT_EQ(doc.GetParagraph(0)->GetFormat()->GetAlignment(), GmvTextParaFormat::Align_Center);
        EXPECT_EQ(int(doc.GetParagraph(1)->GetFormat()->GetAlignment()), c.tailAlign) << c.count;
        const GmvTextCharFormat* f = nullptr;
        // Index 3 is the inserted 'b', which keeps the source's bold.
        doc.GetFormatsAt(3, &f, nullptr);
        EXPECT_TRUE(f->IsBold());
    }
    // Inserting at a paragraph's start gives it the source paragraph's format.
    GmvStyledText doc;
    doc.SetText("xy");
    doc.InsertStyledText(source, 0, 2);
    EXPECT_EQ(Paragraphs(doc), "abxy$");
    EXPECT_EQ(doc.GetParagraph(0)->GetFormat()->GetAlignment(), GmvTextParaFormat::Align_Left);

    GmvStyledText copy;
    // The arguments are a start and an end index, end excluded. So 1..5 copies "bc\nd", and 1..4
    // copies "bc\n" plus an empty paragraph that keeps the left alignment.
    source.CopyStyledText(&copy, 1, 5);
    EXPECT_EQ(Paragraphs(copy), "bc\n|d$");
    source.CopyStyledText(&copy, 1, 4);
    EXPECT_EQ(Paragraphs(copy), "bc\n|$");
    EXPECT_EQ(copy.GetParagraph(1)->GetFormat()->GetAlignment(), GmvTextParaFormat::Align_Left);
    // Copies from index 4 to the end into a new document. The new document uses the source's
    // allocator, and the caller must Release it.
    GmvStyledText* made = source.CopyStyledText(4);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Paragraphs(*made), "def$");
    EXPECT_EQ(made->GetAllocator(), source.GetAllocator());
    made->Release();
}

TEST_F(TextTest, DefaultCharFormatNeverHoldsAPicture) {
    GmvStyledText doc;
    GmvTextImageDesc* image = new GmvTextImageDesc();
    GmvTextCharFormat f;
    f.SetBold(true);
    f.SetImageDesc(image);
    doc.SetDefaultCharFormat(f);
    // The default format drops the image pointer but keeps the CarriesImage flag and the other
    // properties.
    EXPECT_EQ(doc.GetDefaultCharFormat()->GetImageDesc(), nullptr);
    EXPECT_TRUE(doc.GetDefaultCharFormat()->CarriesImage());
    EXPECT_TRUE(doc.GetDefaultCharFormat()->IsBold());
    EXPECT_EQ(image->GetRefCount(), 2);
    image->Release();
}

// ---- Seeded random edits against a per-character model --------------------------------

struct ModelChar {
    char16_t c;
    GmvTextCharFormat format;
    // Only meaningful when c is a break.
    GmvTextParaFormat next;  // on a break: the format of the paragraph it starts
};

struct Model {
    // Format of the paragraph before the first break.
    GmvTextParaFormat first;
    std::vector<ModelChar> chars;

    // The paragraph holding an index: its first character's position and its format.
    GmvTextParaFormat* Holding(size_t index, size_t* start, size_t* size) {
        // Only breaks before index switch paragraphs, so a break belongs to the paragraph it ends.
        // Size counts that break, but the last paragraph has none. For example, in "ab\ncd", index
        // 2 gives start 0 and size 3, and index 3 gives start 3 and size 2.
        GmvTextParaFormat* f = &first;
        *start = 0;
        for (size_t i = 0; i < chars.size() && i < index; ++i)
            if (chars[i].c == '\n') {
                f = &chars[i].next;
                *start = i + 1;
            }
        size_t e = *start;
        while (e < chars.size() && chars[e].c != '\n') ++e;
        *size = e < chars.size() ? e - *start + 1 : e - *start;
        return f;
    }
};

class StyledTextModelTest : public TextTest {
protected:
    // Walks the model, closing a paragraph at each break and at the end. Each paragraph's length,
    // start, terminating-null flag, text, format and runs must match. The paragraph format then
    // advances to the closing break's next. Last, every character's format is checked through
    // GetFormatsAt.
    void Check(const GmvStyledText& doc, const Model& m, const std::string& where) {
        ASSERT_EQ(doc.GetLength(), m.chars.size()) << where;
        size_t para = 0, start = 0;
        const GmvTextParaFormat* pf = &m.first;
        for (size_t i = 0; i <= m.chars.size(); ++i) {
            const bool end = i == m.chars.size();
            if (!end && m.chars[i].c != '\n') continue;
            ASSERT_LT(para, doc.GetParagraphCount()) << where;
            const GmvTextParagraph& p = *doc.GetParagraph(para);
            const size_t n = end ? i - start : i - start + 1;
            ASSERT_EQ(p.GetLength(), n) << where << " paragraph " << para;
            ASSERT_EQ(p.GetStartIndex(), start) << where;
            ASSERT_EQ(p.HasTermNull(), end) << where;
            for (size_t k = 0; k < n; ++k) ASSERT_EQ(p.GetText()[k], m.chars[start + k].c) << where;
            ASSERT_TRUE(*p.GetFormat() == *pf) << where << " paragraph format " << para;
            CheckRuns(doc, p, where);
            if (!end) pf = &m.chars[i].next;
            ++para;
            start = i + 1;
        }
        ASSERT_EQ(para, doc.GetParagraphCount()) << where;
        for (size_t i = 0; i < m.chars.size(); ++i) {
            const GmvTextCharFormat* f = nullptr;
            doc.GetFormatsAt(i, &f, nullptr);
            ASSERT_TRUE(*f == m.chars[i].format) << where << " character " << i;
        }
    }
    // Runs must be non-empty, lie inside the paragraph, and be in order without overlap. Their
    // formats must be shared ones held by the document's allocator. Two touching runs with the
    // same format pointer mean a missed merge.
    void CheckRuns(const GmvStyledText& doc, const GmvTextParagraph& p, const std::string& where) {
        const GmvTextFormatRunArray& runs = p.GetRuns();
        const GmvTextAllocator* alloc = const_cast<GmvStyledText&>(doc).GetAllocator();
        for (size_t r = 0; r < runs.GetCount(); ++r) {
            ASSERT_GT(runs[r].Length, 0u) << where;
            ASSERT_LE(runs[r].GetEnd(), p.GetSize()) << where;
            ASSERT_TRUE(alloc->GetCharFormats().Holds(runs[r].Format)) << where << " unshared run format";
            if (r > 0) {
                ASSERT_LE(runs[r - 1].GetEnd(), runs[r].GetStart()) << where;
                ASSERT_FALSE(runs[r - 1].GetEnd() == runs[r].GetStart() && runs[r - 1].Format == runs[r].Format)
                    << where << " equal neighbours not joined";
            }
        }
    }
};

TEST_F(StyledTextModelTest, RandomEditsMatchAPerCharacterModel) {
    // Whole formats for new text, partial ones for range changes.
    std::vector<GmvTextCharFormat> whole(3), partial(3);
    const char* faces[] = {"Arial", "Gulim", "Batang"};
    for (int i = 0; i < 3; ++i) {
        whole[i].InitDefaults();
        whole[i].SetFontName(faces[i]);
        // Gives three distinct colors: 0x010203, 0x020406, 0x030609.
        whole[i].SetColor(0x010203u * uint32_t(i + 1));
    }
    partial[0].SetBold(true);
    partial[1].SetItalic(true);
    partial[1].SetColor(0xFF0000);
    partial[2].SetFontName("arial");
    std::vector<GmvTextParaFormat> paraWhole(2), paraPartial(3);
    paraWhole[0].InitDefaults();
    paraWhole[1].InitDefaults();
    paraWhole[1].SetAlignment(GmvTextParaFormat::Align_Center);
    paraPartial[0].SetIndent(12);
    paraPartial[1].SetBullet(true);
    const uint32_t stops[] = {5, 50};
    paraPartial[2].SetTabStops(stops, 2);
    // pick(7) skips the array's terminating null. CR and LF are included so inserts create breaks.
    const char16_t alphabet[] = u"abcde\n\r";

    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        GmvStyledText doc;
        Model m;
        doc.AppendStringW(u"hello\nworld", -1, false, &whole[0], &paraWhole[0]);
        m.first = paraWhole[0];
        for (char16_t c : std::u16string(u"hello\nworld")) m.chars.push_back({c, whole[0], paraWhole[0]});
        Check(doc, m, "start");
        // Check uses ASSERT inside a helper, which only returns from the helper. So the loop stops
        // on HasFatalFailure to avoid piling up errors after a mismatch.
        for (int step = 0; step < 60 && !HasFatalFailure(); ++step) {
            const size_t length = m.chars.size();
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            switch (pick(4)) {
            case 0: {  // insert
                std::u16string text;
                for (size_t n = 1 + pick(6); n > 0; --n) text += alphabet[pick(7)];
                const bool crlf = pick(2) != 0;
                // The index can reach length+1, past the end. The model clamps it to length, as
                // the document does by appending.
                const size_t index = pick(length + 2);
                const size_t cf = pick(3), pf = pick(2);
                doc.InsertString(text.c_str(), index, ptrdiff_t(text.size()), crlf, &whole[cf], &paraWhole[pf]);
                std::u16string norm;
                for (size_t i = 0; i < text.size(); ++i) {
                    // Mirrors the document's break rules: with crlf false a CR-LF pair becomes one
                    // break, and every other CR becomes LF.
                    if (!crlf && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
                    norm += text[i] == '\r' ? u'\n' : text[i];
                }
                const size_t at = index > length ? length : index;
                size_t start = 0, size = 0;
                GmvTextParaFormat* holder = m.Holding(at, &start, &size);
                // An empty paragraph, or one holding only a break, takes the inserted paragraph
                // format. The holder is updated before the new characters copy it, so any break
                // they contain passes the same format to the paragraph it starts.
                if (size == 0 || (size == 1 && m.chars[start].c == '\n')) *holder = paraWhole[pf];
                std::vector<ModelChar> add;
                for (char16_t c : norm) add.push_back({c, whole[cf], *holder});
                m.chars.insert(m.chars.begin() + ptrdiff_t(at), add.begin(), add.end());
                break;
            }
            case 1: {  // remove
                // The index can equal the length, where the model removes nothing. The count is
                // clipped to the characters left.
                const size_t index = pick(length + 1);
                const size_t count = pick(8);
                doc.Remove(index, count);
                if (index < length) {
                    const size_t n = count < length - index ? count : length - index;
                    m.chars.erase(m.chars.begin() + ptrdiff_t(index), m.chars.begin() + ptrdiff_t(index + n));
                }
                break;
            }
            case 2: {  // character format over a range
                const size_t a = pick(length + 1), b = pick(length + 1);
                const size_t s = a < b ? a : b, e = a < b ? b : a;
                const size_t k = pick(3);
                // The range is [s, e). Each character in it gets the partial format merged over
                // its own.
                doc.SetTextFormat(partial[k], s, e);
                for (size_t i = s; i < e; ++i) m.chars[i].format = m.chars[i].format.Merge(partial[k]);
                break;
            }
            default: {  // paragraph format over a range
                const size_t a = pick(length + 1), b = pick(length + 1);
                const size_t s = a < b ? a : b;
                // About one time in four, the end is npos, which reaches every later paragraph.
                const size_t e = pick(4) == 0 ? GmvStyledText::npos : (a < b ? b : a);
                const size_t k = pick(3);
                doc.SetParagraphFormat(paraPartial[k], s, e);
                // Only paragraphs that start inside [s, e) change: the first one when s is 0, and
                // others through the break before them. For example, s=4 and e=5 on "hello\nworld"
                // changes nothing, because the second paragraph starts at 6.
                if (s == 0 && e > 0) m.first = m.first.Merge(paraPartial[k]);
                for (size_t i = 0; i < m.chars.size(); ++i)
                    if (m.chars[i].c == '\n' && i + 1 >= s && i + 1 < e)
                        m.chars[i].next = m.chars[i].next.Merge(paraPartial[k]);
                break;
            }
            }
            Check(doc, m, where);
        }
    }
}

}  // namespace
