#pragma once
// One style of a style sheet: the character and paragraph fields its rule sets (both empty
// when made or reset).
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"

class GmvTextStyle : public GNewOverrideBase {
public:
    GmvTextStyle() = default;
    void Reset() {
        CharFormat = GmvTextCharFormat();
        ParaFormat = GmvTextParaFormat();
    }

    GmvTextCharFormat CharFormat;
    GmvTextParaFormat ParaFormat;
};
