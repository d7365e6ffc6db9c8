/*
 * Checks that the water-tile effect base is abstract with a virtual destructor, starts its value
 * at zero, and that through the base only the two overridden slots act.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "engine/render/QelWaterTileEffect.h"

namespace {

// A water-tile effect that counts the calls of its two required slots.
class CountingTile : public QelWaterTileEffect {
public:
    void Hook2() override { ++second; }
    void Hook5() override { ++fifth; }
    int second = 0;
    int fifth = 0;
};

}  // namespace

TEST(QelWaterTileEffect, StartsAtZeroAndLeavesItsOptionalSlotsEmpty) {
    static_assert(std::is_abstract_v<QelWaterTileEffect>);
    static_assert(std::has_virtual_destructor_v<QelWaterTileEffect>);
    CountingTile tile;
    QelWaterTileEffect& base = tile;
    EXPECT_EQ(base.GetValue(), 0);
    // CountingTile leaves these four to the base, and the final value check shows they change
    // nothing.
    base.Hook0();
    base.Hook1();
    base.Hook3();
    base.Hook4();
    base.Hook2();
    base.Hook5();
    EXPECT_EQ(tile.second, 1);
    EXPECT_EQ(tile.fifth, 1);
    EXPECT_EQ(base.GetValue(), 0) << "the empty slots change nothing";
}
