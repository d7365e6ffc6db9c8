/*
 * Builds the installed input languages and input-method names from the keyboard layout list and
 * the registry's keyboard-layout keys, tracks the active layout, language and kind, and reports
 * names, locale and conversion status to the manager. Init must run first: ReadRegistryLayouts
 * fills registry_, and Init then derives languages_, names_ and rowLayouts_ by matching the
 * registry records against the row matcher. RefreshIMEName and OnInputLanguageChange use
 * EnterLayout to make a layout active, then send its name through SetIMEName, which also refreshes
 * the conversion status. The script commands act either on the layout list (SelectIME,
 * SelectInputLanguage) or on the window's input context (OnStatusWindowCommand).
 */
#include "movieplayer/ime/GmvIMELangBar.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "movieplayer/ime/GmvIME.h"
#include "platform/input/Ime.h"
#include "platform/input/KeyboardLayouts.h"
#include "platform/process/LastError.h"
#include "platform/sys/Locale.h"
#include "platform/sysinfo/MachineFacts.h"
#include "platform/text/Unicode.h"

namespace {

// The conversion-status bit that the symbol command toggles; Chinese and Korean report it as the
// third status field.
constexpr uint32_t IME_CMODE_SYMBOL = 0x400;

// Maps each of four language masks to an index into names_. Any other mask, including a
// combination of masks, gives -1, so that language has no name list.
int NameSlot(int32_t languageMask) {
    switch (languageMask) {
    case GmvIMELanguage::Japanese: return 0;
    case GmvIMELanguage::Korean: return 1;
    case GmvIMELanguage::SimpChinese: return 2;
    case GmvIMELanguage::TradChinese: return 3;
    default: return -1;
    }
}

// A layout whose top three bits are nonzero counts as an input-method layout. For example,
// 0xE0010411 gives 7 and counts, while 0x04090409 gives 0 and is a plain layout.
bool IsIMELayout(plat::HKL layout) { return ((layout >> 29) & 7) != 0; }

// Only the low 12 bits are compared, so 0x10411 also gives "Japanese". Any other id gives nullptr,
// and Init then skips that layout.
const char* LanguageNameOfId(uint32_t id) {
    switch (id & 0xFFF) {
    case 0x409: return "English";
    case 0x404: return "Chinese (Traditional)";
    case 0x804: return "Chinese (Simplified)";
    case 0x412: return "Korean";
    case 0x411: return "Japanese";
    default: return nullptr;
    }
}

// Reads a string value of at most 1024 bytes as UTF-8; a failed read or any other value type gives
// an empty string. The size is in bytes and is halved to char16_t units, so an odd final byte is
// dropped. Trailing NULs are stripped: "US" stored in 6 bytes becomes 3 units and then 2.
std::string ReadText(plat::HKEY key, const char16_t* name) {
    uint8_t buffer[1024];
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    if (plat::RegQueryValueExW(key, name, &type, buffer, &size) != plat::kErrorSuccess || type != plat::kRegSz)
        return {};
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), buffer, wide.size() * 2);
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    return plat::Utf16ToUtf8Lossy(wide);
}

// Reads the window's conversion mode, lets `change` edit it and writes it back.
template <typename Change>
void EditConversion(plat::HWND window, Change change) {
    // Without a context the mode is left untouched. With one, the status is written back even when
    // `change` altered nothing.
    const plat::HIMC himc = plat::ImmGetContext(window);
    if (!himc) return;
    uint32_t conversion = 0, sentence = 0;
    // The sentence mode is read only so that it can be written back unchanged.
    plat::ImmGetConversionStatus(himc, &conversion, &sentence);
    change(himc, conversion);
    plat::ImmSetConversionStatus(himc, conversion, sentence);
    plat::ImmReleaseContext(window, himc);
}

}  // namespace

