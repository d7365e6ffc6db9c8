#pragma once
// Splits the text of a style sheet (16-bit characters) into the tokens the CSS parser
// reads. It keeps the line and column where each token starts so that the parser can say
// where a value began.
#include <cstddef>
#include <cstdint>

struct GmvCssToken {
    enum Kind : int32_t {
        Kind_Identifier = 0,
        Kind_String = 1,  // both quotes included; an unclosed one runs to the end
        Kind_Space = 2,
        Kind_Number = 3,
        Kind_Hash = 4,
        Kind_Comma = 5,
        Kind_OpenBrace = 6,
        Kind_CloseBrace = 7,
        Kind_Semicolon = 8,
        Kind_Colon = 9,
        Kind_End = 10,
        Kind_Other = 11,
    };
    int32_t Kind = Kind_End;
    const char16_t* Text = nullptr;
    size_t Length = 0;
};

class GmvCSSTokenizer {
public:
    GmvCSSTokenizer(const char16_t* text, size_t length);

    // The next token; once the end is reached every call gives the end token again.
    GmvCssToken Next();

    // Where the last token starts, both counted from 1.
    uint32_t GetLine() const { return line_; }
    uint32_t GetColumn() const { return column_; }

private:
    const char16_t* position_;
    const char16_t* end_;
    int32_t lastKind_ = GmvCssToken::Kind_Other;
    const char16_t* start_ = nullptr;
    size_t length_ = 0;
    uint32_t line_ = 1;
    uint32_t column_ = 1;
    uint32_t lineFeeds_ = 0;
    uint32_t width_ = 0;
};

// The character classes of style sheets: letters and decimal digits are those of Unicode;
// hexadecimal digits are ASCII.
bool GmvCssIsLetter(char16_t c);
bool GmvCssIsDigit(char16_t c);
bool GmvCssIsHexDigit(char16_t c);
bool GmvCssIsSpace(char16_t c);
