/*
 * Runs itemtool make. It parses the folder, an optional player and the item requests, then loads
 * the base data and the gbd store. Each requested item is made through the item factory, printed,
 * and handed to the item manager. At the end it prints every type group the manager holds. Loading
 * finishes before any item is made. A guard destroys the store at return, after the item manager,
 * which is declared later.
 */
#include "itemtool/ItemTool.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

#include "cbdtool/CbdWriter.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/thread/QelAutoLock.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelMyCharacter.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemProto.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "gbdtool/GbdDump.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolText.h"

namespace itemtool {

const char* const kItemToolUsage =
    "usage: itemtool make --client-folder DIR [--player LEVEL,CLASS,MP] PROTO[:KEY[:COUNT]]...\n"
    "Loads DIR/Data/saldorine.gbd and the base data of DIR/Data as the game's start-up does,\n"
    "makes the item manager and, with --player, a local player of that level, class and MP;\n"
    "then for each PROTO (hexadecimal with 0x, or decimal; KEY defaults to the argument's\n"
    "position from 1, COUNT to 1) makes the item and inserts it, printing\n"
    "  item PROTO key=K class=NAME itemclass=C equipmentkind=0|1 name=\"...\" level=L|none\n"
    "       sellable=0|1 tradeable=0|1 repairable=0|1 setitem=0|1 premiumattr=0|1 slotsound=ID amount=N\n"
    "or \"refused PROTO\", and then every icon in proto order:\n"
    "  group PROTO icon=QelItemTypeIcon|QelItemEquipIcon kind=K items=N coolgroup=G cooltime=MS\n"
    "        usable=0|1 conditions=B0B1...B8\n"
    "Exit codes: 0 listed, 1 the folder's data cannot be loaded, 2 bad command line.\n";

namespace {

// One item argument. key defaults to the argument's position among the item arguments, counting
// from 1.
struct Request {
    uint32_t proto = 0;
    uint32_t key = 0;
    uint16_t count = 1;
};

// player is true only after --player. level, charClass and mp are used only then.
struct Options {
    std::string folder;
    bool player = false;
    int32_t level = 0;
    uint16_t charClass = 0;
    uint32_t mp = 0;
    std::vector<Request> requests;
};

// Accepts unsigned decimal, or hexadecimal after 0x or 0X, that fills the whole text and does not
// exceed limit. "0x1F" gives 31. "0x" alone is read as decimal and fails at the x. A leading sign
// is refused before strtoull could accept it.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    if (*begin == '\0' || *begin == '-' || *begin == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, hex ? 16 : 10);
    // errno catches values beyond unsigned long long. limit bounds the rest, so later casts keep
    // the value.
    if (errno != 0 || *end != '\0' || parsed > limit) return false;
    value = parsed;
    return true;
}

// Keeps empty fields. "1::2" gives "1", "", "2", and an empty text gives one empty field, which
// ParseNumber then refuses.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// make must come first. Options and items may be mixed in any order, and a repeated
// --client-folder or --player overrides the earlier one. The missing folder is reported only after
// every argument has been read.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    if (args.empty() || args[0] != "make") {
        error = args.empty() ? "no command" : "unknown command \"" + args[0] + "\"";
        return false;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--client-folder" || a == "--player") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (a == "--client-folder") {
                o.folder = value;
                continue;
            }
            const std::vector<std::string> parts = Split(value, ',');
            uint64_t level = 0, charClass = 0, mp = 0;
            // LEVEL is capped at INT32_MAX, so the int32_t cast below never turns negative. CLASS
            // fits 16 bits and MP 32.
            if (parts.size() != 3 || !ParseNumber(parts[0], INT32_MAX, level) || !ParseNumber(parts[1], 0xFFFF, charClass) ||
                !ParseNumber(parts[2], UINT32_MAX, mp)) {
                error = "--player needs LEVEL,CLASS,MP";
                return false;
            }
            o.player = true;
            o.level = int32_t(level);
            o.charClass = uint16_t(charClass);
            o.mp = uint32_t(mp);
            continue;
        }
        // Any other argument starting with -- is an error. Everything else is an item.
        if (a.rfind("--", 0) == 0) {
            error = "unknown option \"" + a + "\"";
            return false;
        }
        const std::vector<std::string> parts = Split(a, ':');
        Request r;
        // Keys count item arguments only. In "make --client-folder D 0x060b0101 7" the two items
        // get keys 1 and 2.
        uint64_t proto = 0, key = o.requests.size() + 1, count = 1;
        if (parts.size() > 3 || !ParseNumber(parts[0], UINT32_MAX, proto) ||
            (parts.size() > 1 && !ParseNumber(parts[1], UINT32_MAX, key)) ||
            (parts.size() > 2 && !ParseNumber(parts[2], 0xFFFF, count))) {
            error = "bad item \"" + a + "\": PROTO[:KEY[:COUNT]]";
            return false;
        }
        r.proto = uint32_t(proto);
        r.key = uint32_t(key);
        r.count = uint16_t(count);
        o.requests.push_back(r);
    }
    if (o.folder.empty()) {
        error = "make needs --client-folder";
        return false;
    }
    return true;
}

using tooltext::ClassName;
using tooltext::Hex32;
using tooltext::Quoted;

