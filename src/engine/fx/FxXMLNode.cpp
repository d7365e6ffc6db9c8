#include "engine/fx/FxXMLNode.h"

#include <string_view>

#include "common/xml/XmlText.h"
#include "engine/fx/FxXMLDoc.h"

namespace {

// Everything up to code 32 is a blank, the terminating zero included: every scan stops at
// the zero by testing for it first.
bool IsBlank(char16_t c) { return c <= 32; }

// The tokens inside one tag: the budget is the tag's own characters.
class TagTokens {
public:
    enum class Result { kToken, kNone, kFail };

    TagTokens(const char16_t* begin, const char16_t* end) : p_(begin), end_(end) {}

    // `delimiter` tells a bare "/" or "=" from a quoted one.
    Result Next(std::u16string_view& token, bool& delimiter) {
        delimiter = false;
        while (p_ < end_ && IsBlank(*p_)) ++p_;
        if (p_ >= end_) return Result::kNone;
        if (*p_ == u'"') {
            const char16_t* start = ++p_;
            while (p_ < end_ && *p_ != u'"') ++p_;
            if (p_ >= end_) return Result::kFail;
            token = std::u16string_view(start, size_t(p_ - start));
            ++p_;
            return Result::kToken;
        }
        if (*p_ == u'/' || *p_ == u'=') {
            token = std::u16string_view(p_++, 1);
            delimiter = true;
            return Result::kToken;
        }
        const char16_t* start = p_;
        while (p_ < end_ && !IsBlank(*p_) && *p_ != u'/' && *p_ != u'=') ++p_;
        token = std::u16string_view(start, size_t(p_ - start));
        return Result::kToken;
    }

private:
    const char16_t* p_;
    const char16_t* end_;
};

bool IsDelimiter(const std::u16string_view& token, bool delimiter, char16_t c) {
    return delimiter && token.size() == 1 && token[0] == c;
}

}  // namespace


struct FxXMLNode::Item {
    enum class Kind {
        kNone,  // only blanks up to the end
        kCut,   // a tag or text that the end of the text cuts
        kTag,   // [begin, end) from "<" to ">", both included
        kText,  // [begin, end) from where the search started up to the next "<"
    };

    Kind kind = Kind::kNone;
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;
    // An "&" lies inside: only then do its strings need the entities replaced.
    bool ampersand = false;
};

FxXMLNode::Item FxXMLNode::FindItem(const char16_t* from) {
    const char16_t* p = from;
    while (*p != 0 && IsBlank(*p)) ++p;
    if (*p == 0) return {};
    const char16_t* q = p;
    const char16_t stop = *p == u'<' ? u'>' : u'<';
    bool ampersand = false;
    // Most characters lie above ">", the highest of the zero, "&", "<" and ">": one test
    // passes them.
    for (;; ++q) {
        const char16_t c = *q;
        if (c > u'>') continue;
        if (c == 0 || c == stop) break;
        ampersand |= c == u'&';
    }
    if (*q == 0) return {Item::Kind::kCut};
    if (stop == u'>') return {Item::Kind::kTag, p, q + 1, ampersand};
    return {Item::Kind::kText, from, q, ampersand};
}

// The memory of elements and attributes belongs to their document, and they hold nothing
// else (their texts lie in the same storage): destroying a subtree is forgetting it, and the
// memory goes back with the document's Clear.
FxXMLNode::~FxXMLNode() = default;

void FxXMLNode::DeleteChildren() { m_pFirstChild = nullptr; }

void FxXMLNode::AppendChild(FxXMLNode* child) {
    if (!m_pFirstChild) {
        m_pFirstChild = child;
        child->m_pNext = child->m_pPrev = child;
        return;
    }
    FxXMLNode* last = m_pFirstChild->m_pPrev;
    last->m_pNext = child;
    child->m_pPrev = last;
    child->m_pNext = m_pFirstChild;
    m_pFirstChild->m_pPrev = child;
}

FxXMLNode* FxXMLNode::NextChild(const FxXMLNode* child) const {
    if (!child || child->m_pNext == m_pFirstChild) return nullptr;
    return child->m_pNext;
}

const std::u16string_view* FxXMLNode::GetAttribute(const FxXMLNode* element, std::u16string_view name) {
    if (!element) return nullptr;
    for (const FxXMLAttribute* a = element->m_pFirstAttribute; a; a = a->m_pNext)
        if (a->m_strName == name) return &a->m_strValue;
    return nullptr;
}

