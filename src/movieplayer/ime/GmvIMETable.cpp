// The input methods the Win32 manager knows, in the order they are matched: the first
// matching row wins, so the order (with its oddities) is part of the data. Do not tidy it.
#include "movieplayer/ime/GmvIMETable.h"

#include <cstring>
#include <iterator>

namespace {

// Pairs each kind value with a name, handed out through KindNames(); nothing in this file reads
// it. The values follow the bit groups of GmvIMEKind, and third-party kinds carry extra high bits.
// For example, 0xD00800 has 0x800 inside the Japanese mask, so GmvIMELanguage::OfKind gives
// Japanese. 0xD00001 has no Japanese, Korean or English bits, so it falls to Traditional Chinese
// through its low nibble.
constexpr GmvIMEKindName kKindNames[] = {
    {"GmvIME_English", 0x10000000},
    {"GmvIME_Ch_Trad_Phonetic", 0x1},
    {"GmvIME_Ch_Trad_NewPhonetic", 0x2},
    {"GmvIME_Ch_Trad_ChangJie", 0x3},
    {"GmvIME_Ch_Trad_NewChangJie", 0x4},
    {"GmvIME_Ch_Trad_DaYi", 0x5},
    {"GmvIME_Ch_Trad_Array", 0x6},
    {"GmvIME_Ch_Trad_Quick", 0x7},
    {"GmvIME_Ch_Trad_NewQuick", 0x8},
    {"GmvIME_Jp_2002", 0x100},
    {"GmvIME_Jp_2007", 0x200},
    {"GmvIME_Jp_2003", 0x300},
    {"GmvIME_Jp", 0x400},
    {"GmvIME_Jp_ATOK2008", 0xD00800},
    {"GmvIME_Jp_ATOK2009", 0xD00900},
    {"GmvIME_Kr_2000", 0x1000},
    {"GmvIME_Kr", 0x2000},
    {"GmvIME_Kr_2003", 0x3000},
    {"GmvIME_Kr_8_6001", 0x4000},
    {"GmvIME_Kr_2007", 0x5000},
    {"GmvIME_Kr_2002", 0x6000},
    {"GmvIME_Ch_Simp_MSPinyin_3_0", 0x40000},
    {"GmvIME_Ch_Simp_QuanPin", 0x10000},
    {"GmvIME_Ch_Simp_ShuangPin", 0x20000},
    {"GmvIME_Ch_Simp_ZhengMa", 0x30000},
    {"GmvIME_SogouPinyin", 0x210000},
    {"GmvIME_GooglePinyin", 0x110000},
    {"GmvIME_Ch_Simp_MSPinyin", 0x50000},
    {"GmvIME_Ch_Simp_ABC", 0x60000},
    {"GmvIME_Ch_Simp", 0x80000},
    {"GmvIME_Ch_Simp_MSPinyin_2007", 0x70000},
    {"GmvIME_Ch_Simp_WuBi86", 0xA10000},
    {"GmvIME_Ch_Simp_WuBi98", 0xB10000},
    {"GmvIME_Ch_Simp_JJ", 0xC10000},
    {"GmvIME_Ch_Trad_WuXia", 0xD00001},
};

// Each firstName is compared exactly with either a layout text or a file name, so both kinds of
// name share one column. Kind 0x1000000 is GmvIMEKind::Unsupported and 0x9 is TradNoIME. A
// firstName may repeat: "Microsoft IME" sits at rows 22 (Japanese) and 37 (Korean). A row found by
// layout text is skipped afterwards, so the first such layout takes 22 and a second takes 37. The
// index noted on each row is what Find returns.
constexpr GmvIMETableRow kRows[] = {
    {"Chinese (Traditional) - Phonetic", "Phonetic", 0x1},  // 0
    {"phon.ime", "Phonetic", 0x1},  // 1
    {"TINTLGNT.IME", "New Phonetic", 0x2},  // 2
    {"MSTCIPHA.IME", "New Phonetic", 0x2},  // 3
    {"Chinese (Traditional) - New Phonetic", "New Phonetic", 0x2},  // 4
    {"Chinese (Traditional) - ChangJie", "ChangJie", 0x3},  // 5
    {"chajei.ime", "ChangJie", 0x3},  // 6
    {"Chinese (Traditional) - New ChangJie", "New ChangJie", 0x4},  // 7
    {"CINTLGNT.IME", "New ChangJie", 0x4},  // 8
    {"MSTCICJA.IME", "New ChangJie", 0x4},  // 9
    {"Chinese (Traditional) - Big5 Code", "Big5", 0x1000000},  // 10
    {"Chinese (Traditional) - Array", "Array", 0x6},  // 11
    {"Chinese Traditional Array (version 6.0)", "Array", 0x6},  // 12
    {"winar30.ime", "Array", 0x6},  // 13
    {"Chinese (Traditional) - Quick", "Quick", 0x7},  // 14
    {"quick.ime", "Quick", 0x7},  // 15
    {"Chinese (Traditional) - DaYi", "DaYi", 0x5},  // 16
    {"Chinese Traditional DaYi (version 6.0)", "DaYi", 0x5},  // 17
    {"dayi.ime", "DaYi", 0x5},  // 18
    {"Chinese (Traditional) - Unicode", "Unicode", 0x1000000},  // 19
    {"Chinese (Traditional) - US Keyboard", "Unknown", 0x9},  // 20
    {"Chinese (Traditional) - Alphanumeric", "Alphanumeric", 0x1000000},  // 21
    {"Microsoft IME", "Japanese Microsoft IME", 0x400},  // 22
    {"imjp81.ime", "Japanese Microsoft IME", 0x400},  // 23
    {"Japanese Input System (MS-IME2002)", "MS-IME 2002", 0x100},  // 24
    {"imjp9.ime", "Microsoft IME Standard 2003", 0x300},  // 25
    {"imjp8.ime", "Microsoft IME Standard 2002", 0x100},  // 26
    {"imjp12.ime", "MS-IME 2007", 0x200},  // 27
    {"ATOK 2008", "ATOK 2008", 0xD00800},  // 28
    {"ATOK 2009", "ATOK 2009", 0xD00900},  // 29
    {"ATOK22W.IME", "ATOK 2009", 0xD00900},  // 30
    {"Korean Input System (IME 2000)", "Korean 2000", 0x2000},  // 31
    {"Korean", "Korean", 0x2000},  // 32
    {"imekr61.ime", "Korean IME 2000", 0x1000},  // 33
    {"imekr70.ime", "Korean IME 2003", 0x3000},  // 34
    {"imkr12.ime", "Korean IME 2007", 0x5000},  // 35
    {"imekr.ime", "Korean IME 2002", 0x6000},  // 36
    {"Microsoft IME", "Korean Microsoft IME", 0x2000},  // 37
    {"Microsoft 한글 입력기", "Korean Microsoft IME", 0x4000},  // 38
    {"Chinese (Simplified) - US Keyboard", "Chinese (Simplified)", 0x80000},  // 39
    {"Chinese (Simplified) - QuanPin", "Quan Pin", 0x10000},  // 40
    {"Chinese Simplified QuanPin (version 6.0)", "Quan Pin", 0x10000},  // 41
    {"winpy.ime", "Quan Pin", 0x10000},  // 42
    {"Chinese (Simplified) - ShuangPin", "Shuang Pin", 0x20000},  // 43
    {"Chinese Simplified ShuangPin (version 6.0)", "Shuang Pin", 0x20000},  // 44
    {"winsp.ime", "Shuang Pin", 0x20000},  // 45
    {"Chinese (Simplified) - ZhengMa", "ZhengMa", 0x30000},  // 46
    {"Chinese Simplified ZhengMa (version 6.0)", "Zheng Ma", 0x30000},  // 47
    {"winzm.ime", "ZhengMa", 0x30000},  // 48
    {"Chinese (Simplified) - NeiMa", "NeiMa", 0x1000000},  // 49
    {"Chinese (Simplified) - Microsoft Pinyin IME 3.0", "MSPinyin IME 3.0", 0x40000},  // 50
    {"Chinese (Simplified) - Microsoft Pinyin IME", "MSPinyin IME", 0x50000},  // 51
    {"Chinese (Simplified) - Microsoft Pinyin New Experience Input Style", "MSPinyin IME", 0x50000},  // 52
    {"pintlgnt.ime", "Microsoft Pinyin IME 3.0", 0x40000},  // 53
    {"IMSC40A.IME", "Microsoft Pinyin IME 3.0", 0x40000},  // 54
    {"IMSC12li.IME", "Microsoft Pinyin IME 2007", 0x70000},  // 55
    {"中文(简体) - 微软拼音输入法", "Microsoft Pinyin IME 3.0", 0x40000},  // 56
    {"winabc.ime", "ABC IME", 0x60000},  // 57
    {"winabcx.ime", "itABC IME v5.30", 0x60000},  // 58
    {"中文 (简体) - 美式键盘", "MSPinyin IME 3.0", 0x40000},  // 59
    {"Chinese (Simplified) - Wubi86", "Wubi86", 0x1000000},  // 60
    {"Chinese (Simplified) - Wubi98", "Wubi98", 0x1000000},  // 61
    {"中文 (简体) - 谷歌拼音输入法", "Google Pinyin", 0x110000},  // 62
    {"谷歌拼音输入法", "Google Pinyin", 0x110000},  // 63
    {"中文 (简体) - 搜狗拼音输入法", "Sogou Pinyin", 0x210000},  // 64
    {"谷歌拼音输入法 2.0", "Google Pinyin", 0x110000},  // 65
    {"GOOGLEPINYIN2.IME", "Google Pinyin", 0x110000},  // 66
    {"谷歌拼音输入法 2", "Google Pinyin", 0x110000},  // 67
    {"搜狗拼音输入法", "Sogou Pinyin", 0x210000},  // 68
    {"sogoupy.ime", "Sogou Pinyin IME", 0x210000},  // 69
    {"中文(简体) - 搜狗拼音输入法", "Sogou Pinyin IME", 0x210000},  // 70
    {"中文 (简体) - 双拼", "Shuang Pin", 0x20000},  // 71
    {"中文 (简体) - 郑码", "Zheng Ma", 0x30000},  // 72
    {"拼音输入法", "Unknown", 0x410000},  // 73
    {"中文 - QQ拼音输入法", "QQPinyin", 0x810000},  // 74
    {"中文 (简体) - 念青繁體五筆 2.03", "NianQing", 0x910000},  // 75
    {"微软王码五笔86版", "WuBi86", 0xA10000},  // 76
    {"WINWB86.IME", "WuBi86", 0xA10000},  // 77
    {"微软王码五笔输入法 98版", "WuBi98", 0xB10000},  // 78
    {"WINWB98.IME", "WuBi98", 0xB10000},  // 79
    {"中文 (简体) - 加加输入法5.0", "JJ Pinyin", 0xC10000},  // 80
    {"JJ.IME", "JJ Pinyin", 0xC10000},  // 81
    {"LIUNT.IME", "Wu Xia", 0xD00001},  // 82
    {"中文(繁体) - 仓颉", "ChangJie", 0x3},  // 83
    {"中文(繁体) - 注音", "Phonetic", 0x1},  // 84
    {"中文(繁体) - 新注音", "New Phonetic", 0x2},  // 85
    {"中文(繁体) - 速成", "Quick", 0x7},  // 86
    {"中文(繁体) - 新速成", "New Quick", 0x8},  // 87
    {"简体中文郑码(版本 6.0", "Zheng Ma 6.0", 0x30000},  // 88
    {"简体中文全拼(版本 6.0)", "Shuang Pin 6.0", 0x20000},  // 89
    {"简体中文双拼(版本 6.0)", "Quan Pin 6.0", 0x10000},  // 90
    {"简体中文郑码(版本 6.0)", "Zheng Ma 6.0", 0x30000},  // 91
    {"微软拼音输入法 2007", "Microsoft Pinyin IME 2007", 0x70000},  // 92
    {"中文(繁体) - 新仓颉", "New ChangJie", 0x4},  // 93
    {"繁体中文大易(版本 6.0)", "DaYi 6.0", 0x5},  // 94
    {"繁体中文行列(版本 6.0)", "Array 6.0", 0x6},  // 95
    {"중국어 (번체) - ChangJie", "ChangJie", 0x3},  // 96
    {"Microsoft 입력기", "Korean IME 2007", 0x5000},  // 97
    {"중국어 (번체) - Phonetic", "Phonetic", 0x1},  // 98
    {"중국어 (번체) - New Phonetic", "New Phonetic", 0x2},  // 99
    {"중국어 (번체) - New ChangJie", "New ChangJie", 0x4},  // 100
    {"中文 (繁體) - 倉頡", "ChangJie", 0x3},  // 101
    {"中文 (繁體) - 新倉頡", "New ChangJie", 0x4},  // 102
    {"中文 (繁體) - 注音", "Phonetic", 0x1},  // 103
    {"中文 (繁體) - 新注音", "New Phonetic", 0x2},  // 104
    {"中文 (繁體) - 速成", "Quick", 0x7},  // 105
    {"中文 (繁體) - 新速成", "New Quick", 0x8},  // 106
    {"中文繁體大易 (version 6.0)", "DaYi", 0x5},  // 107
    {"中文繁體行列 (version 6.0)", "Array", 0x6},  // 108
    {"中文 (簡體) - 微軟拼音輸入法", "Microsoft Pinyin IME 3.0", 0x40000},  // 109
    {"中文簡體全拼 (version 6.0)", "Shuang Pin", 0x20000},  // 110
    {"中文簡體鄭碼 (version 6.0)", "Zheng Ma", 0x30000},  // 111
    {"中文簡體雙拼 (version 6.0)", "Quan Pin", 0x10000},  // 112
    {"Microsoft Pinyin IME 2007", "Microsoft Pinyin IME 2007", 0x70000},  // 113
    {"CHEWING.IME", "New Chewing IME", 0xD00002},  // 114
};

// The matcher's states_ array is sized by kRowCount and indexed by row, so this check keeps the
// table and that array the same length when rows are added or removed.
static_assert(std::size(kRows) == GmvIMETable::kRowCount);

}  // namespace