// Name, level and the proto flags are looked up by proto. Only key, class and amount come from the
// item. level stays UINT32_MAX, printed as none, when GetItemLevel does not set it.
std::string ItemLine(const QelItem& item, uint32_t proto) {
    MoString name;
    GetProtoName(proto, name);
    uint32_t level = UINT32_MAX;
    GetItemLevel(proto, level);
    return "item " + Hex32(proto) + " key=" + std::to_string(item.GetKey()) + " class=" + ClassName(typeid(item)) +
           " itemclass=" + std::to_string(item.GetItemClass()) +
           " equipmentkind=" + std::to_string(int(item.IsEquipmentKind())) + " name=" + Quoted(name) +
           " level=" + (level == UINT32_MAX ? std::string("none") : std::to_string(level)) +
           " sellable=" + std::to_string(int(IsSellableProto(proto))) +
           " tradeable=" + std::to_string(int(IsTradeableProto(proto))) +
           " repairable=" + std::to_string(int(IsRepairableProto(proto))) +
           " setitem=" + std::to_string(int(IsSetItemProto(proto))) +
           " premiumattr=" + std::to_string(int(IsPremiumAttrProto(proto))) +
           " slotsound=" + std::to_string(ItemSlotSoundId(proto)) + " amount=" + std::to_string(item.GetAmount()) + "\n";
}

std::string GroupLine(QelItemTypeIcon& group) {
    std::string conditions;
    // One digit per condition index, in index order: 1 when the condition is set, 0 when not.
    for (uint32_t i = 0; i < QelItemTypeIcon::kConditionCount; ++i) conditions += group.GetCondition(i) ? '1' : '0';
    return "group " + Hex32(group.GetProto()) + " icon=" + ClassName(typeid(group)) +
           " kind=" + std::to_string(group.GetIconKind()) + " items=" + std::to_string(group.m_nItemEntries) +
           " coolgroup=" + std::to_string(group.GetCoolGroup()) + " cooltime=" + std::to_string(group.GetCoolTime()) +
           " usable=" + std::to_string(int(group.m_bUsable)) + " conditions=" + conditions + "\n";
}

// Adds a slash only when missing. "C:/game" and "C:/game/" both give "C:/game/Data/NAME", and an
// empty folder gives "Data/NAME".
std::string DataFile(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "Data/" + name;
}

}  // namespace

int RunItemTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    Options o;
    std::string error;
    if (!Parse(args, o, error)) {
        err += "itemtool: " + error + "\n" + kItemToolUsage;
        return kExitUsage;
    }
    plat::TestClock clock{100000};
    std::string base = o.folder;
    // The client property's base folder is written with backslashes and a trailing backslash. A
    // folder that is not valid UTF-8 becomes just "\".
    for (char& c : base)
        if (c == '/') c = '\\';
    QelClientProperty properties;
    properties.baseFolder = plat::Utf8ToUtf16(base).value_or(u"") + u"\\";

    QelGame game;
    game.CreateExcelData();
    QelGameExcelData& baseData = *game.GetExcelData();
    baseData.InitCBD();
    // The base data counts as not loaded only when both the messages and the zones are empty. The
    // reason is taken from the property's data path.
    if (baseData.GameMessages().empty() && baseData.Zones().empty()) {
        err += "itemtool: " + cbdw::WhyNoBaseData(properties.GetDataPath()) + "\n";
        return kExitUnreadable;
    }
    const std::string gbd = DataFile(o.folder, "saldorine.gbd");
    // Only a reason other than the generic "cannot be read" stops here. That generic case goes on
    // to LoadFile, and its fault is reported instead.
    if (const std::string why = toolfiles::WhyUnreadable(gbd); why != "cannot be read") {
        err += "itemtool: " + gbd + ": " + why + "\n";
        return kExitUnreadable;
    }
    SfBDLoadError fault;
    const std::u16string gbdPath = plat::Utf8ToUtf16(gbd).value_or(u"");
    if (!SfBaseCtrl::LoadFile(gbdPath.c_str(), SfBDLoadOptions{}, &fault)) {
        err += "itemtool: " + GbdLoadFailure(gbdPath, fault) + "\n";
        return kExitUnreadable;
    }
    // Destroys the loaded store on every return from here on. The manager and the items are
    // declared later, so they go first.
    struct StoreRelease {
        ~StoreRelease() { SfBaseCtrl::DestroyCurrent(); }
    } store;

    QelItemManager items;
    // The player is set before any item is made or inserted.
    if (o.player) {
        auto player = std::make_unique<QelMyCharacter>();
        player->m_nLevel = o.level;
        player->m_nBaseClass = o.charClass;
        player->m_nMP = o.mp;
        game.SetMyCharacter(std::move(player));
    }
    for (const Request& r : o.requests) {
        std::unique_ptr<QelItem> item(QelItemFactory::Create(r.proto, r.key));
        // A null from the factory prints a refused line and the next request goes on.
        if (!item) {
            out += "refused " + Hex32(r.proto) + "\n";
            continue;
        }
        item->SetAmount(r.count);
        out += ItemLine(*item, r.proto);
        // The manager takes ownership only when InsertItem succeeds. Otherwise unique_ptr deletes
        // the item at the end of this pass, after its line was printed.
        if (items.InsertItem(item.get(), r.proto)) item.release();
    }
    // The lock is held until return while the groups are listed. Null group entries are skipped.
    QelAutoLock lock(items.GetLock(), __FILE__, __LINE__);
    for (const auto& [proto, group] : items.TypeGroups())
        if (group) out += GroupLine(*group);
    return kExitListed;
}

}  // namespace itemtool
