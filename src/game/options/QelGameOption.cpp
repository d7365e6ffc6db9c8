/*
 * Keeps the player's game options in one process-wide QelGameOption and moves them to and from two
 * files in the base folder: the chunked binary "option" and the text "graphic.ini". FieldsOf lists
 * each stored field with its tag, address, width and allowed range. Writing walks that table in
 * order, and reading looks fields up in it by tag. Loading reads "option" first and then lets
 * "graphic.ini" override the screen size, quality and sync flags; saving writes both files.
 */
#include "game/options/QelGameOption.h"

#include <algorithm>
#include <string>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/io/ByteWriter.h"
#include "common/log/QelLog.h"
#include "engine/render/QelRender.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelIniLoader.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Format.h"
#include "platform/text/WideString.h"

namespace {

QelGameOption* g_instance = nullptr;

// The width decides how many bytes a field takes in its chunk and how its void pointer is cast.
enum class Width : uint8_t { kF32, kU8, kU16, kU32, kI32 };

// One field of "option": its chunk tag, where it lives, its width, and the range a read
// value must lie in to be kept.
struct OptionField {
    uint32_t tag;
    void* value;
    Width width;
    // The default range admits every value of the field's type.
    int64_t min = INT64_MIN;
    int64_t max = INT64_MAX;
};

// Float and byte fields take no range; the wider integer fields may name one.
OptionField F(uint32_t tag, float& v) { return {tag, &v, Width::kF32}; }
OptionField F(uint32_t tag, uint8_t& v) { return {tag, &v, Width::kU8}; }
OptionField F(uint32_t tag, uint16_t& v, int64_t min = INT64_MIN, int64_t max = INT64_MAX) {
    return {tag, &v, Width::kU16, min, max};
}
OptionField F(uint32_t tag, uint32_t& v, int64_t min = INT64_MIN, int64_t max = INT64_MAX) {
    return {tag, &v, Width::kU32, min, max};
}
OptionField F(uint32_t tag, int32_t& v, int64_t min = INT64_MIN, int64_t max = INT64_MAX) {
    return {tag, &v, Width::kI32, min, max};
}

// The fields of one record in the order "option" stores them, up to the saved accounts and
// the chat font size, which follow.
std::vector<OptionField> FieldsOf(QelGameOption& o) {
    // Order matters only for writing: WriteOptionFile emits chunks in this order, while reading
    // finds a field by its tag wherever it appears.
    std::vector<OptionField> f = {
        F(0x11, o.cameraRotationSpeed), F(0x12, o.cameraZoom), F(0x13, o.ownNamePad),
        F(0x27, o.playersNamePad), F(0x14, o.npcNamePad), F(0x15, o.monsterNamePad),
        F(0x20, o.ownNamePadDetail), F(0x24, o.playersNamePadDetail), F(0x25, o.npcNamePadDetail),
        F(0x26, o.monsterNamePadDetail), F(0x28, o.playersNamePadExtra), F(0x10002, o.useSavedWindowPositions),
        F(0x29, o.displayCheck17), F(0x10001, o.displayCheck18), F(0x10004, o.questShortcutShown),
        F(0x30, o.displayCheck16), F(0x21, o.partyDisplay), F(0x16, o.serverChecks[0]),
        F(0x17, o.serverChecks[1]), F(0x18, o.serverChecks[2]), F(0x19, o.serverChecks[3]),
        F(0x22, o.displayCheck10), F(0x23, o.localPlayerFlag), F(0x500, o.interfaceScaleMode, 0, 1),
        F(0x10003, o.shortcutTextsShown), F(0x10005, o.helpShown), F(0x10006, o.monsterNamePadIcon),
        F(0x10007, o.mouseMode), F(0x10008, o.displayChecks24To26[0]), F(0x10009, o.displayChecks24To26[1]),
        F(0x10010, o.displayChecks24To26[2]), F(0x31, o.screenWidth, 1, 9999), F(0x32, o.screenHeight, 1, 9999),
        F(0x33, o.windowWidth, 1, 9999), F(0x34, o.windowHeight, 1, 9999), F(0x35, o.fullScreen),
        F(0x36, o.graphicQuality, 0, 4), F(0x50, o.userQuality), F(0x37, o.gamma, 0, 100),
        F(0x38, o.antiAliasing, 0, 4), F(0x39, o.anisotropy, 0, 4), F(0x40, o.treeDistance),
        F(0x41, o.plantsRange), F(0x42, o.objectRange, 0, 100), F(0x43, o.textureQuality, 0, 4),
        F(0x45, o.characterShadow, 0, 4), F(0x46, o.effectEmission, 0, 4), F(0x47, o.bumpQuality, 0, 4),
        F(0x48, o.groupQuality, 0, 4), F(0x49, o.tabCameraRotation), F(0x59, o.verticalSync),
        F(0x60, o.tripleBuffering), F(QelGameOption::kHdrTag, o.hdr),
        F(0x51, o.graphicLevels[4], 0, 4), F(0x52, o.graphicLevels[1], 0, 4), F(0x53, o.graphicLevels[0], 0, 4),
        F(0x54, o.graphicLevels[3], 0, 4), F(0x55, o.graphicLevels[2], 0, 4), F(0x56, o.graphicLevels[5], 0, 4),
        F(0x57, o.graphicLevels[6], 0, 4), F(0x58, o.graphicLevels[7], 0, 4), F(0x71, o.backgroundMusic),
        F(0x72, o.backgroundMusicVolume), F(0x73, o.soundEffects), F(0x74, o.soundEffectVolume),
        F(0x75, o.surroundSound), F(0x90, o.mainMenuFlag), F(0x91, o.minimapRotation),
        F(0x92, o.skillAutoQuickSlot), F(0x95, o.language),
    };
    // Battle filters 0 to 9 take tags 0x110 to 0x119 and the rest take 0x120 onward; filter 12,
    // for instance, is tag 0x122.
    for (size_t i = 0; i < 10; ++i) f.push_back(F(0x110 + uint32_t(i), o.battleFilters[i]));
    for (size_t i = 10; i < QelGameOption::kBattleFilterCount; ++i)
        f.push_back(F(0x120 + uint32_t(i - 10), o.battleFilters[i]));
    // 0x94, the window layout text, sits here; WriteOptionFile writes it in its place.
    f.push_back({QelGameOption::kWindowPositionsTag, nullptr, Width::kU8});
    f.push_back(F(0x11130, o.selectedAccount));
    f.push_back(F(0x11129, o.rememberAccount));
    f.push_back(F(0x600, o.quickSlotLock));
    return f;
}

void WriteField(ByteWriter& w, const OptionField& f) {
    switch (f.width) {
        case Width::kF32: w.F32(*static_cast<const float*>(f.value)); break;
        case Width::kU8: w.U8(*static_cast<const uint8_t*>(f.value)); break;
        case Width::kU16: w.U16(*static_cast<const uint16_t*>(f.value)); break;
        case Width::kU32: w.U32(*static_cast<const uint32_t*>(f.value)); break;
        case Width::kI32: w.I32(*static_cast<const int32_t*>(f.value)); break;
    }
}

template <class T>
void Keep(const OptionField& f, int64_t v) {
    // A value outside the range is dropped and the field keeps what it had: a gamma of 150 in the
    // file leaves gamma unchanged.
    if (v >= f.min && v <= f.max) *static_cast<T*>(f.value) = T(v);
}

// Reads a field from the content of its chunk and keeps it when it obeys its range. The
// bytes of a field cut by the end of the file count as zero; a field of which no byte is
// there changes nothing.
void ReadField(ByteReader& content, const OptionField& f) {
    switch (f.width) {
        case Width::kF32: {
            float v;
            // Floats are kept whatever their value; WriteOptionFile resets negative camera values
            // before saving.
            if (content.UpTo(v)) *static_cast<float*>(f.value) = v;
            return;
        }
        case Width::kU8: {
            uint8_t v;
            if (content.UpTo(v)) Keep<uint8_t>(f, v);
            return;
        }
        case Width::kU16: {
            uint16_t v;
            if (content.UpTo(v)) Keep<uint16_t>(f, v);
            return;
        }
        case Width::kU32: {
            uint32_t v;
            if (content.UpTo(v)) Keep<uint32_t>(f, v);
            return;
        }
        case Width::kI32: {
            int32_t v;
            if (content.UpTo(v)) Keep<int32_t>(f, v);
            return;
        }
    }
}

MoString BaseFolder() {
    // Without a live QelClientProperty the base folder is empty, and both files are looked for
    // relative to the current folder.
    const QelClientProperty* property = QelClientProperty::Instance();
    return property ? property->GetBaseFolder() : MoString();
}

const char* TrueFalse(uint8_t flag) { return flag ? "TRUE" : "FALSE"; }

const char* QualityName(const QelGameOption& o) {
    // USER wins over the numbered quality, and any level above 3 is written as VERY_HIGH.
    if (o.userQuality) return "USER";
    switch (o.graphicQuality) {
        case 0: return "VERY_LOW";
        case 1: return "LOW";
        case 2: return "MEDIUM";
        case 3: return "HIGH";
        default: return "VERY_HIGH";
    }
}

}  // namespace

