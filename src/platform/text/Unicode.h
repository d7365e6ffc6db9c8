#pragma once
// Strict conversions between UTF-8 and UTF-16. They refuse malformed input as a whole
// (overlong forms, surrogates encoded in UTF-8, lone surrogates, truncated sequences).
#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);

// For diagnostics only: malformed units become U+FFFD instead of failing.
std::string Utf16ToUtf8Lossy(std::u16string_view utf16);

}  // namespace plat
