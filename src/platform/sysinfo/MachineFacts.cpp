/*
 * Answers processor, network-adapter and registry queries in Windows call shapes, drawing on Linux
 * sources. ListAdapters reads getifaddrs again on every NetBIOS and adapter-list call, so adapter
 * numbers follow the interfaces present at that moment. The registry is one process-wide tree of
 * lower-case key names. It is built once from the machine id file and the password database and
 * guarded by one mutex, and open handles map to key names. RegOpenKeyExW rebuilds the
 * keyboard-layout subkeys before it opens anything, and the W value query goes through the A one.
 * Callers open a key, query or enumerate it, then close the handle.
 */
#include "platform/sysinfo/MachineFacts.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/input/KeyboardLayouts.h"
#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {

// One interface's name, interface index and hardware address; bytes past addressLength stay zero,
// and GetAdaptersInfo copies all 8 out.
struct Adapter {
    std::string name;
    uint32_t index = 0;
    uint8_t address[8] = {};
    uint32_t addressLength = 0;
};

// Interfaces with an IPv4 address and a hardware address, loopback excluded, by index.
std::vector<Adapter> ListAdapters() {
    std::vector<Adapter> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    // getifaddrs gives one entry per address, so hardware (AF_PACKET) and IPv4 entries are
    // gathered apart and joined by interface name afterwards; a later packet entry for the same
    // name replaces an earlier one.
    std::map<std::string, Adapter> hardware;
    std::vector<std::string> withIpv4;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            withIpv4.push_back(a->ifa_name);
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // A length of zero or above 8 would not fit Adapter::address, so such interfaces are
            // dropped.
            if (ll->sll_halen == 0 || ll->sll_halen > 8) continue;
            Adapter ad;
            ad.name = a->ifa_name;
            ad.index = uint32_t(ll->sll_ifindex);
            ad.addressLength = ll->sll_halen;
            std::memcpy(ad.address, ll->sll_addr, ll->sll_halen);
            hardware[ad.name] = ad;
        }
    }
    ::freeifaddrs(list);
    for (const std::string& name : withIpv4) {
        auto it = hardware.find(name);
        if (it == hardware.end()) continue;
        // An interface with several IPv4 addresses appears that many times in withIpv4; this check
        // keeps one entry per name.
        if (std::none_of(out.begin(), out.end(), [&](const Adapter& a) { return a.name == name; }))
            out.push_back(it->second);
    }
    // Sorting by interface index gives the order that makes NetBIOS LAN number i mean the same
    // adapter between calls while the interfaces stay the same.
    std::sort(out.begin(), out.end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    return out;
}

// Copies at most size-1 bytes and always terminates: a 300-byte name put into the 260-byte
// adapterName keeps 259 bytes.
void CopyName(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// ---- Installation values ---------------------------------------------------------------

struct RegValue {
    // kRegSz or kRegDword; bytes are handed out by RegQueryValueExA exactly as stored.
    uint32_t type;
    std::vector<uint8_t> bytes;
};

// Tries each path in turn and keeps only the leading run of hex digits, so a trailing newline ends
// the id; fewer than 32 digits moves on to the next file. On success, written gets the file's
// modification time, or 0 when stat fails.
std::optional<std::string> ReadMachineId(time_t* written) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* f = std::fopen(path, "rb");
        if (!f) continue;
        char buf[64] = {};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        std::string id;
        for (size_t i = 0; i < n && std::isxdigit(static_cast<unsigned char>(buf[i])); ++i) id += buf[i];
        if (id.size() < 32) continue;
        struct stat st {};
        *written = ::stat(path, &st) == 0 ? st.st_mtime : 0;
        return id;
    }
    return std::nullopt;
}

RegValue Text(const std::string& s) {
    // Text is stored as the string's bytes plus one zero byte, so "abc" takes 4 bytes.
    RegValue v{kRegSz, std::vector<uint8_t>(s.begin(), s.end())};
    v.bytes.push_back(0);
    return v;
}

RegValue Dword(uint32_t d) {
    // Little-endian: 0x12345678 is stored as 78 56 34 12.
    return RegValue{kRegDword, {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)}};
}

// Key names are kept in lower case because RegOpenKeyExA lowers the requested name before it looks
// it up.
constexpr const char* kWindowsKey = "software\\microsoft\\windows\\currentversion";
constexpr const char* kWindowsNtKey = "software\\microsoft\\windows nt\\currentversion";

