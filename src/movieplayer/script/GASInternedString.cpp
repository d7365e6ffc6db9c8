/*
 * Implements the character and case operations of the interned string holder. Each new text is
 * built as plain bytes, then interned through the node's own table, so most operations on a holder
 * without a node return one without a node. Character positions are UTF-8 code points walked with
 * GString::GetNextChar, and GetLength caches a single-byte flag on the shared node so later index
 * queries can skip the walk. Case-blind equality goes through a lower-case twin that is resolved
 * once and kept on the node.
 */
#include "movieplayer/script/GASInternedString.h"

#include <cstring>
#include <string>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASStringTable.h"

namespace {

// The byte offset of a character index, or the text's length past the end.
size_t ByteOffsetOf(const char* text, size_t size, uint32_t index) {
    // Steps at most index characters and stops at the end; any offset at or past size, even one
    // overshooting from a cut multi-byte character, is returned as size.
    const char* p = text;
    const char* end = text + size;
    for (uint32_t i = 0; i < index && p < end; ++i) GString::GetNextChar(&p);
    return size_t(p - text) < size ? size_t(p - text) : size;
}

// Code points from 0x10000 up become a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600,
// giving 0xD800 + (0xF600 >> 10) = 0xD83D and 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
std::u16string ToUtf16(const char* text) {
    std::u16string out;
    const char* p = text;
    while (*p) {
        const uint32_t c = GString::GetNextChar(&p);
        // A decoded zero ends the text even if bytes remain.
        if (c == 0) break;
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

// Only A to Z are folded; accented and other letters compare as they are.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

uint32_t GASInternedString::GetLength() const {
    if (!node_) return 0;
    // Once the flag is set, the byte count is the character count and no walk is needed.
    if (node_->hashFlags & GASInternedStringNode::Flag_SingleByte) return node_->length;
    uint32_t chars = 0;
    const char* p = node_->text;
    const char* end = p + node_->length;
    while (p < end) {
        GString::GetNextChar(&p);
        ++chars;
    }
    // Set only when no multi-byte character was found; the node is shared, so every holder of this
    // text benefits, although the method is const.
    if (chars == node_->length) node_->hashFlags |= GASInternedStringNode::Flag_SingleByte;
    return chars;
}

uint32_t GASInternedString::GetCharAt(uint32_t index) const {
    if (!node_) return 0;
    // With single-byte text a character index is a byte index.
    if (node_->hashFlags & GASInternedStringNode::Flag_SingleByte)
        return index < node_->length ? uint8_t(node_->text[index]) : 0;
    const size_t offset = ByteOffsetOf(node_->text, node_->length, index);
    // An index at or past the character count yields 0.
    if (offset >= node_->length) return 0;
    const char* p = node_->text + offset;
    return GString::GetNextChar(&p);
}

GASInternedString GASInternedString::Substring(uint32_t start, uint32_t end) const {
    if (!node_) return GASInternedString();
    GASStringTable* table = node_->table;
    // An empty or reversed range gives the table's empty node, not a holder without one.
    if (start >= end) return GASInternedString(table->GetEmptyNode());
    // Both ends are clamped, so an end beyond the text takes the rest: on "abc", Substring(1, 10)
    // gives "bc".
    const size_t from = ByteOffsetOf(node_->text, node_->length, start);
    const size_t to = ByteOffsetOf(node_->text, node_->length, end);
    return GASInternedString(table->CreateStringLen(node_->text + from, to - from));
}

GASInternedString GASInternedString::AppendChar(uint32_t codePoint) const {
    if (!node_) return GASInternedString();
    GString s(node_->text, node_->length);
    s.AppendChar(codePoint);
    return GASInternedString(node_->table->CreateStringLen(s.ToCStr(), s.GetSize()));
}

GASInternedString GASInternedString::Concat(const char* text) const {
    if (!node_) return GASInternedString();
    return GASInternedString(node_->table->CreateConcat(node_->text, node_->length, text, text ? std::strlen(text) : 0));
}

GASInternedString GASInternedString::Concat(const GASInternedString& other) const {
    // Appending to a holder without a node returns the other string itself.
    if (!node_) return other;
    return GASInternedString(node_->table->CreateConcat(node_->text, node_->length, other.ToCStr(), other.GetSize()));
}

void GASInternedString::AssignCStr(const char* text) {
    // Without a node there is no table to intern into, so the holder stays without one.
    if (!node_) return;
    Assign(node_->table->CreateString(text));
}

void GASInternedString::AppendCStr(const char* text) { *this = Concat(text); }

GASInternedString GASInternedString::ToUpperCase() const {
    if (!node_) return GASInternedString();
    const GString upper = GString(node_->text, node_->length).ToUpper();
    return GASInternedString(node_->table->CreateStringLen(upper.ToCStr(), upper.GetSize()));
}

void GASInternedString::ResolveLowercase() const {
    // A twin, once set, is never replaced.
    if (!node_ || node_->twin) return;
    const GString lower = GString(node_->text, node_->length).ToLower();
    GASInternedStringNode* twin = node_->table->CreateStringLen(lower.ToCStr(), lower.GetSize());
    // Text already in lower case interns to this same node; that self-twin takes no count, so the
    // node's own count can still fall to zero.
    if (twin != node_) twin->AddRef();
    node_->twin = twin;
}

GASInternedString GASInternedString::GetLowercase() const {
    if (!node_) return GASInternedString();
    ResolveLowercase();
    // If no twin could be set, the table's empty node stands in.
    return GASInternedString(node_->twin ? node_->twin : node_->table->GetEmptyNode());
}

bool GASInternedString::EqualsIgnoreCase(const GASInternedString& other) const {
    // Same node, including two holders without one, matches at once.
    if (node_ == other.node_) return true;
    if (!node_ || !other.node_) return false;
    ResolveLowercase();
    other.ResolveLowercase();
    // Texts differing only in case intern to one lower-case node, so equal twins mean equal folded
    // texts.
    return node_->twin == other.node_->twin;
}

int GASInternedString::CompareWide(const char* text, bool ignoreCase) const {
    const std::u16string a = ToUtf16(ToCStr());
    const std::u16string b = ToUtf16(text ? text : "");
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = ignoreCase ? FoldAscii(a[i]) : a[i];
        const char16_t cb = ignoreCase ? FoldAscii(b[i]) : b[i];
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // On a common prefix the shorter text orders first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int GASInternedString::CompareBytes(const GASInternedString& other) const {
    const size_t na = GetSize();
    const size_t nb = other.GetSize();
    // memcmp orders by unsigned bytes, so UTF-8 text sorts by code point.
    const int c = std::memcmp(ToCStr(), other.ToCStr(), na < nb ? na : nb);
    if (c != 0) return c < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}