// Each subkey name is parsed as a hex layout id. Subkeys that fail to enumerate, parse or open are
// skipped. The result is false only when the root key or its subkey count cannot be read. Because
// registry_ is cleared only after both succeed, a failure keeps the earlier records.
bool GmvIMELangBarXP::ReadRegistryLayouts(const std::vector<plat::HKL>& installed) {
    plat::HKEY key = 0;
    if (plat::RegOpenKeyExW(plat::kHkeyLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts", 0,
                            plat::kKeyRead, &key) != plat::kErrorSuccess)
        return false;
    uint32_t count = 0;
    if (plat::RegQueryInfoKeyW(key, &count, nullptr) != plat::kErrorSuccess) {
        plat::RegCloseKey(key);
        return false;
    }
    registry_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        char name[1024];
        uint32_t length = sizeof name;
        if (plat::RegEnumKeyExA(key, i, name, &length) != plat::kErrorSuccess) continue;
        unsigned id = 0;
        if (std::sscanf(name, "%x", &id) != 1) continue;
        activeLayout_ = id;
        std::string path = std::string("SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\") + name;
        const std::u16string widePath = plat::Utf8ToUtf16(path).value_or(std::u16string());
        plat::HKEY sub = 0;
        if (plat::RegOpenKeyExW(plat::kHkeyLocalMachine, widePath.c_str(), 0, plat::kKeyQueryValue, &sub) !=
            plat::kErrorSuccess)
            continue;
        RegistryLayout record;
        record.layoutText = ReadText(sub, u"Layout Text");
        record.imeFile = ReadText(sub, u"IME File");
        plat::RegCloseKey(sub);
        record.layoutId = id;
        // A record is installed only when some handle in the list equals its parsed id exactly.
        for (plat::HKL h : installed) record.installed = record.installed || h == id;
        registry_.push_back(std::move(record));
    }
    plat::RegCloseKey(key);
    return true;
}

bool GmvIMELangBarXP::Init() {
    currentLanguage_ = GmvIMELanguage::Unsupported;
    currentKind_ = GmvIMEKind::Unsupported;
    // The first call asks for the count and the second fills the vector. The resize keeps only the
    // number of handles the second call actually returned.
    std::vector<plat::HKL> installed(size_t(plat::GetKeyboardLayoutList(0, nullptr)));
    installed.resize(size_t(plat::GetKeyboardLayoutList(int32_t(installed.size()), installed.data())));
    if (!ReadRegistryLayouts(installed)) return false;
    // No layout to offer leaves the input method without anything to switch between.
    if (installed.empty()) return false;
    rows_.Reset();
    // Rows that no registry record matches keep layout 0, which SendIMEName, SelectIME and the
    // language-change search treat as absent.
    std::fill(rowLayouts_.begin(), rowLayouts_.end(), 0);
    // The languages come from the installed layouts (there is no language profile service).
    for (const RegistryLayout& r : registry_) {
        if (!r.installed) continue;
        const char* name = LanguageNameOfId(r.layoutId);
        if (!name) continue;
        const int32_t mask = GmvIMELanguage::OfLanguageId(r.layoutId);
        bool listed = false;
        for (const Language& l : languages_) listed = listed || l.mask == mask;
        if (listed) continue;
        languages_.push_back({name, mask, r.layoutId & 0xFFFF});
        installedLanguages_ += name;
        installedLanguages_ += "@@";
    }
    const plat::HKL active = plat::GetKeyboardLayout(0);
    for (const RegistryLayout& r : registry_) {
        // Every record is matched by layout text and IME file, installed or not. A matched row
        // adds its display name under its kind's language and records the layout id.
        const int32_t row = rows_.Find(r.layoutText.c_str(), r.imeFile.c_str());
        if (row < 0) continue;
        AddIMEName(GmvIMETable::Rows()[size_t(row)].kind, rows_.DisplayName(size_t(row)));
        rowLayouts_[size_t(row)] = r.layoutId;
        if (active == r.layoutId) currentKind_ = GmvIMETable::Rows()[size_t(row)].kind;
    }
    // The language comes from the low 12 bits of the active layout. It is unsupported when no
    // listed language has that id.
    currentLanguage_ = LanguageOfLangId(uint32_t(active & 0xFFF));
    activeLayout_ = active;
    return true;
}

void GmvIMELangBarXP::AddIMEName(int32_t kind, const char* name) {
    const int slot = NameSlot(GmvIMELanguage::OfKind(kind));
    if (slot >= 0) names_[slot].emplace_back(name);
}

const std::vector<std::string>& GmvIMELangBarXP::NamesOf(int32_t languageMask) const {
    static const std::vector<std::string> none;
    const int slot = NameSlot(languageMask);
    return slot >= 0 ? names_[slot] : none;
}

