#pragma once
// Input-method kinds: a 32-bit value whose bit groups name the language and whose low bits
// name the input method itself. The table recognises installed input methods by the name
// the system gives them (the layout text) or by their file name.
#include <array>
#include <cstdint>
#include <span>

namespace GmvIMEKind {
constexpr int32_t TradChineseMask = 0xF;
constexpr int32_t JapaneseMask = 0xF00;
constexpr int32_t KoreanMask = 0xF000;
constexpr int32_t SimpChineseMask = 0xF0000;
constexpr int32_t ThirdPartyMask = 0xF00000;
constexpr int32_t English = 0x10000000;
constexpr int32_t Unsupported = 0x1000000;
constexpr int32_t None = 0x2000000;

constexpr int32_t TradPhonetic = 0x1;
constexpr int32_t TradNewPhonetic = 0x2;
constexpr int32_t TradChangJie = 0x3;
constexpr int32_t TradNewChangJie = 0x4;
constexpr int32_t TradDaYi = 0x5;
constexpr int32_t TradArray = 0x6;
constexpr int32_t TradQuick = 0x7;
constexpr int32_t TradNewQuick = 0x8;
constexpr int32_t TradNoIME = 0x9;
constexpr int32_t Japanese = 0x400;
constexpr int32_t Korean = 0x2000;
constexpr int32_t SimpMSPinyin30 = 0x40000;
constexpr int32_t SimpMSPinyin = 0x50000;
constexpr int32_t SimpABC = 0x60000;
constexpr int32_t SimpMSPinyin2007 = 0x70000;
constexpr int32_t SimpChinese = 0x80000;
constexpr int32_t GooglePinyin = 0x110000;
constexpr int32_t SogouPinyin = 0x210000;
constexpr int32_t GenericPinyin = 0x410000;
constexpr int32_t JJPinyin = 0xC10000;
constexpr int32_t WuXia = 0xD00001;
constexpr int32_t NewChewing = 0xD00002;
}  // namespace GmvIMEKind

// Language masks: the language part of a kind.
namespace GmvIMELanguage {
constexpr int32_t Japanese = 0x400;
constexpr int32_t Korean = 0x2000;
constexpr int32_t SimpChinese = 0x80000;
constexpr int32_t TradChinese = 9;
constexpr int32_t English = 0x10000000;
constexpr int32_t Unsupported = 0x1000000;
constexpr int32_t Undetermined = 0x2000000;

// Japanese is tested first, then Korean, English, Traditional and Simplified Chinese.
constexpr int32_t OfKind(int32_t kind) {
    if (kind & 0xF00) return Japanese;
    if (kind & 0xF000) return Korean;
    if (kind & 0x10000000) return English;
    if (kind & 0xF) return TradChinese;
    if (kind & 0xF0000) return SimpChinese;
    return Unsupported;
}

// By the low twelve bits of a language id.
constexpr int32_t OfLanguageId(uint32_t languageId) {
    switch (languageId & 0xFFF) {
    case 0x409: return English;
    case 0x404: return TradChinese;
    case 0x804: return SimpChinese;
    case 0x412: return Korean;
    case 0x411: return Japanese;
    default: return Unsupported;
    }
}
}  // namespace GmvIMELanguage

struct GmvIMEKindName {
    const char* name;
    int32_t kind;
};

struct GmvIMETableRow {
    const char* firstName;  // layout text or input-method file
    const char* secondName;  // shown when the row was found by its file
    int32_t kind;
};

namespace GmvIMETable {
constexpr size_t kRowCount = 115;
std::span<const GmvIMEKindName> KindNames();
std::span<const GmvIMETableRow> Rows();
}  // namespace GmvIMETable

// The rows found among the installed input methods, each at most once.
class GmvIMERowMatcher {
public:
    enum State : uint8_t { NotFound = 0, ByLayoutText = 1, ByFile = 2 };

    // The row of an installed input method, or -1. A row already found is not found again,
    // so two layouts with the same text take two different rows. Found by its file, a row
    // is refused when a row of the same kind was found by its layout text already.
    int32_t Find(const char* layoutText, const char* imeFile);
    void Reset();
    State GetState(size_t row) const { return row < states_.size() ? State(states_[row]) : NotFound; }
    // The name shown for a found row.
    const char* DisplayName(size_t row) const;

private:
    std::array<uint8_t, GmvIMETable::kRowCount> states_{};
};
