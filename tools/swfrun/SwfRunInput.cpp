// The command line and the input file: both are refused whole before a movie is loaded.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/kernel/GUtf8.h"
#include "swfrun/SwfRun.h"

namespace swfrun {

// ParseImeStep accepts an "ime layout" HKL only if it appears here, and lists these entries in
// this order when it refuses one; the plain US layout has an empty imeFile.
const RunnerLayout kRunnerLayouts[5] = {
    {0x04090409, "US", ""},
    {0xE0010412, "Korean Input System (IME 2000)", "imekr61.ime"},
    {0xE0010411, "Microsoft IME", "imjp81.ime"},
    {0xE0080404, "Chinese (Traditional) - New Phonetic", "TINTLGNT.IME"},
    {0xE00E0804, "Chinese (Simplified) - Microsoft Pinyin IME 3.0", "pintlgnt.ime"},
};

namespace {

// A whole number in decimal or "0x" hexadecimal, within [low, high].
bool ParseWhole(std::string_view text, uint64_t low, uint64_t high, uint64_t* out) {
    std::string s(text);
    // Signs are refused up front because strtoull would accept "-1" and wrap it to a huge value;
    // more than 20 characters cannot be a 64-bit number in either base.
    if (s.empty() || s[0] == '-' || s[0] == '+' || s.size() > 20) return false;
    // A bare "0x" is not taken as hex, so the decimal digit check then fails on the 'x' and the
    // word is refused; "0x1F" reads as 31.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    for (size_t i = hex ? 2 : 0; i < s.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(s[i])) : std::isdigit(static_cast<unsigned char>(s[i]))))
            return false;
    // errno is cleared first because strtoull only sets it on overflow; a decimal word of 20
    // digits above the 64-bit maximum gives ERANGE and is refused.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || v < low || v > high) return false;
    *out = v;
    return true;
}

// A word of hexadecimal digits, with or without "0x", within [0, high].
bool ParseHex(std::string_view word, uint64_t high, uint64_t* out) {
    // Adds the prefix when missing, so "E0010412" and "0xE0010412" both read as hexadecimal; an
    // empty word becomes "0x" and is refused.
    const bool prefixed = word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    return ParseWhole(prefixed ? std::string(word) : "0x" + std::string(word), 0, high, out);
}

// A finite decimal number (pixels and wheel deltas).
bool ParseNumber(std::string_view text, float* out) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole word must be consumed, and infinities, NaN and magnitudes above 1e7 are refused,
    // so "12px" or "1e9" fail.
    if (!end || *end || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
    *out = float(v);
    return true;
}

// Splits on spaces and tabs only; runs of them collapse, so no word is ever empty.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A word of UTF-8 with the escapes \\s (space), \\uXXXX (a UTF-16 unit) and \\\\.
bool DecodeWord(std::string_view word, std::u16string* out) {
    std::string utf8;
    out->clear();
    auto flush = [&]() {
        std::u16string wide(utf8.size() + 1, u'\0');
        // The buffer has one unit per byte, which is enough because UTF-8 never yields more UTF-16
        // units than bytes; it is then cut to the count DecodeBytes returns.
        wide.resize(GUtf8::DecodeBytes(wide.data(), utf8.data(), utf8.size()));
        *out += wide;
        utf8.clear();
    };
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            utf8 += word[i];
            continue;
        }
        // A backslash as the word's last character has no escape letter and makes the word bad.
        if (i + 1 >= word.size()) return false;
        const char c = word[++i];
        if (c == 's') {
            utf8 += ' ';
        } else if (c == '\\') {
            utf8 += '\\';
        } else if (c == 'u') {
            uint64_t unit = 0;
            if (i + 4 >= word.size() || !ParseWhole("0x" + std::string(word.substr(i + 1, 4)), 0, 0xFFFF, &unit))
                return false;
            flush();
            *out += char16_t(unit);
            // Skips the four digits; the loop's own increment then moves past the last one.
            i += 4;
        } else {
            return false;
        }
    }
    flush();
    return true;
}

