/*
 * Implements the document's parse loop, its failure record, its reset and the copying of texts
 * into its monotonic storage; the document serves as both storage and top-level parent.
 */
#include "engine/fx/FxXMLDoc.h"

#include <algorithm>

#include "common/xml/XmlText.h"

const char16_t kFxXMLErrorNotATag[] = u"엘리먼트는 태그로 시작해야 합니다.";
const char16_t kFxXMLErrorAttribute[] = u"속성과 속성값 정의가 올바르지 않거나 값이 지정되어 있지 않습니다.";
const char16_t kFxXMLErrorEndTag[] = u"시작태그와 종료태그가 일치하지 않습니다.";

void FxXMLDoc::Clear() {
    DeleteChildren();
    // Every block goes back at once, so the children are dropped first.
    storage_.release();
    m_pError = nullptr;
    m_bFailed = false;
}

void FxXMLDoc::RecordFailure(const char16_t* message) {
    // A null message keeps any earlier one.
    if (message) m_pError = message;
    m_bFailed = true;
}

bool FxXMLDoc::ParseText(const char16_t* text) {
    const char16_t* pos = text;
    while (pos && *pos) pos = FxXMLNode::Parse(this, pos, this);
    return !m_bFailed && GetFirstChild();
}

std::u16string_view FxXMLDoc::KeepText(std::u16string_view raw, bool ampersand) {
    if (raw.empty()) return {};
    // Replacing an entity only shortens the text, so raw's length is enough.
    auto* out = static_cast<char16_t*>(storage_.allocate(raw.size() * sizeof(char16_t), alignof(char16_t)));
    const size_t n = ampersand ? DecodeAngleEntitiesInto(raw, out) : size_t(std::copy(raw.begin(), raw.end(), out) - out);
    return {out, n};
}
