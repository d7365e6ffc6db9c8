// The game object's text lookups: thin wrappers over the client base data that answer the
// empty text while it does not exist, so no caller deals with a missing table.
#include <array>

#include "common/filter/JlStringFilter.h"
#include "common/log/QelLog.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelKeyMap.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"

namespace {

// Each lookup below that depends on the language reads it through this one helper: message
// filtering, speech, translation and local data.
int32_t ClientLanguage() { return QelGameExcelData::ClientLanguage(); }

// The name views a string literal with static storage, and InitActionNames copies it into an
// owning MoString key, so the view never outlives its text.
struct ActionName {
    std::u16string_view name;
    uint8_t action;
};

// Interface texts that end in a key hint, and the key-binding action whose key they show.
constexpr ActionName kActionNames[] = {
    {u"$helpcaption", 72},      {u"$emoticon", 47},        {u"$charinfo", 22},         {u"$quest", 23},
    {u"$help", 72},             {u"$skill", 61},           {u"$option", 71},           {u"$inventory", 21},
    {u"$friendtitle", 43},      {u"$emotiontitle", 25},    {u"$questlist", 23},        {u"$quild", 41},
    {u"$menufriend", 43},       {u"$skilllisttitle", 61},  {u"$systemmenu", 71},       {u"$systemtitle", 71},
    {u"$menupocket", 21},       {u"$guildlist", 42},       {u"$menuguildlist", 42},    {u"$pocket1", 21},
    {u"$pocket2", 21},          {u"$pocket3", 21},         {u"$pocket4", 21},          {u"$halidomlisttitle", 61},
    {u"$skilltreeskill", 62},   {u"$menu01key", 22},       {u"$menu02key", 23},        {u"$menu03key", 25},
    {u"$menu05key", 72},        {u"$menu07key", 43},       {u"$menu08key", 21},        {u"$menu09key", 71},
    {u"$skillTree", 62},        {u"$menu10key", 41},       {u"$guildmemeberlist", 41}, {u"$praystart", 24},
    {u"$praycomplete", 24},     {u"$menu11key", 61},       {u"$menu12key", 62},        {u"$menu13key", 42},
    {u"$menu14key", 49},        {u"$menu15key", 79},       {u"$menu16key", 80},        {u"$menu17key", 81},
    {u"$minimapkey", 73},
};

}  // namespace

MoString QelGame::GetGameMessage(const MoString& id) const {
    MoString text = excelData_ ? excelData_->GetGameMessage(id) : MoString();
    // In developer mode a message missing from the data shows its id instead; for example, an
    // unknown "IDS_X" comes back as "IDS_X". Such text is never cleared by the Hangul check below.
    const bool developer = GetProgramSwitches().developerMode;
    if (developer && text.empty()) text = id;
    // Outside Korea a message that was never translated would show Korean.
    if (ClientLanguage() != 0 && excelData_ && !developer && ContainsHangul(text)) text.clear();
    return text;
}

MoString QelGame::GetEffectDefine(const MoString& key) const {
    return excelData_ ? excelData_->GetEffectDefine(key) : MoString();
}

MoString QelGame::GetStringFlashText(const char* key) const {
    return excelData_ ? excelData_->GetStringFlashText(key) : MoString();
}

MoString QelGame::GetDefineText(const MoString& key) const {
    return excelData_ ? excelData_->GetDefineText(key) : MoString();
}

MoString QelGame::GetStringToolTipData(const char* key) const {
    return excelData_ ? excelData_->GetStringToolTipData(key) : MoString();
}

MoString QelGame::GetDescText(const MoString& key) const {
    return excelData_ ? excelData_->GetDescText(key) : MoString();
}

MoString QelGame::GetTextLine(uint32_t key, uint32_t line) const {
    return excelData_ ? excelData_->GetTextLine(key, line) : MoString();
}

