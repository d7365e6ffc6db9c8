#pragma once
// Reading Windows ini files the way GetPrivateProfileStringW reads them, for the settings
// files the client shares with its updater and with people who edit them by hand.
//
// The file:
// - is UTF-16 little-endian when it begins with the byte-order mark FF FE, else text in the
//   ANSI code page (a line that does not convert is skipped);
// - holds sections "[name]" and keys "name=value"; section and key names match without
//   regard to case; blanks (spaces and tabs) around names and values are dropped, and a value
//   enclosed in matching double or single quotes loses them;
// - ignores lines whose first non-blank character is ';' and lines before the first section;
// - treats a line without "=" inside a section as a key with an empty value;
// - answers the first matching key of the first matching section.
#include <cstdint>
#include <string_view>

namespace plat {

// Copies the value of `key` in `section` of the file at `path` (a game path) into `buffer`:
// at most size - 1 characters and a terminator (none when size is 0). A missing file,
// section or key gives `defaultValue` without its trailing blanks instead; a missing file
// also sets the last error to 2. Returns the number of characters copied, without the
// terminator.
uint32_t GetPrivateProfileStringW(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultValue, char16_t* buffer, uint32_t size,
                                  std::u16string_view path);

}  // namespace plat
