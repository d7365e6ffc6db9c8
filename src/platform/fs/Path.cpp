/*
 * Turns game paths, with drive letters and either slash, into native paths on a case-sensitive
 * file system. ParsePath splits a path into a root and normalised parts, applying "." and "..".
 * ResolveParts stats the result and, when that fails, walks part by part, matching each missing
 * name case-blind against a folder listing. Listings are cached per folder under g_cacheMutex,
 * checked on disk before use and dropped by ForgetFolderOf when a folder changes; drive letters
 * map to native roots under g_driveMutex. ResolvePath tries Windows font files before the general
 * path.
 */
#include "platform/fs/Path.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/process/LastError.h"
#include "platform/fs/PathInternal.h"
#include "platform/process/Process.h"
#include "platform/text/FaceAlias.h"
#include "platform/fs/WindowsDirectory.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {

std::mutex g_driveMutex;
std::map<char16_t, std::string> g_driveRoots;  // upper-case letter -> native root

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ---- case folding of names ---------------------------------------------------------------

// The C.UTF-8 locale carries the full Unicode case tables; without it, folding is ASCII only.
locale_t FoldLocale() {
    // Created once on first use; newlocale gives null when C.UTF-8 is not installed, and
    // FoldCodePoint then leaves non-ASCII unchanged.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return loc;
}

char32_t FoldCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Simple folding has no entry for the dotted capital I; lowering it would give 'i'.
    if (c == 0x130) return c;
    const locale_t loc = FoldLocale();
    if (!loc) return c;
    // Upper-casing before lowering joins letters with several forms: final sigma goes to capital
    // sigma and then to the ordinary sigma, so both sigma forms match.
    return char32_t(towlower_l(towupper_l(wint_t(c), loc), loc));
}

// The folded form of a UTF-8 name, or nothing when the name is not valid UTF-8 (such a name
// can still be opened by its exact spelling, just not found case-blind).
std::optional<std::u32string> FoldName(std::string_view utf8) {
    const auto u16 = Utf8ToUtf16(utf8);
    if (!u16) return std::nullopt;
    std::u32string out;
    out.reserve(u16->size());
    for (size_t i = 0; i < u16->size(); ++i) {
        char32_t c = (*u16)[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16->size()) {
            // A surrogate pair becomes one code point: D83D DE00 gives 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t((*u16)[++i]) - 0xDC00);
        }
        out += FoldCodePoint(c);
    }
    return out;
}

// ---- folder listings -------------------------------------------------------------------------

// Listings of folders in which a case-blind match was needed. A cached name is checked on
// disk before use, and a name the cache lacks is looked up in a fresh listing, so changes
// made behind this layer's back cost a re-read, never a wrong answer.
struct Listing {
    // Folded name to its spelling on disk.
    std::unordered_map<std::u32string, std::string> byFolded;
};
// When the cache holds this many folders it is emptied whole rather than trimmed.
constexpr size_t kMaxCachedFolders = 256;
std::mutex g_cacheMutex;
std::unordered_map<std::string, Listing> g_listings;

std::optional<Listing> ReadListing(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    Listing listing;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        auto folded = FoldName(name);
        if (!folded) continue;
        auto [it, added] = listing.byFolded.emplace(std::move(*folded), std::string(name));
        // Two names that fold alike, such as "Data" and "data", keep the byte-wise smaller one,
        // "Data", whatever order readdir gives them in.
        if (!added && name < it->second) it->second = std::string(name);  // first in order wins
    }
    ::closedir(d);
    return listing;
}

bool Exists(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
    // An empty dir is the current folder, so the name stays relative.
    if (dir.empty()) return std::string(name);
    std::string out = dir;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// The current folder is keyed as ".", the same key ForgetFolderOf builds for a name without a
// slash.
std::string ListingKey(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

// The spelling on disk of `name` inside `dir`, matched without regard to case.
std::optional<std::string> MatchInFolder(const std::string& dir, std::string_view name) {
    const auto folded = FoldName(name);
    if (!folded) return std::nullopt;
    const std::string key = ListingKey(dir);
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = g_listings.find(key);
        if (it != g_listings.end()) {
            auto hit = it->second.byFolded.find(*folded);
            if (hit != it->second.byFolded.end()) {
                std::string found = hit->second;
                // The lock is held across this stat, so other lookups wait for it; a vanished name
                // falls through to a fresh read.
                if (Exists(Join(dir, found))) return found;
            }
        }
    }
    // The folder is read outside the lock, so two threads may read it at once; the later store
    // replaces the earlier.
    auto fresh = ReadListing(key);
    if (!fresh) return std::nullopt;
    std::optional<std::string> result;
    if (auto hit = fresh->byFolded.find(*folded); hit != fresh->byFolded.end()) result = hit->second;
    std::lock_guard lock(g_cacheMutex);
    if (g_listings.size() >= kMaxCachedFolders) g_listings.clear();
    // Stored even when the name was not found, so later lookups of other names in this folder can
    // hit the cache.
    g_listings[key] = std::move(*fresh);
    return result;
}

// 0 when `native` exists (isDir filled in), else errno.
int StatPath(const std::string& native, bool* isDir) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return errno;
    *isDir = S_ISDIR(st.st_mode);
    return 0;
}