// Without base data this returns early, so hasPlaceholder and speakerName keep whatever the caller
// passed in.
MoString QelGame::GetSpeechText(uint8_t category, uint16_t id, uint8_t& hasPlaceholder, MoString& speakerName) const {
    if (!excelData_) return MoString();
    return excelData_->GetSpeechText(category, id, uint32_t(ClientLanguage()), hasPlaceholder, speakerName);
}

// Uses the current client language; TranslateTextIn takes any language number.
MoString QelGame::TranslateText(const MoString& text) const { return TranslateTextIn(text, ClientLanguage()); }

MoString QelGame::TranslateTextIn(const MoString& text, int32_t language) const {
    return excelData_ ? excelData_->TranslateText(text, language) : MoString();
}

MoString QelGame::GetStringLocalData(const char* text) const {
    return excelData_ ? excelData_->GetStringLocalData(text, ClientLanguage()) : MoString();
}

// The prefix is looked up once and cached in petNamePrefix_. If the text is missing then, "[Pet]"
// is cached and kept even if the data appears later. The returned reference stays valid while the
// game object lives.
const MoString& QelGame::GetCharPetNamePrefix() {
    if (petNamePrefix_.empty()) {
        petNamePrefix_ = GetStringFlashText("charpetnameprefix");
        if (petNamePrefix_.empty()) petNamePrefix_ = u"[Pet]";
    }
    return petNamePrefix_;
}

void QelGame::InitActionNames() {
    // try_emplace leaves an existing key untouched, so a repeated name, or a second call, keeps
    // the action it was first given.
    for (const ActionName& entry : kActionNames) actionNames_.try_emplace(MoString(entry.name), entry.action);
}

// Returns 0 and leaves out untouched when there is no zone, no key map, or the name is not in the
// table. Otherwise it returns GetKeyText's result and writes out only when that is non-zero.
int QelGame::GetHotKeyText(const MoString& actionName, MoString& out) const {
    const QelKeyMap* keyMap = QelKeyMap::Instance();
    if (!g_pGameZone || !keyMap) return 0;
    const auto it = actionNames_.find(actionName);
    if (it == actionNames_.end()) return 0;
    MoString text;
    const int found = keyMap->GetKeyText(it->second, true, text);
    if (found) {
        // Cuts the text to kHotKeyTextUnits - 1 units, leaving room for a terminator in callers'
        // fixed buffers.
        if (text.size() >= kHotKeyTextUnits) text.resize(kHotKeyTextUnits - 1);
        out = text;
    }
    return found;
}

// Types 0 to 4 index the table; type 3, for example, gives 1600. Any other type is logged and gets
// 1280, the same range as type 2.
float QelGame::GetObjectRangeExceptPlants(int32_t type) {
    static constexpr float kRanges[] = {800.0f, 960.0f, 1280.0f, 1600.0f, 2240.0f};
    if (type >= 0 && type < 5) return kRanges[type];
    if (QelLogHolder* log = MainLogHolder()) log->WriteError(u"QelGame::GetObjectRangeExceptPlants", 4995, u"invaild range");
    return 1280.0f;
}

// Types 0 to 4 give 10, 10, 12, 12 and 14. Any other type is logged and gets 10, as types 0 and 1
// do.
int32_t QelGame::GetNormalPatchSize(int32_t type) {
    static constexpr int32_t kSizes[] = {10, 10, 12, 12, 14};
    if (type >= 0 && type < 5) return kSizes[type];
    if (QelLogHolder* log = MainLogHolder()) log->WriteError(u"QelGame::GetNormalPatchSize", 4972, u"invaild range");
    return 10;
}

void QelGame::MaskForbiddenWords(MoString& text) {
    JlStringFilter& filter = JlStringFilter::Instance();
    // Text that passes the filter is left exactly as it is, with no copy made.
    if (filter.IsAllowed(text)) return;
    MoString masked;
    filter.Filter(text, masked);
    // The mask keeps the text's length; only what fits goes back.
    for (size_t i = 0; i < text.size() && i < masked.size(); ++i) text[i] = masked[i];
}
