// The zone object without a world: its lookups, the resolver the loader's character
// requests use, the one deleter with its parking, and what its destruction leaves.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/loading/QelBGChr.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelBGPlayerChrAgain.h"
#include "engine/loading/QelRscEvent.h"
#include "game/character/CharacterTestSupport.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

using chartest::TestCharacter;
using chartest::TestMyCharacter;

// A character that counts its destruction and records what the loader's requests call.
class Counted : public TestCharacter {
public:
    // Keeps a pointer to the fixture's counter instead of its own count, so the count outlives the
    // character and a test can read how many Counted objects the zone really deleted.
    Counted(uint32_t key, int* destroyed) : TestCharacter(key), destroyed_(destroyed) {}
    ~Counted() override { ++*destroyed_; }
    // Both overrides only count calls; the request tests read posts and seconds to tell whether a
    // loader request reached this exact object or skipped it.
    void PostBGLoading(QelRscEvent*) override { ++posts; }
    void SecondBGLoading(QelRscEvent*) override { ++seconds; }
    int posts = 0;
    int seconds = 0;

private:
    int* destroyed_;
};

class ZoneMaps : public ::testing::Test {
protected:
    ZoneMaps() { me = static_cast<TestMyCharacter*>(game.SetMyCharacter(std::make_unique<TestMyCharacter>(1))); }
    std::unique_ptr<Counted> Make(uint32_t key) { return std::make_unique<Counted>(key, &destroyed); }

    LogCapture log;
    QelGame game;
    TestMyCharacter* me = nullptr;
    int destroyed = 0;
    // Declared last, so it is destroyed first, while game, me and the destroyed counter that
    // Counted's destructor writes through are still alive.
    QelGameZone zone;
};

TEST_F(ZoneMaps, LookupsFollowTheirOrder) {
    EXPECT_EQ(g_pGameZone, &zone);
    EXPECT_EQ(zone.FindPlayer(1), me) << "the local player with an empty player map";
    EXPECT_EQ(zone.FindCharacter(1), me);
    // An NPC and a pet share key 7, and key 9 sits only in the loot map, so the checks below show
    // which maps FindCharacter consults and in what order.
    QelBaseCharacter* npc = zone.InsertNonPlayer(Make(7));
    QelBaseCharacter* pet = zone.InsertSummonPet(1, Make(7));
    QelBaseCharacter* loot = zone.InsertLootObject(Make(9));
    QelBaseCharacter* player = zone.InsertPlayer(Make(8));
    ASSERT_TRUE(npc && pet && loot && player);
    EXPECT_EQ(zone.FindCharacter(7), npc) << "an NPC wins over a pet of the same key";
    EXPECT_EQ(zone.FindSummonPet(7), pet);
    EXPECT_EQ(zone.FindLootObject(9), loot);
    EXPECT_EQ(zone.FindCharacter(9), nullptr) << "loot objects are no characters";
    EXPECT_EQ(zone.FindPlayer(8), player);
    EXPECT_EQ(zone.FindCharacter(0), nullptr);
    EXPECT_EQ(zone.GetPetsOfOwner(1), std::vector<uint32_t>{7});
    // A key given twice is refused and the newcomer destroyed.
    EXPECT_EQ(zone.InsertNonPlayer(Make(7)), nullptr);
    // Only the refused newcomer is deleted; the first NPC with key 7 stays in the map.
    EXPECT_EQ(destroyed, 1);
    // Key 0 is an ordinary key here: FindCharacter(0) was null before and finds this NPC after, so
    // 0 is no reserved empty value.
    QelBaseCharacter* zero = zone.InsertNonPlayer(Make(0));
    EXPECT_EQ(zone.FindCharacter(0), zero);
    // The pin's pointer is the same object FindCharacter returns, seen through its QelRsc base.
    EXPECT_EQ(zone.ResolveCharacter(7).GetPtr(), static_cast<QelRsc*>(npc));
    EXPECT_FALSE(zone.ResolveCharacter(9)) << "the loader reaches no loot object";
    EXPECT_EQ(zone.GetGroundPos(100.0f, 200.0f).x, 0.0f) << "no terrain, no ground";
}

