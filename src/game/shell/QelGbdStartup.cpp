#include "game/shell/QelGbdStartup.h"

#include <string>

#include "common/filter/JlStringFilter.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/ShareValue.h"
#include "common/log/QelLog.h"
#include "platform/process/Process.h"
#include "platform/text/CodePage.h"
#include "platform/text/CaseMapping.h"

namespace {

constexpr uint16_t kForbiddenWordTable = 0x1300;
// The word field of a forbidden-word row: 16 bytes of code-page-949 text at packed offset 2.
constexpr uint32_t kForbiddenWordOffset = 2;
constexpr uint32_t kForbiddenWordSize = 16;
constexpr uint16_t kReservedNameTable = 0x1800;
// The name field of a reserved-name row: 64 bytes of code-page-949 text at packed offset 2.
constexpr uint32_t kReservedNameOffset = 2;
constexpr uint32_t kReservedNameSize = 64;
constexpr size_t kConvertUnits = 1024;
// The line numbers that the error entries of this step carry; log readers know them.
constexpr int kForbiddenWordErrorLine = 2362;
constexpr int kReservedNameErrorLine = 2380;

// Converts a code-page-949 text with its zero into at most 1024 units; false when it does
// not convert or fit.
bool ConvertCp949(std::string_view text, MoString& out) {
    const std::string terminated(text);
    char16_t buffer[kConvertUnits] = {};
    const int units = plat::MultiByteToWideChar(plat::kCp949, 0, terminated.c_str(), -1, buffer, int(kConvertUnits));
    if (units <= 0) return false;
    out.assign(buffer);
    return true;
}

void WriteErrorEntry(int line, const char16_t* message) {
    if (QelLogHolder* holder = MainLogHolder()) holder->WriteError(u"QelGame::InitGBD", line, message);
}

}  // namespace

MoString QelGbdStartup::NormaliseName(const MoString& text) {
    MoString out(text);
    for (char16_t& c : out)
        if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    return plat::ToUpperAscii(out);
}

SfBaseCtrl* QelGbdStartup::InitGBD(const MoString& dataPath, const SfBDLoadOptions& options) {
    QelLogPrintf(u"[QelGame::InitGBD]");
    const MoString path = dataPath + u"saldorine.gbd";
    QelLogPrintf(u"%s", path);
    QelLogPrintf(u"Loading GBD...");
    SfBaseCtrl* store = SfBaseCtrl::LoadFile(path.c_str(), options);
    if (!store) {
        plat::MessageBoxW(u"Failed to load base data.\nPlease Check installed path.", u"Cadmor",
                          plat::kMbOk | plat::kMbIconError);
        QelLogPrintf(u"Loading GBD...Failed");
        return nullptr;
    }

    if (const SfBDHandle* words = SfBaseCtrl::TablePointer(kForbiddenWordTable)) {
        words->ForEach([](uint16_t, const SfBDRow* row) {
            MoString word;
            if (!ConvertCp949(row->TextField(kForbiddenWordOffset, kForbiddenWordSize), word)) {
                WriteErrorEntry(kForbiddenWordErrorLine, u"MultiByteToWideChar");
                return;
            }
            // The filter itself refuses words it cannot take.
            JlStringFilter::Instance().AddWord(NormaliseName(word));
        });
    }

    if (const SfBDHandle* names = SfBaseCtrl::TablePointer(kReservedNameTable)) {
        names->ForEach([this](uint16_t, const SfBDRow* row) {
            MoString name;
            if (!ConvertCp949(row->TextField(kReservedNameOffset, kReservedNameSize), name)) {
                WriteErrorEntry(kReservedNameErrorLine, u"MultiByteToWideChar");
                return;
            }
            name = NormaliseName(name);
            reservedNames_.emplace(name, name);
        });
    }

    InitMotionFlagTable();
    QelLogPrintf(u"Success to load GBD");
    InitSpecialValueTable();
    return store;
}

bool QelGbdStartup::IsNameAllowed(MoString name) const {
    for (const auto& [key, value] : reservedNames_)
        if (key.compare(0, name.size(), name) == 0) return false;
    return true;
}
