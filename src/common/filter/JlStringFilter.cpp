/*
 * Holds the forbidden words in a trie of upper-case units and matches it at every start position
 * of a text. MatchAt walks the trie from one position, folding each unit and stepping over
 * separators, and remembers the longest word end it passed; ContainsWord, IsAllowed and Filter are
 * built on it and take the filter's lock. FilterToBuffer and FilterText copy Filter's result into
 * fixed buffers.
 */
#include "common/filter/JlStringFilter.h"

#include <algorithm>

#include "common/thread/QelLockGuard.h"
#include "platform/text/CaseMapping.h"

JlStringFilter::JlStringFilter() : root_(std::make_unique<Node>()) {}

JlStringFilter::~JlStringFilter() = default;

JlStringFilter& JlStringFilter::Instance() {
    static JlStringFilter filter;
    return filter;
}

char16_t JlStringFilter::Fold(char16_t c) {
    // Full-width forms sit 0xFEE0 above ASCII: U+FF41 becomes U+0061 'a', then upper case 'A'.
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    return plat::ToUpperUnicode(c);
}

bool JlStringFilter::IsSeparator(char16_t c) { return kFilterSeparators.find(c) != std::u16string_view::npos; }

void JlStringFilter::AddWord(std::u16string_view word) {
    if (word.empty() || word.size() > kMaxWordLength) return;
    // A word holding a separator could never match, since MatchAt skips separators instead of
    // comparing them.
    if (std::any_of(word.begin(), word.end(), IsSeparator)) return;
    Node* node = root_.get();
    for (char16_t c : word) {
        std::unique_ptr<Node>& child = node->children[c];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
    }
    node->wordEnd = true;
}

size_t JlStringFilter::MatchAt(std::u16string_view text) const {
    // A match may not begin on a separator, so masking never starts on punctuation.
    if (text.empty() || IsSeparator(Fold(text.front()))) return 0;
    const Node* node = root_.get();
    size_t longest = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = Fold(text[i]);
        if (IsSeparator(c)) continue;
        const auto it = node->children.find(c);
        if (it == node->children.end()) break;
        node = it->second.get();
        // The length counts skipped separators: for BAD and the text B.A.D!, D is reached at index
        // 4, giving 5, so the masked span is B.A.D and the ! stays.
        if (node->wordEnd) longest = i + 1;
    }
    return longest;
}

bool JlStringFilter::ContainsWord(std::u16string_view text) {
    QelLockGuard guard(lock_);
    for (size_t i = 0; i < text.size(); ++i)
        if (MatchAt(text.substr(i)) != 0) return true;
    return false;
}

bool JlStringFilter::IsAllowed(std::u16string_view text) {
    QelLockGuard guard(lock_);
    for (char16_t c : text)
        if (IsSeparator(Fold(c))) return false;
    return !ContainsWord(text);
}

bool JlStringFilter::Filter(std::u16string_view text, std::u16string& out) {
    QelLockGuard guard(lock_);
    out.assign(text);
    bool masked = false;
    for (size_t i = 0; i < text.size();) {
        const size_t n = MatchAt(text.substr(i));
        if (n == 0) {
            ++i;
            continue;
        }
        std::fill_n(out.begin() + ptrdiff_t(i), n, u'*');
        masked = true;
        // Matches do not overlap: scanning resumes after the masked span.
        i += n;
    }
    return masked;
}

bool JlStringFilter::FilterToBuffer(std::u16string_view text, char16_t (&out)[kBufferUnits]) {
    std::u16string result;
    const bool masked = Filter(text, result);
    const size_t n = std::min(result.size(), kBufferUnits - 1);
    std::copy_n(result.data(), n, out);
    out[n] = 0;
    return masked;
}

bool FilterText(std::u16string_view text, char16_t* buffer, size_t capacity) {
    std::u16string result;
    const bool masked = JlStringFilter::Instance().Filter(text, result);
    if (!buffer || capacity == 0) return masked;
    const std::u16string_view shown = masked ? std::u16string_view(result) : text;
    const size_t n = std::min(shown.size(), capacity - 1);
    std::copy_n(shown.data(), n, buffer);
    buffer[n] = 0;
    buffer[capacity - 1] = 0;
    return masked;
}