// The words are FRAME, "ime", the step name, then the step's arguments, so args counts from w[3];
// each step checks its count before reading any argument.
bool ParseImeStep(const std::vector<std::string_view>& w, ImeStep* step, std::string* error) {
    if (w.size() < 3) {
        *error = "'ime' takes a step: layout, compose, insert, result, end, open, mode, char, candidates or "
                 "close-candidates";
        return false;
    }
    const std::string_view name = w[2];
    const size_t args = w.size() - 3;
    auto wrongCount = [&](const char* form) {
        *error = "'ime " + std::string(name) + "' takes " + form;
        return false;
    };
    // Decodes into step->text and refuses a word that decodes to nothing.
    auto text = [&](std::string_view word) {
        if (DecodeWord(word, &step->text) && !step->text.empty()) return true;
        *error = "bad text '" + std::string(word) + "'";
        return false;
    };
    uint64_t v = 0;
    if (name == "layout") {
        if (args != 1) return wrongCount("HKL");
        // The HKL must parse as hexadecimal up to 32 bits and match one of kRunnerLayouts; any
        // other value is refused with the list of known ones.
        const bool known = ParseHex(w[3], 0xFFFFFFFF, &v) &&
                           std::any_of(std::begin(kRunnerLayouts), std::end(kRunnerLayouts),
                                       [&](const RunnerLayout& l) { return l.hkl == v; });
        if (!known) {
            *error = "bad layout '" + std::string(w[3]) + "' (one of";
            for (const RunnerLayout& l : kRunnerLayouts) {
                char hex[12];
                // Each known layout is listed as eight upper-case hex digits, e.g. " E0010412".
                std::snprintf(hex, sizeof hex, " %08X", unsigned(l.hkl));
                *error += hex;
            }
            *error += ")";
            return false;
        }
        step->kind = ImeStep::Layout;
        step->value = v;
        return true;
    }
    if (name == "compose") {
        if (args < 1 || args > 3) return wrongCount("TEXT [CURSOR [ATTRS]]");
        step->kind = ImeStep::Compose;
        if (!text(w[3])) return false;
        if (args >= 2) {
            // The cursor is a UTF-16 offset from 0 to the text's length: for "ab", 0, 1 and 2 are
            // accepted. Without it the cursor stays -1.
            if (!ParseWhole(w[4], 0, step->text.size(), &v)) {
                *error = "bad cursor '" + std::string(w[4]) + "' (0 to the text's length)";
                return false;
            }
            step->cursor = int32_t(v);
        }
        if (args == 3) {
            // One digit per UTF-16 unit of the decoded text; since each digit is one byte, the
            // word's byte length can be compared directly.
            if (w[5].size() != step->text.size()) {
                *error = "'" + std::string(w[5]) + "' wants one attribute per UTF-16 unit";
                return false;
            }
            for (char c : w[5]) {
                if (c < '0' || c > '4') {
                    *error = "bad attribute '" + std::string(1, c) + "' (0 to 4)";
                    return false;
                }
                step->attributes.push_back(uint8_t(c - '0'));
            }
        }
        return true;
    }
    if (name == "insert") {
        if (args != 1) return wrongCount("CHAR");
        step->kind = ImeStep::Insert;
        if (!text(w[3])) return false;
        // Exactly one UTF-16 unit, so a character beyond U+FFFF, which decodes to two surrogates,
        // is refused here.
        if (step->text.size() != 1) {
            *error = "'" + std::string(w[3]) + "' is not one UTF-16 unit";
            return false;
        }
        return true;
    }
    if (name == "result") {
        if (args != 1) return wrongCount("TEXT");
        step->kind = ImeStep::Result;
        return text(w[3]);
    }
    if (name == "end") {
        if (args != 0) return wrongCount("nothing");
        step->kind = ImeStep::End;
        return true;
    }
    if (name == "open") {
        if (args != 1 || (w[3] != "0" && w[3] != "1")) return wrongCount("0 or 1");
        step->kind = ImeStep::Open;
        // Stores 1 for "1" and 0 for "0"; any other word was refused by the count check.
        step->value = w[3] == "1";
        return true;
    }
    if (name == "mode") {
        if (args != 1) return wrongCount("HEX");
        if (!ParseHex(w[3], 0xFFFFFFFF, &v)) {
            *error = "bad conversion mode '" + std::string(w[3]) + "'";
            return false;
        }
        step->kind = ImeStep::Mode;
        step->value = v;
        return true;
    }
    if (name == "char") {
        if (args != 1) return wrongCount("CODEPOINT");
        // The input method's character is limited to U+0001..U+FFFF without surrogates, unlike the
        // "char" event, which reaches U+10FFFF.
        if (!ParseWhole(w[3], 1, 0xFFFF, &v) || (v >= 0xD800 && v <= 0xDFFF)) {
            *error = "bad character '" + std::string(w[3]) + "'";
            return false;
        }
        step->kind = ImeStep::Char;
        step->value = v;
        return true;
    }
    if (name == "candidates") {
        if (args < 4) return wrongCount("SEL PAGESTART PAGESIZE ITEM...");
        // SEL, PAGESTART and PAGESIZE each lie in 0..0xFFFF; at least one item must follow them.
        uint64_t numbers[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (!ParseWhole(w[size_t(3 + i)], 0, 0xFFFF, &numbers[i])) {
                *error = "bad number '" + std::string(w[size_t(3 + i)]) + "'";
                return false;
            }
        }
        step->kind = ImeStep::Candidates;
        // Items start at w[6]; each decodes through step->text and is copied out, which is why
        // text is cleared afterwards and does not keep the last item.
        for (size_t i = 6; i < w.size(); ++i) {
            if (!text(w[i])) return false;
            step->items.push_back(step->text);
        }
        step->text.clear();
        // Only the selection and page start are checked against the items: with two items both
        // must be 0 or 1, while the page size is not bounded by the count.
        if (numbers[0] >= step->items.size() || numbers[1] >= step->items.size()) {
            *error = "the selection and the page start are indices of the items";
            return false;
        }
        step->selection = uint32_t(numbers[0]);
        step->pageStart = uint32_t(numbers[1]);
        step->pageSize = uint32_t(numbers[2]);
        return true;
    }
    if (name == "close-candidates") {
        if (args != 0) return wrongCount("nothing");
        step->kind = ImeStep::CloseCandidates;
        return true;
    }
    *error = "unknown ime step '" + std::string(name) + "'";
    return false;
}

