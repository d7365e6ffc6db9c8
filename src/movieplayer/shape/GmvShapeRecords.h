#pragma once
// Shapes read from movie files keep their SWF shape records almost as they were in the file,
// in one block per shape (`GmvShapeRecordData`), and decode them whenever they are measured,
// compared or flattened:
//   header byte   bit 0 / bit 1 first-group fill / line counts present; bit 2 new-style
//                 records carry the 16-bit fill count extension; bits 3-4 length-field size
//                 - 1; bits 5-6 trailer count size - 1
//   length        1 to 4 bytes, the whole record
//   counts        2 bytes each when present (15 bits)
//   records       NumFillBits, NumLineBits and the SWF records, the style arrays of new-style
//                 records cut out (their counts and bit widths stay)
//   trailer       layer count and path count, n bytes each
#include <cstdint>

#include "movieplayer/shape/GmvPathStore.h"

class GmvFlattenedShape;

namespace GmvShapeRecordData {
uint32_t GetLength(const uint8_t* record);
void GetCounts(const uint8_t* record, uint32_t* layers, uint32_t* paths);
// The 6-byte record of an empty (or corrupted) shape.
extern const uint8_t kEmptyRecord[6];
}  // namespace GmvShapeRecordData

class GmvShapeRecordDecoder {
public:
    enum Kind : uint8_t {
        Kind_None = 0,
        Kind_End = 1,
        Kind_NewStyles = 2,
        Kind_StyleChange = 3,
        Kind_Straight = 0x84,
        Kind_Curve = 0x85,
    };

    // Binds to a stored record (null counts as empty) and stands on the first record that is
    // not a plain style change.
    void Init(const uint8_t* record, bool unitsOf20);
    void ReadRecord();
    void SkipStyleChanges();
    void SkipPath();
    void NextPath();
    uint32_t CountEdges() const;
    // Feeds the current path; returns the kind it stopped at.
    uint8_t AddPathTo(GmvFlattenedShape* out);

    bool IsEdge() const { return (kind_ & 0x80) != 0; }
    uint8_t GetKind() const { return kind_; }
    float GetX() const { return float(x_) * scale_; }
    float GetY() const { return float(y_) * scale_; }
    int32_t GetFill0() const { return fill0_; }
    int32_t GetFill1() const { return fill1_; }
    int32_t GetLine() const { return line_; }
    uint32_t GetPathCount() const { return pathCount_; }
    uint32_t GetLayerCount() const { return layerCount_; }
    float GetScale() const { return scale_; }

    // Edge cursor operations (the decoder's point moves to the anchor and the next record
    // is read).
    void ReadEdge(GmvPathEdge* out, bool wantControl);
    unsigned ReadEdgeRaw(int32_t out[4]);
    // On neither an edge nor the end: reads on past the style changes.
    void EnterPath();

private:
    uint32_t Bits(unsigned n);
    int32_t SignedBits(unsigned n);
    void ClosePath();

    const uint8_t* data_ = nullptr;
    uint32_t end_ = 0;  // bytes of records and header, trailer excluded
    uint32_t pos_ = 0;
    unsigned bit_ = 0;
    int32_t fill0_ = 0, fill1_ = 0, line_ = 0;
    uint8_t kind_ = Kind_None;
    uint32_t pathCount_ = 0, layerCount_ = 0;
    int32_t x_ = 0, y_ = 0;
    int32_t fillBase_ = 0, lineBase_ = 0, fillTotal_ = 0, lineTotal_ = 0;
    unsigned fillBits_ = 0, lineBits_ = 0;
    uint32_t pathEdges_ = 0, groupPaths_ = 0;
    int32_t cdx_ = 0, cdy_ = 0, adx_ = 0, ady_ = 0, dx_ = 0, dy_ = 0;
    float scale_ = 1.0f;
    uint8_t flags_ = 0;
};

class GmvRecordPathIterator : public GmvPathIterator {
public:
    GmvRecordPathIterator(const uint8_t* record, bool unitsOf20);

protected:
    bool NextEdge(GmvPathEdge* e) override;
    void PrepareStart() override;

private:
    GmvShapeRecordDecoder decoder_;
};
