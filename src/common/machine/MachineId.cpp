/*
 * Assembles the machine record field by field in a local 128-byte buffer, reading through a
 * MachineIdSources whose virtual calls the default object maps onto the platform and a test can
 * replace. The processor leaves, the NetBIOS adapter, the version query, two registry keys and the
 * host name are read in that order, each into its fixed slice. Only then is the record copied out,
 * cut to the caller's capacity. Its MD5 digest is taken separately, over whatever length the
 * caller passes.
 */
#include "common/machine/MachineId.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/crypto/Md5.h"
#include "platform/net/Socket.h"
#include "platform/process/LastError.h"
#include "platform/sys/Version.h"

namespace {

// These keys are opened in this order, so values found under the NT key replace the owner and
// install date read from this one.
constexpr const char* kWindowsKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kWindowsNtKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr uint32_t kLeaf2CacheBit = 0x40000;
constexpr uint32_t kProductIdOffset = 42;
constexpr uint32_t kProductIdBytes = 25;
constexpr uint32_t kOwnerOffset = 67;
constexpr uint32_t kOwnerBytes = 16;
constexpr uint32_t kInstallDateOffset = 83;
constexpr uint32_t kInstallDateBytes = 4;
constexpr int kHostNameChars = 64;

// Little-endian: 0x11223344 is stored as 44 33 22 11.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A value that exists replaces the field; one longer than the field is cut to it.
void ReadValue(MachineIdSources& sources, plat::HKEY key, const char* name, uint8_t* field, uint32_t fieldBytes) {
    // A first query with no buffer only asks for the value's size; a missing or empty value leaves
    // the field as it was.
    uint32_t size = 0;
    if (sources.RegQueryValue(key, name, nullptr, &size) != plat::kErrorSuccess || size == 0) return;
    std::vector<uint8_t> value(size);
    if (sources.RegQueryValue(key, name, value.data(), &size) != plat::kErrorSuccess) return;
    // A 30-byte value keeps its first 25 bytes in a 25-byte field; a 3-byte value leaves the rest
    // of the field zero.
    std::memset(field, 0, fieldBytes);
    std::memcpy(field, value.data(), std::min(size, fieldBytes));
}

}  // namespace

// ---- The platform's facts ------------------------------------------------------------------

void MachineIdSources::CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) { plat::CpuId(leaf, subLeaf, regs); }
uint8_t MachineIdSources::Netbios(plat::Ncb* ncb) { return plat::Netbios(ncb); }
uint32_t MachineIdSources::RegOpenKey(const char* subKey, plat::HKEY* key) {
    return plat::RegOpenKeyExA(plat::kHkeyLocalMachine, subKey, 0, plat::kKeyRead, key);
}
uint32_t MachineIdSources::RegQueryValue(plat::HKEY key, const char* name, uint8_t* data, uint32_t* size) {
    return plat::RegQueryValueExA(key, name, nullptr, data, size);
}
void MachineIdSources::RegCloseKey(plat::HKEY key) { plat::RegCloseKey(key); }
uint32_t MachineIdSources::PlatformVersion() {
    plat::OSVERSIONINFOW v{};
    if (!plat::GetVersionExW(&v)) return 0;
    // Build 7601, minor 1 and major 6 pack to 0x1DB10106; a failed query gives 0, which leaves the
    // field zero.
    return (v.dwBuildNumber & 0x7FFF) << 16 | (v.dwMinorVersion & 0xFF) << 8 | (v.dwMajorVersion & 0xFF);
}
bool MachineIdSources::HostName(char* name, int length) {
    // Each call starts the socket library before the lookup and ends it afterwards.
    plat::WSAStartup(0x0001);
    const bool ok = plat::GetHostName(name, length) == 0;
    plat::WSACleanup();
    return ok;
}

// ---- The record ----------------------------------------------------------------------------

bool GetNetbiosAdapterAddress(MachineIdSources& sources, uint8_t lana, uint8_t address[6]) {
    plat::Ncb reset;
    reset.command = plat::kNcbReset;
    reset.lanaNum = lana;
    if (sources.Netbios(&reset) != plat::kNrcGoodRet) return false;
    uint8_t status[600] = {};
    plat::Ncb astat;
    astat.command = plat::kNcbAStat;
    astat.lanaNum = lana;
    // The name "*", padded with spaces to the full 16-byte callname.
    std::memcpy(astat.callname, "*               ", sizeof astat.callname);
    astat.buffer = status;
    astat.length = sizeof status;
    if (sources.Netbios(&astat) != plat::kNrcGoodRet) return false;
    // The adapter status buffer begins with the adapter's 6-byte address.
    std::memcpy(address, status, 6);
    return true;
}

