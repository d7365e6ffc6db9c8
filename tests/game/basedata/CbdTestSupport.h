#pragma once
// Fixtures of the client base data tests: a client with its text language set, a base data
// object loaded from a file the base-data writer builds, and the log the loader writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "common/file/LogCapture.h"
#include "game/basedata/CbdFormat.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ProgramSwitches.h"
#include "platform/text/Unicode.h"

namespace cbdtest {

inline std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

// An NPC name entry with field 0 of one language group set.
inline cbdw::NameEntry Name(std::u16string key, std::u16string text, uint32_t language = 2, uint32_t form = 0) {
    cbdw::NameEntry entry;
    entry.key = std::move(key);
    entry.form = form;
    entry.groups[language - 1][0] = std::move(text);
    return entry;
}

// A message, tooltip or flash text with the same text in every language but its index.
inline cbdw::KeyedTexts Keyed(std::u16string key, std::u16string text) {
    cbdw::KeyedTexts entry;
    entry.key = std::move(key);
    for (size_t i = 0; i < entry.texts.size(); ++i) entry.texts[i] = text + u"/" + char16_t(u'0' + i);
    return entry;
}

class BaseDataTest : public ::testing::Test {
protected:
    BaseDataTest() {
        GetProgramSwitches().Reset();
        SetLanguage(2);
        log.Reset();  // the log's own banner
    }
    ~BaseDataTest() override { GetProgramSwitches().Reset(); }

    // The text language of the client properties and of the options (the loaded column).
    void SetLanguage(int32_t language) {
        properties.textLanguage = language;
        options.language = uint32_t(language);
    }

    QelGameExcelData& Load(const cbdw::CbdData& file) { return LoadBytes(cbdw::WriteCbdImage(file)); }
    QelGameExcelData& LoadBytes(const std::vector<uint8_t>& bytes, bool expectDone = true) {
        data = std::make_unique<QelGameExcelData>();
        data->SetHelpImageProbe(nullptr);
        EXPECT_EQ(data->LoadCBD(bytes), expectDone);
        return *data;
    }

    QelClientProperty properties;
    QelGameOption options;
    LogCapture log;
    std::unique_ptr<QelGameExcelData> data;
};

}  // namespace cbdtest
