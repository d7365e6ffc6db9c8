/*
 * Chooses where a line of text breaks under East Asian wrapping or vowel hyphenation.
 * ForwardWrapRequest turns a wrap request in twips into a pixel GmvLineBreakRecord relative to the
 * line start and asks the translator to adjust it. AdjustLineBreak either searches backward for an
 * allowed break with FindEastAsianBreak, which uses blank skipping, the CJK break test and the
 * kinsoku table, or moves the break after a vowel that still fits with a hyphen. Break positions
 * are offsets from the line start throughout.
 */
#include "movieplayer/text/GmvTextTranslation.h"

#include <algorithm>
#include <vector>

#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/text/GmvHtmlTokenizer.h"
#include "movieplayer/text/GmvTextParagraph.h"
#include "movieplayer/text/GmvTextView.h"

namespace {

// Characters that may not begin a line (1), may not end one (2), or neither (3), sorted by
// code. The last entry only closes the table.
struct KinsokuEntry {
    char16_t Code;
    uint16_t Flags;
};
// KinsokuForbids binary-searches this table, so entries must stay sorted by code with no
// duplicates; the static_assert catches an entry added or lost. The closing entry has no flags, so
// it forbids nothing.
constexpr KinsokuEntry kKinsoku[] = {
    {0x0021, 1}, {0x0022, 3}, {0x0024, 2}, {0x0025, 1}, {0x0027, 3}, {0x0028, 2}, {0x0029, 1}, {0x002E, 3},
    {0x002F, 3}, {0x003A, 1}, {0x003B, 1}, {0x003F, 1}, {0x005B, 2}, {0x005C, 2}, {0x005D, 1}, {0x007B, 2},
    {0x007D, 1}, {0x00A2, 1}, {0x00A3, 2}, {0x00A5, 2}, {0x00A7, 2}, {0x00B0, 1}, {0x00B1, 2}, {0x00B7, 1},
    {0x058A, 1}, {0x2010, 1}, {0x2012, 1}, {0x2013, 1}, {0x2014, 1}, {0x2018, 2}, {0x2019, 1}, {0x201C, 2},
    {0x201D, 1}, {0x2024, 1}, {0x2025, 1}, {0x2026, 1}, {0x2027, 1}, {0x2032, 1}, {0x2033, 1}, {0x2035, 2},
    {0x20A7, 2}, {0x2103, 1}, {0x2109, 1}, {0x2116, 2}, {0x2122, 1}, {0x2212, 2}, {0x2213, 2}, {0x2574, 1},
    {0x266F, 2}, {0x3001, 1}, {0x3002, 1}, {0x3005, 1}, {0x3008, 2}, {0x3009, 1}, {0x300A, 2}, {0x300B, 1},
    {0x300C, 2}, {0x300D, 1}, {0x300E, 2}, {0x300F, 1}, {0x3010, 2}, {0x3011, 1}, {0x3012, 2}, {0x3014, 2},
    {0x3015, 1}, {0x301C, 1}, {0x301D, 2}, {0x301E, 1}, {0x301F, 1}, {0x3041, 1}, {0x3043, 1}, {0x3045, 1},
    {0x3047, 1}, {0x3049, 1}, {0x3063, 1}, {0x3083, 1}, {0x3085, 1}, {0x3087, 1}, {0x308E, 1}, {0x309B, 1},
    {0x309C, 1}, {0x309D, 1}, {0x309E, 1}, {0x30A1, 1}, {0x30A3, 1}, {0x30A5, 1}, {0x30A7, 1}, {0x30A9, 1},
    {0x30C3, 1}, {0x30E3, 1}, {0x30E5, 1}, {0x30E7, 1}, {0x30EE, 1}, {0x30F5, 1}, {0x30F6, 1}, {0x30FB, 1},
    {0x30FC, 1}, {0x30FD, 1}, {0x30FE, 1}, {0xFDFC, 1}, {0xFE50, 1}, {0xFE51, 1}, {0xFE52, 1}, {0xFE54, 1},
    {0xFE55, 1}, {0xFE56, 1}, {0xFE57, 1}, {0xFE59, 2}, {0xFE5A, 1}, {0xFE5B, 2}, {0xFE5C, 1}, {0xFE5D, 2},
    {0xFE5E, 1}, {0xFE6A, 1}, {0xFF01, 1}, {0xFF04, 2}, {0xFF05, 1}, {0xFF08, 2}, {0xFF09, 1}, {0xFF0C, 1},
    {0xFF0E, 1}, {0xFF1A, 1}, {0xFF1B, 1}, {0xFF1F, 1}, {0xFF20, 2}, {0xFF3B, 2}, {0xFF3D, 1}, {0xFF5B, 2},
    {0xFF5D, 1}, {0xFF61, 1}, {0xFF64, 1}, {0xFFE0, 3}, {0xFFE1, 2}, {0xFFE5, 2}, {0xFFE6, 2}, {0xFFFF, 0},
};
static_assert(sizeof(kKinsoku) / sizeof(kKinsoku[0]) == 136);

// Line feed is not space-like here; the skip helpers treat it on their own.
bool IsSpaceLike(char16_t c) { return c == 0x09 || c == 0x0D || c == 0x20 || c == 0x3000; }

constexpr uint32_t kEastAsianModes = GmvTextTranslation::Wrap_EastAsian | GmvTextTranslation::Wrap_Kinsoku |
                                     GmvTextTranslation::Wrap_KoreanWords;

// Whether the line may break between the two characters under the mode.
bool MayBreak(uint32_t mode, char16_t previous, char16_t current) {
    // A zero previous character means nothing comes before, and no break is made there.
    if (previous == 0) return false;
    const uint32_t korean = (mode & GmvTextTranslation::Wrap_KoreanWords) ? 0x4u : 0u;
    // A break is only a candidate after a blank or '-', or next to a CJK break character; kinsoku
    // can still veto it when the current character may not begin a line or the previous one may
    // not end it.
    const bool candidate = IsSpaceLike(previous) || previous == '-' || GmvTextIsCJKBreakChar(korean, previous) ||
                           GmvTextIsCJKBreakChar(korean, current);
    if (!candidate) return false;
    if (GmvTextTranslation::KinsokuForbids(mode, current, GmvTextTranslation::Kinsoku_NoLineStart)) return false;
    return !GmvTextTranslation::KinsokuForbids(mode, previous, GmvTextTranslation::Kinsoku_NoLineEnd);
}

// Past the space-like characters from i and then one line feed; -1 beyond the limit.
int32_t SkipSpacesForward(const char16_t* line, int32_t i, int32_t limit) {
    while (i <= limit && IsSpaceLike(line[i])) ++i;
    // Blanks and then at most one line feed are passed: from 0 in '  \nx' the result is 3.
    if (i <= limit && line[i] == 0x0A) ++i;
    return i > limit ? -1 : i;
}

bool IsVowel(char16_t c) {
    // Only ASCII letters count, upper case folded; 'y' is never a vowel.
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

}  // namespace

bool GmvTextTranslation::KinsokuForbids(uint32_t mode, char16_t c, uint32_t flag) {
    // Without Wrap_Kinsoku no character is ever forbidden.
    if (!(mode & Wrap_Kinsoku)) return false;
    const auto* end = kKinsoku + sizeof(kKinsoku) / sizeof(kKinsoku[0]);
    const auto* it = std::lower_bound(kKinsoku, end, c, [](const KinsokuEntry& e, char16_t v) { return e.Code < v; });
    // The flag is tested bitwise, so an entry marked 3 forbids both positions.
    return it != end && it->Code == c && (it->Flags & flag) != 0;
}

int32_t GmvTextTranslation::SkipSpacesBackward(const char16_t* chars, int32_t index) {
    while (index >= 0 && (IsSpaceLike(chars[index]) || chars[index] == 0x0A)) --index;
    return index;
}

int32_t GmvTextTranslation::FindEastAsianBreak(uint32_t mode, int32_t, const char16_t* text, uint32_t textLength,
                                                uint32_t lineStart, uint32_t lineLength) {
    // The incoming break position is not used; -1 for no East Asian mode, an empty line, null text
    // or a start past the text.
    if (!(mode & kEastAsianModes) || lineLength == 0 || !text || lineStart >= textLength) return -1;
    // The line never reaches past the text, whatever the caller says.
    lineLength = std::min(lineLength, textLength - lineStart);
    const char16_t* line = text + lineStart;
    // limit is the last index of the whole text, so the forward skip over blanks may run past this
    // line into the text after it.
    const int32_t limit = int32_t(textLength - lineStart) - 1;
    int32_t d = int32_t(lineLength) - 1;
    // Walks back from the last character; at a blank, d moves to the first blank of that run
    // before the break test. For 'a b' (length 3, no kinsoku) d starts at 2, the blank before 'b'
    // allows a break and 2 is returned.
    while (d > 0) {
        if (IsSpaceLike(line[d])) {
            const int32_t e = SkipSpacesBackward(line, d);
            // Only blanks lie between the line start and d, so the break goes to the first
            // non-blank after them, or to the end-of-line result when none follows.
            if (e == -1) {
                d = SkipSpacesForward(line, d + 1, limit);
                break;
            }
            d = e + 1;
        }
        if (d > 0 && MayBreak(mode, line[d - 1], line[d])) break;
        --d;
    }
    // No allowed break was found, so the last index of the line is returned.
    if (d == 0 || d == -1) return int32_t(lineLength) - 1;
    // The next line starts past the blanks and one line feed that follow the break.
    const int32_t r = SkipSpacesForward(line, d, limit);
    return r == -1 ? int32_t(lineLength) - 1 : r;
}

bool GmvTextTranslation::AdjustLineBreak(uint32_t mode, GmvLineBreakRecord* r) {
    if (mode == 0 || !r || !r->Text) return false;
    // East Asian modes take precedence: when one is set and the line is not empty, vowel
    // hyphenation is never tried.
    if ((mode & kEastAsianModes) && r->LineLength > 0) {
        const int32_t p =
            FindEastAsianBreak(mode, r->BreakPosition, r->Text, r->TextLength, r->LineStart, r->LineLength);
        if (p == -1) return false;
        r->BreakPosition = p;
        return true;
    }
    // Searches back from the line end for a vowel whose right edge plus a hyphen stays inside
    // AvailableWidth; after a blank it looks only beyond the current break. For 'tomato' with
    // edges 10 to 60, hyphen 5, width 50 and break 6: i=6 needs 65 and fails, i=4 needs 45 and
    // passes, giving 'toma-'.
    if ((mode & Wrap_VowelHyphen) && r->BreakPosition != 0 && r->Widths && r->LineStart < r->TextLength) {
        const char16_t* line = r->Text + r->LineStart;
        const uint32_t available = std::min(r->LineLength, r->TextLength - r->LineStart);
        const int32_t b = r->BreakPosition;
        // b must lie inside the line; being non-zero here, line[b - 1] is within it.
        if (b < 0 || uint32_t(b) > available) return false;
        const int32_t limit = GmvCharIsSpace(line[b - 1]) ? b : 0;
        for (int32_t i = int32_t(available); i > limit; --i) {
            if (IsVowel(line[i - 1]) && r->AvailableWidth > r->Widths[i - 1] + r->HyphenWidth) {
                r->BreakPosition = i;
                r->AddHyphen = 1;
                return true;
            }
        }
    }
    return false;
}

bool GmvTextTranslation::ForwardWrapRequest(const GmvTextTranslatorBase* translator, GmvTextWrapRequest* request) {
    if (!translator || !request || !request->Text || !request->Positions || request->PositionEntries == 0 ||
        request->LineStart > request->TextLength || request->BreakPosition < request->LineStart)
        return false;
    // The positions are copied and divided by 20 to turn twips into pixels, leaving the request's
    // array unchanged.
    std::vector<float> pixels(request->Positions, request->Positions + request->PositionEntries);
    for (float& x : pixels) x /= 20.0f;
    GmvLineBreakRecord record;
    record.Text = request->Text;
    record.TextLength = uint32_t(request->TextLength);
    // Widths skips the first position, so Widths[k] is the edge after character k and the line has
    // one character fewer than positions.
    record.Widths = pixels.data() + 1;
    record.LineStart = uint32_t(request->LineStart);
    record.LineLength = uint32_t(request->PositionEntries - 1);
    record.AvailableWidth = request->AvailableWidth / 20.0f;
    record.HyphenWidth = request->HyphenWidth / 20.0f;
    // The break becomes an offset from LineStart and is turned back into a text index after the
    // translator answers; a negative answer is refused.
    record.BreakPosition = int32_t(request->BreakPosition - request->LineStart);
    if (!translator->AdjustLineBreak(&record) || record.BreakPosition < 0) return false;
    request->BreakPosition = request->LineStart + size_t(record.BreakPosition);
    request->UseHyphen = record.AddHyphen != 0;
    return true;
}