struct Registry {
    std::mutex mutex;
    // key name (lower case) -> value name (lower case) -> value
    std::map<std::string, std::map<std::string, RegValue>> keys;
    // open maps each live handle to its key name; next starts at 0x100 and only counts up, so a
    // closed handle is not handed out again.
    std::map<HKEY, std::string> open;
    HKEY next = 0x100;
};

Registry& TheRegistry() {
    // A function-local static is initialized once, even under concurrent first calls. Both Windows
    // keys are created even when no value can be filled, so opening them still succeeds.
    static Registry* r = [] {
        auto* reg = new Registry;
        auto& windows = reg->keys[kWindowsKey];
        auto& nt = reg->keys[kWindowsNtKey];
        time_t written = 0;
        if (std::optional<std::string> id = ReadMachineId(&written)) {
            // The first 32 hex digits become two 64-bit numbers, and the digit groups are cut from
            // them by division and remainder: for hi = 1234567890 the first group is 67890 and the
            // second 345.
            const uint64_t hi = std::stoull(id->substr(0, 16), nullptr, 16);
            const uint64_t lo = std::stoull(id->substr(16, 16), nullptr, 16);
            char product[32];
            std::snprintf(product, sizeof product, "%05u-%03u-%07u-%05u", unsigned(hi % 100000),
                          unsigned((hi / 100000) % 1000), unsigned(lo % 10000000),
                          unsigned((lo / 10000000) % 100000));
            windows["productid"] = Text(product);
            // A modification time of 0, which a failed stat also gives, leaves installdate out.
            if (written > 0) nt["installdate"] = Dword(uint32_t(written));
        }
        // A failed lookup, including an entry too large for the 1024-byte buffer, or an empty
        // login name leaves registeredowner out.
        passwd pw{};
        passwd* found = nullptr;
        char buf[1024];
        if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_name &&
            pw.pw_name[0])
            nt["registeredowner"] = Text(pw.pw_name);
        return reg;
    }();
    return *r;
}

// Null gives an empty name; lowering byte by byte makes lookups ignore case for ASCII letters
// only.
std::string Lower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) {
    // The registers are zeroed first, so where the instruction is not compiled in every register
    // reads 0.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subLeaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
#else
    (void)leaf;
    (void)subLeaf;
#endif
}

// The adapter list is fetched anew on each call; the result is stored in retcode as well as
// returned, and an unknown command gives kNrcIllCmd.
uint8_t Netbios(Ncb* ncb) {
    if (!ncb) return kNrcIllCmd;
    const std::vector<Adapter> adapters = ListAdapters();
    // At most 254 adapters are reported, because the enumeration writes the count and each LAN
    // number as one byte.
    const size_t lanas = std::min<size_t>(adapters.size(), 254);
    uint8_t rc = kNrcGoodRet;
    switch (ncb->command) {
    case kNcbEnum:
        // The buffer must hold the count byte plus one byte per adapter: 3 adapters need length 4,
        // and the list written is 0, 1, 2.
        if (!ncb->buffer || ncb->length < 1 + lanas) {
            rc = kNrcBufLen;
            break;
        }
        ncb->buffer[0] = uint8_t(lanas);
        for (size_t i = 0; i < lanas; ++i) ncb->buffer[1 + i] = uint8_t(i);
        break;
    case kNcbReset:
        // Reset only checks that the LAN number names an adapter.
        if (ncb->lanaNum >= lanas) rc = kNrcBridge;
        break;
    case kNcbAStat:
        if (ncb->lanaNum >= lanas) {
            rc = kNrcBridge;
        } else if (!ncb->buffer || ncb->length < kAdapterStatusBytes) {
            rc = kNrcBufLen;
        } else {
            // The whole 60-byte record is zeroed and only its first 6 bytes get the hardware
            // address; length is then set to the record size.
            std::memset(ncb->buffer, 0, kAdapterStatusBytes);
            std::memcpy(ncb->buffer, adapters[ncb->lanaNum].address, 6);
            ncb->length = kAdapterStatusBytes;
        }
        break;
    default:
        rc = kNrcIllCmd;
    }
    ncb->retcode = rc;
    return rc;
}

