#pragma once
// A whole movie file: the header ("FWS", "CWS", "GFX" or "CFX", version, file length, stage
// RECT, frame rate, frame count), the GFX exporter record and the tags. Compressed files keep
// the first eight bytes plain and deflate the rest; their length field holds the uncompressed
// size. The same description always gives the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/Tags.h"

namespace swf {

enum class Signature { FWS, CWS, GFX, CFX };

struct Movie {
    Signature signature = Signature::FWS;
    uint8_t version = 8;
    Rect stage{0, 800 * 20, 0, 600 * 20};
    uint16_t frameRate = 24 << 8;  // 8.8 frames per second
    std::vector<Tag> tags;

    // Knobs for files the loader must refuse or cope with.
    std::optional<uint16_t> frameCount;   // default: the number of top-level ShowFrame tags
    std::optional<uint32_t> fileLength;   // default: the uncompressed size
    std::optional<std::string> signatureBytes;  // written in place of the signature (3 bytes)
    bool appendEnd = true;                // End tag after the last tag
    bool writeExporter = true;            // GFX files: the exporter record after the header
    ExporterInfo exporter;

    void Add(Tag t) { tags.push_back(std::move(t)); }
    // False with the first failure of any tag in `error`; `out` is then left empty.
    bool Build(std::vector<uint8_t>& out, std::string& error) const;
};

// Deflates at the best level; the result depends only on the input.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data);

}  // namespace swf
