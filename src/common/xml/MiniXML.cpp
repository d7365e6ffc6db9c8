/*
 * Turns UTF-16 text into a tree of MiniXMLNode elements under a MiniXMLDoc root, and walks that
 * tree by child name. ParseAll cuts the text at its first zero unit and calls Parse once for each
 * top-level element. Parse reads one tag with TagTokens and appends the element to its parent
 * before reading its text and children. It then recurses for each child until the matching end
 * tag. SetError keeps only the first message, and a failure returns nothing all the way up the
 * recursion. FindChild sets searchAfter on the iterator it returns, so a repeated search moves
 * past the last match.
 */
#include "common/xml/MiniXML.h"

#include "common/xml/XmlText.h"

const char16_t kMiniXMLErrorNotATag[] = u"엘리먼트는 태그로 시작해야 합니다.";
const char16_t kMiniXMLErrorAttribute[] = u"속성과 속성값 정의가 올바르지 않거나 값이 지정되어 있지 않습니다.";
const char16_t kMiniXMLErrorEndTag[] = u"시작태그와 종료태그가 일치하지 않습니다.";

namespace {

// Every unit up to U+0020 counts as space, including control characters and zero.
bool IsSpace(char16_t c) { return c <= 0x20; }

// Reads the tokens inside one tag, [begin, end).
class TagTokens {
public:
    TagTokens(std::u16string_view text, size_t begin, size_t end) : t_(text), i_(begin), end_(end) {}

    // The next token; nothing at the end of the tag.
    std::optional<std::u16string_view> Token() {
        while (i_ < end_ && IsSpace(t_[i_])) ++i_;
        if (i_ >= end_) return std::nullopt;
        const size_t start = i_;
        // "/" and "=" are tokens of their own even without spaces, so "a=1/" gives the tokens "a",
        // "=", "1" and "/".
        if (t_[i_] == u'/' || t_[i_] == u'=') return t_.substr(i_++, 1);
        while (i_ < end_ && !IsSpace(t_[i_]) && t_[i_] != u'/' && t_[i_] != u'=') ++i_;
        return t_.substr(start, i_ - start);
    }
    // A value: a double-quoted string (up to the next quote, or the tag's end), or a token.
    std::optional<std::u16string_view> Value() {
        while (i_ < end_ && IsSpace(t_[i_])) ++i_;
        // Quotes have no escape, so a value cannot hold a double quote; the tag already ends at
        // its first ">", so a value can carry ">" only as "&gt;".
        if (i_ < end_ && t_[i_] == u'"') {
            const size_t start = ++i_;
            while (i_ < end_ && t_[i_] != u'"') ++i_;
            const std::u16string_view v = t_.substr(start, i_ - start);
            // The closing quote is stepped over only when it is there; an unclosed value runs to
            // the tag's end.
            if (i_ < end_) ++i_;
            return v;
        }
        return Token();
    }

private:
    std::u16string_view t_;
    size_t i_;
    size_t end_;
};

size_t SkipSpace(std::u16string_view t, size_t pos) {
    while (pos < t.size() && IsSpace(t[pos])) ++pos;
    return pos;
}

}  // namespace

MoString MiniXMLDecodeText(const uint8_t* bytes, size_t length) {
    return DecodeTextBytes(bytes, length, CutSequence::kReplace);
}

bool MiniXMLIterator::IsValid() const { return parent && index < parent->GetChildCount(); }

MiniXMLNode* MiniXMLIterator::Get() const { return parent ? parent->GetChild(index) : nullptr; }

const MoString& MiniXMLIterator::GetName() const {
    static const MoString kNone;
    const MiniXMLNode* node = Get();
    return node ? node->GetName() : kNone;
}

bool MiniXMLNode::Next(MiniXMLIterator& it) {
    if (!it.IsValid()) return false;
    ++it.index;
    return it.IsValid();
}

MiniXMLIterator MiniXMLNode::FindChild(MiniXMLIterator it, const MoString& name) {
    if (!it.parent) return it;
    const size_t count = it.parent->GetChildCount();
    // The first search looks at the current child itself, and every result has searchAfter set.
    // Example: for children a, b, a, searching for "a" from Begin gives index 0, then 2, then the
    // ended index 3.
    size_t i = it.searchAfter ? it.index + 1 : it.index;
    while (i < count && it.parent->GetChild(i)->GetName() != name) ++i;
    return MiniXMLIterator{it.parent, i < count ? i : count, true};
}

