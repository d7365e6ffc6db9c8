/*
 * Keeps a process-wide table of installed keyboard layouts, built from the defaults on first use,
 * replaced by InstallKeyboardLayouts and read under one mutex by every query. The layout-list and
 * input-method-file queries read the table directly. The three version-info calls act as a
 * sequence: the size call, then GetFileVersionInfoA building a fixed record from the matching
 * entry's fileVersion, then VerQueryValueA finding that record in the caller's buffer by its
 * signature.
 */
#include "platform/input/KeyboardLayouts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::vector<InstalledLayout> DefaultLayouts() {
    return {
        {0x04090409, "US", ""},
        {0xE0010412, "Korean Input System (IME 2000)", "imekr61.ime"},
    };
}

std::mutex g_mutex;
// Function-local static, so it is filled with the defaults on the first call; callers must hold
// g_mutex while using the reference.
std::vector<InstalledLayout>& Table() {
    static std::vector<InstalledLayout> table = DefaultLayouts();
    return table;
}

// Lengths are compared first, then each byte through tolower, so "IMEKR61.IME" matches
// "imekr61.ime".
bool SameFileName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The version of an installed input method file; 0 when none.
uint32_t FileVersionOf(const char* file) {
    // A null or empty name answers 0 without locking. Entries with no file are skipped, the first
    // match wins, and a matching entry whose fileVersion is 0 reads as having no version
    // information.
    if (!file || !*file) return 0;
    std::lock_guard lock(g_mutex);
    for (const InstalledLayout& l : Table())
        if (!l.imeFile.empty() && SameFileName(l.imeFile, file)) return l.fileVersion;
    return 0;
}

// VerQueryValueA checks for this value to recognise a record that GetFileVersionInfoA wrote.
constexpr uint32_t kFixedSignature = 0xFEEF04BD;

}  // namespace

void InstallKeyboardLayouts(std::vector<InstalledLayout> layouts) {
    std::lock_guard lock(g_mutex);
    // Moving in the new vector makes the replacement one step under the lock; an empty vector
    // leaves nothing installed.
    Table() = std::move(layouts);
}

void ResetKeyboardLayouts() { InstallKeyboardLayouts(DefaultLayouts()); }

std::vector<InstalledLayout> InstalledKeyboardLayouts() {
    std::lock_guard lock(g_mutex);
    return Table();
}

int32_t GetKeyboardLayoutList(int32_t count, HKL* list) {
    std::lock_guard lock(g_mutex);
    const auto& table = Table();
    // A non-positive count or a null list answers the total without writing anything.
    if (count <= 0 || !list) return int32_t(table.size());
    int32_t n = 0;
    // Copies at most count handles and answers how many were written, so a count of 1 with two
    // layouts installed writes only the first.
    for (; n < count && size_t(n) < table.size(); ++n) list[n] = table[size_t(n)].layout;
    return n;
}

uint32_t ImmGetIMEFileNameA(HKL layout, char* buffer, uint32_t size) {
    std::lock_guard lock(g_mutex);
    for (const InstalledLayout& l : Table()) {
        if (l.layout != layout || l.imeFile.empty()) continue;
        // With no buffer the full length is answered, so a caller can size its buffer before the
        // real call.
        if (!buffer || size == 0) return uint32_t(l.imeFile.size());
        // Leaves room for the terminator: a size of 4 with "imekr61.ime" writes "imk"-style three
        // bytes "ime" and answers 3.
        const size_t n = std::min<size_t>(l.imeFile.size(), size - 1);
        std::memcpy(buffer, l.imeFile.data(), n);
        buffer[n] = 0;
        return uint32_t(n);
    }
    // An unknown or plain layout still leaves an empty string in a usable buffer.
    if (buffer && size) buffer[0] = 0;
    return 0;
}

uint32_t GetFileVersionInfoSizeA(const char* file, uint32_t* handle) {
    if (handle) *handle = 0;
    return FileVersionOf(file) ? uint32_t(sizeof(VS_FIXEDFILEINFO)) : 0;
}

bool GetFileVersionInfoA(const char* file, uint32_t, uint32_t size, void* data) {
    const uint32_t version = FileVersionOf(file);
    if (!version || !data || size < sizeof(VS_FIXEDFILEINFO)) return false;
    VS_FIXEDFILEINFO info{};
    info.dwSignature = kFixedSignature;
    // Only the MS words carry the version; the LS words and the remaining fields stay zero from
    // the value-initialisation.
    info.dwStrucVersion = 0x10000;
    info.dwFileVersionMS = info.dwProductVersionMS = version;
    std::memcpy(data, &info, sizeof(info));
    return true;
}

bool VerQueryValueA(const void* data, const char* block, void** out, uint32_t* length) {
    // Only the root block is served; any other block name fails.
    if (!data || !block || !out || std::strcmp(block, "\\") != 0) return false;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, data, sizeof(info));
    if (info.dwSignature != kFixedSignature) return false;
    *out = const_cast<void*>(data);
    if (length) *length = uint32_t(sizeof(VS_FIXEDFILEINFO));
    return true;
}

}  // namespace plat
