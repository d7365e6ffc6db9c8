/*
 * Tests the kernel's text support. It covers the UTF-8 decoder and encoder on malformed, truncated
 * and long sequences, the GString operations (length, the single-byte flag, substrings, removal,
 * appending, case mapping, HTML escaping, hashing and comparison) and strings that keep their text
 * in a chosen heap. It also covers the growable and wide text buffers, and number parsing that
 * ignores the locale. Several tests size buffers exactly so that a sanitizer reports any read past
 * the bytes given.
 */
#include "movieplayer/kernel/GString.h"

#include <gtest/gtest.h>

#include <memory>

#include <clocale>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GUtf8.h"

namespace {

using kerneltest::Desc;
using kerneltest::KernelTest;

// Decodes at most n bytes. A decoded 0 is kept in the result and ends the loop, so a NUL inside a
// sequence shows up as a trailing 0.
std::vector<uint32_t> DecodeAll(const char* text, size_t n) {
    std::vector<uint32_t> out;
    const char* p = text;
    while (p < text + n) {
        const uint32_t c = GUtf8::DecodeNextChar(&p);
        out.push_back(c);
        if (c == 0) break;
    }
    return out;
}

TEST(GmvUpperCaseCode, OnlyTheAsciiLettersChange) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'`', '`'}, {'{', '{'}, {'0', '0'}, {0xE9, 0xE9}, {0x3B1, 0x3B1},
    };
    // Only 'a' to 'z' map. The neighbours '`' and '{' and code points above 0x7F come back
    // unchanged.
    for (const auto& [code, upper] : cases) EXPECT_EQ(Gmv_UpperCaseCode(code), upper) << code;
}

TEST(GUtf8, MalformedSequencesReadAsReplacement) {
    struct Case {
        const char* bytes;
        size_t n;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"\xC3\x28", 2, {0xFFFD, 0x28}},                    // bad continuation, read again
        {"\xE0\x80\x80", 3, {0xFFFD}},                      // overlong
        {"\xED\xA0\x80", 3, {0xFFFD}},                      // a surrogate
        {"\xEF\xBF\xBE", 3, {0xFFFD}},                      // U+FFFE
        {"\xEF\xBF\xBF", 3, {0xFFFD}},                      // U+FFFF
        {"\xE2\x82\0", 3, {0}},                             // cut by NUL
        {"\xFE" "A", 2, {0xFFFD, 'A'}},                     // no such lead byte
        {"\x80" "A", 2, {0xFFFD, 'A'}},
        {"\xC2\xA9", 2, {0xA9}},
        {"\xE2\x82\xAC", 3, {0x20AC}},
        {"\xF0\x9F\x98\x80", 4, {0x1F600}},
        {"\xF8\x88\x80\x80\x80", 5, {0x200000}},            // five bytes
        {"\xFC\x84\x80\x80\x80\x80", 6, {0x4000000}},       // six bytes
        {"\xFC\x80\x80\x80\x80\xBF", 6, {0xFFFD}},          // six bytes, overlong
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.bytes, c.n), c.expected) << c.bytes;
}

