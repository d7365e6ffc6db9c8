#include "engine/fx/FxXMLNode.h"

#include <string_view>

#include "common/xml/XmlText.h"
#include "engine/fx/FxXMLDoc.h"

namespace {

// Everything up to code 32 is a blank, the terminating zero included: every scan stops at
// the zero by testing for it first.
bool IsBlank(char16_t c) { return c <= 32; }

enum class ItemKind {
    kNone,  // only blanks up to the end
    kCut,   // a tag or text that the end of the text cuts
    kTag,   // [begin, end) from "<" to ">", both included
    kText,  // [begin, end) from where the search started up to the next "<"
};

struct Item {
    ItemKind kind = ItemKind::kNone;
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;
    // An "&" lies inside: only then do its strings need the entities replaced.
    bool ampersand = false;
};

Item FindItem(const char16_t* from) {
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
    if (*q == 0) return {ItemKind::kCut};
    if (stop == u'>') return {ItemKind::kTag, p, q + 1, ampersand};
    return {ItemKind::kText, from, q, ampersand};
}

// Every name, value and text is built through here.
MoString BuildString(std::u16string_view raw, bool ampersand) {
    return ampersand ? DecodeAngleEntities(raw) : MoString(raw);
}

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

// The memory of elements and attributes belongs to their document: only their
// destructors run here.
FxXMLNode::~FxXMLNode() {
    while (FxXMLAttribute* a = m_pFirstAttribute) {
        m_pFirstAttribute = a->m_pNext;
        a->~FxXMLAttribute();
    }
    DeleteChildren();
}

void FxXMLNode::DeleteChildren() {
    FxXMLNode* child = m_pFirstChild;
    if (!child) return;
    child->m_pPrev->m_pNext = nullptr;  // open the circle
    m_pFirstChild = nullptr;
    while (child) {
        FxXMLNode* next = child->m_pNext;
        child->~FxXMLNode();
        child = next;
    }
}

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

const MoString* FxXMLNode::GetAttribute(const FxXMLNode* element, const MoString& name) {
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
    const Item item = FindItem(pos);
    switch (item.kind) {
    case ItemKind::kNone:
        return nullptr;
    case ItemKind::kCut:
        doc->RecordFailure(nullptr);
        return nullptr;
    case ItemKind::kText:
        doc->RecordFailure(kFxXMLErrorNotATag);
        return nullptr;
    case ItemKind::kTag:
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
    if (r == TagTokens::Result::kToken) element->m_strName = BuildString(token, item.ampersand);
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
        attribute->m_strName = BuildString(name, item.ampersand);
        attribute->m_strValue = BuildString(value, item.ampersand);
        (lastAttribute ? lastAttribute->m_pNext : element->m_pFirstAttribute) = attribute;
        lastAttribute = attribute;
    }
    parent->AppendChild(element);
    if (closed) return item.end;

    const char16_t* cursor = item.end;
    Item next = FindItem(cursor);
    if (next.kind == ItemKind::kText) {
        element->m_strText = BuildString(std::u16string_view(next.begin, size_t(next.end - next.begin)), next.ampersand);
        cursor = next.end;
        next = FindItem(cursor);
    }
    for (;;) {
        if (next.kind == ItemKind::kNone || next.kind == ItemKind::kCut) {
            doc->RecordFailure(nullptr);  // the text ends before the end tag
            return nullptr;
        }
        if (next.kind == ItemKind::kTag && next.begin[1] == u'/') {
            TagTokens endTokens(next.begin + 2, next.end - 1);
            if (endTokens.Next(token, delimiter) != TagTokens::Result::kToken) token = {};
            // Built only when it may hold an entity: an end tag is read once per element.
            const bool same = next.ampersand ? DecodeAngleEntities(token) == element->m_strName
                                             : token == std::u16string_view(element->m_strName);
            if (!same) {
                doc->RecordFailure(kFxXMLErrorEndTag);
                return nullptr;
            }
            return next.end;
        }
        // Text after a child is met here, where an element is expected, and fails.
        cursor = Parse(doc, cursor, element, depth + 1);
        if (!cursor) return nullptr;
        next = FindItem(cursor);
    }
}
