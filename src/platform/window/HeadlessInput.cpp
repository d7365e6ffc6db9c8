// Scripts of timed input for the headless window system: the reader of their lines and the
// delivery of one event through the headless calls.
#include <cerrno>
#include <cstdlib>

#include "platform/window/HeadlessBackend.h"

namespace plat::headless {
namespace {

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A number in decimal or 0x hexadecimal, with an optional minus; false for anything else or
// a value outside [low, high].
bool Number(std::string_view word, int64_t low, int64_t high, int64_t* out) {
    const std::string text(word);
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p || *p == '+' || *p == '-' || *p == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, &end, base);
    if (*end || errno == ERANGE || magnitude > 0x7FFFFFFFull) return false;
    const int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

}  // namespace

// Reads the script one line at a time and appends each event as its line parses. On the first bad
// line it stops, sets badLine and error, and returns false, but the events of the lines before it
// stay in events.
bool ParseScriptedInput(std::string_view text, std::vector<ScriptedInput>* events, size_t* badLine,
                        std::string* error) {
    size_t lineNumber = 0;
    size_t start = 0;
    // The test is <= rather than < so that a last line with no newline after it is still read. The
    // loop ends through the breaks once a line reaches the end of the text; for "5 key 65" with no
    // newline, end becomes text.size(), the line is parsed, and the loop breaks.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // After the last line, start can be text.size() + 1. The breaks leave the loop before that
        // value is used.
        start = end + 1;
        ++lineNumber;
        // Everything from "#" to the end of the line is cut before the line is split. A "#" inside
        // a shot or await file name therefore ends the name there.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> w = Words(line);
        // A line that is blank or holds only a comment gives no event. It is skipped, unless it is
        // the last line, in which case the loop ends.
        if (w.empty()) {
            if (end == text.size()) break;
            continue;
        }
        auto fail = [&](const std::string& why) {
            *badLine = lineNumber;
            *error = why;
            return false;
        };
        ScriptedInput e;
        int64_t n = 0;
        // The time is read first, so a line whose first word is not a number fails here, whatever
        // comes after it. The error quotes that word.
        if (!Number(w[0], 0, 0xFFFFFFFFll, &n)) return fail("\"" + std::string(w[0]) + "\" is not a time");
        e.when = uint32_t(n);
        if (w.size() < 2) return fail("an event is missing");
        const std::string_view event = w[1];
        const size_t args = w.size() - 2;
        // Reads X and Y from the third and fourth words. Each caller checks that there are at
        // least two arguments before calling it, so w[2] and w[3] exist.
        auto coordinates = [&]() {
            int64_t x = 0, y = 0;
            if (!Number(w[2], -32768, 32767, &x) || !Number(w[3], -32768, 32767, &y)) return false;
            e.x = int32_t(x);
            e.y = int32_t(y);
            return true;
        };
        using Kind = ScriptedInput::Kind;
        if (event == "move" || event == "down" || event == "up" || event == "click" || event == "dblclick") {
            // move and dblclick take no button word. DeliverScriptedInput presses the left button
            // for every dblclick.
            const bool buttoned = event != "move" && event != "dblclick";
            // Counts only the words after the event name. For example, "10 click 5 6 right" has
            // three arguments and is allowed, while "10 move 5 6 right" has three and fails.
            if (args < 2 || args > (buttoned ? 3u : 2u))
                return fail(std::string(event) + (buttoned ? " takes X Y [left|right|middle]" : " takes X Y"));
            if (!coordinates()) return fail(std::string(event) + ": X and Y must be numbers from -32768 to 32767");
            e.kind = event == "move" ? Kind::Move
                     : event == "down" ? Kind::Down
                     : event == "up" ? Kind::Up
                     : event == "click" ? Kind::Click
                                        : Kind::DoubleClick;
            if (args == 3) {
                if (w[4] == "left") e.button = MouseButton::Left;
                else if (w[4] == "right") e.button = MouseButton::Right;
                else if (w[4] == "middle") e.button = MouseButton::Middle;
                else return fail("unknown button \"" + std::string(w[4]) + "\"");
            }
        } else if (event == "wheel") {
            if (args != 3) return fail("wheel takes X Y NOTCHES");
            if (!coordinates()) return fail("wheel: X and Y must be numbers from -32768 to 32767");
            // Zero notches is refused as well as anything outside -273..273, so every wheel event
            // has a non-zero amount.
            if (!Number(w[4], -273, 273, &n) || n == 0) return fail("wheel: NOTCHES must be a number from -273 to 273, not 0");
            e.kind = Kind::Wheel;
            e.notches = int32_t(n);
        } else if (event == "keydown" || event == "keyup" || event == "key") {
            if (args != 1) return fail(std::string(event) + " takes VK");
            // Key codes 0 and 255 are refused. The value is range-checked before the narrowing to
            // uint8_t below, so it cannot wrap.
            if (!Number(w[2], 1, 254, &n)) return fail(std::string(event) + ": VK must be a key code from 1 to 254");
            e.kind = event == "keydown" ? Kind::KeyDown : event == "keyup" ? Kind::KeyUp : Kind::Key;
            e.vk = uint8_t(n);
        } else if (event == "char") {
            if (args != 1) return fail("char takes CODEPOINT");
            // UTF-16 surrogate values (0xD800..0xDFFF) are refused because they are not characters
            // on their own. Code point 0 is refused by the lower bound.
            if (!Number(w[2], 1, 0x10FFFF, &n) || (n >= 0xD800 && n <= 0xDFFF))
                return fail("char: CODEPOINT must be a character from 1 to 0x10FFFF");
            e.kind = Kind::Char;
            e.codepoint = char32_t(n);
        } else if (event == "shot") {
            if (args != 1) return fail("shot takes FILE");
            e.kind = Kind::Shot;
            // The file is a single word, because Words splits on blanks. A path that contains
            // spaces cannot be given.
            e.file = std::string(w[2]);
        } else if (event == "await") {
            if (args != 1) return fail("await takes FILE");
            e.kind = Kind::Await;
            e.file = std::string(w[2]);
        } else {
            return fail("unknown event \"" + std::string(event) + "\"");
        }
        events->push_back(e);
        if (end == text.size()) break;
    }
    return true;
}