std::string GmvIMELangBarXP::IMENames(int32_t languageMask) const {
    std::string out;
    for (const std::string& n : NamesOf(languageMask)) out += n + "@@";
    return out;
}

int32_t GmvIMELangBarXP::GetCurrentKind() const {
    // While no language is determined, the stored kind is hidden.
    return currentLanguage_ == GmvIMELanguage::Undetermined ? GmvIMEKind::Unsupported : currentKind_;
}

int32_t GmvIMELangBarXP::LanguageOfLangId(uint32_t languageId) const {
    for (const Language& l : languages_)
        if (l.languageId == (languageId & 0xFFF)) return l.mask;
    return GmvIMELanguage::Unsupported;
}

std::string GmvIMELangBarXP::LocaleName(uint32_t languageId) const {
    char16_t buffer[260];
    // Uses the low 16 bits as the locale id. A failed lookup gives an empty name, which callers
    // treat as an unsupported language.
    if (plat::GetLocaleInfoW(languageId & 0xFFFF, plat::LOCALE_SLANGUAGE, buffer, 260) <= 0) return {};
    return plat::Utf16ToUtf8Lossy(buffer);
}

void GmvIMELangBarXP::SetIMEName(const char* name) {
    // The status window is removed before the new name is sent.
    manager_->OnRemoveStatusWindow();
    manager_->OnSetIMEName(name);
    // Only supported kinds outside the third-party mask have their conversion status refreshed,
    // read from the context (-1).
    if (currentKind_ != GmvIMEKind::Unsupported && !(currentKind_ & GmvIMEKind::ThirdPartyMask))
        UpdateConversionStatus(-1);
}

void GmvIMELangBarXP::SendIMEName() {
    // The manager always receives "Not Supported" first. The first row of the current kind that
    // has a recorded layout then replaces it.
    SetIMEName("Not Supported");
    if (currentKind_ == GmvIMEKind::Unsupported) return;
    const auto rows = GmvIMETable::Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != currentKind_ || !rowLayouts_[i]) continue;
        SetIMEName(rows_.DisplayName(i));
        return;
    }
}

std::string GmvIMELangBarXP::EnterLayout(plat::HKL layout) {
    activeLayout_ = layout;
    // The low 16 bits of the layout select the language; LanguageOfLangId narrows them further to
    // 12 bits.
    currentLanguage_ = LanguageOfLangId(uint32_t(layout & 0xFFFF));
    manager_->SetLanguageFromMask(currentLanguage_);
    return LocaleName(uint32_t(layout & 0xFFFF));
}

// A plain layout's name is the layout text of the registry record of its device word.
const GmvIMELangBarXP::RegistryLayout* GmvIMELangBarXP::PlainLayoutRecord(plat::HKL layout) const {
    for (const RegistryLayout& r : registry_)
        if (r.layoutId == ((layout >> 16) & 0xFFFF)) return &r;
    return nullptr;
}

void GmvIMELangBarXP::RefreshIMEName() {
    const plat::HKL layout = plat::GetKeyboardLayout(0);
    const std::string locale = EnterLayout(layout);
    // No locale name means the language is reported as unsupported, and no input-method name is
    // sent.
    if (locale.empty()) {
        manager_->OnSetCurrentInputLanguage("Unsupported");
        return;
    }
    manager_->OnSetCurrentInputLanguage(locale.c_str());
    if (IsIMELayout(layout)) {
        SendIMEName();
        return;
    }
    // A plain layout clears the kind and is named by its registry layout text, or by its locale
    // name when no record matches.
    currentKind_ = GmvIMEKind::Unsupported;
    const RegistryLayout* record = PlainLayoutRecord(layout);
    SetIMEName(record ? record->layoutText.c_str() : locale.c_str());
}