TEST(GUtf8, DecodeBytesStaysWithinTheBytesGiven) {
    struct Case {
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"plain ascii text", u"plain ascii text"},
        {"caf\xC3\xA9 \xEA\xB0\x80\xEA\xB0\x81", u"caf\xE9 \xAC00\xAC01"},
        {"ends cut \xEA\xB0", u"ends cut "},  // a sequence cut off by the end ends the text
        {"0123456789\xF0\x9F\x98\x80", u"0123456789\xFFFD"},  // beyond 16 bits
        {std::string("a\0b", 3), u"a"},
        {"\xFF", u"\xFFFD"},
        {"", u""},
    };
    for (const Case& c : cases) {
        // Exactly sized, no terminator: the sanitizers catch a read past the bytes.
        std::unique_ptr<char[]> bytes(new char[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        // One slot beyond the input size, prefilled with '?', so checking out[n] proves that
        // DecodeBytes wrote a terminator.
        std::vector<char16_t> out(c.bytes.size() + 1, u'?');
        const size_t n = GUtf8::DecodeBytes(out.data(), bytes.get(), c.bytes.size());
        EXPECT_EQ(std::u16string(out.data(), n), c.expected) << c.bytes;
        EXPECT_EQ(out[n], 0);
    }
}

TEST(GUtf8, EncodesOneToSixBytes) {
    // Each value needs exactly i + 1 bytes, so each length from one to six is checked once.
    const uint32_t points[] = {0x41, 0x7FF, 0xFFF0, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};
    for (size_t i = 0; i < 6; ++i) {
        char buf[8] = {};
        size_t n = 0;
        GUtf8::EncodeChar(buf, &n, points[i]);
        EXPECT_EQ(n, i + 1);
        EXPECT_EQ(GUtf8::GetEncodedCharSize(points[i]), i + 1);
        const char* p = buf;
        EXPECT_EQ(GUtf8::DecodeNextChar(&p), points[i]);
    }
    size_t n = 0;
    char buf[8];
    // A value with the top bit set has no encoding, so nothing is written and n stays 0.
    GUtf8::EncodeChar(buf, &n, 0x80000000u);
    EXPECT_EQ(n, 0u);
    char16_t wide[8];
    EXPECT_EQ(GUtf8::DecodeString(wide, "a\xF0\x9F\x98\x80" "b"), 3u);
    EXPECT_EQ(wide[1], 0xFFFD) << "beyond 16 bits";
    EXPECT_EQ(GUtf8::GetLength("h\xC3\xA9llo"), 5u);
    // Character index 2 lies at byte 3, because character 1 takes two bytes.
    EXPECT_EQ(GUtf8::GetByteIndex(2, "h\xC3\xA9llo"), 3u);
    char out[16];
    GUtf8::EncodeString(out, u"\u00e9t\u00e9");
    EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
    // A limit of 0 still leaves an empty terminated string.
    GUtf8::EncodeString(out, u"abc", 0);
    EXPECT_STREQ(out, "");
}

// Random bytes through the decoder and the text operations: every call must stay inside
// the bytes given.
TEST_F(KernelTest, RandomBytesThroughDecodingCaseMappingAndUnescaping) {
    std::mt19937 rng(77);
    for (int round = 0; round < 2000; ++round) {
        const size_t n = rng() % 40;
        std::string bytes(n, 0);
        // About one byte in four is '&', so the unescaper often meets partial or unknown entities.
        for (auto& b : bytes) b = char(rng() % 4 == 0 ? '&' : rng());
        std::vector<char> heapCopy(bytes.begin(), bytes.end());
        // The terminator sits right after the n random bytes, so any decoder overrun lands outside
        // the vector's data.
        heapCopy.push_back(0);
        const char* p = heapCopy.data();
        size_t steps = 0;
        while (GUtf8::DecodeNextChar(&p) != 0) ASSERT_LE(++steps, n);
        ASSERT_LE(size_t(p - heapCopy.data()), n);
        GString s(heapCopy.data());
        GString upper = s.ToUpper();
        GString lower = upper.ToLower();
        EXPECT_LE(lower.GetLength(), s.GetLength() + 1);
        GString unescaped;
        GString::UnescapeHtmlText(heapCopy.data(), n, &unescaped);
        // Each input byte may unescape to at most three output bytes.
        EXPECT_LE(unescaped.GetSize(), 3 * n);
        GString escaped;
        GString::EscapeHtmlText(heapCopy.data(), n, &escaped);
        GString back;
        GString::UnescapeHtmlText(escaped.ToCStr(), escaped.GetSize(), &back);
        GString decoded;  // what escaping sees: the text decoded and encoded again
        for (const char* q = heapCopy.data(); uint32_t c = GUtf8::DecodeNextChar(&q);) decoded.AppendChar(c);
        // Escaping works on decoded characters, so unescaping the result must give the
        // decoded-and-reencoded text, not the raw bytes.
        EXPECT_TRUE(back.Equals(decoded)) << round;
    }
}

TEST_F(KernelTest, LengthCountsCharactersAndMarksSingleByteText) {
    GString accented("h\xC3\xA9llo");
    EXPECT_EQ(accented.GetLength(), 5u);
    EXPECT_FALSE(accented.IsSingleByte());
    GString plain("hello");
    // The single-byte flag is only set once GetLength has counted the characters, so it is still
    // false here and true after the count.
    EXPECT_FALSE(plain.IsSingleByte());
    EXPECT_EQ(plain.GetLength(), 5u);
    EXPECT_TRUE(plain.IsSingleByte());
    EXPECT_EQ(plain.GetCharAt(1), uint32_t('e'));
    // An index at or past the end reads as 0.
    EXPECT_EQ(plain.GetCharAt(5), 0u);
    EXPECT_EQ(accented.GetCharAt(1), 0xE9u);
    EXPECT_EQ(GString().GetLength(), 0u);
    EXPECT_TRUE(GString().IsSingleByte()) << "the shared empty record";
}

TEST_F(KernelTest, SubstringsAndRemovals) {
    GString s("h\xC3\xA9llo world");
    // Substring takes character indices with an exclusive end. An empty or reversed range gives an
    // empty string, and an end past the text is clamped.
    EXPECT_TRUE(s.Substring(2, 2).IsEmpty());
    EXPECT_TRUE(s.Substring(5, 3).IsEmpty());
    EXPECT_TRUE(s.Substring(1, 4).EqualsCStr("\xC3\xA9ll"));
    EXPECT_TRUE(s.Substring(6, 99).EqualsCStr("world"));
    EXPECT_TRUE(s.Substring(20, 30).IsEmpty());
    GString t(s);
    // RemoveChars takes a start and a count. Removing three characters from index 1 drops the
    // two-byte character and both 'l's, leaving "ho world".
    t.RemoveChars(1, 3);
    EXPECT_TRUE(t.EqualsCStr("ho world"));
    t.RemoveChars(3, 100);
    EXPECT_TRUE(t.EqualsCStr("ho "));
    // A start beyond the end removes nothing.
    t.RemoveChars(10, 1);
    EXPECT_TRUE(t.EqualsCStr("ho "));
}

// An object in a heap whose string keeps its text in that heap.
struct HeapObject {
    int id = 1;
    GStringLH name;
};

TEST_F(KernelTest, LocalStringsKeepTheirTextInTheObjectsHeap) {
    GMemoryHeap* heap = Global()->CreateChildHeap("objects", Desc(0, 16, 0x4000, 0, 0x40000));
    // The object is placed in the child heap, so its GStringLH member finds that heap from its own
    // address.
    auto* obj = new (heap->Alloc(sizeof(HeapObject))) HeapObject;
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(&obj->name), heap);
    EXPECT_EQ(obj->name.GetHeap(), heap);
    obj->name.AssignCStr("abc\xC3\xA9" "def");
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(obj->name.ToCStr()), heap);
    obj->name.RemoveChars(2, 3);
    EXPECT_TRUE(obj->name.EqualsCStr("abef"));
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(obj->name.ToCStr()), heap);
    // From a global string: the text is copied into the object's heap.
    GString global("from global");
    // Assigning from a global string copies the text into the object's heap instead of sharing it.
    obj->name = global;
    EXPECT_NE(obj->name.ToCStr(), global.ToCStr());
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(obj->name.ToCStr()), heap);
    EXPECT_EQ(obj->name.GetTag(), GString::Tag_Local);
    // Back into a global string: copied again; between two global strings: shared.
    GString back(obj->name);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(back.ToCStr()), Global());
    GString shared(back);
    EXPECT_EQ(shared.ToCStr(), back.ToCStr());
    // Copying between two global strings shares one record, so its count is 2.
    EXPECT_EQ(back.GetDataDesc()->RefCount.load(), 2);
    // The object was placed by hand, so it is destroyed and freed by hand. Used space drops to 0
    // only if the string freed its text into the child heap.
    obj->~HeapObject();
    GMemoryHeap::FreeBlock(obj);
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    heap->Release();
}

