/*
 * Checks how BuildMachineId assembles a 128-byte machine record. FakeMachine answers each
 * MachineIdSources call with fixed values and logs the calls, and Expected rebuilds the record
 * field by field so the tests can compare bytes and call order. Each test changes one fake value
 * to reach a fallback, truncation or capacity case. The last tests run on the real machine, in
 * this process and in two child processes.
 */
#include "common/machine/MachineId.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/io/ByteWriter.h"
#include "platform/process/LastError.h"
#include "support/ChildProcess.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A machine made up by the test.
class FakeMachine : public MachineIdSources {
public:
    // Each register reads leaf*0x100 plus 1 to 4, so Expected can tell which register of which
    // leaf fills each slot. Leaf 2's EDX is replaced by leaf2Edx, and leaf 4 may only be asked for
    // sub-leaf 0.
    void CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) override {
        cpuidCalls.push_back(leaf);
        const uint32_t base = leaf * 0x100;
        regs[0] = base + 1;
        regs[1] = base + 2;
        regs[2] = base + 3;
        regs[3] = base + 4;
        if (leaf == 2) regs[3] = leaf2Edx;
        if (leaf == 4) {
            EXPECT_EQ(subLeaf, 0u);
        }
    }
    // With no adapter, enumeration succeeds with a count of zero and every other command fails.
    // With one, the only adapter is number 3. The status query on it also needs the '*' call name
    // and a buffer of at least 60 bytes before it copies the six address bytes.
    uint8_t Netbios(plat::Ncb* ncb) override {
        if (!adapter) {
            if (ncb->command == plat::kNcbEnum) {
                ncb->buffer[0] = 0;
                return plat::kNrcGoodRet;
            }
            return plat::kNrcBridge;
        }
        switch (ncb->command) {
        case plat::kNcbEnum:
            ncb->buffer[0] = 1;
            ncb->buffer[1] = 3;  // LAN adapter number 3
            return plat::kNrcGoodRet;
        case plat::kNcbReset: return ncb->lanaNum == 3 ? plat::kNrcGoodRet : plat::kNrcBridge;
        case plat::kNcbAStat:
            if (ncb->lanaNum != 3 || ncb->callname[0] != '*' || ncb->length < 60) return plat::kNrcBufLen;
            std::memcpy(ncb->buffer, address, 6);
            return plat::kNrcGoodRet;
        }
        return plat::kNrcIllCmd;
    }
    // Only paths present in keys open, so erasing a path from keys makes it fail even though
    // keyIds still maps it.
    uint32_t RegOpenKey(const char* subKey, plat::HKEY* key) override {
        if (!keys.count(subKey)) return plat::kErrorFileNotFound;
        *key = keyIds[subKey];
        return plat::kErrorSuccess;
    }
    // A null data pointer returns just the size, and a buffer too small for the value gets
    // kErrorMoreData.
    uint32_t RegQueryValue(plat::HKEY key, const char* name, uint8_t* data, uint32_t* size) override {
        for (auto& [path, id] : keyIds) {
            if (id != key) continue;
            auto it = keys[path].find(name);
            if (it == keys[path].end()) return plat::kErrorFileNotFound;
            const Bytes& v = it->second;
            if (!data) {
                *size = uint32_t(v.size());
                return plat::kErrorSuccess;
            }
            if (*size < v.size()) return plat::kErrorMoreData;
            std::memcpy(data, v.data(), v.size());
            *size = uint32_t(v.size());
            return plat::kErrorSuccess;
        }
        return plat::kErrorInvalidHandle;
    }
    void RegCloseKey(plat::HKEY) override { ++closes; }
    uint32_t PlatformVersion() override { return 0x0A280105; }
    // Fails when the name plus its terminating zero does not fit in length.
    bool HostName(char* name, int length) override {
        if (int(host.size()) + 1 > length) return false;
        std::memcpy(name, host.c_str(), host.size() + 1);
        return true;
    }

    static Bytes Text(const std::string& s) {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return b;
    }

    // Bit 18 (0x40000) is set, so leaf 4 is read by default.
    uint32_t leaf2Edx = 0x40000;
    bool adapter = true;
    uint8_t address[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    std::string host = "player-pc";
    // The tests expect owner and date from the NT key when it exists and from the other key once
    // it is erased; ProductId exists only in the other key.
    std::map<std::string, std::map<std::string, Bytes>> keys = {
        {"Software\\Microsoft\\Windows\\CurrentVersion",
         {{"ProductId", Text("55274-640-1011873-23081")},
          {"RegisteredOwner", Text("old owner")},
          {"FirstInstallDateTime", {1, 2, 3, 4}}}},
        {"Software\\Microsoft\\Windows NT\\CurrentVersion",
         {{"RegisteredOwner", Text("Kim")}, {"InstallDate", {0x10, 0x20, 0x30, 0x40}}}},
    };
    std::map<std::string, plat::HKEY> keyIds = {{"Software\\Microsoft\\Windows\\CurrentVersion", 11},
                                                {"Software\\Microsoft\\Windows NT\\CurrentVersion", 12}};
    std::vector<uint32_t> cpuidCalls;
    int closes = 0;
};

