#pragma once
// A row of the text tables 0x0100, 0x7b00 and 0x9200: a key and an 8-bit text. The packed
// row is the key, the text and its zero; the class's packed size is 2, the part before
// the text. The import keeps at most 1,018 text bytes (it ends the text at packed offset
// 1020); the export writes key, text and zero and reports the text's length plus 3.
#include <string>

#include "common/gamedata/SfBDRecord.h"

class SfBDTextRow : public SfBDRecord {
public:
    using SfBDRecord::SfBDRecord;

    bool Import(std::span<const uint8_t> packed) override;
    bool Export(std::span<uint8_t> out, uint32_t* length) const override;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The descriptions of the three text tables (registry entries 0, 1 and 2).
extern const SfBDClass kSfBDText0100;
extern const SfBDClass kSfBDText7b00;
extern const SfBDClass kSfBDText9200;
