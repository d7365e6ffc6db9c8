#include "netreplay/ReplayNeighbours.h"

#include "engine/scene/QelSceneNode.h"
#include "game/character/QelCharBaseData.h"
#include "game/shell/QelGame.h"

namespace netreplay {

namespace {

// Null for a key that was never added.
QelBaseCharacter* Find(const std::map<uint32_t, QelBaseCharacter*>& map, uint32_t key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

RecordingCharacter::RecordingCharacter(uint32_t key, uint8_t kind) : kind(kind) { m_NetKey = key; }

void RecordingCharacter::Face(float dx, float dz) {
    auto* node = new QelSceneNode(u"recording", nullptr);
    node->SetRotationDir(dx, dz);
    // A node without a parent goes with the character.
    ReleaseCharacter();
    SetCharNode(node);
}

RecordingMyCharacter::RecordingMyCharacter(uint32_t key) { m_NetKey = key; }

RecordingMyCharacter& AdoptLocalPlayer(QelGame& game, uint32_t key) {
    // The cast relies on SetMyCharacter returning the character it was just given.
    return static_cast<RecordingMyCharacter&>(*game.SetMyCharacter(std::make_unique<RecordingMyCharacter>(key)));
}

void AddPartyMember(QelMyCharacter& me, uint32_t characterKey) {
    // The member's name is built from the key, e.g. key 7 joins as "member7".
    me.GetMyParty()->AddPlayer(u"member" + IntToString(int32_t(characterKey)), 1, 0, 0, 0, characterKey, 0,
                               characterKey, 0, 0, 0, 0);
}

void RecordingZone::Remove(uint32_t key) {
    // Erasing from made_ destroys an on-demand character, so a later lookup of the key makes a new
    // one and calls onMade again.
    players_.erase(key);
    nonPlayers_.erase(key);
    pets_.erase(key);
    made_.erase(key);
}

RecordingCharacter* RecordingZone::OnDemand(uint32_t key) {
    auto it = made_.find(key);
    if (it != made_.end()) return it->second.get();
    auto made = std::make_unique<RecordingCharacter>(key, QelBaseCharacter::kCharKindOther);
    RecordingCharacter* c = made.get();
    made_.emplace(key, std::move(made));
    // onMade runs once for each made character, after it is stored, so a callback that looks the
    // key up finds it.
    if (onMade) onMade(*c);
    return c;
}

QelBaseCharacter* RecordingZone::FindPlayer(uint32_t key) { return Find(players_, key); }

QelBaseCharacter* RecordingZone::FindNonPlayer(uint32_t key) {
    if (QelBaseCharacter* c = Find(nonPlayers_, key)) return c;
    // Added non-players come first; a key registered as a player or pet is never made on demand,
    // so FindCharacter still reaches the pet map.
    if (nonPlayersOnDemand_ && !players_.count(key) && !pets_.count(key)) return OnDemand(key);
    return nullptr;
}

QelBaseCharacter* RecordingZone::FindSummonPet(uint32_t key) { return Find(pets_, key); }

QelBaseCharacter* RecordingZone::FindCharacter(uint32_t key) {
    if (QelBaseCharacter* c = FindPlayer(key)) return c;
    if (QelBaseCharacter* c = FindNonPlayer(key)) return c;
    return FindSummonPet(key);
}

bool RecordingZone::ReceiveZonePacket(const QelPacketView& packet) {
    zonePackets.push_back({packet.Category(), packet.SubId(), packet.Length()});
    return true;
}

void RecordingMyCharacter::ApplyBaseData(const QelCharBaseData& data) {
    // The local player's key follows the base data, replacing the one it was made with.
    m_NetKey = data.key;
    calls.push_back("ApplyBaseData " + std::to_string(data.key) + " level " + std::to_string(data.level));
}

bool RecordingZone::MoveZone(uint32_t zoneProto, const plat::d3dx::Vector3& position, uint16_t channel, bool admin) {
    // Coordinates are truncated to integers and admin prints as 0 or 1; the move always reports
    // success.
    calls.push_back("MoveZone " + std::to_string(zoneProto) + " " + std::to_string(int(position.x)) + "," +
                    std::to_string(int(position.y)) + "," + std::to_string(int(position.z)) + " " +
                    std::to_string(channel) + " " + std::to_string(admin));
    return true;
}

}  // namespace netreplay
