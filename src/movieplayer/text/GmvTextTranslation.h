#pragma once
// The default word-wrapping handler of a translator state: the layout offers a filled line
// and its proposed break, and the wrapping mode (the translator's option word) decides
// whether East Asian rules or a hyphen after a vowel give a better one. Mode 0 keeps the
// layout's break.
#include <cstddef>
#include <cstdint>

class GmvTextTranslatorBase;
struct GmvTextWrapRequest;

// One line as the handler sees it, widths in pixels. The handler changes only the break
// position and the hyphen flag.
struct GmvLineBreakRecord {
    const char16_t* Text = nullptr;  // the paragraph
    uint32_t TextLength = 0;
    const float* Widths = nullptr;  // per character of the line: the width up to and including it
    uint32_t LineStart = 0;
    uint32_t LineLength = 0;
    float AvailableWidth = 0;
    float HyphenWidth = 0;
    int32_t BreakPosition = 0;  // relative to the line start
    uint8_t AddHyphen = 0;
};

class GmvTextTranslation {
public:
    enum WrapMode : uint32_t {
        Wrap_EastAsian = 0x1,
        Wrap_Kinsoku = 0x2,
        Wrap_KoreanWords = 0x4,
        Wrap_VowelHyphen = 0x8,
    };
    enum KinsokuFlag : uint32_t { Kinsoku_NoLineStart = 1, Kinsoku_NoLineEnd = 2 };

    // True when the record's break position (and hyphen flag) was changed.
    static bool AdjustLineBreak(uint32_t mode, GmvLineBreakRecord* record);
    static bool KinsokuForbids(uint32_t mode, char16_t c, uint32_t flag);
    // The break relative to the line start, or -1.
    static int32_t FindEastAsianBreak(uint32_t mode, int32_t proposed, const char16_t* text, uint32_t textLength,
                                      uint32_t lineStart, uint32_t lineLength);
    // The last index at or before `index` whose character is neither space-like nor a line
    // feed; -1 when there is none.
    static int32_t SkipSpacesBackward(const char16_t* chars, int32_t index);

    // Offers a layout's wrap request (twips) to the translator's hook in pixels. The
    // request's positions are copied, never changed, so that a declining hook leaves the
    // layout with the line it had. True when the hook chose another break.
    static bool ForwardWrapRequest(const GmvTextTranslatorBase* translator, GmvTextWrapRequest* request);
};