// Maps each event kind to one of the headless input calls. The event's time is not looked at here;
// when to deliver an event is left to the caller.
void DeliverScriptedInput(HWND hwnd, const ScriptedInput& e) {
    using Kind = ScriptedInput::Kind;
    switch (e.kind) {
    case Kind::Move: MouseMove(hwnd, e.x, e.y); break;
    case Kind::Down: MouseDown(hwnd, e.button, e.x, e.y); break;
    case Kind::Up: MouseUp(hwnd, e.button, e.x, e.y); break;
    case Kind::Click: Click(hwnd, e.button, e.x, e.y); break;
    case Kind::DoubleClick:
        // Two clicks at once at one place: the class's double-click rule makes the second
        // press a double click.
        Click(hwnd, MouseButton::Left, e.x, e.y);
        Click(hwnd, MouseButton::Left, e.x, e.y);
        break;
    case Kind::Wheel: Wheel(hwnd, e.notches, e.x, e.y); break;
    case Kind::Shot: Shot(e.file); break;
    // The backend holds the events behind it until the file exists; nothing to deliver.
    case Kind::Await: break;
    case Kind::KeyDown: KeyDown(e.vk); break;
    case Kind::KeyUp: KeyUp(e.vk); break;
    case Kind::Key: KeyPress(e.vk); break;
    case Kind::Char: {
        std::u16string text;
        // Code points above the Basic Multilingual Plane become a UTF-16 surrogate pair. For
        // U+1F600, v = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
        // 0xDC00 + 0x200 = 0xDE00.
        if (e.codepoint >= 0x10000) {
            const char32_t v = e.codepoint - 0x10000;
            text += char16_t(0xD800 + (v >> 10));
            text += char16_t(0xDC00 + (v & 0x3FF));
        } else {
            text += char16_t(e.codepoint);
        }
        Text(text);
        break;
    }
    }
}

}  // namespace plat::headless