QelGameOption::QelGameOption() {
    // All battle filters start switched on.
    battleFilters.fill(1);
    g_instance = this;
}

QelGameOption::~QelGameOption() {
    if (g_instance == this) g_instance = nullptr;
}

QelGameOption* QelGameOption::Instance() { return g_instance; }

bool QelGameOption::LoadGameOption() {
    const MoString folder = BaseFolder();
    const MoString optionPath = folder + u"option";
    MoMappedFile file;
    bool opened = file.OpenCopy(optionPath, u"rb");
    if (opened) {
        ReadOptionFile(file.GetData(), file.GetSize());
        file.Close();
    } else if (plat::GetFileSize(optionPath) == 0) {
        opened = true;  // an empty file holds no chunk
    }
    // graphic.ini is read whether or not "option" was, and its values override those just read.
    ReadGraphicIni(folder + u"graphic.ini");
    // The result reports only on "option"; graphic.ini does not change it.
    return opened;
}

void QelGameOption::ReadOptionFile(const uint8_t* data, size_t size) {
    std::vector<OptionField> fields = FieldsOf(*this);
    // Known chunks are read by their content from where their header ends; their size is
    // not used, so a wrong size loses nothing, and a chunk cut by the end of the file is read
    // as far as it goes. Only chunks of other tags are skipped by their size.
    ChunkReader walk(data, size);
    ByteReader& content = walk.Content();
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        switch (h.tag) {
            case kVersionTag: {
                uint32_t version = 0;
                content.UpTo(version);
                // A version or magic value that differs ends reading at once; fields read before
                // it keep their new values.
                if (version != kVersion) {
                    QelLogPrintf(u"[QelGameOption::LoadGameOption] option: version %u; reading stops", version);
                    return;
                }
                continue;
            }
            case kMagicTag: {
                uint32_t magic = 0;
                content.UpTo(magic);
                if (magic != kMagic) {
                    QelLogPrintf(u"[QelGameOption::LoadGameOption] option: magic 0x%08x; reading stops", magic);
                    return;
                }
                continue;
            }
            case kHdrTag: {
                uint8_t value;
                if (content.UpTo(value)) SetHdr(value);
                continue;
            }
            case kWindowPositionsTag: {
                MoString text = ReadStringZ16(content);
                if (text.size() > kWindowPositionUnits) text.resize(kWindowPositionUnits);
                windowPositions = std::move(text);
                continue;
            }
            case kSavedAccountTag: {
                // The count is the name's length in units, as WriteOptionFile writes it. Counts
                // outside 1 to 9999 skip the chunk, so an empty saved name is not read back.
                uint32_t count = 1024;  // what the loader takes when the file holds no count
                content.UpTo(count);
                if (count < 1 || count > 9999) continue;
                // The units go into a zeroed buffer of 32 (the name ends at its first zero
                // unit, and never runs past 31 units); all of them are read, as far as the
                // file goes. A name of which the file holds not one byte is no name.
                std::vector<uint8_t> bytes(size_t(count) * 2);
                const size_t got = content.BytesUpTo(bytes.data(), bytes.size());
                if (got == 0) continue;
                MoString name;
                // Bytes past what the file held stay zero, so a cut name ends where the file does;
                // a zero unit ends it early as well.
                for (size_t i = 0; i < count && name.size() < kAccountNameUnits; ++i) {
                    const char16_t c = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
                    if (c == 0) break;
                    name += c;
                }
                // Each chunk adds a name, so duplicates in the file stay duplicates; only names
                // added later pass through AddSavedAccount's check.
                savedAccounts.push_back(std::move(name));
                continue;
            }
            case kChatFontSizeTag: {
                uint16_t value;
                if (content.UpTo(value)) chatFontSize = value;
                continue;
            }
            default: break;
        }
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const OptionField& f) { return f.tag == h.tag && f.value; });
        if (field != fields.end()) {
            ReadField(content, *field);
        } else if (h.size != 0 && !walk.SkipBody(h)) {
            break;  // a size of 0 skips nothing
        }
    }
    if (walk.Failed())
        QelLogPrintf(u"[QelGameOption::LoadGameOption] option: %hs; the rest is not read", walk.Error());
}

