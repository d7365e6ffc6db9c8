/*
 * Keeps the styles of a style sheet in a hash table keyed by kind and UTF-8 name, and fills them
 * from CSS text. ParseWide runs GmvCssParser over the text with a SheetHandler. Each selector of a
 * rule is found or added, and reset when it already exists. The rule's styles are gathered until
 * the closing brace, and each property the handler knows is converted and written into all of
 * them. Entries never free their styles, so RemoveStyle, ClearStyles and the destructor delete
 * each style before the table forgets its entry. Every FindStyle overload ends in the const
 * lookup.
 */
#include "movieplayer/text/GmvTextStyleSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/text/GmvHtmlTokenizer.h"

// The kind is added after the byte hash, so a tag and a class of the same name always hash
// differently; EntryMatch still compares the kind because different keys can share a hash.
uint32_t GmvTextStyleKey::Hash() const { return GString::HashBytes(Name, Length) + uint32_t(Kind); }

bool GmvTextStyleSheet::EntryMatch::operator()(const Entry& e, const GmvTextStyleKey& key) const {
    // Names compare as raw bytes, so matching is case-sensitive. The size test comes first so
    // memcmp never reads past either name, and a zero-length key matches a zero-length entry
    // without reading either pointer.
    return e.Kind == key.Kind && e.Name.GetSize() == key.Length &&
           (key.Length == 0 || std::memcmp(e.Name.ToCStr(), key.Name, key.Length) == 0);
}

GmvTextStyleSheet::~GmvTextStyleSheet() { ClearStyles(); }

const GmvTextStyle* GmvTextStyleSheet::FindStyle(StyleKind kind, const char* name, size_t length) const {
    // A null name is looked up as the empty name, whatever length is passed.
    const GmvTextStyleKey key{kind, name ? name : "", name ? length : 0};
    const int i = table_.FindIndex(key, key.Hash());
    return i < 0 ? nullptr : table_.ItemAt(i).Style;
}

GmvTextStyle* GmvTextStyleSheet::FindStyle(StyleKind kind, const char* name, size_t length) {
    // Styles are allocated with new and are never const objects, so casting away the const of the
    // shared lookup's result is well defined.
    return const_cast<GmvTextStyle*>(static_cast<const GmvTextStyleSheet*>(this)->FindStyle(kind, name, length));
}

GmvTextStyle* GmvTextStyleSheet::FindStyle(StyleKind kind, const char* name) {
    return FindStyle(kind, name, name ? std::strlen(name) : 0);
}

GmvTextStyle* GmvTextStyleSheet::FindStyle(StyleKind kind, const char16_t* name, size_t length) {
    // The buffer is zero-filled and one byte longer than the encoding, so it always ends in a
    // zero; strlen then gives the length, stopping early if the name holds a zero character.
    std::vector<char> utf8(GUtf8::GetEncodedLength(name ? name : u"", name ? ptrdiff_t(length) : 0) + 1);
    GUtf8::EncodeString(utf8.data(), name ? name : u"", name ? ptrdiff_t(length) : 0);
    return FindStyle(kind, utf8.data(), std::strlen(utf8.data()));
}

GmvTextStyle* GmvTextStyleSheet::AddStyle(StyleKind kind, const char* name, size_t length) {
    // Adding a key that exists returns its style with its fields kept; no second entry is made.
    if (GmvTextStyle* found = FindStyle(kind, name, length)) return found;
    Entry e;
    e.Kind = kind;
    e.Name = GString(name ? name : "", name ? length : 0);
    // The hash comes from the entry's own copy of the name, the bytes EntryMatch later compares,
    // so it equals what FindStyle computes for the same key.
    e.Hash = GmvTextStyleKey{kind, e.Name.ToCStr(), e.Name.GetSize()}.Hash();
    e.Style = new GmvTextStyle;
    if (!e.Style) return nullptr;
    // The style pointer and hash are read before `e` is moved into the table. On a failed insert
    // no entry owns the style, so it is deleted here.
    GmvTextStyle* style = e.Style;
    const uint32_t hash = e.Hash;
    if (!table_.Emplace(std::move(e), hash)) {
        delete style;
        return nullptr;
    }
    return style;
}