// One line's event (its frame already read); false with the message.
bool ParseEvent(const std::vector<std::string_view>& w, ScriptedEvent* e, std::string* error) {
    // w[0] is the frame, already read; w[1] names the event. The position lambda reads w[2] and
    // w[3], so each branch checks its argument count before calling it.
    const std::string_view name = w[1];
    const size_t args = w.size() - 2;
    GmvInputEvent& ev = e->event;
    auto position = [&]() {
        if (ParseNumber(w[2], &ev.x) && ParseNumber(w[3], &ev.y)) return true;
        *error = "bad position '" + std::string(w[2]) + " " + std::string(w[3]) + "'";
        return false;
    };
    auto wrongCount = [&](const char* form) {
        *error = "'" + std::string(name) + "' takes " + form;
        return false;
    };
    if (name == "move") {
        if (args != 2) return wrongCount("X Y");
        ev.type = GmvInputEvent::MouseMove;
        return position();
    }
    if (name == "down" || name == "up") {
        if (args != 2 && args != 3) return wrongCount("X Y [left|right|middle]");
        ev.type = name == "down" ? GmvInputEvent::MouseDown : GmvInputEvent::MouseUp;
        if (args == 3) {
            static const std::string_view kButtons[] = {"left", "right", "middle"};
            // 3 marks "no button matched"; the index of the matching word gives left 0, right 1,
            // middle 2.
            ev.button = 3;
            for (uint32_t b = 0; b < 3; ++b)
                if (w[4] == kButtons[b]) ev.button = b;
            if (ev.button == 3) {
                *error = "unknown button '" + std::string(w[4]) + "'";
                return false;
            }
        }
        return position();
    }
    if (name == "wheel") {
        if (args != 3) return wrongCount("X Y DELTA");
        ev.type = GmvInputEvent::MouseWheel;
        if (!position()) return false;
        if (!ParseNumber(w[4], &ev.wheelDelta)) {
            *error = "bad wheel delta '" + std::string(w[4]) + "'";
            return false;
        }
        return true;
    }
    if (name == "keydown" || name == "keyup") {
        const bool down = name == "keydown";
        // keydown takes the key code with an optional modifier byte; keyup takes the key code
        // alone.
        if (down ? (args != 1 && args != 2) : args != 1) return wrongCount(down ? "VK [MODIFIERS]" : "VK");
        ev.type = down ? GmvInputEvent::KeyDown : GmvInputEvent::KeyUp;
        uint64_t v = 0;
        // Key codes run from 1 to 254; 0 and 255 are refused.
        if (!ParseWhole(w[2], 1, 0xFE, &v)) {
            *error = "bad key code '" + std::string(w[2]) + "' (1 to 254)";
            return false;
        }
        ev.keyCode = uint32_t(v);
        if (args == 2) {
            if (!ParseWhole(w[3], 0, 0xFF, &v)) {
                *error = "bad modifier byte '" + std::string(w[3]) + "' (0 to 255)";
                return false;
            }
            ev.modifiers = uint8_t(v);
        }
        return true;
    }
    // Any code point from U+0001 to U+10FFFF but the surrogates; ParseInput later splits those
    // above U+FFFF into two events.
    if (name == "char") {
        if (args != 1) return wrongCount("CODEPOINT");
        uint64_t v = 0;
        if (!ParseWhole(w[2], 1, 0x10FFFF, &v) || (v >= 0xD800 && v <= 0xDFFF)) {
            *error = "bad character '" + std::string(w[2]) + "'";
            return false;
        }
        ev.type = GmvInputEvent::Character;
        ev.keyCode = uint32_t(v);
        return true;
    }
    // For an "ime" line the event itself is left as constructed and the step is stored in e->ime.
    if (name == "ime") return ParseImeStep(w, &e->ime, error);
    *error = "unknown event '" + std::string(name) + "'";
    return false;
}