const char16_t* FxXMLNode::Parse(FxXMLDoc* doc, const char16_t* pos, FxXMLNode* parent, int depth) {
    if (!doc || !pos || !parent) return nullptr;
    if (depth >= kMaxDepth) {
        doc->RecordFailure(nullptr);
        return nullptr;
    }
    return ParseItem(doc, FindItem(pos), parent, depth);
}

const char16_t* FxXMLNode::ParseItem(FxXMLDoc* doc, const Item& item, FxXMLNode* parent, int depth) {
    switch (item.kind) {
    case Item::Kind::kNone:
        return nullptr;
    case Item::Kind::kCut:
        doc->RecordFailure(nullptr);
        return nullptr;
    case Item::Kind::kText:
        doc->RecordFailure(kFxXMLErrorNotATag);
        return nullptr;
    case Item::Kind::kTag:
        break;
    }
    const char16_t* tag = item.begin;
    // The tag ends with ">", so the characters looked at here are inside it.
    if (tag[1] == u'?' || (tag[1] == u'!' && tag[2] == u'-')) return item.end;

    TagTokens tokens(tag + 1, item.end - 1);
    std::u16string_view token;
    bool delimiter = false;
    FxXMLNode* element = doc->Make<FxXMLNode>();
    auto fail = [&](const char16_t* message) -> const char16_t* {
        element->~FxXMLNode();
        doc->RecordFailure(message);
        return nullptr;
    };
    TagTokens::Result r = tokens.Next(token, delimiter);
    if (r == TagTokens::Result::kFail) return fail(kFxXMLErrorAttribute);
    if (r == TagTokens::Result::kToken) element->m_strName = doc->KeepText(token, item.ampersand);
    bool closed = false;
    FxXMLAttribute* lastAttribute = nullptr;
    while ((r = tokens.Next(token, delimiter)) != TagTokens::Result::kNone) {
        if (r == TagTokens::Result::kFail) return fail(kFxXMLErrorAttribute);
        if (IsDelimiter(token, delimiter, u'/')) {
            closed = true;
            break;
        }
        const std::u16string_view name = token;
        std::u16string_view value;
        // A value is quoted or bare; "/" or "=" alone is none.
        if (tokens.Next(token, delimiter) != TagTokens::Result::kToken || !IsDelimiter(token, delimiter, u'=') ||
            tokens.Next(value, delimiter) != TagTokens::Result::kToken || delimiter)
            return fail(kFxXMLErrorAttribute);
        auto* attribute = doc->Make<FxXMLAttribute>();
        attribute->m_strName = doc->KeepText(name, item.ampersand);
        attribute->m_strValue = doc->KeepText(value, item.ampersand);
        (lastAttribute ? lastAttribute->m_pNext : element->m_pFirstAttribute) = attribute;
        lastAttribute = attribute;
    }
    parent->AppendChild(element);
    if (closed) return item.end;

    const char16_t* cursor = item.end;
    Item next = FindItem(cursor);
    if (next.kind == Item::Kind::kText) {
        element->m_strText = doc->KeepText(std::u16string_view(next.begin, size_t(next.end - next.begin)), next.ampersand);
        cursor = next.end;
        next = FindItem(cursor);
    }
    for (;;) {
        if (next.kind == Item::Kind::kNone || next.kind == Item::Kind::kCut) {
            doc->RecordFailure(nullptr);  // the text ends before the end tag
            return nullptr;
        }
        if (next.kind == Item::Kind::kTag && next.begin[1] == u'/') {
            TagTokens endTokens(next.begin + 2, next.end - 1);
            if (endTokens.Next(token, delimiter) != TagTokens::Result::kToken) token = {};
            // Built only when it may hold an entity: an end tag is read once per element.
            const bool same = next.ampersand ? DecodeAngleEntities(token) == element->m_strName
                                             : token == element->m_strName;
            if (!same) {
                doc->RecordFailure(kFxXMLErrorEndTag);
                return nullptr;
            }
            return next.end;
        }
        // Text after a child is met here, where an element is expected, and fails.
        if (depth + 1 >= kMaxDepth) {
            doc->RecordFailure(nullptr);
            return nullptr;
        }
        cursor = ParseItem(doc, next, element, depth + 1);
        if (!cursor) return nullptr;
        next = FindItem(cursor);
    }
}
