#pragma once
// What the two client text tables ("StringTable" and "QuestInfo") share: the file lies in a
// data folder given as narrow text, is read whole, and begins with one line of text that is
// not part of the table.
#include <cstddef>

#include "common/file/MoMappedFile.h"
#include "common/io/ByteReader.h"
#include "common/string/MoString.h"

namespace text_table {

constexpr size_t kMaxPathChars = 1023;
constexpr size_t kMaxFirstLineBytes = 1023;

// The folder followed by a backslash and the name (no second backslash when the folder ends
// with one). Empty for an empty folder or a path beyond 1023 characters.
MoString TablePath(const char* folder, const char16_t* name);

struct Table {
    MoString path;
    MoMappedFile copy;  // the whole file
    ByteReader reader;  // its bytes after the first line
};

// Reads the table `name` of the folder. The first line runs up to and including the first
// line feed, or over the first 1023 bytes when none comes before. False, with the log line
// "[caller] cannot read path", for a file that cannot be read or is empty.
bool OpenTable(const char* folder, const char16_t* name, const char16_t* caller, Table& table);

}  // namespace text_table