// The first argument whose text the pattern's conversion cannot read, or "".
std::string BadInvokeArgument(const Invocation& call) {
    // One letter per conversion of the pattern, checked against the argument in the same position;
    // only 'b', 'd' and 'f' are checked, and any other letter accepts any text.
    const std::string kinds = HostFormatConversions(call.format.c_str());
    for (size_t i = 0; i < kinds.size() && i < call.args.size(); ++i) {
        const std::string& a = call.args[i];
        char* end = nullptr;
        bool ok = true;
        if (kinds[i] == 'b') {
            ok = a == "true" || a == "false" || a == "1" || a == "0";
        } else if (kinds[i] == 'd') {
            errno = 0;
            // Read as long, then bounded to int32, so "2147483648" is refused even where long is
            // 64 bits.
            const long v = std::strtol(a.c_str(), &end, 10);
            ok = !a.empty() && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
        } else if (kinds[i] == 'f') {
            // A float needs only to be consumed whole; there is no range check.
            std::strtod(a.c_str(), &end);
            ok = !a.empty() && *end == 0;
        }
        // An empty argument is reported as "(empty)" so the message does not show ''.
        if (!ok) return a.empty() ? "(empty)" : a;
    }
    return "";
}

}  // namespace

// Lines end at '\n', and a last line without one still counts. number counts every line, blank and
// comment lines included, so badLine matches the file's own numbering. Events are kept in file
// order, not sorted by frame.
bool ParseInput(std::string_view text, std::vector<ScriptedEvent>* events, size_t* badLine, std::string* error) {
    events->clear();
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // The comment is cut before the '\r' check, so a '\r' that follows a comment goes with it.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.empty()) continue;
        ScriptedEvent e;
        uint64_t frame = 0;
        bool ok = false;
        // A line of a single word has a frame or an event but not both.
        if (words.size() < 2) {
            *error = "expected FRAME EVENT ARGS";
        } else if (!ParseWhole(words[0], 1, 0xFFFFFFFF, &frame)) {
            *error = "bad frame '" + std::string(words[0]) + "'";
        } else {
            e.frame = uint32_t(frame);
            ok = ParseEvent(words, &e, error);
        }
        if (!ok) {
            *badLine = number;
            return false;
        }
        // A character beyond U+FFFF becomes two Character events on the same frame, high surrogate
        // first: U+1F600 gives c = 0xF600, so 0xD83D and then 0xDE00.
        if (e.event.type == GmvInputEvent::Character && e.event.keyCode > 0xFFFF) {
            // A window hands a character beyond U+FFFF over as its two surrogates.
            const uint32_t c = e.event.keyCode - 0x10000;
            e.event.keyCode = 0xD800 + (c >> 10);
            events->push_back(e);
            e.event.keyCode = 0xDC00 + (c & 0x3FF);
        }
        events->push_back(e);
    }
    return true;
}

