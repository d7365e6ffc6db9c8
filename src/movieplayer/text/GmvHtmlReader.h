#pragma once
// Reads the htmlText subset of text fields onto the end of a styled-text document: the
// elements A, B, BR, FONT, I, IMG, LI, P, SBR, SPAN, TAB, TEXTFORMAT and U, and any other
// element a style sheet gives a style. It forgives what it can: unknown tags and attributes
// are tolerated and mismatched end tags mostly ignored; what the tokenizer cannot read ends
// the reading with everything before it kept. At the end the document's default formats
// become the formats in force there.
#include <cstddef>
#include <cstdint>

#include "movieplayer/text/GmvHtmlTokenizer.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextStyleLookup.h"

class GmvStyledText;
class GmvTextHtmlImageList;

class GmvHtmlReader {
public:
    enum ElementId : int32_t {
        Element_A = 0,
        Element_B = 1,
        Element_BR = 2,
        Element_FONT = 3,
        Element_I = 4,
        Element_IMG = 5,
        Element_LI = 6,
        Element_P = 7,
        Element_SPAN = 8,
        Element_TAB = 9,
        Element_TEXTFORMAT = 10,
        Element_U = 11,
    };
    enum ElementKind : uint32_t { Kind_Container = 0, Kind_Empty = 1, Kind_Block = 2 };
    enum AttributeId : int32_t {
        Attr_ALIGN = 12,
        Attr_ALPHA = 13,
        Attr_BASELINE = 14,
        Attr_BLOCKINDENT = 15,
        Attr_CLASS = 16,
        Attr_COLOR = 17,
        Attr_FACE = 18,
        Attr_HEIGHT = 19,
        Attr_HREF = 20,
        Attr_HSPACE = 21,
        Attr_ID = 22,
        Attr_INDENT = 23,
        Attr_KERNING = 24,
        Attr_LEADING = 25,
        Attr_LEFTMARGIN = 26,
        Attr_LETTERSPACING = 27,
        Attr_RIGHTMARGIN = 28,
        Attr_SRC = 29,
        Attr_SIZE = 30,
        Attr_TARGET = 31,
        Attr_TABSTOPS = 32,
        Attr_VSPACE = 33,
        Attr_WIDTH = 34,
        Attr_LEFT = 35,
        Attr_RIGHT = 36,
        Attr_CENTER = 37,
        Attr_JUSTIFY = 38,
    };

    GmvHtmlReader(GmvStyledText* document, const char16_t* text, size_t length, GmvTextHtmlImageList* images,
                  bool multiline, bool condenseWhite, const GmvTextStyleLookup* styles);
    ~GmvHtmlReader();
    GmvHtmlReader(const GmvHtmlReader&) = delete;
    GmvHtmlReader& operator=(const GmvHtmlReader&) = delete;

    void Read();

    static const GmvHtmlKeyword* FindElement(const char16_t* name, size_t length);
    static const GmvHtmlKeyword* FindAttribute(const char16_t* name, size_t length);

private:
    struct Entry {
        const char16_t* Name;
        size_t NameLength;
        const GmvHtmlKeyword* Element;
        size_t OpenLength;  // the document's length when the element opened
        GmvTextCharFormat CharFormat;
        GmvTextParaFormat ParaFormat;
    };

    Entry* Top() { return depth_ ? &stack_[depth_ - 1] : nullptr; }
    GmvTextCharFormat& CurrentCharFormat() { return depth_ ? stack_[depth_ - 1].CharFormat : baseChar_; }
    GmvTextParaFormat& CurrentParaFormat() { return depth_ ? stack_[depth_ - 1].ParaFormat : basePara_; }
    Entry* Push(const char16_t* name, size_t length, const GmvHtmlKeyword* element);
    void PopEntry(bool withEffects, bool bySlash);

    void OnText();
    void OnStartTag();
    void OnEmptyElement(const GmvHtmlKeyword& element);
    void ApplyElement(Entry& entry);
    void ReadImage();
    void Close(const char16_t* name, size_t length, bool bySlash);
    void Finish();

    // Reads the tag's attributes; fn(table entry or null, value, length) for each.
    template <class Fn>
    void ForEachAttribute(Fn fn);
    void AppendBreak();
    void MergeStyle(GmvTextStyleLookup::StyleKind kind, const char16_t* name, size_t length, GmvTextCharFormat* cf,
                    GmvTextParaFormat* pf);
    void MergeStyle(GmvTextStyleLookup::StyleKind kind, const char* name, GmvTextCharFormat* cf,
                    GmvTextParaFormat* pf);
    void ApplyFontAttribute(int32_t id, const char16_t* value, size_t length, GmvTextCharFormat* cf);
    void ApplyTextFormatAttribute(int32_t id, const char16_t* value, size_t length, GmvTextParaFormat* pf);
    static void ReadTabStops(const char16_t* value, size_t length, GmvTextParaFormat* pf);

    GmvStyledText* doc_;
    GmvHtmlTokenizer tokenizer_;
    GmvTextHtmlImageList* images_;
    bool multiline_;
    bool condenseWhite_;
    const GmvTextStyleLookup* styles_;
    GmvTextCharFormat baseChar_;
    GmvTextParaFormat basePara_;
    GmvTextCharFormat lastText_;
    Entry* stack_ = nullptr;
    size_t depth_ = 0;
    size_t capacity_ = 0;
    uint32_t pCount_ = 0;
    const GmvHtmlKeyword* lastStart_ = nullptr;
};
