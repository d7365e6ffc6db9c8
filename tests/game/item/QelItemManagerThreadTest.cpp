// The item manager used from two threads at once: one proto's group asked for by both, and
// seeded random sequences of creations, insertions, deletions, cool-downs, usability
// refreshes and look-ups (also run under ThreadSanitizer).
#include <random>
#include <thread>

#include "game/item/ItemTestSupport.h"

using namespace itemtest;

namespace {

constexpr uint32_t kProtos[] = {0x063e0021, 0x060b0022, 0x06500023};

// One thread's sequence; its keys are its own, its protos shared with the other thread.
void RunSequence(QelItemManager& items, uint32_t seed, uint32_t firstKey) {
    std::mt19937 random(seed);
    for (int step = 0; step < 1500; ++step) {
        const uint32_t proto = kProtos[random() % std::size(kProtos)];
        const uint32_t key = firstKey + random() % 40;
        switch (random() % 6) {
        case 0:
        case 1: {
            QelItem* item = QelItemFactory::Create(proto, key);
            if (!item) break;
            item->SetAmount(uint16_t(1 + random() % 3));
            // A key the manager holds already stays with the caller.
            if (!items.InsertItem(item, proto)) delete item;
            break;
        }
        case 2: items.DeleteItemFromTypeGroup(proto, key); break;
        case 3: items.BeginCoolDown(proto, random() % 4000); break;
        case 4: items.UpdateUsableByKind(int32_t(random() % 3), random() % 500, random() % 2 != 0); break;
        default:
            items.FindTypeGroup(proto);
            items.FindItemInTypeGroup(key, proto);
            items.FindItem(key);
            items.GetTypeGroupCount();
            break;
        }
    }
}

}  // namespace

// Both threads ask for the group of one proto at once: one group is made and both get it.
TEST_F(ItemTest, TwoThreadsMakingOneGroupGetOne) {
    for (uint32_t round = 0; round < 20; ++round) {
        const uint32_t proto = kProtos[round % std::size(kProtos)];
        QelItemTypeIcon* made[2] = {};
        std::thread other([&] { made[0] = items.CreateTypeGroup(proto, QelItem::kNonEquip); });
        made[1] = items.CreateTypeGroup(proto, QelItem::kNonEquip);
        other.join();
        ASSERT_NE(made[0], nullptr);
        EXPECT_EQ(made[0], made[1]) << round;
        EXPECT_EQ(items.GetTypeGroupCount(), 1u) << round;
        items.DeleteAll();
    }
}

TEST_F(ItemTest, TwoThreadsOfRandomSequences) {
    for (uint32_t proto : kProtos) Item(proto, 1, 0);
    Load();
    for (uint32_t seed : {88u, 89u, 90u}) {
        std::thread other([&] { RunSequence(items, seed, 1000); });
        RunSequence(items, seed * 7, 2000);
        other.join();
        EXPECT_LE(items.GetTypeGroupCount(), std::size(kProtos));
        items.DeleteAll();
        EXPECT_EQ(items.GetTypeGroupCount(), 0u);
    }
}
