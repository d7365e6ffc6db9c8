/*
 * Checks the machine queries: processor identification, the network adapter list compared with the
 * NetBIOS view of the same adapters, and a read-only registry. Adapter and registry data differ
 * between machines. So each test compares one view with another, or one read with a second read,
 * rather than with fixed values. Tests skip or branch where a machine has no adapter or no value.
 */
#include "platform/sysinfo/MachineFacts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/process/LastError.h"

namespace {

TEST(MachineFacts, ProcessorLeafZeroSpellsTheVendor) {
    uint32_t r[4];
    plat::CpuId(0, 0, r);
#if defined(__x86_64__) || defined(__i386__)
    char vendor[13] = {};
    // Leaf 0 spells the vendor in EBX, EDX, ECX order, not in register order; other architectures
    // get all zeros.
    std::memcpy(vendor, &r[1], 4);      // EBX
    std::memcpy(vendor + 4, &r[3], 4);  // EDX
    std::memcpy(vendor + 8, &r[2], 4);  // ECX
    for (char c : std::string(vendor)) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::strlen(vendor), 12u) << vendor;
    EXPECT_GE(r[0], 1u) << "highest leaf";
#else
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
#endif
    uint32_t again[4];
    plat::CpuId(0, 0, again);
    EXPECT_EQ(std::memcmp(r, again, sizeof r), 0);
}

TEST(MachineFacts, NetbiosAdaptersAreTheAdapterList) {
    uint32_t size = 0;
    // A null buffer asks only for the size. The call returns overflow with the size needed, or no
    // data when there is no adapter.
    const uint32_t probe = plat::GetAdaptersInfo(nullptr, &size);
    uint8_t lanaEnum[256] = {};
    plat::Ncb ncb;
    ncb.command = plat::kNcbEnum;
    ncb.buffer = lanaEnum;
    ncb.length = sizeof lanaEnum;
    ASSERT_EQ(plat::Netbios(&ncb), plat::kNrcGoodRet);
    if (probe == plat::kErrorNoData) {
        EXPECT_EQ(lanaEnum[0], 0) << "no adapter, no LAN adapter";
        GTEST_SKIP() << "this machine has no network adapter";
    }
    ASSERT_EQ(probe, plat::kErrorBufferOverflow);
    ASSERT_EQ(size % sizeof(plat::IpAdapterInfo), 0u);
    const size_t count = size / sizeof(plat::IpAdapterInfo);
    // The first enumeration byte counts the LAN adapters and must match the adapter list; the LAN
    // numbers follow from byte 1.
    EXPECT_EQ(lanaEnum[0], count);

    std::vector<plat::IpAdapterInfo> list(count);
    // One byte short still fails and writes back the full size needed.
    uint32_t small = size - 1;
    EXPECT_EQ(plat::GetAdaptersInfo(list.data(), &small), plat::kErrorBufferOverflow);
    EXPECT_EQ(small, size);
    ASSERT_EQ(plat::GetAdaptersInfo(list.data(), &size), plat::kErrorSuccess);
    // Entries are chained through next inside the caller's buffer, and the chain ends in null.
    EXPECT_EQ(list.back().next, nullptr);
    if (count > 1) {
        EXPECT_EQ(list[0].next, &list[1]);
    }

    plat::Ncb reset;
    reset.command = plat::kNcbReset;
    // Uses the first LAN number enumerated, which is the one the first list entry maps to.
    reset.lanaNum = lanaEnum[1];
    EXPECT_EQ(plat::Netbios(&reset), plat::kNrcGoodRet);
    uint8_t status[600] = {};
    plat::Ncb astat;
    astat.command = plat::kNcbAStat;
    // The callname is padded with spaces to its 16 bytes. The status returned begins with the
    // adapter's six address bytes, which must match the first list entry.
    std::memcpy(astat.callname, "*               ", 16);
    astat.buffer = status;
    astat.length = sizeof status;
    astat.lanaNum = lanaEnum[1];
    ASSERT_EQ(plat::Netbios(&astat), plat::kNrcGoodRet);
    EXPECT_EQ(std::memcmp(status, list[0].address, 6), 0);

    astat.length = 10;
    EXPECT_EQ(plat::Netbios(&astat), plat::kNrcBufLen);
    // A LAN number equal to the count is one past the last.
    astat.lanaNum = uint8_t(count);
    astat.length = sizeof status;
    EXPECT_EQ(plat::Netbios(&astat), plat::kNrcBridge);
    plat::Ncb unknown;
    unknown.command = 0x7F;
    EXPECT_EQ(plat::Netbios(&unknown), plat::kNrcIllCmd);
}

TEST(MachineFacts, RegistryIsReadOnlyAndStable) {
    plat::HKEY key = 0;
    // Any request that includes write access is refused; only read opens succeed.
    EXPECT_EQ(plat::RegOpenKeyExA(plat::kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                  0, plat::kKeyAllAccess, &key),
              plat::kErrorAccessDenied);
    EXPECT_EQ(plat::RegOpenKeyExA(plat::kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                  0, plat::kKeyRead | plat::kKeySetValue, &key),
              plat::kErrorAccessDenied);
    EXPECT_EQ(plat::RegOpenKeyExA(plat::kHkeyLocalMachine, "Software\\Nobody", 0, plat::kKeyRead, &key),
              plat::kErrorFileNotFound);
    ASSERT_EQ(plat::RegOpenKeyExA(plat::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                  0, plat::kKeyRead, &key),
              plat::kErrorSuccess);
    uint32_t type = 0, size = 0;
    // The value may be absent on this machine, so both outcomes are accepted.
    const uint32_t r = plat::RegQueryValueExA(key, "RegisteredOwner", &type, nullptr, &size);
    if (r == plat::kErrorSuccess) {
        EXPECT_EQ(type, plat::kRegSz);
        ASSERT_GE(size, 2u);
        std::vector<uint8_t> a(size), b(size);
        uint32_t small = size - 1;
        // Value names match without regard to case, and a buffer one byte short reports the full
        // size.
        EXPECT_EQ(plat::RegQueryValueExA(key, "registeredowner", &type, a.data(), &small), plat::kErrorMoreData);
        EXPECT_EQ(small, size);
        ASSERT_EQ(plat::RegQueryValueExA(key, "RegisteredOwner", &type, a.data(), &size), plat::kErrorSuccess);
        ASSERT_EQ(plat::RegQueryValueExA(key, "RegisteredOwner", &type, b.data(), &size), plat::kErrorSuccess);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.back(), 0) << "text carries its terminator";
    } else {
        EXPECT_EQ(r, plat::kErrorFileNotFound);
    }
    EXPECT_EQ(plat::RegQueryValueExA(key, "NoSuchValue", &type, nullptr, &size), plat::kErrorFileNotFound);
    EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
    // A closed key is no longer valid for a second close or for a query.
    EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorInvalidHandle);
    EXPECT_EQ(plat::RegQueryValueExA(key, "InstallDate", &type, nullptr, &size), plat::kErrorInvalidHandle);
}

}  // namespace