void GmvTextStyleSheet::RemoveStyle(StyleKind kind, const char* name, size_t length) {
    const GmvTextStyleKey key{kind, name ? name : "", name ? length : 0};
    const uint32_t hash = key.Hash();
    const int i = table_.FindIndex(key, hash);
    if (i < 0) return;
    // The entry does not free its style itself, so the style is deleted here and the pointer
    // cleared before the entry is removed; pointers handed out for it are left dangling.
    delete table_.ItemAt(i).Style;
    table_.ItemAt(i).Style = nullptr;
    table_.RemoveWithHash(key, hash);
}

void GmvTextStyleSheet::ClearStyles() {
    // Clearing the table alone would leak every style, so each is deleted first.
    for (int i = table_.Begin(); i != table_.End(); i = table_.Next(i)) {
        delete table_.ItemAt(i).Style;
        table_.ItemAt(i).Style = nullptr;
    }
    table_.Clear();
}

// The rule parser.

namespace {

// The states of the rule parser; Done is the only success, and Error ends the loop at once.
enum ParseState { State_Selectors = 0, State_Property = 1, State_Value = 2, State_Done = 3, State_Error = 4 };

}  // namespace

// A state machine: selectors until '{', then name ':' value pairs until '}', then selectors again.
// The end token in any state means success, so 'p { color: #ff0000' returns true, yet that last
// property is never reported because neither ';' nor '}' follows it. Callbacks made before an
// error are not undone.
bool GmvCssParser::Parse(const char16_t* text, size_t length, Handler* handler) {
    GmvCSSTokenizer tokens(text, text ? length : 0);
    ValueTokens values;
    GmvCssToken property;
    bool valueStarted = false;
    int state = State_Selectors;
    GmvCssToken t = tokens.Next();
    // Most steps look one token past what they consume; `t` always holds the token not yet
    // handled.
    auto advance = [&] { t = tokens.Next(); };
    // Steps past the current token and at most one blank token; used after a property name so
    // 'color : red' is accepted.
    auto skipOneSpace = [&] {
        advance();
        if (t.Kind == GmvCssToken::Kind_Space) advance();
    };
    while (state != State_Done && state != State_Error) {
        if (t.Kind == GmvCssToken::Kind_End) {
            state = State_Done;
            break;
        }
        switch (state) {
        case State_Selectors: {
            if (t.Kind == GmvCssToken::Kind_Space) {
                advance();
                break;
            }
            if (t.Kind != GmvCssToken::Kind_Identifier) {
                state = State_Error;
                break;
            }
            GmvCssToken selector = t;
            advance();
            // a:hover and a:link are one selector, written without white space.
            while (t.Kind == GmvCssToken::Kind_Colon) {
                advance();
                if (t.Kind != GmvCssToken::Kind_Identifier) {
                    // A colon at the very end of the text ends the parse successfully without
                    // reporting the selector.
                    state = t.Kind == GmvCssToken::Kind_End ? State_Done : State_Error;
                    break;
                }
                // Tokens point into the same text, so the selector is stretched from its first
                // character to the end of the identifier after the colon: 'a:hover' becomes one
                // token of length 7.
                selector.Length = size_t(t.Text + t.Length - selector.Text);
                advance();
            }
            if (state != State_Selectors) break;
            // Selectors separated by commas are each reported here and stay in the same rule until
            // OnEndRule.
            handler->OnSelector(selector);
            // Only one blank token is skipped, so an identifier after a blank, as in 'p a', is an
            // error.
            if (t.Kind == GmvCssToken::Kind_Space) advance();
            if (t.Kind == GmvCssToken::Kind_Comma) {
                advance();
            } else if (t.Kind == GmvCssToken::Kind_OpenBrace) {
                advance();
                state = State_Property;
            } else if (t.Kind != GmvCssToken::Kind_End) {
                state = State_Error;
            }
            break;
        }
        case State_Property:
            if (t.Kind == GmvCssToken::Kind_Space) {
                advance();
            } else if (t.Kind == GmvCssToken::Kind_Identifier) {
                property = t;
                skipOneSpace();
                if (t.Kind == GmvCssToken::Kind_Colon) {
                    advance();
                    // A new property starts with no values; valueStarted lets one blank right
                    // after the colon be dropped.
                    values.clear();
                    valueStarted = false;
                    state = State_Value;
                } else if (t.Kind != GmvCssToken::Kind_End) {
                    state = State_Error;
                }
            } else if (t.Kind == GmvCssToken::Kind_CloseBrace) {
                handler->OnEndRule();
                advance();
                state = State_Selectors;
            } else {
                state = State_Error;
            }
            break;
        case State_Value:
            if (t.Kind == GmvCssToken::Kind_CloseBrace) {
                // A last property closed by '}' with no ';' is still reported before the rule
                // ends.
                handler->OnProperty(property, values);
                handler->OnEndRule();
                advance();
                state = State_Selectors;
            } else if (t.Kind == GmvCssToken::Kind_Semicolon) {
                handler->OnProperty(property, values);
                advance();
                state = State_Property;
            } else {
                if (!valueStarted) {
                    valueStarted = true;
                    values.clear();
                    if (t.Kind == GmvCssToken::Kind_Space) {
                        // The token after the blank is looked at as a value token or as
                        // the end of the property.
                        advance();
                        break;
                    }
                }
                // Blanks inside and after the value are kept as tokens: 'font-family: Arial
                // Black;' gives Arial, blank, Black.
                values.push_back(t);
                advance();
            }
            break;
        default:
            break;
        }
    }
    // Done is reached only through the end token, so true means the whole text was read.
    return state == State_Done;
}

