#pragma once
// `zonetool replay --client-folder DIR SCRIPT [--png FILE]`: enters demo zone A headless
// with a local player (the client folder's game, as netprobe --client-folder makes it, with
// no server) standing on map cell (400, 400), starts the game as the server's answer would,
// and feeds a script of zone events to the zone's own reactions, one per line:
//
//   TIME appear HEX                  a full player appear (52/53) through the appear cache
//   TIME cached HEX                  a short cached appear (52/50, 52/51)
//   TIME npc HEX                     an NPC appear (52/54)
//   TIME disappear KEY TYPE
//   TIME rename NETKEY CHARKEY NAME
//   TIME preview HEX                 a character-information record
//   TIME packet CAT/SUB HEX          a whole world packet: the totem (52/20) to the game, the
//                                    appears (52/50, 51, 53, 54) as above, any other to the
//                                    zone's reaction of that packet
//   TIME tick N                      N ticks of 10 ms of the game's frame logic (nothing drawn)
//
// TIME is the script's clock in ms (the platform clock is driven to it); "#" starts a
// comment; keys decimal or 0x hex. It prints one line per change of the zone's view after
// each event:
//
//   player KEY shown|hidden   npc KEY   fading KEY   deleted KEY
//   cache store KEY LENGTH    cache miss KEY
//   limit N                   the shown-player limit
//   lod KEY LEVEL             a player's or NPC's level of detail
//   stat NAME VALUE           a statistic of the local player (hp, maxhp, mp, maxmp, sp,
//                             maxsp, level, exp, maxexp, gold, mileage, statpoint,
//                             skillpoint, todaydp, cumulatedp, usabledp, todaykills,
//                             cumulatekills)
//   party add|del KEY         a member of the local player's party
//   party clear               every member gone at once
//
// keys as 0x and 8 hexadecimal digits. Each frame's logic waits for the character loader to
// finish what was pushed before it; the game camera looks at the local player the whole run
// and players whose model is complete wear the folder's player_look.txt. --png writes the
// last frame (OpenGL only). Exit codes: 0 done, 1 the script or PNG cannot be
// read or written, 2 a script line that cannot be read ("line N: why"), 3 bad arguments or a
// client folder that cannot be used.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QelGameZone;

namespace zoneplan {

class ZoneReplay {
public:
    // `advance` moves the platform clock by that many ms; `tick` runs one frame's logic.
    ZoneReplay(QelGameZone& zone, std::function<void(uint32_t)> advance, std::function<void()> tick);
    // One script line: false, with why, when it cannot be read. Blank and comment lines do
    // nothing.
    bool Run(const std::string& line, std::string* why);
    // The change lines since the last call.
    std::string TakeLines();

private:
    void Event(const std::string& name, std::istringstream& in, std::string* why, bool* ok);
    // The appears of the cache and NPCs, shared by their events and their packets.
    void Appear(uint8_t subId, const std::vector<uint8_t>& bytes);
    void Diff();
    // The local player's statistics by name, and the party's member keys.
    static std::map<std::string, int64_t> Stats();
    static std::set<uint32_t> PartyKeys();

    QelGameZone& zone_;
    std::function<void(uint32_t)> advance_;
    std::function<void()> tick_;
    uint64_t now_ = 0;
    std::map<uint32_t, bool> players_;
    std::set<uint32_t> npcs_;
    std::set<uint32_t> fading_;
    int32_t limit_ = 0;
    std::map<uint32_t, int32_t> lods_;
    std::map<std::string, int64_t> stats_;
    std::set<uint32_t> party_;
    std::string lines_;
};

int RunReplay(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace zoneplan
