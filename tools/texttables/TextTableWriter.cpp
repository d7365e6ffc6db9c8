/*
 * Writes a byte image to a file in binary mode and reports failure through the stream's state.
 */
#include "texttables/TextTableWriter.h"

#include <fstream>

namespace texttables {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace texttables