void GmvIMELangBarXP::OnInputLanguageChange(plat::HKL layout) {
    const std::string locale = EnterLayout(layout);
    if (locale.empty()) {
        // Unlike RefreshIMEName, an unknown locale here is reported through OnSwitchLanguage.
        manager_->OnSwitchLanguage("Unsupported");
        return;
    }
    manager_->OnSetCurrentInputLanguage(locale.c_str());
    // The kind is reset first, so an input-method layout is supported only when some row recorded
    // exactly this handle.
    currentKind_ = GmvIMEKind::Unsupported;
    if (!IsIMELayout(layout)) {
        const RegistryLayout* record = PlainLayoutRecord(layout);
        SetIMEName(record ? record->layoutText.c_str() : locale.c_str());
        return;
    }
    const auto rows = GmvIMETable::Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rowLayouts_[i] != layout) continue;
        currentKind_ = rows[i].kind;
        manager_->SetCurrentKind(currentKind_);
        SetIMEName(rows_.DisplayName(i));
        break;
    }
    imeFileVersion_ = 0;
    // Only kind 4 has its file version read and passed to the manager; every other kind leaves the
    // version at 0.
    if (currentKind_ == 4) {
        imeFileVersion_ = GetIMEFileVersion();
        manager_->SetIMEFileVersion(imeFileVersion_);
    }
    if (currentKind_ == GmvIMEKind::Unsupported) SetIMEName("Not Supported");
    // The status window is shown for languages other than Japanese and Korean, and only for
    // supported built-in kinds.
    if (currentLanguage_ != GmvIMELanguage::Japanese && currentLanguage_ != GmvIMELanguage::Korean &&
        currentKind_ != GmvIMEKind::Unsupported && !(currentKind_ & GmvIMEKind::ThirdPartyMask))
        manager_->OnDisplayStatusWindow();
}

uint32_t GmvIMELangBarXP::GetIMEFileVersion() const {
    const plat::HKL layout = plat::GetKeyboardLayout(0);
    char file[1024] = {};
    if (!plat::ImmGetIMEFileNameA(layout, file, sizeof(file))) return 0;
    uint32_t handle = 0;
    const uint32_t size = plat::GetFileVersionInfoSizeA(file, &handle);
    if (!size) return 0;
    std::vector<uint8_t> data(size);
    void* fixed = nullptr;
    uint32_t length = 0;
    if (!plat::GetFileVersionInfoA(file, handle, size, data.data()) ||
        !plat::VerQueryValueA(data.data(), "\\", &fixed, &length) || length < sizeof(plat::VS_FIXEDFILEINFO))
        return 0;
    plat::VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed, sizeof(info));
    // Packs the low byte of the major version, the low byte of the minor version and the layout's
    // low word. For example, version 5.1 with layout 0xE0010411 gives 0x05010411. Any failure
    // gives 0.
    return ((info.dwFileVersionMS >> 16) & 0xFF) << 24 | (info.dwFileVersionMS & 0xFF) << 16 | (layout & 0xFFFF);
}

bool GmvIMELangBarXP::SelectIMEByKindName(const char* name) {
    if (!name) return false;
    int32_t kind = 0;
    // The loop does not stop at a match, so the last table entry with the name wins. Kind 0 is
    // taken to mean no match.
    for (const GmvIMEKindName& k : GmvIMETable::KindNames())
        if (std::strcmp(k.name, name) == 0) kind = k.kind;
    if (!kind) return false;
    const auto rows = GmvIMETable::Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows the matcher did not find are skipped; the first remaining row of the kind is
        // selected by its display name.
        if (rows[i].kind != kind || rows_.GetState(i) == GmvIMERowMatcher::NotFound) continue;
        SelectIME(rows_.DisplayName(i));
        return true;
    }
    return false;
}

void GmvIMELangBarXP::SelectInputLanguage(const char* name) {
    if (!name) return;
    for (const Language& l : languages_) {
        // The name must match exactly and its id must be nonzero. The language id itself is passed
        // as the layout to activate, and an unknown name does nothing.
        if (l.name == name && l.languageId) {
            plat::ActivateKeyboardLayout(l.languageId, 0);
            return;
        }
    }
}

void GmvIMELangBarXP::SelectIME(const char* name) {
    if (!name) return;
    const auto rows = GmvIMETable::Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only rows with a recorded layout that the matcher found can be selected. The first one
        // whose display name matches is activated.
        if (!rowLayouts_[i] || rows_.GetState(i) == GmvIMERowMatcher::NotFound) continue;
        if (std::strcmp(rows_.DisplayName(i), name) != 0) continue;
        plat::ActivateKeyboardLayout(rowLayouts_[i], 0);
        return;
    }
}

