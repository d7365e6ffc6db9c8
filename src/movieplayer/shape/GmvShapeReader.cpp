// The shape record reader: copies a shape body into its stored record, validating every
// record on the way, cutting the style arrays out of new-style records into the shape's
// arrays, and counting paths and style groups for the trailer.
#include <cstring>
#include <vector>

#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

// Bytes the stream may still give for this body: to the open tag's end in the file, to the
// data's end in a memory stream.
int32_t BytesLeft(GmvStream* s) {
    // Inside a tag, the tag's remaining length applies; otherwise the distance to the data limit
    // applies, floored at 0.
    if (s->GetTagDepth() > 0) return s->GetTagBytesLeft();
    const int32_t left = s->GetDataLimit() - s->GetPosition();
    return left > 0 ? left : 0;
}

// With extend set, a first byte of 0xFF is replaced by a following 16-bit count; without extend,
// 0xFF means 255.
uint32_t ReadCount(GmvStream* s, bool extend) {
    uint32_t count = s->ReadU8();
    if (extend && count == 0xFF) count = s->ReadU16();
    return count;
}

// Lowest byte first: a size of 2 with 0x1234 writes 0x34 then 0x12.
void PutLE(uint8_t* p, unsigned size, uint32_t v) {
    for (unsigned i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The fewest bytes that hold v: 0xFF needs 1, 0x100 needs 2 and 0x10000 needs 3.
unsigned SizeFor(uint32_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4; }

// The style records after a count: none when the count cannot be the body's (every style
// takes at least two bytes) or the array cannot grow.
template <class Array>
int32_t ReadStyleRecords(GmvLoadRun* run, Array* styles, uint32_t count, int32_t after, uint32_t tag) {
    // For example, 300 styles need at least 600 bytes left, and failing this returns -1 before the
    // array is resized. The value returned on success is the position just after the count, where
    // the records start, so that callers can cut them out.
    if (int64_t(count) * 2 > BytesLeft(run->GetStream())) return -1;
    const size_t base = styles->GetSize();
    if (!styles->Resize(base + count)) return -1;
    for (uint32_t i = 0; i < count; ++i) (*styles)[base + i].Read(run, tag);
    return after;
}

}  // namespace

int32_t Gmv_ReadFillStyles(GmvLoadRun* run, GmvFillStyleArray* fills, uint32_t tag) {
    GmvStream* s = run->GetStream();
    // Fill counts use the 0xFF escape only for tags above 2, whereas line counts always do.
    const uint32_t count = ReadCount(s, tag > 2);
    const int32_t after = s->GetPosition();
    s->LogParse("  Gmv_ReadFillStyles: count = %d\n", int(count));
    if (count == 0) return after;
    // Without an array, the count is logged and the position after the count is returned without
    // reading records.
    if (!fills) {
        s->LogError("Error: Gmv_ReadFillStyles, trying to read %d fillstyles into no-style shape\n", int(count));
        return after;
    }
    return ReadStyleRecords(run, fills, count, after, tag);
}

int32_t Gmv_ReadLineStyles(GmvLineStyleArray* lines, GmvLoadRun* run, uint32_t tag) {
    GmvStream* s = run->GetStream();
    uint32_t count = s->ReadU8();
    s->LogParse("  Gmv_ReadLineStyles: count = %d\n", int(count));
    if (count == 0xFF) {
        count = s->ReadU16();
        s->LogParse("  Gmv_ReadLineStyles: count2 = %d\n", int(count));
    }
    const int32_t after = s->GetPosition();
    if (count == 0) return after;
    if (!lines) {
        s->LogError("Error: Gmv_ReadLineStyles, trying to read %d linestyles into no-style shape\n", int(count));
        return after;
    }
    return ReadStyleRecords(run, lines, count, after, tag);
}

bool Gmv_ReadShapeRecords(GmvRecordShape* shape, GmvLoadRun* run, uint32_t tag, int32_t bodyLength, bool withStyles,
                          GmvFillStyleArray* fills, GmvLineStyleArray* lines, GmvLinkedBlockList* blocks) {
    GmvStream* file = run->GetStream();
    GmvStream* const previousAlternate = run->GetAlternateStream();
    // A negative body length marks the shape corrupt, and its header is skipped.
    bool corrupt = bodyLength < 0;
    if (withStyles && !corrupt) {
        shape->Flags |= GmvShape::Flag_BoundsValid;
        const int32_t start = file->GetPosition();
        file->ReadRect(&shape->Bounds);
        // Tags 83 and 75 carry a second rectangle and a flag byte, while other tags reuse the
        // bounds as the second bounds.
        if (tag == 83 || tag == 75) {
            GRect<float> edges;
            file->ReadRect(&edges);
            shape->SetSecondBounds(edges);
            file->ReadU8();  // the winding and stroke-scaling flags are not used
        } else {
            shape->SetSecondBounds(shape->Bounds);
        }
        if (Gmv_ReadFillStyles(run, fills, tag) < 0 || Gmv_ReadLineStyles(lines, run, tag) < 0) corrupt = true;
        // Subtracting the bytes of the rectangles, flags and styles leaves only the edge records
        // in bodyLength.
        bodyLength -= file->GetPosition() - start;
        if (bodyLength < 0 || file->IsTruncated() || file->HasFailed()) corrupt = true;
    }
    if (!blocks) blocks = shape->OwnBlocks();
    if (!blocks) {
        run->LogError("Error: GmvShape - no memory for the shape records\n");
        return false;
    }
    // The records are read before their block is sized: a compressed file may declare a body
    // far longer than the bytes it holds.
    std::vector<uint8_t> body;
    if (!corrupt && bodyLength > 0 && !file->ReadArrivingBytes(&body, bodyLength)) corrupt = true;
    const uint32_t records = corrupt ? 0 : uint32_t(body.size());
    // Bit 2 is set for tags above 2, bit 0 when fill counts are stored and bit 1 when line counts
    // are stored. Bits 3–4 hold the length size minus 1, and bits 5–6 the trailer count size minus
    // 1, written later.
    uint8_t header = tag > 2 ? 0x04 : 0x00;
    unsigned countBytes = 0;
    const uint32_t fillCount = fills ? uint32_t(fills->GetSize()) : 0;
    const uint32_t lineCount = lines ? uint32_t(lines->GetSize()) : 0;
    if (withStyles && fillCount) {
        header |= 0x01;
        countBytes += 2;
    }
    if (withStyles && lineCount) {
        header |= 0x02;
        countBytes += 2;
    }
    // Header byte, counts and 8 spare bytes, enough for two trailer counts of 4 bytes each. With
    // 250 record bytes and both counts, h is 263, which needs a 2-byte length, so 265 bytes are
    // allocated.
    const uint64_t h = uint64_t(records) + 1 + countBytes + 8;
    const unsigned lengthSize = SizeFor(h > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(h));
    const uint32_t allocSize = uint32_t(h) + lengthSize;
    uint8_t* rec = blocks->Alloc(allocSize, allocSize);
    if (!rec) {
        run->LogError("Error: GmvShape - no memory for %d bytes of shape records\n", int(allocSize));
        shape->SetRecord(nullptr);
        return false;
    }
    rec[0] = uint8_t(header | (lengthSize - 1) << 3);
    const uint32_t dataStart = 1 + lengthSize + countBytes;
    uint8_t* c = rec + 1 + lengthSize;
    if (header & 0x01) {
        // Fifteen bits, lowest byte first: 300 (0x12C) is stored as 0x2C then 0x01, and counts
        // above 32767 lose their top bit.
        c[0] = uint8_t(fillCount);
        c[1] = uint8_t((fillCount >> 8) & 0x7F);
        c += 2;
    }
    if (header & 0x02) {
        c[0] = uint8_t(lineCount);
        c[1] = uint8_t((lineCount >> 8) & 0x7F);
    }
    uint8_t* data = rec + dataStart;
    if (records) std::memcpy(data, body.data(), records);
    if (tag == 75) shape->Flags |= GmvShape::Flag_UnitsOf20;

    uint32_t end = records;  // shrinks as style arrays are cut out
    uint32_t paths = 0, groups = 0, groupPaths = 0, pathEdges = 0;
    if (!corrupt) {
        // The stream reads the copy inside rec, so it sees the memmoves below. It serves as the
        // run's alternate stream until the loop ends, and the previous one is then restored.
        GmvStream mem(data, int32_t(records), nullptr, file->GetLog(), nullptr);
        run->SetAlternateStream(&mem);
        // Every record body starts with 4-bit widths for fill and line indices, and each
        // new-styles record replaces them.
        unsigned fillBits = mem.ReadUInt(4);
        unsigned lineBits = mem.ReadUInt(4);
        mem.LogParse("  ShapeCharacter read: nfillbits = %d, nlinebits = %d\n", int(fillBits), int(lineBits));
        // A path counts only if it has edges, so style changes without edges in between add no
        // path.
        auto closePath = [&]() {
            if (pathEdges) {
                ++paths;
                ++groupPaths;
                pathEdges = 0;
            }
        };
        bool ended = false;
        while (!ended && !corrupt) {
            if (mem.ReadUInt(1)) {
                ++pathEdges;
                // When this bit is set, a third bit chooses between two n-bit deltas and one extra
                // bit followed by one delta; otherwise four n-bit deltas follow. A width field of
                // 5 gives 7-bit deltas.
                if (mem.ReadUInt(1)) {
                    const int n = int(mem.ReadUInt(4)) + 2;
                    if (mem.ReadUInt(1)) {
                        mem.ReadSInt(n);
                        mem.ReadSInt(n);
                    } else {
                        mem.ReadUInt(1);
                        mem.ReadSInt(n);
                    }
                } else {
                    const int n = int(mem.ReadUInt(4)) + 2;
                    for (int i = 0; i < 4; ++i) mem.ReadSInt(n);
                }
            } else {
                // Five flag bits, where 0 ends the records. Bit 0 is a move with its own 5-bit
                // width, bits 1–2 are fill indices and bit 3 is a line index, each read only when
                // its width is non-zero, and bit 4 brings new styles. Each of these closes the
                // open path.
                const uint32_t f = mem.ReadUInt(5);
                if (f == 0) {
                    ended = true;
                } else {
                    if (f & 0x01) {
                        closePath();
                        const int n = int(mem.ReadUInt(5));
                        mem.ReadSInt(n);
                        mem.ReadSInt(n);
                    }
                    if ((f & 0x02) && fillBits) {
                        closePath();
                        mem.ReadUInt(int(fillBits));
                    }
                    if ((f & 0x04) && fillBits) {
                        closePath();
                        mem.ReadUInt(int(fillBits));
                    }
                    if ((f & 0x08) && lineBits) {
                        closePath();
                        mem.ReadUInt(int(lineBits));
                    }
                    if (f & 0x10) {
                        mem.LogParse("  ShapeCharacter read: more fill styles\n");
                        // New style arrays close the current group, but only when that group has
                        // paths.
                        if (groupPaths) {
                            ++groups;
                            groupPaths = 0;
                        }
                        closePath();
                        const int32_t a = Gmv_ReadFillStyles(run, fills, tag);
                        const int32_t b = mem.GetPosition();
                        int32_t cpos = a < 0 ? -1 : Gmv_ReadLineStyles(lines, run, tag);
                        const int32_t d = mem.GetPosition();
                        if (a < 0 || cpos < 0 || mem.IsTruncated()) {
                            corrupt = true;
                            break;
                        }
                        // The cut keeps both counts and removes both sets of style records. With a
                        // at 10, b at 40, cpos at 42, d at 70 and end at 100, the line count moves
                        // to 10 and cpos becomes 12; then 30 bytes move from 70 to 12 and end
                        // becomes 42.
                        if (b != a) {
                            // Positions out of order or past end would give negative or
                            // out-of-range moves.
                            if (b < a || uint32_t(b) > end) {
                                corrupt = true;
                                break;
                            }
                            std::memmove(data + a, data + b, size_t(cpos - b));
                            cpos -= b - a;
                        }
                        if (d != cpos) {
                            if (d < cpos || uint32_t(d) > end) {
                                corrupt = true;
                                break;
                            }
                            std::memmove(data + cpos, data + d, size_t(end - uint32_t(d)));
                            end -= uint32_t(d - cpos);
                        }
                        // Reading resumes at the new bit widths, right after the line count.
                        mem.SetPosition(cpos);
                        fillBits = mem.ReadUInt(4);
                        lineBits = mem.ReadUInt(4);
                    }
                }
            }
            // Every record must lie inside the body: bits past it read as zeros and end here.
            if (mem.IsTruncated() || mem.GetPosition() > int32_t(end)) corrupt = true;
        }
        run->SetAlternateStream(previousAlternate);
    }
    if (!corrupt) {
        if (pathEdges) {
            ++paths;
            ++groupPaths;
        }
        if (groupPaths) ++groups;
        // Both counts use the size the larger one needs: 300 paths and 4 groups take 2 bytes each.
        const unsigned n = SizeFor(paths > groups ? paths : groups);
        const uint32_t total = dataStart + end + 2 * n;
        PutLE(data + end, n, groups);
        PutLE(data + end + n, n, paths);
        blocks->ShrinkLast(rec, allocSize, total);
        // Bits 5–6 are replaced with the trailer count size minus 1, and the length field then
        // gets the record's full size, header included.
        rec[0] = uint8_t((rec[0] & ~0x60) | (n - 1) << 5);
        PutLE(rec + 1, lengthSize, total);
    } else {
        GmvLogSink* log = file->GetLog();
        if (log) log->LogWarning("Error: Corrupted shape detected in file %s\n", file->GetFileName().ToCStr());
        // A corrupt body is replaced by the empty record, which is still set on the shape, and
        // false is returned.
        std::memcpy(rec, GmvShapeRecordData::kEmptyRecord, sizeof GmvShapeRecordData::kEmptyRecord);
        blocks->ShrinkLast(rec, allocSize, sizeof GmvShapeRecordData::kEmptyRecord);
    }
    shape->SetRecord(rec);
    // This also covers styles read from new-style records, since they were appended to the same
    // arrays.
    if (fills) {
        for (size_t i = 0; i < fills->GetSize(); ++i)
            if (!(*fills)[i].IsSolid()) shape->Flags |= GmvShape::Flag_NonSolidFill;
    }
    if (lines) {
        // The extent is the largest width times miter factor times 0.1, but never less than 1: a
        // width of 40 with a miter factor of 3 gives 12.
        float extent = 1.0f;
        for (size_t i = 0; i < lines->GetSize(); ++i) {
            const float e = float((*lines)[i].Width) * (*lines)[i].MiterFactor * 0.1f;
            if (e > extent) extent = e;
        }
        shape->SetStrokeExtent(extent);
    }
    return !corrupt;
}
