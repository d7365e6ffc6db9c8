#pragma once
// The machine identity that the login server can tie an account to: a record of at most
// 128 bytes built from processor, network adapter, system and installation facts, whose
// MD5 digest the network client sends as the computer id.
//
//   0   4  processor leaf 0: EBX        34  4  volume serial field, always 0
//   4   4  leaf 0: EDX                  38  4  the platform version number
//   8   4  leaf 0: ECX                  42 25  "ProductId", zero-filled
//  12   4  leaf 2: EAX                  67 16  "RegisteredOwner", zero-filled
//  16   4  leaf 2: EDX                  83  4  install date
//  20   4  leaf 4: ECX \ when bit 18 of 87 41  the host name, cut at the record's end
//  24   4  leaf 4: EDX / leaf 2's EDX is set
//  28   6  NetBIOS address of the first LAN adapter
//
// Every source that fails leaves its field zero; building the record never fails. Nothing
// is written anywhere: the registry keys are opened for reading only.
#include <cstdint>

#include "platform/sysinfo/MachineFacts.h"

constexpr uint32_t kMachineIdBytes = 128;
constexpr uint32_t kMachineIdHostOffset = 87;

// Where the record's facts come from; the default reads this machine through the platform.
class MachineIdSources {
public:
    virtual ~MachineIdSources() = default;
    virtual void CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);
    virtual uint8_t Netbios(plat::Ncb* ncb);
    virtual uint32_t RegOpenKey(const char* subKey, plat::HKEY* key);
    virtual uint32_t RegQueryValue(plat::HKEY key, const char* name, uint8_t* data, uint32_t* size);
    virtual void RegCloseKey(plat::HKEY key);
    // The packed value of the system's version query (build << 16 | minor << 8 | major).
    virtual uint32_t PlatformVersion();
    // The host name with its terminator into `length` bytes; false when it does not fit.
    virtual bool HostName(char* name, int length);
};

// Zero-fills `*length` bytes of `record`, writes the record into them (cut to that
// capacity) and leaves the record's length in `*length`; hands back the NetBIOS address.
void BuildMachineId(uint8_t* record, uint32_t* length, uint8_t address[6]);
void BuildMachineId(MachineIdSources& sources, uint8_t* record, uint32_t* length, uint8_t address[6]);

// The address of NetBIOS LAN adapter `lana` (reset, then adapter status of "*").
bool GetNetbiosAdapterAddress(uint8_t lana, uint8_t address[6]);
bool GetNetbiosAdapterAddress(MachineIdSources& sources, uint8_t lana, uint8_t address[6]);

// The MD5 digest of a record.
void MachineIdDigest(const uint8_t* record, uint32_t length, uint8_t digest[16]);
