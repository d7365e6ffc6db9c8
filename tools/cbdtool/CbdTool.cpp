/*
 * Command-line tool with two jobs. `demo` writes the demo base data, either as a raw file or
 * packed as the single archive entry cltexcel\cbd.cbd. `show` loads a client folder's base data
 * for a language and prints table sizes and sample lookups. RunCbdTool dispatches on the
 * arguments, appends all text to the caller's out and err strings, and returns 0 on success, 1 on
 * a one-line failure or 2 on a bad command line.
 */
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "cbdtool/CbdWriter.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "mvdtool/MvdWriter.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"

namespace cbdw {

// Packs the file as one archive entry at that path and returns BuildArchive's result, with `error`
// filled when it fails.
bool BuildCbdArchive(const std::vector<uint8_t>& file, std::vector<uint8_t>& archive, std::string& error) {
    mvd::PackEntry entry;
    entry.path = u"cltexcel\\cbd.cbd";
    entry.bytes = file;
    return mvd::BuildArchive({entry}, archive, error);
}

namespace {

constexpr const char* kUsage =
    "usage: cbdtool demo ARCHIVE\n"
    "       cbdtool demo --raw FILE\n"
    "       cbdtool show CLIENT_FOLDER LANGUAGE\n"
    "  LANGUAGE   the client's language code: KOR JPN ENG CHN TWN GER TUR FRA RUS USA (any\n"
    "             case), or its index 0 to 9 in that order\n"
    "exit codes: 0 done, 1 failed (one line on standard error), 2 bad command line\n";

// Truncates any existing file. Checking fail() after close also catches write or flush errors, not
// just a failed open.
bool WriteNativeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return !out.fail();
}

std::string U8(std::u16string_view text) { return plat::Utf16ToUtf8Lossy(text); }

// Loads CLIENT_FOLDER\\Data\\cbd.mvd as the client does after the language choice and shows
// what a few of its lookups answer.
int ShowBaseData(const std::string& folder, const std::string& language, std::string& out, std::string& err) {
    // An unknown language is a command-line error, so it returns 2 with the usage text.
    const std::optional<int32_t> chosen = LanguageIndex(language);
    if (!chosen) {
        err += "cbdtool: unknown language \"" + language + "\"\n" + kUsage;
        return 2;
    }
    const int32_t index = *chosen;
    // Forward slashes become backslashes so that the folder joins the backslash paths built below.
    std::string base = folder;
    for (char& c : base)
        if (c == '/') c = '\\';
    const std::optional<std::u16string> wide = plat::Utf8ToUtf16(base);
    if (!wide) {
        err += "cbdtool: the folder name is not UTF-8\n";
        return 1;
    }
    QelClientProperty properties;
    properties.baseFolder = *wide + u"\\";
    properties.textLanguage = int32_t(index);
    QelGameOption options;
    options.language = uint32_t(index);

    QelGameExcelData data;
    data.InitCBD();
    // Empty message and zone tables together count as a failed load, and WhyNoBaseData then names
    // which step went wrong.
    if (data.GameMessages().empty() && data.Zones().empty()) {
        err += "cbdtool: " + WhyNoBaseData(properties.GetDataPath()) + "\n";
        return 1;
    }
    out += "game messages " + std::to_string(data.GameMessages().size()) + ", flash texts " +
           std::to_string(data.FlashTexts().size()) + ", names " + std::to_string(data.NpcNames().size()) +
           ", zones " + std::to_string(data.Zones().size()) + ", cards " + std::to_string(data.Cards().size()) +
           ", guide tips " + std::to_string(data.GuideTips().size()) + "\n";
    // Prints each game message key with the first of its fields.
    for (const auto& [key, texts] : data.GameMessages()) out += U8(key) + " = " + U8(texts.fields[0]) + "\n";
    for (const auto& [zone, record] : data.Zones()) {
        out += "zone " + std::to_string(zone) + ": loading picture " + U8(data.GetLoadingImage(uint16_t(zone))) +
               ", music " + U8(data.GetZoneMusic(uint16_t(zone))) + ", map areas " +
               U8(data.GetZoneMapAreaNames(uint16_t(zone))) + "\n";
    }
    for (const auto& [name, value] : data.NpcNames()) {
        // Translates each NPC name into the chosen language so the output shows what the lookup
        // answers.
        const MoString translated = data.TranslateText(name, int32_t(index));
        out += "translate " + U8(name) + " -> " + U8(translated) + "\n";
    }
    // A name the tables hold only in pieces: assembled in the language's word order.
    const MoString composed = u"\uAC80\uC740 \uB291\uB300 12";
    out += "translate " + U8(composed) + " -> " + U8(data.TranslateText(composed, int32_t(index))) + "\n";
    // The tip may be null, which is printed as "(none)".
    const MoString* tip = data.GetRandomGuideTip(uint32_t(index));
    out += "guide tip: " + (tip ? U8(*tip) : std::string("(none)")) + "\n";
    return 0;
}

}  // namespace