void QelGameOption::ReadGraphicIni(const MoString& path) {
    const QelIniLoader ini(path);
    // Only an exact TRUE or FALSE changes a flag; anything else, a missing key included, keeps the
    // value from "option".
    const auto flag = [&ini](std::u16string_view key, uint8_t& field) {
        const MoString v = ini.GetIniString(key, u"CADMOR_GRAPHIC_OPTION");
        if (v == u"TRUE") field = 1;
        else if (v == u"FALSE") field = 0;
    };
    const auto size = [&ini](std::u16string_view key, uint16_t& field) {
        const int32_t v = plat::u16toi(ini.GetIniString(key, u"CADMOR_GRAPHIC_OPTION").c_str());
        // A value outside 1 to 9999 leaves the field unchanged, so SCREEN_WIDTH = 0 keeps the old
        // width.
        if (v >= 1 && v <= 9999) field = uint16_t(v);
    };
    flag(u"FULLSCREEN", fullScreen);
    size(u"SCREEN_WIDTH", screenWidth);
    size(u"SCREEN_HEIGHT", screenHeight);
    const MoString quality = ini.GetIniString(u"GRAPHIC_QUALITY", u"CADMOR_GRAPHIC_OPTION");
    static constexpr std::u16string_view kQualities[] = {u"VERY_LOW", u"LOW", u"MEDIUM", u"HIGH", u"VERY_HIGH"};
    for (int32_t q = 0; q < 5; ++q)
        if (quality == kQualities[q]) graphicQuality = q;
    userQuality = quality == u"USER";
    qualityChanged = ini.GetIniString(u"CHANGED_GRAPHIC_QUALITY", u"CADMOR_GRAPHIC_OPTION") == u"TRUE";
    // With CHANGED_GRAPHIC_QUALITY set, the quality chooses the anti-aliasing: VERY_HIGH gives 2,
    // LOW to HIGH give 1 and VERY_LOW gives 0.
    if (qualityChanged) antiAliasing = graphicQuality >= 4 ? 2 : graphicQuality >= 1 ? 1 : 0;
    flag(u"VSYNC", verticalSync);
    flag(u"TRIPLEBUFFER", tripleBuffering);
}

