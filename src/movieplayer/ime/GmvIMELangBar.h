#pragma once
// The installed input languages and input methods, which one is active and the texts the
// language bar and status window of the input-method movie show. Read from the keyboard
// layout list and the registry's layout descriptions.
#include <cstdint>
#include <string>
#include <vector>

#include "movieplayer/ime/GmvIMETable.h"
#include "platform/window/WinTypes.h"

class GmvIME;

class GmvIMELangBarXP {
public:
    struct Language {
        std::string name;
        int32_t mask = 0;
        uint32_t languageId = 0;
    };
    struct RegistryLayout {
        std::string imeFile;
        std::string layoutText;
        uint32_t layoutId = 0;
        bool installed = false;
    };

    explicit GmvIMELangBarXP(GmvIME* manager) : manager_(manager) {}

    // True when the installed layouts could be read.
    bool Init();
    // The active input method's kind; unsupported while no language is known.
    int32_t GetCurrentKind() const;
    int32_t GetCurrentLanguage() const { return currentLanguage_; }
    int32_t LanguageOfLangId(uint32_t languageId) const;
    void OnInputLanguageChange(plat::HKL layout);
    void SelectInputLanguage(const char* name);
    void SelectIME(const char* name);
    // The first found input method of the kind named in the kind table (such as
    // "GmvIME_Ch_Trad_NewChangJie"); false for a name not in it or a kind not installed.
    bool SelectIMEByKindName(const char* name);
    // -1: read the mode from the input context.
    void UpdateConversionStatus(int32_t mode);
    void OnStatusWindowCommand(const char* command, const char* parameter);
    void RefreshIMEName();
    const std::string& GetInstalledLanguages() const { return installedLanguages_; }
    // The names of a language's input methods, each followed by "@@".
    std::string IMENames(int32_t languageMask) const;
    bool HasIMENames(int32_t languageMask) const { return !NamesOf(languageMask).empty(); }
    const std::vector<RegistryLayout>& GetRegistryLayouts() const { return registry_; }

private:
    uint32_t GetIMEFileVersion() const;
    bool ReadRegistryLayouts(const std::vector<plat::HKL>& installed);
    void AddIMEName(int32_t kind, const char* name);
    const std::vector<std::string>& NamesOf(int32_t languageMask) const;
    void SetIMEName(const char* name);
    void SendIMEName();
    std::string LocaleName(uint32_t languageId) const;
    // The layout becomes the active one with its language; answers its locale name.
    std::string EnterLayout(plat::HKL layout);
    const RegistryLayout* PlainLayoutRecord(plat::HKL layout) const;

    GmvIME* manager_;
    GmvIMERowMatcher rows_;
    std::vector<plat::HKL> rowLayouts_ = std::vector<plat::HKL>(GmvIMETable::kRowCount, 0);
    std::vector<std::string> names_[4];
    std::string installedLanguages_;
    std::vector<Language> languages_;
    std::vector<RegistryLayout> registry_;
    int32_t currentLanguage_ = GmvIMELanguage::Undetermined;
    int32_t currentKind_ = GmvIMEKind::None;
    // The active input method file's version packed with the language (0 when unknown).
    uint32_t imeFileVersion_ = 0;
    plat::HKL activeLayout_ = 0;
};
