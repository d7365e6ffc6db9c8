#pragma once
// Shared pieces of the text tests: a kernel per test, and readable forms of documents.
#include <gtest/gtest.h>

#include <string>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"

namespace texttest {

using TextTest = kerneltest::KernelTest;

inline std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::string Narrow(const char16_t* text, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += text[i] < 128 ? char(text[i]) : '?';
    return s;
}

inline std::string Show(const std::u16string& s) { return Narrow(s.data(), s.size()); }

// A paragraph's stored text with the terminator shown: "\n", "\r" as they are, NUL as '$'.
inline std::string Stored(const GmvTextParagraph& p) {
    std::string s = Narrow(p.GetText(), p.GetSize());
    for (char& c : s)
        if (c == 0) c = '$';
    return s;
}

// Every paragraph's stored text, separated by '|'.
inline std::string Paragraphs(const GmvStyledText& doc) {
    std::string s;
    for (size_t i = 0; i < doc.GetParagraphCount(); ++i) {
        if (i) s += '|';
        s += Stored(*doc.GetParagraph(i));
    }
    return s;
}

inline std::string Html(const GmvStyledText& doc) {
    GString out;
    doc.GetHtml(&out);
    return out.ToCStr();
}

inline void ReadHtml(GmvStyledText& doc, const std::string& html, bool multiline = true, bool condense = false,
                     const GmvTextStyleLookup* styles = nullptr, GmvTextHtmlImageList* images = nullptr) {
    doc.ParseHtml(html.data(), html.size(), images, multiline, condense, styles);
}

// The formats a text field gives its document before it reads htmlText.
inline void UseFieldDefaults(GmvStyledText& doc) { doc.InitDefaultFormats(); }

// Documents equal in text, paragraph formats and the format of every character.
inline ::testing::AssertionResult SameDocument(const GmvStyledText& a, const GmvStyledText& b) {
    if (a.GetParagraphCount() != b.GetParagraphCount())
        return ::testing::AssertionFailure() << "paragraphs " << Paragraphs(a) << " vs " << Paragraphs(b);
    for (size_t i = 0; i < a.GetParagraphCount(); ++i) {
        const GmvTextParagraph& pa = *a.GetParagraph(i);
        const GmvTextParagraph& pb = *b.GetParagraph(i);
        if (Stored(pa) != Stored(pb)) return ::testing::AssertionFailure() << "paragraph " << i << " text";
        if (!(*pa.GetFormat() == *pb.GetFormat()))
            return ::testing::AssertionFailure() << "paragraph " << i << " format";
    }
    if (a.GetLength() != b.GetLength()) return ::testing::AssertionFailure() << "length";
    for (size_t k = 0; k < a.GetLength(); ++k) {
        const GmvTextCharFormat *fa, *fb;
        a.GetFormatsAt(k, &fa, nullptr);
        b.GetFormatsAt(k, &fb, nullptr);
        if (!(*fa == *fb)) return ::testing::AssertionFailure() << "character " << k << " format";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace texttest
