/*
 * Answers GetPrivateProfileStringW by reading the whole file on each call, with nothing cached, so
 * edits by other programs are seen at once. ReadWholeFile loads the bytes, and DecodeLines turns
 * them into UTF-16 lines by byte-order mark or ANSI code page. FindValue walks those lines as
 * sections and keys with case-blind names, and CopyOut writes either the answer or the trimmed
 * default into the caller's buffer.
 */
#include "platform/fs/IniFile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/File.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/CodePage.h"

namespace plat {
namespace {

std::optional<std::string> ReadWholeFile(std::u16string_view path) {
    File file;
    if (!file.Open(path, "rb")) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = file.Read(chunk, 1, sizeof chunk)) > 0) bytes.append(chunk, n);
    return bytes;
}

// The file's lines as UTF-16, line ends removed.
std::vector<std::u16string> DecodeLines(const std::string& bytes) {
    std::vector<std::u16string> lines;
    const auto addLine = [&lines](std::u16string line) {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
    };
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string line;
        // Byte pairs, low byte first; an odd trailing byte is dropped, and addLine removes the
        // carriage return before each line feed.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const char16_t c = char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
            if (c == u'\n') {
                addLine(std::move(line));
                line.clear();
            } else {
                line += c;
            }
        }
        addLine(std::move(line));
        return lines;
    }
    // A line feed is never the second byte of a double-byte character, so splitting first is safe.
    size_t start = 0;
    // The <= lets a last line without a line feed be read, and a file ending in a line feed adds
    // one empty last line, which FindValue skips.
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view raw(bytes.data() + start, end - start);
        if (raw.empty()) {
            addLine(std::u16string());
        } else if (auto wide = MultiByteToWide(GetACP(), raw)) {
            addLine(std::move(*wide));
        }
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    // Names of different lengths never match, even where their lowered forms would be equal.
    return a.size() == b.size() && ToLowerUnicode(a) == ToLowerUnicode(b);
}

std::optional<std::u16string> FindValue(const std::vector<std::u16string>& lines, std::u16string_view section,
                                        std::u16string_view key) {
    bool inSection = false;
    bool sectionSeen = false;
    for (const std::u16string& full : lines) {
        const std::u16string_view line = Trim(full);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            // Only the first section of a name is searched.
            if (sectionSeen) return std::nullopt;
            const size_t close = line.find(u']');
            const std::u16string_view name =
                Trim(line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
            inSection = SameName(name, Trim(section));
            sectionSeen = inSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find(u'=');
        if (!SameName(Trim(line.substr(0, eq)), Trim(key))) continue;
        // A line without '=' whose whole text matches the key: that key has an empty value.
        if (eq == std::u16string_view::npos) return std::u16string();
        std::u16string_view value = Trim(line.substr(eq + 1));
        // Only a matching pair is removed: "x" in double quotes gives x, while a double quote
        // closed by a single one stays as written.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::u16string(value);
    }
    return std::nullopt;
}

uint32_t CopyOut(std::u16string_view value, char16_t* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    // At most size - 1 units, leaving room for the terminator: "hello" into size 4 gives "hel" and
    // returns 3.
    const uint32_t n = uint32_t(std::min<size_t>(value.size(), size - 1));
    std::copy_n(value.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

}  // namespace

uint32_t GetPrivateProfileStringW(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultValue, char16_t* buffer, uint32_t size,
                                  std::u16string_view path) {
    if (const std::optional<std::string> bytes = ReadWholeFile(path)) {
        if (const std::optional<std::u16string> value = FindValue(DecodeLines(*bytes), section, key))
            return CopyOut(*value, buffer, size);
    }
    while (!defaultValue.empty() && defaultValue.back() == u' ') defaultValue.remove_suffix(1);
    // Only trailing spaces are removed from the default, not tabs.
    return CopyOut(defaultValue, buffer, size);
}

}  // namespace plat
