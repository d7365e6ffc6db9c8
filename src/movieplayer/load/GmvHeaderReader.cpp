/*
 * Reads and checks a movie header: the signature, version and length from the first eight bytes,
 * then the frame rectangle, rate and count through the stream, reading through an inflating file
 * when the data is compressed. A GFX file must also open with the exporter tag from a tool of
 * major version 3 or 4. Each failure logs an error when a log is given and returns false, leaving
 * the header partly filled.
 */
#include "movieplayer/load/GmvHeaderReader.h"

#include <climits>

#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvZlibState.h"

GmvHeaderReader::GmvHeaderReader(GMemoryHeap* heap) : GmvStream(nullptr, heap, nullptr, nullptr) {}

bool GmvHeaderReader::ReadHeader(GFile* file, GmvLogSink* log, GmvZlibState* zlib, GmvParseOptions* options,
                                 bool trace) {
    // Reset first, so a failed read never leaves the previous file's header behind.
    header_ = GmvMovieHeader();
    if (!file) return false;
    startPosition_ = file->Tell();
    uint8_t head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The read results go unchecked: bytes that are missing stay zero and then fail the signature
    // check.
    file->Read(head, 4);
    file->Read(head + 4, 4);
    // The length is little-endian: for example, bytes 10 27 00 00 give 10000.
    const uint32_t length = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                            uint32_t(head[7]) << 24;
    int64_t end = int64_t(startPosition_) + length;
    header_.FileLength = length;
    header_.Version = head[3];
    header_.Flags = 0;

    const bool known = (head[0] == 'F' && head[1] == 'W' && head[2] == 'S') ||
                       (head[0] == 'C' && head[1] == 'W' && head[2] == 'S') ||
                       (head[0] == 'G' && head[1] == 'F' && head[2] == 'X') ||
                       (head[0] == 'C' && head[1] == 'F' && head[2] == 'X');
    if (!known) {
        if (log) log->LogError("Error: GmvLoader read failed - file does not start with a SWF header\n");
        return false;
    }
    // An 'X' third byte marks both GFX and CFX; a 'C' first byte marks both compressed forms.
    if (head[2] == 'X') header_.Flags |= GmvMovieHeader::Flag_Gfx;
    if (head[0] == 'C') header_.Flags |= GmvMovieHeader::Flag_Compressed;

    const bool tracing = trace && log && options && (options->GetParseFlags() & GmvParseOptions::Parse_Verbose);
    if (tracing)
        log->LogMessageByType(LogKind_Parse, "SWF File version = %d, File length = %d\n", header_.Version, length);

    GFile* source = file;
    GFile* inflating = nullptr;
    if (header_.Flags & GmvMovieHeader::Flag_Compressed) {
        if (!zlib) {
            if (log)
                log->LogError("Error: GmvLoader - unable to read compressed SWF data; GmvZlibState is not set.\n");
            return false;
        }
        if (tracing) log->LogMessageByType(LogKind_Parse, "SWF file is compressed.\n");
        inflating = zlib->CreateInflatingFile(file);
        if (!inflating) {
            if (log) log->LogError("Error: GmvLoader - unable to read compressed SWF data\n");
            return false;
        }
        source = inflating;
        // In a compressed file the inflated positions start behind the 8-byte head, so the end
        // becomes length minus 8: for example, a length of 5000 ends at 4992.
        end = length >= 8 ? int64_t(length) - 8 : 0;
    }
    // Clamped because a 32-bit length added to the start position can pass the int32 range.
    endPosition_ = int32_t(end > INT_MAX ? INT_MAX : end);

    Initialize(source, log, options);
    if (inflating) inflating->Release();
    // Tags may end no further than the header's length, nor, in a plain file, than the
    // bytes that are really there.
    int32_t limit = endPosition_;
    if (!inflating) {
        const int fileLength = file->GetLength();
        // A reported length under 8 is ignored, leaving the header's end as the limit.
        if (fileLength >= 8 && fileLength < limit) limit = fileLength;
    }
    SetDataLimit(limit);

    ReadRect(&header_.FrameRect);
    // The rate is 8.8 fixed point: for example, 0x1E00 gives 30 frames per second.
    header_.FrameRate = float(ReadU16()) / 256.0f;
    header_.FrameCount = ReadU16();
    if (IsTruncated()) {
        if (log) log->LogError("Error: GmvLoader read failed - file ends inside the SWF header\n");
        return false;
    }

    // The exporter tag is required only while bytes remain, so a GFX header that ends right after
    // the frame count passes.
    if ((header_.Flags & GmvMovieHeader::Flag_Gfx) && GetPosition() < endPosition_) {
        GmvTagDesc tag;
        const uint32_t type = OpenTag(&tag);
        if (HasFailed() || IsTruncated()) {
            if (log)
                log->LogError("Error: GmvLoader read failed - bad tag %d at offset %d in GFX file header\n", type,
                              tag.TagOffset);
            return false;
        }
        // Tag 1000 must be the first tag of a GFX file.
        if (type != 1000) {
            CloseTag();
            if (log) log->LogError("Error: GmvLoader read failed - no ExporterInfo tag in GFX file header\n");
            return false;
        }
        header_.Exporter.Read(this, type);
        // Only the major byte is compared, so versions 0x0300 through 0x04FF pass: for example,
        // 0x040A gives 0x0400.
        const uint32_t major = header_.Exporter.Version & 0xFF00u;
        // A record without a bitmap format counts as absent: such a file was not made for
        // this player either.
        if (!header_.Exporter.IsPresent() || major < 0x0300 || major > 0x0400) {
            CloseTag();
            if (log) log->LogError("Error: GmvLoader read failed - incompatible GFX file, version 3-4.x expected\n");
            return false;
        }
        CloseTag();
        if (HasFailed() || IsTruncated()) {
            if (log) log->LogError("Error: GmvLoader read failed - file ends inside the SWF header\n");
            return false;
        }
    }
    return true;
}