// The language a command line names: a code of the client properties or its index.
std::optional<int32_t> LanguageIndex(const std::string& text) {
    // A single digit is used directly as the index. Anything else is uppercased for ASCII letters
    // only, widened character by character and looked up, so "kor" and "KOR" give the same index.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return int32_t(text[0] - '0');
    std::u16string code;
    for (char c : text) code += char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const int32_t index = LanguageCodeToIndex(code);
    if (index < 0) return std::nullopt;
    return index;
}

// Why the base data of `dataPath` did not load: the archive or its entry, named.
std::string WhyNoBaseData(const MoString& dataPath) {
    // The archive name is appended directly, so dataPath must already end with a separator.
    const MoString archivePath = dataPath + u"cbd.mvd";
    const std::string archiveName = plat::Utf16ToUtf8Lossy(archivePath);
    MoVDFile archive;
    // When the archive cannot be opened, "no such file" from the native check is reported as is.
    // Any other cause is taken from the archive's own OpenError.
    if (!archive.Open(archivePath)) {
        std::string native = archiveName;
        for (char& c : native)
            if (c == '\\') c = '/';
        const std::string why = toolfiles::WhyUnreadable(native);
        return archiveName + ": " + (why == "no such file" ? why : archive.OpenError());
    }
    // The entry is looked up under the reader's root prefix. Past these checks, the entry exists
    // and reads, so only empty tables remain as the cause.
    MoVDEntry* entry = archive.FindEntry(u"vdisk root\\cltexcel\\cbd.cbd");
    if (!entry) return archiveName + ": no entry cltexcel\\cbd.cbd";
    uint32_t size = 0;
    if (!entry->HoldData(size)) return archiveName + ": the entry cltexcel\\cbd.cbd cannot be read";
    return archiveName + ": cltexcel\\cbd.cbd holds no game message and no zone";
}


int RunCbdTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help goes to standard output with exit code 0.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return 0;
    }
    // `show` is matched before the demo forms, and only with exactly two arguments after it.
    if (args.size() == 3 && args[0] == "show") return ShowBaseData(args[1], args[2], out, err);
    // The accepted demo forms are `demo PATH` and `demo --raw PATH`. Every other shape gets the
    // usage text and exit code 2.
    const bool raw = args.size() == 3 && args[1] == "--raw";
    if (args.empty() || args[0] != "demo" || !(args.size() == 2 || raw)) {
        err += kUsage;
        return 2;
    }
    // The output path is the last argument in both demo forms.
    const std::string& path = args.back();
    const std::vector<uint8_t> file = WriteCbdImage(DemoCbdData());
    // Starts as the raw image, which the archived form then replaces.
    std::vector<uint8_t> bytes = file;
    if (!raw) {
        std::string error;
        if (!BuildCbdArchive(file, bytes, error)) {
            err += "cbdtool: " + error + "\n";
            return 1;
        }
    }
    if (!WriteNativeFile(path, bytes)) {
        // errno is read right after the failed write to explain why it could not be written.
        err += "cbdtool: cannot write " + path + ": " + toolfiles::WhyUnwritable(path, errno) + "\n";
        return 1;
    }
    out += "cbdtool: wrote " + path + "\n";
    return 0;
}

}  // namespace cbdw
