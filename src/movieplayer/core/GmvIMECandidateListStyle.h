#pragma once
// The style a movie keeps for the input-method candidate list (setIMECandidateListStyle):
// ten values and a mask of those given. A movie that never received one reads all zeros.
#include <cstdint>

struct GmvIMECandidateListStyle {
    enum Present : uint32_t {
        Has_TextColor = 0x1,
        Has_BackgroundColor = 0x2,
        Has_IndexBackgroundColor = 0x4,
        Has_SelectedTextColor = 0x8,
        Has_SelectedTextBackgroundColor = 0x10,
        Has_SelectedIndexBackgroundColor = 0x20,
        Has_FontSize = 0x40,
        Has_ReadingWindowTextColor = 0x80,
        Has_ReadingWindowBackgroundColor = 0x100,
        Has_ReadingWindowFontSize = 0x200,
    };
    int32_t textColor = 0;
    int32_t backgroundColor = 0;
    int32_t indexBackgroundColor = 0;
    int32_t selectedTextColor = 0;
    int32_t selectedTextBackgroundColor = 0;
    int32_t selectedIndexBackgroundColor = 0;
    int32_t readingWindowTextColor = 0;
    int32_t readingWindowBackgroundColor = 0;
    int32_t fontSize = 0;
    int32_t readingWindowFontSize = 0;
    uint32_t presentMask = 0;
};