// A null size is a parameter error; an empty list gives kErrorNoData before the size is looked at.
uint32_t GetAdaptersInfo(IpAdapterInfo* info, uint32_t* size) {
    if (!size) return kErrorInvalidParameter;
    const std::vector<Adapter> adapters = ListAdapters();
    if (adapters.empty()) return kErrorNoData;
    // One record per adapter: 2 adapters need 2 * sizeof(IpAdapterInfo) bytes. A null info or a
    // smaller *size gets that figure back with kErrorBufferOverflow.
    const uint32_t need = uint32_t(adapters.size() * sizeof(IpAdapterInfo));
    if (!info || *size < need) {
        *size = need;
        return kErrorBufferOverflow;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        IpAdapterInfo& out = info[i];
        std::memset(&out, 0, sizeof out);
        // Records are linked in array order and the last one's next is null; the description
        // repeats the interface name, and the type is always Ethernet.
        out.next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        out.comboIndex = adapters[i].index;
        CopyName(out.adapterName, sizeof out.adapterName, adapters[i].name);
        CopyName(out.description, sizeof out.description, adapters[i].name);
        out.addressLength = adapters[i].addressLength;
        std::memcpy(out.address, adapters[i].address, sizeof out.address);
        out.index = adapters[i].index;
        out.type = kMibIfTypeEthernet;
    }
    return kErrorSuccess;
}

// Only HKEY_LOCAL_MACHINE with options 0 is accepted; *result is zeroed first, so every failure
// leaves 0 there.
uint32_t RegOpenKeyExA(HKEY root, const char* subKey, uint32_t options, uint32_t access, HKEY* result) {
    if (!result) return kErrorInvalidParameter;
    *result = 0;
    if (root != kHkeyLocalMachine || options != 0) return kErrorInvalidParameter;
    // Any bit outside kKeyRead is refused: kKeyQueryValue (0x1) passes, and kKeySetValue (0x2)
    // gets kErrorAccessDenied.
    if (access & ~kKeyRead) return kErrorAccessDenied;
    Registry& reg = TheRegistry();
    const std::string name = Lower(subKey);
    std::lock_guard lock(reg.mutex);
    // Only keys already in the tree can be opened; nothing is created here.
    if (!reg.keys.count(name)) return kErrorFileNotFound;
    // The handle is taken under the lock, so concurrent opens get distinct values.
    const HKEY h = reg.next++;
    reg.open.emplace(h, name);
    *result = h;
    return kErrorSuccess;
}

uint32_t RegQueryValueExA(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    auto k = reg.open.find(key);
    if (k == reg.open.end()) return kErrorInvalidHandle;
    // operator[] is used here, so a key removed from the tree since it was opened reads as an
    // empty key.
    const auto& values = reg.keys[k->second];
    auto v = values.find(Lower(name));
    if (v == values.end()) return kErrorFileNotFound;
    // The type is written before any size check, so it is set even when the call then reports
    // kErrorMoreData.
    if (type) *type = v->second.type;
    // With no size pointer, the call can only answer the type: success without data,
    // kErrorInvalidParameter with data.
    if (!size) return data ? kErrorInvalidParameter : kErrorSuccess;
    const uint32_t need = uint32_t(v->second.bytes.size());
    // A null data pointer is the size query; the answer counts the stored bytes, terminator
    // included.
    if (!data) {
        *size = need;
        return kErrorSuccess;
    }
    // When the room is too small, nothing is copied and *size gets the room needed.
    if (*size < need) {
        *size = need;
        return kErrorMoreData;
    }
    std::memcpy(data, v->second.bytes.data(), need);
    *size = need;
    return kErrorSuccess;
}

namespace {

// Subkeys below this key are rebuilt from the installed layouts on each sync.
constexpr const char* kLayoutsKey = "system\\currentcontrolset\\control\\keyboard layouts";

// The layout subkeys follow the installed layouts. Caller locks.
void SyncLayoutKeys(Registry& reg) {
    // Every name under the prefix is removed first, so layouts no longer installed disappear; map
    // order keeps those names contiguous from lower_bound.
    std::string prefix = kLayoutsKey;
    prefix += '\\';
    for (auto it = reg.keys.lower_bound(prefix); it != reg.keys.end() && it->first.rfind(prefix, 0) == 0;)
        it = reg.keys.erase(it);
    // The parent key is kept even when no layout is installed.
    reg.keys[kLayoutsKey];
    for (const InstalledLayout& l : InstalledKeyboardLayouts()) {
        // A plain layout is listed under its language (0x04090409 as "00000409"), an input
        // method under its whole handle.
        const bool inputMethod = (l.layout >> 28) >= 0xE;
        // %08x yields lower-case hex, which matches the lower-cased names RegOpenKeyExA looks up:
        // an input method 0xE0010412 becomes "e0010412".
        char name[16];
        std::snprintf(name, sizeof name, "%08x", unsigned(inputMethod ? l.layout : l.layout & 0xFFFF));
        std::string key = prefix;
        key += name;
        auto& values = reg.keys[key];
        values["layout text"] = Text(l.layoutText);
        // Only a layout with an input method file name gets an "ime file" value.
        if (!l.imeFile.empty()) values["ime file"] = Text(l.imeFile);
    }
}

// Returns only direct children, the names under "key\" with no further backslash, in the map's
// byte order of lower-case names.
std::vector<std::string> SubkeysOf(const Registry& reg, const std::string& key) {
    std::vector<std::string> out;
    const std::string prefix = key + "\\";
    for (auto it = reg.keys.lower_bound(prefix); it != reg.keys.end() && it->first.rfind(prefix, 0) == 0; ++it)
        if (it->first.find('\\', prefix.size()) == std::string::npos) out.push_back(it->first.substr(prefix.size()));
    return out;
}

}  // namespace