// Options are reset first, then read left to right: a repeated --frames, --input, --dump or
// --screenshot keeps the last value, while every --invoke is kept.
bool ParseCommandLine(const std::vector<std::string>& args, Options* options, std::string* error) {
    *options = Options();
    bool haveMovie = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](size_t count) {
            // True when `count` more arguments follow this one; otherwise the message names the
            // option and how many values it needs.
            if (i + count < args.size()) return true;
            static const char* const kCounts[] = {"", "a value", "two values", "three values"};
            *error = a + " needs " + kCounts[count];
            return false;
        };
        if (a == "--frames") {
            if (!value(1)) return false;
            uint64_t n = 0;
            if (!ParseWhole(args[++i], 1, 0xFFFFFFFF, &n)) {
                *error = "--frames wants a whole number of at least 1, not '" + args[i] + "'";
                return false;
            }
            options->frames = uint32_t(n);
        } else if (a == "--input" || a == "--dump") {
            if (!value(1)) return false;
            (a == "--input" ? options->inputPath : options->dumpPath) = args[++i];
        } else if (a == "--screenshot") {
            if (!value(2)) return false;
            uint64_t n = 0;
            if (!ParseWhole(args[++i], 1, 0xFFFFFFFF, &n)) {
                *error = "--screenshot wants a frame of at least 1, not '" + args[i] + "'";
                return false;
            }
            options->screenshotFrame = uint32_t(n);
            options->screenshotPath = args[++i];
        } else if (a == "--invoke") {
            if (!value(3)) return false;
            Invocation call;
            uint64_t n = 0;
            if (!ParseWhole(args[++i], 1, 0xFFFFFFFF, &n)) {
                *error = "--invoke wants a frame of at least 1, not '" + args[i] + "'";
                return false;
            }
            call.frame = uint32_t(n);
            call.path = args[++i];
            call.format = args[++i];
            // The pattern's conversion count decides how many of the following arguments this
            // --invoke consumes; "%d %s" takes two more after FORMAT.
            const size_t count = HostFormatConversions(call.format.c_str()).size();
            if (i + count >= args.size()) {
                *error = "--invoke with \"" + call.format + "\" needs " + std::to_string(count) + " arguments";
                return false;
            }
            // The arguments are copied from i+1 to i+count, then checked against their conversions
            // before i skips past them.
            call.args.assign(args.begin() + std::ptrdiff_t(i + 1), args.begin() + std::ptrdiff_t(i + 1 + count));
            if (const std::string bad = BadInvokeArgument(call); !bad.empty()) {
                *error = "--invoke argument '" + bad + "' does not match " + call.format;
                return false;
            }
            i += count;
            options->invocations.push_back(std::move(call));
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option '" + a + "'";
            return false;
        } else if (haveMovie) {
            *error = "one movie only: '" + options->moviePath + "' and '" + a + "'";
            return false;
        } else {
            options->moviePath = a;
            haveMovie = true;
        }
    }
    // An empty movie argument sets haveMovie but is still refused here.
    if (!haveMovie || options->moviePath.empty()) {
        *error = "no movie given";
        return false;
    }
    // Frame limits are checked only after all arguments, since --frames may come after
    // --screenshot or --invoke; a screenshot frame of 0 means none and always passes.
    if (options->screenshotFrame > options->frames) {
        *error = "--screenshot names frame " + std::to_string(options->screenshotFrame) + " but only " +
                 std::to_string(options->frames) + " run";
        return false;
    }
    for (const Invocation& call : options->invocations) {
        if (call.frame <= options->frames) continue;
        *error = "--invoke names frame " + std::to_string(call.frame) + " but only " +
                 std::to_string(options->frames) + " run";
        return false;
    }
    return true;
}

}  // namespace swfrun