void GmvIMELangBarXP::UpdateConversionStatus(int32_t mode) {
    const plat::HWND window = manager_->GetWindow();
    const plat::HIMC himc = plat::ImmGetContext(window);
    if (!himc) return;
    uint32_t conversion = uint32_t(mode), sentence = 0;
    // A mode other than -1 is used as given, and the context is then used only for the Japanese
    // open status.
    if (mode == -1) plat::ImmGetConversionStatus(himc, &conversion, &sentence);
    std::string text;
    if (currentLanguage_ == GmvIMELanguage::TradChinese || currentLanguage_ == GmvIMELanguage::Korean ||
        currentLanguage_ == GmvIMELanguage::SimpChinese) {
        // Chinese and Korean get three comma-terminated fields: input mode, shape and symbol. For
        // example, NATIVE|FULLSHAPE gives "Native,full,half,".
        text += conversion & plat::IME_CMODE_NATIVE ? "Native," : "Alphanumeric,";
        text += conversion & plat::IME_CMODE_FULLSHAPE ? "full," : "half,";
        text += conversion & IME_CMODE_SYMBOL ? "full," : "half,";
    } else if (currentLanguage_ == GmvIMELanguage::Japanese) {
        const bool full = conversion & plat::IME_CMODE_FULLSHAPE;
        // A closed context reports "DirectInput" whatever the mode bits say. Any other language
        // sends an empty text.
        if (!plat::ImmGetOpenStatus(himc)) text = "DirectInput";
        else if (conversion & plat::IME_CMODE_NATIVE)
            text = !full ? "Katakana_HalfShape"
                         : (conversion & plat::IME_CMODE_KATAKANA ? "Katakana_FullShape" : "Hiragana_FullShape");
        else text = full ? "Alphanumeric_FullShape" : "Alphanumeric_HalfShape";
        text += ",";
    }
    manager_->OnSetConversionStatus(text.c_str());
    plat::ImmReleaseContext(window, himc);
}

void GmvIMELangBarXP::OnStatusWindowCommand(const char* command, const char* parameter) {
    if (!command || !parameter) return;
    const std::string c = command, p = parameter;
    using namespace plat;
    EditConversion(manager_->GetWindow(), [&](HIMC himc, uint32_t& mode) {
        auto open = [&] {
            if (!ImmGetOpenStatus(himc)) ImmSetOpenStatus(himc, true);
        };
        // "true" sets the bit, "false" clears it, and any other parameter leaves the mode
        // unchanged.
        auto flag = [&](uint32_t bit) { mode = p == "true" ? (mode | bit) : p == "false" ? (mode & ~bit) : mode; };
        if (c == "StatusWindow_OnShape") {
            flag(IME_CMODE_FULLSHAPE);
        } else if (c == "StatusWindow_OnSymbol") {
            flag(IME_CMODE_SYMBOL);
        } else if (c == "StatusWindow_OnInputMode") {
            if (p == "true" || p == "false") {
                flag(IME_CMODE_NATIVE);
            } else if (p == "Hiragana") {
                // Each Japanese mode opens the context before changing the bits, so choosing a
                // mode also leaves direct input.
                open();
                mode = (mode & ~IME_CMODE_KATAKANA) | IME_CMODE_NATIVE;
            } else if (p == "Full-Width Katakana") {
                open();
                // Full-width Katakana only adds bits and clears nothing.
                mode |= IME_CMODE_NATIVE | IME_CMODE_KATAKANA | IME_CMODE_FULLSHAPE;
            } else if (p == "Full-Width Alphanumeric") {
                open();
                mode = (mode & ~IME_CMODE_NATIVE) | IME_CMODE_FULLSHAPE;
            } else if (p == "Half-Width Katakana") {
                open();
                mode = (mode & ~IME_CMODE_FULLSHAPE) | IME_CMODE_NATIVE | IME_CMODE_KATAKANA;
            } else if (p == "Half-Width Alphanumeric") {
                open();
                mode &= ~(IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
            } else if (p == "DirectInput") {
                // DirectInput closes the context and leaves the mode bits as they were.
                // EditConversion still writes them back.
                if (ImmGetOpenStatus(himc)) ImmSetOpenStatus(himc, false);
            }
        }
    });
}
