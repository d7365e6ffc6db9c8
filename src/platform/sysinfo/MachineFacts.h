#pragma once
// The machine facts that identify a computer to the login server: processor
// identification, the network adapters (through the NetBIOS and adapter-list calls the
// identity was written against), and a read-only registry that answers the installation
// values the identity reads. Everything here only reads; nothing is ever created or
// written.
//
// On this platform the adapters are the network interfaces that carry an IPv4 address,
// loopback excluded, in the system's interface order; NetBIOS LAN adapter i is adapter i of
// that list. The installation values are stable stand-ins taken from the machine: the
// product id is made from the machine id ("/etc/machine-id"), the registered owner is the
// user's login name and the install date is the time the machine id was written.
#include <cstdint>

namespace plat {

// ---- Processor ---------------------------------------------------------------------------

// EAX, EBX, ECX and EDX of processor identification leaf `leaf`, sub-leaf `subLeaf`; all
// zero where the processor has no such instruction.
void CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);

// ---- NetBIOS -------------------------------------------------------------------------------

constexpr uint8_t kNcbReset = 0x32;
constexpr uint8_t kNcbAStat = 0x33;
constexpr uint8_t kNcbEnum = 0x37;
constexpr uint8_t kNrcGoodRet = 0x00;
constexpr uint8_t kNrcBufLen = 0x01;
constexpr uint8_t kNrcIllCmd = 0x03;
constexpr uint8_t kNrcBridge = 0x23;  // no such LAN adapter
constexpr uint16_t kAdapterStatusBytes = 60;

// The fields of the NetBIOS control block that the commands above use.
struct Ncb {
    uint8_t command = 0;
    uint8_t retcode = 0;
    uint8_t* buffer = nullptr;
    uint16_t length = 0;
    char callname[16] = {};
    uint8_t lanaNum = 0;
};

// Enumerate fills a LAN adapter list (a count byte, then the adapter numbers); reset
// answers for a known adapter; adapter status of the name "*" fills the status record
// whose first 6 bytes are the adapter's address. Returns the result code, also left in
// ncb->retcode.
uint8_t Netbios(Ncb* ncb);

// ---- Adapter list ------------------------------------------------------------------------

constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorBufferOverflow = 111;
constexpr uint32_t kErrorNoData = 232;
constexpr uint32_t kMibIfTypeEthernet = 6;

struct IpAdapterInfo {
    IpAdapterInfo* next;
    uint32_t comboIndex;
    char adapterName[260];
    char description[132];
    uint32_t addressLength;
    uint8_t address[8];  // hardware address, zero-filled behind its length
    uint32_t index;
    uint32_t type;
};

// Fills `info` (a buffer of `*size` bytes) with the adapter list, linked through `next`.
// A buffer too small (or null) fails with kErrorBufferOverflow and the size it needs; no
// adapter gives kErrorNoData.
uint32_t GetAdaptersInfo(IpAdapterInfo* info, uint32_t* size);

// ---- Registry (read only) ------------------------------------------------------------------

using HKEY = uintptr_t;
constexpr HKEY kHkeyLocalMachine = 0x80000002u;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;

// Opens a key for reading. Asking for any write access fails with kErrorAccessDenied; a
// key the stand-in does not hold fails with kErrorFileNotFound. Names match without regard
// to case.
uint32_t RegOpenKeyExA(HKEY root, const char* subKey, uint32_t options, uint32_t access, HKEY* result);
// Reads a value: its type, and its bytes (text with its terminator). A null `data` asks
// only for the size; a `*size` below it fails with kErrorMoreData and reports the size.
uint32_t RegQueryValueExA(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
uint32_t RegCloseKey(HKEY key);

// The keyboard layout key lists the installed layouts (platform/input/KeyboardLayouts.h)
// as they are when it is opened.
constexpr uint32_t kKeyQueryValue = 0x0001;
uint32_t RegOpenKeyExW(HKEY root, const char16_t* subKey, uint32_t options, uint32_t access, HKEY* result);
// Only the subkey count and the longest subkey name are asked; both may be null.
uint32_t RegQueryInfoKeyW(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLength);
// The name of subkey `index` in name order; `*nameLength` is the room in characters and
// gets the length. kErrorNoMoreItems past the last one.
uint32_t RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameLength);
// Texts come as UTF-16 with their terminator; other values as RegQueryValueExA gives them.
uint32_t RegQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size);

}  // namespace plat