// Appends parts[from] up to parts[count - 1] to dir.
std::string JoinRest(std::string dir, const std::vector<std::string>& parts, size_t from, size_t count) {
    for (size_t i = from; i < count; ++i) dir = Join(dir, parts[i]);
    return dir;
}

ResolvedPath Failure(PathStatus status, std::string native, uint32_t error) {
    ResolvedPath r;
    r.status = status;
    r.native = std::move(native);
    r.error = error;
    return r;
}

// An invalid path leaves native empty and reports its reason to the debugger output.
ResolvedPath Invalid(uint32_t error, std::string_view why) {
    OutputDebugStringA("[plat::ResolvePath] refused a path: " + std::string(why) + "\n");
    return Failure(PathStatus::kInvalid, {}, error);
}

}  // namespace

// An empty root removes the letter's mapping, so it falls back to kDefaultDriveRoot; letters are
// stored upper-case, so 'c' and 'C' name one drive.
void SetDriveRoot(char16_t letter, std::string nativeRoot) {
    std::lock_guard lock(g_driveMutex);
    if (nativeRoot.empty()) {
        g_driveRoots.erase(UpperAscii(letter));
    } else {
        g_driveRoots[UpperAscii(letter)] = std::move(nativeRoot);
    }
}

std::string GetDriveRoot(char16_t letter) {
    std::lock_guard lock(g_driveMutex);
    auto it = g_driveRoots.find(UpperAscii(letter));
    return it == g_driveRoots.end() ? std::string(kDefaultDriveRoot) : it->second;
}

namespace fsdetail {

ParsedPath ParsePath(std::u16string_view path) {
    ParsedPath p;
    if (path.empty()) {
        p.error = kErrorPathNotFound;
        return p;
    }
    if (path.find(u'\0') != std::u16string_view::npos) {
        p.error = kErrorInvalidName;
        return p;
    }
    const auto utf8 = Utf16ToUtf8(path);
    if (!utf8) {
        p.error = kErrorInvalidName;
        return p;
    }
    std::string_view rest(*utf8);
    // Only an ASCII letter followed by ':' is a drive; non-ASCII bytes of UTF-8 never match
    // IsAsciiLetter.
    if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
        // "C:x" is relative to the drive's current folder on Windows; no caller uses that
        // form, so it counts from the drive root like "C:\\x".
        p.root = GetDriveRoot(char16_t(rest[0]));
        rest.remove_prefix(2);
    } else if (IsSeparator(rest[0])) {
        p.root = "/";
    }
    size_t i = 0;
    // The <= takes the part after the last separator; empty parts from doubled or trailing
    // separators and "." are dropped, so "a//./b/" gives the parts a and b.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j])) ++j;
        const std::string_view part = rest.substr(i, j - i);
        if (part == "..") {
            // ".." can only remove a part gathered so far: "a/../.." fails with kErrorBadPathname
            // instead of stopping at the root.
            if (p.parts.empty()) {
                p.error = kErrorBadPathname;
                return p;
            }
            p.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            p.parts.emplace_back(part);
        }
        i = j + 1;
    }
    p.ok = true;
    return p;
}

