#pragma once
// An independent reader of movie files for the tools' tests. It shares no code with the
// writer: it has its own bit reader, inflates compressed files itself, and walks tags (into
// sprites), shape records and action records, reporting the first thing out of place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swftest {

// Packs a string of '0' and '1' (other characters ignored) most significant bit first,
// padding the last byte with zeros.
std::vector<uint8_t> Bits(const std::string& bits);
// Parses hexadecimal byte pairs ("0A ff 10"); other characters separate them.
std::vector<uint8_t> Hex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit BitReader(const std::vector<uint8_t>& v) : BitReader(v.data(), v.size()) {}
    uint32_t UB(int n);
    int32_t SB(int n);
    void Align() {
        if (bit_) {
            bit_ = 0;
            ++pos_;
        }
    }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    std::string String();  // up to a zero byte; fails without one
    void Skip(size_t n);
    size_t Pos() const { return pos_; }
    void Seek(size_t p) {
        pos_ = p;
        bit_ = 0;
        if (p > size_) ok_ = false;
    }
    size_t Size() const { return size_; }
    size_t Left() const { return pos_ <= size_ ? size_ - pos_ : 0; }
    bool Ok() const { return ok_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int bit_ = 0;
    bool ok_ = true;
};

struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int bits = 0;
};
Rect ReadRect(BitReader& r);
void SkipMatrix(BitReader& r);
void SkipCxForm(BitReader& r, bool alpha);

struct WalkTag {
    uint16_t code = 0;
    int64_t length = 0;
    size_t offset = 0;  // header position in the uncompressed file
    int depth = 0;      // 0 top level, 1 inside a sprite, ...
};

struct ActionRecord {
    uint8_t code = 0;
    size_t offset = 0;
    size_t length = 0;  // payload length
};

struct WalkResult {
    bool ok = false;
    std::string error;
    std::string signature;
    uint8_t version = 0;
    uint32_t fileLength = 0;
    size_t actualLength = 0;  // uncompressed size
    Rect stage;
    uint16_t frameRate = 0, frameCount = 0;
    int showFrames = 0;  // top level
    std::vector<WalkTag> tags;
    int maxDepth = 0;
    int actionBlocks = 0;
};

// Walks a whole file: header, tags (sprites included), and the action records of DoAction,
// DoInitAction, button and clip actions.
WalkResult WalkMovie(const std::vector<uint8_t>& file);

// Walks one block of action records; false with a reason when a record runs past the block, a
// payload does not match its action's layout, or a body size leaves the block.
bool WalkActions(const uint8_t* data, size_t size, std::vector<ActionRecord>* records, std::string& error);

// Shape records after the index widths: counts edges and style changes, checks the end record,
// and returns the indices used. `shapeVersion` chooses colour sizes in new-style records.
struct ShapeWalk {
    bool ok = false;
    std::string error;
    int edges = 0, styleChanges = 0;
    std::vector<uint32_t> fillIndices, lineIndices;
    size_t end = 0;  // byte position after the end record
};
ShapeWalk WalkShapeRecords(BitReader& r, int shapeVersion);

}  // namespace swftest