// The record written out field by field from the table of the layout.
Bytes Expected(const FakeMachine& m, bool leaf4, const std::string& product, const std::string& owner,
               const Bytes& date) {
    // The registers fill bytes 0-27, then address 28-33, volume serial 34-37, version 38-41,
    // product 42-66, owner 67-82, date 83-86 and host 87-127.
    ByteWriter w;
    w.U32(0x002);  // leaf 0: EBX, EDX, ECX
    w.U32(0x004);
    w.U32(0x003);
    w.U32(0x201);  // leaf 2: EAX, EDX
    w.U32(m.leaf2Edx);
    w.U32(leaf4 ? 0x403 : 0);  // leaf 4: ECX, EDX
    w.U32(leaf4 ? 0x404 : 0);
    static const uint8_t kNoAddress[6] = {};
    w.Raw(m.adapter ? m.address : kNoAddress, 6);
    w.U32(0);  // volume serial
    w.U32(0x0A280105);
    w.FixedString(product, 25);
    w.FixedString(owner, 16);
    w.Raw(date.data(), 4);
    w.FixedString(m.host, 41);
    EXPECT_EQ(w.Size(), 128u);
    return w.Take();
}

TEST(MachineId, RecordFollowsTheLayout) {
    FakeMachine m;
    uint8_t record[256];
    std::memset(record, 0xEE, sizeof record);
    uint32_t length = sizeof record;
    uint8_t address[6] = {};
    BuildMachineId(m, record, &length, address);
    // The length stops at the host name's terminator, not at the capacity: 87 bytes, then 9 for
    // player-pc, then 1.
    EXPECT_EQ(length, 87u + 9 + 1);
    EXPECT_EQ(Bytes(record, record + 128), Expected(m, true, "55274-640-1011873-23081", "Kim", {0x10, 0x20, 0x30, 0x40}));
    for (int i = 128; i < 256; ++i) ASSERT_EQ(record[i], 0) << "the whole capacity is zero-filled";
    EXPECT_EQ(Bytes(address, address + 6), Bytes(m.address, m.address + 6));
    // Leaf 4 is read because the default leaf2Edx has bit 18 set.
    EXPECT_EQ(m.cpuidCalls, (std::vector<uint32_t>{0, 2, 4}));
    // Both registry keys are opened, so both must be closed.
    EXPECT_EQ(m.closes, 2);
}

TEST(MachineId, Leaf4OnlyWithBit18OfLeaf2) {
    FakeMachine m;
    // 0x3FFFF sets every lower bit but clears bit 18, so only that bit can skip leaf 4.
    m.leaf2Edx = 0x3FFFF;
    uint8_t record[128];
    uint32_t length = 128;
    BuildMachineId(m, record, &length, nullptr);
    EXPECT_EQ(Bytes(record, record + 128), Expected(m, false, "55274-640-1011873-23081", "Kim", {0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(m.cpuidCalls, (std::vector<uint32_t>{0, 2}));
}

TEST(MachineId, WithoutAdapterOrNtKeyTheRecordIsStillBuilt) {
    FakeMachine m;
    m.adapter = false;
    m.keys.erase("Software\\Microsoft\\Windows NT\\CurrentVersion");
    m.keys["Software\\Microsoft\\Windows\\CurrentVersion"]["RegisteredOwner"] =
        FakeMachine::Text("an owner name longer than sixteen");
    m.keys["Software\\Microsoft\\Windows\\CurrentVersion"]["ProductId"] = FakeMachine::Text(std::string(40, '7'));
    uint8_t record[128];
    uint32_t length = 128;
    // Preset to nonzero to show the address is zeroed when no adapter answers.
    uint8_t address[6] = {9, 9, 9, 9, 9, 9};
    BuildMachineId(m, record, &length, address);
    EXPECT_EQ(Bytes(record, record + 128),
              Expected(m, true, std::string(25, '7'), "an owner name lo", {1, 2, 3, 4}))
        << "values longer than their fields are cut";
    EXPECT_EQ(Bytes(address, address + 6), Bytes(6, 0));
}

struct HostCase {
    size_t chars;
    uint32_t length;
};
// Record lengths are 87 plus the characters plus a terminator while that fits, so 0 gives 88 and 9
// gives 97. From 40 characters on the length is capped at 128. A 65-character name is expected to
// leave the host field empty, giving 88.
const HostCase kHosts[] = {{0, 88}, {9, 97}, {40, 128}, {41, 128}, {64, 128}, {65, 88}};

TEST(MachineId, HostNameFillsTheRecordToItsEnd) {
    for (const HostCase& c : kHosts) {
        FakeMachine m;
        m.host = std::string(c.chars, 'h');
        uint8_t record[200];
        uint32_t length = sizeof record;
        BuildMachineId(m, record, &length, nullptr);
        EXPECT_EQ(length, c.length) << c.chars;
        // At most 41 characters land in the host field, and none once the name is over 64.
        const size_t kept = c.chars > 64 ? 0 : std::min<size_t>(c.chars, 41);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record) + 87, kept), std::string(kept, 'h'));
        if (kept < 41) {
            EXPECT_EQ(record[87 + kept], 0) << c.chars;
        }
        EXPECT_EQ(record[128], 0) << "nothing past the record";
    }
}

