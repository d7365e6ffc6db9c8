#pragma once
// The word filter: finds forbidden words in player text and masks them with asterisks, and
// tells whether a proposed name is acceptable. Matching folds full-width characters to
// ASCII and compares in upper case, and steps over punctuation inside a word, so "b.a.d"
// matches the word BAD; a space is not punctuation and ends a word.
//
// One process-wide filter serves chat and names; the game may keep further filters for
// its own word lists. Words are added during start-up, before any matching; matching and
// masking may then run on any thread.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/thread/QelThreadLock.h"

// The 32 printable ASCII characters that are neither letters, digits nor the space.
constexpr std::u16string_view kFilterSeparators = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

class JlStringFilter {
public:
    static constexpr size_t kMaxWordLength = 256;
    static constexpr size_t kBufferUnits = 256;

    JlStringFilter();
    virtual ~JlStringFilter();
    JlStringFilter(const JlStringFilter&) = delete;
    JlStringFilter& operator=(const JlStringFilter&) = delete;

    // The process-wide filter, made on first use.
    static JlStringFilter& Instance();

    // A full-width form U+FF01..U+FF5E becomes its ASCII character, then the upper case
    // (Unicode's simple mapping, the same on every machine).
    static char16_t Fold(char16_t c);
    static bool IsSeparator(char16_t c);

    // Adds a word, which the caller passes upper-cased. A word longer than 256 characters,
    // or holding a separator, is ignored.
    void AddWord(std::u16string_view word);

    // Length of the longest word that starts at the beginning of `text`, counting the
    // separators stepped over inside it; 0 for none.
    size_t MatchAt(std::u16string_view text) const;
    bool ContainsWord(std::u16string_view text);
    // True when the text holds no separator (after folding, so a full-width underscore
    // counts) and no filtered word.
    bool IsAllowed(std::u16string_view text);
    // `out` gets the text with every filtered word replaced by as many '*'; true when
    // something was masked.
    bool Filter(std::u16string_view text, std::u16string& out);
    // As Filter, into a buffer of 256 units: at most 255 units and a terminator.
    bool FilterToBuffer(std::u16string_view text, char16_t (&out)[kBufferUnits]);

private:
    struct Node {
        std::unordered_map<char16_t, std::unique_ptr<Node>> children;
        bool wordEnd = false;
    };

    std::unique_ptr<Node> root_;
    QelThreadLock lock_;
};

// Filters `text` with the process-wide filter into `buffer` of `capacity` units: the masked
// text when something was masked, else the text itself, cut to capacity - 1 units and
// terminated. Returns whether something was masked.
bool FilterText(std::u16string_view text, char16_t* buffer, size_t capacity);
