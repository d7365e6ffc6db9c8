/*
 * Holds the base translator's defaults: no capabilities, every text kept and no key translation,
 * with line breaks adjusted by the shared text translation routine using this translator's option.
 */
#include "movieplayer/load/GmvTextTranslatorBase.h"

#include "movieplayer/text/GmvTextTranslation.h"

void GmvTranslateRecord::SetResult(const char16_t* text, ptrdiff_t length, bool isHtml) {
    // Both flags are cleared first, so a SetText that fails leaves the record with no result.
    flags_ &= ~uint32_t(Flag_Translated | Flag_ResultHtml);
    if (!result_.SetText(text ? text : u"", text ? length : 0)) return;
    flags_ |= Flag_Translated;
    if (isHtml) flags_ |= Flag_ResultHtml;
}

GmvTextTranslatorBase::~GmvTextTranslatorBase() = default;

uint32_t GmvTextTranslatorBase::GetCapabilityFlags() const { return 0; }

void GmvTextTranslatorBase::Translate(GmvTranslateRecord*) const {}

bool GmvTextTranslatorBase::TranslateText(GWideTextBuffer*, const char16_t*) const { return false; }

bool GmvTextTranslatorBase::AdjustLineBreak(GmvLineBreakRecord* record) const {
    return GmvTextTranslation::AdjustLineBreak(option_, record);
}
