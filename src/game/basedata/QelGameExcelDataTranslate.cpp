// Translation of texts that reach the client in Korean (names from the game data, map area
// names) into the loaded text language, through the two NPC name tables: whole texts, then
// bracketed parts, a name with a suffix of letters and digits, and finally word by word,
// reassembled in the language's word order. What had to be assembled is remembered in the
// NPC name table under the whole text, so it is decomposed once.
#include <array>

#include "game/basedata/QelGameExcelData.h"

namespace {

constexpr std::u16string_view kNotTranslated = u"[NotTrans]";
constexpr int32_t kLanguageChinese = 3;
constexpr int32_t kLanguageGerman = 5;

// What the C runtime calls a letter, a digit or punctuation among the units up to 254. Every
// unit from U+00A1 on is one of them; U+0080..U+00A0 are controls and a space.
bool IsSuffixUnit(char16_t c) {
    if (c > 254) return false;
    if (c >= 0x21 && c <= 0x7E) return true;
    return c >= 0xA1;
}

}  // namespace

MoString QelGameExcelData::TranslateText(const MoString& text, int32_t language) {
    if (language == 0 || text.empty()) return text;
    MoString result;
    if (!Translate(text, language, true, result, 0, 0) || ContainsHangul(result)) {
        // Appended, not added: g++ 12 takes the sum for a copy out of bounds when the
        // standard headers come precompiled.
        return MoString(kNotTranslated).append(text);
    }
    TrimWhitespace(result);
    return result;
}

uint32_t QelGameExcelData::GetNameForm(const MoString& word) const {
    const auto it = npcNames_.find(word);
    return it == npcNames_.end() ? 0 : it->second.formSelector;
}

void QelGameExcelData::AddTranslation(const MoString& text, const MoString& result) {
    CbdTextColumns value;
    value.fields[0] = result;
    npcNames_.try_emplace(text, std::move(value));
}

bool QelGameExcelData::TranslateName(const MoString& text, MoString& out, int32_t language, uint32_t form) const {
    MoString key = text;
    TrimWhitespace(key);
    const auto it = npcNames_.find(key);
    if (it == npcNames_.end()) {
        if (ContainsHangul(key)) return false;
        out = text;
        return true;
    }
    if (language == 0) {
        out = text;
        return true;
    }
    const MoString& field = it->second.Field(form);
    if (form != 0 && field.empty()) return false;
    // The name keeps one space on each side where the text had one.
    out.clear();
    if (!text.empty() && text.front() == u' ') out += u' ';
    out += field;
    if (!text.empty() && text.back() == u' ') out += u' ';
    return true;
}

bool QelGameExcelData::Translate(const MoString& text, int32_t language, bool split, MoString& out, uint32_t form,
                                 int depth) {
    // Every step below works on a shorter text, but brackets within brackets could still
    // nest as deep as the text is long.
    if (depth > kMaxTranslateDepth) return false;

    if (const auto whole = npcNamesAll_.find(text); whole != npcNamesAll_.end()) {
        if (language == 0) {
            out = text;
            return true;
        }
        const MoString& field = whole->second.Field(form);
        if (!field.empty() && !ContainsHangul(field)) {
            out = field;
            return true;
        }
    }
    if (TranslateName(text, out, language, form)) return true;
    if (!split) return false;

    if (const size_t open = text.find(u'('); open != MoString::npos)
        return TranslateBracket(out, open, text, language, u'(', u')', depth);
    if (const size_t open = text.find(u'['); open != MoString::npos)
        return TranslateBracket(out, open, text, language, u'[', u']', depth);

    // A name followed directly by letters, digits or punctuation ("Wolf12"): translate the
    // name and keep the rest. The scan goes back from the end; a space or a closing bracket
    // leaves the text to the word rule.
    const size_t length = text.size();
    if (length >= 2) {
        size_t i = length - 1;
        bool words = false;
        for (;;) {
            const char16_t c = text[i];
            if (c == u' ' || c == u')' || c == u']') {
                words = true;
                break;
            }
            if (!IsSuffixUnit(c)) break;
            if (i == 1) {
                i = 0;
                break;
            }
            --i;
        }
        if (!words && i != length - 1) {
            MoString name;
            if (Translate(text.substr(0, i + 1), language, split, name, 0, depth + 1)) {
                out = name + text.substr(i + 1);
                AddTranslation(text, out);
                return true;
            }
        }
    }
    return TranslateWords(text, language, out, depth);
}

