#pragma once
// The style table of a style sheet and the parser of the CSS subset that fills it. Styles
// are keyed by selector kind (a tag name such as "p" or "a:hover", or a class name written
// with a leading "." in CSS) and the case-sensitive UTF-8 name. The HTML reader looks
// styles up through GmvTextStyleLookup.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/text/GmvCSSTokenizer.h"
#include "movieplayer/text/GmvTextStyle.h"
#include "movieplayer/text/GmvTextStyleLookup.h"

struct GmvTextStyleKey {
    int32_t Kind = GmvTextStyleLookup::Kind_Tag;
    const char* Name = nullptr;  // UTF-8, without the class dot
    size_t Length = 0;

    // 5381, then each byte from the last to the first as byte ^ (h * 33); plus the kind.
    uint32_t Hash() const;
};

class GmvTextStyleSheet : public GmvTextStyleLookup {
public:
    GmvTextStyleSheet() = default;
    ~GmvTextStyleSheet() override;
    GmvTextStyleSheet(const GmvTextStyleSheet&) = delete;
    GmvTextStyleSheet& operator=(const GmvTextStyleSheet&) = delete;

    const GmvTextStyle* FindStyle(StyleKind kind, const char* name, size_t length) const override;
    GmvTextStyle* FindStyle(StyleKind kind, const char* name, size_t length);
    GmvTextStyle* FindStyle(StyleKind kind, const char* name);
    GmvTextStyle* FindStyle(StyleKind kind, const char16_t* name, size_t length);
    // The style of the key, made empty when there was none; null only when the table
    // cannot grow.
    GmvTextStyle* AddStyle(StyleKind kind, const char* name, size_t length);
    void RemoveStyle(StyleKind kind, const char* name, size_t length);
    void ClearStyles();
    size_t GetStyleCount() const { return table_.Size(); }

    // The styles in table order; the visitor gets the kind, the name and the style.
    template <class F>
    void ForEachStyle(F&& visit) const {
        for (int i = table_.Begin(); i != table_.End(); i = table_.Next(i)) {
            const Entry& e = table_.ItemAt(i);
            visit(StyleKind(e.Kind), e.Name, static_cast<const GmvTextStyle*>(e.Style));
        }
    }

    // Parses the CSS into the table: true when the whole text was read without a syntax
    // error. What came before an error stays.
    bool ParseWide(const char16_t* text, size_t length);
    bool ParseUtf8(const char* text, size_t length);

private:
    struct Entry {
        int32_t Kind = 0;
        GString Name;
        uint32_t Hash = 0;
        GmvTextStyle* Style = nullptr;  // owned
    };
    struct EntryHash {
        uint32_t operator()(const Entry& e) const { return e.Hash; }
    };
    struct EntryMatch {
        bool operator()(const Entry& e, const GmvTextStyleKey& key) const;
    };
    GmvHashStorage<Entry, EntryHash, EntryMatch> table_;
};

// The CSS rule parser: selectors, then properties with their value tokens, as the handler
// hears them. Any syntax error stops the parse.
class GmvCssParser {
public:
    using ValueTokens = std::vector<GmvCssToken>;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnSelector(const GmvCssToken& selector) = 0;
        virtual void OnProperty(const GmvCssToken& name, const ValueTokens& values) = 0;
        virtual void OnEndRule() = 0;
    };

    // True when the end of the text was reached without a syntax error.
    static bool Parse(const char16_t* text, size_t length, Handler* handler);
};