// Both accessors return views over static arrays, which stay valid for the whole run.
std::span<const GmvIMEKindName> GmvIMETable::KindNames() { return kKindNames; }

std::span<const GmvIMETableRow> GmvIMETable::Rows() { return kRows; }

// Example with this table: Find("Chinese (Traditional) - Phonetic", x) takes row 0 as
// ByLayoutText. A later Find(y, "phon.ime"), with y matching nothing, reaches row 1 and marks it
// ByFile. It then sees row 0 of the same kind 0x1 already taken by layout text and returns -1, yet
// row 1 stays marked ByFile.
int32_t GmvIMERowMatcher::Find(const char* layoutText, const char* imeFile) {
    const auto rows = GmvIMETable::Rows();
    // A null on either side never matches, so a null layoutText skips the first pass and a null
    // imeFile makes the second find nothing. The comparison is byte for byte, so case and spacing
    // must agree.
    auto same = [](const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only rows still NotFound may match by layout text, which is what lets a repeated
        // firstName give successive calls successive rows.
        if (states_[i] == NotFound && same(rows[i].firstName, layoutText)) {
            states_[i] = ByLayoutText;
            return int32_t(i);
        }
    }
    // This pass does not check the row's state, so a row already found either way can match here
    // and is re-marked ByFile. It stops at the first row whose firstName equals the file,
    // returning that row or -1, never a later row with the same name.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!same(rows[i].firstName, imeFile)) continue;
        states_[i] = ByFile;
        // Kinds are compared whole, so 0x2000 and 0x6000, both Korean, do not conflict.
        for (size_t j = 0; j < rows.size(); ++j)
            if (j != i && states_[j] == ByLayoutText && rows[j].kind == rows[i].kind) return -1;
        return int32_t(i);
    }
    return -1;
}

// Returns every row to NotFound so a fresh scan can take rows again; without it, rows from an
// earlier scan stay skipped by the layout pass.
void GmvIMERowMatcher::Reset() { states_.fill(NotFound); }

// An index past the table gives an empty string. A row found by file shows its secondName, and any
// other state, including NotFound, shows firstName. For example, row 23 found by file shows
// "Japanese Microsoft IME"; otherwise it shows "imjp81.ime".
const char* GmvIMERowMatcher::DisplayName(size_t row) const {
    const auto rows = GmvIMETable::Rows();
    if (row >= rows.size()) return "";
    return states_[row] == ByFile ? rows[row].secondName : rows[row].firstName;
}
