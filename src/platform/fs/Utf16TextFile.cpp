/*
 * Reads and writes UTF-16 little-endian text files that begin with the FF FE mark, on top of File.
 * A writer must call Create first, which truncates the file and writes the mark. Write and
 * WriteLine then append code units low byte first. ReadUtf16TextFile loads the whole file by its
 * reported size, checks the mark and the even length, and rebuilds the code units.
 */
#include "platform/fs/Utf16TextFile.h"

#include <vector>

#include "platform/process/LastError.h"

namespace plat {
namespace {

constexpr uint8_t kBom[2] = {0xFF, 0xFE};

}  // namespace

bool Utf16TextWriter::Create(std::u16string_view path) {
    if (!file_.Open(path, "wb")) return false;
    return file_.Write(kBom, 1, 2) == 2;
}

bool Utf16TextWriter::Write(std::u16string_view text) {
    if (!file_.IsOpen()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Low byte first, to match the FF FE mark: u'A' (0x0041) becomes the bytes 41 00.
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return file_.Write(bytes.data(), 1, bytes.size()) == bytes.size();
}

bool Utf16TextWriter::WriteLine(std::u16string_view text) { return Write(text) && Write(u"\r\n"); }

std::optional<std::u16string> ReadUtf16TextFile(std::u16string_view path) {
    File file;
    if (!file.Open(path, "rb")) return std::nullopt;
    const int64_t size = file.Size();
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) {
        if (!file.Error()) SetLastError(kErrorReadFault);  // the file shrank meanwhile
        return std::nullopt;
    }
    // The size test comes first, so bytes[0] and bytes[1] are read only when they exist.
    if (bytes.size() < 2 || bytes[0] != kBom[0] || bytes[1] != kBom[1] || bytes.size() % 2 != 0) {
        SetLastError(kErrorFileInvalid);
        return std::nullopt;
    }
    std::u16string text;
    // The size is at least 2 here, so the capacity is one code unit per byte pair after the mark:
    // 8 bytes give 3 units.
    text.reserve(bytes.size() / 2 - 1);
    for (size_t i = 2; i < bytes.size(); i += 2) text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

}  // namespace plat