// The style-sheet handler: the rule's styles and the property values.

namespace {

// The keyword text of a token (an identifier, or a quoted string of at least one
// character without its quotes); false for anything else.
bool KeywordOf(const GmvCssToken& t, const char16_t** text, size_t* length) {
    // An identifier is returned as it is. A string loses its opening quote, and its closing one
    // when the last character is a double quote: '"Arial"' of length 7 gives Arial of length 5,
    // while '""' gives an empty keyword and false.
    if (t.Kind == GmvCssToken::Kind_Identifier) {
        *text = t.Text;
        *length = t.Length;
        return t.Length > 0;
    }
    if (t.Kind != GmvCssToken::Kind_String || t.Length < 2) return false;
    const bool closed = t.Length >= 2 && t.Text[t.Length - 1] == '"';
    *text = t.Text + 1;
    *length = t.Length - (closed ? 2 : 1);
    return *length > 0;
}

// The token begins with the keyword, ignoring case.
bool StartsWithKeyword(const char16_t* text, size_t length, const char* keyword) {
    // A prefix match: 'bolder' matches 'bold' and 'underlined' matches 'underline'.
    const size_t n = std::strlen(keyword);
    return length >= n && GmvHtmlCompareNoCase(text, n, keyword) == 0;
}

// The index of the first keyword the token begins with, or -1 (also for a token that is no
// keyword at all; `isKeyword` tells the two apart).
int MatchKeyword(const GmvCssToken& t, const char* const* keywords, size_t count, bool* isKeyword = nullptr) {
    const char16_t* text = nullptr;
    size_t length = 0;
    const bool keyword = KeywordOf(t, &text, &length);
    if (isKeyword) *isKeyword = keyword;
    if (!keyword) return -1;
    // The first keyword in list order wins, so list order decides overlapping prefixes.
    for (size_t i = 0; i < count; ++i)
        if (StartsWithKeyword(text, length, keywords[i])) return int(i);
    return -1;
}

// A number token's value; 0 and anything that is no number give false.
bool NumberOf(const GmvCssToken& t, float* out) {
    if (t.Kind != GmvCssToken::Kind_Number) return false;
    float v = 0;
    // Zero is refused along with non-numbers, so 'font-size: 0' or 'margin-left: 0' leaves the
    // style untouched.
    if (!GmvHtmlParseFloat(&v, t.Text, t.Length) || v == 0.0f) return false;
    *out = v;
    return true;
}

template <class T>
T TruncClamp(double v) {
    // Truncates toward zero, then clamps to T's range: 12.9 gives 12, -3.5 as uint16_t gives 0,
    // 40000 as int16_t gives 32767.
    v = std::trunc(v);
    return T(std::clamp<double>(v, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

class SheetHandler : public GmvCssParser::Handler {
public:
    explicit SheetHandler(GmvTextStyleSheet* sheet) : sheet_(sheet) {}

    // The selector is encoded into the reused buffer. A leading dot makes it a class name, looked
    // up without the dot, so '.note' and 'note' are separate styles.
    void OnSelector(const GmvCssToken& selector) override {
        selector_.resize(GUtf8::GetEncodedLength(selector.Text, ptrdiff_t(selector.Length)) + 1);
        GUtf8::EncodeString(selector_.data(), selector.Text, ptrdiff_t(selector.Length));
        const char* name = selector_.data();
        GmvTextStyleLookup::StyleKind kind = GmvTextStyleLookup::Kind_Tag;
        if (*name == '.') {
            kind = GmvTextStyleLookup::Kind_Class;
            ++name;
        }
        const size_t length = std::strlen(name);
        GmvTextStyle* style = sheet_->FindStyle(kind, name, length);
        // A selector named again starts over: what its earlier rules set is gone.
        if (style) style->Reset();
        else style = sheet_->AddStyle(kind, name, length);
        // A style that could not be added is left out, so the rule's properties reach only its
        // other selectors.
        if (style) rule_.push_back(style);
    }

    // Properties are applied only to the selectors of the rule being read.
    void OnEndRule() override { rule_.clear(); }

    void OnProperty(const GmvCssToken& nameToken, const GmvCssParser::ValueTokens& values) override {
        // An empty value, as in 'color:;', sets nothing.
        if (values.empty()) return;
        size_t first = 0;
        if (values[0].Kind == GmvCssToken::Kind_Space) {
            if (values.size() < 2) return;
            first = 1;
        }
        // Every property name is short ASCII: anything else names none of them.
        char name[24];
        if (nameToken.Length >= sizeof(name)) return;
        for (size_t i = 0; i < nameToken.Length; ++i) {
            if (nameToken.Text[i] >= 0x80) return;
            name[i] = char(nameToken.Text[i]);
        }
        name[nameToken.Length] = 0;
        const GmvCssToken& v = values[first];
        float number = 0;
        if (std::strcmp(name, "color") == 0) {
            uint32_t rgb = 0;
            // Only '#' with exactly six hex digits (token length 7) is read; '#fff' or a colour
            // name sets nothing.
            if (v.Kind == GmvCssToken::Kind_Hash && v.Length == 7 && GmvHtmlParseHex(&rgb, v.Text + 1, 6))
                Apply([rgb](GmvTextStyle* s) { s->CharFormat.SetColor(rgb); });
        } else if (std::strcmp(name, "display") == 0) {
            static const char* const kDisplay[] = {"inline", "block", "none"};
            bool keyword = false;
            // The keyword index is cast straight to Display, so kDisplay's order must follow
            // Display's numbering; a value that is no keyword, such as a number, sets nothing.
            const int i = MatchKeyword(v, kDisplay, 3, &keyword);
            // A keyword that is none of the three means inline.
            if (keyword)
                Apply([i](GmvTextStyle* s) { s->ParaFormat.SetDisplay(GmvTextParaFormat::Display(i < 0 ? 0 : i)); });
        } else if (std::strcmp(name, "font-family") == 0) {
            ApplyFontFamily(values, first);
        } else if (std::strcmp(name, "font-size") == 0) {
            // The size is used as written, without unit conversion.
            if (NumberOf(v, &number)) Apply([number](GmvTextStyle* s) { s->CharFormat.SetFontSize(number); });
        } else if (std::strcmp(name, "font-style") == 0) {
            static const char* const kStyle[] = {"normal", "italic"};
            const int i = MatchKeyword(v, kStyle, 2);
            if (i >= 0) Apply([i](GmvTextStyle* s) { s->CharFormat.SetItalic(i == 1); });
        } else if (std::strcmp(name, "font-weight") == 0) {
            static const char* const kWeight[] = {"normal", "bold"};
            const int i = MatchKeyword(v, kWeight, 2);
            if (i >= 0) Apply([i](GmvTextStyle* s) { s->CharFormat.SetBold(i == 1); });
        } else if (std::strcmp(name, "kerning") == 0) {
            static const char* const kKerning[] = {"true", "false"};
            const int i = MatchKeyword(v, kKerning, 2);
            // 'true' is index 0, so i == 0 turns kerning on.
            if (i >= 0) Apply([i](GmvTextStyle* s) { s->CharFormat.SetKerning(i == 0); });
        } else if (std::strcmp(name, "letter-spacing") == 0) {
            if (NumberOf(v, &number)) {
                // The number is scaled by 20 into twips: 1.5 gives 30, and 2000 gives 40000,
                // clamped to 32767.
                const int16_t twips = TruncClamp<int16_t>(20.0 * double(number));
                Apply([twips](GmvTextStyle* s) { s->CharFormat.SetLetterSpacingInTwips(twips); });
            }
        } else if (std::strcmp(name, "margin-left") == 0) {
            if (NumberOf(v, &number)) {
                // Margins are not scaled; they are truncated and clamped to 0..65535, so a
                // negative margin becomes 0.
                const uint16_t m = TruncClamp<uint16_t>(number);
                Apply([m](GmvTextStyle* s) { s->ParaFormat.SetLeftMargin(m); });
            }
        } else if (std::strcmp(name, "margin-right") == 0) {
            if (NumberOf(v, &number)) {
                const uint16_t m = TruncClamp<uint16_t>(number);
                Apply([m](GmvTextStyle* s) { s->ParaFormat.SetRightMargin(m); });
            }
        } else if (std::strcmp(name, "text-align") == 0) {
            static const char* const kAlign[] = {"left", "center", "right", "justify"};
            // kCodes follows kAlign entry for entry, turning the keyword index into the alignment
            // code.
            static const GmvTextParaFormat::Align kCodes[] = {GmvTextParaFormat::Align_Left, GmvTextParaFormat::Align_Center,
                                                              GmvTextParaFormat::Align_Right,
                                                              GmvTextParaFormat::Align_Justify};
            const int i = MatchKeyword(v, kAlign, 4);
            if (i >= 0) Apply([i](GmvTextStyle* s) { s->ParaFormat.SetAlignment(kCodes[i]); });
        } else if (std::strcmp(name, "text-decoration") == 0) {
            static const char* const kDecoration[] = {"none", "underline"};
            const int i = MatchKeyword(v, kDecoration, 2);
            if (i >= 0) Apply([i](GmvTextStyle* s) { s->CharFormat.SetUnderline(i == 1); });
        } else if (std::strcmp(name, "text-indent") == 0) {
            if (NumberOf(v, &number)) {
                const int16_t indent = TruncClamp<int16_t>(number);
                Apply([indent](GmvTextStyle* s) { s->ParaFormat.SetIndent(indent); });
            }
        }
    }

private:
    template <class F>
    void Apply(F&& set) {
        // Every style of the current rule gets the setter; with no rule open nothing changes.
        for (GmvTextStyle* s : rule_) set(s);
    }

    // Names joined with "," and no blanks; after a name everything up to the next comma
    // is skipped, so only the first word of an unquoted name counts.
    void ApplyFontFamily(const GmvCssParser::ValueTokens& values, size_t i) {
        // 'Arial Black, "Times New Roman", serif' joins to 'Arial,Times New Roman,serif', with
        // Black dropped. If any part starts with no keyword, a trailing comma included, the
        // function returns before Apply and no font name is set.
        std::u16string joined;
        for (;;) {
            while (i < values.size() && values[i].Kind == GmvCssToken::Kind_Space) ++i;
            const char16_t* text = nullptr;
            size_t length = 0;
            if (i >= values.size() || !KeywordOf(values[i], &text, &length)) return;
            if (!joined.empty()) joined += u',';
            joined.append(text, length);
            while (i < values.size() && values[i].Kind != GmvCssToken::Kind_Comma) ++i;
            if (i >= values.size()) break;
            ++i;
        }
        const std::u16string name = joined;
        // The lambda holds `name` by reference; Apply runs before this function returns, so the
        // string is still alive.
        Apply([&name](GmvTextStyle* s) { s->CharFormat.SetFontName(name.data(), ptrdiff_t(name.size())); });
    }

    GmvTextStyleSheet* sheet_;
    std::vector<GmvTextStyle*> rule_;
    std::vector<char> selector_;  // the selector in UTF-8, kept between rules
};

}  // namespace

bool GmvTextStyleSheet::ParseWide(const char16_t* text, size_t length) {
    // A fresh handler per call, so an open rule never carries into the next parse; styles from
    // earlier parses stay and are reset only when named again.
    SheetHandler handler(this);
    return GmvCssParser::Parse(text, length, &handler);
}

bool GmvTextStyleSheet::ParseUtf8(const char* text, size_t length) {
    // One UTF-16 unit per input byte is always enough, as UTF-8 never decodes to more units than
    // bytes; the decoded count, not the buffer size, is passed on.
    std::vector<char16_t> wide(length + 1);
    const size_t n = GUtf8::DecodeBytes(wide.data(), text ? text : "", text ? length : 0);
    return ParseWide(wide.data(), n);
}
