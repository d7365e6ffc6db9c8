#pragma once
// An inline image that one character of a text stands for. The shape drawn for it and the
// image behind it are attached when the picture is loaded; the HTML reader fills the
// source, id, spacing and alignment of an IMG tag.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvResource.h"

class GmvTextImageDesc : public GRefCountNTSImpl {
public:
    enum Align : uint8_t { Align_Baseline = 0, Align_Right = 1, Align_Left = 2 };

    GmvTextImageDesc() = default;

    // Same picture and placement: source and id equal byte for byte, the spacing, slot and
    // alignment equal. The size is not compared.
    bool Equals(const GmvTextImageDesc& other) const;

    GCountedRef<GRefCountImpl> ImageShape;
    GCountedRef<GmvResource> Image;
    int32_t BaseLineX = 0;
    int32_t BaseLineY = 0;
    int32_t ScreenWidth = 0;   // twips; 0 = not given
    int32_t ScreenHeight = 0;  // twips; 0 = not given
    GMatrix2D Matrix;
    GString Source;
    GString Id;
    int32_t VSpace = 0;  // twips
    int32_t HSpace = 0;  // twips
    int32_t SlotIndex = -1;
    uint8_t Alignment = Align_Baseline;
};
