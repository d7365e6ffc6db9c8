#pragma once
// Fixtures of the skill code: the transparent game messages (each message shows its key and
// its arguments in order, so a tooltip shows which argument went where) and a writer of
// game-data files with skill, status and learn rows at their named positions.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "gbdtool/GbdWriter.h"

namespace skillfix {

// The messages the skill code uses, in the Korean and English slots: "[KEY]" without
// arguments, "[KEY|C1|C2...]" with one conversion per argument; the Flash texts "second",
// "minute" and "hour" as "sec", "min" and "hr".
std::vector<cbdw::KeyedTexts> TransparentMessages();
std::vector<cbdw::KeyedTexts> TransparentFlashTexts();
// Both added to `data`.
void AddTransparentTexts(cbdw::CbdData& data);

// Rows by table and key, each a packed row of its class, and the links between them.
class GameData {
public:
    // The packed row (made on first use).
    std::vector<uint8_t>& Row(uint16_t table, uint16_t key);
    // A skill row with its name key and maximum level.
    std::vector<uint8_t>& Skill(uint16_t table, uint16_t key, const std::string& name, uint8_t maxLevel);
    // A status row with its name key and activation chance.
    std::vector<uint8_t>& Status(uint16_t table, uint16_t key, const std::string& name, uint16_t chance);
    void Link(uint16_t table, uint16_t key, uint8_t index, uint16_t targetKey);
    // A section for every record type, holding the rows given.
    GbdFile File() const;
    std::vector<uint8_t> Image() const { return WriteGbdImage(File()); }

    template <class T>
    static void Put(std::vector<uint8_t>& row, size_t offset, T value) {
        GbdPut(row, offset, value);
    }
    static void Name(std::vector<uint8_t>& row, const std::string& name);
    // A name key in code page 949.
    static void KoreanName(std::vector<uint8_t>& row, const std::u16string& name);
    // Adds every row and link of `other` (rows of the same table and key are replaced).
    void Merge(const GameData& other);
    const std::map<uint16_t, std::map<uint16_t, std::vector<uint8_t>>>& Rows() const { return rows_; }
    const std::vector<GbdLink>& Links() const { return links_; }

private:
    std::map<uint16_t, std::map<uint16_t, std::vector<uint8_t>>> rows_;
    std::vector<GbdLink> links_;
};

// The demo's skills, statuses and learn rows, with the demo player's row (0x0501, key 1).
namespace demo {
constexpr uint32_t kPlayer = 0x05010001;
constexpr uint32_t kPhysical = 0x070a0001;
constexpr uint32_t kMagical = 0x07140002;
constexpr uint32_t kSummon = 0x07290003;
constexpr uint32_t kGround = 0x070a0004;
constexpr uint32_t kResurrection = 0x072e0005;
constexpr uint32_t kCooperate = 0x07330006;
constexpr uint32_t kManaMine = 0x07340007;
constexpr uint32_t kWarp = 0x072f0008;
constexpr uint32_t kProvoke = 0x072d0009;
constexpr uint32_t kConditional = 0x076e000a;
constexpr uint32_t kPassiveSkill = 0x0768000b;
constexpr uint32_t kPassiveStatus = 0x0769000c;
constexpr uint32_t kPassivePc = 0x0767000d;
constexpr uint32_t kDot = 0x14100001;
constexpr uint32_t kStat = 0x14110002;
constexpr uint32_t kAuraStat = 0x14110003;
constexpr uint32_t kHeal = 0x14350004;
constexpr uint32_t kCurse = 0x14350005;
constexpr uint32_t kManaBurn = 0x14330006;
constexpr uint32_t kReflection = 0x140f0007;
constexpr uint32_t kStealth = 0x14380008;
constexpr uint32_t kAura = 0x143e0009;
constexpr uint32_t kBonusExp = 0x143a000a;
constexpr uint32_t kStun = 0x140b000b;
}  // namespace demo

GameData DemoSkillData();
// The English names of the demo's Korean name keys, for the base data's name table.
std::vector<cbdw::NameEntry> DemoSkillNames();
// The transparent texts, the names and the description of every demo skill but the summon.
void AddDemoSkillTexts(cbdw::CbdData& data);

}  // namespace skillfix