ResolvedPath ResolveParts(const ParsedPath& p, size_t count) {
    if (!p.ok) {
        switch (p.error) {
            case kErrorPathNotFound: return Invalid(p.error, "empty path");
            case kErrorBadPathname: return Invalid(p.error, "\"..\" climbs above the path's root");
            default: return Invalid(p.error, "NUL or malformed UTF-16 in the path");
        }
    }
    ResolvedPath r;
    // One stat of the exact spelling first; the case-blind walk runs only when that fails.
    const std::string full = JoinRest(p.root, p.parts, 0, count);
    // A relative path with no parts, such as ".", names the current folder.
    const std::string fullNative = full.empty() ? std::string(".") : full;
    int err = StatPath(fullNative, &r.isDirectory);
    if (err == 0) {
        r.status = PathStatus::kFound;
        r.native = fullNative;
        return r;
    }
    // Errors other than a missing name or a file used as a folder, such as EACCES, end the lookup,
    // since walking case-blind would not change them.
    if (err != ENOENT && err != ENOTDIR) return Failure(PathStatus::kError, fullNative, Win32ErrorFromErrno(err));
    // With no parts only the root was checked, so a missing drive root reports folder missing (3).
    if (count == 0) return Failure(PathStatus::kFolderMissing, fullNative, kErrorPathNotFound);

    std::string dir = p.root;
    for (size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        std::string candidate = Join(dir, p.parts[i]);
        bool isDir = false;
        err = StatPath(candidate, &isDir);
        // Only a missing name is searched case-blind, and the match is stat'ed again to learn
        // whether it is a folder.
        if (err == ENOENT) {
            if (auto match = MatchInFolder(dir, p.parts[i])) {
                candidate = Join(dir, *match);
                err = StatPath(candidate, &isDir);
            }
        }
        // A file where a folder is needed counts as a missing folder.
        if (err == 0 && !last && !isDir) err = ENOTDIR;
        // Only the last part is missing, so its parent exists and candidate is where a new entry
        // would go, in the caller's spelling unless a listing match was found.
        if (err == ENOENT && last) return Failure(PathStatus::kLeafMissing, candidate, kErrorFileNotFound);
        if (err == ENOENT || err == ENOTDIR) {
            // The native path returned is the prefix resolved so far plus the remaining parts as
            // written.
            return Failure(PathStatus::kFolderMissing, JoinRest(candidate, p.parts, i + 1, count),
                           kErrorPathNotFound);
        }
        if (err != 0) return Failure(PathStatus::kError, candidate, Win32ErrorFromErrno(err));
        dir = std::move(candidate);
        r.isDirectory = isDir;
    }
    r.status = PathStatus::kFound;
    r.native = dir;
    return r;
}

ResolvedPath Resolve(const ParsedPath& parsed) { return ResolveParts(parsed, parsed.parts.size()); }

void ForgetFolderOf(const std::string& nativePath) {
    const size_t slash = nativePath.find_last_of('/');
    // The key matches ListingKey's: "/" for an entry of the root, "." for a bare name, otherwise
    // the text before the last slash.
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0             ? std::string("/")
                                               : nativePath.substr(0, slash);
    std::lock_guard lock(g_cacheMutex);
    g_listings.erase(dir);
}

}  // namespace fsdetail

namespace {
// A file of the Windows folder's "fonts" folder: the font Debian ships in its place.
std::optional<ResolvedPath> WindowsFontFile(std::u16string_view path) {
    // The path must be the Windows folder, then "\fonts\", both compared without regard to ASCII
    // case and with either slash, then one file name the font aliases know.
    constexpr std::u16string_view kFonts = u"\\fonts\\";
    const size_t prefix = kWindowsDirectory.size() + kFonts.size();
    // The <= leaves a path that is only the fonts folder, with no file name after it, to the
    // general resolver.
    if (path.size() <= prefix) return std::nullopt;
    auto same = [](std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char16_t x = a[i] == u'/' ? u'\\' : a[i], y = b[i];
            if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
            if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
            if (x != y) return false;
        }
        return true;
    };
    if (!same(path.substr(0, kWindowsDirectory.size()), kWindowsDirectory) ||
        !same(path.substr(kWindowsDirectory.size(), kFonts.size()), kFonts))
        return std::nullopt;
    const auto name = Utf16ToUtf8(path.substr(prefix));
    if (!name || name->find_first_of("\\/") != std::string::npos || !FontFileFamilyFor(*name)) return std::nullopt;
    ResolvedPath out;
    out.native = NativeFontFileFor(*name);
    // A known font file with no native replacement reports file not found (2).
    out.status = out.native.empty() ? PathStatus::kLeafMissing : PathStatus::kFound;
    out.error = out.native.empty() ? 2 : 0;
    return out;
}
}  // namespace

ResolvedPath ResolvePath(std::u16string_view path) {
    // Font files are checked first, so these names never reach the disk lookup.
    if (auto font = WindowsFontFile(path)) return *font;
    return fsdetail::Resolve(fsdetail::ParsePath(path));
}

}  // namespace plat
