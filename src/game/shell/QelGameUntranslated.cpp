// The developer's report of game-data names that the chosen text language cannot translate:
// for each of twelve passes over the game-data tables, every distinct name whose translation
// comes back marked "[NotTrans]", then a count.
#include <set>
#include <string>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"

namespace {

struct ReportPass {
    const char* tableName;
    uint16_t tableId;
    // The name field in the packed row (code page 949, zero-terminated within its size).
    uint32_t offset;
    uint32_t size;
    // The rows are the zone NPC sets; the name is that of the character each one places.
    bool npcSets;
};

constexpr ReportPass kPasses[] = {
    {"TABLE_ITEM_BASE_DATA", 0x0600, 2, 40, false},
    {"TABLE_SKILL_BASE_DATA", 0x0700, 2, 40, false},
    {"TABLE_ZONE_NPCSET_DATA", 0x6600, 2, 40, true},
    {"TABLE_CHAR_BASE_DATA", 0x0500, 2, 40, false},
    {"TABLE_STATUS_DATA", 0x1400, 2, 40, false},
    {"TABLE_GUILD_CLASS_DATA", 0x0A00, 2, 40, false},
    {"TABLE_MOTION_BASE_DATA", 0x0F00, 2, 40, false},
    {"TABLE_HONOR_BASE_DATA", 0x6300, 3, 40, false},
    {"TABLE_HONOR_BASE_DATA", 0x6300, 43, 40, false},
    {"TABLE_CLASS_BASE_DATA", 0x1200, 2, 40, false},
    {"TABLE_CATEGORY_BASE_DATA", 0x9500, 3, 40, false},
    {"TABLE_CASTLE_BASE_DATA", 0x1100, 2, 64, false},
};

// The zone NPC set's link to the character row it places.
constexpr uint32_t kNpcSetCharacterLink = 0;
// Every key but 65535 is asked.
constexpr uint32_t kLastKey = 65534;

class PassCounter {
public:
    PassCounter(QelGameExcelData& data, int32_t language, const ReportPass& pass)
        : data_(data), language_(language), pass_(pass) {}

    void Name(uint16_t key, std::string_view name) {
        if (name.empty() || !seen_.emplace(name).second) return;
        const MoString translated = data_.GetStringLocalData(std::string(name).c_str(), language_);
        if (translated.compare(0, 10, u"[NotTrans]") == 0) {
            QelLogPrintf(u"[%d] '%S' not translated\n", key, name);
            ++untranslated_;
        }
        ++total_;
    }
    void Summary() const {
        QelLogPrintf(u"%S: %d entries in total # of %d are not translated.\n", pass_.tableName, total_, untranslated_);
    }

private:
    QelGameExcelData& data_;
    int32_t language_;
    const ReportPass& pass_;
    std::set<std::string, std::less<>> seen_;
    int32_t total_ = 0;
    int32_t untranslated_ = 0;
};

}  // namespace

void QelGame::ReportUntranslatedNames() {
    if (!excelData_ || !excelData_->TranslationCheck() || !GetProgramSwitches().developerMode) return;
    const int32_t language = QelGameExcelData::ClientLanguage();

    for (const ReportPass& pass : kPasses) {
        QelLogPrintf(u"----------------------------%S----------------------------\n", pass.tableName);
        PassCounter counter(*excelData_, language, pass);
        if (pass.npcSets) {
            if (SfBDHandle* table = SfBaseCtrl::TablePointer(pass.tableId)) {
                SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
                uint16_t key = 0;
                SfBDRow* row = nullptr;
                while (table->Next(pos, key, row)) {
                    if (!row) continue;
                    const auto* link = dynamic_cast<const SfBDSingleLink*>(row->Link(kNpcSetCharacterLink));
                    const SfBDRow* character = link ? link->GetData() : nullptr;
                    counter.Name(row->Key(), character ? character->TextField(pass.offset, pass.size) : "");
                }
            }
        } else {
            for (uint32_t key = 0; key <= kLastKey; ++key) {
                if (const SfBDRow* row = SfBaseCtrl::FindRow(uint16_t(key), pass.tableId))
                    counter.Name(row->Key(), row->TextField(pass.offset, pass.size));
            }
        }
        counter.Summary();
    }
}