bool QelGameOption::SaveGameOption() {
    const MoString folder = BaseFolder();
    // Both files are written even when the first fails, and each failure is logged.
    const bool optionWritten = WriteOptionFile(folder + u"option");
    if (!optionWritten) QelLogPrintf(u"[QelGameOption::SaveGameOption] cannot write %s", folder + u"option");
    const bool iniWritten = WriteGraphicIni(folder + u"graphic.ini");
    if (!iniWritten) QelLogPrintf(u"[QelGameOption::SaveGameOption] cannot write %s", folder + u"graphic.ini");
    return optionWritten && iniWritten;
}

bool QelGameOption::WriteOptionFile(const MoString& path) {
    ByteWriter bytes;
    ChunkWriter chunks(bytes);
    chunks.U32Chunk(kVersionTag, kVersion);
    chunks.U32Chunk(kMagicTag, kMagic);
    // The window callback runs before any field is written, so whatever it sets on this object is
    // saved.
    if (refreshWindows_) refreshWindows_(*this);
    // Negative camera values and zero screen sizes become 15, 150, 1024 and 768 before writing, in
    // memory as well as in the file.
    if (cameraRotationSpeed < 0.0f) {
        QelLogPrintf(u"[QelGameOption::SaveGameOption] facter error");
        cameraRotationSpeed = 15.0f;
    }
    if (cameraZoom < 0.0f) {
        cameraZoom = 150.0f;
        QelLogPrintf(u"[QelGameOption::SaveGameOption] facter error");
    }
    if (screenWidth == 0) {
        screenWidth = 1024;
        QelLogPrintf(u"[QelGameOption::SaveGameOption] facter error!!");
    }
    if (screenHeight == 0) {
        screenHeight = 768;
        QelLogPrintf(u"[QelGameOption::SaveGameOption] facter error!!");
    }
    for (const OptionField& f : FieldsOf(*this)) {
        chunks.Begin(f.tag);
        // The layout slot writes windowPositions as zero-terminated UTF-16 in place of its byte
        // placeholder.
        if (f.tag == kWindowPositionsTag)
            WriteStringZ16(bytes, windowPositions);
        else
            WriteField(bytes, f);
        chunks.End();
    }
    // Each saved account is its own chunk, holding its unit count and then the units, with no
    // terminator.
    for (const MoString& name : savedAccounts) {
        chunks.Begin(kSavedAccountTag);
        bytes.U32(uint32_t(name.size()));
        for (char16_t c : name) bytes.U16(uint16_t(c));
        chunks.End();
    }
    chunks.Begin(kChatFontSizeTag);
    bytes.U16(chatFontSize);
    chunks.End();
    const std::vector<uint8_t>& image = bytes.Bytes();
    return plat::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                    false);
}