bool GetNetbiosAdapterAddress(uint8_t lana, uint8_t address[6]) {
    MachineIdSources sources;
    return GetNetbiosAdapterAddress(sources, lana, address);
}

void BuildMachineId(MachineIdSources& sources, uint8_t* record, uint32_t* length, uint8_t address[6]) {
    uint8_t rec[kMachineIdBytes] = {};
    uint8_t netbios[6] = {};

    uint32_t r[4];
    // r holds EAX, EBX, ECX, EDX in that order, so r[1], r[3] and r[2] are EBX, EDX and ECX.
    sources.CpuId(0, 0, r);
    PutU32(rec + 0, r[1]);
    PutU32(rec + 4, r[3]);
    PutU32(rec + 8, r[2]);
    sources.CpuId(2, 0, r);
    PutU32(rec + 12, r[0]);
    PutU32(rec + 16, r[3]);
    if (r[3] & kLeaf2CacheBit) {
        // Sub-leaf 0, so that the record is the same on every run.
        sources.CpuId(4, 0, r);
        PutU32(rec + 20, r[2]);
        PutU32(rec + 24, r[3]);
    }

    uint8_t lanaEnum[256] = {};
    plat::Ncb enumerate;
    enumerate.command = plat::kNcbEnum;
    enumerate.buffer = lanaEnum;
    enumerate.length = sizeof lanaEnum;
    // The enumeration's first byte counts the adapters and the next byte names the first one; with
    // none, the address stays zero.
    if (sources.Netbios(&enumerate) == plat::kNrcGoodRet && lanaEnum[0] > 0) {
        uint8_t a[6];
        if (GetNetbiosAdapterAddress(sources, lanaEnum[1], a)) std::memcpy(netbios, a, 6);
    }
    std::memcpy(rec + 28, netbios, 6);
    // Bytes 34..37, the volume serial field, stay 0.
    PutU32(rec + 38, sources.PlatformVersion());

    plat::HKEY key = 0;
    if (sources.RegOpenKey(kWindowsKey, &key) == plat::kErrorSuccess) {
        ReadValue(sources, key, "ProductId", rec + kProductIdOffset, kProductIdBytes);
        ReadValue(sources, key, "RegisteredOwner", rec + kOwnerOffset, kOwnerBytes);
        ReadValue(sources, key, "FirstInstallDateTime", rec + kInstallDateOffset, kInstallDateBytes);
        sources.RegCloseKey(key);
    }
    if (sources.RegOpenKey(kWindowsNtKey, &key) == plat::kErrorSuccess) {
        ReadValue(sources, key, "RegisteredOwner", rec + kOwnerOffset, kOwnerBytes);
        ReadValue(sources, key, "InstallDate", rec + kInstallDateOffset, kInstallDateBytes);
        sources.RegCloseKey(key);
    }

    char host[kHostNameChars + 1] = {};
    uint32_t hostLength = 0;
    // A failed lookup leaves hostLength at 0; strnlen stops at 64 even when no terminator is
    // found.
    if (sources.HostName(host, sizeof host)) hostLength = uint32_t(strnlen(host, kHostNameChars));
    // The record holds 41 bytes of the name; a longer name is cut and fills the record.
    const uint32_t kept = std::min(hostLength, kMachineIdBytes - kMachineIdHostOffset);
    std::memcpy(rec + kMachineIdHostOffset, host, kept);
    // The length counts the name's terminator: a 5-character name gives 87 + 5 + 1 = 93, while a
    // name of 41 or more characters gives 128 and keeps no terminator.
    const uint32_t recordLength = std::min(kMachineIdHostOffset + hostLength + 1, kMachineIdBytes);

    // The address goes back even when no record is asked for.
    if (address) std::memcpy(address, netbios, 6);
    if (!record || !length) return;
    const uint32_t capacity = *length;
    std::memset(record, 0, capacity);
    // A 64-byte capacity keeps bytes 0..63 and reports 64; a larger capacity stays zero past the
    // record.
    std::memcpy(record, rec, std::min(capacity, kMachineIdBytes));
    *length = std::min(recordLength, capacity);
}

// Reads this machine through the default platform sources.
void BuildMachineId(uint8_t* record, uint32_t* length, uint8_t address[6]) {
    MachineIdSources sources;
    BuildMachineId(sources, record, length, address);
}

void MachineIdDigest(const uint8_t* record, uint32_t length, uint8_t digest[16]) {
    // Hashes exactly `length` bytes, so the digest depends on the length the caller passes back.
    const plat::Md5Digest d = plat::Md5(record, length);
    std::memcpy(digest, d.data(), d.size());
}
