/*
 * Cuts a run of 16-bit characters into CSS tokens, one per call. It keeps a pointer to the current
 * token along with the length, line feeds and width that token spanned. The next call uses these
 * to step past the token and update the line and column before it scans. Because this state
 * carries from call to call, tokens must be read in order from one tokenizer.
 */
#include "movieplayer/text/GmvCSSTokenizer.h"

#include "movieplayer/text/GmvHtmlTokenizer.h"

bool GmvCssIsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool GmvCssIsLetter(char16_t c) { return !GmvCssIsDigit(c) && GmvCharIsAlnum(c); }

bool GmvCssIsHexDigit(char16_t c) {
    return GmvCssIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool GmvCssIsSpace(char16_t c) { return GmvCharIsSpace(c); }

// A null text makes the end equal to the start, so the first call returns the end token.
GmvCSSTokenizer::GmvCSSTokenizer(const char16_t* text, size_t length)
    : position_(text), end_(text ? text + length : text), start_(text) {}

GmvCssToken GmvCSSTokenizer::Next() {
    GmvCssToken token;
    if (lastKind_ == GmvCssToken::Kind_End) {
        token.Text = position_;
        return token;
    }
    // The column is not restarted by a line feed inside the last token: only that token's
    // own width counts from it.
    line_ += lineFeeds_;
    column_ += width_;
    position_ += length_;
    start_ = position_;
    length_ = 1;
    lineFeeds_ = 0;
    width_ = 0;

    const char16_t* p = position_;
    int32_t kind;
    if (p >= end_) {
        kind = GmvCssToken::Kind_End;
        length_ = 0;
    } else if (GmvCssIsSpace(*p)) {
        kind = GmvCssToken::Kind_Space;
        for (; p < end_ && GmvCssIsSpace(*p); ++p) {
            if (*p == '\n') {
                ++lineFeeds_;
                width_ = 0;
            }
            ++width_;
        }
        // Inside whitespace the width counts from the last line feed: "  \n  " gives one line feed
        // and a width of 3, the feed and the two spaces after it.
        length_ = size_t(p - position_);
    } else if (GmvCssIsLetter(*p) || *p == '.' || *p == '_') {
        kind = GmvCssToken::Kind_Identifier;
        // An identifier may start with '.' or '_' but not with '-'. So ".title-2" is one token,
        // while "-x" gives an Other token '-' followed by the identifier "x".
        for (++p; p < end_ && (GmvCssIsLetter(*p) || GmvCssIsDigit(*p) || *p == '-' || *p == '_'); ++p) {}
        length_ = size_t(p - position_);
        width_ = uint32_t(length_);
    } else {
        switch (*p) {
        case '"':
            kind = GmvCssToken::Kind_String;
            for (++p; p < end_ && *p != '"'; ++p) {}
            // Strings have no escapes; the closing quote, when present, is part of the token.
            if (p < end_) ++p;
            break;
        case '#':
            kind = GmvCssToken::Kind_Hash;
            for (++p; p < end_ && GmvCssIsHexDigit(*p); ++p) {}
            break;
        case ',': kind = GmvCssToken::Kind_Comma; ++p; break;
        case '{': kind = GmvCssToken::Kind_OpenBrace; ++p; break;
        case '}': kind = GmvCssToken::Kind_CloseBrace; ++p; break;
        case ';': kind = GmvCssToken::Kind_Semicolon; ++p; break;
        case ':': kind = GmvCssToken::Kind_Colon; ++p; break;
        default:
            if (GmvCssIsDigit(*p)) {
                kind = GmvCssToken::Kind_Number;
                // Only digits and dots are taken: "1.5.2" is one number, and "12px" is the number
                // "12" followed by the identifier "px".
                for (++p; p < end_ && (GmvCssIsDigit(*p) || *p == '.'); ++p) {}
            } else {
                kind = GmvCssToken::Kind_Other;
                ++p;
            }
            break;
        }
        length_ = size_t(p - position_);
        width_ = uint32_t(length_);
    }
    lastKind_ = kind;
    token.Kind = kind;
    token.Text = start_;
    token.Length = length_;
    return token;
}