const MoString* MiniXMLNode::GetAttribute(const MiniXMLNode* node, const MoString& name) {
    if (!node) return nullptr;
    for (const MiniXMLAttribute& a : node->attributes_) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

std::optional<size_t> MiniXMLNode::Parse(std::u16string_view text, size_t pos, MiniXMLNode& parent,
                                         MiniXMLDoc& doc, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    pos = SkipSpace(text, pos);
    // This is searched before the bounds check, so text with no ">" left fails without a message.
    const size_t tagEnd = text.find(u'>', pos);
    if (pos >= text.size() || tagEnd == std::u16string_view::npos) return std::nullopt;
    if (text[pos] != u'<') {
        doc.SetError(kMiniXMLErrorNotATag);
        return std::nullopt;
    }
    const bool declaration = pos + 1 < text.size() && text[pos + 1] == u'?';
    const bool comment = pos + 2 < text.size() && text[pos + 1] == u'!' && text[pos + 2] == u'-';
    // Both are passed over up to their first ">" and add no node.
    if (declaration || comment) return tagEnd + 1;

    TagTokens tokens(text, pos + 1, tagEnd);
    // The first token becomes the name; "<>" gives an empty name.
    auto element = std::make_unique<MiniXMLNode>(DecodeAngleEntities(tokens.Token().value_or(u"")));
    bool empty = false;
    // Each further token needs "=" and a value after it; a "/" ends the attributes and makes the
    // element empty, and any tokens after it are ignored.
    while (const auto token = tokens.Token()) {
        if (*token == u"/") {
            empty = true;
            break;
        }
        const auto equals = tokens.Token();
        const auto value = equals && *equals == u"=" ? tokens.Value() : std::nullopt;
        if (!value) {
            doc.SetError(kMiniXMLErrorAttribute);
            return std::nullopt;
        }
        element->attributes_.push_back({DecodeAngleEntities(*token), DecodeAngleEntities(*value)});
    }
    MiniXMLNode& node = *element;
    // The element joins its parent before its content is read, so an error inside it leaves it in
    // the tree, partly filled.
    parent.children_.push_back(std::move(element));
    pos = tagEnd + 1;
    if (empty) return pos;

    const size_t textStart = SkipSpace(text, pos);
    // Only character data before the first child is kept. Data after a child is not a tag, so the
    // nested Parse reports the not-a-tag error.
    if (textStart < text.size() && text[textStart] != u'<') {
        // Without a later "<" the text runs to the end, and the loop below then fails without a
        // message.
        const size_t textEnd = std::min(text.find(u'<', textStart), text.size());
        node.text_ = DecodeAngleEntities(text.substr(textStart, textEnd - textStart));
        pos = textEnd;
    }
    for (;;) {
        pos = SkipSpace(text, pos);
        if (pos + 1 < text.size() && text[pos] == u'<' && text[pos + 1] == u'/') {
            const size_t endTagEnd = text.find(u'>', pos);
            if (endTagEnd == std::u16string_view::npos) return std::nullopt;
            TagTokens endTokens(text, pos + 2, endTagEnd);
            // The end tag's first token is decoded like the start tag's name and must equal it
            // exactly.
            if (DecodeAngleEntities(endTokens.Token().value_or(u"")) != node.name_) {
                doc.SetError(kMiniXMLErrorEndTag);
                return std::nullopt;
            }
            return endTagEnd + 1;
        }
        const std::optional<size_t> next = Parse(text, pos, node, doc, depth + 1);
        if (!next) return std::nullopt;
        pos = *next;
    }
}

bool MiniXMLDoc::ParseAll(const MoString& text) {
    std::u16string_view t(text);
    // With no zero unit, find gives npos and substr keeps the whole text.
    t = t.substr(0, t.find(u'\0'));
    size_t pos = 0;
    while (SkipSpace(t, pos) < t.size()) {
        const std::optional<size_t> next = MiniXMLNode::Parse(t, pos, root_, *this);
        // The first failing element ends the loop; elements added before it stay.
        if (!next) break;
        pos = *next;
    }
    return root_.GetChildCount() > 0;
}
