/*
 * Checks that GASObjectList owns what it holds. ReleaseAll destroys each held object once, in the
 * order it was added, and leaves the list empty and able to take new objects. Add refuses a null
 * pointer, and the list's destructor destroys whatever it still holds. Objects are accepted
 * whether made with new (Global()) or with plain new.
 */
#include "movieplayer/script/GASObjectList.h"

#include <gtest/gtest.h>

#include <vector>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/KernelTestSupport.h"

namespace {

using ObjectList = kerneltest::KernelTest;

// The virtual destructor lets the list delete a Noted through a Base pointer and still run Noted's
// destructor.
class Base : public GNewOverrideBase {
public:
    virtual ~Base() = default;
};

// Notes its destruction in the order it happened.
class Noted : public Base {
public:
    // The log is borrowed and must outlive the object, because the destructor writes to it.
    Noted(std::vector<int>* log, int id) : log_(log), id_(id) {}
    ~Noted() override { log_->push_back(id_); }

private:
    std::vector<int>* log_;
    int id_;
};

TEST_F(ObjectList, ReleaseAllDestroysEveryObjectOnceAndEmptiesTheList) {
    std::vector<int> destroyed;
    GASObjectList<Base> list(Global());
    for (int id = 1; id <= 3; ++id) ASSERT_TRUE(list.Add(new (Global()) Noted(&destroyed, id)));
    ASSERT_EQ(list.GetSize(), 3u);

    list.ReleaseAll();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetSize(), 0u);

    // The emptied list takes objects again and lets them go when it goes itself.
    ASSERT_TRUE(list.Add(new Noted(&destroyed, 4)));
    list.ReleaseAll();
    // A second ReleaseAll on an empty list destroys nothing, so id 4 is noted once.
    list.ReleaseAll();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ObjectList, TheListsEndDestroysWhatItStillHolds) {
    std::vector<int> destroyed;
    {
        GASObjectList<Base> list;
        list.Add(new Noted(&destroyed, 7));
        EXPECT_FALSE(list.Add(nullptr));
        EXPECT_EQ(list.GetSize(), 1u);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{7}));
}

}  // namespace