TEST_F(KernelTest, NamedHeapStrings) {
    GMemoryHeap* heap = Global()->CreateChildHeap("named", Desc(0, 16, 0x4000, 0, 0x40000));
    GStringDH a(heap);
    a = GString("text");
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(a.ToCStr()), heap);
    // A null heap means the source string's heap. Both strings then live in the same heap and
    // share the text.
    GStringDH b(a, nullptr);  // the other's heap
    EXPECT_EQ(b.ToCStr(), a.ToCStr()) << "same heap: shared";
    GStringDH c(a, Global());
    EXPECT_NE(c.ToCStr(), a.ToCStr());
    // a and b hold text in the child heap and are emptied before it is released. c's text is in
    // the global heap.
    a.Clear();
    b.Clear();
    heap->Release();
}

TEST_F(KernelTest, AppendingKeepsTheSingleByteFlagOnlyFromTwoSingleByteTexts) {
    GString a("abc");
    // GetLength is called only to set the single-byte flag on each part before joining.
    a.GetLength();
    GString b("de");
    b.GetLength();
    GString joined(a);
    joined.AppendOther(b);
    EXPECT_TRUE(joined.IsSingleByte());
    EXPECT_TRUE(joined.EqualsCStr("abcde"));
    joined.AppendString("f");
    // AppendString does not count characters, so the joined text loses the flag.
    EXPECT_FALSE(joined.IsSingleByte());
    const char* before = joined.ToCStr();
    joined.AppendString(nullptr);
    joined.AppendString("", 0);
    EXPECT_EQ(joined.ToCStr(), before) << "appending nothing changes nothing";
    joined.AppendChar(0x20AC);
    joined.AppendWide(u"\u00e9!", -1);
    EXPECT_TRUE(joined.EqualsCStr("abcdef\xE2\x82\xAC\xC3\xA9!"));
    EXPECT_TRUE((GString("x") + "y" + GString("z")).EqualsCStr("xyz"));
    // The null middle part adds nothing.
    EXPECT_TRUE(GString::Concat3("a", nullptr, "c").EqualsCStr("ac"));
    EXPECT_TRUE(GString::GStringWide(u"\u00e9").EqualsCStr("\xC3\xA9"));
}

