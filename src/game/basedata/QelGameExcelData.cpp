/*
 * Answers the text lookups of the client base data from tables the loader has filled. Narrow keys
 * are converted from code page 949 before the search, and a key that does not convert answers the
 * empty text. The language helpers read the game options and client properties at each call and
 * fall back to 0 when those objects are absent. The constructor only decides the translation
 * check.
 */
#include "game/basedata/QelGameExcelData.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ProgramSwitches.h"
#include "platform/text/CodePage.h"

namespace {

// Narrow keys convert into a buffer of this many units, their terminator included.
constexpr int kKeyUnits = 1024;

// The key converted from code page 949, or none (with the error entry) when it does not
// convert or fit.
std::optional<MoString> ConvertKey(const char* key, std::u16string_view function, int line) {
    // A zeroed buffer and a length of -1 make the conversion carry the terminator; a null key
    // converts as the empty text.
    char16_t buffer[kKeyUnits] = {};
    // The conversion answers 0 on failure, including when the key and its terminator need more
    // than 1024 units.
    if (plat::MultiByteToWideChar(plat::kCp949, 0, key ? key : "", -1, buffer, kKeyUnits) == 0) {
        if (QelLogHolder* log = MainLogHolder()) log->WriteError(function, line, u"MultiByteToWideChar");
        return std::nullopt;
    }
    return MoString(buffer);
}

MoString ColumnText(const QelGameExcelData::TextTable& table, const MoString& key) {
    const auto it = table.find(key);
    // Uses find, so a missing key adds no entry and answers a fresh empty text.
    return it == table.end() ? MoString() : it->second.fields[0];
}

}  // namespace

bool ContainsHangul(std::u16string_view text) {
    for (const char16_t c : text) {
        // Each UTF-16 unit is tested alone; all three ranges lie in the basic plane, so surrogate
        // units never match. A unit of U+D55C falls in the syllable range and answers true.
        if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return true;
    }
    return false;
}

const MoString& CbdTextColumns::Field(uint32_t index) const {
    static const MoString kNone;
    // Indices of 6 or more get a function-local static, so the returned reference stays valid
    // after the call.
    return index < kFieldCount ? fields[index] : kNone;
}

QelGameExcelData::QelGameExcelData() : helpImageProbe_(&QelGameExcelData::ReadArchiveImageSize) {
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Without client properties `foreign` is false, so the check stays off whatever the probe
    // says.
    const bool foreign = properties && (properties->textLanguage != 0 || properties->serverLanguage != 0);
    translationCheck_ = GetProgramSwitches().developerProbePassed && foreign;
}

QelGameExcelData::~QelGameExcelData() = default;

uint32_t QelGameExcelData::ColumnLanguage() {
    const QelGameOption* options = QelGameOption::Instance();
    return options ? options->language : 0;
}

int32_t QelGameExcelData::ClientLanguage() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    return properties ? properties->textLanguage : 0;
}

MoString QelGameExcelData::GetGameMessage(const MoString& key) const { return ColumnText(gameMessages_, key); }

MoString QelGameExcelData::GetEffectDefine(const MoString& key) const {
    const auto it = defines_.find(key);
    // Unlike the other lookups, a missing define gives the key back.
    return it == defines_.end() ? key : it->second;
}

MoString QelGameExcelData::GetStringFlashText(const char* key) const {
    const std::optional<MoString> wide = ConvertKey(key, u"QelGameExcelData::GetStringFlashText", 822);
    return wide ? ColumnText(flashTexts_, *wide) : MoString();
}

MoString QelGameExcelData::GetDefineText(const MoString& key) const {
    // An empty key returns before the search, so an entry stored under the empty key is never
    // answered.
    return key.empty() ? MoString() : ColumnText(flashTexts_, key);
}

MoString QelGameExcelData::GetStringToolTipData(const char* key) const {
    const std::optional<MoString> wide = ConvertKey(key, u"QelGameExcelData::GetStringToolTipData", 783);
    return wide ? ColumnText(toolTips_, *wide) : MoString();
}

MoString QelGameExcelData::GetDescText(const MoString& key) const {
    return key.empty() ? MoString() : ColumnText(toolTips_, key);
}

MoString QelGameExcelData::GetTextLine(uint32_t key, uint32_t line) {
    QelAutoLock guard(lock_, __FILE__, __LINE__);
    if (line > 5) return MoString();
    const auto it = textLines_.find(key);
    return it == textLines_.end() ? MoString() : it->second[line];
}

MoString QelGameExcelData::GetSpeechText(uint8_t category, uint16_t id, uint32_t language, uint8_t& hasPlaceholder,
                                         MoString& speakerName) const {
    const auto table = speech_.find(category);
    if (table == speech_.end()) return MoString();
    const auto line = table->second.find(id);
    // An id that is present but holds a null entry counts as missing too.
    if (line == table->second.end() || !line->second) {
        hasPlaceholder = 0;
        speakerName.clear();
        return MoString();
    }
    // The flag, the name and the text all come from the same entry.
    hasPlaceholder = line->second->HasFormat(language);
    speakerName = line->second->GetSpeakerName();
    return line->second->GetText(language);
}

MoString QelGameExcelData::GetStringLocalData(const char* text, int32_t language) {
    const std::optional<MoString> wide = ConvertKey(text, u"QelGameExcelData::GetStringLocalData", 743);
    // A key that does not convert skips translation entirely.
    return wide ? TranslateText(*wide, language) : MoString();
}