bool QelGameExcelData::TranslateWords(const MoString& text, int32_t language, MoString& out, int depth) {
    const MoStringVector words = SplitString(text, u" ", 0);
    const size_t count = words.size();
    if (count <= 1) return false;
    // Longer texts are not names; the assembly holds ten words.
    if (count > kMaxTranslatedWords) return false;

    const size_t firstSpace = text.find(u' ');
    const MoString afterFirstSpace = text.substr(firstSpace + 1);

    // The first word takes the form that a later word's selector names, when the first word
    // has forms at all.
    uint32_t firstForm = 0;
    if (GetNameForm(words[0]) != 0) {
        bool found = false;
        for (size_t j = 1; j < count; ++j) {
            if (words[j].empty()) continue;
            if (const uint32_t form = GetNameForm(words[j]); form != 0) {
                firstForm = form;
                found = true;
                break;
            }
        }
        if (count > 2) {
            // The rest as one name decides, when it has a form or no later word has one.
            const uint32_t rest = GetNameForm(afterFirstSpace);
            if (!found || rest != 0) firstForm = rest;
        }
    }
    bool useForm = firstForm != 0;

    std::array<MoString, kMaxTranslatedWords> translated;
    size_t used = 0;
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        if (words[i].empty()) {
            translated[used++].clear();
            continue;
        }
        const uint32_t form = useForm && i == 0 ? firstForm : 0;
        MoString piece;
        if (!Translate(words[i], language, true, piece, form, depth + 1)) piece = words[i];
        if (!piece.empty() && !ContainsHangul(piece)) {
            translated[used++] = std::move(piece);
            continue;
        }
        // Word by word failed: try the rest after the first word as one name, then all words
        // run together, then all but the last word (a number or a Latin word) as one name.
        useForm = false;
        if (i > 0 && count > 2 && Translate(afterFirstSpace, language, true, piece, 0, depth + 1)) {
            translated[1] = std::move(piece);
            used = 2;
            break;
        }
        MoString joined;
        for (const MoString& word : words) joined += word;
        if (Translate(joined, language, true, out, 0, depth + 1)) break;
        if (count == 2 || ContainsHangul(words[count - 1])) return false;
        const MoString head = text.substr(0, text.rfind(u' '));
        if (Translate(head, language, true, out, 0, depth + 1)) {
            out += u' ';
            out += words[count - 1];
            break;
        }
        return false;
    }

    if (out.empty()) {
        if (ClientLanguage() == kLanguageGerman) {
            // German puts the first word last.
            for (size_t j = 1; j < used; ++j) out += u' ' + translated[j];
            out += u' ' + translated[0];
        } else {
            for (size_t j = used; j-- > 0;) {
                const MoString& piece = translated[j];
                if (piece.compare(0, 3, u"of ") == 0)
                    out = out + piece;
                else if (ClientLanguage() == kLanguageChinese)
                    out = piece + out;
                else
                    out = piece + u' ' + out;
            }
        }
    }
    AddTranslation(text, out);
    return true;
}

bool QelGameExcelData::TranslateBracket(MoString& out, size_t open, const MoString& text, int32_t language,
                                        char16_t openChar, char16_t closeChar, int depth) {
    const size_t close = text.find(closeChar, open);
    const bool closed = close != MoString::npos;
    const std::array<MoString, 3> parts = {
        text.substr(0, open),
        closed ? text.substr(open + 1, close - open - 1) : text.substr(open + 1),
        closed ? text.substr(close + 1) : MoString(),
    };
    std::array<MoString, 3> results;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].empty() && !Translate(parts[i], language, true, results[i], 0, depth + 1)) return false;
    }
    out = results[0] + openChar + results[1];
    if (closed) out += closeChar + results[2];
    return true;
}
