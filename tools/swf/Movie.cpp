/*
 * Turns a Movie description into file bytes. Build writes the stage rectangle, frame rate and
 * frame count through a BitWriter, then appends the exporter record, the tags and an End tag as
 * the movie asks. It then puts the signature, version and length in front. Only the bytes after
 * that eight-byte header go through Deflate, and only for the two compressed signatures.
 */
#include "swf/Movie.h"

#include <zlib.h>

namespace swf {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    // compressBound is the largest output zlib can produce for this input, so compress2 cannot run
    // out of room; the vector is cut to the real size afterwards.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

bool Movie::Build(std::vector<uint8_t>& out, std::string& error) const {
    out.clear();
    error.clear();
    const bool gfx = signature == Signature::GFX || signature == Signature::CFX;
    const bool compressed = signature == Signature::CWS || signature == Signature::CFX;

    BitWriter rest;
    WriteRect(rest, stage);
    rest.U16(frameRate);
    uint16_t frames = 0;
    for (const Tag& t : tags)
        if (t.code == code::ShowFrame) ++frames;
    rest.U16(frameCount.value_or(frames));
    if (!rest.Ok()) {
        error = rest.Error();
        return false;
    }
    std::vector<uint8_t> body = rest.Take();
    if (gfx && writeExporter) AppendTags(body, {ExporterInfoTag(exporter)}, error);
    AppendTags(body, tags, error);
    if (appendEnd) AppendTags(body, {EndTag()}, error);
    // The three appends share `error`, so one check after them catches a failure that any of them
    // reported in it.
    if (!error.empty()) return false;

    const uint64_t total = 8 + uint64_t(body.size());
    if (total > 0xFFFFFFFFu) {
        error = "movie beyond 4 GB";
        return false;
    }
    ByteWriter head;
    const char* sig = signature == Signature::FWS   ? "FWS"
                      : signature == Signature::CWS ? "CWS"
                      : signature == Signature::GFX ? "GFX"
                                                    : "CFX";
    if (signatureBytes) {
        std::string bytes = *signatureBytes;
        // The override is padded or cut to exactly three bytes: an override "F" writes F followed
        // by two zero bytes.
        bytes.resize(3, '\0');
        head.Raw(bytes.data(), 3);
    } else {
        head.Raw(sig, 3);
    }
    head.U8(version);
    head.U32(fileLength.value_or(uint32_t(total)));
    out = head.Take();
    if (compressed) {
        const std::vector<uint8_t> packed = Deflate(body);
        if (packed.empty()) {
            error = "deflate failed";
            out.clear();
            return false;
        }
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        out.insert(out.end(), body.begin(), body.end());
    }
    return true;
}

}  // namespace swf