TEST(MachineId, SmallCapacityCutsTheRecord) {
    FakeMachine m;
    uint8_t record[64];
    std::memset(record, 0xEE, sizeof record);
    // A capacity of 40 ends inside the version field (38-41); the returned length is then the
    // capacity itself.
    uint32_t length = 40;
    BuildMachineId(m, record, &length, nullptr);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(record[40], 0xEE) << "nothing past the capacity";
    const Bytes whole = Expected(m, true, "55274-640-1011873-23081", "Kim", {0x10, 0x20, 0x30, 0x40});
    EXPECT_EQ(Bytes(record, record + 40), Bytes(whole.begin(), whole.begin() + 40));
}

TEST(MachineId, ThisMachineGivesTheSameRecordEveryTime) {
    uint8_t a[256], b[256];
    uint32_t la = sizeof a, lb = sizeof b;
    uint8_t addrA[6], addrB[6];
    BuildMachineId(a, &la, addrA);
    BuildMachineId(b, &lb, addrB);
    ASSERT_EQ(la, lb);
    // 88 is the record with an empty host name, and 128 is the full record.
    EXPECT_GE(la, 88u);
    EXPECT_LE(la, 128u);
    EXPECT_EQ(Bytes(a, a + sizeof a), Bytes(b, b + sizeof b));
    EXPECT_EQ(Bytes(addrA, addrA + 6), Bytes(addrB, addrB + 6));
    // Bytes 28-33 hold the same adapter address that is handed back.
    EXPECT_EQ(Bytes(a + 28, a + 34), Bytes(addrA, addrA + 6));
    uint8_t da[16], db[16];
    MachineIdDigest(a, la, da);
    MachineIdDigest(b, lb, db);
    EXPECT_EQ(Bytes(da, da + 16), Bytes(db, db + 16));
    a[0] ^= 1;
    MachineIdDigest(a, la, db);
    EXPECT_NE(Bytes(da, da + 16), Bytes(db, db + 16));
}

// Run by the next test in a process of its own: writes this machine's record to the file
// named by QEL_MACHINE_ID_OUT.
TEST(MachineIdChild, WritesTheRecord) {
    const char* out = std::getenv("QEL_MACHINE_ID_OUT");
    if (!out) GTEST_SKIP() << "run by MachineId.TwoRunsGiveTheSameRecord";
    uint8_t record[kMachineIdBytes];
    uint32_t length = sizeof record;
    BuildMachineId(record, &length, nullptr);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(record), std::streamsize(length));
}

// Each run is a fresh process, so equal files show the record does not depend on state left behind
// in one process.
TEST(MachineId, TwoRunsGiveTheSameRecord) {
    testsupport::TempFolder folder("machineid");
    std::string records[2];
    for (int run = 0; run < 2; ++run) {
        const auto file = folder.Path() / ("record" + std::to_string(run));
        testsupport::ChildProcess child;
        testsupport::ChildProcess::Options o;
        o.env["QEL_MACHINE_ID_OUT"] = file.string();
        ASSERT_TRUE(child.Start({testsupport::ProgramFolder() / "common_tests",
                                 "--gtest_filter=MachineIdChild.WritesTheRecord"},
                                o));
        const testsupport::ChildResult r = child.Wait(60000);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << "run " << run;
        records[run] = testsupport::ReadFileText(file);
    }
    EXPECT_GE(records[0].size(), 88u);
    EXPECT_EQ(records[0], records[1]);
}

}  // namespace