// Characters enter and leave the three maps at random, with keys shared between maps and
// keys that crowd one run of the lookup's table; after every step each key is found as the
// maps, consulted in their order, would answer.
TEST_F(ZoneMaps, LookupsByKeyFollowTheMapsThroughEveryChange) {
    // A fixed seed makes the 4000 steps repeatable, so a step number in a failure message can be
    // replayed.
    std::mt19937 random(86);
    std::map<uint32_t, QelBaseCharacter*> maps[3];
    std::vector<uint32_t> keys;
    // Keys 1000 to 1039 are plain; i << 16 gives 0, 65536, 131072 and so on, which differ only in
    // their high bits; 0xFFFFFFFF adds the largest key.
    for (uint32_t i = 0; i < 40; ++i) keys.push_back(1000 + i);
    for (uint32_t i = 0; i < 40; ++i) keys.push_back(i << 16);
    keys.push_back(0xFFFFFFFFu);
    // The model answers from players, then non-players, then pets; the first map that holds the
    // key wins.
    const auto expected = [&](uint32_t key) -> QelBaseCharacter* {
        for (const auto& map : maps)
            if (const auto it = map.find(key); it != map.end()) return it->second;
        return nullptr;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t key = keys[random() % keys.size()];
        const int kind = int(random() % 3);
        // Steps 999, 1999, 2999 and 3999 call ClearNonPlayer and empty all three model maps, so
        // the test expects players and pets to go as well, not only non-players.
        if (step % 1000 == 999) {
            zone.ClearNonPlayer();
            for (auto& map : maps) map.clear();
        } else if (!maps[kind].count(key)) {
            QelBaseCharacter* in = kind == 0   ? zone.InsertPlayer(Make(key))
                                   : kind == 1 ? zone.InsertNonPlayer(Make(key))
                                               : zone.InsertSummonPet(5, Make(key));
            ASSERT_NE(in, nullptr);
            maps[kind][key] = in;
        } else {
            // Take must give back the very object inserted; the returned unique_ptr is dropped at
            // the end of the step, deleting the character outside the zone's deleter.
            std::unique_ptr<QelBaseCharacter> out = kind == 0   ? zone.TakePlayer(key)
                                                    : kind == 1 ? zone.TakeNonPlayer(key)
                                                                : zone.TakeSummonPet(key);
            ASSERT_EQ(out.get(), maps[kind][key]);
            maps[kind].erase(key);
        }
        // All 81 keys are checked after every step, not only the one touched, so a stale entry
        // anywhere in the lookup shows up at once.
        for (uint32_t k : keys) {
            ASSERT_EQ(zone.FindCharacter(k), expected(k)) << "key " << k << " at step " << step;
            ASSERT_EQ(zone.ResolveCharacter(k).GetPtr(), static_cast<QelRsc*>(expected(k)));
        }
    }
    // Key 1 is never among the random keys, so it still falls through to the local player.
    EXPECT_EQ(zone.FindCharacter(1), me) << "the local player's key still answers the local player";
}

