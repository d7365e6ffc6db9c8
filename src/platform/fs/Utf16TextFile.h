#pragma once
// UTF-16 little-endian text files that begin with the byte-order mark FF FE, as the client
// writes its log. Text is stored code unit by code unit; line ends are whatever the text
// holds, and WriteLine ends a line with "\r\n".
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/File.h"

namespace plat {

class Utf16TextWriter {
public:
    // Creates (or truncates) the file and writes the byte-order mark.
    bool Create(std::u16string_view path);
    bool IsOpen() const { return file_.IsOpen(); }
    bool Write(std::u16string_view text);
    bool WriteLine(std::u16string_view text);
    bool Flush() { return file_.Flush(); }
    bool Close() { return file_.Close(); }

private:
    File file_;
};

// Reads a whole file written as above and returns the text after the byte-order mark.
// A missing mark or an odd number of bytes is not such a file: nothing is returned and the
// last error is kErrorFileInvalid.
std::optional<std::u16string> ReadUtf16TextFile(std::u16string_view path);

}  // namespace plat