bool QelGameOption::WriteGraphicIni(const MoString& path) const {
    std::string text = "[CADMOR_GRAPHIC_OPTION]\n";
    text += "\n//full-screen flag : TRUE/FALSE\n";
    text += plat::FormatA("FULLSCREEN = %s\n", TrueFalse(fullScreen));
    text += "\n//screen horizontal resolution(full-screen only)\n";
    text += plat::FormatA("SCREEN_WIDTH = %d\n", screenWidth);
    text += "\n//screen vertical resolution(full-screen only)\n";
    text += plat::FormatA("SCREEN_HEIGHT = %d\n", screenHeight);
    text += "\n//graphic quality option : VERY_HIGH/HIGH/MEDIUM/LOW/VERY_LOW\n";
    text += plat::FormatA("GRAPHIC_QUALITY = %s\n", QualityName(*this));
    // Written as FALSE every time, so ReadGraphicIni recomputes anti-aliasing only after the file
    // is changed to TRUE.
    text += "CHANGED_GRAPHIC_QUALITY =  FALSE\n";
    text += "\n//VSync flag : TRUE/FALSE\n";
    text += plat::FormatA("VSYNC = %s\n", TrueFalse(verticalSync));
    text += "\n//Triple Buffering flag : TRUE/FALSE\n";
    text += plat::FormatA("TRIPLEBUFFER = %s\n", TrueFalse(tripleBuffering));
    return plat::WriteFileReplacing(path, text, true);
}

bool QelGameOption::SetSupportedResolution(uint32_t width, uint32_t height) {
    QelRender* render = QelRender::GetInstance();
    if (!render) return false;
    std::vector<QelDisplayModeSize> sizes;
    // Only the width and height of each display mode take part in the comparison.
    for (const QelDisplayMode& mode : render->GetDisplayModes()) sizes.push_back({mode.width, mode.height});
    return SetSupportedResolution(width, height, sizes);
}

bool QelGameOption::SetSupportedResolution(uint32_t width, uint32_t height,
                                           std::span<const QelDisplayModeSize> modes) {
    // A size that no mode offers changes nothing and gives false; a match stores the width and
    // height, narrowed to 16 bits.
    for (const QelDisplayModeSize& mode : modes) {
        if (mode.width == width && mode.height == height) {
            screenWidth = uint16_t(width);
            screenHeight = uint16_t(height);
            return true;
        }
    }
    return false;
}

bool QelGameOption::AddSavedAccount(const MoString& name) {
    const auto it = std::find(savedAccounts.begin(), savedAccounts.end(), name);
    // A name already saved only becomes the selection and returns false. Once kMaxSavedAccounts
    // names are saved, a new one is refused without changing the selection.
    if (it != savedAccounts.end()) {
        selectedAccount = int32_t(it - savedAccounts.begin());
        return false;
    }
    if (savedAccounts.size() >= kMaxSavedAccounts) return false;
    selectedAccount = int32_t(savedAccounts.size());
    savedAccounts.push_back(name);
    return true;
}

void QelGameOption::RemoveSavedAccount(size_t index) {
    if (index >= savedAccounts.size()) return;
    // The selection follows its entry: removing index 1 while 3 is selected makes the selection 2,
    // and removing the selected entry selects the first.
    if (int64_t(index) == selectedAccount)
        selectedAccount = 0;
    else if (int64_t(index) < selectedAccount)
        --selectedAccount;
    savedAccounts.erase(savedAccounts.begin() + ptrdiff_t(index));
}

void QelGameOption::SetHdr(uint8_t value) {
    hdr = value;
    // The renderer, when there is one, takes the value at once; hdr is stored either way.
    if (QelRender* render = QelRender::GetInstance()) render->SetHdr(value);
}

std::array<int16_t, 2> QelGameOption::TalkBalloonOffsets() {
    const QelGameOption* options = Instance();
    if (!options) return {0, 0};
    // balloonFlag picks which of the two stored offset pairs is used; without an instance both
    // offsets are 0.
    return options->balloonFlag ? options->balloonOffset1 : options->balloonOffset2;
}