TEST_F(ZoneMaps, PlayersAreFoundByTheirShownName) {
    // The cases expect the local player named GM_Local to answer both GM_Local and Local, and Ari
    // to answer GM_Ari and xxGM_Ari; matching is case sensitive and the empty name finds nobody.
    me->UpdateDisplayName(u"GM_Local");
    auto made = Make(8);
    made->UpdateDisplayName(u"Ari");
    QelBaseCharacter* ari = zone.InsertPlayer(std::move(made));
    // A 300-character name checks that long names still match in full, with and without the GM_
    // prefix.
    const std::u16string longName(300, u'x');
    auto longOne = Make(9);
    longOne->UpdateDisplayName(longName);
    QelBaseCharacter* longPlayer = zone.InsertPlayer(std::move(longOne));
    struct Case {
        std::u16string name;
        QelBaseCharacter* found;
    };
    const Case cases[] = {
        {u"Local", me},       {u"GM_Local", me},   {u"GM_Ari", ari},  {u"xxGM_Ari", ari},
        {u"Ari", ari},        {u"ari", nullptr},   {longName, longPlayer}, {u"GM_" + longName, longPlayer},
        {u"Nobody", nullptr}, {u"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(zone.FindPlayerByName(c.name), c.found) << c.name.size();
}

TEST_F(ZoneMaps, TheDeleterParksWhatAHandleHolds) {
    zone.InsertNonPlayer(Make(7));
    // While this pin lives, DestroyCharacter parks the character instead of deleting it.
    QelRscPin held = zone.ResolveCharacter(7);
    ASSERT_TRUE(held);
    zone.DestroyCharacter(zone.TakeNonPlayer(7));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(zone.GetParkedCount(), 1u);
    EXPECT_FALSE(zone.ResolveCharacter(7)) << "a parked character is found no more";
    // A pass deletes only the parked characters that nothing holds, so it can run again and again;
    // this one leaves the held character.
    zone.DestroyParkedCharacters();
    EXPECT_EQ(destroyed, 0) << "still held";
    held.Reset();
    zone.DestroyParkedCharacters();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(zone.GetParkedCount(), 0u);
    // Nothing holds it: destroyed at once.
    zone.DestroyCharacter(Make(8));
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ZoneMaps, ACountedHandleTakenFromAPinStillHolds) {
    zone.InsertNonPlayer(Make(7));
    QelRscPin pin = zone.ResolveCharacter(7);
    // The holder takes a counted handle, then lets the pin go.
    QelRscHandle<QelRsc> handle(pin.GetPtr());
    pin.Reset();
    zone.DestroyCharacter(zone.TakeNonPlayer(7));
    EXPECT_EQ(destroyed, 0) << "the handle holds it";
    handle.Reset();
    zone.DestroyParkedCharacters();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ZoneMaps, RequestsReachOnlyTheCharacterTheyHold) {
    auto made = Make(7);
    Counted* old = made.get();
    zone.InsertNonPlayer(std::move(made));
    auto request = std::make_unique<QelBGPlayerChr>();
    request->SetTargetId(7);
    request->SetLookup(&zone);
    request->HoldTarget(old);
    auto again = std::make_unique<QelBGPlayerChrAgain>();
    again->SetTargetId(7);
    again->SetLookup(&zone);
    again->HoldTarget(old);
    // The target is still in the zone, so Execute calls its PostBGLoading and posts becomes 1.
    request->Execute();
    EXPECT_EQ(old->posts, 1);

    // The character leaves the zone: parked while the requests hold it, and they call nothing.
    zone.DestroyCharacter(zone.TakeNonPlayer(7));
    // Once parked, the target no longer resolves, so neither request calls it, even though both
    // still hold it.
    request->Execute();
    again->Execute();
    EXPECT_EQ(old->posts, 1);
    EXPECT_EQ(old->seconds, 0);

    // Its key goes to a new character: the old requests never reach it.
    auto fresh = Make(7);
    Counted* newcomer = fresh.get();
    zone.InsertNonPlayer(std::move(fresh));
    // The newcomer has the same key 7, yet neither request calls it: a request reaches only the
    // object it holds.
    request->Execute();
    again->Execute();
    EXPECT_EQ(newcomer->posts, 0);
    EXPECT_EQ(newcomer->seconds, 0);
    EXPECT_EQ(old->posts, 1);

    // The requests go: the old character is destroyed by the next pass, the new one stays.
    request.reset();
    again.reset();
    EXPECT_EQ(destroyed, 0);
    zone.DestroyParkedCharacters();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(zone.FindNonPlayer(7), newcomer);
}

TEST_F(ZoneMaps, AKindOneRequestCallsWhatTheLookupFindsUnderItsHandle) {
    auto made = Make(7);
    Counted* npc = made.get();
    zone.InsertNonPlayer(std::move(made));
    // This request holds no target: each Execute looks up its id again, so with id 8, which no
    // character has, it calls nothing.
    QelBGChr request;
    request.SetTargetId(7);
    request.SetLookup(&zone);
    request.Execute();
    EXPECT_EQ(npc->posts, 1);
    request.SetTargetId(8);
    request.Execute();
    EXPECT_EQ(npc->posts, 1);
}

TEST_F(ZoneMaps, ClearingParksWhatIsLoadingOrHeld) {
    auto loading = Make(7);
    // The loading flag makes ClearNonPlayer log an invalid delete, but the character is still
    // deleted.
    loading->SetBgLoadingState(true);
    zone.InsertNonPlayer(std::move(loading));
    zone.InsertPlayer(Make(8));
    zone.InsertSummonPet(8, Make(9));
    zone.InsertLootObject(Make(10));
    // The pin holds player 8, so it is parked; NPC 7, pet 9 and loot 10 are deleted, which gives
    // the count of 3.
    QelRscPin held = zone.ResolveCharacter(8);
    zone.ClearNonPlayer();
    EXPECT_TRUE(log.Has("[QelGameZone::ClearNonPlayer] nonplayer Is Loading... invalid delete"));
    // No loader attached: what nothing holds goes, the loading one included.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(zone.GetParkedCount(), 1u);
    EXPECT_EQ(zone.FindCharacter(7), nullptr);
    EXPECT_TRUE(zone.GetPetsOfOwner(8).empty());
    held.Reset();
    zone.DestroyParkedCharacters();
    EXPECT_EQ(destroyed, 4);
}

TEST(QelGameZone, ADestroyedZoneLeavesAStillReferencedCharacterAllocated) {
    LogCapture log;
    int destroyed = 0;
    QelRscPin held;
    {
        QelGameZone zone;
        zone.InsertNonPlayer(std::make_unique<Counted>(7, &destroyed));
        zone.InsertNonPlayer(std::make_unique<Counted>(8, &destroyed));
        // The pin outlives the zone: its destructor deletes key 8, logs that key 7 is still
        // referenced and leaves key 7 allocated.
        held = zone.ResolveCharacter(7);
    }
    EXPECT_EQ(g_pGameZone, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(log.Has("[QelGameZone::~QelGameZone] character 7 still referenced"));
    // The leak is the test's to end: the character was never freed under its handle.
    auto* leaked = dynamic_cast<QelBaseCharacter*>(held.GetPtr());
    ASSERT_NE(leaked, nullptr);
    held.Reset();
    delete leaked;
    EXPECT_EQ(destroyed, 2);
}

TEST(QelGameZone, TheMessageHookAnswersFalseWithoutAZone) {
    EXPECT_EQ(g_pGameZone, nullptr);
    // With no zone the static hook returns false; a zone that is built but never entered returns
    // false as well.
    EXPECT_FALSE(QelGameZone::MessageHook(nullptr, 0x100, 0, 0));
    QelGameZone zone;
    EXPECT_FALSE(QelGameZone::MessageHook(nullptr, 0x100, 0, 0)) << "the zone takes no input yet";
}

}  // namespace