TEST_F(KernelTest, CaseMappingTellingRows) {
    struct Case {
        const char* in;
        bool upper;
        const char* out;
    };
    const Case cases[] = {
        {"a", true, "A"},
        {"\xEF\xBD\x9A", true, "\xEF\xBC\xBA"},          // U+FF5A -> U+FF3A
        {"\xC3\xBF", true, "\xC5\xB8"},                  // U+00FF -> U+0178
        {"\xC5\xB8", false, "\xC3\xBF"},                 // and back
        {"\xE1\x82\xA0", false, "\xE1\x83\x90"},         // U+10A0 -> U+10D0
        {"\xE1\x83\x85", false, "\xE1\x83\xB5"},         // U+10C5 -> U+10F5
        {"\xE1\x83\x90", true, "\xE1\x83\x90"},          // Georgian letters are not upper-cased
        {"\xCE\xB1\xD0\xB4", true, "\xCE\x91\xD0\x94"},  // Greek and Cyrillic
        {"\xE2\x93\x90", true, "\xE2\x92\xB6"},          // circled a
        {"\xE2\xB0\xB0", true, "\xE2\xB0\xB0"},          // Glagolitic: not covered
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // beyond 16 bits: unchanged
        {"MiXeD 1", false, "mixed 1"},
    };
    for (const auto& c : cases) {
        GString s(c.in);
        EXPECT_TRUE((c.upper ? s.ToUpper() : s.ToLower()).EqualsCStr(c.out)) << c.in;
    }
    // Long text flushes through the fixed buffer.
    std::string longText(2000, 'q');
    longText += "\xC3\xA9";
    EXPECT_EQ(GString(longText.c_str()).ToUpper().GetSize(), 2002u);
}

TEST_F(KernelTest, HtmlEscapes) {
    GString out;
    GString::EscapeHtmlText("a<b&c", 5, &out);
    EXPECT_TRUE(out.EqualsCStr("a&lt;b&amp;c"));
    // Each call replaces the output, so the second escape leaves only its own text.
    GString::EscapeHtmlText("\"'>", 3, &out);
    EXPECT_TRUE(out.EqualsCStr("&quot;&apos;&gt;"));
    GString::UnescapeHtmlText("a&amp;b&lt;c", 12, &out);
    EXPECT_TRUE(out.EqualsCStr("a&b<c"));
    // Only exact lower-case entities ending in ';' are replaced. "&b", "&AMP;" and the
    // unterminated "&gt" stay as they are. The 24 counted bytes are the whole text.
    GString::UnescapeHtmlText("&b &AMP; &quot;&apos;&gt", 24, &out);
    EXPECT_TRUE(out.EqualsCStr("&b &AMP; \"'&gt"));
}

