/*
 * Builds a table's path and opens the file for its loader. OpenTable reads a copy of the whole
 * file and hands back a reader placed past the ignored first line.
 */
#include "common/text/TextTableFile.h"

#include <algorithm>

#include "common/log/WriteLibLog.h"

namespace text_table {

MoString TablePath(const char* folder, const char16_t* name) {
    const MoString base = AnsiToWide(folder);
    if (base.empty()) return MoString();
    MoString path = base;
    if (path.back() != u'\\') path += u'\\';
    path += name;
    return path.size() > kMaxPathChars ? MoString() : path;
}

bool OpenTable(const char* folder, const char16_t* name, const char16_t* caller, Table& table) {
    table.path = TablePath(folder, name);
    MoMappedFile& copy = table.copy;
    if (table.path.empty() || !copy.OpenCopy(table.path, u"rb") || copy.GetSize() == 0) {
        WriteLibLog(u"[%s] cannot read %s", caller, table.path.empty() ? MoString(name) : table.path);
        return false;
    }
    const uint8_t* data = copy.GetData();
    const size_t size = copy.GetSize();
    const size_t window = std::min(size, kMaxFirstLineBytes);
    const uint8_t* feed = std::find(data, data + window, uint8_t('\n'));
    // A line feed at byte 20 makes the reader start at byte 21. A file with none in its first 1023
    // bytes starts at byte 1023, or at its end when it is shorter.
    const size_t lineEnd = feed == data + window ? window : size_t(feed - data) + 1;
    table.reader = ByteReader(data, size);
    table.reader.Skip(lineEnd);
    return true;
}

}  // namespace text_table
