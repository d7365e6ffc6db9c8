/*
 * Reads the gbdwrite text description one line at a time into a GbdFile: header values, table
 * sections with their text and packed rows, and the link section's settings and records. Each
 * statement is split into words. Numbers go through ParseNumber with a maximum for each field, and
 * packed-row fields go through ParseField, which writes them into the row's byte buffer. Parsing
 * stops at the first line it cannot read.
 */
#include "gbdtool/GbdDescription.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

bool ParseNumber(const std::string& s, uint64_t max, uint64_t& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x-hexadecimal and, by strtoull's rule, leading-zero octal. A
    // leading '-' is rejected because strtoull would wrap it. An out-of-range value comes back as
    // ULLONG_MAX and so fails any smaller max.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end != 0 || s[0] == '-' || v > max) return false;
    value = v;
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The rest of the line after `count` words and the blank after them.
std::string RestAfter(const std::string& line, size_t count) {
    // For "text 5  hi" with count 2, pos stops at the first blank after "5" and the result is "
    // hi", because only one blank is dropped. Fewer than count words, or nothing after them, give
    // an empty string.
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return {};
    }
    return pos + 1 <= line.size() ? line.substr(pos + 1) : std::string();
}

bool ParseField(const std::string& word, std::vector<uint8_t>& row) {
    const size_t at = word.find('@');
    // The '=' is searched for from the '@' onward, so the value itself may contain '='.
    const size_t eq = word.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || eq == std::string::npos) return false;
    const std::string kind = word.substr(0, at);
    const std::string value = word.substr(eq + 1);
    uint64_t offset;
    // Here the offset may be as large as the row size. Each kind then checks that its bytes fit,
    // so offset plus width must not go past the size.
    if (!ParseNumber(word.substr(at + 1, eq - at - 1), row.size(), offset)) return false;
    uint64_t v = 0;
    if (kind == "u8" || kind == "u16" || kind == "u32") {
        const size_t width = kind == "u8" ? 1 : kind == "u16" ? 2 : 4;
        // The maximum is the all-ones value of the width: 255, 65535 or 0xFFFFFFFF.
        if (!ParseNumber(value, width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1, v) || offset + width > row.size())
            return false;
        // Least significant byte first: u16@2=0x1234 stores 0x34 at byte 2 and 0x12 at byte 3.
        for (size_t i = 0; i < width; ++i) row[offset + i] = uint8_t(v >> (8 * i));
        return true;
    }
    if (kind == "f32") {
        char* end = nullptr;
        const float f = std::strtof(value.c_str(), &end);
        if (*end != 0 || offset + 4 > row.size()) return false;
        GbdPut(row, size_t(offset), f);
        return true;
    }
    if (kind == "hex") {
        // Two hex digits per byte, each pair parsed as 0x followed by the pair. An empty value
        // writes nothing and succeeds.
        if (value.size() % 2 || offset + value.size() / 2 > row.size()) return false;
        for (size_t i = 0; i < value.size(); i += 2) {
            if (!ParseNumber("0x" + value.substr(i, 2), 0xFF, v)) return false;
            row[offset + i / 2] = uint8_t(v);
        }
        return true;
    }
    if (kind == "str") {
        // The text cannot contain blanks, since each field is a single word. Its terminating zero
        // must fit as well.
        if (offset + value.size() + 1 > row.size()) return false;
        for (size_t i = 0; i < value.size(); ++i) row[offset + i] = uint8_t(value[i]);
        row[offset + value.size()] = 0;
        return true;
    }
    return false;
}

}  // namespace

bool ParseGbdDescription(const std::string& text, GbdFile& file, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Strips the carriage return of CRLF text so that it does not end up in a word or in the
        // text RestAfter returns.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& op = w[0];
        // Each keyword's word-count and number checks are part of its branch condition. Most
        // malformed statements therefore fall through to the final "cannot read" failure instead
        // of getting a specific message.
        uint64_t a = 0, b = 0, c = 0, d = 0;
        if (op == "textline") {
            // textline takes the raw rest of the line, blanks included, and always appends a line
            // feed.
            file.textLine = RestAfter(line, 1) + "\n";
        } else if (op == "version" && w.size() == 2 && ParseNumber(w[1], 0xFFFFFFFFull, a)) {
            file.version = uint32_t(a);
        } else if (op == "mode" && w.size() == 2 && ParseNumber(w[1], 0xFFFF, a)) {
            file.mode = uint16_t(a);
        } else if (op == "seed" && w.size() == 2 && ParseNumber(w[1], 0xFFFFFFFFull, a)) {
            file.seed = uint32_t(a);
        } else if (op == "section" && (w.size() == 2 || w.size() == 4) && ParseNumber(w[1], 0xFFFF, a)) {
            GbdSection section;
            section.tableId = uint16_t(a);
            if (w.size() == 4) {
                if (w[2] != "rows" || !ParseNumber(w[3], 0xFFFFFFFFull, b)) return fail("expected: section TABLE [rows N]");
                section.rowCount = uint32_t(b);
            }
            file.sections.push_back(std::move(section));
        } else if ((op == "text" || op == "text-noterm") && w.size() >= 2 && ParseNumber(w[1], 0xFFFF, a)) {
            if (file.sections.empty()) return fail("a row before any section");
            file.sections.back().rows.push_back({GbdTextRow(uint16_t(a), RestAfter(line, 2), op == "text"), {}});
        } else if (op == "row" && w.size() >= 3 && ParseNumber(w[1], 0xFFFF, a) &&
                   ParseNumber(w[2], kSfBDRowBufferSize, b) && b >= 2) {
            if (file.sections.empty()) return fail("a row before any section");
            GbdRow row;
            row.data.assign(size_t(b), 0);
            GbdPut(row.data, 0, uint16_t(a));
            for (size_t i = 3; i < w.size(); ++i) {
                // length N may appear anywhere among the fields. Every other word must parse as a
                // field.
                if (w[i] == "length" && i + 1 < w.size() && ParseNumber(w[i + 1], 0xFFFFFFFFull, c)) {
                    row.lengthField = uint32_t(c);
                    ++i;
                } else if (!ParseField(w[i], row.data)) {
                    return fail("bad field " + w[i]);
                }
            }
            file.sections.back().rows.push_back(std::move(row));
        } else if (op == "links") {
            // Any links line turns the link section on, even with no settings. A later nolinks
            // turns it off again, and whichever comes last wins.
            file.linkSection = true;
            for (size_t i = 1; i < w.size(); i += 2) {
                if (i + 1 >= w.size()) return fail("expected: links [marker M] [count N]");
                if (w[i] == "marker" && ParseNumber(w[i + 1], 0xFFFF, c))
                    file.linkMarker = uint16_t(c);
                else if (w[i] == "count" && ParseNumber(w[i + 1], 0xFFFFFFFFull, c))
                    file.linkCount = uint32_t(c);
                else
                    return fail("expected: links [marker M] [count N]");
            }
        } else if (op == "nolinks" && w.size() == 1) {
            file.linkSection = false;
        } else if (op == "link" && w.size() == 5 && ParseNumber(w[1], 0xFFFF, a) && ParseNumber(w[2], 0xFFFF, b) &&
                   ParseNumber(w[3], 0xFFFF, c) && ParseNumber(w[4], 0xFF, d)) {
            file.links.push_back({uint16_t(a), uint16_t(b), uint16_t(c), uint8_t(d)});
        } else {
            return fail("cannot read: " + line);
        }
    }
    // Anything the description never sets keeps the value file held before the call.
    return true;
}