TEST(GStringStatics, HashesAndComparisons) {
    // Empty input leaves the seed unchanged.
    EXPECT_EQ(GString::HashBytes("", 0, 5381), 5381u);
    // "ab" from the last byte: (5381 x 33) ^ 'b', then x 33 ^ 'a'.
    const uint32_t h = ((5381u * 33) ^ 'b') * 33 ^ 'a';
    EXPECT_EQ(GString::HashBytes("ab", 2, 5381), h);
    // The case-insensitive hash lower-cases each byte, so "AB" hashes like "ab".
    EXPECT_EQ(GString::HashCaseInsensitive("AB", 2, 5381), h);
    struct Case {
        const char* counted;
        const char* terminated;
        size_t length;
        int expected;
    };
    const Case cases[] = {
        {"Hello", "hello", 5, 0},
        {"Hello world", "HELLO", 5, 0},  // exactly the first five bytes
        {"abc", "abd", 3, 'c' - 'd'},
        {"ab", "abcd", 2, 2 - 4},         // the second text is longer
        {"abcd", "ab", 4, 4 - 2},         // the second text ends early
        {"", "xyz", 0, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GString::CompareNoCaseCounted(c.counted, c.terminated, c.length), c.expected) << c.counted;
    EXPECT_EQ(GString::CompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(GString::CompareNoCase("abc", "ABD"), 0);
}

TEST_F(KernelTest, GrowStringReservesInWholeGranules) {
    GGrowString g;
    // A request for 512 bytes gives a capacity of 1024.
    EXPECT_TRUE(g.Reserve(512));
    EXPECT_EQ(g.GetCapacity(), 1024u);
    g.AppendString("hello");
    // 0xE9 appends as two bytes, so the size is 9 while the length is 8 characters.
    g.AppendChar(0xE9);
    g.InsertString("XY", 1);
    EXPECT_STREQ(g.ToCStr(), "hXYello\xC3\xA9");
    EXPECT_EQ(g.GetLength(), 8u);
    g.AppendWide(u"\u20ac");
    // The appended character takes three bytes, so the size goes from 9 to 12.
    EXPECT_EQ(g.GetSize(), 12u);
    g.Clear();
    EXPECT_STREQ(g.ToCStr(), "");
    GString s = GString::GStringFromGrow(g);
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(KernelTest, WideTextBuffers) {
    char16_t local[8];
    GWideTextBuffer b(local, 8);
    ASSERT_TRUE(b.SetText(u"abc"));
    EXPECT_EQ(b.GetBuffer(), local);
    ASSERT_TRUE(b.SetText(u"a much longer text"));
    EXPECT_NE(b.GetBuffer(), local);
    EXPECT_EQ(std::u16string(b.GetBuffer()), u"a much longer text");
    ASSERT_TRUE(b.Resize(6)) << "shrinks in place";
    EXPECT_EQ(std::u16string(b.GetBuffer()), u"a much");
    ASSERT_TRUE(b.SetFromUtf8("\xC3\xA9t\xC3\xA9\r\n\n"));
    EXPECT_EQ(b.GetLength(), 6u);
    b.TrimTrailingNewlines();
    EXPECT_EQ(b.GetLength(), 3u);
    EXPECT_EQ(std::u16string(b.GetBuffer()), u"\u00e9t\u00e9");
    GWideTextBuffer copy(u"line\n", 5);
    EXPECT_EQ(copy.GetLength(), 6u) << "the terminator counts";
    copy.TrimTrailingNewlines();
    EXPECT_EQ(std::u16string(copy.GetBuffer()), u"line");
}

TEST(GmvNumbers, ReadWithAFullStopWhateverTheLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string restore = saved ? saved : "C";
    // A locale whose decimal point is a comma, when the machine has one.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const char* end = nullptr;
    EXPECT_EQ(Gmv_StringToDouble("1.5", &end), 1.5);
    EXPECT_EQ(*end, 0);
    std::string longNumber = "1." + std::string(400, '5');
    // A fraction of 400 digits is still read in full. The value is checked to within 1e-15, and
    // end points at the terminator.
    EXPECT_NEAR(Gmv_StringToDouble(longNumber.c_str(), &end), 1.5555555555555556, 1e-15);
    EXPECT_EQ(end, longNumber.c_str() + longNumber.size());
    struct Case {
        const char* text;
        double value;
        size_t used;
    };
    const Case cases[] = {
        {"  -2.5e3x", -2500, 8}, {"+7", 7, 2}, {"0x1A", 26, 4}, {"abc", 0, 0}, {"", 0, 0}, {"1,5", 1, 1},
        {"1e400", HUGE_VAL, 5}, {"1e-400", 0, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gmv_StringToDouble(c.text, &end), c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
    }
    std::setlocale(LC_NUMERIC, restore.c_str());
    (void)comma;
    EXPECT_TRUE(Gmv_IsPositiveInfinity(HUGE_VAL));
    EXPECT_FALSE(Gmv_IsPositiveInfinity(-HUGE_VAL));
    EXPECT_TRUE(Gmv_IsNegativeInfinity(-HUGE_VAL));
    EXPECT_FALSE(Gmv_IsNegativeInfinity(NAN));
    char16_t dst[4];
    // The destination holds 4 units, so the copy is cut to three characters plus the terminator.
    Gmv_WStrCpy(dst, 4, u"abcdef");
    EXPECT_EQ(std::u16string(dst), u"abc");
    Gmv_WStrNCpy(dst, 4, u"xyz", 1);
    EXPECT_EQ(std::u16string(dst), u"x");
    EXPECT_EQ(Gmv_WStrLen(u"hello"), 5u);
}

}  // namespace