uint32_t RegOpenKeyExW(HKEY root, const char16_t* subKey, uint32_t options, uint32_t access, HKEY* result) {
    // A null name becomes an empty one.
    const std::string name = Utf16ToUtf8Lossy(subKey ? std::u16string_view(subKey) : std::u16string_view());
    {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.mutex);
        // The sync runs on every W open, whatever key is asked, and its lock is released before
        // RegOpenKeyExA takes it again, since std::mutex is not recursive.
        SyncLayoutKeys(reg);
    }
    return RegOpenKeyExA(root, name.c_str(), options, access, result);
}

// Counts direct subkeys as they stand now; the layout subkeys change only when RegOpenKeyExW
// syncs. The longest length is in bytes of the UTF-8 names.
uint32_t RegQueryInfoKeyW(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLength) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    auto k = reg.open.find(key);
    if (k == reg.open.end()) return kErrorInvalidHandle;
    const std::vector<std::string> names = SubkeysOf(reg, k->second);
    if (subKeys) *subKeys = uint32_t(names.size());
    if (maxSubKeyLength) {
        size_t longest = 0;
        for (const std::string& n : names) longest = std::max(longest, n.size());
        *maxSubKeyLength = uint32_t(longest);
    }
    return kErrorSuccess;
}

uint32_t RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameLength) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    auto k = reg.open.find(key);
    if (k == reg.open.end()) return kErrorInvalidHandle;
    if (!name || !nameLength) return kErrorInvalidParameter;
    const std::vector<std::string> names = SubkeysOf(reg, k->second);
    if (index >= names.size()) return kErrorNoMoreItems;
    const std::string& n = names[index];
    // The room must cover the terminator: "00000409" needs *nameLength of at least 9, and 8 comes
    // back.
    if (n.size() + 1 > *nameLength) return kErrorMoreData;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameLength = uint32_t(n.size());
    return kErrorSuccess;
}

// Two passes through RegQueryValueExA: the first with null data to learn the size, the second into
// a buffer of that size.
uint32_t RegQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size) {
    const std::string narrow = Utf16ToUtf8Lossy(name ? std::u16string_view(name) : std::u16string_view());
    uint32_t valueType = 0, need = 0;
    uint32_t rc = RegQueryValueExA(key, narrow.c_str(), &valueType, nullptr, &need);
    if (rc != kErrorSuccess) return rc;
    std::vector<uint8_t> bytes(need);
    rc = RegQueryValueExA(key, narrow.c_str(), &valueType, bytes.data(), &need);
    if (rc != kErrorSuccess) return rc;
    if (type) *type = valueType;
    if (valueType == kRegSz) {
        // strnlen stops at the stored terminator; text that is not valid UTF-8 becomes empty,
        // which leaves only the 2-byte terminator.
        const std::string text(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        const std::u16string wide = Utf8ToUtf16(text).value_or(std::u16string());
        // The units plus the terminator, at 2 bytes each: "abc" becomes 8 bytes.
        bytes.resize((wide.size() + 1) * 2);
        std::memcpy(bytes.data(), wide.c_str(), bytes.size());
    }
    // From here the size rules are those of RegQueryValueExA, applied to the converted bytes.
    if (!size) return data ? kErrorInvalidParameter : kErrorSuccess;
    const uint32_t bytesNeeded = uint32_t(bytes.size());
    if (!data) {
        *size = bytesNeeded;
        return kErrorSuccess;
    }
    if (*size < bytesNeeded) {
        *size = bytesNeeded;
        return kErrorMoreData;
    }
    std::memcpy(data, bytes.data(), bytesNeeded);
    *size = bytesNeeded;
    return kErrorSuccess;
}

// Erases the handle; closing the same handle a second time gives kErrorInvalidHandle.
uint32_t RegCloseKey(HKEY key) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    return reg.open.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace plat
